#include "FTPPartFile.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

// Set once a folder refused an unnamed file or one could not be linked in: from then on
// downloads use named temporary files (the same file systems serve the whole session).
std::atomic<bool> g_noUnnamed{false};

// Gives the unnamed file fd the name path, never replacing a file (errno EEXIST then).
bool linkFd(int fd, const QByteArray& path) {
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST && errno != ENOENT)
        g_noUnnamed = true; // e.g. no /proc: named temporary files from now on
    return false;
}

} // namespace

bool cPartFile::open(const QString& target) {
    m_target = target;
    m_error.clear();
    m_resumable = false;
    m_resumed = 0;
    m_unnamed = false;
    QFileInfo fi(target);
    if (!g_noUnnamed.load(std::memory_order_relaxed)) {
        // The kernel applies the umask (or the folder's default ACL) as for any new file.
        const int fd = ::open(QFile::encodeName(fi.absolutePath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                              0666);
        if (fd >= 0) {
            auto f = std::make_unique<QFile>();
            if (f->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                m_file = std::move(f);
                m_unnamed = true;
                return true;
            }
            ::close(fd);
        } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            g_noUnnamed = true;
        }
    }
    auto tmp = std::make_unique<QTemporaryFile>(fi.absolutePath() + QStringLiteral("/.bivftp-XXXXXX.part"));
    if (!tmp->open()) {
        m_error = tmp->errorString();
        return false;
    }
    m_file = std::move(tmp);
    return true;
}

QString cPartFile::partPath(const QString& target) {
    QFileInfo fi(target);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".bivpart");
}

bool cPartFile::openResumable(const QString& target, const QString& identity) {
    m_target = target;
    m_error.clear();
    m_resumable = true;
    m_resumed = 0;
    const QString part = partPath(target);
    m_note = part + QStringLiteral(".id");
    QFile note(m_note);
    const bool same = note.open(QIODevice::ReadOnly) && QString::fromUtf8(note.readAll()) == identity;
    note.close();
    // A part is taken up only when it is a file of its own (never a link) and of the same remote file.
    const QFileInfo pi(part);
    const bool usable = same && pi.isFile() && !pi.isSymLink();
    if (!usable)
        QFile::remove(part);
    m_file = std::make_unique<QFile>(part);
    if (!m_file->open(usable ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    m_resumed = usable ? m_file->size() : 0;
    if (!usable) {
        QFile n(m_note);
        if (!n.open(QIODevice::WriteOnly | QIODevice::Truncate) || n.write(identity.toUtf8()) < 0) {
            m_error = n.errorString();
            return false;
        }
    }
    return true;
}

void cPartFile::keep() {
    if (m_file)
        m_file->close();
    m_file.reset();
}

bool cPartFile::commit(const QDateTime& modified) {
    if (!m_file)
        return false;
    bool ok = m_file->flush();
    const int fd = m_file->handle();
    QByteArray dst = QFile::encodeName(m_target);
    struct stat st;
    const bool replacing = ::stat(dst.constData(), &st) == 0;
    // A new unnamed file already has the mode a new file gets.
    if (replacing || !m_unnamed)
        ok = ok && ::fchmod(fd, replacing ? (st.st_mode & 07777) : (0666 & ~currentUmask())) == 0;
    if (ok && modified.isValid()) {
        const qint64 ms = modified.toMSecsSinceEpoch();
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
        ::futimens(fd, times); // a file system without times still gets the file
    }
    if (m_unnamed) {
        // Linked in under its name when none is there; else under a temporary name that
        // then replaces the file there.
        if (ok && !replacing && linkFd(fd, dst)) {
            m_file.reset();
            return true;
        }
        ok = ok && (errno == EEXIST || replacing);
        const QByteArray tmp = QFile::encodeName(QFileInfo(m_target).absolutePath()) + "/.bivftp-" +
                               QByteArray::number(quint64(::getpid())) + '-';
        for (int i = 0; ok && i < 100; ++i) {
            const QByteArray name = tmp + QByteArray::number(i) + ".part";
            if (!linkFd(fd, name)) {
                ok = errno == EEXIST;
                continue;
            }
            if (::rename(name.constData(), dst.constData()) == 0) {
                m_file.reset();
                return true;
            }
            const int e = errno;
            ::unlink(name.constData());
            errno = e;
            ok = false;
        }
        m_error = m_file->error() != QFile::NoError ? m_file->errorString()
                                                    : QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return false;
    }
    QByteArray tmp = QFile::encodeName(m_file->fileName());
    m_file->close();
    if (ok && ::rename(tmp.constData(), dst.constData()) == 0) {
        if (auto* t = qobject_cast<QTemporaryFile*>(m_file.get()))
            t->setAutoRemove(false);
        m_file.reset();
        if (m_resumable)
            QFile::remove(m_note);
        return true;
    }
    m_error = m_file->error() != QFile::NoError ? m_file->errorString()
                                                : QString::fromLocal8Bit(std::strerror(errno));
    discard();
    return false;
}

void cPartFile::discard() {
    const QString name = m_file ? m_file->fileName() : QString();
    m_file.reset(); // a temporary file goes by itself
    if (m_resumable) {
        QFile::remove(name);
        QFile::remove(m_note);
    }
}
