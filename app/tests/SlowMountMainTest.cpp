// The main window with a panel on a FUSE file system whose calls hang: it starts there,
// keeps answering (no gap over 100 ms in a 10 ms timer, waits for a free core aside) while
// the panel says the folder is loading, then unavailable, and closes without waiting for
// the mount, keeping the folder in its settings.
#include "AppTestUtil.h"
#include "BivFolderBrowser.h"
#include "FolderView.h"
#include "fMain.h"
#include "mMain.h"
#include "mSettings.h"
#include "registry/cRegistry.h"
#include "testsupport/FuseFixture.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

using namespace biv::test;

TEST(SlowMountMain, StartsOnAHangingFolderAndClosesWithoutWaitingForIt) {
    const QString why = FuseFixture::unavailableReason();
    if (!why.isEmpty())
        GTEST_SKIP() << "FUSE cannot be used here: " << why.toStdString();
    const QString work = TestHome::current()->work();
    const QString stuck = QDir::homePath() + "/stuck/";
    const QString right = work + "/right/";
    ASSERT_TRUE(writeFile(right + "r.txt", "right"));
    FuseFixture fs;
    FuseFixture::Options o;
    o.blocked = true;
    ASSERT_TRUE(fs.mount(stuck, o)) << fs.error().toStdString();

    // The program's folder with this build's files; settings that put the left panel there.
    const QString app = work + "/app";
    QDir().mkpath(app);
    for (const QFileInfo& fi : QDir(BIV_BIN_DIR).entryInfoList(QDir::Files))
        QFile::link(fi.absoluteFilePath(), app + "/" + fi.fileName());
    apptest::MarkStartedBefore();
    cRegistry reg;
    const QString panels = kSettingsKey + "Panels";
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, stuck);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, right);

    // The longest time the event loop went without running a 10 ms timer, less the time the
    // UI thread only waited for a free core (another program's doing on a loaded machine).
    auto runQueueWaitMs = [] {
        QFile f("/proc/thread-self/schedstat");
        return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(1).toLongLong() / 1000000 : 0;
    };
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, lastWait = 0;
    QTimer probe;
    probe.setInterval(10);
    auto tick = [&] {
        const qint64 now = clock.elapsed(), wait = runQueueWaitMs();
        longest = std::max(longest, now - last - (wait - lastWait));
        last = now;
        lastWait = wait;
    };
    QObject::connect(&probe, &QTimer::timeout, tick);

    ASSERT_TRUE(MainWith({app, {}}));
    fMain* main = MainForm();
    BivFolderBrowser* left = main->GetBivBR(0);
    BivFolderBrowser* other = main->GetBivBR(1);
    clock.start();
    lastWait = runQueueWaitMs();
    probe.start();
    EXPECT_TRUE(waitUntil([&] { return left->statusText().startsWith("LOADING"); }, 3000))
        << left->statusText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return left->statusText().contains("IS CURRENTLY UNAVAILABLE"); }, 6000))
        << left->statusText().toStdString();
    EXPECT_EQ(left->SelFolder_URL(), stuck);
    EXPECT_TRUE(waitUntil([&] { return other->folderView()->model()->rowCount() == 1; }));
    // The window's commands follow the panels as they change, asking nothing that hangs.
    left->setFocus();
    left->ThisGotFocus();
    pump(200);

    probe.stop();
    tick();
    EXPECT_LT(longest, 100);

    // Closing does its own work (the panels, the web view, the settings), the same with or
    // without the hanging mount; it no longer waits for the mount, which does not answer
    // for a minute.
    QElapsedTimer closing;
    closing.start();
    main->close();
    EXPECT_LT(closing.elapsed(), 3000);
    // The folder stays the left panel's for the next start.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, QString()).toString(), stuck);
}
