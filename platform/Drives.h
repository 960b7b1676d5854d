#pragma once
// Drives: the mount points a user works with, in the order "next drive" walks them.
// "/" comes first, then mounts of real devices and network file systems, then
// mounts the user made in the usual places, then optical drives without a medium
// (not ready).
#include <QList>
#include <QString>

namespace biv {

struct DriveInfo {
    enum class Type { Fixed, Removable, Network, Optical, Other };
    QString mountPoint; // "/" or "/media/usb"; for a drive without medium the fstab mount point
    QString device;     // "/dev/sda1", "server:/export", "//server/share"
    QString fsType;     // "ext4", "nfs4", "cifs"
    QString label;      // volume label, may be empty
    Type type = Type::Fixed;
    bool ready = true;           // false for a drive whose medium is not mounted (or missing)
    bool hasMedium = true;       // false for an optical drive without a disc
    QString displayName() const; // "File System (/)", "USB (/media/usb)"
    bool isNetwork() const { return type == Type::Network; }
};

// True for file system types that live on another machine.
bool isNetworkFsType(const QString& fsType);

// A removable or optical device the system knows, mounted or not.
struct BlockDevice {
    QString device; // "/dev/sr0", "/dev/sdb1"
    bool optical = false;
    bool hasMedium = true;
};

// The removable and optical devices of this machine from the kernel's block device list
// (sysBlock, /sys/block): optical drives (with or without a disc) and the partitions of
// removable disks that hold a file system (named in byUuid, /dev/disk/by-uuid).
QList<BlockDevice> readBlockDevices(const QString& sysBlock = QStringLiteral("/sys/block"),
                                    const QString& byUuid = QStringLiteral("/dev/disk/by-uuid"));

// Parses a /proc/self/mountinfo text (and an /etc/fstab text for optical drives
// without medium) into the drive list. Labels are looked up in labelDir
// (/dev/disk/by-label) when given. Devices of blocks that are not mounted follow as
// drives that are not ready, under their fstab mount point or else their device path.
QList<DriveInfo> parseDrives(const QByteArray& mountInfo, const QByteArray& fstab = {},
                             const QString& home = {}, const QString& labelDir = {},
                             const QList<BlockDevice>& blocks = {});

// The drives of this machine (the mount table is read again when fresh is set, else
// at most every half second).
QList<DriveInfo> drives(bool fresh = false);

// The drive whose mount point holds path (the longest matching mount point); the
// root drive when nothing else matches. Paths need not exist.
DriveInfo driveOf(const QString& path);

// The mount point of the drive holding path ("/" at least).
QString driveRootOf(const QString& path);

// The drive after the one holding path, wrapping round ("next drive").
QString nextDriveRoot(const QString& path);

// The local path of a network path written the Windows way (\\server\share\rest) when a
// network drive of that server and share is mounted (cifs //server/share, nfs
// server:/share); empty otherwise. Server and share match without regard to case.
QString mapUncPath(const QString& unc, const QList<DriveInfo>& within);
QString mapUncPath(const QString& unc);

} // namespace biv
