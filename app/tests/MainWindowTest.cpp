// The main window driven as a user drives it: its menus, keys, toolbar buttons and
// the split line, over two real panels on real folders.
#include "AppTestUtil.h"
#include "BivFolderBrowser.h"
#include "FolderView.h"
#include "fMain.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mSettings.h"
#include "testsupport/TestHome.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace biv::test;

namespace {

QString work() {
    return TestHome::current()->work();
}

cFolderView* viewOf(BivFolderBrowser* panel) {
    return panel->findChild<cFolderView*>();
}

QStringList namesShown(BivFolderBrowser* panel) {
    QStringList names;
    cFolderView* view = viewOf(panel);
    if (!view)
        return names;
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->index(r, 0).data(Qt::EditRole).toString();
    return names;
}

bool showsFolder(BivFolderBrowser* panel, const QString& folder) {
    cFolderView* view = viewOf(panel);
    return panel->SelFolder_URL() == folder && view && !view->isLoading();
}

// A program folder with this build's files and stand-in plug-ins, and settings that
// put the panels on two folders.
fMain* startProgram(const QString& left, const QString& right, int leftStyle = 3, int rightStyle = 3) {
    const QString app = work() + "/app";
    QDir().mkpath(app);
    for (const QFileInfo& fi : QDir(BIV_BIN_DIR).entryInfoList(QDir::Files))
        QFile::link(fi.absoluteFilePath(), app + "/" + fi.fileName());
    for (const QString lib : {"BivFtpEx.so", "BivMailEx.so", "BivPackEx.so"}) {
        QFile::remove(app + "/" + lib);
        QFile::remove(app + "/lib" + lib);
        const QString dir =
            QString(lib == QLatin1String("BivPackEx.so") ? BIV_FAKE_PACK_DIR : BIV_FAKE_PLUGIN_DIR);
        QFile::link(dir + "/" + lib, app + "/" + lib);
    }
    apptest::MarkStartedBefore();
    cRegistry reg;
    const QString panels = kSettingsKey + "Panels";
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, left);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, right);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LStyle", REG_DWORD, leftStyle);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RStyle", REG_DWORD, rightStyle);
    if (!MainWith({app, {}}))
        return nullptr;
    fMain* main = MainForm();
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main);
    waitUntil([&] { return showsFolder(main->GetBivBR(0), left) && showsFolder(main->GetBivBR(1), right); });
    return main;
}

// Two folders with a few files each.
struct Folders {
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

void select(BivFolderBrowser* panel, const QStringList& names) {
    QString list;
    for (const QString& n : names)
        list += n + "\r\n";
    panel->SetSelectedFiles(list);
    QString first;
    waitUntil([&] { return panel->GetSelectedCount(first) == names.size(); });
    pump(150); // the panel tells the window about the selection
}

void chooseMenuItem(fMain* main, QMenu* menu, QAction* item) {
    click(main->menuBar(), main->menuBar()->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    waitUntil([&] { return !menu->isVisible(); });
}

void press(fMain* main, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main;
    QTest::keyClick(target, key, mods);
}

} // namespace

TEST(MainWindow, SplitLineLaysThePanelsOutAndKeepsDragsWithinLimits) {
    Folders f;
    fMain* main = startProgram(f.left, f.right);
    ASSERT_TRUE(main);
    ProgramSettings().SplitFactor = 50;
    main->resize(801 + (main->width() - main->panelArea->width()), 600);
    ASSERT_TRUE(waitUntil([&] { return main->panelArea->width() == 801; }));
    main->Form_Resize();
    const int top = main->Picture2->height() + 2;
    EXPECT_EQ(main->GetBivBR(0)->geometry(), QRect(0, top, 399, main->panelArea->height() - top));
    EXPECT_EQ(main->InVisLine->geometry(), QRect(399, top, 3, main->panelArea->height() - top));
    EXPECT_EQ(main->GetBivBR(1)->geometry(), QRect(402, top, 399, main->panelArea->height() - top));

    main->resize(1000 + (main->width() - main->panelArea->width()), 600);
    ASSERT_TRUE(waitUntil([&] { return main->panelArea->width() == 1000; }));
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
        const QPoint start(1, line->height() / 2);
        QTest::mousePress(line, Qt::LeftButton, {}, start);
        EXPECT_TRUE(main->DragLine->isVisible());
        const QPoint to(d.releaseAt - line->x(), line->height() / 3);
        QTest::mouseMove(line, to);
        EXPECT_EQ(main->DragLine->x(), d.releaseAt) << d.tip;
        EXPECT_TRUE(main->txtTip->isVisible());
        EXPECT_EQ(main->txtTip->text(), d.tip);
        EXPECT_EQ(main->txtTip->pos(), line->mapTo(main->panelArea, to) + QPoint(5, 7));
        QTest::mouseRelease(line, Qt::LeftButton, {}, to);
        EXPECT_FALSE(main->DragLine->isVisible());
        EXPECT_FALSE(main->txtTip->isVisible());
        EXPECT_EQ(ProgramSettings().SplitFactor, d.factor) << d.tip;
        const fMain::SplitGeometry g = fMain::ComputeSplit(1000, d.factor);
        EXPECT_EQ(main->GetBivBR(0)->width(), g.left);
        EXPECT_EQ(main->GetBivBR(1)->x(), g.rightX);
        EXPECT_EQ(main->InVisLine->x(), g.left);
    }
    main->close();
}
