/*
 * Collects changes announced from any thread into a pending list under a mutex, and delivers them
 * in announce order on the notifier's own thread through one queued flush per batch. flush emits
 * changed for each change, then calls each subscription whose folder is empty or is among the
 * change's affected folders. subscribe also registers its folder with a shared QFileSystemWatcher,
 * counted per folder, whose directoryChanged events come back as UpdateDir announcements. The
 * first subscribe starts a mount watcher that compares the mount points of ready drives with the
 * last reading and announces DriveAdd and DriveRemoved.
 */
#include "ChangeNotifier.h"

#include "FsProbe.h"

#include "Drives.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace biv {

namespace {

// Cleans the path so that subscriptions and announcements compare as equal text: "/a/b/" and
// "/a/./b" both become "/a/b". An empty path stays empty, and subscribe reads that as every
// change.
QString normFolder(const QString& p) {
    if (p.isEmpty())
        return p;
    return QDir::cleanPath(p);
}

// Expects a cleaned path with no trailing slash. "/" and the empty path have no parent, and the
// empty result is dropped by affectedFolders.
QString parentOf(const QString& p) {
    if (p == "/" || p.isEmpty())
        return {};
    int i = int(p.lastIndexOf('/'));
    // The parent is cut at the last slash: "/a/b" gives "/a", and "/a" (slash at index 0) gives
    // "/".
    return i <= 0 ? QStringLiteral("/") : p.left(i);
}

} // namespace

QString ShellChange::kindText() const {
    switch (kind) {
    case ChangeKind::Create:
        return QStringLiteral("CREATE");
    case ChangeKind::Delete:
        return QStringLiteral("DELETE");
    case ChangeKind::MkDir:
        return QStringLiteral("MKDIR");
    case ChangeKind::RmDir:
        return QStringLiteral("RMDIR");
    case ChangeKind::RenameItem:
        return QStringLiteral("RENAMEITEM");
    case ChangeKind::RenameFolder:
        return QStringLiteral("RENAMEFOLDER");
    case ChangeKind::UpdateItem:
        return QStringLiteral("UPDATEITEM");
    case ChangeKind::UpdateDir:
        return QStringLiteral("UPDATEDIR");
    case ChangeKind::Attributes:
        return QStringLiteral("ATTRIBUTES");
    case ChangeKind::DriveAdd:
        return QStringLiteral("DRIVEADD");
    case ChangeKind::DriveRemoved:
        return QStringLiteral("DRIVEREMOVED");
    }
    return {};
}

QStringList ShellChange::affectedFolders() const {
    QStringList out;
    // Empty and repeated folders are skipped, so a rename within one folder lists that folder
    // once.
    auto add = [&](const QString& f) {
        if (!f.isEmpty() && !out.contains(f))
            out.append(f);
    };
    switch (kind) {
    case ChangeKind::UpdateDir:
        add(path);
        break;
    // A mount point's own listing appears or goes away, and its parent's listing shows it as an
    // entry.
    case ChangeKind::DriveAdd:
    case ChangeKind::DriveRemoved:
        add(path);
        add(parentOf(path));
        break;
    // A removed or renamed folder touches its old parent, itself (so its own subscribers hear of
    // it), and for a rename the new parent: RenameFolder /a/x -> /b/x gives /a, /a/x, /b.
    case ChangeKind::RmDir:
    case ChangeKind::RenameFolder:
        add(parentOf(path));
        add(path);
        add(parentOf(path2));
        break;
    // An item change touches the folder of the old path and, for a rename, the folder of the new
    // path. An empty path2 adds nothing.
    default:
        add(parentOf(path));
        add(parentOf(path2));
        break;
    }
    return out;
}

struct ChangeNotifier::Private {
    struct Sub {
        int id;
        QString folder; // empty: every change
        QPointer<QObject> context;
        bool hasContext;
        ChangeCallback fn;
        bool watch;
    };
    QMutex mutex;
    QList<ShellChange> pending;
    // True from the announce that queues a flush until that flush takes the batch, so a burst of
    // announces queues a single call.
    bool deliveryQueued = false;
    QList<Sub> subs;
    int nextId = 1;
    QFileSystemWatcher* watcher = nullptr;
    // Number of watching subscriptions per folder. The path is added to the watcher on the first
    // one and removed when the count reaches zero.
    QHash<QString, int> watchCount;
    QSocketNotifier* mountNotifier = nullptr;
    int mountFd = -1;
    QTimer* mountPoll = nullptr;
    QStringList knownMounts;
    // False until the first mount reading, which only records a baseline and announces nothing.
    bool mountsRead = false;
};

ChangeNotifier& ChangeNotifier::instance() {
    // Created once and never deleted. It is moved to the application's thread so that queued
    // flushes and timers run there, even when the first caller is a worker thread.
    static ChangeNotifier* n = [] {
        auto* x = new ChangeNotifier;
        if (QCoreApplication::instance() && x->thread() != QCoreApplication::instance()->thread())
            x->moveToThread(QCoreApplication::instance()->thread());
        return x;
    }();
    return *n;
}

ChangeNotifier::ChangeNotifier() : d(new Private) {
    qRegisterMetaType<biv::ShellChange>();
}

ChangeNotifier::~ChangeNotifier() {
    if (d->mountFd >= 0)
        ::close(d->mountFd);
    delete d;
}

// Both paths are cleaned here, so subscribers can compare them with their own cleaned folder.
void ChangeNotifier::announce(ChangeKind kind, const QString& path, const QString& path2) {
    ShellChange c;
    c.kind = kind;
    c.path = normFolder(path);
    c.path2 = normFolder(path2);
    announce(c);
}

void ChangeNotifier::announce(const ShellChange& change) {
    bool queue = false;
    {
        QMutexLocker lock(&d->mutex);
        d->pending.append(change);
        // Only the announce that finds no flush pending queues one; later announces join the same
        // batch. The queued call is made after the lock is released.
        if (!d->deliveryQueued) {
            d->deliveryQueued = true;
            queue = true;
        }
    }
    if (queue)
        QMetaObject::invokeMethod(this, &ChangeNotifier::flush, Qt::QueuedConnection);
}

void ChangeNotifier::flush() {
    // On another thread this does nothing, and the changes stay pending for the queued call.
    if (QThread::currentThread() != thread())
        return;
    QList<ShellChange> batch;
    {
        QMutexLocker lock(&d->mutex);
        // Swapping under the lock takes the whole batch and leaves pending empty; changes
        // announced during delivery queue a new flush.
        batch.swap(d->pending);
        d->deliveryQueued = false;
    }
    for (const ShellChange& c : batch) {
        emit changed(c);
        const QStringList folders = c.affectedFolders();
        // Copy: a callback may subscribe or unsubscribe.
        const QList<Private::Sub> subs = d->subs;
        for (const Private::Sub& s : subs) {
            // Skips a subscriber whose context object has died but whose destroyed handler has not
            // yet run.
            if (s.hasContext && !s.context)
                continue;
            // A callback earlier in this loop may have unsubscribed s; checking its id against the
            // live list skips it.
            bool stillThere = false;
            for (const auto& cur : d->subs)
                stillThere = stillThere || cur.id == s.id;
            if (!stillThere)
                continue;
            if (s.folder.isEmpty() || folders.contains(s.folder))
                s.fn(c);
        }
    }
    // Drop subscriptions whose context went away.
    for (int i = int(d->subs.size()) - 1; i >= 0; --i)
        if (d->subs[i].hasContext && !d->subs[i].context)
            unsubscribe(d->subs[i].id);
}

int ChangeNotifier::subscribe(const QString& folder, QObject* context, ChangeCallback fn, bool watch) {
    // The id is taken first. watch is dropped for an empty folder, since subscribeAll has no
    // folder to watch.
    Private::Sub s{d->nextId++,        normFolder(folder), context,
                   context != nullptr, std::move(fn),      watch && !folder.isEmpty()};
    if (s.watch) {
        if (!d->watcher) {
            // The watcher is made on first need and is parented to the notifier.
            d->watcher = new QFileSystemWatcher(this);
            connect(d->watcher, &QFileSystemWatcher::directoryChanged, this,
                    [this](const QString& dir) { announce(ChangeKind::UpdateDir, dir); });
        }
        // A folder on a file system that does not answer is not watched: asking it would
        // freeze the caller, and its server's changes would not be reported anyway.
        if (d->watchCount[s.folder]++ == 0 && !fsprobe::isStalled(s.folder) &&
            fsprobe::isDir(s.folder).value_or(false))
            d->watcher->addPath(s.folder);
    }
    // When the context is destroyed, the subscription is removed, and its watch count goes with
    // it.
    if (context)
        connect(context, &QObject::destroyed, this, [this, id = s.id] { unsubscribe(id); });
    d->subs.append(std::move(s));
    checkMounts(); // the first subscriber starts the mount watcher
    return d->subs.last().id;
}

int ChangeNotifier::subscribeAll(QObject* context, ChangeCallback fn) {
    return subscribe(QString(), context, std::move(fn), false);
}

void ChangeNotifier::unsubscribe(int id) {
    for (int i = 0; i < d->subs.size(); ++i) {
        if (d->subs[i].id != id)
            continue;
        if (d->subs[i].watch && d->watcher) {
            const QString f = d->subs[i].folder;
            // The watcher stops watching a folder only when its last watching subscription goes.
            // An unknown id changes nothing.
            if (--d->watchCount[f] <= 0) {
                d->watchCount.remove(f);
                d->watcher->removePath(f);
            }
        }
        d->subs.removeAt(i);
        return;
    }
}

void ChangeNotifier::checkMounts() {
    // Only on the notifier's thread, because the notifier and timer created below belong to it.
    if (QThread::currentThread() != thread())
        return;
    // Set up once: the exception notifier only when the file opens, and the poll in every case.
    if (!d->mountNotifier && !d->mountPoll) {
        // The kernel flags /proc/self/mountinfo as exceptional when the table changes.
        d->mountFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (d->mountFd >= 0) {
            d->mountNotifier = new QSocketNotifier(d->mountFd, QSocketNotifier::Exception, this);
            connect(d->mountNotifier, &QSocketNotifier::activated, this, [this] {
                // Rewinds and reads the table through to its end, then re-reads the drives.
                char buf[4096];
                ::lseek(d->mountFd, 0, SEEK_SET);
                while (::read(d->mountFd, buf, sizeof buf) > 0) {
                }
                checkMounts();
            });
        }
        // A slow poll as well, for systems where the notification does not come.
        d->mountPoll = new QTimer(this);
        // A 3000 ms poll.
        d->mountPoll->setInterval(3000);
        connect(d->mountPoll, &QTimer::timeout, this, &ChangeNotifier::checkMounts);
        d->mountPoll->start();
    }
    // Only ready drives are compared. Unmounted devices, listed under their device path, never
    // appear here.
    QStringList now;
    for (const DriveInfo& di : drives(true))
        if (di.ready)
            now.append(di.mountPoint);
    // The first reading only sets the baseline, so the drives present at start are not announced.
    if (!d->mountsRead) {
        d->knownMounts = now;
        d->mountsRead = true;
        return;
    }
    // Compared as sets of mount points: known [/, /media/a] and now [/, /media/b] announce
    // DriveAdd /media/b and DriveRemoved /media/a.
    for (const QString& m : now)
        if (!d->knownMounts.contains(m))
            announce(ChangeKind::DriveAdd, m);
    for (const QString& m : d->knownMounts)
        if (!now.contains(m))
            announce(ChangeKind::DriveRemoved, m);
    d->knownMounts = now;
}

} // namespace biv
