/*
 * Checks BivShellNotify against real file operations in the test home's work folder. While
 * started, it must raise this program's folder creation and rename in that order, then a change
 * made by a plain file write in a watched folder. Once stopped, it must raise nothing more.
 */
#include "notify/BivShellNotify.h"
#include "shell/mmFileOper.h"

#include "platform/Namespace.h"

#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
struct Event {
    QString kind, name1, path1, path2;
    bool pidl1;
};
} // namespace

TEST(BivShellNotify, RaisesEveryChangeWithItsItemsWhileStarted) {
    const QString w = biv::test::TestHome::current()->work();
    BivShellNotify n;
    QList<Event> got;
    QObject::connect(&n, &BivShellNotify::ShellNotify,
                     [&](const QString& kind, const biv::ItemIdList& p1, const QString& name1,
                         const QString& path1, const QString&, const biv::ItemIdList&, const QString&,
                         const QString& path2, const QString&) {
                         // Only whether the first item-ID list is non-null is kept, not the list
                         // itself.
                         got.append({kind, name1, path1, path2, !p1.isNull()});
                     });
    n.StartNotify();
    ASSERT_TRUE(mmFileOper::MakeFolderPath(w + "/New"));
    ASSERT_TRUE(mmFileOper::RenameItem(nullptr, w + "/New", w + "/Newer"));
    // Changes arrive asynchronously, so the test waits for the count instead of reading got at
    // once.
    ASSERT_TRUE(biv::test::waitUntil([&] { return got.size() >= 2; }));
    EXPECT_EQ(got[0].kind, "MKDIR");
    EXPECT_EQ(got[0].name1, "New");
    EXPECT_EQ(got[0].path1, w + "/New");
    EXPECT_TRUE(got[0].pidl1);
    EXPECT_EQ(got[1].kind, "RENAMEFOLDER");
    EXPECT_EQ(got[1].path2, w + "/Newer");

    // A watched folder reports what other programs do in it.
    n.WatchFolder(w + "/Newer");
    // The file is written directly, not through mmFileOper, and the event must name the watched
    // folder as UPDATEDIR rather than the new file.
    biv::test::writeFile(w + "/Newer/outside.txt", "x");
    ASSERT_TRUE(biv::test::waitUntil([&] { return got.size() >= 3; }));
    EXPECT_EQ(got.last().kind, "UPDATEDIR");
    EXPECT_EQ(got.last().path1, w + "/Newer");

    n.StopNotify();
    const int seen = int(got.size());
    ASSERT_TRUE(mmFileOper::MakeFolderPath(w + "/Later"));
    // With the subscription gone, pumping events must add nothing for the new folder.
    biv::test::pump(200);
    EXPECT_EQ(got.size(), seen);
}
