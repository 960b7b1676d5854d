#include "FolderLister.h"

#include "FileTypes.h"

#include "platform/FsProbe.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unicode/ucol.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

QCollator makeNameCollator() {
    // The C and POSIX locales order by character code ("Pics" before "bigset", "ÉLIO"
    // after "MARIA"): names then take the common collation of the Unicode tables.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator c(locale);
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

cNameCollator::cNameCollator() {
    // As makeNameCollator: the user's language, numbers by value, case and nothing else
    // ignored, text normalised first.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    const QByteArray id = locale.bcp47Name().toLatin1().replace('-', '_');
    UErrorCode status = U_ZERO_ERROR;
    m_collator = ucol_open(id.constData(), &status);
    if (U_FAILURE(status) || !m_collator) {
        status = U_ZERO_ERROR;
        m_collator = ucol_open("", &status); // the common Unicode order
    }
    if (!m_collator)
        return;
    ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(m_collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

cNameCollator::~cNameCollator() {
    if (m_collator)
        ucol_close(m_collator);
}

cNameKey cNameCollator::key(QStringView name) const {
    if (!m_collator)
        return {};
    uint8_t buf[512];
    const auto* text = reinterpret_cast<const UChar*>(name.utf16());
    const int32_t n = ucol_getSortKey(m_collator, text, int32_t(name.size()), buf, int32_t(sizeof buf));
    if (n <= 0)
        return {};
    if (size_t(n) <= sizeof buf)
        return cNameKey(reinterpret_cast<const char*>(buf), size_t(n) - 1); // without its ending zero
    std::vector<uint8_t> big(static_cast<size_t>(n));
    const int32_t m = ucol_getSortKey(m_collator, text, int32_t(name.size()), big.data(), n);
    return m > 0 ? cNameKey(reinterpret_cast<const char*>(big.data()), size_t(std::min(m, n)) - 1)
                 : cNameKey();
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
    static thread_local cNameCollator collator;
    auto e = std::make_unique<cFolderEntry>(name, collator.key(name));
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

namespace {

// Names read from a folder, made into rows by whichever thread takes them.
struct cNameChunk {
    std::string bytes;          // the names, each ended by a NUL
    std::vector<quint32> start; // where each name begins in bytes
    cFolderEntries rows;        // made from the names, in reading order
    bool done = false;
};

constexpr size_t kChunkNames = 512;

// A name as read from the folder: plain ASCII (most names) is widened directly, the
// rest decoded as the file system's names are.
QString decodeName(const char* n, size_t size) {
    size_t i = 0;
    while (i < size && static_cast<unsigned char>(n[i]) < 0x80)
        ++i;
    if (i < size)
        return QFile::decodeName(QByteArray::fromRawData(n, qsizetype(size)));
    return QString::fromLatin1(n, qsizetype(size));
}

// What one thread needs to make rows: its own collator and memory of extensions.
struct cRowMaker {
    cRowMaker(int fd, const QStringList& s, const cSortSpec& order)
        : dirFd(fd), stalling(s), sort(order), eagerTypes(order.column == 2) {}

    int dirFd;
    const QStringList& stalling;
    cSortSpec sort;
    bool eagerTypes;
    cNameCollator collator;
    // Most folders hold a few kinds of file: each looked up once. Keyed by the bytes that
    // decide the extension key ("tar." marks a name ending in ".tar.<ext>").
    std::unordered_map<std::string, int> byExtension;
    std::string extension;
    cFileTypes& types = cFileTypes::instance();
    int folderType = types.folderType();

    // The kind of a regular file by its name's extension; -1 when it has none.
    int kindByExtension(const char* n, size_t size, const QString& name) {
        const char* dot = static_cast<const char*>(memrchr(n, '.', size));
        // ".bashrc" and "name." have no extension.
        if (!dot || dot == n || dot == n + size - 1)
            return -1;
        extension.clear();
        // The three characters before the dot spell "tar" after a dot of their own.
        if (dot - n >= 5 && dot[-4] == '.' && (dot[-3] | 0x20) == 't' && (dot[-2] | 0x20) == 'a' &&
            (dot[-1] | 0x20) == 'r')
            extension = "tar.";
        extension.append(dot + 1, size_t(n + size - dot - 1));
        auto it = byExtension.find(extension);
        if (it != byExtension.end())
            return it->second;
        const QString key = cFileTypes::extensionKey(name);
        const int id = key.isEmpty() ? -1 : types.typeForExtension(key);
        byExtension.emplace(extension, id);
        return id;
    }

    void make(cNameChunk& chunk, const std::atomic<bool>& cancel) {
        chunk.rows.reserve(chunk.start.size());
        for (size_t i = 0; i < chunk.start.size(); ++i) {
            if (cancel.load(std::memory_order_relaxed))
                return;
            const char* n = chunk.bytes.data() + chunk.start[i];
            const size_t size =
                (i + 1 < chunk.start.size() ? chunk.start[i + 1] : quint32(chunk.bytes.size())) -
                chunk.start[i] - 1;
            QString name = decodeName(n, size);
            cNameKey key = collator.key(name);
            auto e = std::make_unique<cFolderEntry>(std::move(name), std::move(key));
            if (n[0] == '.')
                e->flags |= cFolderEntry::IsHidden;
            if (!stalling.isEmpty() && stalling.contains(e->name)) {
                e->mode = S_IFDIR | 0755;
                e->flags |= cFolderEntry::IsDir | cFolderEntry::NotAsked;
            } else if (!fillEntry(dirFd, n, *e)) {
                continue; // removed while we read
            }
            if (e->isDir()) {
                e->typeId = folderType;
            } else if (S_ISREG(e->mode)) {
                const int byExt = kindByExtension(n, size, e->name);
                if (byExt >= 0)
                    e->typeId = byExt;
                else if (eagerTypes)
                    e->typeId = types.typeFor(e->name, e->mode, false, false);
            } else {
                e->typeId = types.typeFor(e->name, e->mode, false, !eagerTypes);
            }
            chunk.rows.push_back(std::move(e));
        }
        sortEntries(chunk.rows, sort); // each chunk a run in order: the listing merges them
    }
};

// The threads that help make rows of a big folder: started once a second chunk of names
// is read, ended before the listing returns.
class cRowPool {
public:
    cRowPool(int dirFd, const QStringList& stalling, const cSortSpec& sort, const std::atomic<bool>& cancel)
        : m_fd(dirFd), m_stalling(stalling), m_sort(sort), m_cancel(cancel) {}
    ~cRowPool() {
        close();
        for (std::thread& t : m_threads)
            t.join();
    }

    // Lets the helpers end once no rows are left to make; the destructor waits for them.
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_all();
    }

    // Adds a chunk of names (not to be touched by the caller again until taken back).
    void add(std::unique_ptr<cNameChunk> chunk) {
        {
            std::lock_guard lock(m_mutex);
            m_chunks.push_back(std::move(chunk));
        }
        if (m_chunks.size() >= 2 && m_threads.empty()) {
            const int helpers = int(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
            for (int i = 0; i < helpers; ++i)
                m_threads.emplace_back([this] { help(); });
        }
        m_work.notify_one();
    }

    // The next chunk in reading order once its rows are made; null when it is not yet made
    // (wait false) or there is none. With wait, the calling thread makes rows meanwhile.
    std::unique_ptr<cNameChunk> next(bool wait) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_out >= m_chunks.size())
                return nullptr;
            if (m_chunks[m_out]->done)
                return std::move(m_chunks[m_out++]);
            if (!wait)
                return nullptr;
            if (m_taken < m_chunks.size()) {
                takeOne(lock, m_own);
                continue;
            }
            m_done.wait(lock);
        }
    }

    // True while a chunk is still to be taken back.
    bool pending() {
        std::lock_guard lock(m_mutex);
        return m_out < m_chunks.size();
    }

private:
    // Makes the rows of the next untaken chunk; the lock is let go meanwhile.
    void takeOne(std::unique_lock<std::mutex>& lock, std::unique_ptr<cRowMaker>& maker) {
        cNameChunk* chunk = m_chunks[m_taken++].get();
        lock.unlock();
        if (!maker)
            maker = std::make_unique<cRowMaker>(m_fd, m_stalling, m_sort);
        maker->make(*chunk, m_cancel);
        lock.lock();
        chunk->done = true;
        m_done.notify_all();
    }

    void help() {
        std::unique_ptr<cRowMaker> maker;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_closing || m_taken < m_chunks.size(); });
            if (m_taken < m_chunks.size())
                takeOne(lock, maker); // returns at once when the listing was cancelled
            else
                return;
        }
    }

    const int m_fd;
    const QStringList& m_stalling;
    const cSortSpec m_sort;
    const std::atomic<bool>& m_cancel;
    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    std::vector<std::unique_ptr<cNameChunk>> m_chunks; // in reading order; null once handed back
    size_t m_taken = 0, m_out = 0;
    bool m_closing = false;
    std::unique_ptr<cRowMaker> m_own; // the listing thread's, when it makes rows itself
    std::vector<std::thread> m_threads;
};

} // namespace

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

    cFolderEntries batch;
    std::vector<cFolderEntry> shadow; // copies of the rows already handed on, for the final order
    std::vector<size_t> runEnds;      // rows come in runs already in order, one per chunk
    bool handedOn = false;
    QElapsedTimer clock;
    clock.start();
    qint64 nextSend = options.firstBatchMs;

    auto handOn = [&] {
        if (batch.empty()) {
            nextSend = clock.elapsed() + options.batchIntervalMs;
            return;
        }
        for (const auto& e : batch)
            shadow.push_back(*e);
        handedOn = true;
        onBatch(std::move(batch));
        batch.clear();
        nextSend = clock.elapsed() + options.batchIntervalMs;
    };

    // Names are read here; their rows (a statx each, the collation key, the kind) are made
    // in chunks by a few threads at once for a big folder, and taken back in reading order.
    std::optional<cRowPool> pool;
    pool.emplace(fd, stalling, options.sort, cancel);
    // wait: for the next chunk in order at least (the rest as far as they are made).
    auto takeMade = [&](bool wait) {
        while (auto chunk = pool->next(std::exchange(wait, false))) {
            mark.tick();
            for (auto& e : chunk->rows)
                batch.push_back(std::move(e));
            runEnds.push_back(shadow.size() + batch.size());
            if (clock.elapsed() >= nextSend)
                handOn();
        }
    };
    auto chunk = std::make_unique<cNameChunk>();
    errno = 0;
    while (dirent64* d = readdir64(dir)) {
        if (cancel.load(std::memory_order_relaxed))
            break;
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (n[0] == '.' && !options.showHidden)
            continue;
        mark.tick();
        chunk->start.push_back(quint32(chunk->bytes.size()));
        chunk->bytes.append(n, strlen(n) + 1);
        // A slow folder shows the rows it has by the time of each batch.
        const bool due = clock.elapsed() >= nextSend;
        if (chunk->start.size() >= kChunkNames || due) {
            pool->add(std::move(chunk));
            chunk = std::make_unique<cNameChunk>();
            takeMade(due);
        }
        errno = 0;
    }
    // A folder that fails half-way is shown as far as it was read, with its error.
    result.error = errno;
    if (!chunk->start.empty())
        pool->add(std::move(chunk));
    while (pool->pending())
        takeMade(true);
    // The helpers end while the rows are put in order (waking them takes a while on a busy
    // machine); the folder is closed after them.
    pool->close();
    struct cAtEnd {
        std::optional<cRowPool>& pool;
        DIR* dir;
        ~cAtEnd() {
            pool.reset();
            closedir(dir);
        }
    } atEnd{pool, dir};
    if (cancel.load()) {
        result.cancelled = true;
        return result;
    }
    if (!handedOn) {
        if (runEnds.size() > 1)
            sortEntries(batch, options.sort);
        if (!batch.empty())
            onBatch(std::move(batch));
        return result;
    }
    // The last rows go with the order, so that the view lays the folder out once more only.
    for (const auto& e : batch)
        shadow.push_back(*e);
    result.rest = std::move(batch);
    result.order = sortOrderOfRuns(shadow, runEnds, options.sort);
    return result;
}
