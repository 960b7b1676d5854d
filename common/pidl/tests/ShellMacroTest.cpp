/*
 * Checks the macros against real folders made under the test home's work directory: list sizes,
 * cutting and joining with the free flags, path round trips and the case-sensitive path walk,
 * child lookup, enumeration, the binding fallback and namespace texts.
 */
#include "pidl/mmShellMacro.h"

#include "testsupport/TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace mmShellMacro;
using biv::ItemIdList;

TEST(mmShellMacro, ListsAreMeasuredCutAndJoined) {
    const QString w = biv::test::TestHome::current()->work();
    QDir().mkpath(w + "/x/y");
    ItemIdList l = PathToPidl(nullptr, w + "/x/y");
    ASSERT_FALSE(l.isNull());
    // The desktop list takes two bytes while the null list takes none, so the two are distinct
    // values.
    EXPECT_EQ(GetPIDLSize(ItemIdList::desktop()), 2);
    EXPECT_EQ(GetPIDLSize(ItemIdList()), 0);
    // An index past the end and -1 both select the last item.
    EXPECT_EQ(GetItemIDAt(l, 99), GetItemIDAt(l, -1));
    ItemIdList empty = ItemIdList::desktop();
    EXPECT_TRUE(GetParentPidl(empty, false, false).isNull());
    EXPECT_TRUE(GetParentPidl(empty, true, false).isDesktop());
    ItemIdList one = GetItemIDAt(l, 1);
    // The parent of a one-item list is the two-byte desktop list, and bFreeInput empties "one".
    EXPECT_EQ(GetPIDLSize(GetParentPidl(one, false, true)), 2);
    EXPECT_TRUE(one.isNull()); // freed by the call
    ItemIdList none, copy = l;
    EXPECT_EQ(CombinePidls(none, copy, false, true), l);
    EXPECT_TRUE(copy.isNull());
    ItemIdList f = l;
    EXPECT_TRUE(FreePIDL(f).isNull());
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(PidlToBytes(l), l.bytes());
}

TEST(mmShellMacro, PathsAndNames) {
    const QString w = biv::test::TestHome::current()->work();
    QDir().mkpath(w + "/Data/Sub");
    EXPECT_EQ(GetPathFromPidl(PathToPidl(nullptr, "/")), "/");
    // The drives folder has no file-system path, so no separator is added to its empty text.
    EXPECT_EQ(GetPathFromPidl(GetSpecialFolderPidl(nullptr, biv::SpecialFolder::Drives)), "");
    EXPECT_EQ(GetPathFromPidl(PathToPidl(nullptr, w + "/Data")), w + "/Data/");
    EXPECT_EQ(PathToPidl(nullptr, w + "/Data/"), PathToPidl(nullptr, w + "/Data"));
    EXPECT_TRUE(PathToPidl(nullptr, "").isNull());
    EXPECT_TRUE(PathToPidl(nullptr, w + "/nothing").isNull());
    // Names tell case apart: a missing "DATA" is not its existing neighbour "Data".
    EXPECT_TRUE(PathToPidl(nullptr, w + "/DATA").isNull());
    // "sub" differs from the existing "Sub" only in case, so the walk refuses it.
    EXPECT_TRUE(PathToPidl(nullptr, w + "/Data/sub").isNull());
    ItemIdList data = PathToPidl(nullptr, w + "/Data");
    // Child lookup by name ignores case, unlike the path walk, so "SUB" finds "Sub".
    ItemIdList sub = FindChildPidl(data, "SUB");
    EXPECT_EQ(GetPathFromPidl(sub), w + "/Data/Sub/");
    EXPECT_TRUE(FindChildPidl(data, "nope").isNull());
    EXPECT_TRUE(CanEnumPath(nullptr, w + "/Data"));
    EXPECT_FALSE(CanEnumPath(nullptr, w + "/nothing"));
    EXPECT_EQ(GetItemDisplayName(GetDesktopShellFolder(), GetSpecialFolderPidl(nullptr, 17), 1), "Computer");
    // A folder that cannot be bound falls back to the desktop.
    EXPECT_TRUE(
        BindToFolder(GetDesktopShellFolder(), PathToPidl(nullptr, w + "/nothing")).pidl().isDesktop());
    EXPECT_TRUE(GetNamespacePath(w + "/Data").startsWith("Desktop\\Computer\\"));
    EXPECT_TRUE(GetNamespacePath(w + "/Data").endsWith("\\Data"));
    // The hierarchy text ends each level with a backslash, so it equals the namespace path plus
    // one.
    EXPECT_EQ(GetHierarchyText(data), GetNamespacePath(w + "/Data") + "\\");
}
