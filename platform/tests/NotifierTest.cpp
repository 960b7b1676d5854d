/*
 * Tests that ChangeNotifier delivers the changes made by file operations to the subscribers of the
 * folders they touch, that a watched folder reports files made outside the program until the
 * subscriber's context object is destroyed, and that mounts coming and going reach subscribeAll
 * listeners. Deliveries arrive later, so each check waits for them with waitUntil or pumps events
 * for a fixed time.
 */
#include "platform/ChangeNotifier.h"
#include "platform/FileOperation.h"

#include "FsTestUtil.h"
#include "testsupport/TestHome.h"

#include <gtest/gtest.h>

using namespace biv;

namespace {
QString work() {
    return biv::test::TestHome::current()->work();
}
} // namespace

TEST(ChangeNotifier, EngineChangesReachTheFoldersTheyTouch) {
    fstest::write(work() + "/src/f.txt", "f");
    fstest::write(work() + "/src/d/g.txt", "g");
    QDir().mkpath(work() + "/dst");
    QObject ctx;
    QStringList inDst, inSrc, all;
    // Both folder subscriptions pass false as their last argument; what they receive here comes
    // from the copy and the rename themselves.
    ChangeNotifier::instance().subscribe(
        work() + "/dst", &ctx,
        [&](const ShellChange& c) { inDst << c.kindText() + " " + QFileInfo(c.path).fileName(); }, false);
    // The trailing separator must not matter: the rename below has to reach this subscription for
    // "src".
    ChangeNotifier::instance().subscribe(
        work() + "/src/", &ctx,
        [&](const ShellChange& c) { inSrc << c.kindText() + " " + QFileInfo(c.path).fileName(); }, false);
    ChangeNotifier::instance().subscribeAll(&ctx, [&](const ShellChange& c) { all << c.kindText(); });
    ASSERT_TRUE(
        fstest::runOp(FileOpKind::Copy, {work() + "/src/f.txt", work() + "/src/d"}, {work() + "/dst"}, 0x14)
            .ok);
    ASSERT_TRUE(biv::test::waitUntil([&] { return inDst.size() >= 2; }));
    // The destination subscriber hears only of its direct children, the copied file and the made
    // folder, while subscribeAll also sees the creation of d/g.txt; copying out of src reports
    // nothing to src.
    EXPECT_EQ(inDst, (QStringList{"CREATE f.txt", "MKDIR d"}));
    EXPECT_TRUE(inSrc.isEmpty());
    EXPECT_EQ(all.count("CREATE"), 2); // d/g.txt too
    inSrc.clear();
    ASSERT_TRUE(fstest::runOp(FileOpKind::Rename, {work() + "/src/d"}, {work() + "/src/e"}, 0).ok);
    ASSERT_TRUE(biv::test::waitUntil([&] { return !inSrc.isEmpty(); }));
    // Renaming a folder reaches its parent's subscriber as RENAMEFOLDER under the old name.
    EXPECT_EQ(inSrc, QStringList{"RENAMEFOLDER d"});
}

TEST(ChangeNotifier, WatchedFoldersReportOutsideChangesUntilTheSubscriberGoes) {
    QDir().mkpath(work() + "/w");
    int updates = 0;
    auto ctx = std::make_unique<QObject>();
    // Unlike the subscriptions above this one uses the default last argument, and it hears of a
    // file written with no file operation.
    ChangeNotifier::instance().subscribe(work() + "/w", ctx.get(), [&](const ShellChange& c) {
        if (c.kind == ChangeKind::UpdateDir)
            ++updates;
    });
    fstest::write(work() + "/w/outside.txt", "made by someone else");
    EXPECT_TRUE(biv::test::waitUntil([&] { return updates > 0; }));
    // Destroying the context object ends the subscription: after 300 ms of events a new file has
    // brought no further update.
    ctx.reset();
    const int seen = updates;
    fstest::write(work() + "/w/more.txt", "m");
    biv::test::pump(300);
    EXPECT_EQ(updates, seen);
}

TEST(ChangeNotifier, MountsAddedAndRemovedAreAnnounced) {
    QObject ctx;
    QStringList drives;
    ChangeNotifier::instance().subscribeAll(&ctx, [&](const ShellChange& c) {
        if (c.kind == ChangeKind::DriveAdd || c.kind == ChangeKind::DriveRemoved)
            drives << c.kindText() + " " + c.path;
    });
    const QString mp = QDir::homePath() + "/ramdisk";
    {
        // A 1m mount at the home folder; when mounting fails the test is skipped, and leaving the
        // block takes the mount down, which the second wait expects.
        fstest::TmpMount m(mp, "1m");
        if (!m.ok)
            GTEST_SKIP() << "mounting is not permitted here";
        EXPECT_TRUE(biv::test::waitUntil([&] { return drives.contains("DRIVEADD " + mp); }, 8000));
    }
    EXPECT_TRUE(biv::test::waitUntil([&] { return drives.contains("DRIVEREMOVED " + mp); }, 8000));
}
