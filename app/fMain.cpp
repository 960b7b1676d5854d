#include "fMain.h"

#include "fAboutBivantrol.h"
#include "fConfig.h"
#include "fHelp.h"
#include "mForms.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mShortcut.h"
#include "paths/mmFile.h"
#include "ui/BivMsgBox.h"

#include <QCloseEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QScreen>
#include <QTimer>

fMain::fMain() {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(kProgramTitle);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-file-manager")));
    resize(900, 600);

    mnuFile = menuBar()->addMenu(QStringLiteral("&Files"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileExit = mnuFile->addAction(QStringLiteral("E&xit"));
    mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));

    mnuUserMenu = menuBar()->addMenu(QStringLiteral("&User"));
    mnuUserMenu->setObjectName(QStringLiteral("mnuUserMenu"));

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuViewConfig = mnuView->addAction(QStringLiteral("&Configuration..."));
    mnuViewConfig->setObjectName(QStringLiteral("mnuViewConfig"));

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    const char* help[] = {"&Contents...",  "-", "&Bug Report or Request...",
                          "&Home Page...", "-", "&About Bivantrol..."};
    for (int i = 0; i < 6; ++i) {
        mnuHelpSub[i] = QLatin1String(help[i]) == QLatin1String("-")
                            ? mnuHelp->addSeparator()
                            : mnuHelp->addAction(QLatin1String(help[i]));
        mnuHelpSub[i]->setObjectName(QStringLiteral("mnuHelpSub(%1)").arg(i));
    }

    auto* centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("panelArea"));
    setCentralWidget(centre);

    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);
    connect(mnuViewConfig, &QAction::triggered, this, [this] { ShowConfiguration(); });
    connect(mnuHelpSub[0], &QAction::triggered, this, [this] {
        fHelp help(this);
        help.exec();
    });
    connect(mnuHelpSub[2], &QAction::triggered, this, [] { RunBugReport(); });
    connect(mnuHelpSub[3], &QAction::triggered, this, [] { OpenInActivePanel(HomePageAddress()); });
    connect(mnuHelpSub[5], &QAction::triggered, this, [this] {
        fAboutBivantrol about(this);
        about.exec();
    });
    connect(mnuUserMenu, &QMenu::aboutToShow, this, &fMain::userMenuAboutToShow);
    connect(&m_iconMenu, &BivIconMenu::ItemClicked, this, &fMain::itemClicked);
}

fMain::~fMain() {
    m_iconMenu.Release();
}

void fMain::Load() {
    const ProgramSettingsRecord& s = ProgramSettings();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // A window kept maximised gets back the place it had in the normal state; one kept
    // in the normal state opens at its designed place.
    const int twips = TwipsPerPixel();
    if (s.WindowState != 0 && s.Width > 0 && s.Height > 0)
        setGeometry(s.Left / twips, s.Top / twips, s.Width / twips, s.Height / twips);

    m_iconMenu.SetImageList([this](int i) { return MenuImage(i); });
    m_iconMenu.Attach(this);
    ApplyFonts();
    if (s.WindowState == 2)
        showMaximized();
    else
        show();
}

void fMain::ApplyFonts() {
    ProgramSettingsRecord& s = ProgramSettings();
    if (s.FontName.isEmpty() || s.FontSize == 0)
        return;
    s.LargeFont = QFont(s.FontName);
    s.LargeFont.setPointSize(qMax(1, s.FontSize));
    s.SmallFont = QFont(s.FontName);
    s.SmallFont.setPointSize(8);
    ApplyFontToControls(this, s.FontName);
    if (IBivPack* p = BivPack())
        p->SetFont(s.FontName, s.SmallFont);
    if (IBivFtp* p = BivFtp())
        p->SetFont(s.FontName, s.SmallFont);
    if (IBivMail* p = BivMail())
        p->SetFont(s.FontName, s.SmallFont);
    BivMsgBox::instance().SetFont(s.FontName, s.SmallFont);
    m_iconMenu.SetFont(s.FontName, 8);
}

bool fMain::ShowConfiguration(int tab) {
    fConfig dialog(this);
    if (tab != fConfig::TabTool)
        dialog.SelectTab(tab);
    dialog.exec();
    const bool changed = dialog.IsChanged();
    if (changed)
        ApplyFonts();
    RebuildUserMenu();
    return changed;
}

void fMain::RebuildUserMenu() {
    ClearUserMenu(m_iconMenu);
    auto addIcon = [this](const QString& path) { return AddShellIconToList(path); };
    AddUserMenuItems(m_iconMenu, AppFolder(), QStringLiteral("*.exe"), addIcon);
    AddUserMenuItems(m_iconMenu, LinkFolder(), QStringLiteral("*.lnk"), addIcon);
}

MainWindowPlacement fMain::Placement() const {
    const ProgramSettingsRecord& s = ProgramSettings();
    MainWindowPlacement p;
    p.windowState = isMaximized() ? 2 : 0;
    p.normalGeometry = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
    for (int i = 0; i < 2; ++i) {
        // Until the panels are here, each side keeps what it had.
        p.panelStyle[i] = s.PanelStyle[i];
        p.panelFolder[i] = s.PanelFolder[i];
    }
    return p;
}

int fMain::AddShellIconToList(const QString& path) {
    QString key;
    QIcon icon;
    if (path.endsWith(QLatin1String(".desktop"))) {
        const DesktopEntry e = ReadDesktopEntry(path);
        if (!e.icon.isEmpty()) {
            key = QStringLiteral("icon:") + e.icon;
            icon = QFileInfo(e.icon).isAbsolute() ? QIcon(e.icon) : QIcon::fromTheme(e.icon);
        }
    }
    if (icon.isNull()) {
        const QFileInfo fi(path);
        key = IsProgramFile(path) ? QStringLiteral("program")
                                  : QStringLiteral("mime:") + QMimeDatabase().mimeTypeForFile(fi).name();
        icon = QFileIconProvider().icon(fi);
    }
    if (icon.isNull())
        return 0;
    const qsizetype known = m_imlMenuKeys.indexOf(key);
    if (known >= 0)
        return int(known) + 1;
    m_imlMenuKeys.append(key);
    m_imlMenu.append(icon);
    return int(m_imlMenu.size());
}

QIcon fMain::MenuImage(int index) const {
    return index >= 0 && index < m_imlMenu.size() ? m_imlMenu[index] : QIcon();
}

bool fMain::NavigateActivePanel(const QString&) {
    return false;
}

void fMain::itemClicked(int item) {
    const QString key = m_iconMenu.Key(item);
    if (IsFilePath(key))
        OpenUserMenuItem(key);
}

void fMain::userMenuAboutToShow() {
    if (HasUserMenuItems())
        return;
    // Without shortcuts the menu offers the place to make them instead.
    QTimer::singleShot(0, this, [this] {
        mnuUserMenu->hide();
        ShowConfiguration(fConfig::TabUserMenu);
    });
}

void fMain::closeEvent(QCloseEvent* event) {
    if (m_unloading || m_unloaded) {
        event->accept();
        return;
    }
    m_unloading = true;
    ShutdownSequence(this);
    m_unloading = false;
    m_unloaded = true;
    event->accept();
}
