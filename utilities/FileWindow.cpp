/*
 * Gives byte access to a regular file in fixed-size blocks held in a small most-recently-used
 * cache. In direct mode open keeps a descriptor, and block reads a missing block at once with
 * pread. In background mode openInBackground starts a detached thread on a shared Reader: it opens
 * the file, reads block 0, may decode a picture, then reads requested block indexes in order. The
 * owner queues indexes, waits for them within a time budget and moves delivered blocks into the
 * cache with takeArrivals; once the budget is spent the window is stalled and stops waiting until
 * something arrives.
 */
#include "FileWindow.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace biv {

namespace {
// When more blocks than this are cached, the least recently used one is dropped.
constexpr size_t kCachedBlocks = 64;
// Reads within this long of the first wait share one wait budget.
constexpr qint64 kBurstMs = 250;

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Opens path for reading; -1 with the error text set when it cannot be read as a file.
int openRegular(const QString& path, qint64* size, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // no wait on a pipe
    if (fd < 0) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 is not a regular file.").arg(path);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

QByteArray readBlock(int fd, qint64 index) {
    // Stops early only at end of file or on an error, so a block shorter than BlockSize marks
    // where the data ends.
    QByteArray data(cFileWindow::BlockSize, Qt::Uninitialized);
    qint64 got = 0;
    while (got < cFileWindow::BlockSize) {
        const ssize_t n = ::pread(fd, data.data() + got, size_t(cFileWindow::BlockSize - got),
                                  index * cFileWindow::BlockSize + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}
} // namespace

// What the owner and its reader thread share. The thread holds it too, so a thread
// stuck in a call outlives its owner harmlessly.
struct cFileWindow::Reader {
    std::mutex m;
    std::condition_variable wake;      // the thread waits for work
    std::condition_variable delivered; // the owner waits for results
    QString path;
    bool decodePicture = false;
    bool quit = false;
    // The opening.
    bool openDone = false;
    bool openTaken = false;
    bool ok = false;
    qint64 size = 0;
    QString error;
    QImage picture;
    // Blocks.
    std::deque<qint64> wanted;
    std::vector<std::pair<qint64, QByteArray>> arrived;
    // Telling the owner's thread.
    QObject* context = nullptr;
    std::function<void()> onChange;
    // Set when a callback is queued and cleared by takeArrivals, so many deliveries between two
    // takes queue only one callback.
    bool posted = false;

    // With m held.
    void notify() {
        delivered.notify_all();
        if (context && onChange && !posted) {
            posted = true;
            QMetaObject::invokeMethod(context, onChange, Qt::QueuedConnection);
        }
    }

    // Takes its own shared_ptr, so the Reader stays alive after close resets the owner's pointer.
    static void run(std::shared_ptr<Reader> r) {
        qint64 size = 0;
        QString error;
        const int fd = openRegular(r->path, &size, &error);
        QImage picture;
        QByteArray head;
        if (fd >= 0) {
            // Block 0 is always read and delivered with the open result, and the picture probe
            // uses those bytes.
            head = readBlock(fd, 0);
            if (r->decodePicture) {
                QBuffer probe(&head);
                probe.open(QIODevice::ReadOnly);
                if (QImageReader(&probe).canRead()) {
                    // The reader is given the path, so the picture is decoded from the file by
                    // name, not from the descriptor.
                    QImageReader reader(r->path);
                    reader.setAutoTransform(true);
                    picture = reader.read();
                }
            }
        }
        // All open results are published under one lock, so takeArrivals sees either none of them
        // or all of them.
        std::unique_lock lock(r->m);
        r->openDone = true;
        r->ok = fd >= 0;
        r->size = size;
        r->error = error;
        r->picture = picture;
        if (fd >= 0)
            r->arrived.emplace_back(0, head);
        r->notify();
        if (fd < 0)
            return;
        while (true) {
            // Requests are served first in, first out; quit is checked before any queued index, so
            // close stops further reads.
            r->wake.wait(lock, [&] { return r->quit || !r->wanted.empty(); });
            if (r->quit)
                break;
            const qint64 index = r->wanted.front();
            r->wanted.pop_front();
            // The lock is released during the read, so the owner can queue more indexes and take
            // blocks meanwhile.
            lock.unlock();
            QByteArray data = readBlock(fd, index);
            lock.lock();
            r->arrived.emplace_back(index, std::move(data));
            r->notify();
        }
        lock.unlock();
        ::close(fd);
    }
};

cFileWindow::~cFileWindow() {
    close();
}

void cFileWindow::close() {
    if (m_reader) {
        {
            std::lock_guard lock(m_reader->m);
            m_reader->quit = true;
            // Clearing these under the lock means notify queues no callback after close returns.
            m_reader->context = nullptr;
            m_reader->onChange = nullptr;
        }
        m_reader->wake.notify_all();
        // Only the owner's reference is dropped; a thread blocked in a read keeps the Reader and
        // exits when it next sees quit.
        m_reader.reset();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_state = State::Closed;
    m_picture = QImage();
    m_cache.clear();
    m_missed = m_stalled = false;
}

// Synchronous mode: no reader thread exists, and block reads through m_fd.
bool cFileWindow::open(const QString& path) {
    close();
    m_path = path;
    m_error.clear();
    m_fd = openRegular(path, &m_size, &m_error);
    m_state = m_fd >= 0 ? State::Open : State::Failed;
    return m_fd >= 0;
}

void cFileWindow::openInBackground(const QString& path, bool decodePicture, QObject* context,
                                   std::function<void()> onChange) {
    close();
    m_path = path;
    m_error.clear();
    m_state = State::Opening;
    m_reader = std::make_shared<Reader>();
    m_reader->path = path;
    m_reader->decodePicture = decodePicture;
    m_reader->context = context;
    m_reader->onChange = std::move(onChange);
    std::thread(&Reader::run, m_reader).detach();
    std::unique_lock lock(m_reader->m);
    // Waits up to WaitBudgetMs for the open; a slow open marks the window stalled, so block does
    // not wait while the state is still Opening.
    if (!m_reader->delivered.wait_for(lock, std::chrono::milliseconds(WaitBudgetMs),
                                      [&] { return m_reader->openDone; }))
        m_stalled = true;
    lock.unlock();
    takeArrivals();
}

void cFileWindow::takeArrivals() {
    if (!m_reader)
        return;
    std::vector<std::pair<qint64, QByteArray>> got;
    bool opened = false;
    {
        std::lock_guard lock(m_reader->m);
        // Cleared before the swap, so a delivery after this take queues a new callback.
        m_reader->posted = false;
        got.swap(m_reader->arrived);
        // The open result is copied into the window once; later takes only move blocks.
        if (m_reader->openDone && !m_reader->openTaken) {
            m_reader->openTaken = opened = true;
            m_state = m_reader->ok ? State::Open : State::Failed;
            m_size = m_reader->size;
            m_error = m_reader->error;
            m_picture = m_reader->picture;
        }
    }
    for (auto& [index, data] : got)
        store(index, std::move(data));
    if (opened || !got.empty())
        m_stalled = false;
}

// Returns whether a block or an untaken open result came within ms, and takes whatever came in
// either case.
bool cFileWindow::waitForArrival(int ms) {
    if (!m_reader)
        return false;
    bool any = false;
    {
        std::unique_lock lock(m_reader->m);
        any = m_reader->delivered.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return !m_reader->arrived.empty() || (m_reader->openDone && !m_reader->openTaken);
        });
    }
    takeArrivals();
    return any;
}

// The returned pointer is to the cached entry, which can be evicted by a later store, so it should
// be used before the next block call.
const QByteArray* cFileWindow::cached(qint64 index) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == index) {
            if (it != m_cache.begin())
                m_cache.splice(m_cache.begin(), m_cache, it);
            return &m_cache.front().second;
        }
    }
    return nullptr;
}

// Replaces an older copy of the same index, so each index is cached at most once.
void cFileWindow::store(qint64 index, QByteArray data) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it->first == index) {
            m_cache.erase(it);
            break;
        }
    m_cache.emplace_front(index, std::move(data));
    if (m_cache.size() > kCachedBlocks)
        m_cache.pop_back();
}

const QByteArray* cFileWindow::block(qint64 index) {
    if (const QByteArray* b = cached(index))
        return b;
    if (m_reader) {
        // While the state is Opening or Failed nothing is queued and null is returned.
        if (m_state != State::Open)
            return nullptr;
        takeArrivals();
        if (const QByteArray* b = cached(index))
            return b;
        {
            std::lock_guard lock(m_reader->m);
            // An index already waiting is not queued twice.
            if (std::find(m_reader->wanted.begin(), m_reader->wanted.end(), index) == m_reader->wanted.end())
                m_reader->wanted.push_back(index);
        }
        m_reader->wake.notify_one();
        if (!m_stalled) {
            const qint64 now = nowMs();
            // Misses within kBurstMs of the burst's first wait share one WaitBudgetMs: if a miss
            // at 0 ms waits 100 ms, a miss at 200 ms may wait only the rest, and a miss after 250
            // ms starts a new burst.
            if (now - m_burstStartMs > kBurstMs) {
                m_burstStartMs = now;
                m_waitedMs = 0;
            }
            const qint64 room = WaitBudgetMs - m_waitedMs;
            if (room > 0) {
                std::unique_lock lock(m_reader->m);
                m_reader->delivered.wait_for(lock, std::chrono::milliseconds(room), [&] {
                    return std::any_of(m_reader->arrived.begin(), m_reader->arrived.end(),
                                       [index](const auto& a) { return a.first == index; });
                });
            }
            m_waitedMs += nowMs() - now;
            takeArrivals();
            if (const QByteArray* b = cached(index))
                return b;
            // Once the budget is used up, later misses return null at once until takeArrivals
            // receives something and clears m_stalled.
            if (m_waitedMs >= WaitBudgetMs)
                m_stalled = true;
        }
        // Records that a block was asked for but not ready; the index stays queued, so a later
        // call can find it cached.
        m_missed = true;
        return nullptr;
    }
    if (m_fd < 0)
        return nullptr;
    store(index, readBlock(m_fd, index));
    return &m_cache.front().second;
}

QByteArray cFileWindow::read(qint64 pos, qint64 len) {
    QByteArray out;
    // Negative, empty or past-the-end requests give an empty result, and len is cut to the bytes
    // left.
    if (pos < 0 || len <= 0 || pos >= m_size)
        return out;
    len = qMin(len, m_size - pos);
    out.reserve(len);
    while (len > 0) {
        // The block holding pos, and pos's offset in it: pos = BlockSize + 10 gives block 1,
        // offset 10.
        const qint64 index = pos / BlockSize;
        const QByteArray* b = block(index);
        const qint64 off = pos - index * BlockSize;
        // A block not yet delivered, or one shorter than the offset, ends the result early, so the
        // caller can get fewer bytes than asked for.
        if (!b || off >= b->size())
            break;
        const qint64 n = qMin(len, qint64(b->size()) - off);
        out.append(b->constData() + off, n);
        pos += n;
        len -= n;
        if (b->size() < BlockSize)
            break; // the file ends (or shrank) here
    }
    return out;
}

} // namespace biv
