// The main window driven as a user drives it: its menus, keys, toolbar buttons and
// the split line, over two real panels on real folders.
#include "AppTestUtil.h"
#include "BivFolderBrowser.h"
#include "FolderView.h"
#include "fConfig.h"
#include "fFindFiles.h"
#include "fMain.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mSettings.h"
#include "paths/mmFile.h"
#include "platform/Launcher.h"
#include "shell/mmClipFileCopy.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>
#include <QLabel>
#include <QHeaderView>
#include <QTreeView>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace biv::test;

namespace {

// Every folder, file and fake program these tests make is built under this work folder of the
// current test home.
QString work() {
    return TestHome::current()->work();
}

// Returns the first cFolderView found below the panel, or null when there is none; namesShown and
// showsFolder both check for null before using it.
cFolderView* viewOf(BivFolderBrowser* panel) {
    return panel->findChild<cFolderView*>();
}

// Reads the names in the order the view's model holds them, from column 0 with FullNameRole. It
// therefore sees only what the list shows, which lets the Quick Filter check compare against just
// the two .zip names. An empty list comes back when the panel has no view.
QStringList namesShown(BivFolderBrowser* panel) {
    QStringList names;
    cFolderView* view = viewOf(panel);
    if (!view)
        return names;
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->index(r, 0).data(cFolderModel::FullNameRole).toString();
    return names;
}

// The address must match exactly and the listing must be finished. The tests pass folders ending
// in '/', and a wait on this waits for the load, not only for the address to change.
bool showsFolder(BivFolderBrowser* panel, const QString& folder) {
    cFolderView* view = viewOf(panel);
    return panel->SelFolder_URL() == folder && view && !view->isLoading();
}

// A program folder with this build's files and stand-in plug-ins, and settings that
// put the panels on two folders.
fMain* startProgram(const QString& left, const QString& right, int leftStyle = 3, int rightStyle = 3) {
    // The program folder is made and every setting is written before MainWith reads them. The
    // styles default to 3, which the view-style test annotates as List.
    const QString app = work() + "/app";
    apptest::MakeProgramFolder(app);
    apptest::MarkStartedBefore();
    cRegistry reg;
    const QString panels = kSettingsKey + "Panels";
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, left);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, right);
    // LStyle and RStyle are written as DWORDs. The view-style test passes 2 for the right panel
    // and later finds the menu's second item checked for it.
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LStyle", REG_DWORD, leftStyle);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RStyle", REG_DWORD, rightStyle);
    // A failed start gives null, and each test stops on it with ASSERT_TRUE.
    if (!MainWith({app, {}}))
        return nullptr;
    fMain* main = MainForm();
    // Neither this activation wait nor the two waits below fail the start; they only give the
    // window time. A window that never settles is still returned, for the tests' own checks to
    // fail on.
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main);
    waitUntil([&] { return showsFolder(main->GetBivBR(0), left) && showsFolder(main->GetBivBR(1), right); });
    waitUntil([&] { return main->StartupFinished(); }); // the plug-ins and the User menu are there
    return main;
}

// Two folders with a few files each.
struct Folders {
    // The members are set before the body runs, so the files land in these folders. The left
    // folder ends with five entries (a.txt, b.txt, one.zip, two.zip and sub), the count the Select
    // All and Quick Filter checks expect.
    QString left = work() + "/left/";
    QString right = work() + "/right/";
    Folders() {
        writeFile(left + "a.txt", "alpha");
        writeFile(left + "b.txt", "beta");
        writeFile(left + "one.zip", "PK");
        writeFile(left + "two.zip", "PK");
        QDir().mkpath(left + "sub");
        writeFile(right + "r.txt", "right");
    }
};

// The panel takes the names as one string, each followed by CRLF, so {"a.txt", "b.txt"} becomes
// "a.txt\r\nb.txt\r\n". Nothing is cleared here; tests call clearSelection first where they change
// the selection.
void select(BivFolderBrowser* panel, const QStringList& names) {
    QString list;
    for (const QString& n : names)
        list += n + "\r\n";
    panel->SetSelectedFiles(list);
    QString first;
    // Only the count is compared, not the names. GetSelectedCount writes the first selected name
    // into first, which is not used.
    waitUntil([&] { return panel->GetSelectedCount(first) == names.size(); });
    pump(150); // the panel tells the window about the selection
}

// Gives the main window back the focus that a closed menu or dialog leaves nowhere
// here, where no window manager does it.
void activate(fMain* main) {
    // Does nothing when the window is already active and some widget holds the focus, so tests can
    // call this before every key or click.
    if (main->isActiveWindow() && QApplication::focusWidget())
        return;
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main);
    // Activation alone can leave no focus widget, so the wait gives the focus time to arrive. If
    // none arrives, press falls back to the window.
    waitUntil([] { return QApplication::focusWidget() != nullptr; });
}

void chooseMenuItem(fMain* main, QMenu* menu, QAction* item) {
    // The menu is opened by clicking its title and the item by clicking its centre, so the menu's
    // own show-time handling runs as it does for a user. A failed wait for the menu ends only this
    // helper, not the calling test.
    activate(main);
    click(main->menuBar(), main->menuBar()->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    // Waiting for the menu to close keeps the next step from landing in it.
    waitUntil([&] { return !menu->isVisible(); });
}

// A key typed into the main window.
void press(fMain* main, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    activate(main);
    // If activation still left no focus widget, the key goes to the window itself.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main;
    QTest::keyClick(target, key, mods);
}

} // namespace

TEST(MainWindow, SplitLineLaysThePanelsOutAndKeepsDragsWithinLimits) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    // The factor is set directly and Form_Resize below applies it, so this layout check does not
    // depend on the saved setting.
    ProgramSettings().SplitFactor = 50;
    // The window's frame is added so that the panel area itself becomes 801 wide. The window width
    // minus the panel area width is what the window spends outside the panel area.
    main->resize(801 + (main->width() - main->panelArea->width()), 600);
    ASSERT_TRUE(waitUntil([&] { return main->panelArea->width() == 801; }));
    main->Form_Resize();
    // The panels start 2 pixels below Picture2.
    const int top = main->Picture2->height() + 2;
    EXPECT_EQ(main->GetBivBR(0)->geometry(), QRect(0, top, 399, main->panelArea->height() - top));
    EXPECT_EQ(main->InVisLine->geometry(), QRect(399, top, 3, main->panelArea->height() - top));
    EXPECT_EQ(main->GetBivBR(1)->geometry(), QRect(402, top, 399, main->panelArea->height() - top));

    // At 1000 pixels each pixel is a tenth of a percent, so a release at 375 shows 37.5 % and
    // stores 38.
    main->resize(1000 + (main->width() - main->panelArea->width()), 600);
    ASSERT_TRUE(waitUntil([&] { return main->panelArea->width() == 1000; }));
    // Each row holds the release point, the tip shown and the factor stored after clamping to
    // 5..95 and rounding. For example, 45.4 % stores 45, 95.6 % stores 95 and -4.0 % stores 5.
    const struct {
        int releaseAt; // the drag line's left edge in the window
        const char* tip;
        int factor;
    } drags[] = {
        {375, "37.5 %", 38}, // halves go to the even number
        {500, "50.0 %", 50}, // one decimal even for whole numbers
        {956, "95.6 %", 95}, // 96 and above stop at 95
        {999, "99.9 %", 95}, //
        {30, "3.0 %", 5},    // below 5 stops at 5
        {-40, "-4.0 %", 5},  // past the window's left edge
        {454, "45.4 %", 45},
    };
    for (const auto& d : drags) {
        QWidget* line = main->InVisLine;
        // The press starts 1 pixel into the line, wherever the previous drag left it, since
        // line->x() is read afresh in each round.
        const QPoint start(1, line->height() / 2);
        QTest::mousePress(line, Qt::LeftButton, {}, start);
        EXPECT_TRUE(main->DragLine->isVisible());
        // The target is given in the line's own coordinates: releaseAt minus the line's x puts the
        // drag line's left edge at releaseAt. This holds even for -40, left of the panel area. The
        // y differs from the press point, so the tip is shown to follow the pointer.
        const QPoint to(d.releaseAt - line->x(), line->height() / 3);
        QTest::mouseMove(line, to);
        EXPECT_EQ(main->DragLine->x(), d.releaseAt) << d.tip;
        EXPECT_TRUE(main->txtTip->isVisible());
        EXPECT_EQ(main->txtTip->text(), d.tip);
        // The tip sits 5 pixels right of and 7 below the pointer, in panel-area coordinates.
        EXPECT_EQ(main->txtTip->pos(), line->mapTo(main->panelArea, to) + QPoint(5, 7));
        QTest::mouseRelease(line, Qt::LeftButton, {}, to);
        EXPECT_FALSE(main->DragLine->isVisible());
        EXPECT_FALSE(main->txtTip->isVisible());
        EXPECT_EQ(ProgramSettings().SplitFactor, d.factor) << d.tip;
        // The expected sizes come from the window's own ComputeSplit. This checks that a release
        // lays the panels out by the stored factor, not the arithmetic itself.
        const fMain::SplitGeometry g = fMain::ComputeSplit(1000, d.factor);
        EXPECT_EQ(main->GetBivBR(0)->width(), g.left);
        EXPECT_EQ(main->GetBivBR(1)->x(), g.rightX);
        EXPECT_EQ(main->InVisLine->x(), g.left);
    }
    main->close();
}

namespace {

// Returns the toolbar action registered under a key name. The tests click it through tBarCmd's or
// tBarInt's widget for that action.
QAction* button(fMain* main, const char* key) {
    return main->ToolbarButton(QLatin1String(key));
}

// Clears the item view directly rather than through the panel, then waits until the panel reports
// no selected item.
void clearSelection(BivFolderBrowser* panel) {
    if (cFolderView* view = viewOf(panel))
        view->currentView()->clearSelection();
    QString first;
    waitUntil([&] { return panel->GetSelectedCount(first) == 0; });
}

// The state of the Files menu's items, in menu order, as "+" (enabled) and "-".
QString fileCommands(fMain* main) {
    QString s;
    for (QAction* a : main->mnuFileOperation)
        s += a->isEnabled() ? '+' : '-';
    return s;
}

// A program in PATH that notes each start ("folder|arguments") in a file.
QString fakeProgram(const QString& name) {
    const QString bin = work() + "/bin/";
    const QString log = work() + "/" + name + ".log";
    // The script appends "$PWD|$*" to the log, for example "/x/left|--path=/x/left". Since $PWD
    // has no trailing slash, the tests compare against folders with the last character chopped.
    writeFile(bin + name, ("#!/bin/sh\necho \"$PWD|$*\" >> '" + log + "'\n").toUtf8());
    // Only the owner may run the script. The bin folder goes in front of PATH, so the script is
    // found before any installed program of that name; each call adds bin again.
    QFile::setPermissions(bin + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());
    return log;
}

QStringList linesOf(const QString& file) {
    // Empty lines are dropped, so the newline ending each logged start adds no entry.
    return QString::fromUtf8(readFile(file)).split('\n', Qt::SkipEmptyParts);
}

QStringList packCalls() {
    QObject* o = PluginObject("BivPackEx");
    return o ? o->property("calls").toStringList().filter(QRegularExpression("^(?!Set)"))
             : QStringList{"<none>"};
}

} // namespace

TEST(MainWindow, FileCommandsFollowTheSelectionAndBothPanels) {
    Folders f;
    writeFile(work() + "/page.html", "<html><title>Page</title><body>page</body></html>");
    // Both panels start on the same folder, so Compare Folders has nothing to compare.
    fMain* main = startProgram(f.left, f.left);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* right = main->GetBivBR(1);
    ASSERT_EQ(ActivePanel(), 0);

    // Both panels on one folder: nothing to compare.
    select(left, {"a.txt"});
    // With one file selected and a folder in each panel, all eight file commands are on.
    EXPECT_EQ(fileCommands(main), "++++++++");
    EXPECT_FALSE(main->mnuCmdCompDir->isEnabled());
    EXPECT_FALSE(button(main, "CompareDir")->isEnabled());

    // One file here and a page over there: nothing can go there.
    right->NavigateTV(work() + "/page.html");
    ASSERT_TRUE(waitUntil([&] { return right->SelFolder_URL() == work() + "/page.html"; }));
    clearSelection(left);
    select(left, {"a.txt"});
    // With a page in the other panel, Copy and Move (marks 3 and 4) go off and the rest stay on.
    ASSERT_TRUE(waitUntil([&] { return fileCommands(main) == "+++--+++"; }))
        << fileCommands(main).toStdString();
    EXPECT_TRUE(main->mnuFile->menuAction()->isEnabled());
    EXPECT_FALSE(main->mnuCmdCompDir->isEnabled());

    // A folder selected: it cannot be run or edited.
    clearSelection(left);
    select(left, {"sub"});
    // With a folder selected, only marks 0 and 5 to 7 stay on.
    ASSERT_TRUE(waitUntil([&] { return fileCommands(main) == "+----+++"; }))
        << fileCommands(main).toStdString();

    // Two folders: copy, move and compare come back; two items cannot be renamed.
    right->NavigateTV(f.right);
    ASSERT_TRUE(waitUntil([&] { return showsFolder(right, f.right); }));
    select(left, {"sub", "a.txt"});
    // With two items selected and a real folder on the right, marks 0 to 2 go off, while Copy,
    // Move and the rest come back.
    ASSERT_TRUE(waitUntil([&] { return fileCommands(main) == "---+++++"; }))
        << fileCommands(main).toStdString();
    EXPECT_TRUE(main->mnuCmdCompDir->isEnabled());
    EXPECT_TRUE(button(main, "CompareDir")->isEnabled());
    EXPECT_FALSE(main->mnuCmdSaveAs->isEnabled());

    // Opening the Files menu asks the panel again.
    clearSelection(left);
    click(main->menuBar(), main->menuBar()->actionGeometry(main->mnuFile->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return main->mnuFile->isVisible(); }));
    // With nothing selected, only mark 5 is on once the menu is open.
    EXPECT_EQ(fileCommands(main), "-----+--");
    main->mnuFile->hide();
    main->close();
}

TEST(MainWindow, AWebPageInTheActivePanelTurnsTheFileCommandsOff) {
    Folders f;
    const QString site = work() + "/site/";
    writeFile(site + "index.html", "<html><head><title>Site</title></head><body>site</body></html>");
    ServerProcess server;
    // A web server on a free loopback port serves the site folder, so the panel loads a real HTTP
    // page.
    const quint16 port = freePort();
    ASSERT_TRUE(server.start(
        systemPython(), {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port)}, port, site));
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    const QString address = QString("http://127.0.0.1:%1/").arg(port);
    left->NavigateTV(address);
    // The page load is given up to 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return IsHttpUrl(left->SelFolder_URL()); }, 20000));
    // Focus back in the page's panel: the window sets its commands.
    main->GoToFocus(0);
    // The Files menu's own title goes off, not only its items, and every view style goes off with
    // it.
    ASSERT_TRUE(waitUntil([&] { return !main->mnuFile->menuAction()->isEnabled(); }));
    for (QAction* style : main->mnuViewStyle)
        EXPECT_FALSE(style->isEnabled());
    EXPECT_TRUE(main->mnuCmdSaveAs->isEnabled());
    EXPECT_TRUE(button(main, "SaveAs")->isEnabled());
    EXPECT_FALSE(main->mnuViewGo[5]->isEnabled()); // no drive root for a page
    // Its keys are off with the menu: F6 copies nothing.
    EXPECT_FALSE(main->mnuFileOperation[3]->isEnabled());
    main->close();
}

TEST(MainWindow, PackAndUnpackFollowTheArchivesSelected) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    // One archive alone is the only selection that offers Unpack; two archives, a text file or a
    // folder each offer Pack.
    const struct {
        QStringList names;
        bool pack, unpack;
    } rows[] = {
        {{"one.zip"}, false, true},
        {{"one.zip", "two.zip"}, true, false},
        {{"a.txt"}, true, false},
        {{"sub"}, true, false},
    };
    for (const auto& r : rows) {
        clearSelection(left);
        select(left, r.names);
        const QString what = r.names.join(',');
        // Both items, since either may already hold its new state before the update.
        EXPECT_TRUE(waitUntil([&] {
            return main->mnuCmdPack[0]->isEnabled() == r.pack && main->mnuCmdPack[1]->isEnabled() == r.unpack;
        })) << qPrintable(what);
        EXPECT_EQ(main->mnuCmdPack[1]->isEnabled(), r.unpack) << qPrintable(what);
        EXPECT_EQ(button(main, "Pack")->isEnabled(), r.pack) << qPrintable(what);
        EXPECT_EQ(button(main, "UnPack")->isEnabled(), r.unpack) << qPrintable(what);
    }

    // The buttons hand the selection to the archiver: a new archive is named after
    // its folder, an archive opens into its own folder.
    clearSelection(left);
    select(left, {"one.zip", "two.zip"});
    ASSERT_TRUE(waitUntil([&] { return button(main, "Pack")->isEnabled(); }));
    click(main->tBarCmd->widgetForAction(button(main, "Pack")));
    clearSelection(left);
    select(left, {"one.zip"});
    ASSERT_TRUE(waitUntil([&] { return button(main, "UnPack")->isEnabled(); }));
    click(main->tBarCmd->widgetForAction(button(main, "UnPack")));
    // The archive's window is in front and has the keyboard, though the main window came to the top.
    auto* archive = main->findChild<QWidget*>("fakeArchiveWindow");
    ASSERT_TRUE(archive);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == archive; }));
    archive->close();
    // The new archive takes its folder's name, so .../left/ gives .../left/left.zip, followed by
    // the folder and the names, each ended by '|'. Unpacking first asks whether the archive can be
    // opened, then opens it into its own folder.
    EXPECT_EQ(
        packCalls(),
        (QStringList{"CreateArchive " + f.left + "left.zip " + f.left + " one.zip|two.zip|",
                     "CanOpenArchive " + f.left + "one.zip", "OpenArchive " + f.left + "one.zip " + f.left}));

    // A busy archiver takes no new work.
    PluginObject("BivPackEx")->setProperty("busy", true);
    clearSelection(left);
    select(left, {"one.zip", "two.zip"});
    EXPECT_TRUE(waitUntil([&] { return !main->mnuCmdPack[0]->isEnabled(); }));
    main->close();
}

// Without its private temporary folder the archiver would work in whatever folder is
// current: no archive work starts until the folder can be made.
TEST(MainWindow, NoArchiveWorkWithoutAPrivateTemporaryFolder) {
    Folders f;
    const QString cache = TestHome::current()->cacheDir() + "/bivantrol";
    // A plain file at the cache folder's path keeps the program's temporary folder from being made
    // there.
    writeFile(cache, "a file where the program's cache folder belongs");
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    QString told;
    // Each refusal arms a one-shot handler that takes only a message box, keeps its text and
    // accepts it. Other windows make it return false, so it does not handle them.
    auto expectRefusal = [&](const char* buttonName) {
        told.clear();
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            told = box->text();
            box->accept();
            return true;
        });
        click(main->tBarCmd->widgetForAction(button(main, buttonName)));
        EXPECT_TRUE(waitUntil([&] { return !told.isEmpty(); })) << buttonName;
        EXPECT_TRUE(told.contains("cannot make its private temporary folder")) << told.toStdString();
    };
    select(left, {"one.zip", "two.zip"});
    ASSERT_TRUE(waitUntil([&] { return button(main, "Pack")->isEnabled(); }));
    expectRefusal("Pack");
    clearSelection(left);
    select(left, {"one.zip"});
    ASSERT_TRUE(waitUntil([&] { return button(main, "UnPack")->isEnabled(); }));
    expectRefusal("UnPack");
    // Neither refused click reached the archiver.
    EXPECT_EQ(packCalls(), QStringList{});

    // Once it can be made, the work goes on, in the new folder.
    QFile::remove(cache);
    // one.zip is still selected from the refused try, so UnPack runs again. The two calls expected
    // are CanOpenArchive and OpenArchive, since the Set calls are filtered out.
    click(main->tBarCmd->widgetForAction(button(main, "UnPack")));
    ASSERT_TRUE(waitUntil([&] { return packCalls().size() == 2; })) << packCalls().join("\n").toStdString();
    EXPECT_TRUE(QFileInfo(ProgramTempFolder()).isDir());
    // The unfiltered list shows that the archiver was told the new folder.
    EXPECT_TRUE(PluginObject("BivPackEx")
                    ->property("calls")
                    .toStringList()
                    .contains("SetTempDir " + ProgramTempFolder()));
    if (auto* archive = main->findChild<QWidget*>("fakeArchiveWindow"))
        archive->close();
    main->close();
}

TEST(MainWindow, ArchivesOpenAfterThePanelsEventAndFallBackToTheirProgram) {
    Folders f;
    // Files the archiver turns down go to this fake xdg-open, which logs its arguments instead of
    // starting a program.
    const QString opened = fakeProgram("xdg-open");
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);

    // Enter on an archive: the panel asks for it, the archiver opens it once the
    // panel's event is over.
    select(left, {"one.zip"});
    QWidget* list = QApplication::focusWidget();
    // The Return must reach the panel's list, so the focus widget has to lie inside the panel's
    // view.
    ASSERT_TRUE(list && viewOf(left)->isAncestorOf(list));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return packCalls().size() == 1; }));
    EXPECT_EQ(packCalls(), QStringList{"OpenArchive " + f.left + "one.zip " + f.left});

    // Two requests in a row: the later one is opened.
    left->OpenArchiveEx(f.left + "one.zip");
    left->OpenArchiveEx(f.left + "two.zip");
    pump(300);
    // mid(1) skips the open caused by Enter. Of the two requests made in a row, only two.zip is
    // opened.
    EXPECT_EQ(packCalls().mid(1), QStringList{"OpenArchive " + f.left + "two.zip " + f.left});

    // What the archiver cannot open goes to its own program: that file, not the
    // panel's selection.
    PluginObject("BivPackEx")->setProperty("refuse", true);
    clearSelection(left);
    select(left, {"a.txt"});
    left->OpenArchiveEx(f.left + "two.zip");
    ASSERT_TRUE(waitUntil([&] { return !linesOf(opened).isEmpty(); }));
    EXPECT_EQ(linesOf(opened), QStringList{f.left.chopped(1) + "|" + f.left + "two.zip"});
    main->close();
}

TEST(MainWindow, CtrlSSwapsTheFoldersAndF12MovesTheActivePanel) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* right = main->GetBivBR(1);

    // After Ctrl+S the left panel shows the right folder and the right panel shows the left one,
    // so later the right panel holds a.txt.
    press(main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(left, f.right) && showsFolder(right, f.left); }))
        << qPrintable(left->SelFolder_URL() + " " + right->SelFolder_URL());

    ASSERT_EQ(ActivePanel(), 0);
    EXPECT_TRUE(main->mnuEdit->menuAction()->isEnabled());
    press(main, Qt::Key_F12);
    EXPECT_EQ(ActivePanel(), 1);
    EXPECT_TRUE(right->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(main->mnuEdit->menuAction()->isEnabled());
    // Commands now work on the right panel: F6 copies from it to the left one.
    select(right, {"a.txt"});
    // The right panel, now on the left folder, has a.txt selected. F6 copies it into the left
    // panel, which now shows the right folder.
    ASSERT_TRUE(waitUntil([&] { return main->mnuFileOperation[3]->isEnabled(); }));
    // While it lives, the answerer says yes to the copy's question.
    apptest::ModalAnswerer yes(true);
    press(main, Qt::Key_F6);
    EXPECT_TRUE(waitUntil([&] { return namesShown(left).contains("a.txt"); }));
    press(main, Qt::Key_F12);
    EXPECT_EQ(ActivePanel(), 0);
    EXPECT_TRUE(left->isAncestorOf(QApplication::focusWidget()));
    main->close();
}

TEST(MainWindow, ViewStylesFollowTheMenuAndTheActivePanel) {
    Folders f;
    // The right panel is stored as 2 and shows the menu's item 1 checked after F12. Menu positions
    // and stored numbers differ: Details (item 3) stores 1, while Large Icons (item 0) stores 0.
    fMain* main = startProgram(f.left, f.right, /*List*/ 3, /*Small Icons*/ 2);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    auto checked = [main] {
        QString s;
        for (QAction* a : main->mnuViewStyle)
            s += a->isChecked() ? 'x' : '.';
        return s;
    };
    chooseMenuItem(main, main->mnuView, main->mnuViewStyle[3]); // Details
    EXPECT_EQ(left->Style(), 1);
    EXPECT_EQ(viewOf(left)->viewStyle(), int(cFolderView::Details));
    EXPECT_EQ(checked(), "...x.");

    press(main, Qt::Key_F12);
    // The menu is opened by hand so its marks can be read while it shows, after F12 has made the
    // right panel active.
    click(main->menuBar(), main->menuBar()->actionGeometry(main->mnuView->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return main->mnuView->isVisible(); }));
    EXPECT_EQ(checked(), ".x...");
    QTest::mouseClick(main->mnuView, Qt::LeftButton, {},
                      main->mnuView->actionGeometry(main->mnuViewStyle[0]).center()); // Large Icons
    ASSERT_TRUE(waitUntil([&] { return !main->mnuView->isVisible(); }));
    EXPECT_EQ(main->GetBivBR(1)->Style(), 0);
    EXPECT_EQ(viewOf(main->GetBivBR(1))->viewStyle(), int(cFolderView::LargeIcons));
    EXPECT_EQ(checked(), "x....");
    main->close();
}

TEST(MainWindow, F6CopiesToTheOtherPanelAndBothPanelsShowIt) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* right = main->GetBivBR(1);
    select(left, {"a.txt", "sub"});
    ASSERT_TRUE(waitUntil([&] { return main->mnuFileOperation[3]->isEnabled(); }));
    apptest::ModalAnswerer yes(true);
    press(main, Qt::Key_F6);
    ASSERT_TRUE(
        waitUntil([&] { return namesShown(right).contains("a.txt") && namesShown(right).contains("sub"); }));
    // The first question the answerer saw is the copy's own, titled "Copying...".
    ASSERT_FALSE(yes.seen().isEmpty());
    EXPECT_EQ(yes.seen().first().title, "Copying...");
    EXPECT_EQ(readFile(f.right + "a.txt"), "alpha");
    EXPECT_TRUE(QFileInfo(f.right + "sub").isDir());
    EXPECT_TRUE(namesShown(left).contains("a.txt")); // a copy leaves the source

    // F7 moves: the file leaves this panel and shows in the other one.
    clearSelection(left);
    select(left, {"b.txt"});
    // Move waits on mark 4 before F7.
    ASSERT_TRUE(waitUntil([&] { return main->mnuFileOperation[4]->isEnabled(); }));
    press(main, Qt::Key_F7);
    EXPECT_TRUE(waitUntil(
        [&] { return namesShown(right).contains("b.txt") && !namesShown(left).contains("b.txt"); }));
    EXPECT_FALSE(QFileInfo::exists(f.left + "b.txt"));
    main->close();
}

TEST(MainWindow, NewFolderAndRenameFromTheKeysWithTheirRefusals) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    QStringList warnings;
    // Returns a modal handler. It types name into the dialog's txtName, arms a second handler for
    // the fNameWarning box that records its text and presses Ok, then presses the dialog's OK.
    // With thenCancel set, it waits for that warning and cancels the dialog.
    auto answerName = [&](const QString& name, bool thenCancel) {
        // name and thenCancel are copied in because the handler runs after answerName has
        // returned; warnings is shared by reference.
        return [&, name, thenCancel](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("txtName");
            // A window without txtName is not the name dialog, so the handler leaves it alone.
            if (!edit)
                return false;
            edit->selectAll();
            QTest::keyClicks(edit, name);
            onNextModal([&](QWidget* box) {
                if (box->objectName() != "fNameWarning")
                    return false;
                warnings << static_cast<QMessageBox*>(box)->text();
                click(static_cast<QMessageBox*>(box)->button(QMessageBox::Ok));
                return true;
            });
            click(w->findChild<QPushButton*>("cmdOK"));
            if (thenCancel) {
                waitUntil([&] { return !warnings.isEmpty(); });
                click(w->findChild<QPushButton*>("cmdCancel"));
            }
            return true;
        };
    };
    {
        // Each answerer lives only in its own block, so the next key press meets a fresh one.
        apptest::ModalAnswerer dialog(true, answerName("a/b", true));
        press(main, Qt::Key_F8);
        waitUntil([&] { return !dialog.seen().isEmpty(); });
    }
    // A slash in a new folder's name is refused with exactly this text.
    EXPECT_EQ(warnings, QStringList{"New folder 'a/b' is impossible."});
    {
        apptest::ModalAnswerer dialog(true, answerName("fresh", false));
        press(main, Qt::Key_F8);
        waitUntil([&] { return !dialog.seen().isEmpty(); });
    }
    EXPECT_TRUE(QFileInfo(f.left + "fresh").isDir());
    EXPECT_TRUE(waitUntil([&] { return namesShown(left).contains("fresh"); }));

    clearSelection(left);
    select(left, {"a.txt"});
    ASSERT_TRUE(waitUntil([&] { return main->mnuFileOperation[0]->isEnabled(); }));
    warnings.clear();
    {
        apptest::ModalAnswerer dialog(true, answerName("it's.txt", true));
        press(main, Qt::Key_F2);
        waitUntil([&] { return !dialog.seen().isEmpty(); });
    }
    // A quote in the new name makes the rename refuse, and a.txt stays.
    EXPECT_EQ(warnings, QStringList{"Rename to 'it's.txt' is impossible."});
    EXPECT_TRUE(QFileInfo::exists(f.left + "a.txt"));
    {
        apptest::ModalAnswerer dialog(true, answerName("z.txt", false));
        press(main, Qt::Key_F2);
        waitUntil([&] { return !dialog.seen().isEmpty(); });
    }
    EXPECT_TRUE(waitUntil([&] { return namesShown(left).contains("z.txt"); }));
    // The renamed file keeps a.txt's contents.
    EXPECT_EQ(readFile(f.left + "z.txt"), "alpha");
    main->close();
}

TEST(MainWindow, EditKeysReachTheFocusedControl) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    QString first;

    // In the address box the keys are the box's own.
    auto* address = left->findChild<QComboBox*>();
    ASSERT_TRUE(address && address->lineEdit());
    click(address->lineEdit());
    ASSERT_TRUE(waitUntil([&] { return address->lineEdit()->hasFocus(); }));
    // While the address box holds the focus, the Edit menu is off and Ctrl+A belongs to the box:
    // all its text is selected and no file in the panel is.
    EXPECT_FALSE(main->mnuEdit->menuAction()->isEnabled());
    address->lineEdit()->deselect();
    QTest::keyClick(address->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(address->lineEdit()->selectedText(), address->lineEdit()->text());
    EXPECT_EQ(left->GetSelectedCount(first), 0);

    // In the list, the Edit menu's Select All and Invert Selection work on it.
    click(viewOf(left)->currentView()->viewport(), QPoint(-1, -1));
    ASSERT_TRUE(waitUntil([&] { return main->mnuEdit->menuAction()->isEnabled(); }));
    chooseMenuItem(main, main->mnuEdit, main->mnuEditOperation[4]);
    // Select All (item 4) selects the left folder's five entries; Invert Selection (item 5) then
    // leaves none selected.
    EXPECT_TRUE(waitUntil([&] { return left->GetSelectedCount(first) == 5; }));
    chooseMenuItem(main, main->mnuEdit, main->mnuEditOperation[5]);
    EXPECT_TRUE(waitUntil([&] { return left->GetSelectedCount(first) == 0; }));

    // Delete sends the selection to the Trash after the question.
    select(left, {"b.txt"});
    ASSERT_TRUE(waitUntil([&] { return main->mnuFileOperation[7]->isEnabled(); }));
    apptest::ModalAnswerer yes(true);
    press(main, Qt::Key_Delete);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(f.left + "b.txt"); }));
    EXPECT_FALSE(yes.seen().isEmpty());
    // The file lands in the Trash under the test home's data folder, in its files subfolder.
    EXPECT_TRUE(QFileInfo::exists(TestHome::current()->dataDir() + "/Trash/files/b.txt"));
    EXPECT_TRUE(waitUntil([&] { return !namesShown(left).contains("b.txt"); }));
    main->close();
}

TEST(MainWindow, EditMenuCopiesAndPastesFilesBetweenThePanels) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* right = main->GetBivBR(1);
    click(viewOf(left)->currentView()->viewport(), QPoint(-1, -1));
    ASSERT_TRUE(waitUntil([&] { return main->mnuEdit->menuAction()->isEnabled(); }));
    clearSelection(left);
    select(left, {"a.txt", "b.txt"});
    chooseMenuItem(main, main->mnuEdit, main->mnuEditOperation[1]);
    QStringList files;
    mmClipFileCopy::GetFilesFromClipboard(files);
    // Edit item 1 copies: the clipboard then holds both files' full paths.
    EXPECT_EQ(files, (QStringList{f.left + "a.txt", f.left + "b.txt"}));

    activate(main);
    click(viewOf(right)->currentView()->viewport(), QPoint(-1, -1));
    // Clicking the right list makes the right panel active, so Edit item 2 pastes there.
    ASSERT_TRUE(waitUntil([&] { return ActivePanel() == 1 && main->mnuEdit->menuAction()->isEnabled(); }));
    chooseMenuItem(main, main->mnuEdit, main->mnuEditOperation[2]);
    EXPECT_TRUE(waitUntil(
        [&] { return namesShown(right).contains("a.txt") && namesShown(right).contains("b.txt"); }));
    EXPECT_EQ(readFile(f.right + "b.txt"), "beta");
    // Pasting copies the files, so the sources stay in the left folder.
    EXPECT_TRUE(QFileInfo::exists(f.left + "a.txt") && QFileInfo::exists(f.left + "b.txt"));
    main->close();
}

// Ctrl+H shows the names beginning with a dot in both panels, and the choice is kept.
TEST(MainWindow, HiddenFilesShowInBothPanelsAndTheChoiceIsKept) {
    Folders f;
    writeFile(f.left + ".profile", "p");
    writeFile(f.right + ".rc", "r");
    // A QPointer lets the test wait until the closed window is deleted, after which the choice is
    // read back from the stored settings.
    QPointer<fMain> main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* right = main->GetBivBR(1);
    EXPECT_FALSE(namesShown(left).contains(".profile"));
    EXPECT_FALSE(main->mnuViewHidden->isChecked());
    // The key goes to the window itself, and both panels then list their dot files.
    QTest::keyClick(main, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(
        [&] { return namesShown(left).contains(".profile") && namesShown(right).contains(".rc"); }));
    EXPECT_TRUE(main->mnuViewHidden->isChecked());
    main->close();
    ASSERT_TRUE(waitUntil([&] { return main.isNull(); }));
    cRegistry reg;
    reg.SetClassKey(HKEY_CURRENT_USER);
    reg.SetSectionKey(kSettingsKey + "Config");
    reg.SetValueKey("ShowHidden");
    reg.SetValueType(REG_DWORD);
    // The choice is stored in ShowHidden as the DWORD 1.
    EXPECT_EQ(reg.Value().toInt(), 1);
}

TEST(MainWindow, ConsoleBoxRunsInTheActiveFolderAndKeepsASortedHistory) {
    Folders f;
    const QString log = fakeProgram("fake-terminal");
    // TERMINAL names the fake terminal, which the PATH change makes the one found.
    qputenv("TERMINAL", "fake-terminal");
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    QComboBox* box = main->cmbConsole;
    EXPECT_EQ(box->toolTip(), "Console Command");
    // Keys go where the window system sends them: to the widget holding the focus (the box).
    auto enter = [&](const QString& text) {
        box->lineEdit()->setFocus();
        // The combo box, not its line edit, is the focus widget, so the keys are sent to the box.
        ASSERT_EQ(QApplication::focusWidget(), box);
        box->lineEdit()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    enter("zeta");
    enter("Alpha");
    enter("zeta");
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    // Three entries make two items: "zeta" is kept once and the list is sorted.
    EXPECT_EQ(items, (QStringList{"Alpha", "zeta"}));
    EXPECT_EQ(box->currentText(), "zeta");
    // Every entry starts a terminal, the repeated "zeta" included, so the log gets three lines.
    ASSERT_TRUE(waitUntil([&] { return linesOf(log).size() == 3; })) << qPrintable(linesOf(log).join("\n"));
    // Each command starts a terminal of its own: they note their starts in any order.
    QStringList started = linesOf(log);
    started.sort();
    // The typed text runs, then the user's shell keeps the terminal open.
    const QString here = f.left.chopped(1) + "|-e sh -c eval \"$1\"; exec \"${SHELL:-/bin/sh}\" sh ";
    EXPECT_EQ(started, (QStringList{here + "Alpha", here + "zeta", here + "zeta"}));
    enter("");
    pump(100);
    EXPECT_EQ(linesOf(log).size(), 3); // an empty line runs nothing
    main->close();
}

TEST(MainWindow, PanelRequestsReachTheOtherPanelAndThePlugins) {
    Folders f;
    writeFile(work() + "/page.html", "<html><title>Page</title><body>page</body></html>");
    // This .url shortcut's URL is the local page; opening it in the right panel sends the page to
    // the left one.
    writeFile(f.right + "site.url", ("[InternetShortcut]\nURL=" + work() + "/page.html\n").toUtf8());
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* right = main->GetBivBR(1);
    // The caption names the active panel's place.
    EXPECT_EQ(main->windowTitle(), left->Title());

    // A shortcut opened in the right panel shows its page in the left one.
    right->NavigateTV(f.right + "site.url");
    EXPECT_TRUE(waitUntil([&] { return left->SelFolder_URL() == work() + "/page.html"; }))
        << qPrintable(left->SelFolder_URL());
    EXPECT_EQ(right->SelFolder_URL(), f.right);

    // An FTP address goes to the FTP client once the panel's event is over.
    left->NavigateTV("ftp://127.0.0.1:2121/pub/");
    ASSERT_TRUE(waitUntil([&] {
        return PluginObject("BivFtpEx")
            ->property("calls")
            .toStringList()
            .contains("FTPConnectEx ftp://127.0.0.1:2121/pub/");
    }));
    // The FTP connect is recorded as the window's pending action.
    EXPECT_EQ(main->PendingAction, int(fMain::ActionFtp));

    // The Internet buttons reach the mail plug-in.
    activate(main);
    click(main->tBarInt->widgetForAction(button(main, "CheckEmail")));
    click(main->tBarInt->widgetForAction(button(main, "ViewEmail")));
    // mid(1) skips the mail plug-in's first recorded call; each button then adds one call.
    EXPECT_EQ(PluginObject("BivMailEx")->property("calls").toStringList().mid(1),
              (QStringList{"CheckMail", "ViewMail"}));
    main->close();
}

TEST(MainWindow, ConfigurationAppliesFontsColoursAndFolderOptionsToThePanels) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    // These settings are set before the dialog opens, and pressing OK applies them to both panels.
    ProgramSettings().FontName = "DejaVu Serif";
    ProgramSettings().FontSize = 11;
    // Colours are kept with red in the lowest byte, so 0x0000FF is pure red, QColor(0xFF, 0, 0).
    ProgramSettings().PanelForeColor = 0x0000FF; // red, as the dialog keeps it
    apptest::ModalAnswerer ok(true, [](QWidget* w) {
        auto* config = qobject_cast<fConfig*>(w);
        if (!config)
            return false;
        config->SelectTab(fConfig::TabFolder);
        // Ticking One Click on the Folder tab makes both panels report OpenOneClick 1.
        apptest::clickIndicator(config->chkOneClick);
        click(config->cmdOk);
        return true;
    });
    chooseMenuItem(main, main->mnuView, main->mnuViewConfig);
    ASSERT_TRUE(waitUntil([&] { return !ok.seen().isEmpty(); }));
    pump(100);
    for (int i = 0; i < 2; ++i) {
        BivFolderBrowser* p = main->GetBivBR(i);
        EXPECT_EQ(p->OpenOneClick(), 1);
        EXPECT_EQ(p->hFont().family(), "DejaVu Serif");
        EXPECT_EQ(p->hFont(), ProgramSettings().LargeFont);
        EXPECT_EQ(p->ForeColor(), QColor(0xFF, 0, 0));
        EXPECT_EQ(viewOf(p)->foreColor(), QColor(0xFF, 0, 0));
    }
    EXPECT_EQ(main->cmbConsole->font().family(), "DejaVu Serif");
    // The menus take the name at 8 points; the lists' column headers follow the panel font.
    for (QMenu* m : {main->mnuFile, main->mnuView, main->mnuHelp}) {
        EXPECT_EQ(m->font().family(), "DejaVu Serif") << qPrintable(m->objectName());
        EXPECT_EQ(m->font().pointSize(), 8) << qPrintable(m->objectName());
    }
    for (int i = 0; i < 2; ++i) {
        auto* view = viewOf(main->GetBivBR(i))->findChild<QTreeView*>();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->header()->font().family(), "DejaVu Serif");
        // Header and list fonts are compared by pixel size as resolved by QFontInfo.
        EXPECT_EQ(QFontInfo(view->header()->font()).pixelSize(), QFontInfo(view->font()).pixelSize());
    }
    main->close();
}

// Find starts the desktop's search program on the active panel's folder, and the program's
// own Find Files window when there is none.
TEST(MainWindow, FindStartsTheSearchProgramOnTheActiveFolder) {
    Folders f;
    bool anyInstalled = false;
    // The own Find Files window is checked only when none of these search programs is installed.
    for (const char* tool : {"catfish", "kfind", "gnome-search-tool", "searchmonkey"})
        anyInstalled |= !biv::Launcher::findProgram(tool).isEmpty();
    // PATH is saved so it can be restored after the fake catfish has been put in front.
    const QString path = qEnvironmentVariable("PATH");
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    if (!anyInstalled) { // the program's own Find Files window, on the active folder
        activate(main);
        QTest::keyClick(main, Qt::Key_F, Qt::ControlModifier);
        biv::fFindFiles* own = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (own = main->findChild<biv::fFindFiles*>()) && own->isVisible(); }));
        // cleanPath drops the trailing slash, so the root compares with the panel's folder.
        EXPECT_EQ(QDir::cleanPath(own->options().root), QDir::cleanPath(f.left));
        own->close();
    }
    const QString searched = fakeProgram("catfish");
    activate(main);
    QTest::keyClick(main, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !linesOf(searched).isEmpty(); }));
    // The search program starts in the active folder and is given it as --path, both without the
    // trailing slash.
    EXPECT_EQ(linesOf(searched).first(), f.left.chopped(1) + "|--path=" + f.left.chopped(1));
    qputenv("PATH", path.toUtf8());
    main->close();
}

// The licence link of About Plug-Ins shows the text shipped beside the program in the active panel.
TEST(MainWindow, AboutPlugInsOpensTheArchiveLibrariesLicence) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    // Help item 6 opens About Plug-Ins.
    chooseMenuItem(main, main->mnuHelp, main->mnuHelpSub[6]);
    QWidget* about = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (about = main->findChild<QWidget*>("fAboutPlugIn")) != nullptr; }));
    auto* link = about->findChild<QLabel*>("lblArchiverLicense");
    ASSERT_TRUE(link);
    // The active panel is taken before the click, since the licence is expected to show in it.
    BivFolderBrowser* active = main->GetBivBR(ActivePanel());
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return active->SelFolder_URL().endsWith("/ArcDllSe.txt"); }))
        << qPrintable(active->SelFolder_URL());
    // The file shown is the licence text, which names libarchive.
    EXPECT_TRUE(readFile(active->SelFolder_URL()).contains("libarchive"));
    main->close();
}

TEST(MainWindow, MailAndNetworkCommandsHandTheirWorkToTheDesktop) {
    Folders f;
    // Three fake programs catch the mail opener, the plain opener and gio.
    const QString email = fakeProgram("xdg-email");
    const QString opened = fakeProgram("xdg-open");
    const QString gio = fakeProgram("gio");
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);

    // Files go as attachments; folders do not.
    select(left, {"a.txt", "sub"});
    chooseMenuItem(main, main->mnuInternet, main->mnuInternetSub[4]);
    ASSERT_TRUE(waitUntil([&] { return !linesOf(email).isEmpty(); }));
    // section('|', 1) drops the logged folder. Only a.txt is attached; the folder sub is not.
    EXPECT_EQ(linesOf(email).first().section('|', 1), "--attach " + f.left + "a.txt");
    // Only folders: an empty message.
    clearSelection(left);
    select(left, {"sub"});
    chooseMenuItem(main, main->mnuInternet, main->mnuInternetSub[4]);
    ASSERT_TRUE(waitUntil([&] { return !linesOf(opened).isEmpty(); }));
    // With no file to attach, a bare mailto: goes to xdg-open.
    EXPECT_EQ(linesOf(opened).first().section('|', 1), "mailto:");

    // A network drive is mounted by its address.
    onNextModal([](QWidget* w) {
        // The handler is armed before the click. It types the address into the next modal window's
        // first line edit and confirms it with Return.
        auto* edit = w->findChild<QLineEdit*>();
        if (!edit)
            return false;
        QTest::keyClicks(edit, "smb://server/share");
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
    activate(main);
    click(main->tBarCmd->widgetForAction(button(main, "DrvNet")));
    ASSERT_TRUE(waitUntil([&] { return !linesOf(gio).isEmpty(); }));
    // The address reaches gio as a mount, after "--".
    EXPECT_EQ(linesOf(gio).first().section('|', 1), "mount -- smb://server/share");
    main->close();
}

TEST(MainWindow, UndoQuickFilterAndFolderSizesFromTheKeysAndMenus) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    auto* undo = main->findChild<QAction*>("mnuEditUndo");
    auto* quickFilter = main->findChild<QAction*>("mnuViewQuickFilter");
    ASSERT_TRUE(undo && quickFilter);

    // A rename with F2, then Ctrl+Z: the old name is back, and the item said what it would undo.
    select(left, {"a.txt"});
    {
        apptest::ModalAnswerer dialog(true, [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("txtName");
            if (!edit)
                return false;
            edit->selectAll();
            QTest::keyClicks(edit, "renamed.txt");
            click(w->findChild<QPushButton*>("cmdOK"));
            return true;
        });
        press(main, Qt::Key_F2);
        waitUntil([&] { return !dialog.seen().isEmpty(); });
    }
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(f.left + "renamed.txt"); }));
    // The Undo item names what it would undo; after the undo it goes back to plain "&Undo".
    EXPECT_TRUE(waitUntil([&] { return undo->text() == "&Undo Rename 'a.txt' to 'renamed.txt'"; }));
    activate(main);
    click(viewOf(left)->currentView()->viewport(), QPoint(-1, -1));
    // Undo is enabled once the list has the focus again.
    ASSERT_TRUE(waitUntil([&] { return undo->isEnabled(); }));
    press(main, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(
        [&] { return QFileInfo::exists(f.left + "a.txt") && !QFileInfo::exists(f.left + "renamed.txt"); }));
    EXPECT_TRUE(waitUntil([&] { return namesShown(left).contains("a.txt"); }));
    EXPECT_EQ(undo->text(), "&Undo");

    // View > Quick Filter, then the letters typed narrow the list; Ctrl+Shift+F clears it.
    chooseMenuItem(main, main->mnuView, quickFilter);
    // Typing ".zip" narrows the list to the two archives, and Ctrl+Shift+F brings back all five
    // entries.
    for (Qt::Key k : {Qt::Key_Period, Qt::Key_Z, Qt::Key_I, Qt::Key_P})
        press(main, k);
    EXPECT_TRUE(waitUntil([&] { return namesShown(left) == QStringList({"one.zip", "two.zip"}); }));
    press(main, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return namesShown(left).size() == 5; }));

    // Alt+Shift+Return measures the selected folder: the status line tells its size.
    writeFile(f.left + "sub/x.bin", QByteArray(3000, 'x'));
    // sub now holds one 3000-byte file and no folder, which the status line reports after
    // Alt+Shift+Return.
    select(left, {"sub"});
    press(main, Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier);
    // The status text starts with the folder's name in capitals.
    EXPECT_TRUE(waitUntil([&] { return left->statusText().startsWith("'SUB': "); }))
        << left->statusText().toStdString();
    EXPECT_TRUE(left->statusText().contains("1 FILE, 0 FOLDERS"));
    main->close();
}
