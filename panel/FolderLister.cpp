#include "FolderLister.h"

#include "FileTypes.h"

#include "platform/FsProbe.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QCollator makeNameCollator() {
    // The C and POSIX locales order by character code ("Pics" before "bigset", "ÉLIO"
    // after "MARIA"): names then take the common collation of the Unicode tables.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator c(locale);
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

namespace {

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;

// Fills e from the entry name in the folder open as dirFd; false when it vanished.
bool fillEntry(int dirFd, const char* name, cFolderEntry& e) {
    struct statx sx;
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatMask, &sx) != 0)
        return errno != ENOENT;
    if (S_ISLNK(sx.stx_mode)) {
        e.flags |= cFolderEntry::IsLink;
        struct statx target;
        if (statx(dirFd, name, AT_NO_AUTOMOUNT, kStatMask, &target) == 0)
            sx = target;
        else
            e.flags |= cFolderEntry::IsBrokenLink;
    }
    e.mode = sx.stx_mode;
    e.mtimeNs = qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    if (S_ISDIR(sx.stx_mode) && !(e.flags & cFolderEntry::IsBrokenLink)) {
        e.flags |= cFolderEntry::IsDir;
        e.size = 0;
    } else {
        e.size = qint64(sx.stx_size);
        if (S_ISREG(sx.stx_mode) && (sx.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
            e.flags |= cFolderEntry::IsExec;
    }
    return true;
}

} // namespace

cFolderEntryPtr statEntry(const QString& folder, const QString& name, bool showHidden) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/'))
        return nullptr;
    const bool hidden = name.startsWith(u'.');
    if (hidden && !showHidden)
        return nullptr;
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    static thread_local QCollator collator = makeNameCollator();
    auto e = std::make_unique<cFolderEntry>(name, collator.sortKey(name));
    if (hidden)
        e->flags |= cFolderEntry::IsHidden;
    const QByteArray raw = QFile::encodeName(name);
    const bool ok = fillEntry(fd, raw.constData(), *e) && e->mode != 0;
    close(fd);
    if (!ok)
        return nullptr;
    e->typeId = cFileTypes::instance().typeFor(e->name, e->mode, e->isDir(), true);
    return e;
}

cListResult listFolder(const QString& folder, const cListOptions& options, const std::atomic<bool>& cancel,
                       const std::function<void(cFolderEntries&&)>& onBatch) {
    cListResult result;
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        result.error = errno;
        close(fd);
        return result;
    }

    // Entries that are mount points of file systems that may not answer are shown from the
    // folder entry alone: asking one of them about itself could hang the whole listing.
    const QStringList stalling = biv::fsprobe::stallingMountsIn(folder);
    biv::fsprobe::WorkerMark mark(folder);

    QCollator collator = makeNameCollator();
    cFileTypes& types = cFileTypes::instance();
    const int folderType = types.folderType();
    // Most folders hold a few kinds of file: look each extension up once here.
    QHash<QString, int> byExtension;
    const bool eagerTypes = options.sort.column == 2;

    cFolderEntries batch;
    cFolderEntries shadow; // copies of the rows already handed on, for the final order
    bool handedOn = false;
    QElapsedTimer clock;
    clock.start();
    qint64 nextSend = options.firstBatchMs;

    auto handOn = [&] {
        if (batch.empty())
            return;
        for (const auto& e : batch)
            shadow.push_back(std::make_unique<cFolderEntry>(*e));
        handedOn = true;
        onBatch(std::move(batch));
        batch.clear();
        nextSend = clock.elapsed() + options.batchIntervalMs;
    };

    errno = 0;
    while (dirent64* d = readdir64(dir)) {
        if (cancel.load(std::memory_order_relaxed)) {
            closedir(dir);
            result.cancelled = true;
            return result;
        }
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const bool hidden = n[0] == '.';
        if (hidden && !options.showHidden)
            continue;
        QString name = QFile::decodeName(n);
        auto e = std::make_unique<cFolderEntry>(name, collator.sortKey(name));
        if (hidden)
            e->flags |= cFolderEntry::IsHidden;
        mark.tick();
        if (!stalling.isEmpty() && stalling.contains(name)) {
            e->mode = S_IFDIR | 0755;
            e->flags |= cFolderEntry::IsDir | cFolderEntry::NotAsked;
        } else if (!fillEntry(fd, n, *e)) {
            continue; // removed while we read
        }
        if (e->isDir()) {
            e->typeId = folderType;
        } else if (S_ISREG(e->mode)) {
            const QString key = cFileTypes::extensionKey(e->name);
            if (!key.isEmpty()) {
                auto it = byExtension.constFind(key);
                e->typeId = it != byExtension.constEnd()
                                ? *it
                                : byExtension.insert(key, types.typeForExtension(key)).value();
            } else if (eagerTypes) {
                e->typeId = types.typeFor(e->name, e->mode, false, false);
            }
        } else {
            e->typeId = types.typeFor(e->name, e->mode, false, !eagerTypes);
        }
        batch.push_back(std::move(e));
        if (clock.elapsed() >= nextSend)
            handOn();
        errno = 0;
    }
    // A folder that fails half-way is shown as far as it was read, with its error.
    result.error = errno;
    closedir(dir);
    if (!handedOn) {
        sortEntries(batch, options.sort);
        if (!batch.empty())
            onBatch(std::move(batch));
        return result;
    }
    // The last rows go with the order, so that the view lays the folder out once more only.
    for (const auto& e : batch)
        shadow.push_back(std::make_unique<cFolderEntry>(*e));
    result.rest = std::move(batch);
    if (cancel.load())
        result.cancelled = true;
    else
        result.order = sortOrder(shadow, options.sort);
    return result;
}
