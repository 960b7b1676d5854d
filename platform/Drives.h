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
    bool ready = true;           // false for an optical drive without a medium
    QString displayName() const; // "File System (/)", "USB (/media/usb)"
    bool isNetwork() const { return type == Type::Network; }
};

// True for file system types that live on another machine.
bool isNetworkFsType(const QString& fsType);

// Parses a /proc/self/mountinfo text (and an /etc/fstab text for optical drives
// without medium) into the drive list. Labels are looked up in labelDir
// (/dev/disk/by-label) when given.
QList<DriveInfo> parseDrives(const QByteArray& mountInfo, const QByteArray& fstab = {},
                             const QString& home = {}, const QString& labelDir = {});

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

} // namespace biv
