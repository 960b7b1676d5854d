#pragma once
// File-system calls that the UI thread may make on any path without freezing when the
// path lies on a mount that does not answer (a dead NFS, SSHFS or SMB server, a stuck
// FUSE program).
//
// Local disks are asked directly. On a file system that may stall (FUSE, network, or a
// type not known as local) a call from the UI thread runs on a thread of its own and is
// waited for a short time only; when it does not come back in time the caller gets no
// answer (std::nullopt), the call goes on by itself, and the file system counts as
// stalled until it comes back: further calls on it answer at once with no answer, and
// answered() is raised when it is back. Work on other threads calls directly.
//
// Workers that read such a file system (folder listings) run on threads of their own
// (runDetached) and hand their results over with deliver(), which drops them when the
// receiver is gone: nothing waits for a stuck worker, not even the program's exit.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace biv::fsprobe {

// How long the UI thread waits for one call on a file system that may stall, and for all
// such calls within a fifth of a second.
constexpr int kBudgetMs = 25;

// The mount point of the file system holding path (from the mount table: nothing is
// asked of the path itself), and its type ("ext4", "fuse.sshfs").
struct Mount {
    QString point;
    QString type;
};
Mount mountOf(const QString& path);
// The mount table as it is now (mountOf and the others use a copy a moment old).
QList<Mount> readMounts();

// True when path is itself the mount point of a file system other than its parent's.
bool isMountPoint(const QString& path);
// The names in folder that are mount points of file systems that may stall.
QStringList stallingMountsIn(const QString& folder);

// True when path lies on a file system that may stall (FUSE, network, unknown types).
bool mayStall(const QString& path);
// True when a call on the file system holding path did not come back in time and is
// still out, or a worker reading it has made no progress for a while.
bool isStalled(const QString& path);

// Runs fn as described above. A null result is "no answer".
template <class T>
std::optional<T> call(const QString& path, std::function<T()> fn, int budgetMs = kBudgetMs);

// Common questions, answered as call() answers them.
std::optional<bool> isDir(const QString& path);  // an existing folder (links followed)
std::optional<bool> isFile(const QString& path); // an existing non-folder (links followed)
std::optional<bool> exists(const QString& path); // anything at all (links not followed)

// Work on a thread of its own, never joined.
void runDetached(std::function<void()> work);
// Waits up to waitMs until every thread of runDetached() and every call gone on past its
// wait has ended; false when some are still out (stuck on a file system that does not
// answer). A program's end asks it before its static objects are destroyed: such a thread
// may still use them, so when it answers false the process ends without destroying them.
bool detachedWorkEnded(int waitMs);
// Runs fn on the UI thread if receiver still exists then; callable from any thread,
// also while the program ends.
void deliver(const QPointer<QObject>& receiver, std::function<void()> fn);

struct MarkState;

// Marks a worker reading a file system, so that isStalled() sees it hang. tick() after
// each step that came back.
class WorkerMark {
public:
    explicit WorkerMark(const QString& path);
    ~WorkerMark();
    WorkerMark(const WorkerMark&) = delete;
    WorkerMark& operator=(const WorkerMark&) = delete;
    void tick();

private:
    std::shared_ptr<MarkState> m_state;
};

// Raises answered(mountPoint) on the UI thread when a stalled file system came back.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier* instance();
    ~Notifier() override;

signals:
    void answered(const QString& mountPoint);

private:
    Notifier();
};

namespace detail {
// Runs fn on its own thread and waits up to budgetMs: Answered when it finished, Late
// when it goes on (the file system then counts as stalled until it finishes), Refused
// when the file system is stalled already (fn is not run). fn must not touch anything
// the caller owns: it may outlive the call.
enum class Outcome { Answered, Late, Refused };
Outcome runBounded(const QString& path, const std::function<void()>& fn, int budgetMs);
bool onUiThread();
} // namespace detail

template <class T> std::optional<T> call(const QString& path, std::function<T()> fn, int budgetMs) {
    if (!detail::onUiThread() || !mayStall(path))
        return fn();
    auto result = std::make_shared<std::optional<T>>();
    if (detail::runBounded(
            path, [result, fn] { *result = fn(); }, budgetMs) != detail::Outcome::Answered)
        return std::nullopt;
    return *result;
}

} // namespace biv::fsprobe
