/*
 * Builds and runs the main window of a two-panel file manager: menus, three toolbars beside a
 * console box, and two sides of tabbed folder panels split by a draggable line. The constructor
 * builds the widgets; Load applies the saved settings and window place, then a 10 ms timer waits
 * for both panels to list their folders before FinishStartup loads menu pictures, the User menu
 * and plug-ins. Menu items keep their own enabled state in a property, so disabling a whole menu
 * and enabling it again restores each item; the Update methods recompute those states from the
 * active panel's folder and selection. Focus changes decide which side is active, and closing
 * waits for, or cancels, running jobs before the shutdown sequence.
 */
#include "fMain.h"

#include "StartupTrace.h"

#include "BivFolderBrowser.h"
#include "FolderModel.h"
#include "FolderView.h"
#include "PanelTabs.h"
#include "QuickView.h"
#include "ToolCommands.h"
#include "fAboutBivantrol.h"
#include "fConfig.h"
#include "fHelp.h"
#include "icons/mmFont.h"
#include "icons/mmToolbar.h"
#include "images/BivVbIml.h"
#include "jobs/JobsWindow.h"
#include "mForms.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mShortcut.h"
#include "paths/mmFile.h"
#include "platform/FsProbe.h"
#include "shell/UndoJournal.h"
#include "shell/mmFileOper.h"
#include "shell/mmShellExe.h"
#include "ui/BivMsgBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <cmath>

// The split line between the panels: it takes the mouse for dragging.
class cSplitLine : public QWidget {
public:
    // Mouse tracking is off, so move events arrive only while a button is held; splitMouseMove
    // still checks the left button itself.
    explicit cSplitLine(fMain* form, QWidget* parent) : QWidget(parent), m_form(form) {
        setObjectName(QStringLiteral("InVisLine"));
        setCursor(Qt::SplitHCursor);
        setMouseTracking(false);
    }

protected:
    // A left press starts the drag by showing the grey DragLine over the split line.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            m_form->splitMouseDown(e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Positions are relative to the split line itself, so pos.x() is the drag's offset from
        // where the line stands now.
        m_form->splitMouseMove(e->position().toPoint(), e->buttons());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releasing the left button ends the drag: splitMouseUp turns the grey line's last x into
        // the stored split factor and lays the window out again.
        if (e->button() == Qt::LeftButton) {
            m_form->splitMouseUp();
            m_form->txtTip->hide(); // the click
        }
    }

private:
    fMain* m_form;
};

namespace {

// What the main window asks about the panels' folders as they change: a file system that
// does not answer gives "no" at once instead of freezing the window.
bool folderAt(const QString& path) {
    // An empty optional, the file system giving no answer, counts as false just like a path that
    // is not a folder, so commands depending on it are turned off.
    return biv::fsprobe::isDir(path).value_or(false);
}
bool fileAt(const QString& path) {
    return biv::fsprobe::isFile(path).value_or(false);
}

// Menu index to panel style: Large Icons, Small Icons, List, Details, Thumbnail.
constexpr int kStyleOfItem[5] = {0, 2, 3, 1, 4};

// Builds the object names of arrayed items, e.g. itemName("mnuViewGo", 3) gives "mnuViewGo(3)";
// separators in the arrays are named the same way.
QString itemName(const char* array, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}

// Whole pixels, halves to the even neighbour.
int roundEven(double v) {
    // std::nearbyint follows the current rounding mode, which by default rounds to nearest with
    // ties to even: 498.5 becomes 498 and 499.5 becomes 500.
    return int(std::nearbyint(v));
}

// One toolbar button: key becomes the action's text, object name and "Key" property, and tip its
// tool tip; toolbarClicked dispatches on the key.
struct ToolButtonDef {
    const char* key;
    const char* tip;
};

// The command toolbar in button order; separatorAfter splits it into groups.
const ToolButtonDef kCmdButtons[] = {
    {"CompareDir", "Compare Folder Contents  (Ctrl+M)..."},
    {"Print", "Print Web Page/List Directory (Ctrl+P)..."},
    {"SaveAs", "Save Web Page As..."},
    {"AddFav", "Add to Favorite..."},
    {"OrgFav", "Organize Favorite..."},
    {"DrvNet", "Connect Network Drive..."},
    {"DrvNetDsc", "Disconnect Network Drive..."},
    {"Find", "Find Files/Folders/Text (Ctrl+F)..."},
    {"Console", "Open Console..."},
    {"Pack", "Pack (Ctrl+F1,  Zip/LHA/CAB)"},
    {"UnPack", "Unpack (Ctrl+F2, Zip/RAR/ARJ/LHA/CAB/TAR/ACE)"},
    {"UserMenu", "User Menu..."},
};
// The Internet toolbar; toolbarClicked maps these keys to the Internet menu's items 2, 3, 4 and 6
// and triggers those.
const ToolButtonDef kIntButtons[] = {
    {"CheckEmail", "Check Email..."},
    {"ViewEmail", "View Email..."},
    {"SendEmail", "Send Selected Files via Email Attachment..."},
    {"Ftp", "Connect FTP..."},
};
// The navigation toolbar; toolbarClicked maps each key to the View menu's Go item of the same
// meaning, skipping the separator indices 4 and 8.
const ToolButtonDef kViewButtons[] = {
    {"GoBack", "Go Back (Ctrl+B)"},
    {"GoForward", "Go Forward  (Ctrl+W)"},
    {"GoUp", "Go Up (Ctrl+U or Back Space)"},
    {"SwapPanels", "Swap Panels (Ctrl+S)"},
    {"GoToDriveRoot", "Go To Drive Root (Ctrl+R)"},
    {"GoToNextDrive", "Go To Next Drive  (F11)"},
    {"GoToNextPanel", "Go To Next Panel  (F12)"},
    {"Refresh", "Refresh Panel (F5)"},
    {"Stop", "Stop Browsing"},
};

// Where each group of the command toolbar ends (a separator follows).
bool separatorAfter(const QString& key) {
    // With kCmdButtons this makes six groups: Compare to Save As, the two favourite buttons, the
    // two network drive buttons, Find and Console, Pack and Unpack, and User Menu alone.
    return key == QLatin1String("SaveAs") || key == QLatin1String("OrgFav") ||
           key == QLatin1String("DrvNetDsc") || key == QLatin1String("Console") ||
           key == QLatin1String("UnPack");
}

// Name of the dynamic property holding an item's own enabled state, apart from whether its menu is
// on; setMenuEnabled and setItemEnabled combine the two.
const char* kEnabledOwn = "bivEnabled";

void setItemEnabled(QAction* item, bool enabled);

// Least width of the console box; Form_Resize keeps it even when the strip has less room left than
// that.
constexpr int kConsoleMinWidth = 100; // an item's own state, apart from its menu's

} // namespace

// ---- construction ----

fMain::fMain() : imlMenu(QSize(16, 16)), imlTBar(QSize(22, 22)) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(kProgramTitle);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-file-manager")));
    // The starting size; Load later shrinks it to the primary screen's free area or replaces it
    // with the saved place.
    resize(1024, 700);

    // Timer1 only pumps events: timer2Tick starts it around its plug-in calls and stops it
    // afterwards. Timer2 stops on its first tick, so each queued archive or FTP request runs once,
    // about 50 ms after it was made.
    Timer1.setInterval(50);
    Timer2.setInterval(50);
    connect(&Timer1, &QTimer::timeout, this, [] { QCoreApplication::processEvents(); });
    connect(&Timer2, &QTimer::timeout, this, &fMain::timer2Tick);

    // The order matters: buildToolbars puts its bars on Picture2, which buildPanelArea makes, and
    // installToolCommands below needs mnuCmd from buildMenus.
    buildMenus();
    buildPanelArea();
    buildToolbars();
    // The tools follow the shown tab of each side.
    biv::installToolCommands(
        this, mnuCmd, [this](int side) { return GetBivBR(side); }, [] { return ActivePanel(); });

    // Long work runs as jobs of the program: the status bar says how many, and a click
    // opens the Jobs window.
    biv::cJobRegistry* jobs = biv::cJobRegistry::instance();
    jobs->setMainWindow(this);
    statusBar()->setObjectName(QStringLiteral("sBarMain"));
    statusBar()->setSizeGripEnabled(true);
    // A permanent widget sits at the right of the status bar and is not covered by temporary
    // status messages.
    statusBar()->addPermanentWidget(new biv::cJobsIndicator(jobs, statusBar()));

    // Clicks on the icon menu's items, run-time User menu entries included, go to itemClicked,
    // which ignores items whose key is not an absolute file path.
    connect(&m_iconMenu, &BivIconMenu::ItemClicked, this, &fMain::itemClicked);
    // Application-wide focus changes decide which panel side is active; onFocusChanged maps both
    // widgets to sides.
    connect(qApp, &QApplication::focusChanged, this, &fMain::onFocusChanged);
}

fMain::~fMain() {
    // The focus connection is removed first, so no focus change during the teardown reaches the
    // window's handlers.
    disconnect(qApp, &QApplication::focusChanged, this, &fMain::onFocusChanged);
    m_iconMenu.Release();
}

void fMain::buildMenus() {
    // Makes one top-level menu; FinishStartup, hooked to its aboutToShow, returns at once before
    // Load and after its first full run, so only an early opening does the work.
    auto addMenu = [this](const char* caption, const char* name) {
        QMenu* m = menuBar()->addMenu(QLatin1String(caption));
        m->setObjectName(QLatin1String(name));
        // A menu opened before the start has finished gets its pictures and items now.
        connect(m, &QMenu::aboutToShow, this, &fMain::FinishStartup);
        return m;
    };
    // Every item made here starts with its own enabled state true and is also added to the
    // window's own actions, where the window shortcut context matches its key anywhere in the
    // window.
    auto addItem = [this](QMenu* menu, const QString& name, const char* caption,
                          const QKeySequence& key = {}) {
        QAction* a = menu->addAction(QLatin1String(caption));
        a->setObjectName(name);
        a->setProperty(kEnabledOwn, true);
        if (!key.isEmpty())
            a->setShortcut(key);
        // Keys reach the panels' own views only through these commands.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    // Separators can get a name so that arrays such as mnuEditOperation hold a named action at
    // each index.
    auto addSeparator = [](QMenu* menu, const QString& name = {}) {
        QAction* s = menu->addSeparator();
        if (!name.isEmpty())
            s->setObjectName(name);
        return s;
    };

    // Files
    mnuFile = addMenu("&Files", "mnuFile");
    // The table index is the command number fileOperation receives and passes on to the panel;
    // index 7, Delete, takes its own path there.
    const struct {
        const char* caption;
        QKeySequence key;
    } files[] = {{"&Rename...", Qt::Key_F2},   {"Execute &Link", Qt::Key_F3}, {"&Edit", Qt::Key_F4},
                 {"&Copy", Qt::Key_F6},        {"&Move", Qt::Key_F7},         {"&New Folder...", Qt::Key_F8},
                 {"&Property...", Qt::Key_F9}, {"&Delete", Qt::Key_Delete}};
    for (int i = 0; i < 8; ++i) {
        mnuFileOperation[i] =
            addItem(mnuFile, itemName("mnuFileOperation", i), files[i].caption, files[i].key);
        connect(mnuFileOperation[i], &QAction::triggered, this, [this, i] { fileOperation(i); });
    }
    // The total size of the selected folders, in the Size column and the panel's status line.
    connect(addItem(mnuFile, QStringLiteral("mnuFileFolderSizes"), "Folder Si&zes",
                    QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Return)),
            &QAction::triggered, this, [this] {
                // Sizes are computed only when the active panel shows a folder listing, not some
                // other kind of view.
                if (BivFolderBrowser* a = activePanel(); a && a->shown() == BivFolderBrowser::Shown::Folder)
                    a->folderView()->computeFolderSizes();
            });
    addSeparator(mnuFile);
    mnuFileExit = addItem(mnuFile, QStringLiteral("mnuFileExit"), "E&xit");
    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);
    // Opening the menu re-reads the selection: a zero count makes UpdateFileCommands ask the panel
    // for it.
    connect(mnuFile, &QMenu::aboutToShow, this, [this] {
        int count = 0;
        QString file;
        UpdateFileCommands(count, file);
    });

    // Edit
    mnuEdit = addMenu("&Edit", "mnuEdit");
    const struct {
        const char* caption;
        QKeySequence key;
    } edits[] = {{"Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X)},
                 {"&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
                 {"&Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
                 {"-", {}},
                 {"Select &All", QKeySequence(Qt::CTRL | Qt::Key_A)},
                 {"&Invert Selection", QKeySequence(Qt::CTRL | Qt::Key_I)}};
    for (int i = 0; i < 6; ++i) {
        // Index 3 is the separator between the clipboard items and the selection items;
        // editOperation does nothing for it.
        if (i == 3) {
            mnuEditOperation[i] = addSeparator(mnuEdit, itemName("mnuEditOperation", i));
            continue;
        }
        mnuEditOperation[i] =
            addItem(mnuEdit, itemName("mnuEditOperation", i), edits[i].caption, edits[i].key);
        connect(mnuEditOperation[i], &QAction::triggered, this, [this, i] { editOperation(i); });
    }
    // Undo of the file operations done since the start, last first; the item names what it undoes.
    QAction* undo =
        addItem(mnuEdit, QStringLiteral("mnuEditUndo"), "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Undo is placed above Cut, with its own separator, once the loop has made Cut.
    mnuEdit->insertAction(mnuEditOperation[0], undo);
    mnuEdit->insertSeparator(mnuEditOperation[0]);
    // The text and own state follow the journal, and the item is on only while the journal can
    // undo and the Edit menu itself is on, so it stays off while an address box has the focus.
    auto syncUndo = [this, undo] {
        undo->setText(biv::cUndoJournal::instance()->undoText());
        undo->setProperty(kEnabledOwn, biv::cUndoJournal::instance()->canUndo());
        undo->setEnabled(undo->property(kEnabledOwn).toBool() && mnuEdit->menuAction()->isEnabled());
    };
    // Connected with the item as context, so the connection ends with it; the direct call below
    // sets the first state before any change arrives.
    connect(biv::cUndoJournal::instance(), &biv::cUndoJournal::changed, undo, syncUndo);
    connect(undo, &QAction::triggered, this, [this] { biv::cUndoJournal::instance()->undoLast(this); });
    syncUndo();

    // Command
    mnuCmd = addMenu("&Command", "mnuCmd");
    mnuCmdCompDir = addItem(mnuCmd, QStringLiteral("mnuCmdCompDir"), "Co&mpare Directory...",
                            QKeySequence(Qt::CTRL | Qt::Key_M));
    addSeparator(mnuCmd);
    mnuCmdPrint = addItem(mnuCmd, QStringLiteral("mnuCmdPrint"), "&Print Web Page/List Directory...",
                          QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuCmdSaveAs = addItem(mnuCmd, QStringLiteral("mnuCmdSaveAs"), "&Save Web Page As...");
    addSeparator(mnuCmd);
    mnuCmdFavorite[0] = addItem(mnuCmd, itemName("mnuCmdFavorite", 0), "&Add to Favorite...");
    mnuCmdFavorite[1] = addItem(mnuCmd, itemName("mnuCmdFavorite", 1), "O&rganize Favorite...");
    addSeparator(mnuCmd);
    mnuCmdNetDrive[0] = addItem(mnuCmd, itemName("mnuCmdNetDrive", 0), "&Connect Network Drive...");
    mnuCmdNetDrive[1] = addItem(mnuCmd, itemName("mnuCmdNetDrive", 1), "&Disconnect Network Drive...");
    addSeparator(mnuCmd);
    mnuCmdFind = addItem(mnuCmd, QStringLiteral("mnuCmdFind"), "&Find Files/Folders/Text...",
                         QKeySequence(Qt::CTRL | Qt::Key_F));
    mnuCmdConsole = addItem(mnuCmd, QStringLiteral("mnuCmdConsole"), "&Open Console...");
    addSeparator(mnuCmd);
    // The keys the Pack and Unpack buttons' tool tips name.
    mnuCmdPack[0] = addItem(mnuCmd, itemName("mnuCmdPack", 0), "Pac&k (Compress)...",
                            QKeySequence(Qt::CTRL | Qt::Key_F1));
    mnuCmdPack[1] = addItem(mnuCmd, itemName("mnuCmdPack", 1), "&Unpack (Decompress)...",
                            QKeySequence(Qt::CTRL | Qt::Key_F2));
    // Most Command items act on the active panel and do nothing when there is none.
    connect(mnuCmdCompDir, &QAction::triggered, this, &fMain::cmdCompareDirs);
    connect(mnuCmdPrint, &QAction::triggered, this, [this] {
        if (BivFolderBrowser* a = activePanel())
            a->PrintEx();
    });
    connect(mnuCmdSaveAs, &QAction::triggered, this, [this] {
        if (BivFolderBrowser* a = activePanel())
            a->SaveAs();
    });
    connect(mnuCmdFavorite[0], &QAction::triggered, this, [this] {
        if (BivFolderBrowser* a = activePanel())
            a->AddFavoriteEx();
    });
    connect(mnuCmdFavorite[1], &QAction::triggered, this, [this] {
        if (BivFolderBrowser* a = activePanel())
            a->OrgFavoriteEx();
    });
    connect(mnuCmdNetDrive[0], &QAction::triggered, this, [this] { cmdNetDrive(true); });
    connect(mnuCmdNetDrive[1], &QAction::triggered, this, [this] { cmdNetDrive(false); });
    connect(mnuCmdFind, &QAction::triggered, this, &fMain::cmdFind);
    connect(mnuCmdConsole, &QAction::triggered, this, &fMain::cmdConsole);
    connect(mnuCmdPack[0], &QAction::triggered, this, &fMain::cmdPack);
    connect(mnuCmdPack[1], &QAction::triggered, this, &fMain::cmdUnpack);

    // User
    mnuUserMenu = addMenu("&User", "mnuUserMenu");
    // Nothing is added to this menu here; userMenuAboutToShow steps in when there are no User menu
    // items.
    connect(mnuUserMenu, &QMenu::aboutToShow, this, &fMain::userMenuAboutToShow);

    // Internet
    mnuInternet = addMenu("&Internet", "mnuInternet");
    // The Internet items use indices 2 to 6, 5 being a separator; UpdateInternetCommands and
    // toolbarClicked rely on the same numbers.
    mnuInternetSub[2] = addItem(mnuInternet, itemName("mnuInternetSub", 2), "Check E-mail...");
    mnuInternetSub[3] = addItem(mnuInternet, itemName("mnuInternetSub", 3), "View E-mail...");
    mnuInternetSub[4] = addItem(mnuInternet, itemName("mnuInternetSub", 4), "Send Files via E-mail...");
    mnuInternetSub[5] = addSeparator(mnuInternet, itemName("mnuInternetSub", 5));
    mnuInternetSub[6] = addItem(mnuInternet, itemName("mnuInternetSub", 6), "F&TP...");
    // Check and View both go through cmdCheckMail, the flag telling which of the two is meant.
    connect(mnuInternetSub[2], &QAction::triggered, this, [this] { cmdCheckMail(false); });
    connect(mnuInternetSub[3], &QAction::triggered, this, [this] { cmdCheckMail(true); });
    connect(mnuInternetSub[4], &QAction::triggered, this, &fMain::cmdSendFiles);
    connect(mnuInternetSub[6], &QAction::triggered, this, &fMain::cmdFtp);
    // Their enabled states are recomputed each time the menu opens, as the mail plug-in may have
    // become busy or idle since.
    connect(mnuInternet, &QMenu::aboutToShow, this, &fMain::UpdateInternetCommands);

    // View
    mnuView = addMenu("&View", "mnuView");
    mnuViewConfig = addItem(mnuView, QStringLiteral("mnuViewConfig"), "&Configuration...");
    connect(mnuViewConfig, &QAction::triggered, this, [this] { ShowConfiguration(); });
    // The copies, moves, deletions and other long work running or queued.
    mnuViewJobs =
        addItem(mnuView, QStringLiteral("mnuViewJobs"), "&Jobs...", QKeySequence(Qt::CTRL | Qt::Key_J));
    connect(mnuViewJobs, &QAction::triggered, this, [this] { biv::cJobsWindow::showJobs(this); });
    addSeparator(mnuView);
    // The table index is the number viewGo switches on; the "-" rows become named separators at 4
    // and 8.
    const struct {
        const char* caption;
        QKeySequence key;
    } gos[] = {{"Go &Back", QKeySequence(Qt::CTRL | Qt::Key_B)},
               {"Go For&ward", QKeySequence(Qt::CTRL | Qt::Key_W)},
               {"Go &Up", QKeySequence(Qt::CTRL | Qt::Key_U)},
               {"&Swap Panels", QKeySequence(Qt::CTRL | Qt::Key_S)},
               {"-", {}},
               {"Go To Drive &Root", QKeySequence(Qt::CTRL | Qt::Key_R)},
               {"Go To Next &Drive", Qt::Key_F11},
               {"Go To Next &Panel", Qt::Key_F12},
               {"-", {}},
               {"&Refresh Panel", Qt::Key_F5},
               {"S&top Browsing", {}}};
    for (int i = 0; i < 11; ++i) {
        if (QLatin1String(gos[i].caption) == QLatin1String("-")) {
            mnuViewGo[i] = addSeparator(mnuView, itemName("mnuViewGo", i));
            continue;
        }
        mnuViewGo[i] = addItem(mnuView, itemName("mnuViewGo", i), gos[i].caption, gos[i].key);
        connect(mnuViewGo[i], &QAction::triggered, this, [this, i] { viewGo(i); });
    }
    addSeparator(mnuView);
    // These five items are in menu order; StyleOfViewItem maps an item to the panels' own style
    // number.
    const char* styles[] = {"L&arge Icons", "&Small Icons", "&List", "&Details", "&Thumbnail"};
    for (int i = 0; i < 5; ++i) {
        mnuViewStyle[i] = addItem(mnuView, itemName("mnuViewStyle", i), styles[i]);
        // Checkable: UpdateViewStyleChecks checks the one matching the active panel's style
        // whenever the View menu opens.
        mnuViewStyle[i]->setCheckable(true);
        connect(mnuViewStyle[i], &QAction::triggered, this, [this, i] { viewStyle(i); });
    }
    addSeparator(mnuView);
    // Names beginning with a dot, in both panels (the desktop's usual key).
    mnuViewHidden = addItem(mnuView, QStringLiteral("mnuViewHidden"), "Show &Hidden Files",
                            QKeySequence(Qt::CTRL | Qt::Key_H));
    mnuViewHidden->setCheckable(true);
    // Uses toggled rather than triggered, so the setChecked in Load also reaches the panels
    // through here when the saved setting is on; every panel of both sides, hidden tabs included,
    // is changed.
    connect(mnuViewHidden, &QAction::toggled, this, [this](bool on) {
        ProgramSettings().ShowHidden = on ? 1 : 0;
        for (BivFolderBrowser* p : AllPanels())
            p->setShowHidden(on);
    });
    // Narrows the active panel's list to the names matching what is typed next (again: clears it).
    connect(addItem(mnuView, QStringLiteral("mnuViewQuickFilter"), "&Quick Filter",
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)),
            &QAction::triggered, this, [this] {
                // The filter is offered only while the active panel shows a folder listing.
                if (BivFolderBrowser* a = activePanel(); a && a->shown() == BivFolderBrowser::Shown::Folder)
                    a->folderView()->toggleQuickFilter();
            });

    // Tabs in each panel, on the active panel.
    addSeparator(mnuView);
    mnuViewTabs = mnuView->addMenu(QStringLiteral("Ta&bs"));
    mnuViewTabs->setObjectName(QStringLiteral("mnuViewTabs"));
    // The table index is tabCommand's item number; rows 3 and 8 are separators.
    const struct {
        const char* caption;
        QKeySequence key;
    } tabs[] = {{"&New Tab", QKeySequence(Qt::CTRL | Qt::Key_T)},
                {"&Close Tab", QKeySequence(Qt::CTRL | Qt::Key_F4)},
                {"&Reopen Closed Tab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
                {"-", {}},
                {"Ne&xt Tab", QKeySequence(Qt::CTRL | Qt::Key_Tab)},
                {"&Previous Tab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
                {"Move Tab &Left", {}},
                {"Move Tab Ri&ght", {}},
                {"-", {}},
                {"Re&name Tab...", {}},
                {"&Lock Tab", {}}};
    for (int i = 0; i < 11; ++i) {
        if (QLatin1String(tabs[i].caption) == QLatin1String("-")) {
            mnuViewTab[i] = addSeparator(mnuViewTabs, itemName("mnuViewTab", i));
            continue;
        }
        mnuViewTab[i] = addItem(mnuViewTabs, itemName("mnuViewTab", i), tabs[i].caption, tabs[i].key);
        connect(mnuViewTab[i], &QAction::triggered, this, [this, i] { tabCommand(i); });
    }
    // X11 matches Shift+Ctrl+Tab by its Tab key, other platforms by Backtab.
    mnuViewTab[5]->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    // Lock Tab is checkable; updateTabCommands checks it when the current tab is locked.
    mnuViewTab[10]->setCheckable(true);
    // Both update just before showing, so the items and checks follow the active side even when it
    // changed without a focus event.
    connect(mnuViewTabs, &QMenu::aboutToShow, this, &fMain::updateTabCommands);
    connect(mnuView, &QMenu::aboutToShow, this, &fMain::UpdateViewStyleChecks);

    // Help
    mnuHelp = addMenu("&Help", "mnuHelp");
    // Indices 1 and 4 are separators; items 0, 2, 3, 5 and 6 are connected below by their index.
    const char* help[] = {"&Contents...",      "-", "&Bug Report or Request...",
                          "&Home Page...",     "-", "&About Bivantrol...",
                          "&About Plug-Ins..."};
    for (int i = 0; i < 7; ++i)
        mnuHelpSub[i] = QLatin1String(help[i]) == QLatin1String("-")
                            ? addSeparator(mnuHelp, itemName("mnuHelpSub", i))
                            : addItem(mnuHelp, itemName("mnuHelpSub", i), help[i]);
    // The help dialog is modal and lives only as long as the exec call.
    connect(mnuHelpSub[0], &QAction::triggered, this, [this] {
        fHelp dialog(this);
        dialog.exec();
    });
    connect(mnuHelpSub[2], &QAction::triggered, this, [] { RunBugReport(); });
    connect(mnuHelpSub[3], &QAction::triggered, this, [] { OpenInActivePanel(HomePageAddress()); });
    connect(mnuHelpSub[5], &QAction::triggered, this, [this] {
        // Centred over the main window before it is shown.
        fAboutBivantrol about(this);
        CenterForm(&about, this);
        about.exec();
    });
    connect(mnuHelpSub[6], &QAction::triggered, this, &fMain::cmdAboutPlugIns);
}

void fMain::buildPanelArea() {
    // panelArea is the central widget; the event filter installed here lays everything out again
    // whenever it is resized.
    panelArea = new QWidget(this);
    panelArea->setObjectName(QStringLiteral("panelArea"));
    setCentralWidget(panelArea);
    panelArea->installEventFilter(this);

    // Picture2 is the top strip holding the three toolbars and the console box.
    Picture2 = new QWidget(panelArea);
    Picture2->setObjectName(QStringLiteral("Picture2"));

    // Two white panes under the panel sides; Form_Resize places them while they are still visible
    // and then hides them at the end of the same pass.
    for (int i = 0; i < 2; ++i) {
        Picture1[i] = new QWidget(panelArea);
        Picture1[i]->setObjectName(itemName("Picture1", i));
        Picture1[i]->setAutoFillBackground(true);
        QPalette pal = Picture1[i]->palette();
        pal.setColor(QPalette::Window, Qt::white);
        Picture1[i]->setPalette(pal);
    }
    for (int i = 0; i < 2; ++i) {
        // Each side's tab widget makes new panels through makePanel, so the panels it makes get
        // that side's connections and settings.
        m_tabs[i] = new cPanelTabs(
            panelArea, [this, i] { return makePanel(i); }, this);
        m_tabs[i]->tabBar()->setObjectName(itemName("tabBar", i));
        // BivFolderBrowser1 holds the shown panel of each side; onCurrentTabChanged updates it
        // when another tab is shown.
        BivFolderBrowser1[i] = m_tabs[i]->addFirstTab();
        BivFolderBrowser1[i]->setObjectName(itemName("BivFolderBrowser1", i));
        connect(m_tabs[i], &cPanelTabs::currentPanelChanged, this,
                [this, i](BivFolderBrowser* now, BivFolderBrowser* before) {
                    onCurrentTabChanged(i, now, before);
                });
        // A change in the tabs can show or hide a tab bar and so change the room for the panels;
        // the layout is done only after Load.
        connect(m_tabs[i], &cPanelTabs::tabsChanged, this, [this] {
            if (m_loaded)
                Form_Resize();
            updateTabCommands();
        });
        // A click in a side's tab bar makes that side active: first by moving the keyboard there,
        // which runs the focus rule, and, if the side is still not active, directly through
        // GoToFocus.
        connect(m_tabs[i], &cPanelTabs::activated, this, [this, i] {
            if (ActivePanel() != i)
                focusPanel(BivFolderBrowser1[i]);
            if (ActivePanel() != i)
                GoToFocus(i);
        });
    }
    // The panels' scratch files (folder listings to print) go to the program's private folder.
    if (!ProgramTempFolder().isEmpty())
        BivFolderBrowser1[0]->SetTempDir(ProgramTempFolder());
    // The invisible split line is a three-pixel strip between the two sides that catches the
    // drags.
    InVisLine = new cSplitLine(this, panelArea);

    // DragLine is the grey line that follows the mouse while dragging; mouse events pass through
    // it, so the split line keeps receiving them.
    DragLine = new QWidget(panelArea);
    DragLine->setObjectName(QStringLiteral("DragLine"));
    DragLine->setAutoFillBackground(true);
    QPalette grey = DragLine->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    DragLine->setPalette(grey);
    DragLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    DragLine->hide();

    // txtTip shows the split as a percentage next to the mouse while dragging; it takes neither
    // the focus nor mouse events.
    txtTip = new QLineEdit(QStringLiteral("50 %"), panelArea);
    txtTip->setObjectName(QStringLiteral("txtTip"));
    txtTip->setReadOnly(true);
    txtTip->setAlignment(Qt::AlignCenter);
    txtTip->setFocusPolicy(Qt::NoFocus);
    txtTip->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette yellow = txtTip->palette();
    yellow.setColor(QPalette::Base, ColorFromRef(0xC0FFFF));
    yellow.setColor(QPalette::Text, Qt::black);
    txtTip->setPalette(yellow);
    // Wide enough for the text "100.0 %" plus 14 pixels of margin, in the box's own font.
    txtTip->setFixedSize(txtTip->fontMetrics().horizontalAdvance(QStringLiteral("100.0 %")) + 14,
                         txtTip->sizeHint().height());
    txtTip->hide();
}

void fMain::buildToolbars() {
    // Builds one toolbar on Picture2; each action's object name is its key, which ToolbarButton
    // and toolbarClicked look up, and its button widget is named "btn" plus the key.
    auto makeBar = [this](const char* name, const ToolButtonDef* defs, int n, bool groups) {
        auto* bar = new QToolBar(Picture2);
        bar->setObjectName(QLatin1String(name));
        bar->setIconSize(imlTBar.ImageSize());
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        for (int i = 0; i < n; ++i) {
            const QString key = QLatin1String(defs[i].key);
            QAction* a = bar->addAction(key);
            a->setObjectName(key);
            a->setProperty("Key", key);
            a->setToolTip(QLatin1String(defs[i].tip));
            if (QWidget* button = bar->widgetForAction(a))
                button->setObjectName(QStringLiteral("btn") + key);
            // Groups are used only for the command bar; the i + 1 < n test keeps a separator from
            // ending the bar.
            if (groups && i + 1 < n && separatorAfter(key))
                bar->addSeparator();
        }
        // All three bars report clicks through actionTriggered to toolbarClicked, which decides by
        // the action's object name.
        connect(bar, &QToolBar::actionTriggered, this, &fMain::toolbarClicked);
        return bar;
    };
    tBarCmd = makeBar("tBarCmd", kCmdButtons, int(std::size(kCmdButtons)), true);
    tBarInt = makeBar("tBarInt", kIntButtons, int(std::size(kIntButtons)), false);
    tBarView = makeBar("tBarView", kViewButtons, int(std::size(kViewButtons)), false);
    if (QAction* user = ToolbarButton(QStringLiteral("UserMenu")))
        user->setCheckable(true); // shown pressed while its menu is down

    cmbConsole = new QComboBox(Picture2);
    cmbConsole->setObjectName(QStringLiteral("cmbConsole"));
    cmbConsole->setEditable(true);
    cmbConsole->setInsertPolicy(QComboBox::NoInsert); // the history keeps its own order
    cmbConsole->setToolTip(QStringLiteral("Console Command"));
    cmbConsole->lineEdit()->setPlaceholderText(QStringLiteral("Console Command"));
    // Enter runs the line. The box holds the focus and hands keys to its line, so
    // the key is taken wherever it arrives first (the box would otherwise see it
    // twice: as the line's and as its own).
    cmbConsole->installEventFilter(this);
    cmbConsole->lineEdit()->installEventFilter(this);

    // The strip is at least 41 pixels high, else the taller of the command bar and the console box
    // plus 6: a 34-pixel bar gives 41, a 38-pixel one gives 44.
    const int barHeight = qMax(tBarCmd->sizeHint().height(), cmbConsole->sizeHint().height());
    Picture2->setFixedHeight(qMax(41, barHeight + 6));
}

BivFolderBrowser* fMain::makePanel(int side) {
    auto* p = new BivFolderBrowser(panelArea);
    // A new panel gets the side's name with "Tab" appended; only the shown one carries the plain
    // side name, see onCurrentTabChanged.
    p->setObjectName(itemName("BivFolderBrowser1", side) + QStringLiteral("Tab"));
    // The split decides the width, down to a sliver of the window.
    p->setMinimumSize(1, 1);
    connectPanel(side, p);
    // A quick view, if one exists, is told to watch each new panel too.
    if (auto* quick = findChild<biv::cQuickView*>())
        quick->watch(p);
    // A panel made later (a new tab) takes the settings the others have.
    if (m_loaded) {
        // Fonts and colours are applied only when a font name and size are set, the same test
        // ApplyFonts makes; before Load these settings reach the panels through Load itself.
        const ProgramSettingsRecord& s = ProgramSettings();
        p->setOpenOneClick(s.OpenOneClick);
        p->setUnderline(s.Underline);
        p->setShowHidden(s.ShowHidden != 0);
        if (!s.FontName.isEmpty() && s.FontSize != 0)
            p->SetFontColor(s.FontName, s.LargeFont, s.SmallFont, ColorFromRef(s.PanelBackColor),
                            ColorFromRef(s.PanelForeColor));
    }
    return p;
}

void fMain::connectPanel(int i, BivFolderBrowser* p) {
    // A tab not shown says nothing to the window.
    connect(p, &BivFolderBrowser::PanelProperty, this,
            [this, i, p](const QString& title, bool back, bool forward, bool up) {
                if (p == BivFolderBrowser1[i])
                    onPanelProperty(i, title, back, forward, up);
            });
    // OpenURL from either side opens the address in the other side, see onOpenURL, whether or not
    // the sender's tab is shown.
    connect(p, &BivFolderBrowser::OpenURL, this, [this, i](const QString& url) { onOpenURL(i, url); });
    // Archive and FTP requests are only queued here; timer2Tick handles them after the signal has
    // returned.
    connect(p, &BivFolderBrowser::OpenArchive, this, &fMain::onOpenArchive);
    connect(p, &BivFolderBrowser::OpenFTP, this, &fMain::onOpenFTP);
    // Remembers per side that its address box has the focus; panelGotFocus and onCurrentTabChanged
    // read it to keep the Edit menu off.
    connect(p, &BivFolderBrowser::CombUrlGotFocus, this, [this, i] {
        m_urlBoxFocused[i] = true;
        setEditMenuEnabled(false); // the edit keys reach the address box
    });
    connect(p, &BivFolderBrowser::CombUrlLostFocus, this, [this, i] {
        m_urlBoxFocused[i] = false;
        setEditMenuEnabled(true);
    });
    connect(p, &BivFolderBrowser::NotifySelection, this, [this, i, p](int count, const QString& file) {
        if (p == BivFolderBrowser1[i])
            onNotifySelection(i, count, file);
    });
}

void fMain::onCurrentTabChanged(int side, BivFolderBrowser* now, BivFolderBrowser* before) {
    // A null panel, or a window whose panels are shut down, leaves everything as it is.
    if (!now || m_panelsTerminated)
        return;
    BivFolderBrowser1[side] = now;
    // The shown tab's panel carries the side's name.
    if (before)
        before->setObjectName(itemName("BivFolderBrowser1", side) + QStringLiteral("Tab"));
    now->setObjectName(itemName("BivFolderBrowser1", side));
    // Lays the side out again, which places the newly shown panel, but only once Load has run.
    if (m_loaded)
        Form_Resize();
    // Only a change on the active side moves the keyboard and the active-panel state; the focus is
    // taken only while the window is active.
    if (ActivePanel() == side) {
        if (isActiveWindow())
            focusPanel(now);
        GoToFocus(side);
        // The keyboard moved to the new tab before it became the side's panel, which read
        // as leaving the panel.
        QWidget* focus = QApplication::focusWidget();
        if (focus && now->isAncestorOf(focus))
            setEditMenuEnabled(!m_urlBoxFocused[side]);
    }
    // Starting with a zero count makes UpdateFileCommands read the new panel's selection and fill
    // count and file, which UpdatePackCommands then reuses.
    int count = 0;
    QString file;
    UpdateFileCommands(count, file);
    UpdatePackCommands(count, file);
    updateTabCommands();
}

cPanelTabs* fMain::PanelTabs(int side) const {
    // Any side other than 0 or 1 gives null.
    return side == 0 || side == 1 ? m_tabs[side] : nullptr;
}

QList<BivFolderBrowser*> fMain::AllPanels() const {
    QList<BivFolderBrowser*> out;
    for (cPanelTabs* t : m_tabs)
        if (t)
            out += t->panels();
    return out;
}

void fMain::tabCommand(int item) {
    // Tab commands act on the active side, the left one whenever the active index is anything but
    // 1.
    const int side = ActivePanel() == 1 ? 1 : 0;
    cPanelTabs* t = m_tabs[side];
    if (!t || m_panelsTerminated)
        return;
    // cur is read before the command, so moves, renames and locking act on the tab that was
    // current; e.g. with three tabs and cur 2, Move Tab Right would aim at index 3, and
    // updateTabCommands has turned that item off.
    const int cur = t->currentIndex();
    switch (item) {
    case 0:
        t->newTab();
        break;
    case 1:
        t->closeTab(cur);
        break;
    case 2:
        t->reopenClosed();
        break;
    case 4:
        t->next();
        break;
    case 5:
        t->previous();
        break;
    case 6:
        t->moveTab(cur, cur - 1);
        break;
    case 7:
        t->moveTab(cur, cur + 1);
        break;
    case 9:
        t->renameTabAsked(cur);
        break;
    case 10:
        t->setLocked(cur, !t->isLocked(cur));
        break;
    default:
        break;
    }
    // Recomputed after each command, since the count, the current tab and the reopen list may have
    // changed.
    updateTabCommands();
}

void fMain::updateTabCommands() {
    cPanelTabs* t = m_tabs[ActivePanel() == 1 ? 1 : 0];
    if (!t)
        return;
    // Example: three tabs with the first current turn Close, Next and Previous on, Move Left off
    // (cur is 0) and Move Right on (1 < 3); New Tab and Rename are not touched here.
    const int n = t->count(), cur = t->currentIndex();
    setItemEnabled(mnuViewTab[1], n > 1);
    setItemEnabled(mnuViewTab[2], t->canReopen());
    setItemEnabled(mnuViewTab[4], n > 1);
    setItemEnabled(mnuViewTab[5], n > 1);
    setItemEnabled(mnuViewTab[6], cur > 0);
    setItemEnabled(mnuViewTab[7], cur + 1 < n);
    mnuViewTab[10]->setChecked(t->isLocked(cur));
}

// Needs the side's saved list to hold at least two tabs; with one, the panel Load set up is all
// there is.
void fMain::restoreTabs(int side) {
    const ProgramSettingsRecord& s = ProgramSettings();
    const QList<PanelTabRecord>& tabs = s.PanelTabs[side];
    if (tabs.size() < 2)
        return;
    // A saved active index outside the list is clamped, e.g. 7 with three tabs becomes 2, and a
    // negative one becomes 0.
    const int active = std::clamp(int(s.PanelTabActive[side]), 0, int(tabs.size()) - 1);
    auto state = [](const PanelTabRecord& r) {
        cPanelTabState st;
        st.location = r.Folder;
        st.style = r.Style;
        st.sortColumn = r.SortColumn;
        st.sortOrder = r.SortOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        st.name = r.Name;
        st.locked = r.Locked != 0;
        return st;
    };
    // The shown tab is the panel there already (it went to the side's folder); the
    // others make their panels when they are first shown.
    cPanelTabs* t = m_tabs[side];
    // Example: three saved tabs with the second active: tabs[0] goes in at 0, pushing the existing
    // panel to 1, tabs[2] goes in at 2, and the existing panel at 1 then takes tabs[1]'s state.
    for (int i = 0; i < active; ++i)
        t->insertTab(i, state(tabs[i]));
    for (int i = active + 1; i < tabs.size(); ++i)
        t->insertTab(i, state(tabs[i]));
    t->setTabState(active, state(tabs[active]));
}

// ---- load ----

void fMain::SetupToolbars() {
    // The flat look first, then the image list is cleared, filled afresh and assigned to the three
    // bars.
    mmToolbar::MakeToolbarFlat(tBarCmd);
    mmToolbar::MakeToolbarFlat(tBarInt);
    mmToolbar::MakeToolbarFlat(tBarView);
    imlTBar.Clear();
    // The menus' pictures come with FinishStartup: no menu is open at the first paint.
    mmToolbar::LoadImagesFromStore(BivVbIml(QStringLiteral("MainToolbar")), imlTBar);
    mmToolbar::AssignToolbarImages(tBarView, imlTBar);
    mmToolbar::AssignToolbarImages(tBarCmd, imlTBar);
    mmToolbar::AssignToolbarImages(tBarInt, imlTBar);
}

void fMain::SetupMenuIcons() {
    // Attached even before the start has finished, so the menu works at once; only the pictures
    // wait.
    m_iconMenu.SetImageList([this](int i) { return MenuImage(i); });
    m_iconMenu.Attach(this);
    if (!m_startupFinished)
        return; // the pictures follow in FinishStartup
    // Items count from 1; a result of 0 from imlMenu.IndexOf means no picture with that key, and
    // SetIcon takes the found index less one. Separators are skipped.
    for (int item = 1; item <= m_iconMenu.Count(); ++item) {
        if (m_iconMenu.Caption(item) == QLatin1String("-"))
            continue;
        if (const int image = imlMenu.IndexOf(m_iconMenu.Key(item)))
            m_iconMenu.SetIcon(item, image - 1);
    }
}

void fMain::Load() {
    ProgramSettingsRecord& s = ProgramSettings();
    // Both timers are stopped before the start-up work, and pending events are let through once
    // the toolbars are set up.
    Timer1.stop();
    Timer2.stop();
    SetupToolbars();
    QCoreApplication::processEvents();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The designed size, as far as the screen has room for it.
        const QRect avail = screen->availableGeometry();
        // Example: the 1024 by 700 start size on a screen with 800 by 600 free becomes 800 by 600,
        // then centred in that area.
        resize(qMin(width(), avail.width()), qMin(height(), avail.height()));
        move(avail.center() - rect().center());
    }
    // The window opens where it was left, in either state (a maximised one gets back the
    // place it had in the normal state), as far as that place is still on a screen.
    const int twips = TwipsPerPixel();
    if (s.Width > 0 && s.Height > 0) {
        const QRect kept(s.Left / twips, s.Top / twips, s.Width / twips, s.Height / twips);
        // The screen under the saved centre, else the primary one; the size is capped to its free
        // area but kept at least 200 by 150, and a rectangle missing that area entirely is centred
        // on it.
        QScreen* screen = QGuiApplication::screenAt(kept.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        QRect g = kept;
        if (screen) {
            const QRect avail = screen->availableGeometry();
            g.setSize(g.size().boundedTo(avail.size()).expandedTo(QSize(200, 150)));
            if (!avail.intersects(g))
                g.moveCenter(avail.center());
        }
        setGeometry(g);
    }

    // The shown panel of each side gets its saved style, folder and options before its other tabs
    // are restored.
    for (int i = 0; i < 2; ++i) {
        BivFolderBrowser* p = BivFolderBrowser1[i];
        // The style first: it applies to the next folder the panel shows.
        p->setStyle_(s.PanelStyle[i]);
        // A saved folder that is not a folder now, or whose file system does not answer, gives way
        // to the home folder with a separator appended.
        p->setURL(folderAt(s.PanelFolder[i]) ? s.PanelFolder[i] : AppendSeparator(QDir::homePath()));
        p->setOpenOneClick(s.OpenOneClick);
        p->setUnderline(s.Underline);
        p->setShowHidden(s.ShowHidden != 0);
        // Runs after the side's panel is set up, so that panel becomes the saved active tab and
        // the others are inserted around it.
        restoreTabs(i);
    }
    mnuViewHidden->setChecked(s.ShowHidden != 0);
    SetupMenuIcons();
    cmbConsole->clearEditText();
    ApplyFonts();
    // Every style, thumbnails included, is offered here.
    mnuViewStyle[4]->setVisible(true);

    // WindowState 2 means maximised, the value Placement writes.
    if (s.WindowState == 2)
        showMaximized();
    else
        show();
    // The first layout runs before m_loaded is set, so it queues no refresh of the panels.
    Form_Resize();
    m_loaded = true;

    UpdateInternetCommands();
    int count = 0;
    QString file;
    UpdateFileCommands(count, file);
    // A count of -1 leaves both pack items' own states as they are; only Pack's archiver check and
    // the two buttons are updated.
    UpdatePackCommands(-1, QString());

    // The keyboard starts in the active panel.
    if (BivFolderBrowser* a = activePanel())
        focusPanel(a);

    // The rest of the start once the window is up with both folders listed.
    m_finishStartup.setInterval(10);
    // The timer keeps ticking until FinishStartup stops it, which happens on the first tick that
    // finds both panels listed or on the 200th tick.
    connect(&m_finishStartup, &QTimer::timeout, this, [this] {
        // At most about two seconds for panels on a slow or dead mount.
        if (panelsListed() || ++m_finishWaits >= 200)
            FinishStartup();
    });
    m_finishStartup.start();
}

bool fMain::panelsListed() const {
    // Not listed while the window has no native window or is not exposed yet.
    if (!windowHandle() || !windowHandle()->isExposed())
        return false;
    // A busy panel, or one showing a folder whose view is still loading, means waiting; a side
    // without a panel is skipped.
    for (const BivFolderBrowser* p : BivFolderBrowser1) {
        if (!p)
            continue;
        if (p->IsBusy())
            return false;
        if (p->shown() == BivFolderBrowser::Shown::Folder && p->folderView() && p->folderView()->isLoading())
            return false;
    }
    return true;
}

void fMain::FinishStartup() {
    // Stopped first, so a call from a menu or the User menu button ends the waiting too.
    m_finishStartup.stop();
    // Runs once, only after Load and only while the panels are up; the flag is set before the
    // work, so a menu opened during it does not start it again.
    if (m_startupFinished || m_panelsTerminated || !m_loaded)
        return;
    m_startupFinished = true;
    CheckStartupTrace(); // the window is ready before this work, not after it
    // The menus' pictures, ahead of the User menu's icons that follow them in the list.
    mmToolbar::LoadImagesFromStore(BivVbIml(QStringLiteral("MainMenu")), imlMenu);
    SetupMenuIcons();
    // The QPointer becomes null if the window is deleted while RebuildUserMenu lets events
    // through, and nothing after that touches it.
    const QPointer<fMain> alive(this);
    RebuildUserMenu();
    if (!alive)
        return; // a stop from outside came while the User menu was read
    StartupStep("menus ready");
    // Each plug-in gets its font and folders as it loads (the host's handler). Their
    // libraries are mapped away from the window, which would otherwise stand still for it.
    PreloadPlugins(this, [this] {
        // Runs once preloading is done; the flag is set even after the panels are shut down, and
        // otherwise the three calls fetch each plug-in before the Internet items are rechecked.
        m_pluginsLoaded = true;
        if (m_panelsTerminated)
            return;
        BivPack();
        BivFtp();
        BivMail();
        UpdateInternetCommands();
        StartupStep("plug-ins ready");
    });
}

void fMain::ApplyFonts() {
    ProgramSettingsRecord& s = ProgramSettings();
    // Nothing is done without a font name and a non-zero size: the panels keep their fonts and
    // m_fontsMade keeps its value.
    if (s.FontName.isEmpty() || s.FontSize == 0)
        return;
    // A size below 1 is raised to 1; the small font is always made at size 8.
    s.LargeFont = mmFont::CreateFontHandle(s.FontName, qMax(1, s.FontSize), this);
    s.SmallFont = mmFont::CreateFontHandle(s.FontName, 8, this);
    m_fontsMade = true;
    ApplyFontToControls(this, s.FontName);
    // Plug-ins get the font by library name; ApplyFontTo ignores a null object.
    for (const char* library : {"BivPackEx", "BivFtpEx", "BivMailEx"})
        ApplyFontTo(PluginObject(QLatin1String(library)));
    BivMsgBox::instance().SetFont(s.FontName, s.SmallFont);
    // Every panel of both sides, hidden tabs included, gets the font and the panel colours.
    for (BivFolderBrowser* p : AllPanels())
        p->SetFontColor(s.FontName, s.LargeFont, s.SmallFont, ColorFromRef(s.PanelBackColor),
                        ColorFromRef(s.PanelForeColor));
    m_iconMenu.SetFont(s.FontName, 8);
}

void fMain::ApplyFontTo(QObject* plugin) const {
    const ProgramSettingsRecord& s = ProgramSettings();
    // Needs ApplyFonts to have made the fonts first; until then a plug-in keeps its own.
    if (!plugin || !m_fontsMade)
        return;
    // The object is tried against each plug-in interface in turn and gets the small font through
    // the first that matches.
    if (auto* p = qobject_cast<IBivPack*>(plugin))
        p->SetFont(s.FontName, s.SmallFont);
    else if (auto* p = qobject_cast<IBivFtp*>(plugin))
        p->SetFont(s.FontName, s.SmallFont);
    else if (auto* p = qobject_cast<IBivMail*>(plugin))
        p->SetFont(s.FontName, s.SmallFont);
}

bool fMain::ShowConfiguration(int tab) {
    fConfig dialog(this);
    // The dialog is opened on another page only when one other than TabTool is asked for.
    if (tab != fConfig::TabTool)
        dialog.SelectTab(tab);
    dialog.exec();
    const bool changed = dialog.IsChanged();
    // Only an OK close applies the new fonts and the one-click and underline options, to all
    // panels including hidden tabs.
    if (changed) {
        ApplyFonts();
        const ProgramSettingsRecord& s = ProgramSettings();
        for (BivFolderBrowser* p : AllPanels()) {
            p->setOpenOneClick(s.OpenOneClick);
            p->setUnderline(s.Underline);
        }
    }
    // The User menu is read again whichever way the dialog was closed.
    RebuildUserMenu();
    return changed;
}

void fMain::RebuildUserMenu() {
    // Each folder's reading first lets waiting events through: the window may be closed
    // and gone after it.
    const QPointer<fMain> alive(this);
    // Programs and shortcuts from two folders, each filtered by its pattern, get their icons
    // through AddShellIconToList.
    ClearUserMenu(m_iconMenu);
    auto addIcon = [this](const QString& path) { return AddShellIconToList(path); };
    AddUserMenuItems(m_iconMenu, AppFolder(), QStringLiteral("*.exe"), addIcon);
    if (alive)
        AddUserMenuItems(m_iconMenu, LinkFolder(), QStringLiteral("*.lnk"), addIcon);
}

MainWindowPlacement fMain::Placement() const {
    const ProgramSettingsRecord& s = ProgramSettings();
    MainWindowPlacement p;
    // 2 for maximised and 0 for any other state, the values Load reads back.
    p.windowState = isMaximized() ? 2 : 0;
    // Outside the normal state the geometry the window would have there is kept, so a maximised
    // window reopens maximised over its own normal place.
    p.normalGeometry = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
    for (int i = 0; i < 2; ++i) {
        // After TerminatePanels the panels are no longer asked; the saved settings, which
        // TerminatePanels filled with the tabs, are used instead.
        const BivFolderBrowser* b = m_panelsTerminated ? nullptr : BivFolderBrowser1[i];
        p.panelStyle[i] = b ? b->Style() : s.PanelStyle[i];
        p.panelFolder[i] = b ? b->SelFolder_URL() : s.PanelFolder[i];
        p.panelAtDesktop[i] = b && b->SelFolder_Pidl().isDesktop();
        if (!b) {
            p.panelTabs[i] = s.PanelTabs[i];
            p.panelTabActive[i] = s.PanelTabActive[i];
            continue;
        }
        // Each tab's state becomes a record, the sort order as 1 for descending and the lock as 1
        // or 0, the reverse of what restoreTabs reads.
        for (const cPanelTabState& st : m_tabs[i]->states())
            p.panelTabs[i].append({st.location, st.style, st.sortColumn,
                                   st.sortOrder == Qt::DescendingOrder ? 1 : 0, st.name, st.locked ? 1 : 0});
        p.panelTabActive[i] = m_tabs[i]->currentIndex();
    }
    return p;
}

int fMain::AddShellIconToList(const QString& path) {
    // Returns the 1-based index of the icon in imlMenu, or 0 when none is found. Icons are shared
    // by key: any program file maps to "program" and other files to "mime:" plus their type, so
    // two text files share one slot and the list grows by one per kind.
    QString key;
    QIcon icon;
    if (path.endsWith(QLatin1String(".desktop"))) {
        const DesktopEntry e = ReadDesktopEntry(path);
        if (!e.icon.isEmpty()) {
            key = QStringLiteral("icon:") + e.icon;
            // An absolute icon path is loaded as a file, a bare name from the icon theme.
            icon = QFileInfo(e.icon).isAbsolute() ? QIcon(e.icon) : QIcon::fromTheme(e.icon);
        }
    }
    // A desktop entry without a usable icon falls back to the icon of the file's own kind.
    if (icon.isNull()) {
        const QFileInfo fi(path);
        key = IsProgramFile(path) ? QStringLiteral("program")
                                  : QStringLiteral("mime:") + QMimeDatabase().mimeTypeForFile(fi).name();
        icon = QFileIconProvider().icon(fi);
    }
    if (icon.isNull())
        return 0;
    if (const int known = imlMenu.IndexOf(key))
        return known;
    return imlMenu.Add(icon, key);
}

QIcon fMain::MenuImage(int index) const {
    // Menu indices count from 0, imlMenu from 1.
    return imlMenu.Icon(index + 1);
}

bool fMain::NavigateActivePanel(const QString& address) {
    BivFolderBrowser* a = activePanel();
    // False when there is no active panel or the panels are shut down; nothing is navigated then.
    if (!a || m_panelsTerminated)
        return false;
    a->NavigateWB(address);
    return true;
}

BivFolderBrowser* fMain::GetBivBR(int index) const {
    return index == 0 || index == 1 ? BivFolderBrowser1[index] : nullptr;
}

void fMain::TerminatePanels() {
    // Runs once; later calls return at once.
    if (m_panelsTerminated)
        return;
    // The tabs are kept as they are now: closing does not change them.
    ProgramSettingsRecord& s = ProgramSettings();
    // Placement is taken before m_panelsTerminated is set, so it still reads the live tabs.
    const MainWindowPlacement now = Placement();
    for (int i = 0; i < 2; ++i) {
        s.PanelTabs[i] = now.panelTabs[i];
        s.PanelTabActive[i] = now.panelTabActive[i];
    }
    m_panelsTerminated = true;
    // Every panel of both sides, hidden tabs included, is terminated.
    for (BivFolderBrowser* p : AllPanels())
        p->Terminate(true);
}

QAction* fMain::ToolbarButton(const QString& key) const {
    // Searches the three toolbars by object name, the button's key; null when no button has it.
    for (QToolBar* bar : {tBarCmd, tBarInt, tBarView})
        if (bar)
            for (QAction* a : bar->actions())
                if (a->objectName() == key)
                    return a;
    return nullptr;
}

// ---- enabling ----

void fMain::setMenuEnabled(QMenu* menu, bool enabled) {
    // The menu's own action is switched, and each item becomes enabled only if its own state is on
    // too, so turning the Edit menu on again brings back a disabled Undo as disabled.
    menu->menuAction()->setEnabled(enabled);
    // A disabled menu takes its items' keys with it.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            a->setEnabled(enabled && a->property(kEnabledOwn).toBool());
}

namespace {
void setItemEnabled(QAction* item, bool enabled) {
    // Records the item's own state, then enables it only when every menu it sits in is on; an item
    // turned on while its menu is off stays off until setMenuEnabled turns the menu on.
    item->setProperty(kEnabledOwn, enabled);
    bool menuOn = true;
    for (QObject* o : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o))
            menuOn = menuOn && menu->menuAction()->isEnabled();
    item->setEnabled(enabled && menuOn);
}
} // namespace

// The Edit menu is turned off while an address box or something outside the panels has the
// keyboard, so its keys reach that widget.
void fMain::setEditMenuEnabled(bool enabled) {
    setMenuEnabled(mnuEdit, enabled);
}

void fMain::UpdateFileCommands(int& count, QString& file) {
    // count is in and out: zero makes it ask the panel, which also fills file with the selected
    // name; callers reuse both afterwards.
    BivFolderBrowser* a = activePanel();
    if (!a || m_panelsTerminated)
        return;
    const QString ua = a->SelFolder_URL();
    // Save As is offered only for web addresses and Go To Drive Root only for drive paths; the
    // toolbar buttons follow the same tests directly.
    const bool web = IsHttpUrl(ua);
    setItemEnabled(mnuCmdSaveAs, web);
    ToolbarButton(QStringLiteral("SaveAs"))->setEnabled(web);
    const bool drive = IsDrivePath(ua);
    setItemEnabled(mnuViewGo[5], drive);
    ToolbarButton(QStringLiteral("GoToDriveRoot"))->setEnabled(drive);

    // A folder with an item-ID list, or a UNC path, counts as a shell folder; anything else turns
    // off the whole File menu and the view styles and leaves the remaining items as they were.
    const bool shellFolder = !a->SelFolder_Pidl().isNull() || IsUncPath(ua);
    setMenuEnabled(mnuFile, shellFolder);
    for (QAction* style : mnuViewStyle)
        setItemEnabled(style, shellFolder);
    if (!shellFolder)
        return;

    // Whether each side's folder exists decides the operations: copy and move need both, rename,
    // delete and new folder need the active one.
    const QString u0 = folderOf(0), u1 = folderOf(1);
    const bool f0 = folderAt(u0), f1 = folderAt(u1);
    const bool fa = ActivePanel() == 0 ? f0 : f1;
    if (count == 0)
        count = a->GetSelectedCount(file);

    // Example: one selected name in an existing active folder with the other side showing no
    // folder: rename, property, delete and new folder are on, copy and move are off.
    setItemEnabled(mnuFileOperation[0], count == 1 && fa);
    setItemEnabled(mnuFileOperation[6], count > 0 && (fa || !a->SelFolder_Pidl().isNull()));
    setItemEnabled(mnuFileOperation[7], count > 0 && fa);
    setItemEnabled(mnuFileOperation[3], count > 0 && f0 && f1);
    setItemEnabled(mnuFileOperation[4], count > 0 && f0 && f1);
    setItemEnabled(mnuFileOperation[5], fa);
    // Execute Link and Edit need exactly one selection that is a file in the active folder.
    const bool oneFile = count == 1 && fa && fileAt(ua + file);
    setItemEnabled(mnuFileOperation[1], oneFile);
    setItemEnabled(mnuFileOperation[2], oneFile);

    // Comparing needs two existing folders that differ.
    const bool compare = u0 != u1 && f0 && f1;
    setItemEnabled(mnuCmdCompDir, compare);
    ToolbarButton(QStringLiteral("CompareDir"))->setEnabled(compare);
}

// Something to pack needs a selected name that exists as a folder or file in the active folder, an
// archiver and one not busy.
void fMain::UpdatePackCommands(int count, const QString& file) {
    BivFolderBrowser* a = activePanel();
    if (!a || m_panelsTerminated)
        return;
    const QString ua = a->SelFolder_URL();
    bool b = folderAt(ua) && !file.isEmpty();
    b = b && (folderAt(ua + file) || fileAt(ua + file));
    // Without the archiver nothing can be packed or unpacked; it is asked (and loaded
    // the first time) only when there is something to pack or unpack.
    IBivPack* pack = b ? BivPack() : nullptr;
    b = b && pack && !pack->IsBusy();

    // A negative count leaves the items' own states alone, so only Pack's archiver check below
    // runs.
    if (count >= 0) {
        // A single selected archive offers only Unpack; any other non-empty selection offers only
        // Pack.
        if (count == 1 && IsArchiveName(ua + file)) {
            setItemEnabled(mnuCmdPack[0], false);
            setItemEnabled(mnuCmdPack[1], b);
        } else {
            setItemEnabled(mnuCmdPack[0], count != 0 && b);
            setItemEnabled(mnuCmdPack[1], false);
        }
    }
    // Pack stays on only if the archiver can create archives; when b is false the && stops before
    // pack, null in that case, is used.
    if (mnuCmdPack[0]->property(kEnabledOwn).toBool())
        setItemEnabled(mnuCmdPack[0], b && pack->CanCreateArchive());
    // The buttons copy the items' effective state, their menu included.
    ToolbarButton(QStringLiteral("Pack"))->setEnabled(mnuCmdPack[0]->isEnabled());
    ToolbarButton(QStringLiteral("UnPack"))->setEnabled(mnuCmdPack[1]->isEnabled());
}

// While the mail plug-in is busy, Check, View and FTP are turned off; the buttons then copy the
// items.
void fMain::UpdateInternetCommands() {
    // A mail plug-in not loaded yet is not busy either.
    auto* mail = qobject_cast<IBivMail*>(PluginObject(QStringLiteral("BivMailEx")));
    for (int i : {2, 3, 6})
        setItemEnabled(mnuInternetSub[i], !(mail && mail->IsBusy()));
    // Send Files stays on whatever the mail plug-in is doing.
    setItemEnabled(mnuInternetSub[4], true);
    const char* keys[] = {"CheckEmail", "ViewEmail", "SendEmail", "Ftp"};
    const int items[] = {2, 3, 4, 6};
    // The four buttons follow items 2, 3, 4 and 6, in that order.
    for (int k = 0; k < 4; ++k)
        ToolbarButton(QLatin1String(keys[k]))->setEnabled(mnuInternetSub[items[k]]->isEnabled());
}

void fMain::UpdateViewStyleChecks() {
    BivFolderBrowser* a = activePanel();
    // All style items are unchecked first, so none stays checked when there is no active panel.
    for (QAction* item : mnuViewStyle)
        item->setChecked(false);
    if (!a || m_panelsTerminated)
        return;
    // Example: a panel in Details style, style 1, checks item 3.
    mnuViewStyle[ViewItemOfStyle(a->Style())]->setChecked(true);
}

int fMain::StyleOfViewItem(int item) {
    // Items outside 0 to 4 give style 0, Large Icons; item 3, Details, gives style 1, and
    // ViewItemOfStyle maps 1 back to 3.
    return item >= 0 && item < 5 ? kStyleOfItem[item] : 0;
}

int fMain::ViewItemOfStyle(int style) {
    // The inverse of kStyleOfItem; an unknown style shows as Large Icons.
    switch (style) {
    case 1:
        return 3; // Details
    case 2:
        return 1; // Small Icons
    case 3:
        return 2; // List
    case 4:
        return 4; // Thumbnail
    default:
        return 0; // Large Icons
    }
}

// ---- layout and the split line ----

fMain::SplitGeometry fMain::ComputeSplit(int innerWidth, double splitFactor) {
    // The three-pixel split line takes 1.5 pixels from each side. Example: width 1000 at 50 %:
    // 498.5 rounds to 498 for both sides, and the right side starts at 501, just past the line at
    // 498 to 500.
    SplitGeometry g;
    g.left = roundEven(innerWidth * splitFactor / 100.0 - 1.5);
    g.right = roundEven(innerWidth * (1.0 - splitFactor / 100.0) - 1.5);
    g.rightX = g.left + 3;
    return g;
}

// Clamped to 5 to 95 %, and a width of 0 or less gives 50. Example: x 300 in 1000 gives 30, x 970
// gives 97 and then 95, x 20 gives 2 and then 5.
int fMain::SplitFactorAt(int x, int innerWidth) {
    if (innerWidth <= 0)
        return 50;
    int f = roundEven(100.0 * x / innerWidth);
    if (f < 5)
        f = 5;
    if (f >= 96)
        f = 95;
    return f;
}

QString fMain::SplitTipText(int x, int innerWidth) {
    // One decimal, e.g. x 333 in 1000 gives "33.3 %"; a zero width shows "0.0 %".
    const double v = innerWidth > 0 ? 100.0 * x / innerWidth : 0.0;
    return QString::number(v, 'f', 1) + QStringLiteral(" %");
}

bool fMain::eventFilter(QObject* watched, QEvent* event) {
    // Any resize of the panel area lays the strip and both sides out again.
    if (watched == panelArea && event->type() == QEvent::Resize)
        Form_Resize();
    if (cmbConsole && (watched == cmbConsole || watched == cmbConsole->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and the keypad's Enter both run the line; returning true ends the key here.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            consoleEnter();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void fMain::Form_Resize() {
    // Skipped while minimised and before the panel area and the console box exist, i.e. during
    // construction.
    if (isMinimized() || !panelArea || !cmbConsole)
        return;
    // A drag in progress loses its grey line and tip.
    DragLine->hide();
    txtTip->hide();

    const int W = panelArea->width();
    // T is the top of the panels, 2 pixels below the strip; H is what is left below it, never
    // negative.
    const int T = Picture2->height() + 2;
    const int H = qMax(0, panelArea->height() - T);
    const SplitGeometry g = ComputeSplit(W, ProgramSettings().SplitFactor);
    // Negative widths from a very narrow window become 0.
    const int L = qMax(0, g.left), R = qMax(0, g.right), X = g.rightX;

    // The strip: the three toolbars from the left, the console box filling the rest.
    Picture2->setGeometry(0, 0, W, Picture2->height());
    const int stripH = Picture2->height();
    int x = 2;
    const int gap = 4;
    QToolBar* const bars[3] = {tBarCmd, tBarInt, tBarView};
    int widths[3];
    // needed is the width the strip wants: the left margin, three gaps, the bars' preferred widths
    // and the console's least width.
    int needed = x + 3 * gap + kConsoleMinWidth;
    for (int i = 0; i < 3; ++i)
        needed += widths[i] = bars[i]->sizeHint().width();
    // A narrow window folds buttons into each bar's extension menu, the command bar's first.
    for (int i : {0, 2, 1}) {
        if (needed <= W)
            break;
        // Each bar gives up at most the room between its preferred and minimum widths. Example:
        // needing 950 pixels in an 800-pixel window with a 400-pixel command bar whose minimum is
        // 100: it shrinks by 150 to 250 and the loop stops.
        const int cut = qMin(needed - W, widths[i] - bars[i]->minimumSizeHint().width());
        if (cut > 0) {
            widths[i] -= cut;
            needed -= cut;
        }
    }
    for (int i = 0; i < 3; ++i) {
        const int h = bars[i]->sizeHint().height();
        // The bars sit left to right with 4-pixel gaps, each centred vertically in the strip.
        bars[i]->setGeometry(x, (stripH - h) / 2, widths[i], h);
        x += widths[i] + gap;
    }
    const int viewRight = tBarView->x() + tBarView->width();
    const int consoleGap = 6;
    const int consoleH = cmbConsole->sizeHint().height();
    // The console box starts 6 pixels after the view bar and takes the rest less 6.6 pixels,
    // rounded, but never less than kConsoleMinWidth.
    cmbConsole->setGeometry(viewRight + consoleGap, (stripH - consoleH) / 2,
                            qMax(kConsoleMinWidth, roundEven(W - viewRight - 1.1 * consoleGap)), consoleH);

    if (Picture1[0]->isVisible()) {
        Picture1[1]->setGeometry(X, T, R, H);
        Picture1[0]->setGeometry(0, T, L, H);
    }
    // The split line sits at g.left, as computed and not clamped, three pixels wide.
    InVisLine->setGeometry(g.left, T, 3, H);
    // Each side's tab bar (shown with two tabs or more) and its shown panel.
    m_tabs[1]->setGeometry(QRect(X, T, R, H));
    m_tabs[0]->setGeometry(QRect(0, T, L, H));
    // Raised so that the drag line, when shown later, stays above the panels.
    DragLine->raise();

    // Panels showing folders read them again once the resizing has settled.
    if (m_loaded && !m_refreshQueued) {
        // One refresh at a time: further resizes within the 150 ms only lay out, and the refresh
        // runs once; busy panels and web pages are left alone.
        m_refreshQueued = true;
        QTimer::singleShot(150, this, [this] {
            m_refreshQueued = false;
            if (m_panelsTerminated)
                return;
            for (BivFolderBrowser* p : BivFolderBrowser1)
                if (!p->IsBusy() && !IsHttpUrl(p->SelFolder_URL()))
                    p->Refresh();
        });
    }
    if (Picture1[0]->isVisible()) {
        Picture1[0]->hide();
        Picture1[1]->hide();
    }
}

void fMain::splitMouseDown(const QPoint&) {
    // The grey line first appears centred on the split line, e.g. a 3-pixel line at x 498 puts it
    // at 497.
    DragLine->setGeometry(InVisLine->x() - InVisLine->width() / 2, InVisLine->y(), InVisLine->width(),
                          InVisLine->height());
    DragLine->show();
    DragLine->raise();
}

void fMain::splitMouseMove(const QPoint& pos, Qt::MouseButtons buttons) {
    if (!(buttons & Qt::LeftButton) || !InVisLine->isVisible())
        return;
    // The line starts 4 pixels below the strip and runs to the bottom; its x is the split line's x
    // plus the mouse offset.
    const int top = Picture2->y() + Picture2->height() + 4;
    const int W = panelArea->width();
    DragLine->setGeometry(InVisLine->x() + pos.x(), top, 2, qMax(0, panelArea->height() - top));
    DragLine->show();
    // The tip follows the mouse 5 pixels right and 7 down, in panel area coordinates, and shows
    // the grey line's x as a share of the width.
    const QPoint inWindow = InVisLine->mapTo(panelArea, pos);
    txtTip->raise();
    txtTip->move(inWindow + QPoint(5, 7));
    txtTip->setText(SplitTipText(DragLine->x(), W));
    txtTip->show();
}

void fMain::splitMouseUp() {
    DragLine->hide();
    txtTip->hide();
    // The factor comes from where the grey line was last placed, not from the release position; a
    // hidden widget keeps its geometry, so hiding it first does not change x.
    ProgramSettings().SplitFactor = SplitFactorAt(DragLine->x(), panelArea->width());
    Form_Resize();
}

// ---- focus and the active panel ----

int fMain::panelIndexOf(const QWidget* w) const {
    // Walks up from w until a window is reached; -1 if w lies in neither shown panel, e.g. in a
    // dialog or a hidden tab.
    for (; w && !w->isWindow(); w = w->parentWidget())
        for (int i = 0; i < 2; ++i)
            if (w == BivFolderBrowser1[i])
                return i;
    return -1;
}

void fMain::focusPanel(BivFolderBrowser* panel) {
    // Where the panel's keyboard was last, else its list of files.
    QWidget* target = panel->focusWidget();
    // The panel's remembered focus child is used only if it is visible and not the panel itself;
    // otherwise its visible folder list, else the panel.
    if (!target || target == panel || !target->isVisible()) {
        target = panel;
        if (auto* list = panel->findChild<cFolderView*>(); list && list->isVisible())
            target = list;
    }
    target->setFocus(Qt::OtherFocusReason);
}

bool fMain::inFolderList(const QWidget* w) {
    // True for a folder list or anything inside one, up to the window.
    for (; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<const cFolderView*>(w))
            return true;
    return false;
}

int fMain::otherPanel() const {
    // The right side when side 0 is active, the left side otherwise.
    return ActivePanel() == 0 ? 1 : 0;
}

BivFolderBrowser* fMain::activePanel() const {
    // The right panel only when side 1 is active; any other index gives the left panel.
    return BivFolderBrowser1[ActivePanel() == 1 ? 1 : 0];
}

QString fMain::folderOf(int panel) const {
    return BivFolderBrowser1[panel]->SelFolder_URL();
}

void fMain::onFocusChanged(QWidget* old, QWidget* now) {
    if (m_panelsTerminated)
        return;
    // Only a move between sides, or into or out of a panel, counts; focus moving within one side
    // changes nothing.
    const int from = panelIndexOf(old), to = panelIndexOf(now);
    if (from == to)
        return;
    if (from >= 0)
        panelLostFocus(from);
    if (to >= 0)
        panelGotFocus(to);
}

void fMain::GoToFocus(int index) {
    // Indices other than 0 and 1 are ignored.
    if (index != 0 && index != 1)
        return;
    // The other side is told it lost the focus even if it never had it; the style checks and tab
    // items then follow the new side.
    SetActivePanel(index);
    BivFolderBrowser1[index]->ThisGotFocus();
    BivFolderBrowser1[1 - index]->ThisLostFocus();
    UpdateViewStyleChecks();
    updateTabCommands();
}

void fMain::panelGotFocus(int index) {
    // The address box may have taken the focus just before (its event comes first).
    setEditMenuEnabled(!m_urlBoxFocused[index]);
    GoToFocus(index);
}

void fMain::panelLostFocus(int index) {
    // Leaving a panel turns the Edit menu off; panelGotFocus turns it on again for the side
    // getting the focus unless its address box has it.
    setEditMenuEnabled(false);
    BivFolderBrowser1[index]->ThisLostFocus();
}

void fMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        setEditMenuEnabled(false); // the focus event that follows enables it again
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        Form_Resize(); // restored: lay the panels out again
    QMainWindow::changeEvent(event);
}

// ---- panel events ----

void fMain::onPanelProperty(int index, const QString& title, bool back, bool forward, bool up) {
    // The caption and the Go commands describe the active panel; the file commands
    // depend on both panels' folders.
    if (index == ActivePanel()) {
        // An empty title shows the program title.
        setWindowTitle(title.isEmpty() ? kProgramTitle : title);
        setItemEnabled(mnuViewGo[0], back);
        setItemEnabled(mnuViewGo[1], forward);
        setItemEnabled(mnuViewGo[2], up);
        ToolbarButton(QStringLiteral("GoBack"))->setEnabled(back);
        ToolbarButton(QStringLiteral("GoForward"))->setEnabled(forward);
        ToolbarButton(QStringLiteral("GoUp"))->setEnabled(up);
    }
    int count = 0;
    QString file;
    UpdateFileCommands(count, file);
}

void fMain::onOpenURL(int index, const QString& url) {
    // Opens in the opposite side: 0 sends to 1 and any other index to 0.
    BivFolderBrowser1[index == 0 ? 1 : 0]->NavigateWB(url);
}

void fMain::onOpenArchive(const QString& path) {
    // Only the last request before the timer fires is kept; an earlier one in the same 50 ms is
    // replaced.
    PendingAction = ActionArchive;
    PendingUrl = path;
    Timer2.start();
}

void fMain::onOpenFTP(const QString& url) {
    PendingAction = ActionFtp;
    PendingUrl = url;
    Timer2.start();
}

void fMain::onNotifySelection(int index, int count, const QString& file) {
    // A count from the other panel would be checked against the active one's folder.
    if (index != ActivePanel())
        return;
    // A copy, because UpdateFileCommands may overwrite the name it is given when the count is 0.
    QString name = file;
    UpdateFileCommands(count, name);
    UpdatePackCommands(count, name);
}

void fMain::timer2Tick() {
    // Pending events are let through first; Timer2 stops so the request runs once, and Timer1
    // keeps pumping events while the plug-in call runs.
    QCoreApplication::processEvents();
    Timer2.stop();
    Timer1.start();
    if (PendingAction == ActionFtp) {
        IBivFtp* ftp = BivFtp();
        // The FTP request is dropped when the plug-in is missing or busy.
        if (ftp && !ftp->IsBusy())
            ftp->FTPConnectEx(PendingUrl, this);
    } else if (PendingAction == ActionArchive && PrivateTempFolderReady(this)) {
        IBivPack* pack = BivPack();
        const QString path = PendingUrl;
        const bool opened = pack && pack->OpenArchive(path, GetFolderPart(path), this);
        // What the archiver cannot open goes to its own program.
        if (!opened)
            mmShellExe::OpenWithShell(path, false);
    }
    Timer1.stop();
}

// ---- commands ----

void fMain::fileOperation(int index) {
    // Delete first goes to the focused widget as a real key, so an address box or another editor
    // deletes text as usual.
    if (index == 7) {
        QWidget* focus = QApplication::focusWidget();
        if (sendKeyToFocus(Qt::Key_Delete, false, mnuFileOperation[7]))
            return;
        // A panel's list that lets the key pass still gets its selection deleted (to
        // the Trash, after the question), as the key means there.
        const int panel = panelIndexOf(focus);
        // Only a panel's folder list deletes files this way; other widgets in a panel that ignore
        // the key do nothing.
        if (panel < 0 || !inFolderList(focus))
            return;
        QString list;
        // The selected names come as one list string; nothing happens when the selection is empty.
        if (BivFolderBrowser1[panel]->GetSelectedFileList(list) > 0)
            mmFileOper::DeleteItems(this, folderOf(panel), list, true);
        return;
    }
    BivFolderBrowser* a = activePanel();
    if (!a)
        return;
    int command = index;
    // Other operations act on the active panel with the other side's folder as target, e.g. Copy
    // goes into that folder.
    a->FileOperation(command, folderOf(otherPanel()));
}

void fMain::editOperation(int index) {
    // Cut, Copy, Paste and Select All become Ctrl keys sent to the focused widget, so an address
    // box and a folder list each handle them their own way; Invert Selection goes straight to the
    // panel.
    switch (index) {
    case 0:
        sendKeyToFocus(Qt::Key_X, true, mnuEditOperation[0]);
        break;
    case 1:
        sendKeyToFocus(Qt::Key_C, true, mnuEditOperation[1]);
        break;
    case 2:
        sendKeyToFocus(Qt::Key_V, true, mnuEditOperation[2]);
        break;
    case 4:
        sendKeyToFocus(Qt::Key_A, true, mnuEditOperation[4]);
        break;
    case 5:
        if (BivFolderBrowser* a = activePanel())
            a->InvertSelection();
        break;
    default:
        break;
    }
}

bool fMain::sendKeyToFocus(int key, bool ctrl, QAction* sender) {
    // Returns false with no focus widget; otherwise whether the widget accepted the key press.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return false;
    // While the key travels, its own command must not take it back.
    sender->setEnabled(false);
    const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    // The press carries the text a real key would: Ctrl plus a letter gives the control character,
    // e.g. Ctrl+C is 3 (C minus A plus 1), and Delete gives 0x7F.
    QString text;
    if (ctrl)
        text = QString(QChar(key - Qt::Key_A + 1));
    else if (key == Qt::Key_Delete)
        text = QString(QChar(0x7F));
    // The target may be deleted while the key is handled; each step after that checks the guard.
    QPointer<QWidget> guard(target);
    // A Ctrl press and release wrap the key, as from a keyboard.
    if (ctrl) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        QApplication::sendEvent(guard, &press);
    }
    bool taken = false;
    if (guard) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(guard, &press);
        taken = press.isAccepted();
    }
    // Events posted in response to the press are handled before the releases are sent.
    QCoreApplication::processEvents();
    if (ctrl && guard) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(guard, &release);
    }
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(guard, &release);
    }
    // Restores the item from its own state, so a menu turned off meanwhile still keeps it off.
    setItemEnabled(sender, sender->property(kEnabledOwn).toBool());
    return taken;
}

void fMain::viewGo(int index) {
    BivFolderBrowser* a = activePanel();
    if (!a)
        return;
    switch (index) {
    // The cases follow the Go items; 4 and 8 are separators and do nothing.
    case 0:
        a->GoBack();
        break;
    case 1:
        a->GoForward();
        break;
    case 2:
        a->GoUp();
        break;
    case 3:
        swapPanels();
        break;
    case 5:
        a->GoToDriveRoot();
        break;
    case 6:
        a->GoToNextDrive();
        break;
    case 7:
        goToNextPanel();
        break;
    case 9:
        a->Reload();
        break;
    case 10:
        a->StopEx();
        break;
    default:
        break;
    }
}

void fMain::swapPanels() {
    BivFolderBrowser* left = BivFolderBrowser1[0];
    BivFolderBrowser* right = BivFolderBrowser1[1];
    // Item-ID lists are values here, so the right panel's stays valid while it moves.
    const biv::ItemIdList rightPidl = right->SelFolder_Pidl();
    const QString rightUrl = right->SelFolder_URL();
    const biv::ItemIdList leftPidl = left->SelFolder_Pidl();
    const QString leftUrl = left->SelFolder_URL();
    // Each side goes to the other's folder by item-ID list when it has one, else by address; an
    // empty address leaves that side where it is.
    if (!leftPidl.isNull())
        right->NavigateTV(leftPidl);
    else if (!leftUrl.isEmpty())
        right->NavigateTV(leftUrl);
    // Events run between the two moves, so the right side has started navigating before the left
    // one.
    QCoreApplication::processEvents();
    if (!rightPidl.isNull())
        left->NavigateTV(rightPidl);
    else if (!rightUrl.isEmpty())
        left->NavigateTV(rightUrl);
}

void fMain::goToNextPanel() {
    const int other = otherPanel();
    BivFolderBrowser* o = BivFolderBrowser1[other];
    // The keyboard goes along: the focus event runs the focus rule for the other panel.
    focusPanel(o);
    if (ActivePanel() != other) {
        // The window is not active: the panel becomes active without the keyboard.
        GoToFocus(other);
        setEditMenuEnabled(false);
    }
}

void fMain::viewStyle(int item) {
    BivFolderBrowser* a = activePanel();
    if (!a)
        return;
    const int style = StyleOfViewItem(item);
    // The style is stored in the panel and the view is switched at once.
    a->setStyle_(style);
    a->SwitchView(style);
    UpdateViewStyleChecks();
}

void fMain::toolbarClicked(QAction* button) {
    const QString key = button->objectName();
    const struct {
        const char* key;
        int item;
    } viewKeys[] = {{"GoBack", 0},        {"GoForward", 1},     {"GoUp", 2},
                    {"SwapPanels", 3},    {"GoToDriveRoot", 5}, {"GoToNextDrive", 6},
                    {"GoToNextPanel", 7}, {"Refresh", 9},       {"Stop", 10}};
    // View keys map to Go items by the numbers of the gos table.
    for (const auto& v : viewKeys)
        if (key == QLatin1String(v.key)) {
            viewGo(v.item);
            return;
        }
    const struct {
        const char* key;
        int item;
    } intKeys[] = {{"CheckEmail", 2}, {"ViewEmail", 3}, {"SendEmail", 4}, {"Ftp", 6}};
    for (const auto& v : intKeys)
        if (key == QLatin1String(v.key)) {
            // The Internet items are rechecked first, as the button may show an old state; a
            // disabled button then does nothing.
            UpdateInternetCommands();
            if (!button->isEnabled())
                return;
            mnuInternetSub[v.item]->trigger();
            return;
        }
    if (key == QLatin1String("CompareDir"))
        cmdCompareDirs();
    else if (key == QLatin1String("Print"))
        mnuCmdPrint->trigger();
    else if (key == QLatin1String("SaveAs"))
        mnuCmdSaveAs->trigger();
    else if (key == QLatin1String("AddFav"))
        mnuCmdFavorite[0]->trigger();
    else if (key == QLatin1String("OrgFav"))
        mnuCmdFavorite[1]->trigger();
    else if (key == QLatin1String("DrvNet"))
        cmdNetDrive(true);
    else if (key == QLatin1String("DrvNetDsc"))
        cmdNetDrive(false);
    else if (key == QLatin1String("Find"))
        cmdFind();
    else if (key == QLatin1String("Console"))
        cmdConsole();
    else if (key == QLatin1String("Pack"))
        cmdPack();
    else if (key == QLatin1String("UnPack"))
        cmdUnpack();
    else if (key == QLatin1String("UserMenu"))
        userMenuButton();
}

void fMain::consoleEnter() {
    // An empty line does nothing; the command runs before it enters the history.
    const QString text = cmbConsole->currentText();
    if (text.isEmpty())
        return;
    runConsoleCommand(text);
    AddConsoleHistory(text);
}

void fMain::AddConsoleHistory(const QString& text) {
    // An exact, case-sensitive match is selected instead of being added again.
    const int found = cmbConsole->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) {
        cmbConsole->setCurrentIndex(found);
        return;
    }
    int at = 0;
    // Otherwise the line is inserted in case-insensitive order: with "cd" and "ls" in the list,
    // "make" lands after both, at index 2.
    while (at < cmbConsole->count() &&
           QString::compare(cmbConsole->itemText(at), text, Qt::CaseInsensitive) <= 0)
        ++at;
    cmbConsole->insertItem(at, text);
    cmbConsole->setCurrentIndex(at);
}

// ---- the User menu ----

// The folder a User-menu shortcut leads to (a link to a folder, or a desktop entry of a
// folder's address), or empty.
static QString shortcutFolder(const QString& shortcut) {
    // A symbolic link counts only if its target is a folder; the canonical path resolves the link.
    const QFileInfo fi(shortcut);
    if (fi.isSymLink())
        return fi.isDir() ? AppendSeparator(fi.canonicalFilePath()) : QString();
    if (!shortcut.endsWith(QLatin1String(".desktop")))
        return {};
    const DesktopEntry e = ReadDesktopEntry(shortcut);
    // A desktop entry must be valid and of type Link.
    if (!e.valid || e.type != QLatin1String("Link"))
        return {};
    const QUrl url(e.url);
    // A file URL gives its local path and a plain absolute path is taken as it is; any other
    // address gives nothing.
    const QString path =
        url.isLocalFile() ? url.toLocalFile() : (e.url.startsWith(QLatin1Char('/')) ? e.url : QString());
    return !path.isEmpty() && folderAt(path) ? AppendSeparator(path) : QString();
}

void fMain::itemClicked(int item) {
    const QString key = m_iconMenu.Key(item);
    // Only run-time items carry a path as key; the window's own items carry names.
    if (!QFileInfo(key).isAbsolute() || !IsFilePath(key))
        return;
    // A shortcut to a folder opens it in the active panel, not in another program.
    const QString folder = shortcutFolder(key);
    // With the panels shut down or no active panel, even a folder shortcut is opened as an
    // ordinary item.
    if (!folder.isEmpty() && !m_panelsTerminated) {
        if (BivFolderBrowser* a = activePanel()) {
            a->NavigateTV(folder);
            focusPanel(a);
            return;
        }
    }
    OpenUserMenuItem(key);
}

void fMain::userMenuAboutToShow() {
    // With items present the menu opens as usual.
    if (HasUserMenuItems())
        return;
    // Without shortcuts the menu offers the place to make them instead.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop after aboutToShow has returned, so the menu that was opening
        // can be hidden before the configuration opens on the User menu page.
        mnuUserMenu->hide();
        ShowConfiguration(fConfig::TabUserMenu);
    });
}

void fMain::userMenuButton() {
    // Called first so the User menu has been read before it is checked.
    FinishStartup();
    QAction* button = ToolbarButton(QStringLiteral("UserMenu"));
    // Undoes the toggle the click gave the checkable button; it is shown pressed only around the
    // drop-down.
    button->setChecked(false);
    if (!HasUserMenuItems()) {
        // Without shortcuts the configuration opens on the User menu page, and the menu drops down
        // only if shortcuts exist afterwards.
        ShowConfiguration(fConfig::TabUserMenu);
        if (!HasUserMenuItems())
            return;
    }
    QWidget* w = tBarCmd->widgetForAction(button);
    button->setChecked(true);
    // The menu drops below the button, or below the bar when the button widget is not found.
    m_iconMenu.DropDown(tBarCmd, QStringLiteral("mnuUserMenu"), w ? w->x() : 0,
                        w ? w->y() + w->height() : tBarCmd->height());
    button->setChecked(false);
}

// ---- shutdown ----

void fMain::closeEvent(QCloseEvent* event) {
    // A close during or after the shutdown goes through at once.
    if (m_unloading || m_unloaded) {
        event->accept();
        return;
    }
    // Jobs still running: the user says whether to cancel them (a termination signal does
    // not ask); the window closes once they have ended.
    biv::cJobRegistry* jobs = biv::cJobRegistry::instance();
    // m_closeAnyway, set by closeAfterJobs' five-second timer, lets the window close with jobs
    // still running.
    if (jobs->activeCount() > 0 && !m_closeAnyway) {
        event->ignore();
        // A termination request skips the question and cancels at once; otherwise the question is
        // asked unless one is already open or closing already waits for the jobs.
        if (TerminationRequested())
            closeAfterJobs();
        else if (!m_closingForJobs && !m_jobsQuestion)
            askToCancelJobs();
        return;
    }
    // m_unloading marks the shutdown in progress, so a close arriving during ShutdownSequence is
    // accepted at once.
    m_unloading = true;
    Timer1.stop();
    Timer2.stop();
    ShutdownSequence(this);
    TerminatePanels(); // when the sequence had no chance to
    m_unloading = false;
    m_unloaded = true;
    event->accept();
}

void fMain::askToCancelJobs() {
    // The question names the count, e.g. "3 operations are still running".
    const int n = biv::cJobRegistry::instance()->activeCount();
    auto* box = new QMessageBox(
        QMessageBox::Question, kProgramTitle,
        n == 1 ? QStringLiteral("An operation is still running.\n\nCancel it and close?")
               : QStringLiteral("%1 operations are still running.\n\nCancel them and close?").arg(n),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("fCloseJobs"));
    box->setTextFormat(Qt::PlainText);
    // Deleted when closed and modal only to this window; m_jobsQuestion remembers it for
    // closeEvent and closeAfterJobs.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    box->setWindowModality(Qt::WindowModal);
    m_jobsQuestion = box;
    // Only Yes leads on to cancelling; No or closing the box leaves the window open.
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        if (yes)
            closeAfterJobs();
    });
    box->open();
}

void fMain::closeAfterJobs() {
    // Closes a question still open, e.g. when a termination request arrives while it is shown.
    if (m_jobsQuestion)
        m_jobsQuestion->close();
    biv::cJobRegistry* jobs = biv::cJobRegistry::instance();
    // Jobs are cancelled on every call; the waiting set up below is made only once.
    jobs->cancelAll();
    if (m_closingForJobs)
        return;
    m_closingForJobs = true;
    // close() is called from the event loop, not inside the registry's signal, and not while the
    // window is closing or already closed.
    auto closeNow = [this] {
        if (!m_unloaded && !m_unloading)
            close();
    };
    // The window closes once the count drops to 0, or at once if it is 0 already.
    connect(jobs, &biv::cJobRegistry::activeCountChanged, this, [closeNow, this](int count) {
        if (count == 0)
            QTimer::singleShot(0, this, closeNow);
    });
    if (jobs->activeCount() == 0)
        QTimer::singleShot(0, this, closeNow);
    // Work stuck where a cancel cannot reach (a dead network mount) does not keep the
    // program open: after a few seconds the window closes anyway.
    QTimer::singleShot(5000, this, [this, closeNow] {
        // The flag lets closeEvent accept the close even with jobs still counted as active.
        m_closeAnyway = true;
        closeNow();
    });
}
