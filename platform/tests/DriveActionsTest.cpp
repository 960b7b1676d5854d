#include "platform/DriveActions.h"
#include "platform/Drives.h"

#include "FsTestUtil.h"
#include "testsupport/TestHome.h"

#include <gtest/gtest.h>

using namespace biv;

namespace {
QString work() {
    return biv::test::TestHome::current()->work();
}

QStringList devicesOf(const QList<BlockDevice>& l) {
    QStringList out;
    for (const BlockDevice& b : l)
        out << b.device + (b.optical ? ":optical" : "") + (b.hasMedium ? "" : ":empty");
    return out;
}
} // namespace

// Removable and optical drives come from the kernel's list of block devices, mounted or
// not, so that a drive without a disc keeps its door commands on a desktop that mounts
// media where it likes.
TEST(Drives, RemovableAndOpticalDevicesAreListedMountedOrNot) {
    const QString sys = work() + "/sys/block/";
    const QString uuids = work() + "/by-uuid/";
    fstest::write(sys + "sda/removable", "0\n"); // the fixed disk
    fstest::write(sys + "sda/sda1/partition", "1\n");
    fstest::write(sys + "sr0/size", "0\n");       // no disc
    fstest::write(sys + "sr1/size", "1433600\n"); // a disc
    fstest::write(sys + "sdb/removable", "1\n");  // a USB stick with two partitions, one formatted
    fstest::write(sys + "sdb/sdb1/partition", "1\n");
    fstest::write(sys + "sdb/sdb2/partition", "2\n");
    fstest::write(sys + "sdc/removable", "1\n"); // a card without partitions
    fstest::write(sys + "loop0/removable", "0\n");
    QDir().mkpath(uuids);
    for (const char* dev : {"sda1", "sdb1", "sdc"})
        QFile::link(QString("../../%1").arg(dev), uuids + QString("uuid-%1").arg(dev));
    const QList<BlockDevice> blocks = readBlockDevices(sys.chopped(1), uuids.chopped(1));
    EXPECT_EQ(devicesOf(blocks),
              (QStringList{"/dev/sdb1", "/dev/sdc", "/dev/sr0:optical:empty", "/dev/sr1:optical"}));

    // sr1 and sdc are mounted; sr0 has an fstab line; sdb1 is not mounted anywhere.
    const QByteArray info = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "30 20 11:1 / /media/u/DISC ro - iso9660 /dev/sr1 ro\n"
                            "31 20 8:32 / /media/u/CARD rw - vfat /dev/sdc rw\n";
    const QByteArray fstab = "/dev/sr0 /media/cdrom0 udf,iso9660 user,noauto 0 0\n";
    const QList<DriveInfo> all = parseDrives(info, fstab, "/home/u", {}, blocks);
    QStringList shown;
    for (const DriveInfo& d : all)
        shown << d.mountPoint + "|" + d.device + "|" + QString::number(int(d.type)) +
                     (d.ready ? "" : "|not ready") + (d.hasMedium ? "" : "|empty");
    const int removable = int(DriveInfo::Type::Removable), optical = int(DriveInfo::Type::Optical);
    EXPECT_EQ(shown, (QStringList{"/|/dev/sda1|0", QString("/media/u/DISC|/dev/sr1|%1").arg(optical),
                                  QString("/media/u/CARD|/dev/sdc|%1").arg(removable),
                                  QString("/media/cdrom0|/dev/sr0|%1|not ready|empty").arg(optical),
                                  QString("/dev/sdb1|/dev/sdb1|%1|not ready").arg(removable)}));
    // Without an fstab line the empty drive is still there, under its device.
    const QList<DriveInfo> noFstab = parseDrives(info, {}, "/home/u", {}, blocks);
    ASSERT_EQ(noFstab.size(), 5);
    EXPECT_EQ(noFstab[3].mountPoint, "/dev/sdb1");
    EXPECT_EQ(noFstab[4].mountPoint, "/dev/sr0");
    EXPECT_EQ(noFstab[4].displayName(), "CD/DVD Drive (/dev/sr0)");
    EXPECT_TRUE(DriveActions::canMount(noFstab[3]));
    EXPECT_FALSE(DriveActions::canMount(noFstab[4])); // no disc
    EXPECT_TRUE(DriveActions::canEject(noFstab[4]));
    EXPECT_TRUE(DriveActions::canUnmount(all[1]));
    EXPECT_FALSE(DriveActions::canUnmount(all[0]));
}

// Ejecting a mounted disc unmounts it first (the kernel refuses otherwise), and a
// failure of either step is told, the eject never tried after a failed unmount.
TEST(DriveActions, TheDoorOpensAfterTheDiscIsUnmountedAndFailuresAreTold) {
    DriveInfo disc;
    disc.mountPoint = "/media/u/DISC";
    disc.device = "/dev/sr0";
    disc.type = DriveInfo::Type::Optical;
    struct Case {
        const char* what;
        bool mounted;
        QString unmountSays, ejectSays;
        QStringList calls;
        QString result;
    } cases[] = {
        {"mounted", true, "", "", {"unmount", "eject"}, ""},
        {"not mounted", false, "", "", {"eject"}, ""},
        {"busy",
         true,
         "target is busy",
         "",
         {"unmount"},
         "Cannot open the door of 'DISC (/media/u/DISC)': its disc could not be unmounted: target is busy."},
        {"no tray",
         true,
         "",
         "the drive is in use",
         {"unmount", "eject"},
         "Cannot open the door of 'DISC (/media/u/DISC)': the drive is in use."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList calls;
        DriveActions::Steps s;
        s.isMounted = [&](const DriveInfo&) { return c.mounted; };
        s.unmount = [&](const DriveInfo&, const DriveActions::KeepGoing&) {
            calls << "unmount";
            return c.unmountSays;
        };
        s.eject = [&](const DriveInfo&, const DriveActions::KeepGoing&) {
            calls << "eject";
            return c.ejectSays;
        };
        EXPECT_EQ(DriveActions::openDoor(disc, {}, s), c.result);
        EXPECT_EQ(calls, c.calls);
    }
}

// The plain system path, on a real mount: no desktop mounter answers, umount takes the
// file system off, and the eject that the device refuses is told.
TEST(DriveActions, UnmountFallsBackToUmountAndTellsARefusedEject) {
    fstest::TmpMount disc(work() + "/disc", "1m");
    if (!disc.ok)
        GTEST_SKIP() << "mounting is not permitted here";
    // A desktop mounter that cannot do it.
    const QString bin = work() + "/bin/";
    fstest::write(bin + "gio", "#!/bin/sh\necho 'gio: not a gio mount' >&2\nexit 2\n");
    QFile::setPermissions(bin + "gio", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", (bin + ":").toUtf8() + path);
    DriveInfo d;
    d.mountPoint = disc.dir;
    d.device = "/dev/null"; // a device that knows no door
    d.type = DriveInfo::Type::Optical;
    ASSERT_TRUE(DriveActions::systemSteps().isMounted(d));
    const QString said = DriveActions::openDoor(d);
    qputenv("PATH", path);
    disc.ok = DriveActions::systemSteps().isMounted(d); // unmounted by the call, not by the fixture
    EXPECT_FALSE(disc.ok);
    EXPECT_TRUE(said.startsWith("Cannot open the door of '")) << said.toStdString();
    EXPECT_TRUE(said.endsWith(": Inappropriate ioctl for device.")) << said.toStdString();
}
