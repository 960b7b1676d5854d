/*
 * Reads what a properties view shows about one path and counts a folder's contents in the
 * background. readProperties takes one statx of the path, without following a link, for size,
 * mode, times and owner ids, and takes the name, the link target, whether it is a folder and the
 * type description from Qt's file and MIME classes. FolderSizeCounter walks the tree on its own
 * QThread, keeps its running totals in atomics that the getters read from any thread, and reports
 * them through progress and finished.
 */
#include "FileProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace biv {

namespace {
// Drops everything below a millisecond: tv_sec 2 with tv_nsec 1,500,000 gives 2001 ms.
QDateTime fromTs(const timespec& ts) {
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}
QString capitalised(QString s) {
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}
} // namespace

// Bit i, counted from 0400 down to 01, fills position i with r, w or x. For mode 04755 this gives
// "rwxr-xr-x", and the set-uid bit then turns the owner x into s: "rwsr-xr-x".
QString permissionText(uint m) {
    QString s(9, '-');
    const char rwx[] = "rwx";
    for (int i = 0; i < 9; ++i)
        if (m & (0400 >> i))
            s[i] = rwx[i % 3];
    if (m & S_ISUID)
        s[2] = (m & S_IXUSR) ? 's' : 'S';
    if (m & S_ISGID)
        s[5] = (m & S_IXGRP) ? 's' : 'S';
    if (m & S_ISVTX)
        s[8] = (m & S_IXOTH) ? 't' : 'T';
    return s;
}

QString folderTypeName() {
    return capitalised(QMimeDatabase().mimeTypeForName("inode/directory").comment());
}

// Without content sniffing, only the extension is matched. An unknown or default type gives an
// empty string, not a generic description.
QString typeNameOf(const QString& path, bool byNameOnly) {
    QMimeDatabase db;
    QFileInfo fi(path);
    QMimeType mt;
    if (!byNameOnly && fi.exists())
        mt = db.mimeTypeForFile(fi);
    else
        mt = db.mimeTypeForFile(fi.fileName(), QMimeDatabase::MatchExtension);
    if (!mt.isValid() || mt.isDefault())
        return {};
    return capitalised(mt.comment());
}

FileProperties readProperties(const QString& rawPath) {
    FileProperties p;
    p.path = QDir::cleanPath(rawPath);
    const QByteArray e = QFile::encodeName(p.path);
    struct statx sx;
    // When stat fails, the result keeps only the cleaned path, with exists false.
    if (::statx(AT_FDCWD, e.constData(), AT_SYMLINK_NOFOLLOW, STATX_ALL, &sx) != 0)
        return p;
    p.exists = true;
    QFileInfo fi(p.path);
    p.name = p.path == "/" ? QStringLiteral("/") : fi.fileName();
    p.location = fi.absolutePath();
    p.isLink = S_ISLNK(sx.stx_mode);
    if (p.isLink)
        p.linkTarget = fi.symLinkTarget();
    // QFileInfo follows links, so a link to a folder counts as a folder, while size, mode and
    // times describe the link itself.
    p.isDir = fi.isDir();
    p.size = qint64(sx.stx_size);
    // Drops the file-type bits and keeps the permission, set-id and sticky bits.
    p.mode = sx.stx_mode & 07777;
    p.permissions = permissionText(p.mode);
    auto ts = [](const statx_timestamp& t) { return timespec{time_t(t.tv_sec), long(t.tv_nsec)}; };
    p.modified = fromTs(ts(sx.stx_mtime));
    p.accessed = fromTs(ts(sx.stx_atime));
    p.changed = fromTs(ts(sx.stx_ctime));
    // Creation time is set only when the file system reported it with a positive time; otherwise
    // created stays invalid.
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0)
        p.created = fromTs(ts(sx.stx_btime));
    // Unknown ids fall back to the number itself.
    if (passwd* pw = ::getpwuid(sx.stx_uid))
        p.owner = QString::fromLocal8Bit(pw->pw_name);
    else
        p.owner = QString::number(sx.stx_uid);
    if (group* gr = ::getgrgid(sx.stx_gid))
        p.group = QString::fromLocal8Bit(gr->gr_name);
    else
        p.group = QString::number(sx.stx_gid);
    if (p.isDir) {
        p.typeName = folderTypeName();
        p.mimeType = "inode/directory";
    } else {
        QMimeDatabase db;
        QMimeType mt = db.mimeTypeForFile(fi);
        p.mimeType = mt.name();
        p.typeName = capitalised(mt.comment());
    }
    return p;
}

// Shared between the worker and the object's own thread; every counter is atomic so the getters
// can read totals while the walk runs.
struct FolderSizeCounter::Private {
    QString folder;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<qint64> bytes{0}, files{0}, folders{0};
    QThread* thread = nullptr;
};

FolderSizeCounter::FolderSizeCounter(const QString& folder, QObject* parent)
    : QObject(parent), d(new Private) {
    d->folder = folder;
}

// The walk checks stop only before each entry, so this waits until the entry in progress is done.
FolderSizeCounter::~FolderSizeCounter() {
    d->stop = true;
    if (d->thread) {
        d->thread->wait();
        delete d->thread;
    }
}

bool FolderSizeCounter::isFinished() const {
    return d->done;
}
qint64 FolderSizeCounter::bytes() const {
    return d->bytes;
}
qint64 FolderSizeCounter::files() const {
    return d->files;
}
qint64 FolderSizeCounter::folders() const {
    return d->folders;
}

void FolderSizeCounter::start() {
    // A second start() does nothing while the first thread object exists.
    if (d->thread)
        return;
    d->thread = QThread::create([this] {
        QElapsedTimer t;
        t.start();
        std::function<void(int)> walk = [&](int fd) {
            // fdopendir takes over fd and closedir closes it; fd must be closed by hand only when
            // fdopendir fails.
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                return;
            }
            while (dirent* e = ::readdir(dir)) {
                if (d->stop)
                    break;
                const char* n = e->d_name;
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                    continue;
                struct stat st;
                // Links are not followed, so a link counts as a file of its own size, and entries
                // that vanish or cannot be read are skipped.
                if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // A folder adds to the folder count but not to the bytes; only non-folders add
                // their size.
                if (S_ISDIR(st.st_mode)) {
                    d->folders++;
                    int sub = ::openat(::dirfd(dir), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0)
                        walk(sub);
                } else {
                    d->files++;
                    d->bytes += st.st_size;
                }
                // Progress is emitted at most about every 200 ms, checked after each entry.
                if (t.elapsed() > 200) {
                    t.restart();
                    emit progress(d->bytes, d->files, d->folders);
                }
            }
            ::closedir(dir);
        };
        // If the top folder cannot be opened, finished still arrives with all totals zero.
        int fd = ::open(QFile::encodeName(d->folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            walk(fd);
        d->done = true;
        emit finished(d->bytes, d->files, d->folders);
    });
    d->thread->start();
}

} // namespace biv
