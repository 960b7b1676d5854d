// Tabs in each panel, driven as a user drives them: keys, the tab bar's mouse, the View
// menu; each tab its own folder, history, style and sorting; the tabs kept in the
// settings file through a restart, in this process and in the real program.
#include "AppTestUtil.h"
#include "BivFolderBrowser.h"
#include "BivFolderTreeView.h"
#include "FolderModel.h"
#include "FolderView.h"
#include "PanelTabs.h"
#include "fMain.h"
#include "mMain.h"
#include "mSettings.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTabBar>
#include <QTreeView>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

using namespace biv::test;

namespace {

QString work() {
    return TestHome::current()->work();
}

bool showsFolder(BivFolderBrowser* panel, const QString& folder) {
    cFolderView* view = panel ? panel->folderView() : nullptr;
    return panel && panel->SelFolder_URL() == folder && view && !view->isLoading();
}

QStringList namesShown(BivFolderBrowser* panel) {
    QStringList names;
    QAbstractItemModel* model = panel->folderView()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->index(r, 0).data(cFolderModel::FullNameRole).toString();
    return names;
}

fMain* startProgram(const QString& left, const QString& right,
                    const std::function<void(cRegistry&)>& more = {}) {
    const QString app = work() + "/app";
    apptest::MakeProgramFolder(app);
    apptest::MarkStartedBefore();
    cRegistry reg;
    const QString panels = kSettingsKey + "Panels";
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, left);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, right);
    if (more)
        more(reg);
    if (!MainWith({app, {}}))
        return nullptr;
    fMain* main = MainForm();
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main);
    waitUntil([&] { return showsFolder(main->GetBivBR(0), left) && showsFolder(main->GetBivBR(1), right); });
    waitUntil([&] { return main->StartupFinished(); }); // the plug-ins and the User menu are there
    return main;
}

void activate(fMain* main) {
    if (main->isActiveWindow() && QApplication::focusWidget())
        return;
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main);
    waitUntil([] { return QApplication::focusWidget() != nullptr; });
}

void press(fMain* main, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    activate(main);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main;
    QTest::keyClick(target, key, mods);
    pump(20);
}

void select(BivFolderBrowser* panel, const QStringList& names) {
    QString list;
    for (const QString& n : names)
        list += n + "\r\n";
    panel->SetSelectedFiles(list);
    QString first;
    waitUntil([&] { return panel->GetSelectedCount(first) == names.size(); });
    pump(150);
}

QStringList tabTexts(QTabBar* bar) {
    QStringList t;
    for (int i = 0; i < bar->count(); ++i)
        t << bar->tabText(i);
    return t;
}

// A value of the user's settings file as it lies on disk, below SOFTWARE\Bivantrol.
QJsonValue fileValue(const QStringList& keys, const QString& name) {
    QFile f(TestHome::current()->registryDir() + "/user.json");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonObject node = QJsonDocument::fromJson(f.readAll()).object();
    for (const QString& k : QStringList{"SOFTWARE", "Bivantrol"} + keys) {
        const QJsonObject sub = node.value("keys").toObject();
        QJsonObject next;
        for (auto it = sub.begin(); it != sub.end(); ++it)
            if (it.key().compare(k, Qt::CaseInsensitive) == 0)
                next = it.value().toObject();
        node = next;
    }
    const QJsonObject values = node.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toObject().value("data");
    return {};
}

// The item of a name in a panel's list, at its centre, in the list's viewport.
QPoint itemCentre(BivFolderBrowser* panel, const QString& name) {
    QAbstractItemView* v = panel->folderView()->currentView();
    const int row = panel->folderView()->model()->rowOf(name);
    return v->visualRect(panel->folderView()->model()->index(row, 0)).center();
}

} // namespace

// Ctrl+T, the tab bar only with two tabs, each tab its own folder, history, style and
// sorting; closing keeps them in the settings file, and the next start shows them again.
// One folder's name holds a line break.
TEST(Tabs, TabsKeepTheirOwnStateAndComeBackAfterARestart) {
    const QString left = work() + "/left/";
    const QString odd = work() + "/two\nlines/";
    const QString right = work() + "/right/";
    for (const QString& d : {left, odd, right})
        QDir().mkpath(d);
    writeFile(left + "small.txt", "1");
    writeFile(left + "large.txt", QByteArray(5000, 'x'));
    writeFile(odd + "inside.txt", "x");
    fMain* main = startProgram(left, right);
    ASSERT_TRUE(main);
    cPanelTabs* tabs = main->PanelTabs(0);
    BivFolderBrowser* first = main->GetBivBR(0);
    const QRect whole = first->geometry();
    EXPECT_FALSE(tabs->tabBar()->isVisible()); // one tab: the panel as it always was

    press(main, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(tabs->count(), 2);
    BivFolderBrowser* second = main->GetBivBR(0);
    ASSERT_NE(second, first);
    EXPECT_TRUE(tabs->tabBar()->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->isAncestorOf(QApplication::focusWidget())); // the keyboard went along
    EXPECT_TRUE(main->mnuEdit->menuAction()->isEnabled());
    EXPECT_EQ(second->geometry().bottom(), whole.bottom());
    EXPECT_EQ(second->geometry().top(), tabs->tabBar()->geometry().bottom() + 1);
    ASSERT_TRUE(waitUntil([&] { return showsFolder(second, left); }));

    // The new tab goes on by itself: typed address, Details, sorted by size descending.
    QComboBox* box = second->findChild<QComboBox*>("cmbURL");
    box->lineEdit()->setFocus();
    box->lineEdit()->setText(odd); // its line break would be typed as Enter
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return showsFolder(second, odd); }));
    EXPECT_EQ(tabTexts(tabs->tabBar()), (QStringList{"left", QString("two") + QChar(0x21B5) + "lines"}));
    main->mnuViewStyle[0]->trigger(); // Large Icons
    EXPECT_EQ(second->Style(), 0);
    EXPECT_EQ(first->Style(), 1);
    EXPECT_TRUE(second->CanGoBack());
    EXPECT_FALSE(first->CanGoBack());

    // Back on the first tab (Ctrl+Tab), which sorts by size, largest first.
    press(main, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(main->GetBivBR(0), first)
        << qPrintable(QApplication::focusWidget()->objectName()) << main->mnuViewTab[4]->isEnabled();
    EXPECT_TRUE(showsFolder(first, left));
    first->folderView()->model()->sort(1, Qt::DescendingOrder);
    EXPECT_TRUE(waitUntil([&] { return namesShown(first) == QStringList({"large.txt", "small.txt"}); }));
    EXPECT_EQ(second->folderView()->model()->sortSpec(), cSortSpec{});
    tabs->renameTab(0, "Mine");
    main->close();
    ASSERT_TRUE(waitUntil([] { return MainForm() == nullptr; }));

    // The file holds both tabs, the shown one, and the side's folder as before.
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "Count").toInt(), 2);
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "Active").toInt(), 0);
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "Folder0").toString(), left);
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "Name0").toString(), "Mine");
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "SortColumn0").toInt(), 1);
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "SortOrder0").toInt(), 1);
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "Folder1").toString(), odd);
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "Style1").toInt(), 0);
    EXPECT_EQ(fileValue({"Panels"}, "LFolder").toString(), left);
    EXPECT_EQ(fileValue({"Panels", "RTabs"}, "Count").toInt(), 0);

    // The next start: the same tabs, the second one made when it is first shown.
    ResetSettings();
    ASSERT_TRUE(MainWith({work() + "/app", {}}));
    main = MainForm();
    tabs = main->PanelTabs(0);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabTexts(tabs->tabBar()), (QStringList{"Mine", QString("two") + QChar(0x21B5) + "lines"}));
    EXPECT_EQ(tabs->panelAt(1), nullptr);
    first = main->GetBivBR(0);
    ASSERT_TRUE(waitUntil([&] { return showsFolder(first, left); }));
    EXPECT_TRUE(waitUntil([&] { return namesShown(first) == QStringList({"large.txt", "small.txt"}); }));
    EXPECT_EQ(main->PanelTabs(1)->count(), 1);
    EXPECT_FALSE(main->PanelTabs(1)->tabBar()->isVisible());

    // A click on the second tab shows it.
    QTabBar* bar = tabs->tabBar();
    click(bar, bar->tabRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return tabs->currentIndex() == 1; }));
    second = main->GetBivBR(0);
    ASSERT_NE(second, first);
    ASSERT_TRUE(waitUntil([&] { return showsFolder(second, odd); }));
    EXPECT_EQ(second->Style(), 0);
    EXPECT_EQ(second->folderView()->viewStyle(), 0);
    EXPECT_EQ(namesShown(second), QStringList{"inside.txt"});
    main->close();
}

// A locked tab stays on its folder: an opened folder, a typed one and Go Up each open a
// new tab after it, and its own history does not move.
TEST(Tabs, ALockedTabOpensFoldersInANewTab) {
    const QString left = work() + "/left/";
    const QString right = work() + "/right/";
    QDir().mkpath(left + "sub");
    QDir().mkpath(right);
    fMain* main = startProgram(left, right);
    ASSERT_TRUE(main);
    cPanelTabs* tabs = main->PanelTabs(0);
    BivFolderBrowser* locked = main->GetBivBR(0);
    main->mnuViewTab[10]->trigger(); // Lock Tab
    EXPECT_TRUE(tabs->isLocked(0));
    EXPECT_EQ(tabs->tabBar()->tabText(0), "* left");

    // A double click on "sub".
    ASSERT_TRUE(waitUntil([&] { return namesShown(locked).contains("sub"); }));
    QAbstractItemView* list = locked->folderView()->currentView();
    doubleClick(list->viewport(), itemCentre(locked, "sub"));
    ASSERT_TRUE(waitUntil([&] { return tabs->count() == 2; }));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(main->GetBivBR(0), left + "sub/"); }));
    EXPECT_FALSE(tabs->isLocked(1));
    EXPECT_TRUE(showsFolder(locked, left));
    EXPECT_FALSE(locked->CanGoBack());
    EXPECT_EQ(locked->tree()->SelFolder_Path(), left);

    // Go Up (Ctrl+U) in the locked tab.
    press(main, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(main->GetBivBR(0), locked);
    press(main, Qt::Key_U, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tabs->count() == 3; }));
    EXPECT_EQ(tabs->currentIndex(), 1); // right after the locked tab
    EXPECT_TRUE(waitUntil([&] { return showsFolder(main->GetBivBR(0), work() + "/"); }));
    EXPECT_TRUE(showsFolder(locked, left));

    // Unlocked, it goes itself.
    tabs->setCurrentIndex(0);
    main->mnuViewTab[10]->trigger();
    EXPECT_FALSE(tabs->isLocked(0));
    EXPECT_TRUE(locked->NavigateTV(left + "sub"));
    EXPECT_TRUE(waitUntil([&] { return showsFolder(locked, left + "sub/"); }));
    EXPECT_EQ(tabs->count(), 3);
    main->close();
}

// Closing (Ctrl+F4 and a middle click), reopening (Ctrl+Shift+T), the wheel and drags on
// the tab bar; the commands of the window act on the shown tab of each side.
TEST(Tabs, CloseReopenMoveAndTheCommandsActOnTheShownTab) {
    const QString left = work() + "/left/";
    const QString other = work() + "/other/";
    const QString right = work() + "/right/";
    const QString rightTab = work() + "/right2/";
    for (const QString& d : {left, other, right, rightTab})
        QDir().mkpath(d);
    writeFile(other + "copy me.txt", "data");
    QDir().mkpath(other + "deeper");
    fMain* main = startProgram(left, right);
    ASSERT_TRUE(main);
    cPanelTabs* tabs = main->PanelTabs(0);
    QTabBar* bar = tabs->tabBar();

    // The left side gets a second tab on "other", the right side one on "right2".
    press(main, Qt::Key_T, Qt::ControlModifier);
    BivFolderBrowser* a = main->GetBivBR(0);
    ASSERT_TRUE(a->NavigateTV(other));
    ASSERT_TRUE(waitUntil([&] { return showsFolder(a, other); }));
    press(main, Qt::Key_F12);
    ASSERT_EQ(ActivePanel(), 1);
    press(main, Qt::Key_T, Qt::ControlModifier);
    BivFolderBrowser* r = main->GetBivBR(1);
    ASSERT_EQ(main->PanelTabs(1)->count(), 2);
    ASSERT_TRUE(r->NavigateTV(rightTab));
    ASSERT_TRUE(waitUntil([&] { return showsFolder(r, rightTab); }));
    EXPECT_EQ(main->PanelTabs(0)->count(), 2); // Ctrl+T acted on the active side only
    press(main, Qt::Key_F12);
    ASSERT_EQ(ActivePanel(), 0);

    // Compare Directory follows the shown tabs: the same folder on both sides disables it.
    int count = 0;
    QString file;
    main->UpdateFileCommands(count, file);
    EXPECT_TRUE(main->mnuCmdCompDir->isEnabled());
    ASSERT_TRUE(r->NavigateTV(other));
    ASSERT_TRUE(waitUntil([&] { return showsFolder(r, other); }));
    count = 0;
    main->UpdateFileCommands(count, file);
    EXPECT_FALSE(main->mnuCmdCompDir->isEnabled());
    r->GoBack();
    ASSERT_TRUE(waitUntil([&] { return showsFolder(r, rightTab); }));

    // F6 copies from the shown left tab into the shown right tab.
    select(a, {"copy me.txt"});
    ASSERT_TRUE(waitUntil([&] { return main->mnuFileOperation[3]->isEnabled(); }));
    {
        apptest::ModalAnswerer yes(true);
        press(main, Qt::Key_F6);
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(rightTab + "copy me.txt"); }));
    }
    EXPECT_FALSE(QFileInfo::exists(right + "copy me.txt"));
    // Swap Panels swaps the shown tabs' folders; the hidden tabs stay.
    press(main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(a, rightTab) && showsFolder(r, other); }));
    EXPECT_TRUE(showsFolder(tabs->panelAt(0), left));
    EXPECT_TRUE(showsFolder(main->PanelTabs(1)->panelAt(0), right));
    press(main, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return showsFolder(a, other) && showsFolder(r, rightTab); }));

    // Go Up acts on the shown tab; Go Back then too.
    ASSERT_TRUE(a->NavigateTV(other + "deeper"));
    ASSERT_TRUE(waitUntil([&] { return showsFolder(a, other + "deeper/"); }));
    press(main, Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(a, other); }));
    EXPECT_TRUE(showsFolder(tabs->panelAt(0), left));

    // The wheel on the bar goes to the next and previous tab.
    QWheelEvent down(QPointF(bar->tabRect(0).center()), QPointF(bar->mapToGlobal(bar->tabRect(0).center())),
                     QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &down);
    EXPECT_EQ(tabs->currentIndex(), 0);
    QWheelEvent up(QPointF(bar->tabRect(0).center()), QPointF(bar->mapToGlobal(bar->tabRect(0).center())),
                   QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &up);
    EXPECT_EQ(tabs->currentIndex(), 1);

    // A drag moves "other" before "left".
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    const QPoint to = bar->tabRect(0).center() - QPoint(bar->tabRect(0).width() / 2 - 2, 0);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(bar, bar->tabRect(1).center() + (to - bar->tabRect(1).center()) * step / 10);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    EXPECT_TRUE(waitUntil([&] {
        return tabTexts(bar) == QStringList({"other", "left"});
    })) << qPrintable(tabTexts(bar).join(","));
    EXPECT_EQ(tabs->panelAt(0), a);
    EXPECT_EQ(main->GetBivBR(0), a);

    // Ctrl+F4 closes the shown tab; the bar goes with the second last tab.
    press(main, Qt::Key_F4, Qt::ControlModifier);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(showsFolder(main->GetBivBR(0), left));
    press(main, Qt::Key_F4, Qt::ControlModifier); // the last tab stays
    EXPECT_EQ(tabs->count(), 1);
    // Ctrl+Shift+T brings it back, where it was and as it was.
    press(main, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(main->GetBivBR(0), other); }));
    // A middle click closes the tab under the mouse.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_TRUE(showsFolder(main->GetBivBR(0), other));
    main->close();
}

// A folder whose name is not valid UTF-8 lies in a tab's folder: the tab lists it, and a
// tab restored on a folder that is gone opens the home folder instead, with nothing lost.
TEST(Tabs, OddNamesAndVanishedFoldersInTabs) {
    const QString left = work() + "/left/";
    const QString right = work() + "/right/";
    QDir().mkpath(right);
    QDir().mkpath(left);
    const QByteArray bad = QFile::encodeName(left) + "bad\xff\xfe name";
    ASSERT_EQ(::mkdir(bad.constData(), 0700), 0);
    const QString gone = work() + "/gone/";
    fMain* main = startProgram(left, right, [&](cRegistry& reg) {
        const QString tabsKey = kSettingsKey + "Panels\\LTabs";
        WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Count", REG_DWORD, 2);
        WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Active", REG_DWORD, 0);
        WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Folder0", REG_SZ, left);
        WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Folder1", REG_SZ, gone);
    });
    ASSERT_TRUE(main);
    cPanelTabs* tabs = main->PanelTabs(0);
    ASSERT_EQ(tabs->count(), 2);
    ASSERT_TRUE(waitUntil([&] { return namesShown(main->GetBivBR(0)).size() == 1; }));
    EXPECT_TRUE(namesShown(main->GetBivBR(0)).first().startsWith("bad"));
    press(main, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(main->GetBivBR(0), QDir::homePath() + "/"); }));
    // A new tab on the odd folder's parent, and back: nothing removed on the way.
    press(main, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(tabs->count(), 3);
    struct stat st;
    EXPECT_EQ(::stat(bad.constData(), &st), 0);
    main->close();
    ASSERT_TRUE(waitUntil([] { return MainForm() == nullptr; }));
    EXPECT_EQ(fileValue({"Panels", "LTabs"}, "Count").toInt(), 3);
}

namespace {

bool waitForWindow(const QString& display, const QString& title) {
    return runXdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title}, display);
}

} // namespace

// The real program on a screen restores the tabs of its settings file and writes them back
// when it is ended.
TEST(Tabs, TheRealProgramRestoresAndSavesItsTabs) {
    VirtualDisplay display;
    if (!display.start() || findProgram("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    apptest::MarkStartedBefore();
    const QString a = work() + "/a/", b = work() + "/b\nc/", c = work() + "/c/";
    for (const QString& d : {a, b, c})
        QDir().mkpath(d);
    cRegistry reg;
    const QString panels = kSettingsKey + "Panels";
    const QString tabsKey = panels + "\\RTabs";
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, b);
    WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Count", REG_DWORD, 3);
    WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Active", REG_DWORD, 1);
    const QStringList folders{a, b, c};
    for (int i = 0; i < 3; ++i) {
        WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, QString("Folder%1").arg(i), REG_SZ, folders[i]);
        WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, QString("Style%1").arg(i), REG_DWORD, i);
    }
    WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Name2", REG_SZ, "Third");
    WriteRegValue(reg, HKEY_CURRENT_USER, tabsKey, "Locked0", REG_DWORD, 1);
    QFile::remove(TestHome::current()->registryDir() + "/machine.json");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString(BIV_BIN_DIR) + "/Bivantrol", {});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitForWindow(display.name(), "Bivantrol"));
    pump(500);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_EQ(fileValue({"Panels", "RTabs"}, "Count").toInt(), 3);
    EXPECT_EQ(fileValue({"Panels", "RTabs"}, "Active").toInt(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fileValue({"Panels", "RTabs"}, QString("Folder%1").arg(i)).toString(), folders[i]) << i;
        EXPECT_EQ(fileValue({"Panels", "RTabs"}, QString("Style%1").arg(i)).toInt(), i) << i;
    }
    EXPECT_EQ(fileValue({"Panels", "RTabs"}, "Name2").toString(), "Third");
    EXPECT_EQ(fileValue({"Panels", "RTabs"}, "Locked0").toInt(), 1);
    EXPECT_EQ(fileValue({"Panels"}, "RFolder").toString(), b);
}
