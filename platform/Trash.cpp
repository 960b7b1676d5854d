/*
 * Moves a file or folder into a Trash laid out the freedesktop.org way. The home Trash is used
 * when the item is on the same device as the home Trash's parent folder; otherwise the top of the
 * item's file system is found and its .Trash/$uid or .Trash-$uid is used. A unique name is then
 * claimed by creating the .trashinfo file with O_EXCL, its Path and DeletionDate are written, and
 * the item is renamed into files/ under that name. Any failure after the claim removes the info
 * file again.
 */
#include "Trash.h"

#include "Drives.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace biv::Trash {

namespace {

QByteArray enc(const QString& s) {
    return QFile::encodeName(s);
}

// An existing entry counts only when it is itself a directory; lstat means a symlink to one fails.
// Otherwise one level is created with mode 0700, less the umask, and parents are not made.
bool ensureDir(const QString& path) {
    struct stat st;
    const QByteArray p = enc(path);
    if (::lstat(p.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return ::mkdir(p.constData(), 0700) == 0;
}

// Makes files/ and info/ below a trash folder.
bool prepare(const QString& trash) {
    return ensureDir(trash) && ensureDir(trash + "/files") && ensureDir(trash + "/info");
}

// A failed lstat gives dev_t(-1), which matches no real device, so callers treat the path as
// unusable.
dev_t deviceOf(const QString& path) {
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

QString topTrash(const QString& top) {
    const QString uid = QString::number(::getuid());
    // $topdir/.Trash/$uid when .Trash is a real sticky folder.
    struct stat st;
    const QString shared = top + "/.Trash";
    // The shared .Trash is used only when it is a real directory with the sticky bit set;
    // otherwise the per-user .Trash-$uid is tried.
    if (::lstat(enc(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + "/" + uid;
        if (prepare(mine))
            return mine;
    }
    const QString own = top + "/.Trash-" + uid;
    if (prepare(own))
        return own;
    return {};
}

QByteArray encodePath(const QString& p) {
    return QUrl::toPercentEncoding(p, "/");
}

} // namespace

QString homeTrash() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + "/.local/share";
    return data + "/Trash";
}

int moveToTrash(const QString& rawPath, QString* why, QString* trashedAs) {
    const QString path = QDir::cleanPath(rawPath);
    const QByteArray src = enc(path);
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return errno;
    QString trash;
    QString infoPath = path; // absolute in the home trash, relative to the top folder elsewhere
    const QString home = homeTrash();
    // The parent must exist so that deviceOf can stat it for the device comparison.
    QDir().mkpath(QFileInfo(home).path());
    if (deviceOf(QFileInfo(home).path()) == st.st_dev && prepare(home)) {
        trash = home;
    } else {
        QString top = driveRootOf(path);
        if (deviceOf(top) != st.st_dev) {
            // Walk up to the top of this file system.
            QString cur = QFileInfo(path).path();
            // Climbs while the parent is still on the item's device. Example: /media/usb/a/b.txt
            // with /media on another device gives /media/usb/a, then /media/usb, where it stops.
            while (cur != "/" && deviceOf(QFileInfo(cur).path()) == st.st_dev)
                cur = QFileInfo(cur).path();
            top = cur;
        }
        trash = topTrash(top);
        // rename cannot cross devices, so a Trash on any other device is refused.
        if (trash.isEmpty() || deviceOf(trash) != st.st_dev) {
            if (why)
                *why = QStringLiteral("there is no Trash on its drive");
            return kNoTrash;
        }
        // On other drives Path is stored relative to the top folder, e.g. "a/b.txt".
        infoPath = QDir(top).relativeFilePath(path);
    }
    // Claim a name in info/ first (O_EXCL), then move the item under the same name.
    const QFileInfo fi(path);
    // "photo.tar.gz" gives base "photo.tar" and ext ".gz", so later tries are photo.tar.2.gz,
    // photo.tar.3.gz; ".bashrc" has an empty complete base name, so it becomes ".bashrc.2".
    const QString base = fi.completeBaseName().isEmpty() ? fi.fileName() : fi.completeBaseName();
    const QString ext =
        fi.completeBaseName().isEmpty() || fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
    // Path is percent-encoded with "/" kept, and DeletionDate is local time without a zone.
    const QByteArray info = "[Trash Info]\nPath=" + encodePath(infoPath) + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString("yyyy-MM-ddThh:mm:ss").toLatin1() + "\n";
    // The first try uses the plain name; after 9999 taken names the function gives EEXIST.
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? fi.fileName() : base + "." + QString::number(n) + ext;
        const QByteArray infoFile = enc(trash + "/info/" + name + ".trashinfo");
        int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (why)
                *why = QStringLiteral("the Trash cannot be written");
            return errno;
        }
        // Both the write and the close must succeed, and close runs even when the write was short.
        bool ok = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        ok = ::close(fd) == 0 && ok;
        const QByteArray dest = enc(trash + "/files/" + name);
        struct stat dst;
        // A free info name whose files/ entry already exists is released and the next number is
        // tried.
        if (!ok || ::lstat(dest.constData(), &dst) == 0) {
            ::unlink(infoFile.constData());
            if (!ok)
                return EIO;
            continue;
        }
        if (::rename(src.constData(), dest.constData()) != 0) {
            int e = errno;
            ::unlink(infoFile.constData());
            // A cross-device rename is reported as kNoTrash, the same as having no Trash.
            if (e == EXDEV) {
                if (why)
                    *why = QStringLiteral("there is no Trash on its drive");
                return kNoTrash;
            }
            return e;
        }
        if (trashedAs)
            *trashedAs = QFile::decodeName(dest);
        return 0;
    }
    return EEXIST;
}

} // namespace biv::Trash
