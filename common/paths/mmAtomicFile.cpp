/*
 * Implements WriteFileAtomic with POSIX calls: the data goes to a temporary file, which is given
 * its mode, synced, closed and renamed over the target, and then the folder is synced. Each
 * failure up to the rename unlinks the temporary file and reports the step and errno text through
 * errorText.
 */
#include "paths/mmAtomicFile.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(const char* what, int err) {
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

bool writeAll(int fd, const char* p, qint64 n) {
    while (n > 0) {
        // A short write advances p and loops; EINTR retries the same remaining chunk.
        ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const QString& path, const QByteArray& data, mode_t mode, bool forceMode,
                     const QString& tempPath, QString* errorText) {
    auto fail = [&](const QString& why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());

    struct stat st {};
    // lstat, so a symlink at path lends no mode; only an existing regular file's permission bits
    // (07777) replace mode.
    if (!forceMode && ::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;

    int fd = -1;
    QByteArray temp;
    if (!tempPath.isEmpty()) {
        temp = QFile::encodeName(tempPath);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } else {
        // mkostemp replaces XXXXXX in the buffer itself, so temp then holds the real name that
        // unlink and rename use.
        temp = dir + "/." + QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
    }
    if (fd < 0)
        return fail(errnoText("cannot create a temporary file", errno));

    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data.constData(), data.size()) && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it; a close failure only counts when all earlier
    // steps succeeded.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(errnoText("cannot write the temporary file", err));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        err = errno;
        ::unlink(temp.constData());
        return fail(errnoText("cannot replace the file", err));
    }
    // The rename itself must reach the disk too.
    int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened skips this sync, and the write still counts as done.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
