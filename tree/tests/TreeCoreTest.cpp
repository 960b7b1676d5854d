/*
 * Tests the tree's non-window parts against real folders made under the test home's work folder.
 * They cover the refresh queue's coverage rule, natural ordering, sub-folder listing with
 * attributes and order, the desktop's places, placesOf and isInTrash, and the folder name check.
 * Several tests create folders and symlinks on disk, and one sleeps so a folder's cached answer
 * comes into play.
 */
#include "TreeCore.h"
#include "TreeShellOps.h"
#include "platform/Namespace.h"
#include "platform/Trash.h"

#include "testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace biv;
using namespace biv::tree;

namespace {
QString work() {
    return biv::test::TestHome::current()->work();
}
} // namespace

// Traced example: after "D\\A\\x" and "D\\B", adding "D\\A\\" strips the separator, drops the
// covered "D\\A\\x" and appends "D\\A", so B comes before A. The last case adds nothing at all.
TEST(TreeCore, RefreshQueueKeepsOnlyTheTopmostFolders) {
    const struct {
        QStringList added;
        QStringList queue;
    } cases[] = {
        {{"D\\Data\\Sub", "D\\Data"}, {"D\\Data"}},
        {{"D\\Data", "D\\Data\\Sub\\"}, {"D\\Data"}},
        {{"D\\A\\x", "D\\B", "D\\A\\"}, {"D\\B", "D\\A"}},
        {{"D\\Data\\", "D\\Data"}, {"D\\Data"}},
        // A name that merely starts like a queued one is another folder.
        {{"D\\Database", "D\\Data"}, {"D\\Database", "D\\Data"}},
        {{"D\\Data", "D\\Database\\x"}, {"D\\Data", "D\\Database\\x"}},
        // Names differ by case on this system.
        {{"D\\data\\Sub", "D\\Data"}, {"D\\data\\Sub", "D\\Data"}},
        {{"", "\\"}, {}},
    };
    for (const auto& c : cases) {
        cColShell q;
        for (const QString& t : c.added)
            q.Add(t);
        EXPECT_EQ(q.items(), c.queue) << c.added.join(" + ").toStdString();
    }
}

TEST(TreeCore, NamesSortNaturally) {
    QStringList names{"file10", "File2", "file1", "b", "A", "file02", "x9y10", "x9y9", "file2"};
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return naturalCompare(a, b) < 0; });
    // "File2", "file02" and "file2" are equal by digit value and by case-free text, so the exact
    // comparison orders them: 'F' before 'f', and '0' before '2'.
    EXPECT_EQ(names, (QStringList{"A", "b", "file1", "File2", "file02", "file2", "file10", "x9y9", "x9y10"}));
    EXPECT_EQ(naturalCompare("same", "same"), 0);
}

TEST(TreeCore, SubfolderMarksFollowTheirFolders) {
    // A folder of files is read once for its mark; what is added to it later still counts.
    const QString d = work() + "/marks";
    // "files" holds only plain files, so its node must start without the sub-folder mark.
    QDir().mkpath(d + "/files");
    QDir().mkpath(d + "/target");
    for (int i = 0; i < 50; ++i)
        biv::test::writeFile(d + QString("/files/f%1.txt").arg(i), "x");
    // Lists the parent afresh on each call. If no "files" node is found, it records a failure and
    // returns false.
    auto marked = [&] {
        for (const ChildFolder& c : listSubfolders(Namespace::fromPath(d)).children)
            if (c.name == "files")
                return bool(c.attrs & ItemAttr::HasSubfolder);
        ADD_FAILURE() << "no node for the folder";
        return false;
    };
    EXPECT_FALSE(marked());
    // Once the folder has not changed for a while its answer is kept; changes still count.
    QThread::msleep(3100);
    EXPECT_FALSE(marked());
    EXPECT_FALSE(marked());
    // A symlink to a folder inside "files" must turn the mark on, even after the answer was kept.
    // Removing the link turns it off, and a real sub-folder turns it on again.
    ASSERT_EQ(::symlink(QFile::encodeName(d + "/target").constData(),
                        QFile::encodeName(d + "/files/link").constData()),
              0);
    EXPECT_TRUE(marked());
    ASSERT_TRUE(QFile::remove(d + "/files/link"));
    EXPECT_FALSE(marked());
    QDir().mkpath(d + "/files/sub");
    EXPECT_TRUE(marked());
}

TEST(TreeCore, ListsSubfoldersWithTheirLooks) {
    const QString d = work() + "/list";
    for (const char* sub : {"b10", "b9/inner", ".hidden", "A", "empty"})
        QDir().mkpath(d + '/' + sub);
    biv::test::writeFile(d + "/file.txt", "not a folder");
    ASSERT_EQ(::symlink(QFile::encodeName(d + "/b9").constData(), QFile::encodeName(d + "/link").constData()),
              0);
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(d + "/dangling").constData()), 0);

    const FolderListing l = listSubfolders(Namespace::fromPath(d));
    ASSERT_TRUE(l.listed);
    QStringList names;
    for (const ChildFolder& c : l.children)
        names << c.name;
    // Hidden folders are listed, "A" sorts before "b9" regardless of case, and "b9" comes before
    // "b10" by value. The plain file and the dangling link are left out, while the link to a
    // folder is kept.
    EXPECT_EQ(names, (QStringList{".hidden", "A", "b9", "b10", "empty", "link"}));
    auto attrs = [&](const QString& name) {
        for (const ChildFolder& c : l.children)
            if (c.name == name)
                return c.attrs;
        return 0u;
    };
    EXPECT_TRUE(attrs(".hidden") & ItemAttr::Hidden);
    EXPECT_TRUE(attrs("b9") & ItemAttr::HasSubfolder);
    EXPECT_FALSE(attrs("empty") & ItemAttr::HasSubfolder);
    EXPECT_TRUE(attrs("link") & ItemAttr::Link);
    EXPECT_TRUE(attrs("link") & ItemAttr::HasSubfolder);
    // Index 1 is "A", whose rel is a single Folder item naming it.
    EXPECT_EQ(l.children[1].rel, ItemIdList::item(ItemKind::Folder, "A"));
    // The tree's own description of an item agrees with the namespace's.
    EXPECT_EQ(describe(Namespace::fromPath(d + "/b9")).attrs,
              Namespace::attributes(Namespace::fromPath(d + "/b9")));

    // A path that does not exist can neither be listed nor pass canList.
    EXPECT_FALSE(listSubfolders(Namespace::fromPath(d + "/gone/", false)).listed);
    EXPECT_FALSE(canList(Namespace::fromPath(d + "/gone/", false)));
    EXPECT_TRUE(canList(Namespace::fromPath(d)));
}

TEST(TreeCore, TheDesktopListsItsPlacesBeforeItsFolders) {
    QDir().mkpath(Namespace::desktopPath() + "/On the desk");
    const FolderListing l = listSubfolders(ItemIdList::desktop());
    ASSERT_TRUE(l.listed);
    // Exactly four children: Home, Computer and Network, then the one folder made on the test
    // desktop.
    ASSERT_EQ(l.children.size(), 4);
    EXPECT_EQ(l.children[0].icon, NodeIcon::Home);
    EXPECT_EQ(l.children[1].icon, NodeIcon::Computer);
    EXPECT_EQ(l.children[2].icon, NodeIcon::Network);
    EXPECT_EQ(l.children[3].name, "On the desk");
    EXPECT_EQ(l.children[3].rel, ItemIdList::item(ItemKind::Folder, "On the desk"));
}

TEST(TreeCore, PlacesOfAFolderAndTrashPaths) {
    const QString p = QDir::homePath() + "/work/x";
    const QList<ItemIdList> places = placesOf(p);
    // Two places only, the drive and Home; there is no Desktop entry, since the path is not under
    // the desktop.
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(Namespace::pathOf(places[0]), p);
    EXPECT_EQ(places[1], ItemIdList::item(ItemKind::Home, {}) + ItemIdList::item(ItemKind::Folder, "work") +
                             ItemIdList::item(ItemKind::Folder, "x"));
    // A folder that is gone still ends in a folder item.
    EXPECT_EQ(places[0].kindAt(-1), ItemKind::Folder);

    const struct {
        QString path;
        bool inTrash;
    } cases[] = {
        {Trash::homeTrash(), true},
        {Trash::homeTrash() + "/files/old", true},
        {"/media/usb/.Trash-" + QString::number(::getuid()) + "/files/x", true},
        {"/media/usb/.Trash/1000", true},
        {Trash::homeTrash() + "-not", false},
        {QDir::homePath() + "/Trash", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isInTrash(c.path), c.inTrash) << c.path.toStdString();
}

TEST(TreeCore, FolderNamesFromTheUserAreSingleComponents) {
    // QString(300, 'x') encodes to 300 bytes, over the 255-byte limit. The good names show that a
    // backslash and "..." are allowed.
    for (const QString& bad : {QString(), QString("a/b"), QString("."), QString(".."), QString(300, 'x'),
                               QString("a") + QChar(0) + "b"})
        EXPECT_FALSE(shellops::folderNameProblem(bad).isEmpty()) << bad.toStdString();
    for (const QString& good : {QString("New Folder"), QString(".config"), QString("a\\b"), QString("...")})
        EXPECT_TRUE(shellops::folderNameProblem(good).isEmpty()) << good.toStdString();
}
