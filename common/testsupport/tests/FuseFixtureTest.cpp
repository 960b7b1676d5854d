// The FUSE fixture itself: calls on it wait while it is blocked and go on when released;
// the delay slows every call; unmounting leaves nothing mounted.
#include "testsupport/FuseFixture.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace biv::test;

namespace {

// Reports only success; an error such as EIO from a blocked call counts as false.
bool statOk(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

TEST(FuseFixture, BlockedCallsWaitUntilReleased) {
    const QString why = FuseFixture::unavailableReason();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Mounted inside the test home, so the mount point is removed along with it.
    const QString mp = TestHome::current()->root() + "/mnt";
    {
        FuseFixture fs;
        FuseFixture::Options o;
        o.blocked = true;
        o.files = 5;
        ASSERT_TRUE(fs.mount(mp, o)) << fs.error().toStdString();
        // Atomic because the worker thread writes it while this thread reads it.
        std::atomic<bool> done{false};
        std::thread t([&] {
            statOk(mp + "/sub/deeper");
            done = true;
        });
        // 400 ms is far below the 60 s default block limit, so a still-pending stat shows the call
        // waits rather than failing.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_FALSE(done.load());
        fs.release();
        t.join();
        EXPECT_TRUE(statOk(mp + "/sub/deeper"));
        EXPECT_EQ(QDir(mp + "/big").entryList(QDir::Files).size(), 5);
        // The root holds readme.txt, sub and big: 3 entries.
        EXPECT_EQ(QDir(mp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
        fs.unmount();
        EXPECT_FALSE(FuseFixture::isMounted(mp));
    }
    {
        FuseFixture fs;
        FuseFixture::Options o;
        o.delayMs = 200;
        ASSERT_TRUE(fs.mount(mp, o)) << fs.error().toStdString();
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(statOk(mp + "/readme.txt"));
        // With delayMs 200, even one stat must take at least 200 ms.
        EXPECT_GE(t.elapsed(), 200);
    }
    // The second fixture's destructor unmounted at the end of its scope.
    EXPECT_FALSE(FuseFixture::isMounted(mp));
}
