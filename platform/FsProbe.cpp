#include "FsProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace biv::fsprobe {

namespace {

// A worker that made no progress for this long counts as hanging.
constexpr qint64 kWorkerStallMs = 1000;
// The mount table is read again when older than this.
constexpr qint64 kTableAgeMs = 300;

// Types that live on this machine's own disks or in its memory: asked directly.
bool isLocalType(const QString& t) {
    static const QSet<QString> local = {
        "ext2",     "ext3",   "ext4",      "xfs",      "btrfs",  "f2fs",       "jfs",         "reiserfs",
        "tmpfs",    "ramfs",  "overlay",   "proc",     "sysfs",  "devtmpfs",   "devpts",      "cgroup",
        "cgroup2",  "vfat",   "msdos",     "exfat",    "ntfs3",  "hfsplus",    "zfs",         "squashfs",
        "iso9660",  "udf",    "nilfs2",    "bcachefs", "erofs",  "securityfs", "debugfs",     "tracefs",
        "efivarfs", "mqueue", "hugetlbfs", "bpf",      "pstore", "configfs",   "binfmt_misc", "fusectl"};
    return local.contains(t);
}

QString unescape(const QByteArray& s) {
    QByteArray out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            bool ok = false;
            const int v = s.mid(i + 1, 3).toInt(&ok, 8);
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

} // namespace

struct MarkState {
    QString mount;
    std::atomic<qint64> lastTick{0};
};

namespace {

// Everything below lives as long as the process: workers may still use it while the
// program ends.
struct Registry {
    QMutex mutex;
    QList<Mount> mounts;
    QElapsedTimer age;
    QHash<QString, int> late; // calls out past their wait, per mount point
    QList<std::weak_ptr<MarkState>> marks;
    QMutex gate; // guards notifier against its destruction
    Notifier* notifier = nullptr;
};

Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

// Threads of runDetached() and calls gone on past their wait that have not ended yet.
struct Outstanding {
    std::mutex m;
    std::condition_variable ended;
    int count = 0;
};

Outstanding& outstanding() {
    static Outstanding* o = new Outstanding;
    return *o;
}

// Counts one such thread from before it starts until its last reset.
std::shared_ptr<void> outstandingToken() {
    Outstanding& o = outstanding();
    {
        std::lock_guard<std::mutex> l(o.m);
        ++o.count;
    }
    return std::shared_ptr<void>(nullptr, [](void*) {
        Outstanding& o = outstanding();
        std::lock_guard<std::mutex> l(o.m);
        if (--o.count == 0)
            o.ended.notify_all();
    });
}

QList<Mount> mountsLocked(Registry& r) {
    if (r.age.isValid() && r.age.elapsed() < kTableAgeMs)
        return r.mounts;
    r.mounts = readMounts();
    r.age.start();
    return r.mounts;
}

QList<Mount> mounts() {
    Registry& r = reg();
    QMutexLocker lock(&r.mutex);
    return mountsLocked(r);
}

QString clean(const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void announce(const QString& mountPoint) {
    Registry& r = reg();
    QMutexLocker lock(&r.gate);
    if (Notifier* n = r.notifier)
        QMetaObject::invokeMethod(
            n, [n, mountPoint] { emit n->answered(mountPoint); }, Qt::QueuedConnection);
}

} // namespace

QList<Mount> readMounts() {
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    QList<Mount> out;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> p = line.split(' ');
            const int dash = int(p.indexOf("-"));
            if (p.size() < 7 || dash < 6 || dash + 1 >= p.size())
                continue;
            out.append(Mount{unescape(p[4]), QString::fromUtf8(p[dash + 1])});
        }
    }
    return out;
}

Mount mountOf(const QString& path) {
    const QString p = clean(path);
    Mount best{QStringLiteral("/"), QString()};
    int bestLen = -1;
    for (const Mount& m : mounts()) {
        const bool under = m.point == QLatin1String("/") || p == m.point || p.startsWith(m.point + '/');
        // The last of equal mount points is the one on top.
        if (under && m.point.size() >= bestLen) {
            best = m;
            bestLen = int(m.point.size());
        }
    }
    return best;
}

bool isMountPoint(const QString& path) {
    const QString p = clean(path);
    for (const Mount& m : mounts())
        if (m.point == p)
            return true;
    return false;
}

QStringList stallingMountsIn(const QString& folder) {
    const QString f = clean(folder);
    QStringList out;
    for (const Mount& m : mounts()) {
        if (m.point == QLatin1String("/") || isLocalType(m.type))
            continue;
        const qsizetype slash = m.point.lastIndexOf('/');
        const QString parent = slash <= 0 ? QStringLiteral("/") : m.point.left(slash);
        if (parent == f && !out.contains(m.point.mid(slash + 1)))
            out << m.point.mid(slash + 1);
    }
    return out;
}

bool mayStall(const QString& path) {
    if (path.isEmpty())
        return false;
    return !isLocalType(mountOf(path).type);
}

bool isStalled(const QString& path) {
    if (!mayStall(path))
        return false;
    const QString mp = mountOf(path).point;
    Registry& r = reg();
    QMutexLocker lock(&r.mutex);
    if (r.late.value(mp) > 0)
        return true;
    const qint64 now = nowMs();
    for (const auto& w : r.marks)
        if (auto s = w.lock(); s && s->mount == mp && now - s->lastTick.load() > kWorkerStallMs)
            return true;
    return false;
}

namespace detail {

bool onUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The waits of the calling thread in the last kWaitWindowMs: together they stay within
// kBudgetMs, so that a handler asking several slow questions in a row does not add their
// waits up to a freeze. A call past that budget still runs, with a token wait: when it
// comes back late, those waiting for the file system hear it.
constexpr qint64 kWaitWindowMs = 200;

class WaitLedger {
public:
    int budget(int wanted) {
        const qint64 now = nowMs();
        while (!m_waits.empty() && now - m_waits.front().first > kWaitWindowMs)
            m_waits.pop_front();
        qint64 spent = 0;
        for (const auto& w : m_waits)
            spent += w.second;
        return int(std::max<qint64>(1, std::min<qint64>(wanted, kBudgetMs - spent)));
    }
    void record(qint64 waitedMs) { m_waits.emplace_back(nowMs(), waitedMs); }

private:
    std::deque<std::pair<qint64, qint64>> m_waits; // (when it ended, how long it was)
};

Outcome runBounded(const QString& path, const std::function<void()>& fn, int budgetMs) {
    if (isStalled(path))
        return Outcome::Refused;
    Notifier::instance();
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool late = false;
        QString mount;
    };
    auto s = std::make_shared<Shared>();
    s->mount = mountOf(path).point;
    std::thread([s, fn = fn, token = outstandingToken()]() mutable {
        fn();
        fn = nullptr; // what it holds goes before the thread counts as ended
        bool wasLate = false;
        {
            std::lock_guard<std::mutex> l(s->m);
            s->done = true;
            wasLate = s->late;
        }
        s->cv.notify_all();
        if (!wasLate)
            return;
        Registry& r = reg();
        bool back = false;
        {
            QMutexLocker lock(&r.mutex);
            if (--r.late[s->mount] <= 0) {
                r.late.remove(s->mount);
                back = true;
            }
        }
        if (back)
            announce(s->mount);
        token.reset();
    }).detach();
    thread_local WaitLedger ledger;
    const qint64 started = nowMs();
    std::unique_lock<std::mutex> l(s->m);
    const bool done =
        s->cv.wait_for(l, std::chrono::milliseconds(ledger.budget(budgetMs)), [&] { return s->done; });
    ledger.record(nowMs() - started);
    if (done)
        return Outcome::Answered;
    s->late = true;
    Registry& r = reg();
    QMutexLocker lock(&r.mutex);
    ++r.late[s->mount];
    return Outcome::Late;
}

} // namespace detail

namespace {

// One stat of path through the gate, answered by test on its mode (false when the stat
// fails). A mount point of a file system that may stall answers atMountPoint unasked: it
// is a folder whatever its file system says, or does not say.
std::optional<bool> statTest(const QString& path, bool atMountPoint, bool followLinks, bool (*test)(mode_t)) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    if (mayStall(path) && isMountPoint(path))
        return atMountPoint;
    const QByteArray enc = QFile::encodeName(path);
    return call<bool>(path, [enc, followLinks, test] {
        struct stat st;
        const int rc = followLinks ? ::stat(enc.constData(), &st) : ::lstat(enc.constData(), &st);
        return rc == 0 && test(st.st_mode);
    });
}

} // namespace

std::optional<bool> isDir(const QString& path) {
    return statTest(path, true, true, [](mode_t m) { return S_ISDIR(m); });
}

std::optional<bool> isFile(const QString& path) {
    return statTest(path, false, true, [](mode_t m) { return !S_ISDIR(m); });
}

std::optional<bool> exists(const QString& path) {
    return statTest(path, true, false, [](mode_t) { return true; });
}

void runDetached(std::function<void()> work) {
    Notifier::instance();
    std::thread([work = std::move(work), token = outstandingToken()]() mutable {
        work();
        work = nullptr; // what it holds goes before the thread counts as ended
        token.reset();
    }).detach();
}

bool detachedWorkEnded(int waitMs) {
    Outstanding& o = outstanding();
    std::unique_lock<std::mutex> l(o.m);
    return o.ended.wait_for(l, std::chrono::milliseconds(std::max(0, waitMs)), [&] { return o.count == 0; });
}

void deliver(const QPointer<QObject>& receiver, std::function<void()> fn) {
    if (!fn)
        return;
    Registry& r = reg();
    QMutexLocker lock(&r.gate);
    if (Notifier* n = r.notifier)
        QMetaObject::invokeMethod(
            n,
            [receiver, fn = std::move(fn)] {
                if (receiver)
                    fn();
            },
            Qt::QueuedConnection);
}

WorkerMark::WorkerMark(const QString& path) {
    if (!mayStall(path))
        return;
    auto s = std::make_shared<MarkState>();
    s->mount = mountOf(path).point;
    s->lastTick = nowMs();
    Registry& r = reg();
    QMutexLocker lock(&r.mutex);
    r.marks.append(s);
    m_state = s;
}

WorkerMark::~WorkerMark() {
    if (!m_state)
        return;
    const QString mount = m_state->mount;
    const bool wasStalled = nowMs() - m_state->lastTick.load() > kWorkerStallMs;
    m_state.reset();
    Registry& r = reg();
    {
        QMutexLocker lock(&r.mutex);
        r.marks.removeIf([](const std::weak_ptr<MarkState>& w) { return w.expired(); });
    }
    if (wasStalled)
        announce(mount);
}

void WorkerMark::tick() {
    if (!m_state)
        return;
    const qint64 now = nowMs();
    // Going on after a pause that counted as a hang: those waiting for the file system hear it.
    if (now - m_state->lastTick.exchange(now, std::memory_order_relaxed) > kWorkerStallMs)
        announce(m_state->mount);
}

Notifier::Notifier() = default;

Notifier* Notifier::instance() {
    Registry& r = reg();
    QMutexLocker lock(&r.gate);
    if (!r.notifier && detail::onUiThread()) {
        r.notifier = new Notifier;
        r.notifier->setParent(QCoreApplication::instance());
    }
    return r.notifier;
}

Notifier::~Notifier() {
    Registry& r = reg();
    QMutexLocker lock(&r.gate);
    if (r.notifier == this)
        r.notifier = nullptr;
}

} // namespace biv::fsprobe
