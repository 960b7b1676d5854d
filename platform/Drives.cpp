/*
 * Builds the list of drives shown to users from three sources that drives() reads: the kernel
 * mount table, /etc/fstab, and the removable and optical block devices under /sys/block.
 * parseDrives orders the list as: the root, then mounted devices and network shares, then other
 * mounts in user places, then fstab optical drives that are not mounted, then unmounted removable
 * devices listed under their device path with ready false. drives caches the list for half a
 * second behind a mutex. driveOf and nextDriveRoot look paths up in it by longest mount point, and
 * mapUncPath by network source.
 */
#include "Drives.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace biv {

namespace {

// mountinfo escapes blanks and a few others as \ooo.
QString unescape(const QByteArray& s) {
    // Each backslash followed by three octal digits becomes one byte: "My\040Disk" gives "My
    // Disk". A backslash without three valid digits after it is kept as it is.
    QByteArray out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            bool ok = false;
            int v = s.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(s[i]);
    }
    return QString::fromUtf8(out);
}

bool under(const QString& path, const QString& dir) {
    if (dir.isEmpty())
        return false;
    // The added slash keeps "/media2" from counting as under "/media". An empty dir matches
    // nothing.
    QString d = dir.endsWith('/') ? dir : dir + '/';
    return path == dir || path.startsWith(d);
}

// Places that hold the system's own mounts, never shown as drives.
bool isSystemPlace(const QString& mp) {
    static const char* places[] = {"/proc", "/sys",     "/dev",      "/run",          "/boot",
                                   "/snap", "/var/lib", "/var/snap", "/tmp/.X11-unix"};
    // Checked first, since "/run" would otherwise hide the media that desktops mount under
    // /run/media.
    if (under(mp, "/run/media"))
        return false;
    for (const char* p : places)
        if (under(mp, QString::fromLatin1(p)))
            return true;
    return false;
}

// The home folder itself is excluded, so a home on its own partition is not a user place; mounts
// below it are.
bool isUserPlace(const QString& mp, const QString& home) {
    return under(mp, "/media") || under(mp, "/mnt") || under(mp, "/run/media") ||
           (!home.isEmpty() && home != "/" && under(mp, home) && mp != home);
}

// Looks through the label folder for an entry that leads to the device's canonical path and
// returns its name. "\x20" sequences become blanks as well as the octal escapes.
QString labelFor(const QString& device, const QString& labelDir) {
    if (labelDir.isEmpty() || !device.startsWith("/dev/"))
        return {};
    QDir d(labelDir);
    const QString canonDev = QFileInfo(device).canonicalFilePath();
    for (const QFileInfo& fi : d.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (fi.symLinkTarget() == canonDev || fi.canonicalFilePath() == canonDev)
            return unescape(fi.fileName().toUtf8()).replace("\\x20", " ");
    }
    return {};
}

// Order matters: a network type wins first, then an sr device or iso9660/udf means Optical, then
// any other /dev device is Fixed, and everything else is Other.
DriveInfo::Type typeFor(const QString& device, const QString& fsType) {
    if (isNetworkFsType(fsType))
        return DriveInfo::Type::Network;
    if (device.startsWith("/dev/sr") || fsType == "iso9660" || fsType == "udf")
        return DriveInfo::Type::Optical;
    if (device.startsWith("/dev/"))
        return DriveInfo::Type::Fixed;
    return DriveInfo::Type::Other;
}

} // namespace

// An exact match on the file system type name; "fuse.sshfs" matches, "fuse" alone does not.
bool isNetworkFsType(const QString& t) {
    static const QSet<QString> net = {"nfs",       "nfs4",      "cifs",        "smb3",
                                      "smbfs",     "ncpfs",     "afs",         "9p",
                                      "ceph",      "glusterfs", "fuse.sshfs",  "fuse.rclone",
                                      "fuse.s3fs", "davfs",     "fuse.davfs2", "fuse.gvfsd-fuse"};
    return net.contains(t);
}

// Uses the label, or else a name chosen by case. The mount point is always added: an unlabeled
// ready drive at /media/u/STICK gives "STICK (/media/u/STICK)".
QString DriveInfo::displayName() const {
    QString name = label;
    if (name.isEmpty()) {
        if (mountPoint == "/")
            name = QStringLiteral("File System");
        else if (type == Type::Network)
            name = device;
        else if (type == Type::Optical && !ready)
            name = QStringLiteral("CD/DVD Drive");
        else if (!ready)
            name = QStringLiteral("Removable Disk");
        else
            name = QFileInfo(mountPoint).fileName();
    }
    return name + " (" + mountPoint + ")";
}

QList<BlockDevice> readBlockDevices(const QString& sysBlock, const QString& byUuid) {
    // Reads at most 64 bytes. A file that cannot be opened gives an empty text.
    auto readText = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(64)).trimmed() : QString();
    };
    // Devices whose file system has a UUID: the ones that can be mounted.
    QSet<QString> withFs;
    // The file names of the by-UUID link targets: a link to ../../sdb1 yields sdb1.
    for (const QFileInfo& fi : QDir(byUuid).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        withFs.insert(QFileInfo(fi.symLinkTarget()).fileName());
    QList<BlockDevice> out;
    const QStringList disks =
        QDir(sysBlock).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : disks) {
        const QString dir = sysBlock + QLatin1Char('/') + name;
        // Every sr device is listed, whatever its file system. A size above zero means a disc is
        // in.
        if (name.startsWith(QLatin1String("sr"))) {
            BlockDevice b;
            b.device = QStringLiteral("/dev/") + name;
            b.optical = true;
            b.hasMedium = readText(dir + QStringLiteral("/size")).toLongLong() > 0;
            out.append(b);
            continue;
        }
        // Other disks are used only when they are flagged removable.
        if (readText(dir + QStringLiteral("/removable")) != QLatin1String("1"))
            continue;
        // The partitions of the disk, or the disk itself when it has none.
        QStringList parts;
        // Subfolders named after the disk that hold a partition file, such as sdb1 under sdb.
        for (const QString& sub : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (sub.startsWith(name) &&
                QFileInfo::exists(dir + QLatin1Char('/') + sub + QStringLiteral("/partition")))
                parts << sub;
        if (parts.isEmpty())
            parts << name;
        // Only parts with a file system UUID are kept, listed as not optical and with a medium.
        for (const QString& part : parts)
            if (withFs.contains(part))
                out.append(BlockDevice{QStringLiteral("/dev/") + part, false, true});
    }
    return out;
}

QList<DriveInfo> parseDrives(const QByteArray& mountInfo, const QByteArray& fstab, const QString& home,
                             const QString& labelDir, const QList<BlockDevice>& blocks) {
    QList<DriveInfo> rootFirst, devices, users;
    QSet<QString> seen;
    QSet<QString> mountedDevices;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        QList<QByteArray> f = line.split(' ');
        // The "-" ends the optional fields. Lines need at least 7 fields, the dash at index 6 or
        // later, and two fields after it: "36 35 98:0 / /mnt/x rw - ext3 /dev/sdb1 rw" gives
        // fsType ext3 and device /dev/sdb1.
        int dash = int(f.indexOf("-"));
        if (f.size() < 7 || dash < 6 || dash + 2 >= f.size())
            continue;
        DriveInfo d;
        d.mountPoint = unescape(f[4]);
        d.fsType = QString::fromUtf8(f[dash + 1]);
        d.device = unescape(f[dash + 2]);
        if (f[3] != "/" && d.mountPoint != "/" && !isNetworkFsType(d.fsType) && d.fsType != "tmpfs")
            continue; // a bind mount of a sub-folder: the same files are reachable elsewhere
        d.type = typeFor(d.device, d.fsType);
        // Both the device text and its canonical path are recorded, so a later fstab or block
        // entry that names the same device through a link is not listed twice.
        if (d.device.startsWith("/dev/")) {
            mountedDevices.insert(d.device);
            mountedDevices.insert(QFileInfo(d.device).canonicalFilePath());
        }
        // The root is kept apart and never labeled. A later root line replaces an earlier one.
        if (d.mountPoint == "/") {
            d.label.clear();
            rootFirst = {d};
            seen.insert(d.mountPoint);
            continue;
        }
        // The first entry for a mount point wins; stacked mounts over it are skipped.
        if (seen.contains(d.mountPoint) || isSystemPlace(d.mountPoint))
            continue;
        // Loop devices are not treated as real devices; like other non-device mounts, they are
        // listed only in user places.
        const bool realDevice = d.device.startsWith("/dev/") && !d.device.startsWith("/dev/loop");
        if (realDevice || d.type == DriveInfo::Type::Network) {
            d.label = labelFor(d.device, labelDir);
            // A device mounted in a user place counts as removable unless it is network or
            // optical. Elsewhere it keeps the type from typeFor.
            if (isUserPlace(d.mountPoint, home) && d.type != DriveInfo::Type::Network &&
                d.type != DriveInfo::Type::Optical)
                d.type = DriveInfo::Type::Removable;
            devices.append(d);
        } else if (isUserPlace(d.mountPoint, home)) {
            d.type = DriveInfo::Type::Other;
            users.append(d);
        } else {
            // Everything else is skipped and not marked as seen.
            continue;
        }
        seen.insert(d.mountPoint);
    }
    // A root entry is always present, even when the mount table could not be read.
    if (rootFirst.isEmpty()) {
        DriveInfo r;
        r.mountPoint = "/";
        rootFirst.append(r);
    }
    QList<DriveInfo> out = rootFirst + devices + users;
    // Optical drives that fstab knows but that hold no medium now.
    for (const QByteArray& raw : fstab.split('\n')) {
        // simplified collapses runs of tabs and blanks, so the fields split on single spaces.
        QByteArray line = raw.simplified();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QList<QByteArray> f = line.split(' ');
        if (f.size() < 3)
            continue;
        QString dev = unescape(f[0]);
        QString mp = unescape(f[1]);
        // Only optical entries are taken: /dev/sr*, /dev/cdrom*, or the types iso9660 and udf.
        if (!dev.startsWith("/dev/sr") && !dev.startsWith("/dev/cdrom") && f[2] != "iso9660" && f[2] != "udf")
            continue;
        if (seen.contains(mp) || mountedDevices.contains(dev))
            continue;
        DriveInfo d;
        d.mountPoint = mp;
        d.device = dev;
        d.fsType = QString::fromUtf8(f[2]);
        d.type = DriveInfo::Type::Optical;
        d.ready = false;
        // hasMedium comes from the block device with the same path; without one it keeps its
        // default.
        for (const BlockDevice& b : blocks)
            if (b.device == dev)
                d.hasMedium = b.hasMedium;
        seen.insert(mp);
        mountedDevices.insert(dev); // listed now
        mountedDevices.insert(QFileInfo(dev).canonicalFilePath());
        out.append(d);
    }
    // Removable and optical devices that nothing above has listed: not mounted, or
    // without a disc, on a desktop that mounts media where it likes.
    for (const BlockDevice& b : blocks) {
        // seen is also checked for the device text, since entries listed here use the device as
        // their mount point.
        if (mountedDevices.contains(b.device) || seen.contains(b.device))
            continue;
        DriveInfo d;
        d.mountPoint = b.device;
        d.device = b.device;
        d.type = b.optical ? DriveInfo::Type::Optical : DriveInfo::Type::Removable;
        d.ready = false;
        d.hasMedium = b.hasMedium;
        d.label = labelFor(b.device, labelDir);
        seen.insert(b.device);
        out.append(d);
    }
    return out;
}

QList<DriveInfo> drives(bool fresh) {
    // Views ask for every item; read the mount table at most every half second.
    static QMutex mutex;
    static QList<DriveInfo> cached;
    static QElapsedTimer age;
    QMutexLocker lock(&mutex);
    // fresh forces a new reading. Otherwise a list younger than 500 ms is returned as it is.
    if (!fresh && age.isValid() && age.elapsed() < 500)
        return cached;
    QFile mi("/proc/self/mountinfo");
    QByteArray info;
    if (mi.open(QIODevice::ReadOnly))
        info = mi.readAll();
    QFile fs("/etc/fstab");
    QByteArray fstab;
    if (fs.open(QIODevice::ReadOnly))
        fstab = fs.readAll();
    // A file that cannot be opened gives empty text, and parseDrives still lists the root.
    cached = parseDrives(info, fstab, QDir::homePath(), "/dev/disk/by-label", readBlockDevices());
    age.start();
    return cached;
}

// The longest ready mount point that contains the path wins: /media/u/STICK/a picks /media/u/STICK
// over /.
static DriveInfo driveOfIn(const QList<DriveInfo>& all, const QString& path) {
    QString p = QDir::cleanPath(path);
    const DriveInfo* best = nullptr;
    for (const DriveInfo& d : all) {
        if (!d.ready)
            continue; // a drive without a medium holds nothing; its folder belongs to another
        if (under(p, d.mountPoint) || d.mountPoint == "/") {
            if (!best || d.mountPoint.size() > best->mountPoint.size())
                best = &d;
        }
    }
    // With no ready match, a fixed, ready entry built from "/" is returned.
    return best ? *best : DriveInfo{"/", {}, {}, {}, DriveInfo::Type::Fixed, true};
}

DriveInfo driveOf(const QString& path) {
    return driveOfIn(drives(), path);
}

QString driveRootOf(const QString& path) {
    return driveOf(path).mountPoint;
}

QString nextDriveRoot(const QString& path) {
    QList<DriveInfo> all = drives();
    QString cur = driveOfIn(all, path).mountPoint;
    // Wraps around, so the last drive leads to the first. Unready drives are in the list, so the
    // next root may be a device path.
    for (int i = 0; i < all.size(); ++i)
        if (all[i].mountPoint == cur)
            return all[(i + 1) % all.size()].mountPoint;
    // A current root missing from the list leads to the first drive.
    return all.isEmpty() ? QStringLiteral("/") : all.first().mountPoint;
}

QString mapUncPath(const QString& unc, const QList<DriveInfo>& within) {
    if (!unc.startsWith("\\\\"))
        return {};
    // Needs at least a server and a share: "\\srv" alone gives empty.
    const QStringList parts = unc.mid(2).split('\\', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    const QString server = parts[0], share = parts[1];
    for (const DriveInfo& d : within) {
        if (!d.isNetwork() || !d.ready)
            continue;
        QString dev = d.device;
        QString srv, shr;
        // Sources are split by their form; other sources leave srv and shr empty, so they match no
        // UNC path.
        if (dev.startsWith("//")) { // cifs and smb: //server/share
            const QStringList p = dev.mid(2).split('/', Qt::SkipEmptyParts);
            srv = p.value(0);
            shr = p.value(1);
        } else if (dev.contains(":/")) { // nfs: server:/export/share
            // For nfs the share is the last part of the export, so "srv:/export/share" matches
            // "\\srv\share".
            srv = dev.section(':', 0, 0);
            shr = dev.section(':', 1).section('/', -1);
        }
        // Server and share compare without regard to case.
        if (srv.compare(server, Qt::CaseInsensitive) != 0 || shr.compare(share, Qt::CaseInsensitive) != 0)
            continue;
        QString path = d.mountPoint;
        // The remaining parts are joined under the mount point: "\\srv\share\a\b" with //SRV/share
        // mounted at /mnt/s gives /mnt/s/a/b.
        for (int i = 2; i < parts.size(); ++i)
            path += (path.endsWith('/') ? "" : "/") + parts[i];
        return path;
    }
    return {};
}

// Looks the path up in the current drive list, which may be up to half a second old.
QString mapUncPath(const QString& unc) {
    return mapUncPath(unc, drives());
}

} // namespace biv
