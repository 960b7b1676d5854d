/*
 * Tests that turn paths into item-id lists and back, list the desktop, folders and drives, and
 * build the backslash-separated hierarchy texts, each against a test home whose work folder every
 * test fills for itself. The mount-table test hands parseDrives made-up mount and fstab texts, so
 * the drive list, the drive types and the mapping of network paths are checked apart from the
 * machine's own mounts. The other drive and hierarchy checks read the real drives through driveOf,
 * drives and nextDriveRoot, so their expected values are built from what those calls return.
 */
#include "platform/Namespace.h"
#include "platform/Drives.h"

#include "FsTestUtil.h"
#include "testsupport/TestHome.h"

#include <gtest/gtest.h>

using namespace biv;
namespace NS = biv::Namespace;

TEST(Namespace, PathsMapToListsAndBack) {
    const QString work = biv::test::TestHome::current()->work();
    QDir().mkpath(work + "/a b/c");
    fstest::write(work + "/a b/c/f.txt", "x");
    // Each path, the file and "/" included, must give back exactly the text it came from, and
    // every list has Computer as item 1 and a drive as item 2, even for folders inside the home
    // folder.
    for (const QString& p : {work, work + "/a b", work + "/a b/c", work + "/a b/c/f.txt", QString("/")}) {
        ItemIdList l = NS::fromPath(p);
        ASSERT_FALSE(l.isNull()) << p.toStdString();
        EXPECT_EQ(NS::pathOf(l), p) << p.toStdString();
        EXPECT_EQ(l.kindAt(1), ItemKind::Computer);
        EXPECT_EQ(l.kindAt(2), ItemKind::Drive);
    }
    // A trailing separator names the same place; a missing path names none.
    EXPECT_EQ(NS::fromPath(work + "/a b/"), NS::fromPath(work + "/a b"));
    EXPECT_TRUE(NS::fromPath(work + "/missing").isNull());
    // The false argument gives a list for a path that does not exist, where the one-argument call
    // gives a null list.
    EXPECT_FALSE(NS::fromPath(work + "/missing", false).isNull());
    // The drive root is the drive's own list.
    EXPECT_EQ(NS::fromPath("/").count(), 2);
    // A file URL with a percent-encoded space parses to the same list as the plain path with the
    // space.
    EXPECT_EQ(NS::parse("file://" + work + "/a%20b"), NS::fromPath(work + "/a b"));
}

TEST(Namespace, VirtualFoldersHaveNoPathAndDesktopIsTheDesktopFolder) {
    // Only Desktop and Profile resolve to folders on disk here: Computer and Network have an empty
    // path, and History gives a null list.
    EXPECT_EQ(NS::pathOf(ItemIdList::desktop()), biv::test::TestHome::current()->root() + "/Desktop");
    EXPECT_EQ(NS::pathOf(NS::specialFolder(SpecialFolder::Drives)), "");
    EXPECT_EQ(NS::pathOf(NS::specialFolder(SpecialFolder::Network)), "");
    EXPECT_TRUE(NS::specialFolder(SpecialFolder::Desktop).isDesktop());
    EXPECT_TRUE(NS::specialFolder(SpecialFolder::History).isNull());
    EXPECT_EQ(NS::pathOf(NS::specialFolder(SpecialFolder::Profile)), QDir::homePath());
    // Computer has no path but still carries the Folder attribute.
    EXPECT_TRUE(NS::attributes(NS::specialFolder(SpecialFolder::Drives)) & ItemAttr::Folder);
}

TEST(Namespace, DesktopListsItsPlacesThenItsItems) {
    const QString desk = NS::desktopPath();
    fstest::write(desk + "/note.txt", "n");
    QDir().mkpath(desk + "/Projects");
    QStringList names;
    for (const ItemIdList& c : NS::children(ItemIdList::desktop()))
        names << NS::displayName(c);
    // The three places come first in fixed order, then the Desktop folder's entries, folders
    // before files.
    EXPECT_EQ(names, (QStringList{"Home", "Computer", "Network", "Projects", "note.txt"}));
    // findChild matches the display name without regard to case: "PROJECTS" finds "Projects".
    ItemIdList proj = NS::findChild(ItemIdList::desktop(), "PROJECTS");
    ASSERT_FALSE(proj.isNull());
    EXPECT_EQ(NS::pathOf(proj), desk + "/Projects");
    // Computer lists the drives, the root first.
    QList<ItemIdList> drives = NS::children(NS::specialFolder(SpecialFolder::Drives));
    ASSERT_FALSE(drives.isEmpty());
    // The first child of Computer is the drive mounted at "/".
    EXPECT_EQ(drives.first().nameAt(1), "/");
}

TEST(Namespace, FoldersListFoldersFirstAndKnowTheirAttributes) {
    const QString w = biv::test::TestHome::current()->work();
    fstest::write(w + "/b.txt", "b");
    fstest::write(w + "/.hidden", "h");
    QDir().mkpath(w + "/Z/sub");
    QDir().mkpath(w + "/a");
    ItemIdList wl = NS::fromPath(w);
    QStringList all, folders;
    for (const ItemIdList& c : NS::children(wl))
        all << c.nameAt(1);
    for (const ItemIdList& c : NS::children(wl, EnumFlag::Folders))
        folders << c.nameAt(1);
    // Folders come before files and "a" sorts before "Z", so case is ignored; hidden entries are
    // listed like any other.
    EXPECT_EQ(all, (QStringList{"a", "Z", ".hidden", "b.txt"}));
    EXPECT_EQ(folders, (QStringList{"a", "Z"}));
    const quint32 z = NS::attributes(NS::fromPath(w + "/Z"));
    const quint32 a = NS::attributes(NS::fromPath(w + "/a"));
    EXPECT_TRUE(z & ItemAttr::Folder);
    // Z holds "sub", so it reports HasSubfolder; "a" is empty and does not.
    EXPECT_TRUE(z & ItemAttr::HasSubfolder);
    EXPECT_FALSE(a & ItemAttr::HasSubfolder);
    EXPECT_TRUE(NS::attributes(NS::fromPath(w + "/.hidden")) & ItemAttr::Hidden);
    EXPECT_FALSE(NS::attributes(NS::fromPath(w + "/b.txt")) & ItemAttr::Folder);
}

TEST(Namespace, HierarchyTexts) {
    const QString w = biv::test::TestHome::current()->work();
    QDir().mkpath(w + "/x/y");
    // A hierarchy text starts at Desktop, goes through Computer and the drive's display name, and
    // ends with a backslash.
    const QString rootDrive = "Desktop\\Computer\\" + driveOf("/").displayName() + "\\";
    EXPECT_EQ(NS::hierarchyText(NS::fromPath("/")), rootDrive);
    EXPECT_EQ(NS::hierarchyText(ItemIdList::desktop()), "Desktop\\");
    const DriveInfo d = driveOf(w);
    // The expected text takes what follows the drive's mount point, leading slashes dropped: with
    // a mount point "/home" and a path "/home/t/x/y" that is "t/x/y", and then "t\x\y".
    QString rest = (w + "/x/y").mid(d.mountPoint.size());
    while (rest.startsWith('/'))
        rest.remove(0, 1);
    EXPECT_EQ(NS::namespacePath(w + "/x/y"),
              "Desktop\\Computer\\" + d.displayName() + "\\" + rest.replace('/', '\\'));
    EXPECT_EQ(NS::namespacePath(w + "/nothing"), "");
    EXPECT_EQ(NS::hierarchyText(NS::fromPath(w + "/x/y")), NS::namespacePath(w + "/x/y") + "\\");
}

TEST(Drives, MountTableBecomesTheDriveList) {
    // Fields of each line: mount id, parent id, device, root inside the file system, mount point,
    // options, "-", type and source. "\040" stands for a space in the mount point.
    const QByteArray info = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "22 21 0:5 / /proc rw - proc proc rw\n"
                            "23 21 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
                            "24 21 0:40 / /mnt/share rw - nfs4 srv:/export rw\n"
                            "25 21 0:41 / /home/u/ram rw - tmpfs tmpfs rw\n"
                            "26 21 0:42 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                            "27 21 8:2 /sub /data rw - ext4 /dev/sda2 rw\n"
                            "28 21 8:3 / /boot rw - ext4 /dev/sda3 rw\n";
    const QByteArray fstab = "/dev/sr0 /media/cdrom0 udf,iso9660 user,noauto 0 0\n";
    QList<DriveInfo> d = parseDrives(info, fstab, "/home/u");
    QStringList mps;
    for (const DriveInfo& x : d)
        mps << x.mountPoint;
    // Five drives remain: /proc, /run/user/1000, /data (a mount of the subfolder /sub) and /boot
    // are dropped, the tmpfs under the home "/home/u" is kept, and the fstab CD entry comes last.
    EXPECT_EQ(mps, (QStringList{"/", "/media/usb stick", "/mnt/share", "/home/u/ram", "/media/cdrom0"}));
    EXPECT_EQ(d[0].displayName(), "File System (/)");
    EXPECT_EQ(d[1].type, DriveInfo::Type::Removable);
    EXPECT_TRUE(d[2].isNetwork());
    // The fstab entry is not mounted, so it is listed but not ready.
    EXPECT_FALSE(d[4].ready);

    const QByteArray net = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "30 21 0:50 / /mnt/team rw - cifs //FileServer/Team rw\n"
                           "31 21 0:51 / /mnt/pub rw - nfs4 nas:/export/pub rw\n";
    const QList<DriveInfo> nd = parseDrives(net, {}, "/home/u");
    // The UNC path matches the cifs source //FileServer/Team although its case differs, and the
    // rest of the path is appended below the mount point.
    EXPECT_EQ(mapUncPath("\\\\fileserver\\team\\Plans\\q1.txt", nd), "/mnt/team/Plans/q1.txt");
    // The nfs export nas:/export/pub is reached by the share name "pub"; another share, or a path
    // that is not a UNC path, maps to nothing.
    EXPECT_EQ(mapUncPath("\\\\nas\\pub", nd), "/mnt/pub");
    EXPECT_EQ(mapUncPath("\\\\nas\\other", nd), "");
    EXPECT_EQ(mapUncPath("/mnt/team", nd), "");
}

TEST(Drives, NextDriveWalksRoundTheList) {
    // Reads the real drives, so only the order and the wrap-around are checked, not which drives
    // exist.
    const QList<DriveInfo> all = drives();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.first().mountPoint, "/");
    QString cur = "/";
    QStringList seen;
    for (int i = 0; i < all.size(); ++i) {
        // After as many steps as there are drives the walk must be back at "/", so the last drive
        // leads on to the first.
        cur = nextDriveRoot(cur);
        seen << cur;
    }
    EXPECT_EQ(seen.last(), "/"); // back at the start after one round
    // driveRootOf of a path some levels down is the mount point of the drive that holds it.
    EXPECT_EQ(driveRootOf(biv::test::TestHome::current()->work() + "/x/y"),
              driveOf(biv::test::TestHome::current()->work()).mountPoint);
}

// Where the file system counts a folder's links the count answers; reading the folder
// answers everywhere. Only a link to a folder tells the two apart: reading follows it,
// the count does not see it.
TEST(Namespace, HasSubfolderByLinkCountOrByReading) {
    // "files" holds fifty files and no folder, "one" the same files plus a single subfolder,
    // "hidden" only a hidden subfolder, and "linkonly" only a link to a folder.
    const QString w = biv::test::TestHome::current()->work();
    QDir().mkpath(w + "/empty");
    for (int i = 0; i < 50; ++i) {
        fstest::write(w + QString("/files/f%1").arg(i), "x");
        fstest::write(w + QString("/one/f%1").arg(i), "x");
    }
    QDir().mkpath(w + "/one/m-sub");
    QDir().mkpath(w + "/hidden/.sub");
    fstest::write(w + "/hidden/f", "x");
    QDir().mkpath(w + "/linkonly");
    QFile::link(w + "/one", w + "/linkonly/to-one");
    // byReading is what reading the folder answers, byCount what the link count answers; a missing
    // folder and a file answer false both ways.
    struct Case {
        const char* folder;
        bool byReading, byCount;
    } cases[] = {
        {"empty", false, false},    {"files", false, false},   {"one", true, true},
        {"hidden", true, true},     {"linkonly", true, false}, {"missing", false, false},
        {"files/f1", false, false},
    };
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(w + "/one").constData(), &st), 0);
    // Where the count is kept a folder has two links plus one per subfolder, so "one" with its
    // single subfolder has 3; any other value means the file system does not keep it.
    const bool counted = st.st_nlink == 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString p = w + "/" + c.folder;
        // A false second argument makes hasSubfolder read the folder; the default must match the
        // count where it is kept and reading where it is not.
        EXPECT_EQ(NS::hasSubfolder(p, false), c.byReading);
        if (counted)
            EXPECT_EQ(NS::hasSubfolder(p), c.byCount);
        else
            EXPECT_EQ(NS::hasSubfolder(p), c.byReading);
    }
    // The skip comes after the checks, so the reading cases still ran.
    if (!counted)
        GTEST_SKIP() << "this file system does not count a folder's links";
}
