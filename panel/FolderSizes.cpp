/*
 * Measures folder trees for the folder sizes command and turns the results into status sentences.
 * measureTree opens the folder and hands its descriptor to Walker, which walks the tree depth
 * first with openat and fstatat. As it goes, it adds bytes, files, folders and read problems into
 * one cTreeSize, asks keepGoing every 64 entries and reports progress at most every 100 ms.
 * folderSizeText and folderSizesText word one result or several. cFolderSizeJob runs measureTree
 * for each name in turn on its worker thread and hands the list over under a mutex.
 */
#include "FolderSizes.h"

#include "platform/FileOperation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// Holds references to the caller's callbacks and result, so a Walker must not outlive the
// measureTree call that made it.
struct Walker {
    Walker(const std::function<bool()>& k, const std::function<void(qint64, qint64, const QString&)>& p,
           cTreeSize& o)
        : keepGoing(k), progress(p), out(o) {}
    const std::function<bool()>& keepGoing;
    const std::function<void(qint64, qint64, const QString&)>& progress;
    cTreeSize& out;
    // The measured folder's device; any entry whose st_dev differs is skipped, so the walk stays
    // on the folder's file system.
    dev_t dev = 0;
    std::unordered_set<ino_t> linked; // inodes with several names, counted once
    QElapsedTimer clock;
    qint64 lastReport = 0;
    qint64 entries = 0;
    int ticks = 0;

    bool goOn() {
        // The question may take a lock: asked every 64 entries, which is often enough.
        if ((++ticks & 63) == 0 && keepGoing && !keepGoing()) {
            out.cancelled = true;
            return false;
        }
        return true;
    }
    void problem(const QByteArray& path, int err) {
        ++out.unreadable;
        // Only the first problem keeps its text; later ones only raise the count.
        if (out.firstProblem.isEmpty())
            out.firstProblem = QLatin1Char('\'') + QFile::decodeName(path) + QLatin1String("': ") +
                               biv::systemErrorText(err);
    }
    void count(const struct stat& st) {
        // A non-folder with several names adds its bytes only the first time its inode is seen,
        // though each name still counts as a file in walk. Folders are left out of this test
        // because their link count is above one whenever they have subfolders.
        if (st.st_nlink > 1 && !S_ISDIR(st.st_mode) && !linked.insert(st.st_ino).second)
            return;
        out.bytes += st.st_size;
    }
    // Reads the folder open as fd (closed here); path only for messages and progress.
    void walk(int fd, const QByteArray& path) {
        DIR* d = ::fdopendir(fd);
        if (!d) {
            problem(path, errno);
            ::close(fd);
            return;
        }
        if (progress) {
            const qint64 now = clock.elapsed();
            // Progress is checked only as each folder is opened, so a long flat folder reports
            // once, at its start.
            if (now - lastReport >= 100) {
                lastReport = now;
                progress(out.bytes, entries, QFile::decodeName(path));
            }
        }
        // readdir signals an error only by returning null with errno set, so errno is zeroed
        // before the loop and again after each nested walk, which leaves its own errno behind.
        errno = 0;
        while (dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            // Skips "." and "..", which would count the folder and its parent again.
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            if (!goOn())
                break;
            struct stat st;
            if (::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) // gone since it was listed: nothing to count
                    problem(path + '/' + n, errno);
                continue;
            }
            if (st.st_dev != dev)
                continue; // another file system mounted here: not ours to count
            ++entries;
            count(st);
            if (!S_ISDIR(st.st_mode)) {
                ++out.files;
                continue;
            }
            ++out.folders;
            // O_DIRECTORY and O_NOFOLLOW make the open fail, rather than enter a link or a file
            // that took the name after fstatat. Such a failure is recorded as a problem.
            const int sub = ::openat(::dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                problem(path + '/' + n, errno);
                continue;
            }
            // The nested walk owns and closes sub; a cancel inside it also ends this level.
            walk(sub, path + '/' + n);
            if (out.cancelled)
                break;
            errno = 0;
        }
        if (errno != 0 && !out.cancelled)
            problem(path, errno);
        ::closedir(d);
    }
};

// "1 file", "3 files".
QString counted(qint64 n, const char* one) {
    // The number is grouped by the locale, so 1234 gives "1,234 files" in English.
    return QLocale().toString(n) + QLatin1Char(' ') + QLatin1String(one) + (n == 1 ? "" : "s");
}

QString quoted(const QString& s) {
    QString shown = s;
    // A newline in a name becomes the return arrow sign, so the status sentence stays on one line.
    shown.replace(u'\n', QChar(0x21B5));
    return QLatin1Char('\'') + shown + QLatin1Char('\'');
}

QString bytesText(qint64 bytes) {
    const QLocale l;
    // Below 1024 no decimals ("512 bytes"); from 1024, one decimal plus the exact count, so 1536
    // gives "1.5 KB (1,536 bytes)".
    QString s = l.formattedDataSize(bytes, bytes < 1024 ? 0 : 1, QLocale::DataSizeTraditionalFormat);
    if (bytes >= 1024)
        s += QStringLiteral(" (%1 bytes)").arg(l.toString(bytes));
    return s;
}

} // namespace

cTreeSize measureTree(const QString& path, const std::function<bool()>& keepGoing,
                      const std::function<void(qint64, qint64, const QString&)>& progress) {
    cTreeSize out;
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        out.error = errno;
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    Walker w(keepGoing, progress, out);
    w.dev = st.st_dev;
    w.clock.start();
    // The walk adds only entries below the folder, so the folder's own size is counted here.
    out.bytes = st.st_size; // the folder's own entry, as du counts it
    // A trailing slash is dropped so that paths built below read "a/b", not "a//b"; "/" alone is
    // kept.
    w.walk(fd, p.endsWith('/') && p.size() > 1 ? p.chopped(1) : p);
    return out;
}

QString folderSizeText(const QString& name, const cTreeSize& s) {
    if (s.cancelled)
        return QStringLiteral("The size of %1 was not computed: cancelled.").arg(quoted(name));
    // ENOENT gets its own wording and is checked before any other error.
    if (s.error == ENOENT)
        return QStringLiteral("%1 is no longer there.").arg(quoted(name));
    if (s.error)
        return QStringLiteral("The size of %1 cannot be computed: %2.")
            .arg(quoted(name), biv::systemErrorText(s.error));
    QString text =
        QStringLiteral("%1: %2 in %3, %4")
            .arg(quoted(name), bytesText(s.bytes), counted(s.files, "file"), counted(s.folders, "folder"));
    if (s.unreadable)
        text += QStringLiteral(" - at least; %1 vanished or could not be read, first %2")
                    .arg(counted(s.unreadable, "folder"), s.firstProblem);
    return text;
}

QString folderSizesText(const QStringList& names, const QList<cTreeSize>& sizes) {
    if (names.size() == 1 && sizes.size() == 1)
        return folderSizeText(names.first(), sizes.first());
    cTreeSize total;
    int measured = 0;
    QString firstFailure;
    for (int i = 0; i < sizes.size() && i < names.size(); ++i) {
        const cTreeSize& s = sizes[i];
        // A single cancelled folder turns the whole sentence into the cancelled one.
        if (s.cancelled) {
            total.cancelled = true;
            continue;
        }
        // Failed folders add nothing to the totals; only the first failure's sentence is appended.
        // With three names and one gone: "'2 folders: ... . 'x' is no longer there."
        if (s.error) {
            if (firstFailure.isEmpty())
                firstFailure = folderSizeText(names[i], s);
            continue;
        }
        ++measured;
        total.bytes += s.bytes;
        total.files += s.files;
        total.folders += s.folders;
        total.unreadable += s.unreadable;
        if (total.firstProblem.isEmpty())
            total.firstProblem = s.firstProblem;
    }
    if (total.cancelled)
        return QStringLiteral("Folder sizes were not computed: cancelled.");
    QString text = QStringLiteral("%1: %2 in %3, %4")
                       .arg(counted(measured, "folder"), bytesText(total.bytes), counted(total.files, "file"),
                            counted(total.folders, "folder"));
    if (total.unreadable)
        text += QStringLiteral(" - at least; %1 vanished or could not be read, first %2")
                    .arg(counted(total.unreadable, "folder"), total.firstProblem);
    if (!firstFailure.isEmpty())
        text += QStringLiteral(". ") + firstFailure;
    return text;
}

cFolderSizeJob::cFolderSizeJob(const QString& folder, const QStringList& names)
    : cWorkerJob(names.size() == 1
                     ? QStringLiteral("Measuring %1").arg(quoted(names.first()))
                     : QStringLiteral("Measuring %1 folders in %2").arg(names.size()).arg(folder)),
      m_folder(folder), m_names(names) {}

QList<cTreeSize> cFolderSizeJob::results() const {
    QMutexLocker l(&m_lock);
    return m_results;
}

bool cFolderSizeJob::work() {
    QList<cTreeSize> out;
    qint64 before = 0;
    qint64 entriesBefore = 0;
    for (int i = 0; i < m_names.size(); ++i) {
        // Once the job is cancelled, each remaining name still gets a cancelled record, so results
        // holds one entry per name.
        if (!checkpoint()) {
            cTreeSize c;
            c.cancelled = true;
            out << c;
            continue;
        }
        QString path = m_folder;
        if (!path.endsWith(u'/'))
            path += u'/';
        path += m_names[i];
        const cTreeSize s = measureTree(
            path, [this] { return checkpoint(); },
            [this, before, entriesBefore](qint64 bytes, qint64 entries, const QString& current) {
                // The item count is clamped to INT_MAX because setProgress takes an int.
                setProgress(before + bytes, 0, int(std::min<qint64>(entriesBefore + entries, INT_MAX)), 0,
                            current);
            });
        before += s.bytes;
        entriesBefore += s.files + s.folders;
        out << s;
    }
    {
        // results() is read from another thread, so the list is swapped in under the same lock.
        QMutexLocker l(&m_lock);
        m_results = out;
    }
    return true;
}
