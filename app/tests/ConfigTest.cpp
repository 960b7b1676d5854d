/*
 * Drives the configuration dialog fConfig as a shown window. Each test first calls
 * OpenConfig::prepare for fake plug-ins and fresh settings, then sets ProgramSettings fields,
 * opens an fConfig and clicks its controls. It then checks what OK or Cancel leaves in
 * ProgramSettings and in the registry. Modal windows the dialog opens (the font dialog, help
 * messages, the new-shortcut dialog) are handled by ModalAnswerer lambdas, which return false for
 * any window they are not meant for. Plug-in calls are read back from the fakes' "calls" property
 * through pluginCalls.
 */
#include "AppTestUtil.h"
#include "fConfig.h"
#include "fMain.h"
#include "fNewShortcut.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mSettings.h"
#include "mShortcut.h"
#include "testsupport/TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QLabel>
#include <gtest/gtest.h>

using apptest::ModalAnswerer;
using namespace biv::test;

namespace {

// A dialog opened as the program opens it, with settings read from empty hives.
struct OpenConfig {
    fConfig dialog;
    OpenConfig() : dialog(nullptr) {}
    // Points plug-in loading at the fake plug-in folder before the settings are reset and
    // reloaded. SaveExplorerOptions runs last; the folder test calls it again once it has written
    // its own ShellState.
    static void prepare() {
        SetPluginFolder(BIV_FAKE_PLUGIN_DIR);
        ResetSettings();
        LoadSettings();
        SaveExplorerOptions();
    }
};

// Reads the list that a fake plug-in's log appends to. A library that did not load gives the
// one-item list "<not loaded>", so a comparison fails with a readable value instead of
// dereferencing null.
QStringList pluginCalls(const char* library) {
    QObject* o = PluginObject(library);
    return o ? o->property("calls").toStringList() : QStringList{"<not loaded>"};
}

} // namespace

TEST(Config, OpensOnTheToolTabWithTheSettings) {
    OpenConfig::prepare();
    // Colours are kept as 0x00BBGGRR, so 0x0000FF puts 0xFF in the red byte, which the preview
    // shows as Qt::red.
    ProgramSettings().PanelForeColor = 0x0000FF; // red
    ProgramSettings().FontName = "DejaVu Sans";
    ProgramSettings().FontSize = 12;
    ProgramSettings().OpenOneClick = 1;
    ProgramSettings().Underline = 3;
    ProgramSettings().DisableWebView = 0;
    fConfig d;
    ASSERT_TRUE(showAndWait(&d));
    EXPECT_EQ(d.windowTitle(), "Configurarion");
    // The dialog is closed only through its OK or Cancel buttons, with no title-bar close button.
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    QStringList tabs;
    for (int i = 0; i < d.tabConfig->count(); ++i)
        tabs << d.tabConfig->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Tool", "Panel", "Folder", "User Menu"}));
    EXPECT_EQ(d.tabConfig->currentIndex(), 0);
    // Opening alone marks nothing changed; only OK does (see the next test).
    EXPECT_FALSE(d.IsChanged());
    EXPECT_EQ(d.txtPreview->toPlainText(), "Testing color and font");
    EXPECT_EQ(d.txtPreview->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(d.txtPreview->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(d.txtPreview->font().family(), "DejaVu Sans");
    EXPECT_EQ(d.txtPreview->font().pointSize(), 12);
    // The dialog's own buttons take the panel font as well as the preview.
    EXPECT_EQ(d.cmdOk->font().family(), "DejaVu Sans");
    EXPECT_EQ(d.cmdFont->toolTip(), "\"Arial/Comic Sans MS/Tahoma/MS Sans Serif\" recommended");
    EXPECT_TRUE(d.chkOneClick->isChecked());
    // Underline is the radio index plus one: 3 checks optUnderline[2], and optUnderline[0] is
    // stored as 1.
    EXPECT_TRUE(d.optUnderline[2]->isChecked());
    EXPECT_TRUE(d.optUnderline[2]->isEnabled());
    EXPECT_FALSE(d.chkWebView->isChecked());
}

TEST(Config, ClearingSingleClickSelectsNoUnderlineAndOkStoresIt) {
    OpenConfig::prepare();
    // Folder options as the shell keeps them, so that OK has bytes to change.
    QByteArray shell(36, char(0x20));
    cRegistry r;
    WriteRegValue(r, HKEY_CURRENT_USER, kExplorerKey, "ShellState", REG_BINARY, shell);
    SaveExplorerOptions();
    ProgramSettings().OpenOneClick = 1;
    ProgramSettings().Underline = 2;
    fConfig d;
    ASSERT_TRUE(showAndWait(&d));
    d.SelectTab(fConfig::TabFolder);
    // OpenOneClick is 1, so this click clears the box; clearing it moves the choice to
    // optUnderline[0] and disables every underline button.
    apptest::clickIndicator(d.chkOneClick);
    EXPECT_TRUE(d.optUnderline[0]->isChecked());
    for (QRadioButton* o : d.optUnderline)
        EXPECT_FALSE(o->isEnabled());
    // The box is checked again, optUnderline[1] is picked, and the box is cleared once more. The
    // choice must fall back to index 0, stored as 1, and not the 2 set above.
    apptest::clickIndicator(d.chkOneClick);
    apptest::clickIndicator(d.optUnderline[1]);
    apptest::clickIndicator(d.chkOneClick); // cleared again
    // The box starts checked because DisableWebView reads 0 from the reset settings. A checked box
    // is stored as DisableWebView = 1.
    EXPECT_TRUE(d.chkWebView->isChecked());
    click(d.cmdOk);
    EXPECT_TRUE(d.IsChanged());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(ProgramSettings().OpenOneClick, 0);
    EXPECT_EQ(ProgramSettings().Underline, 1);
    EXPECT_EQ(ProgramSettings().DisableWebView, 1);
    // Applied at once: double-click flag set, web-view flag cleared.
    const QByteArray now =
        ReadRegValue(HKEY_CURRENT_USER, kExplorerKey, "ShellState", REG_BINARY, QByteArray()).toByteArray();
    EXPECT_EQ(now[4], char(0x20));
    EXPECT_EQ(now[5], char(0x00));
    // 9 is the read default, so 0 proves that OK wrote the WebView value itself.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kExplorerKey + "Advanced", "WebView", REG_DWORD, 9),
              QVariant(0));
}

// The stored size is whole points: the 9.5 picked in the font dialog is saved as 10.
TEST(Config, AChosenFontOfNineAndAHalfPointsIsStoredAsTen) {
    OpenConfig::prepare();
    ProgramSettings().FontName = "DejaVu Sans";
    fConfig d;
    ASSERT_TRUE(showAndWait(&d));
    d.SelectTab(fConfig::TabPanel);
    // Fills in and accepts only fFontColorDialog. The check on names() that follows proves no
    // other modal window came up.
    ModalAnswerer answer(true, [](QWidget* w) {
        auto* fd = qobject_cast<fFontColorDialog*>(w);
        if (!fd)
            return false;
        QFont f("DejaVu Serif");
        f.setPointSizeF(9.5);
        f.setBold(true);
        fd->fontPicker->setCurrentFont(f);
        fd->cboColor->setCurrentIndex(fd->cboColor->findText("Navy"));
        click(fd->cmdOk);
        return true;
    });
    click(d.cmdFont);
    EXPECT_EQ(answer.names(), QStringList{"fFontColorDialog"});
    EXPECT_EQ(d.txtPreview->font().family(), "DejaVu Serif");
    EXPECT_TRUE(d.txtPreview->font().bold());
    // Navy is RGB 0x000080. Stored below as 0x00BBGGRR, it becomes 0x800000, while the background
    // keeps white 0xFFFFFF.
    EXPECT_EQ(d.txtPreview->palette().color(QPalette::Text), QColor(0, 0, 0x80));
    click(d.cmdOk);
    EXPECT_EQ(ProgramSettings().FontName, "DejaVu Serif");
    EXPECT_EQ(ProgramSettings().FontSize, 10);
    EXPECT_EQ(ProgramSettings().PanelForeColor, 0x800000u); // navy as 0x00BBGGRR
    EXPECT_EQ(ProgramSettings().PanelBackColor, 0xFFFFFFu);
    // Writing the settings out shows that the rounded size, not 9.5, reaches the Config key.
    SaveSettings(MainWindowPlacement());
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kSettingsKey + "Config", "FontSize", REG_DWORD, 0),
              QVariant(10));
}

TEST(Config, CancelChangesNothing) {
    OpenConfig::prepare();
    // A copy taken before any click, to compare against after Cancel.
    const ProgramSettingsRecord before = ProgramSettings();
    fConfig d;
    ASSERT_TRUE(showAndWait(&d));
    d.SelectTab(fConfig::TabFolder);
    apptest::clickIndicator(d.chkWebView);
    EXPECT_FALSE(d.chkWebView->isChecked());
    ModalAnswerer answer(true, [](QWidget* w) {
        if (auto* fd = qobject_cast<fFontColorDialog*>(w)) {
            fd->fontPicker->setCurrentFont(QFont("DejaVu Serif", 20));
            // The font dialog's own Cancel must leave the preview font untouched, so its size is
            // not 20.
            click(fd->cmdCancel);
            return true;
        }
        return false;
    });
    d.SelectTab(fConfig::TabPanel);
    click(d.cmdFont);
    EXPECT_NE(d.txtPreview->font().pointSize(), 20);
    click(d.cmdCancel);
    EXPECT_FALSE(d.IsChanged());
    EXPECT_EQ(ProgramSettings().DisableWebView, before.DisableWebView);
    EXPECT_EQ(ProgramSettings().FontSize, before.FontSize);
    // Still the default 9: Cancel wrote no WebView value, although the box had been cleared.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kExplorerKey + "Advanced", "WebView", REG_DWORD, 9),
              QVariant(9));
}

TEST(Config, HelpButtonsShowTheirTexts) {
    OpenConfig::prepare();
    fConfig d;
    ASSERT_TRUE(showAndWait(&d));
    // With no handler, the answerer only records each message it sees. The two help buttons give
    // exactly two texts, in click order.
    ModalAnswerer answer;
    d.SelectTab(fConfig::TabFolder);
    click(d.cmdHelpFolder);
    d.SelectTab(fConfig::TabUserMenu);
    click(d.cmdHelpUser);
    ASSERT_EQ(answer.seen().size(), 2);
    EXPECT_EQ(
        answer.seen()[0].text,
        "1. Please disable WEB CONTENT IN FOLDERS. It is slowing down the navigation of folders.\n"
        "2. The changed Explorer FOLDER OPTIONS will be recovered when Bivantrol is closing.\n"
        "3. Bivantrol is following Explorer FOLDER OPTIONS to show or hide files/folders/file extensions.\n"
        "4. REFRESH Bivantrol by right-button Context Menu and/or CHANGE folder if the setting is not "
        "properly reflected.\n");
    EXPECT_EQ(answer.seen()[1].text,
              "1. Create shortcut of your application or folder.\n"
              "2. Then, customize it by using right-button Context Menu.\n"
              "3. The shortcut is stored in the directory \"Bivantrol\\BivLink\" and will "
              "be shown in User Menu.\n");
}

TEST(Config, ToolButtonsReachThePluginsThatArePresent) {
    OpenConfig::prepare();
    // The fake folder holds FTP and mail plug-ins but no archiver. So the first two buttons reach
    // Configure and the archiver button is disabled, which makes its click do nothing.
    ASSERT_NE(BivFtp(), nullptr);
    ASSERT_NE(BivMail(), nullptr);
    EXPECT_EQ(BivPack(), nullptr); // no archiver in the stand-in folder
    fConfig d;
    ASSERT_TRUE(showAndWait(&d));
    click(d.cmdFTP);
    click(d.cmdPOP3);
    click(d.cmdArchiver);
    EXPECT_EQ(pluginCalls("BivFtpEx"), QStringList{"Configure"});
    EXPECT_EQ(pluginCalls("BivMailEx"), QStringList{"Configure"});
    EXPECT_FALSE(d.cmdArchiver->isEnabled());
}

TEST(Config, UserMenuTabListsAndCreatesShortcuts) {
    OpenConfig::prepare();
    // Main sets the work folders; here the start-up is run up to the main window.
    apptest::MarkStartedBefore();
    // LinkFolder and the working folders are set up by the program's start-up, so it is run
    // through to the main window first.
    ASSERT_TRUE(MainWith({BIV_BIN_DIR, {}}));
    const QString links = LinkFolder();
    ASSERT_TRUE(QFileInfo(links).isDir());
    // One existing shortcut, so the list has a known first entry before a new one is created.
    ASSERT_FALSE(WriteShortcut(links, "Docs", TestHome::current()->work()).isEmpty());

    fConfig d;
    ASSERT_TRUE(showAndWait(&d));
    d.SelectTab(fConfig::TabUserMenu);
    ASSERT_EQ(d.lvLinks->count(), 1);
    EXPECT_EQ(d.lvLinks->item(0)->text(), "Docs");

    const QString target = TestHome::current()->work() + "/notes.txt";
    // The target is written first so that the new-shortcut dialog is given a path that exists.
    writeFile(target, "n");
    ModalAnswerer create(true, [&](QWidget* w) {
        auto* ns = qobject_cast<fNewShortcut*>(w);
        if (!ns)
            return false;
        // Each label names its box and shows its key letter (no "&" in sight).
        for (QLabel* label : ns->findChildren<QLabel*>())
            EXPECT_TRUE(label->buddy()) << qPrintable(label->text());
        ns->txtTarget->setFocus();
        type(ns->txtTarget, target);
        // Typing the target fills the name box with the file's base name without its extension:
        // notes.txt gives "notes".
        EXPECT_EQ(ns->txtName->text(), "notes");
        click(ns->cmdOk);
        return true;
    });
    click(d.cmdCreate);
    EXPECT_EQ(create.names(), QStringList{"fNewShortcut"});
    ASSERT_EQ(d.lvLinks->count(), 2);
    QStringList shown{d.lvLinks->item(0)->text(), d.lvLinks->item(1)->text()};
    EXPECT_EQ(shown, (QStringList{"Docs", "notes"}));
    // The link folder path ends in a separator, so the file name is appended directly. The entry
    // is a Link whose URL is the target as a file URL.
    const DesktopEntry e = ReadDesktopEntry(links + "notes.desktop");
    EXPECT_EQ(e.type, "Link");
    EXPECT_EQ(e.url, QUrl::fromLocalFile(target).toString());
    // Both windows are closed so that the next test does not start on this test's main window.
    d.close();
    MainForm()->close();
}
