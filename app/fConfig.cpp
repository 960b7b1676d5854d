/*
 * Builds the modal configuration dialog, with tabs for tool plug-ins, panel font and colours,
 * folder options and user-menu shortcuts, plus a small font-and-colour picker used by the Panel
 * tab. The constructor creates and wires every widget and only then calls load(), which copies
 * ProgramSettings() into the controls and into the pending m_font, m_fore and m_back kept by
 * setPreview. chooseFont changes only that pending state, and ok() writes it and the folder
 * checkboxes back into the settings record, applies the explorer options, sets m_changed and
 * accepts. The shortcut list is rebuilt from LinkFolder() on load, after the create wizard, after
 * every context-menu action and whenever the window is activated.
 */
#include "fConfig.h"

#include "mForms.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mSettings.h"
#include "mShortcut.h"
#include "paths/mmFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The sixteen named colours offered in the colour combo, in combo order, each paired with its RGB
// value.
const struct {
    const char* name;
    QRgb rgb;
} kColors[] = {{"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
               {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
               {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
               {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF}};

// Makes a 24x14 pixmap filled solid with c, so each combo entry shows its colour beside its name.
QIcon swatch(const QColor& c) {
    QPixmap p(24, 14);
    p.fill(c);
    return QIcon(p);
}

} // namespace

// ---- fFontColorDialog ----

fFontColorDialog::fFontColorDialog(const QFont& font, const QColor& color, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fFontColorDialog"));
    setWindowTitle(QStringLiteral("Font"));
    fontPicker = new QFontDialog(this);
    fontPicker->setObjectName(QStringLiteral("fontPicker"));
    // The Qt::Widget flag embeds the font dialog inside this dialog instead of giving it a window
    // of its own. Its own buttons are removed because this dialog supplies OK and Cancel, and the
    // non-native dialog is required because a native one cannot be embedded.
    fontPicker->setWindowFlags(Qt::Widget);
    fontPicker->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fontPicker->setCurrentFont(font);
    cboColor = new QComboBox(this);
    cboColor->setObjectName(QStringLiteral("cboColor"));
    // Stays -1 unless one of the named colours compares equal to the incoming colour.
    int current = -1;
    for (const auto& c : kColors) {
        cboColor->addItem(swatch(QColor(c.rgb)), QLatin1String(c.name), QColor(c.rgb));
        if (QColor(c.rgb) == color)
            current = cboColor->count() - 1;
    }
    // A colour missing from the table is appended as "Custom" so that pressing OK hands it back
    // unchanged; for example, 0x123456 becomes item 16 after the sixteen named entries.
    if (current < 0) {
        cboColor->addItem(swatch(color), QStringLiteral("Custom"), color);
        current = cboColor->count() - 1;
    }
    cboColor->setCurrentIndex(current);
    cmdOk = new QPushButton(QStringLiteral("OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fontPicker);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Co&lor:"), this));
    row->addWidget(cboColor);
    row->addStretch();
    row->addWidget(cmdOk);
    row->addWidget(cmdCancel);
    layout->addLayout(row);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QFont fFontColorDialog::SelectedFont() const {
    return fontPicker->currentFont();
}

QColor fFontColorDialog::SelectedColor() const {
    // Reads the QColor stored as item data, so the "Custom" entry returns the exact colour it was
    // built from.
    return cboColor->currentData().value<QColor>();
}

// ---- fConfig ----

fConfig::fConfig(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("fConfig"));
    setWindowTitle(QStringLiteral("Configurarion"));
    setModal(true);

    tabConfig = new QTabWidget(this);
    tabConfig->setObjectName(QStringLiteral("tabConfig"));

    // Tool
    auto* tool = new QWidget;
    cmdArchiver = new QPushButton(QStringLiteral("Archiver (ZIP/RAR/ARJ/LHA/CAB/TAR/ACE)"), tool);
    cmdArchiver->setObjectName(QStringLiteral("cmdArchiver"));
    cmdPOP3 = new QPushButton(QStringLiteral("POP3 mail"), tool);
    cmdPOP3->setObjectName(QStringLiteral("cmdPOP3"));
    cmdFTP = new QPushButton(QStringLiteral("FTP"), tool);
    cmdFTP->setObjectName(QStringLiteral("cmdFTP"));
    auto* toolLayout = new QVBoxLayout(tool);
    // All three tool buttons get the same minimum height, stacked above a stretch.
    for (QPushButton* b : {cmdArchiver, cmdPOP3, cmdFTP}) {
        b->setMinimumHeight(36);
        toolLayout->addWidget(b);
    }
    toolLayout->addStretch();

    // Panel
    auto* panel = new QWidget;
    auto* appearance = new QGroupBox(QStringLiteral("Appearance"), panel);
    appearance->setObjectName(QStringLiteral("fraAppearance"));
    cmdFont = new QPushButton(QStringLiteral("&Font"), appearance);
    cmdFont->setObjectName(QStringLiteral("cmdFont"));
    cmdFont->setToolTip(QStringLiteral("\"Arial/Comic Sans MS/Tahoma/MS Sans Serif\" recommended"));
    txtPreview = new QTextEdit(appearance);
    txtPreview->setObjectName(QStringLiteral("txtPreview"));
    txtPreview->setReadOnly(true);
    txtPreview->setAcceptRichText(false);
    auto* appearanceLayout = new QVBoxLayout(appearance);
    appearanceLayout->addWidget(cmdFont, 0, Qt::AlignLeft);
    appearanceLayout->addWidget(txtPreview, 1);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(appearance);

    // Folder
    auto* folder = new QWidget;
    auto* options = new QGroupBox(QStringLiteral("Folder Option"), folder);
    options->setObjectName(QStringLiteral("fraFolderOption"));
    chkWebView = new QCheckBox(QStringLiteral("Disable Web content in folders"), options);
    chkWebView->setObjectName(QStringLiteral("chkWebView"));
    chkOneClick =
        new QCheckBox(QStringLiteral("Single-click to open an item (double-click if not selected)"), options);
    chkOneClick->setObjectName(QStringLiteral("chkOneClick"));
    const char* underline[3] = {"No underline to Icon title", "Underline to pointed icon title",
                                "Underline to all icon titles"};
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(chkWebView);
    optionsLayout->addWidget(chkOneClick);
    for (int i = 0; i < 3; ++i) {
        optUnderline[i] = new QRadioButton(QLatin1String(underline[i]), options);
        optUnderline[i]->setObjectName(QStringLiteral("optUnderline%1").arg(i + 1));
        auto* indent = new QHBoxLayout;
        indent->addSpacing(20);
        indent->addWidget(optUnderline[i]);
        optionsLayout->addLayout(indent);
    }
    lblRefresh =
        new QLabel(QStringLiteral("REFRESH Bivantrol by right-button Context Menu and/or CHANGE folder if "
                                  "the setting is not reflected !!!"),
                   folder);
    lblRefresh->setObjectName(QStringLiteral("lblRefresh"));
    lblRefresh->setWordWrap(true);
    cmdHelpFolder = new QPushButton(QStringLiteral("&Help"), folder);
    cmdHelpFolder->setObjectName(QStringLiteral("cmdHelpFolder"));
    auto* folderLayout = new QVBoxLayout(folder);
    folderLayout->addWidget(options);
    folderLayout->addWidget(lblRefresh);
    folderLayout->addWidget(cmdHelpFolder, 0, Qt::AlignRight);
    folderLayout->addStretch();

    // User Menu
    auto* user = new QWidget;
    lvLinks = new QListWidget(user);
    lvLinks->setObjectName(QStringLiteral("lvLinks"));
    lvLinks->setViewMode(QListView::IconMode);
    lvLinks->setResizeMode(QListView::Adjust);
    lvLinks->setMovement(QListView::Static);
    lvLinks->setWordWrap(true);
    lvLinks->setGridSize(QSize(96, 72));
    lvLinks->setContextMenuPolicy(Qt::CustomContextMenu);
    cmdCreate = new QPushButton(QStringLiteral("C&reate"), user);
    cmdCreate->setObjectName(QStringLiteral("cmdCreate"));
    cmdHelpUser = new QPushButton(QStringLiteral("&Help"), user);
    cmdHelpUser->setObjectName(QStringLiteral("cmdHelpUser"));
    auto* userButtons = new QHBoxLayout;
    userButtons->addWidget(cmdCreate);
    userButtons->addStretch();
    userButtons->addWidget(cmdHelpUser);
    auto* userLayout = new QVBoxLayout(user);
    userLayout->addWidget(lvLinks, 1);
    userLayout->addLayout(userButtons);

    tabConfig->addTab(tool, QStringLiteral("Tool"));
    tabConfig->addTab(panel, QStringLiteral("Panel"));
    tabConfig->addTab(folder, QStringLiteral("Folder"));
    tabConfig->addTab(user, QStringLiteral("User Menu"));
    tabConfig->setMinimumSize(460, 300);

    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabConfig);
    layout->addLayout(buttons);
    // A fixed size constraint pins the dialog to its layout's size hint, so the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The tool buttons reach the plug-ins; a plug-in that is not there has nothing to set.
    auto toolButton = [](QPushButton* b, auto configure, bool present) {
        b->setEnabled(present);
        if (!present)
            b->setToolTip(QStringLiteral("Not installed"));
        // The button itself is the connection context, so the connection ends when the button is
        // destroyed.
        QObject::connect(b, &QPushButton::clicked, b, configure);
    };
    toolButton(
        cmdArchiver,
        [] {
            if (IBivPack* p = BivPack())
                p->Configure();
        },
        BivPack() != nullptr);
    toolButton(
        cmdPOP3,
        [] {
            if (IBivMail* p = BivMail())
                p->Configure();
        },
        BivMail() != nullptr);
    toolButton(
        cmdFTP,
        [] {
            if (IBivFtp* p = BivFtp())
                p->Configure();
        },
        BivFtp() != nullptr);

    connect(cmdFont, &QPushButton::clicked, this, &fConfig::chooseFont);
    connect(chkOneClick, &QCheckBox::toggled, this, &fConfig::oneClickChanged);
    connect(cmdHelpFolder, &QPushButton::clicked, this, [this] {
        ShowMessage(QMessageBox::Information, kProgramTitle, FolderHelpText(), QMessageBox::Ok, this);
    });
    connect(cmdHelpUser, &QPushButton::clicked, this, [this] {
        ShowMessage(QMessageBox::Information, kProgramTitle, UserMenuHelpText(), QMessageBox::Ok, this);
    });
    connect(cmdCreate, &QPushButton::clicked, this, [this] {
        // The list is refreshed after the wizard returns so that a newly created shortcut appears
        // at once.
        RunNewShortcutWizard(LinkFolder(), this);
        refreshLinks();
    });
    connect(lvLinks, &QListWidget::itemActivated, this,
            [](QListWidgetItem* item) { OpenUserMenuItem(item->data(Qt::UserRole).toString()); });
    connect(lvLinks, &QListWidget::customContextMenuRequested, this, &fConfig::linksMenu);
    connect(cmdOk, &QPushButton::clicked, this, &fConfig::ok);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // load() touches nearly every control, so it must run after all of them exist.
    load();
}

QString fConfig::FolderHelpText() {
    return QStringLiteral(
        "1. Please disable WEB CONTENT IN FOLDERS. It is slowing down the navigation of folders.\r\n"
        "2. The changed Explorer FOLDER OPTIONS will be recovered when Bivantrol is closing.\r\n"
        "3. Bivantrol is following Explorer FOLDER OPTIONS to show or hide files/folders/file extensions.\r\n"
        "4. REFRESH Bivantrol by right-button Context Menu and/or CHANGE folder if the setting is not "
        "properly "
        "reflected.\r\n");
}

QString fConfig::UserMenuHelpText() {
    return QStringLiteral(
        "1. Create shortcut of your application or folder.\r\n"
        "2. Then, customize it by using right-button Context Menu.\r\n"
        "3. The shortcut is stored in the directory \"Bivantrol\\BivLink\" and will be shown in "
        "User Menu.\r\n");
}

void fConfig::load() {
    const ProgramSettingsRecord& s = ProgramSettings();
    txtPreview->clear();
    QFont font(s.FontName);
    // A stored size of zero or less falls back to 8 points.
    font.setPointSize(s.FontSize > 0 ? s.FontSize : 8);
    // This first call fills m_fore and m_back from the settings; the second setPreview below
    // reuses them after the dialog-wide font has been applied.
    setPreview(font, ColorFromRef(s.PanelForeColor), ColorFromRef(s.PanelBackColor));
    // The dialog always opens on the Tool tab; SelectTab can switch to another tab afterwards.
    tabConfig->setCurrentIndex(TabTool);
    m_changed = false;
    ApplyFontToControls(this, s.FontName);
    setPreview(font, m_fore, m_back); // the preview keeps its own size
    lvLinks->setToolTip(LinkFolder());
    refreshLinks();
    chkOneClick->setChecked(s.OpenOneClick != 0);
    // Called directly because setChecked emits toggled only when the state changes. With the box
    // left unchecked, no signal fires, yet the radio buttons must still be disabled and reset.
    oneClickChanged();
    // Runs after oneClickChanged, so a stored value from 1 to 3 wins over its reset. Any other
    // value leaves the first radio checked when one-click is off, or none checked when it is on,
    // and in that case ok() saves 1.
    if (s.Underline >= 1 && s.Underline <= 3)
        optUnderline[s.Underline - 1]->setChecked(true);
    chkWebView->setChecked(s.DisableWebView != 0);
}

void fConfig::SelectTab(int tab) {
    tabConfig->setCurrentIndex(tab);
}

// The three values stored here are the pending ones that ok() writes back, so every preview change
// is also a pending settings change.
void fConfig::setPreview(const QFont& font, const QColor& fore, const QColor& back) {
    m_font = font;
    m_fore = fore;
    m_back = back;
    txtPreview->setFont(font);
    QPalette p = txtPreview->palette();
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::Text, fore);
    txtPreview->setPalette(p);
    txtPreview->setPlainText(QStringLiteral("Testing color and font"));
    // setAlignment acts on the paragraphs under the cursor, so the whole text is selected first to
    // centre all of it. The selection is then cleared so the sample does not appear highlighted.
    txtPreview->selectAll();
    txtPreview->setAlignment(Qt::AlignCenter);
    QTextCursor c = txtPreview->textCursor();
    c.clearSelection();
    txtPreview->setTextCursor(c);
}

void fConfig::oneClickChanged() {
    const bool on = chkOneClick->isChecked();
    // The underline choices only apply with single-click opening; turning it off disables them and
    // falls back to "No underline".
    for (QRadioButton* o : optUnderline)
        o->setEnabled(on);
    if (!on)
        optUnderline[0]->setChecked(true);
}

void fConfig::chooseFont() {
    // The picker is seeded with the pending font and foreground colour. The background is passed
    // through unchanged because the picker offers no background choice.
    fFontColorDialog dialog(m_font, m_fore, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A cancelled picker returns early, leaving the preview and the pending values untouched.
    setPreview(dialog.SelectedFont(), dialog.SelectedColor(), m_back);
}

void fConfig::ok() {
    ProgramSettingsRecord& s = ProgramSettings();
    s.PanelBackColor = RefFromColor(m_back);
    s.PanelForeColor = RefFromColor(m_fore);
    s.FontName = m_font.family();
    // pointSizeF() is -1 for a font sized in pixels, so in that case the stored size is left as it
    // was. Otherwise it is rounded, for example 10.5 to 11.
    if (m_font.pointSizeF() > 0)
        s.FontSize = qRound(m_font.pointSizeF());
    s.OpenOneClick = chkOneClick->isChecked() ? 1 : 0;
    // The radios are checked from the third down to the first, and when none is checked the result
    // is 1.
    s.Underline = optUnderline[2]->isChecked() ? 3 : optUnderline[1]->isChecked() ? 2 : 1;
    s.DisableWebView = chkWebView->isChecked() ? 1 : 0;
    ApplyExplorerOptions(s.OpenOneClick, s.Underline, s.DisableWebView);
    // m_changed becomes true only here, while load() resets it, so a cancelled dialog reports no
    // change.
    m_changed = true;
    accept();
}

// Always clears first. An empty LinkFolder() leaves the list empty, but the small font is still
// applied.
void fConfig::refreshLinks() {
    lvLinks->clear();
    const QString folder = LinkFolder();
    if (!folder.isEmpty()) {
        QDir dir(folder);
        QFileIconProvider icons;
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& fi : entries) {
            QString caption = fi.fileName();
            QIcon icon = icons.icon(fi);
            // For .desktop entries, the entry's name replaces the file name as the caption. An
            // absolute icon path is loaded as a file, any other icon name is looked up in the
            // theme, and a null result keeps the provider's icon.
            if (fi.suffix() == QLatin1String("desktop")) {
                const DesktopEntry e = ReadDesktopEntry(fi.filePath());
                if (!e.name.isEmpty())
                    caption = e.name;
                if (!e.icon.isEmpty()) {
                    const QIcon themed =
                        QFileInfo(e.icon).isAbsolute() ? QIcon(e.icon) : QIcon::fromTheme(e.icon);
                    if (!themed.isNull())
                        icon = themed;
                }
            }
            auto* item = new QListWidgetItem(icon, caption, lvLinks);
            item->setData(Qt::UserRole, fi.filePath());
            item->setToolTip(fi.filePath());
        }
    }
    // SmallFont is applied only when it names a family, so an unset font leaves the list's
    // inherited font.
    const QFont& small = ProgramSettings().SmallFont;
    if (!small.family().isEmpty())
        lvLinks->setFont(small);
}

// No menu appears unless an item lies under the click. After any outcome, including dismissing the
// menu, the list is rebuilt so that it matches the folder.
void fConfig::linksMenu(const QPoint& pos) {
    QListWidgetItem* item = lvLinks->itemAt(pos);
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("&Open"));
    QAction* rename = menu.addAction(QStringLiteral("Re&name..."));
    QAction* remove = menu.addAction(QStringLiteral("&Delete"));
    // pos arrives in viewport coordinates from customContextMenuRequested and is mapped to global
    // coordinates for the popup.
    QAction* chosen = menu.exec(lvLinks->viewport()->mapToGlobal(pos));
    if (chosen == open) {
        OpenUserMenuItem(path);
    } else if (chosen == rename) {
        bool ok = false;
        const QString name =
            QInputDialog::getText(this, QStringLiteral("Rename"), QStringLiteral("New name:"),
                                  QLineEdit::Normal, item->text(), &ok);
        // A cancelled dialog or a blank or whitespace-only name is ignored; otherwise the name is
        // passed on untrimmed.
        if (ok && !name.trimmed().isEmpty())
            RenameShortcut(path, name);
    } else if (chosen == remove) {
        if (ShowMessage(QMessageBox::Question, kProgramTitle,
                        QStringLiteral("Delete the shortcut ") + QuoteSingle(item->text()) +
                            QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No, this) == QMessageBox::Yes)
            QFile::remove(path);
    }
    refreshLinks();
}

// Refreshing on every activation picks up shortcuts added, renamed or removed while another window
// had focus.
bool fConfig::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        refreshLinks();
    return QDialog::event(e);
}

// Centring happens only on the first show, after the base class handles the event; later shows
// keep wherever the dialog was left.
void fConfig::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_centred) {
        m_centred = true;
        CenterForm(this, parentWidget());
    }
}
