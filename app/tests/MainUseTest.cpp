// The main window used as a new user uses it: which panel the keys reach, the keys the tool
// tips promise, the window's place, the User menu's folders and the first start's clicks.
#include "AppTestUtil.h"
#include "BivFolderBrowser.h"
#include "BivFolderTreeView.h"
#include "FolderView.h"
#include "fCompDirs.h"
#include "fMain.h"
#include "mCompare.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mSettings.h"
#include "mShortcut.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <gtest/gtest.h>
#include <signal.h>

using namespace biv::test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QString work() {
    return TestHome::current()->work();
}

bool showsFolder(BivFolderBrowser* panel, const QString& folder) {
    return panel->SelFolder_URL() == folder && !panel->folderView()->isLoading();
}

void putPanels(const QString& left, const QString& right) {
    cRegistry reg;
    const QString panels = kSettingsKey + "Panels";
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, left);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, right);
}

// The program with stand-in plug-ins, its panels on two folders; before is run on the
// settings just before the program reads them.
fMain* startProgram(const QString& left, const QString& right, const std::function<void()>& before = {}) {
    const QString app = work() + "/app";
    apptest::MakeProgramFolder(app);
    apptest::MarkStartedBefore();
    putPanels(left, right);
    if (before)
        before();
    if (!MainWith({app, {}}))
        return nullptr;
    fMain* main = MainForm();
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main);
    waitUntil([&] { return showsFolder(main->GetBivBR(0), left) && showsFolder(main->GetBivBR(1), right); });
    waitUntil([&] { return main->StartupFinished(); }); // the plug-ins and the User menu are there
    return main;
}

bool marked(BivFolderBrowser* panel) {
    return child<QComboBox>(panel, "cmbURL")->property("activePanel").toBool();
}

QStringList packCalls() {
    QObject* o = PluginObject("BivPackEx");
    return o ? o->property("calls").toStringList().filter(QRegularExpression("^(?!Set)"))
             : QStringList{"<none>"};
}

void select(BivFolderBrowser* panel, const QStringList& names) {
    panel->folderView()->currentView()->clearSelection();
    QString list;
    for (const QString& n : names)
        list += n + "\r\n";
    panel->SetSelectedFiles(list);
    QString first;
    waitUntil([&] { return panel->GetSelectedCount(first) == names.size(); });
    pump(150);
}

} // namespace

// Tree on, a click on a folder in it, tree off: the keys still act on that panel, and the
// active panel's address bar is the marked one, also after F12.
TEST(MainUse, KeysActOnTheActivePanelAfterTheTreeIsHidden) {
    const QString l = work() + "/l/inner/", r = work() + "/r/inner/";
    QDir().mkpath(l);
    QDir().mkpath(r);
    fMain* main = startProgram(l, r);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* right = main->GetBivBR(1);
    EXPECT_TRUE(marked(left));
    EXPECT_FALSE(marked(right));

    QWidget* treeButton = child<QWidget>(left, "TreeButton");
    click(treeButton);
    QTreeView* tv = left->tree()->GetTv();
    ASSERT_TRUE(waitUntil([&] { return tv->isVisible() && tv->currentIndex().isValid(); }));
    click(tv->viewport(), tv->visualRect(tv->currentIndex()).center());
    ASSERT_TRUE(waitUntil([&] { return tv->hasFocus(); }));
    click(treeButton);
    ASSERT_FALSE(tv->isVisible());
    EXPECT_EQ(ActivePanel(), 0);
    EXPECT_TRUE(marked(left));
    EXPECT_FALSE(marked(right));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(left, work() + "/l/"); }))
        << left->SelFolder_URL().toStdString();
    EXPECT_EQ(right->SelFolder_URL(), r);

    // F12 moves the keyboard and the mark to the other panel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
    EXPECT_TRUE(waitUntil([&] { return ActivePanel() == 1 && marked(right) && !marked(left); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return showsFolder(right, work() + "/r/"); }));
    EXPECT_EQ(left->SelFolder_URL(), work() + "/l/");
    main->close();
}

// Ctrl+F1 packs and Ctrl+F2 unpacks, as the buttons' tool tips say.
TEST(MainUse, CtrlF1PacksAndCtrlF2Unpacks) {
    const QString l = work() + "/left/", r = work() + "/right/";
    writeFile(l + "a.txt", "alpha");
    writeFile(l + "b.txt", "beta");
    writeFile(l + "one.zip", "PK");
    QDir().mkpath(r);
    fMain* main = startProgram(l, r);
    ASSERT_TRUE(main);
    BivFolderBrowser* left = main->GetBivBR(0);
    EXPECT_TRUE(main->ToolbarButton("Pack")->toolTip().contains("Ctrl+F1"));
    EXPECT_TRUE(main->ToolbarButton("UnPack")->toolTip().contains("Ctrl+F2"));
    select(left, {"a.txt", "b.txt"});
    ASSERT_TRUE(waitUntil([&] { return main->mnuCmdPack[0]->isEnabled(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1, Qt::ControlModifier);
    select(left, {"one.zip"});
    ASSERT_TRUE(waitUntil([&] { return main->mnuCmdPack[1]->isEnabled(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2, Qt::ControlModifier);
    pump(300);
    if (auto* archive = main->findChild<QWidget*>("fakeArchiveWindow"))
        archive->close();
    EXPECT_EQ(packCalls(),
              (QStringList{"CreateArchive " + l + "left.zip " + l + " a.txt|b.txt|",
                           "CanOpenArchive " + l + "one.zip", "OpenArchive " + l + "one.zip " + l}));
    main->close();
}

// The window comes back where it was left and of the size it had, not at its designed place.
TEST(MainUse, WindowSizeAndPlaceComeBackAtTheNextStart) {
    const QString l = work() + "/l/", r = work() + "/r/";
    QDir().mkpath(l);
    QDir().mkpath(r);
    const QRect kept(31, 42, 613, 457);
    fMain* main = startProgram(l, r, [&] {
        cRegistry reg;
        const QString windows = kSettingsKey + "Windows";
        const int t = TwipsPerPixel();
        WriteRegValue(reg, HKEY_CURRENT_USER, windows, "WindowState", REG_DWORD, 0);
        WriteRegValue(reg, HKEY_CURRENT_USER, windows, "Left", REG_DWORD, kept.x() * t);
        WriteRegValue(reg, HKEY_CURRENT_USER, windows, "Top", REG_DWORD, kept.y() * t);
        WriteRegValue(reg, HKEY_CURRENT_USER, windows, "Width", REG_DWORD, kept.width() * t);
        WriteRegValue(reg, HKEY_CURRENT_USER, windows, "Height", REG_DWORD, kept.height() * t);
    });
    ASSERT_TRUE(main);
    EXPECT_EQ(main->geometry(), kept);
    EXPECT_EQ(main->Placement().normalGeometry, kept);
    main->close();
}

// Reading the User menu lets waiting events through; a close that comes then (a stop from
// outside) ends the window, and the reading stops there instead of going on in it.
TEST(MainUse, WindowClosedWhileTheUserMenuIsReadIsLeftAlone) {
    const QString l = work() + "/l/", r = work() + "/r/";
    QDir().mkpath(l);
    QDir().mkpath(r);
    fMain* main = startProgram(l, r);
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->testAttribute(Qt::WA_DeleteOnClose));
    ASSERT_FALSE(WriteShortcut(LinkFolder(), "Projects", l).isEmpty());
    const QPointer<fMain> alive(main);
    QMetaObject::invokeMethod(
        main, [main] { main->close(); }, Qt::QueuedConnection);
    main->RebuildUserMenu();
    EXPECT_FALSE(alive) << "the window was closed and deleted while its User menu was read";
    pump(100);
}

// A User-menu shortcut to a folder shows the folder in the active panel; no other program starts.
TEST(MainUse, UserMenuShortcutToAFolderOpensItInThePanel) {
    const QString l = work() + "/l/", r = work() + "/r/", target = work() + "/projects/";
    QDir().mkpath(l);
    QDir().mkpath(r);
    QDir().mkpath(target);
    // A stand-in for the desktop's opener, which notes what it was asked to open.
    const QString bin = work() + "/bin/", log = work() + "/opened.log";
    for (const char* opener : {"xdg-open", "gio", "kde-open", "gnome-open"}) {
        writeFile(bin + opener, ("#!/bin/sh\necho \"$*\" >> '" + log + "'\n").toUtf8());
        QFile::setPermissions(bin + opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());
    fMain* main = startProgram(l, r);
    ASSERT_TRUE(main);
    ASSERT_FALSE(WriteShortcut(LinkFolder(), "Projects", target).isEmpty());
    main->RebuildUserMenu();
    QAction* item = nullptr;
    for (QAction* a : main->findChild<QMenu*>("mnuUserMenu")->actions())
        if (a->text().remove('&') == "Projects")
            item = a;
    ASSERT_TRUE(item);
    main->GoToFocus(1);
    item->trigger();
    EXPECT_TRUE(waitUntil([&] { return showsFolder(main->GetBivBR(1), target); }))
        << main->GetBivBR(1)->SelFolder_URL().toStdString();
    EXPECT_EQ(main->GetBivBR(0)->SelFolder_URL(), l);
    pump(500);
    EXPECT_EQ(readFile(log), QByteArray());
    main->close();
}

// The comparison window at its first size shows its size columns' captions whole, and
// the four columns still fill each list.
TEST(MainUse, ComparisonSizeColumnsAreNotCut) {
    QDir().mkpath(work() + "/L");
    QDir().mkpath(work() + "/R");
    QWidget owner;
    owner.resize(1000, 800);
    ASSERT_TRUE(showAndWait(&owner));
    ShowCompareDirs(&owner, work() + "/L", work() + "/R");
    auto* w = owner.findChild<fCompDirs*>();
    ASSERT_TRUE(w);
    for (int tab = 0; tab < 3; ++tab) {
        w->SSTab1->setCurrentIndex(tab);
        pump(50);
        for (int k = 2 * tab; k < 2 * tab + 2; ++k) {
            cCompareView* v = w->List(k);
            QHeaderView* h = v->header();
            const QString caption = v->model()->headerData(2, Qt::Horizontal).toString();
            EXPECT_EQ(caption, "Size (Bytes)");
            const int need = h->fontMetrics().horizontalAdvance(caption) +
                             2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            EXPECT_GE(v->columnWidth(2), need) << "list " << k;
            int sum = 0;
            for (int c = 0; c < 4; ++c)
                sum += v->columnWidth(c);
            EXPECT_LE(std::abs(sum - v->viewport()->width()), 4) << "list " << k;
        }
    }
    w->close();
}

namespace {

// The place of the first visible window titled title on display d, as xdotool gives it.
QRect windowRect(const QString& d, const QString& title) {
    QRect r;
    waitUntil(
        [&] {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", d);
            p.setProcessEnvironment(env);
            p.start("xdotool",
                    {"search", "--onlyvisible", "--name", "^" + title + "$", "getwindowgeometry", "--shell"});
            p.waitForFinished(5000);
            const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
            auto value = [&](const char* key) {
                const QRegularExpressionMatch m =
                    QRegularExpression(QString("\\b%1=(-?\\d+)").arg(key)).match(out);
                return m.hasMatch() ? m.captured(1).toInt() : -1;
            };
            r = QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
            return r.width() > 0;
        },
        15000);
    return r;
}

bool clickAt(const QString& d, const QPoint& p) {
    return runXdotoolOnce({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())}, d) &&
           runXdotoolOnce({"click", "1"}, d);
}

} // namespace

// The real program's first start: after the help and the configuration (closed with their
// buttons) the location menu drops down over the right panel. The click that puts it
// away lands where it was aimed: the left panel's address box takes the typed folder,
// and the right panel stays where it was.
TEST(MainUse, FirstClickAfterTheFirstRunDialogsIsNotLost) {
    VirtualDisplay display;
    if (!display.start() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    const QString start = work() + "/start/", target = work() + "/start/target/";
    QDir().mkpath(target);
    apptest::MarkStartedBefore();
    putPanels(start, start);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString(BIV_BIN_DIR) + "/Bivantrol", {"/test"});
    ASSERT_TRUE(program.waitForStarted());
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } ender{program};
    const QString d = display.name();
    // Ok of the help, Cancel of the configuration: 22 pixels above the bottom edge, about
    // 50 from the right one.
    const QRect help = windowRect(d, "Help");
    ASSERT_TRUE(help.isValid());
    pump(500);
    ASSERT_TRUE(clickAt(d, help.bottomRight() - QPoint(51, 22)));
    const QRect config = windowRect(d, "Configurarion");
    ASSERT_TRUE(config.isValid());
    pump(500);
    ASSERT_TRUE(clickAt(d, config.bottomRight() - QPoint(52, 22)));
    pump(1500); // the location menu drops down
    const QRect main = windowRect(d, "Bivantrol");
    ASSERT_TRUE(main.isValid());
    // The left panel's address box, a quarter across the window, below the tool bars.
    ASSERT_TRUE(clickAt(d, main.topLeft() + QPoint(main.width() / 4, 76)));
    pump(500);
    ASSERT_TRUE(runXdotoolOnce({"key", "ctrl+a"}, d));
    ASSERT_TRUE(runXdotoolOnce({"type", "--delay", "10", target}, d));
    ASSERT_TRUE(runXdotoolOnce({"key", "Return"}, d));
    pump(1500);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    const QString panels = kSettingsKey + "Panels";
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, QString()).toString(), target);
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, QString()).toString(), start);
}
