/*
 * Carries out copy, move, delete and rename requests on file paths, either on the caller's thread
 * (run) or on a QThread of its own (start, then finished). FileOperation holds the request, the
 * question handler, the checkpoint, the cancel flag and the result; for each run it builds a
 * FileOpEngine that reads them through Private. The engine turns sources into items, scans trees
 * into Nodes, and writes files unnamed or under temporary names, sending progress, change
 * announcements and questions along the way. Each change a move, rename or delete makes is logged
 * for undo, and the log is rolled back when the run stops. The handler and checkpoint have to be
 * set before start or run, since the engine reads them while it works.
 */
#include "FileOperation.h"

#include "ChangeNotifier.h"
#include "Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef RENAME_NOREPLACE
// The flag value renameat2 takes; renameNoReplace copes with kernels and file systems that reject
// it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace biv {

// State that the FileOperation object and its engine share; the engine may run on another thread,
// so the flags are atomics and the result is read and written under the mutex.
struct FileOperation::Private {
    FileOpRequest req;
    FileOpQuestionHandler handler;
    // Asked by the engine at each cancel check; returning false cancels the run. It may block,
    // which is how a pause holds the work.
    std::function<bool()> checkpoint;
    std::atomic<bool> cancelled{false};
    // True from start or run until the engine has stored its result.
    std::atomic<bool> running{false};
    QThread* thread = nullptr;
    mutable QMutex mutex;
    FileOpResult result;
};

namespace {

// Also the step after which pump forces a progress signal, so a big file reports about every 8
// MiB.
constexpr size_t kChunk = 8u << 20;      // bytes per copy_file_range call
constexpr size_t kBufferSize = 1u << 20; // read/write fallback
// Also the buffer size pumpQuiet uses, so each pooled file normally needs few reads.
constexpr qint64 kPoolMax = 1 << 20;     // files up to this size are copied two at a time
constexpr size_t kPoolMin = 16;          // in folders with at least this many of them
constexpr qint64 kEmitNs = 100'000'000;  // progress at most every 100 ms

// Shared by every engine and both threads of one, so temporary names made at the same moment
// differ.
std::atomic<unsigned> g_tempCounter{0};

// A monotonic clock, so changes of the wall clock do not upset the progress throttle.
qint64 nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Paths go to the system calls as bytes in Qt's local file name encoding, and come back the same
// way for messages and signals.
QByteArray enc(const QString& s) {
    return QFile::encodeName(s);
}
QString dec(const QByteArray& b) {
    return QFile::decodeName(b);
}

// "/a/b" gives "/a"; "/a" (slash at index 0) and a name without any slash both give "/".
QByteArray parentOf(const QByteArray& p) {
    int i = int(p.lastIndexOf('/'));
    return i <= 0 ? QByteArray("/") : p.left(i);
}
// The text after the last slash, or the whole text when there is none.
QByteArray nameOf(const QByteArray& p) {
    return p.mid(p.lastIndexOf('/') + 1);
}
// join("/", "x") gives "/x" rather than "//x".
QByteArray join(const QByteArray& dir, const QByteArray& name) {
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// Renames without ever replacing the target; returns 0 or an errno, never -1. When renameat2
// refuses the flag itself (EINVAL, ENOSYS), it links the new name, which fails with EEXIST if the
// target exists, and then drops the old name.
int renameNoReplace(int ofd, const char* from, int nfd, const char* to) {
    int r = ::renameat2(ofd, from, nfd, to, RENAME_NOREPLACE);
    // Success, or a real error from renameat2 such as EEXIST or EXDEV, is passed straight on.
    if (r == 0 || (errno != EINVAL && errno != ENOSYS))
        return r == 0 ? 0 : errno;
    // The file system cannot refuse to replace by itself: link, then drop the old name.
    if (::linkat(ofd, from, nfd, to, 0) == 0) {
        ::unlinkat(ofd, from, 0);
        return 0;
    }
    // The link failed because the target name is already taken.
    if (errno == EEXIST)
        return EEXIST;
    // Other link failures (folders cannot be hard linked, some file systems have no links): a
    // plain rename is used only after finding nothing at the target.
    struct stat st;
    if (::fstatat(nfd, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(ofd, from, nfd, to) == 0 ? 0 : errno;
}

// Modification time to millisecond precision, for the sizes and times shown in questions.
QDateTime timeOf(const struct stat& st) {
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

// Only * and ? count as wildcards; expand applies this to missing names alone.
bool isPattern(const QByteArray& name) {
    return name.contains('*') || name.contains('?');
}

// The verb in error texts: "Cannot copy 'x': ...".
QString verbOf(FileOpKind k) {
    switch (k) {
    case FileOpKind::Move:
        return QStringLiteral("move");
    case FileOpKind::Copy:
        return QStringLiteral("copy");
    case FileOpKind::Delete:
        return QStringLiteral("delete");
    case FileOpKind::Rename:
        return QStringLiteral("rename");
    }
    return {};
}

// One entry of a scanned tree: st comes from fstatat without following links, and kids is filled
// only for folders.
struct Node {
    QByteArray name;
    struct stat st;
    std::vector<Node> kids;
};

} // namespace

// strerror_r is the GNU variant here (it returns a pointer that need not be buf); the text is
// trimmed and cut to 256 characters.
QString systemErrorText(int code) {
    char buf[256];
    const char* s = strerror_r(code, buf, sizeof buf);
    return QString::fromLocal8Bit(s).simplified().left(256);
}

// Does the work of one run: built per run, it owns progress, result, undo log, remembered answers
// and the helper thread used for pooled copies.
class FileOpEngine {
public:
    explicit FileOpEngine(FileOperation* op) : q(op), req(op->d->req) {}
    // Sets helperQuit under helperMutex and wakes the helper, whose wait checks that flag; join
    // then waits for it to leave its loop. With no helper started there is nothing to do.
    ~FileOpEngine() {
        if (!helper.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(helperMutex);
            helperQuit = true;
        }
        helperWake.notify_all();
        helper.join();
    }
    FileOpResult run();

private:
    // Skipped means the user answered No and the caller carries on; Stop means an error or a
    // cancel whose reason is already in res, and it travels up through every caller.
    enum Status { Ok, Skipped, Stop };
    struct Item {
        QByteArray src;
        QByteArray dstDir;
        QByteArray dstName;
    };
    // Renamed: a is the old path, b the new one. Created: a is the new item. Displaced: a is where
    // an old target was put aside, b its own name. RemovedDir: a with its mode.
    struct Undo {
        enum Kind { Renamed, Created, Displaced, RemovedDir } kind;
        QByteArray a, b;
        bool dir = false;
        mode_t mode = 0;
    };

    FileOperation* q;
    // A reference into the FileOperation's Private, valid for as long as that object lives.
    const FileOpRequest& req;
    FileOpResult res;
    FileOpProgress prog;
    qint64 lastEmit = 0;
    bool emittedOnce = false;
    // "Yes to all" answers, kept for the rest of the run: replacing files, merging folders,
    // deleting what has no Trash.
    bool yesAllReplace = false, yesAllMerge = false, yesAllTrash = false;
    std::vector<Undo> undo;
    // Sources moved across file systems, in the order they were completed (a folder after
    // its contents): deleted at the end, one by one, so skipped items stay.
    std::vector<std::pair<QByteArray, bool>> copiedSources;
    std::vector<QByteArray> displaced;   // old targets replaced by a move: delete at the end
    std::vector<QByteArray> emptiedDirs; // merged source folders: removed at the end when empty
    // Read-and-write fallback buffer for pump, used by this thread only.
    std::vector<char> buffer;
    QByteArray curSrc, curDst;
    // Only root may give copies their source's owner (setMeta, copyLink).
    const bool root = ::geteuid() == 0;
    const bool twoAtATime = std::thread::hardware_concurrency() > 1;
    // The process id in hex inside temporary names, so two processes working in one folder do not
    // collide.
    const QByteArray pidText = QByteArray::number(qint64(::getpid()), 16);
    // New files are made unnamed (O_TMPFILE) and linked in once complete, where the file
    // system and the process's rights allow; else under a temporary name, renamed at the end.
    enum class Unnamed { Untried, ByFd, ByProc, No };
    struct Batch;
    // Atomic because both threads reach makeUnnamed and linkUnnamed through writeFile while
    // pooling.
    std::atomic<Unnamed> unnamed{Unnamed::Untried};
    // The helper thread of copyFilesTogether, started on first use.
    std::thread helper;
    // helperMutex guards batch and helperQuit. gate is held by this thread while it checks for a
    // cancel (a pausing checkpoint blocks there), and the helper passes through it before each
    // file.
    std::mutex helperMutex, gate;
    std::condition_variable helperWake;
    // Non-null while the helper has a batch to work on; the helper sets it back to null when it is
    // done.
    Batch* batch = nullptr;
    bool helperQuit = false;
    // The next copyNode is a top-level item: it notes its final target here.
    bool atTop = false;
    QByteArray topTarget;
    // Records a top-level source and its final target in res.done.
    void noteDone(const QByteArray& src, const QByteArray& dst) { res.done.append({dec(src), dec(dst)}); }

    bool flag(quint32 f) const { return req.flags & f; }
    // A checkpoint that returns false also sets the cancel flag, so later checks, and the helper,
    // which looks only at the flag, see it too.
    bool cancelled() const {
        if (q->d->cancelled.load(std::memory_order_relaxed))
            return true;
        if (q->d->checkpoint && !q->d->checkpoint()) {
            q->d->cancelled = true;
            return true;
        }
        return false;
    }

    // Only the first error is kept, and none after an abort; later calls just return Stop. With
    // why empty, the system's text is used: "Cannot copy 'a.txt': No such file or directory."
    Status stop(int err, const QByteArray& path, const QString& why = {}) {
        if (!res.errorCode && !res.aborted) {
            res.errorCode = err;
            res.errorPath = dec(path);
            const QString name = QFileInfo(res.errorPath).fileName();
            res.errorText = QStringLiteral("Cannot %1 '%2': %3.")
                                .arg(verbOf(req.op), name.isEmpty() ? res.errorPath : name,
                                     why.isEmpty() ? systemErrorText(err) : why);
        }
        return Stop;
    }
    // A cancel counts as aborted only when no error came first.
    Status abort() {
        if (!res.errorCode)
            res.aborted = true;
        return Stop;
    }
    // The item being worked on, turned into text only when progress is sent.
    void setCurrent(const QByteArray& src, const QByteArray& dst = {}) {
        curSrc = src;
        curDst = dst;
    }
    // Sends at most once per 100 ms unless forced; the first call always sends. The text of the
    // current paths is made only when a signal goes out.
    void emitProgress(bool force) {
        qint64 now = nowNs();
        if (force || !emittedOnce || now - lastEmit >= kEmitNs) {
            lastEmit = now;
            emittedOnce = true;
            prog.source = dec(curSrc);
            prog.target = dec(curDst);
            emit q->progress(prog);
        }
    }
    // Tells the ChangeNotifier singleton; p2 is the new path of a rename.
    void announce(ChangeKind k, const QByteArray& p, const QByteArray& p2 = {}) {
        ChangeNotifier::instance().announce(k, dec(p), p2.isEmpty() ? QString() : dec(p2));
    }
    // Fills in size and time of whichever side exists. Without a handler: replacing a file is No,
    // deleting instead of trashing is Cancel, everything else is Yes.
    FileOpAnswer ask(FileOpQuestion::Kind kind, const QByteArray& src, const QByteArray& dst, int count = 1) {
        FileOpQuestion qu;
        qu.kind = kind;
        qu.op = req.op;
        qu.source = dec(src);
        qu.target = dec(dst);
        qu.count = count;
        struct stat st;
        if (!src.isEmpty() && ::lstat(src.constData(), &st) == 0) {
            qu.sourceSize = st.st_size;
            qu.sourceTime = timeOf(st);
        }
        if (!dst.isEmpty() && ::lstat(dst.constData(), &st) == 0) {
            qu.targetSize = st.st_size;
            qu.targetTime = timeOf(st);
        }
        if (q->d->handler)
            return q->d->handler(qu);
        switch (kind) {
        case FileOpQuestion::ReplaceFile:
            return FileOpAnswer::No;
        case FileOpQuestion::DeleteInsteadOfTrash:
            return FileOpAnswer::Cancel;
        default:
            return FileOpAnswer::Yes;
        }
    }

    // Tries n = 2, 3, … until the name is free: "photo.jpg" becomes "photo (2).jpg". A leading dot
    // is no extension (".bashrc" gives ".bashrc (2)"), and folders keep their dots ("v1.2 (2)").
    // Any fstatat failure counts as free.
    QByteArray uniqueName(int dfd, const QByteArray& name, bool dir) {
        QByteArray base = name, ext;
        int dot = int(name.lastIndexOf('.'));
        if (!dir && dot > 0) {
            base = name.left(dot);
            ext = name.mid(dot);
        }
        for (int n = 2;; ++n) {
            QByteArray cand = base + " (" + QByteArray::number(n) + ")" + ext;
            struct stat st;
            if (::fstatat(dfd, cand.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return cand;
        }
    }
    // Hidden by the leading dot: ".biv" + pid + "-" + counter in hex + ".part".
    QByteArray tempName() {
        return ".biv" + pidText + "-" + QByteArray::number(g_tempCounter.fetch_add(1), 16) + ".part";
    }

    // The steps below turn sources into items (expand), scan them (scan), copy them (copyNode and
    // what it calls) or move them (moveItem), then finish or roll back.
    bool expand(QList<QByteArray>& out, bool& hadPattern);
    Status scan(int dirfd, const QByteArray& name, Node& n);
    Status copyNode(int sfd, const Node& n, int dfd, QByteArray dname, bool fresh, const QByteArray& spath,
                    QByteArray dpath);
    Status copyFile(int sfd, const Node& n, int dfd, const QByteArray& dname, bool replace,
                    const QByteArray& spath, const QByteArray& dpath);
    int writeFile(int in, const struct stat& st, int dfd, const QByteArray& dname, bool replace, bool quiet);
    int pumpQuiet(int in, int out, qint64 size);
    // Shared by this thread and the helper: both take indexes from next, and err[i] is written
    // only by the thread that took i.
    struct Batch {
        int cs = -1, cd = -1;
        const std::vector<const Node*>* files = nullptr;
        std::vector<int> err; // per file: 0, an errno, -1 cancelled, or kNotDone
        std::atomic<int> next{0};
        std::atomic<qint64> bytes{0};
        std::atomic<int> count{0};
        std::atomic<bool> stop{false};
    };
    // Distinct from 0, errnos, -1 (cancelled) and -2 (linkUnnamed cannot link here).
    static constexpr int kNotDone = -3;
    Status copyFilesTogether(int cs, const std::vector<const Node*>& files, int cd, const QByteArray& spath,
                             const QByteArray& dpath);
    int copyOne(Batch& b, const Node& n);
    void helpWith(Batch* b);
    void waitForHelper();
    Status finishFile(int err, const Node& n, bool replace, qint64 before, const QByteArray& spath,
                      const QByteArray& dpath);
    Status copyLink(int sfd, const Node& n, int dfd, const QByteArray& dname, bool replace,
                    const QByteArray& spath, const QByteArray& dpath);
    int pump(int in, int out, qint64 size);
    int makeUnnamed(int dfd);
    int linkUnnamed(int fd, int dfd, const QByteArray& dname);
    void setMeta(int fd, const struct stat& st);
    Status copyTop(const Item& it);
    Status moveItem(const QByteArray& src, const QByteArray& dstDir, const QByteArray& dstName, bool top);
    Status removeTree(int dfd, const QByteArray& name, const QByteArray& path, bool announceIt);
    Status deleteCopiedSources();
    Status doCopyMove();
    Status doDelete();
    Status doRename();
    void rollback();
    // Adds the node and everything below it to the totals; only regular files add bytes.
    void countNode(const Node& n) {
        prog.itemsTotal++;
        if (S_ISREG(n.st.st_mode))
            prog.bytesTotal += n.st.st_size;
        for (const Node& k : n.kids)
            countNode(k);
    }
};

// Turns each source into an absolute cleaned path, expanding wildcards in missing names, in
// request order; each pattern's matches are sorted. Returns false after recording an error with
// stop; empty sources are passed over.
bool FileOpEngine::expand(QList<QByteArray>& out, bool& hadPattern) {
    hadPattern = false;
    for (const QString& s : req.sources) {
        if (s.isEmpty())
            continue;
        // cleanPath drops a trailing slash and resolves "..", so nameOf gives the real last part.
        QByteArray p = enc(QDir::cleanPath(s));
        if (!p.startsWith('/')) {
            stop(EINVAL, p, QStringLiteral("the path is not absolute"));
            return false;
        }
        // A name that exists is always that one item, whatever characters it holds;
        // only a missing name whose last part holds * or ? is a pattern.
        QByteArray name = nameOf(p);
        struct stat st;
        if (::lstat(p.constData(), &st) == 0) {
            out.append(p);
            continue;
        }
        if (errno != ENOENT || !isPattern(name)) {
            stop(errno, p);
            return false;
        }
        hadPattern = true;
        // "*.*" means every name, also those without a dot.
        const QString pat = dec(name) == "*.*" ? QStringLiteral("*") : dec(name);
        // The unanchored conversion wrapped in ^(?:…)$ matches the whole name, ignoring case:
        // "*.JPG" matches "a.jpg" but not "a.jpg.bak".
        QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                  pat, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
        re.setPattern("^(?:" + re.pattern() + ")$");
        const QByteArray dir = parentOf(p);
        DIR* d = ::opendir(dir.constData());
        if (!d) {
            stop(errno, dir);
            return false;
        }
        QList<QByteArray> found;
        while (dirent* e = ::readdir(d)) {
            QByteArray n(e->d_name);
            if (n == "." || n == "..")
                continue;
            if (!re.match(dec(n)).hasMatch())
                continue;
            // Links are not followed, so a link to a folder still counts as a file here.
            if (flag(FileOpFlag::FilesOnly)) {
                struct stat st;
                if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                    continue;
            }
            found.append(join(dir, n));
        }
        ::closedir(d);
        // readdir gives no useful order; byte order makes the run repeatable.
        std::sort(found.begin(), found.end());
        out.append(found);
    }
    return true;
}

// Opens the folder name inside dirfd for reading its entries, never through a link;
// null with errno set when it cannot.
static DIR* openFolderAt(int dirfd, const QByteArray& name) {
    // O_NOFOLLOW makes a link at name fail, and O_DIRECTORY anything that is not a folder.
    const int fd = ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* d = ::fdopendir(fd);
    // When fdopendir fails the descriptor is still ours: closed here, with errno kept for the
    // caller.
    if (!d) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return d;
}

// Builds the tree of name inside dirfd without following links, going into folders through their
// descriptors. On Stop the tree is partial; errors report the entry's name as given.
FileOpEngine::Status FileOpEngine::scan(int dirfd, const QByteArray& name, Node& n) {
    n.name = name;
    if (::fstatat(dirfd, name.constData(), &n.st, AT_SYMLINK_NOFOLLOW) != 0)
        return stop(errno, name);
    if (!S_ISDIR(n.st.st_mode))
        return Ok;
    DIR* d = openFolderAt(dirfd, name);
    if (!d)
        return stop(errno, name);
    Status s = Ok;
    while (dirent* e = ::readdir(d)) {
        const char* c = e->d_name;
        if (c[0] == '.' && (c[1] == 0 || (c[1] == '.' && c[2] == 0)))
            continue;
        // The child is added before it is scanned, so the recursion fills it in place inside kids.
        n.kids.emplace_back();
        s = scan(::dirfd(d), QByteArray(c), n.kids.back());
        if (s == Stop)
            break;
    }
    ::closedir(d);
    return s;
}

// Gives the copy fd the source's mode, times and, for root, owner. Set-id bits stay only when the
// owner carries over: a non-root copy of someone else's 04755 file becomes 0755. Failures of
// fchmod and futimens are not reported.
void FileOpEngine::setMeta(int fd, const struct stat& st) {
    mode_t mode = st.st_mode & 07777;
    if (root) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0)
            mode &= ~mode_t(06000);
    } else if (st.st_uid != ::geteuid()) {
        mode &= ~mode_t(06000); // set-id bits only travel with their owner
    }
    ::fchmod(fd, mode);
    // Access and modification times; the change time cannot be set.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

// Copies in to out; size is what fstat said of in: once that much has gone over, the
// copy ends without another call to find the end (a file that grows meanwhile is copied
// as it was when opened). Files that say 0 (those of /proc) are read to their end.
// stop() is asked before each step (true ends the copy with -1); moved(n) is told of the
// bytes of each step. buffer is grown for the read-and-write fallback when it is needed.
template <class Stop, class Moved>
static int copyData(int in, int out, qint64 size, std::vector<char>& buffer, size_t bufferSize, Stop stop,
                    Moved moved) {
    // first: falling back to read and write is allowed only before copy_file_range has moved any
    // byte; an error after that is returned.
    bool first = true;
    qint64 copied = 0;
    while (true) {
        // Ends at the known size without one more call; with size 0 the loop runs until a call
        // returns 0.
        if (size > 0 && copied >= size)
            return 0;
        if (stop())
            return -1;
        // With null offsets both descriptors' file positions advance, so each call carries on
        // where the last one ended.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n > 0) {
            first = false;
            copied += n;
            moved(n);
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // At the first call these errors mean copy_file_range cannot serve this pair of files
        // (other file system, unsupported kind, and the like).
        if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == EPERM))
            break;
        return errno;
    }
    // Grown on demand, never shrunk.
    if (buffer.size() < bufferSize)
        buffer.resize(bufferSize);
    while (true) {
        if (size > 0 && copied >= size)
            return 0;
        if (stop())
            return -1;
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        // Loops over short writes until the whole read has gone out.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buffer.data() + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            off += w;
        }
        copied += n;
        moved(n);
    }
}

// Adds each step to bytesDone and forces a signal after each 8 MiB, so the throttle never hides
// the progress of one big file.
int FileOpEngine::pump(int in, int out, qint64 size) {
    qint64 sinceEmit = 0;
    return copyData(
        in, out, size, buffer, kBufferSize, [this] { return cancelled(); },
        [&](ssize_t n) {
            prog.bytesDone += n;
            sinceEmit += n;
            if (sinceEmit >= qint64(kChunk)) {
                sinceEmit = 0;
                emitProgress(true); // a big file: let the window move with it
            }
        });
}

// An unnamed file in the folder dfd (-1 where the file system or the rights do not allow
// one: the caller then writes under a temporary name).
int FileOpEngine::makeUnnamed(int dfd) {
    // Once marked No, unnamed files are not tried again. A failure before any success marks No; a
    // failure after one returns -1 and keeps the state. The 0600 mode is replaced later by
    // setMeta.
    if (unnamed == Unnamed::No)
        return -1;
    const int fd = ::openat(dfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && unnamed == Unnamed::Untried)
        unnamed = Unnamed::No; // not offered here (other folders are not tried again)
    return fd;
}

// Gives the complete unnamed file fd the name dname in dfd, never replacing anything:
// 0, EEXIST, another errno, or -2 when unnamed files cannot be linked in this process.
int FileOpEngine::linkUnnamed(int fd, int dfd, const QByteArray& dname) {
    // Links by descriptor first. EPERM, ENOENT and EINVAL mean that way is refused here; once it
    // has worked, the same errors are returned as real ones.
    if (unnamed == Unnamed::Untried || unnamed == Unnamed::ByFd) {
        if (::linkat(fd, "", dfd, dname.constData(), AT_EMPTY_PATH) == 0) {
            unnamed = Unnamed::ByFd;
            return 0;
        }
        if (errno != EPERM && errno != ENOENT && errno != EINVAL)
            return errno;
        if (unnamed == Unnamed::ByFd)
            return errno;
    }
    // Without the right to link by descriptor, through the descriptor's name in /proc.
    char proc[48];
    // Linking the /proc name with AT_SYMLINK_FOLLOW links the file the descriptor stands for.
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, dfd, dname.constData(), AT_SYMLINK_FOLLOW) == 0) {
        unnamed = Unnamed::ByProc;
        return 0;
    }
    // EEXIST, or any error once this way has worked, is a real failure; otherwise unnamed files
    // are given up (-2 tells writeFile to write once more under a temporary name).
    if (errno == EEXIST || unnamed == Unnamed::ByProc)
        return errno;
    unnamed = Unnamed::No;
    return -2;
}

FileOpEngine::Status FileOpEngine::copyFile(int sfd, const Node& n, int dfd, const QByteArray& dname,
                                            bool replace, const QByteArray& spath, const QByteArray& dpath) {
    // O_NOFOLLOW keeps a link that took the file's place after the scan from being followed; fstat
    // of the open file gives the size and times that are written.
    int in = ::openat(sfd, n.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return stop(errno, spath);
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int e = errno;
        ::close(in);
        return stop(e, spath);
    }
    const qint64 before = prog.bytesDone;
    const int err = writeFile(in, st, dfd, dname, replace, false);
    ::close(in);
    return finishFile(err, n, replace, before, spath, dpath);
}

// Writes the contents of in (described by st) as dname in dfd: 0, an errno, or -1 when
// cancelled; nothing is left behind but a complete file. quiet: no progress and no
// engine state touched (a helper thread's copy).
int FileOpEngine::writeFile(int in, const struct stat& st, int dfd, const QByteArray& dname, bool replace,
                            bool quiet) {
    // Kept so progress can be reset when the unnamed copy has to be done again.
    const qint64 before = quiet ? 0 : prog.bytesDone;
    int err = 0;
    // A new name: the file is written unnamed and appears only once it is complete, so
    // nothing partial is ever seen under its name, and a crash leaves nothing behind.
    for (int out; !replace && (out = makeUnnamed(dfd)) >= 0;) {
        err = quiet ? pumpQuiet(in, out, st.st_size) : pump(in, out, st.st_size);
        if (err == 0) {
            setMeta(out, st);
            err = linkUnnamed(out, dfd, dname);
        }
        // A close error after the link counts as a failed write: the linked name is removed again.
        if (::close(out) != 0 && err == 0) {
            err = errno;
            ::unlinkat(dfd, dname.constData(), 0);
        }
        // Every result but -2 (including 0 and -1) is final.
        if (err != -2)
            return err;
        // Cannot be linked here after all: once more under a temporary name.
        if (!quiet)
            prog.bytesDone = before;
        ::lseek(in, 0, SEEK_SET);
        break;
    }
    // Replacing a file, or no unnamed files here: a temporary name, renamed when complete
    // (a replaced file is swapped in one step).
    QByteArray tmp;
    int out = -1;
    // Up to 100 names are tried when they are taken; any other open error ends the tries at once.
    for (int tries = 0; tries < 100 && out < 0; ++tries) {
        tmp = tempName();
        out = ::openat(dfd, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    // The errno of the last openat.
    if (out < 0)
        return errno;
    err = quiet ? pumpQuiet(in, out, st.st_size) : pump(in, out, st.st_size);
    if (err == 0) {
        setMeta(out, st);
        if (::close(out) != 0)
            err = errno;
    } else {
        ::close(out);
    }
    // Replacing swaps the new file over the old one in a single rename; a new name uses
    // renameNoReplace, so an item that appeared meanwhile is not overwritten and gives EEXIST.
    if (err == 0)
        err = replace ? (::renameat(dfd, tmp.constData(), dfd, dname.constData()) == 0 ? 0 : errno)
                      : renameNoReplace(dfd, tmp.constData(), dfd, dname.constData());
    // On any failure the temporary file is removed, so no partial file stays behind.
    if (err != 0)
        ::unlinkat(dfd, tmp.constData(), 0);
    return err;
}

// pump() for a helper thread: the same copy, stopped by cancel() only.
int FileOpEngine::pumpQuiet(int in, int out, qint64 size) {
    // One buffer per thread, because this thread and the helper both copy pooled files at the same
    // time.
    thread_local std::vector<char> buf;
    return copyData(
        in, out, size, buf, size_t(kPoolMax),
        [this] { return q->d->cancelled.load(std::memory_order_relaxed); }, [](ssize_t) {});
}

// The small files of a folder this operation made (no question can arise there): this
// thread and a helper copy them at once, which keeps both processors of a machine busy
// with the file system's work. The helper does nothing but copy: progress, pauses (it
// waits at the gate while this thread is held by a pause), announcements and errors stay
// with this thread, in the files' order.
FileOpEngine::Status FileOpEngine::copyFilesTogether(int cs, const std::vector<const Node*>& files, int cd,
                                                     const QByteArray& spath, const QByteArray& dpath) {
    // Both threads take files in index order from b.next. After the helper has finished, progress
    // is reset and finishFile is run for each copied file in order, so undo, announcements and
    // totals come out as for one-by-one copying; the first failure in that order decides the
    // result.
    Batch b;
    b.cs = cs;
    b.cd = cd;
    b.files = &files;
    b.err.assign(files.size(), kNotDone);
    b.bytes = 0;
    const qint64 base = prog.bytesDone;
    const int itemsBase = prog.itemsDone;
    helpWith(&b);
    Status s = Ok;
    while (true) {
        bool stopNow;
        {
            // The checkpoint may block here for a pause, and the helper waits at the gate
            // meanwhile.
            std::lock_guard<std::mutex> hold(gate); // a pause holds the helper here too
            stopNow = cancelled();
        }
        if (stopNow) {
            b.stop = true;
            break;
        }
        const int i = b.next.fetch_add(1);
        // b.stop is set by either thread at its first failure; no new files are taken after that.
        if (i >= int(files.size()) || b.stop)
            break;
        const Node& n = *files[size_t(i)];
        setCurrent(join(spath, n.name), join(dpath, n.name));
        b.err[size_t(i)] = copyOne(b, n);
        // The atomic totals include the helper's files, so progress moves with both threads.
        prog.bytesDone = base + b.bytes.load();
        prog.itemsDone = itemsBase + b.count.load();
        emitProgress(false);
    }
    // Every err entry is final only after this.
    waitForHelper();
    // finishFile adds each file's size and item again, so the totals go back to where the batch
    // began.
    prog.bytesDone = base;
    prog.itemsDone = itemsBase;
    for (size_t i = 0; i < files.size(); ++i) {
        const Node& n = *files[i];
        const int err = b.err[i];
        // Files nobody took after a stop: no record, no undo entry, no announcement.
        if (err == kNotDone)
            continue;
        const QByteArray src = join(spath, n.name), dst = join(dpath, n.name);
        if (err != 0) {
            // Files that did copy are still finished after a failure, so rollback and
            // announcements cover them; -1 (cancelled) becomes an abort.
            if (s != Stop)
                s = err < 0 ? abort() : stop(err, dst);
            continue;
        }
        finishFile(0, n, false, prog.bytesDone, src, dst);
    }
    // A stop with no failed file means this thread saw a cancel.
    if (s != Stop && b.stop)
        s = abort();
    return s;
}

// Copies one file of a batch on either thread, touching only the batch's atomics. The bytes added
// are the scan's size, as finishFile counts them.
int FileOpEngine::copyOne(Batch& b, const Node& n) {
    int err = 0;
    const int in = ::openat(b.cs, n.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (in < 0) {
        err = errno;
    } else {
        err = ::fstat(in, &st) != 0 ? errno : writeFile(in, st, b.cd, n.name, false, true);
        ::close(in);
    }
    if (err != 0)
        b.stop = true;
    else {
        b.bytes += n.st.st_size;
        b.count++;
    }
    return err;
}

// Starts the helper on first use and keeps it for later batches until the engine is destroyed. The
// helper sleeps until a batch or a quit arrives, copies until the batch stops, a cancel or the end
// of the list, then clears batch and wakes waitForHelper.
void FileOpEngine::helpWith(Batch* b) {
    std::unique_lock<std::mutex> lock(helperMutex);
    if (!helper.joinable())
        helper = std::thread([this] {
            std::unique_lock<std::mutex> lock(helperMutex);
            while (true) {
                helperWake.wait(lock, [this] { return batch || helperQuit; });
                if (helperQuit)
                    return;
                Batch* b = batch;
                lock.unlock();
                while (!b->stop) {
                    { std::lock_guard<std::mutex> wait(gate); }
                    // Only the flag: the checkpoint belongs to the main thread.
                    if (q->d->cancelled.load())
                        break;
                    const int i = b->next.fetch_add(1);
                    if (i >= int(b->files->size()))
                        break;
                    b->err[size_t(i)] = copyOne(*b, *(*b->files)[size_t(i)]);
                }
                lock.lock();
                batch = nullptr;
                helperWake.notify_all();
            }
        });
    batch = b;
    helperWake.notify_all();
}

// Returns once the helper has cleared batch, so none of its copies is still running.
void FileOpEngine::waitForHelper() {
    std::unique_lock<std::mutex> lock(helperMutex);
    helperWake.wait(lock, [this] { return batch == nullptr; });
}

// On failure the bytes of the attempt are taken back, then abort for -1 and stop for an errno. On
// success records what the copy added: a move's source to delete later, an undo entry only for a
// new name (a replaced file cannot be brought back), and an announcement.
FileOpEngine::Status FileOpEngine::finishFile(int err, const Node& n, bool replace, qint64 before,
                                              const QByteArray& spath, const QByteArray& dpath) {
    if (err != 0) {
        prog.bytesDone = before;
        return err < 0 ? abort() : stop(err, dpath);
    }
    // Account for the size the scan saw, so totals stay consistent when a file changed.
    prog.bytesDone = before + n.st.st_size;
    prog.itemsDone++;
    if (req.op != FileOpKind::Copy)
        copiedSources.push_back({spath, false});
    if (!replace)
        undo.push_back({Undo::Created, dpath, {}, false, 0});
    announce(replace ? ChangeKind::UpdateItem : ChangeKind::Create, dpath);
    return Ok;
}

FileOpEngine::Status FileOpEngine::copyLink(int sfd, const Node& n, int dfd, const QByteArray& dname,
                                            bool replace, const QByteArray& spath, const QByteArray& dpath) {
    // A link's st_size is the length of its target; the buffer holds at least 256 bytes, and
    // readlinkat's result gives the length (it adds no terminating zero).
    QByteArray target(qMax<qint64>(n.st.st_size, 255) + 1, '\0');
    ssize_t len = ::readlinkat(sfd, n.name.constData(), target.data(), size_t(target.size()));
    if (len < 0)
        return stop(errno, spath);
    target.truncate(len);
    // Made under a temporary name and then renamed, so a replaced link is swapped in one step and
    // a new one never replaces anything.
    QByteArray tmp = tempName();
    if (::symlinkat(target.constData(), dfd, tmp.constData()) != 0)
        return stop(errno, dpath);
    // Owner and times are set on the link itself; failures are not reported.
    if (root)
        ::fchownat(dfd, tmp.constData(), n.st.st_uid, n.st.st_gid, AT_SYMLINK_NOFOLLOW);
    const timespec times[2] = {n.st.st_atim, n.st.st_mtim};
    ::utimensat(dfd, tmp.constData(), times, AT_SYMLINK_NOFOLLOW);
    int err = replace ? (::renameat(dfd, tmp.constData(), dfd, dname.constData()) == 0 ? 0 : errno)
                      : renameNoReplace(dfd, tmp.constData(), dfd, dname.constData());
    if (err) {
        ::unlinkat(dfd, tmp.constData(), 0);
        return stop(err, dpath);
    }
    prog.itemsDone++;
    if (req.op != FileOpKind::Copy)
        copiedSources.push_back({spath, false});
    if (!replace)
        undo.push_back({Undo::Created, dpath, {}, false, 0});
    announce(replace ? ChangeKind::UpdateItem : ChangeKind::Create, dpath);
    return Ok;
}

// Copies one node into dfd as dname. fresh means dfd was just made by this run, so no collision
// check is needed. Handles collisions (new name, error, question or skip), then files, links or
// folders. A folder's contents recurse with fresh set unless it was merged, and small files of a
// new folder may be pooled.
FileOpEngine::Status FileOpEngine::copyNode(int sfd, const Node& n, int dfd, QByteArray dname, bool fresh,
                                            const QByteArray& spath, QByteArray dpath) {
    if (cancelled())
        return abort();
    setCurrent(spath, dpath);
    emitProgress(false);
    const bool isDir = S_ISDIR(n.st.st_mode);
    // Only the first call after copyTop or doCopyMove sets topTarget; children see false.
    const bool top = std::exchange(atTop, false);
    bool replace = false, merge = false;
    if (!fresh) {
        struct stat tst;
        if (::fstatat(dfd, dname.constData(), &tst, AT_SYMLINK_NOFOLLOW) == 0) {
            const bool tDir = S_ISDIR(tst.st_mode);
            if (flag(FileOpFlag::RenameOnCollision)) {
                dname = uniqueName(dfd, dname, isDir);
                dpath = join(parentOf(dpath), dname);
            } else if (isDir != tDir) {
                return stop(EEXIST, dpath,
                            tDir ? QStringLiteral("a folder with this name already exists")
                                 : QStringLiteral("a file with this name already exists"));
            } else {
                const bool yes = flag(FileOpFlag::NoConfirmation) || (isDir ? yesAllMerge : yesAllReplace);
                FileOpAnswer a = yes ? FileOpAnswer::Yes
                                     : ask(isDir ? FileOpQuestion::MergeFolder : FileOpQuestion::ReplaceFile,
                                           spath, dpath);
                if (a == FileOpAnswer::Cancel)
                    return abort();
                // The skipped node's items and bytes are counted by running countNode on totals
                // set to zero, then added to done. Example: a folder with 3 files of 10 bytes adds
                // 4 items and 30 bytes.
                if (a == FileOpAnswer::No) {
                    // Skipped: count it as done so progress still reaches its end.
                    Node tmp = n;
                    FileOpProgress save = prog;
                    prog.itemsTotal = 0;
                    prog.bytesTotal = 0;
                    countNode(tmp);
                    save.itemsDone += prog.itemsTotal;
                    save.bytesDone += prog.bytesTotal;
                    prog = save;
                    return Skipped;
                }
                if (a == FileOpAnswer::YesToAll)
                    (isDir ? yesAllMerge : yesAllReplace) = true;
                (isDir ? merge : replace) = true;
            }
        }
    }
    // A folder merged into one that was there is not one item anyone can take back.
    if (top)
        topTarget = merge ? QByteArray() : dpath;
    if (S_ISREG(n.st.st_mode))
        return copyFile(sfd, n, dfd, dname, replace, spath, dpath);
    if (S_ISLNK(n.st.st_mode))
        return copyLink(sfd, n, dfd, dname, replace, spath, dpath);
    if (!isDir)
        return stop(ENOTSUP, spath, QStringLiteral("it is not a file, a folder or a link"));

    // Made 0700 so the contents can be written whatever the source's mode; the final mode comes
    // from setMeta afterwards.
    if (!merge) {
        if (::mkdirat(dfd, dname.constData(), 0700) != 0)
            return stop(errno, dpath);
        // Rollback removes it with rmdir, which works because the entries made inside it come
        // later in the log and are undone first.
        undo.push_back({Undo::Created, dpath, {}, true, 0});
        announce(ChangeKind::MkDir, dpath);
    }
    // Opened without following links, so a link that replaced the scanned folder is not entered.
    int cs = ::openat(sfd, n.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (cs < 0)
        return stop(errno, spath);
    int cd = ::openat(dfd, dname.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (cd < 0) {
        int e = errno;
        ::close(cs);
        return stop(e, dpath);
    }
    Status s = Ok;
    std::vector<const Node*> small;
    // Pooled only on more than one processor and in a folder this run made (no question can
    // arise). Example: 20 files of 4 KiB are pooled; 15 are copied one by one.
    if (!merge && twoAtATime)
        for (const Node& k : n.kids)
            if (S_ISREG(k.st.st_mode) && k.st.st_size <= kPoolMax)
                small.push_back(&k);
    if (small.size() >= kPoolMin)
        s = copyFilesTogether(cs, small, cd, spath, dpath);
    else
        small.clear();
    for (const Node& k : n.kids) {
        if (s == Stop)
            break;
        // Files the batch handled are left out here; after a Stop from the batch the loop has
        // already ended.
        if (!small.empty() && S_ISREG(k.st.st_mode) && k.st.st_size <= kPoolMax)
            continue;
        s = copyNode(cs, k, cd, k.name, !merge, join(spath, k.name), join(dpath, k.name));
    }
    // The folder itself counts as one item once its contents are done, as countNode counted it.
    prog.itemsDone++;
    // After the contents, which change the folder's time. A copy stopped midway keeps
    // what it copied: its folders carry their final mode too, not the working 0700 (a
    // move stopped midway removes them again, which their final mode could forbid).
    if (!merge && (s != Stop || req.op == FileOpKind::Copy))
        setMeta(cd, n.st);
    // Listed after its contents, so deleteCopiedSources can rmdir it once they are gone.
    if (s != Stop && req.op != FileOpKind::Copy)
        copiedSources.push_back({spath, true});
    ::close(cs);
    ::close(cd);
    // A Skipped last child does not make the folder Skipped.
    return s == Stop ? Stop : Ok;
}

// Copies one top item across file systems for a move: scanned and counted only now, so totals grow
// item by item.
FileOpEngine::Status FileOpEngine::copyTop(const Item& it) {
    const QByteArray sdir = parentOf(it.src);
    int sfd = ::open(sdir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sfd < 0)
        return stop(errno, it.src);
    int dfd = ::open(it.dstDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        int e = errno;
        ::close(sfd);
        return stop(e, it.dstDir);
    }
    Node n;
    Status s = scan(sfd, nameOf(it.src), n);
    if (s == Ok) {
        countNode(n);
        atTop = true;
        topTarget.clear();
        s = copyNode(sfd, n, dfd, it.dstName, false, it.src, join(it.dstDir, it.dstName));
    }
    ::close(sfd);
    ::close(dfd);
    return s;
}

// Moves src to dstDir/dstName by rename; across file systems by copying, with the source deleted
// later. On a collision it picks a new name, asks, puts an old file aside and tries again, or
// merges folder contents entry by entry. top marks a request item, whose result pair is recorded.
FileOpEngine::Status FileOpEngine::moveItem(const QByteArray& src, const QByteArray& dstDir,
                                            const QByteArray& dstName, bool top) {
    if (cancelled())
        return abort();
    QByteArray dst = join(dstDir, dstName);
    setCurrent(src, dst);
    emitProgress(false);
    struct stat sst;
    if (::lstat(src.constData(), &sst) != 0)
        return stop(errno, src);
    const bool isDir = S_ISDIR(sst.st_mode);
    // Never replaces: a taken name comes back as EEXIST (or ENOTEMPTY for a folder) and is dealt
    // with below.
    int err = renameNoReplace(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData());
    if (err == 0) {
        undo.push_back({Undo::Renamed, src, dst, isDir, 0});
        announce(isDir ? ChangeKind::RenameFolder : ChangeKind::RenameItem, src, dst);
        prog.itemsDone++;
        if (top)
            noteDone(src, dst);
        return Ok;
    }
    // Another file system: copy now; the source joins copiedSources and is deleted only after
    // every item has gone over.
    if (err == EXDEV) {
        const Status s = copyTop({src, dstDir, dstName});
        if (top && s == Ok && !topTarget.isEmpty())
            noteDone(src, topTarget);
        return s;
    }
    // Anything but a taken name is an error.
    if (err != EEXIST && err != ENOTEMPTY)
        return stop(err, src);
    struct stat tst;
    if (::lstat(dst.constData(), &tst) != 0)
        return stop(errno, dst);
    const bool tDir = S_ISDIR(tst.st_mode);
    if (flag(FileOpFlag::RenameOnCollision)) {
        int dfd = ::open(dstDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QByteArray other = uniqueName(dfd, dstName, isDir);
        ::close(dfd);
        return moveItem(src, dstDir, other, top);
    }
    if (isDir != tDir)
        return stop(EEXIST, dst,
                    tDir ? QStringLiteral("a folder with this name already exists")
                         : QStringLiteral("a file with this name already exists"));
    const bool yes = flag(FileOpFlag::NoConfirmation) || (isDir ? yesAllMerge : yesAllReplace);
    FileOpAnswer a = yes ? FileOpAnswer::Yes
                         : ask(isDir ? FileOpQuestion::MergeFolder : FileOpQuestion::ReplaceFile, src, dst);
    if (a == FileOpAnswer::Cancel)
        return abort();
    // A skipped item counts as one done, as moves count one item per entry.
    if (a == FileOpAnswer::No) {
        prog.itemsDone++;
        return Skipped;
    }
    if (a == FileOpAnswer::YesToAll)
        (isDir ? yesAllMerge : yesAllReplace) = true;
    // After the old file has been renamed aside, the retry finds the name free. The aside copy is
    // deleted only once the whole move succeeds (displaced), and rollback puts it back.
    if (!isDir) {
        // Put the old file aside first, so a failure or cancel can bring it back.
        QByteArray aside = join(dstDir, tempName());
        if (::rename(dst.constData(), aside.constData()) != 0)
            return stop(errno, dst);
        undo.push_back({Undo::Displaced, aside, dst, false, 0});
        displaced.push_back(aside);
        return moveItem(src, dstDir, dstName, top);
    }
    // Merge the folder's contents into the existing one.
    DIR* d = ::opendir(src.constData());
    if (!d)
        return stop(errno, src);
    QList<QByteArray> names;
    while (dirent* e = ::readdir(d)) {
        QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names.append(n);
    }
    ::closedir(d);
    for (const QByteArray& n : names) {
        Status s = moveItem(join(src, n), dst, n, false);
        if (s == Stop)
            return s;
    }
    // Remove the emptied source folder once everything in it has gone over (it may
    // still hold skipped items, or items copied across file systems).
    if (::rmdir(src.constData()) == 0) {
        undo.push_back({Undo::RemovedDir, src, {}, true, sst.st_mode & 07777});
        announce(ChangeKind::RmDir, src);
    } else if (errno == ENOTEMPTY || errno == EEXIST) {
        emptiedDirs.push_back(src); // removed at the end if only copied items were left in it
    }
    return Ok;
}

// Removes name inside dfd, depth first through folder descriptors, without following links. An
// entry already gone counts as Ok. Names are read first and removed afterwards. Each removed entry
// counts as an item done; only the top one is announced.
FileOpEngine::Status FileOpEngine::removeTree(int dfd, const QByteArray& name, const QByteArray& path,
                                              bool announceIt) {
    if (cancelled())
        return abort();
    struct stat st;
    if (::fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Ok : stop(errno, path);
    setCurrent(path);
    emitProgress(false);
    if (S_ISDIR(st.st_mode)) {
        DIR* d = openFolderAt(dfd, name);
        if (!d)
            return stop(errno, path);
        QList<QByteArray> names;
        while (dirent* e = ::readdir(d)) {
            QByteArray n(e->d_name);
            if (n != "." && n != "..")
                names.append(n);
        }
        Status s = Ok;
        for (const QByteArray& n : names)
            if ((s = removeTree(::dirfd(d), n, join(path, n), false)) == Stop)
                break;
        ::closedir(d);
        if (s == Stop)
            return s;
        if (::unlinkat(dfd, name.constData(), AT_REMOVEDIR) != 0)
            return stop(errno, path);
        if (announceIt)
            announce(ChangeKind::RmDir, path);
    } else {
        if (::unlinkat(dfd, name.constData(), 0) != 0)
            return stop(errno, path);
        if (announceIt)
            announce(ChangeKind::Delete, path);
    }
    prog.itemsDone++;
    return Ok;
}

// Builds items, in order: one target per source (MultiDestFiles), one source to a new name, or
// every source into a folder (made if needed, after asking). It refuses copies onto themselves and
// folders into themselves, then copies (scanning all first) or moves (deleting copied sources and
// displaced targets only when all went well).
FileOpEngine::Status FileOpEngine::doCopyMove() {
    QList<QByteArray> srcs;
    bool hadPattern = false;
    if (!expand(srcs, hadPattern))
        return Stop;
    if (srcs.isEmpty())
        return Ok; // a pattern that matched nothing
    QList<Item> items;
    // Paired only when counts match and no pattern was expanded.
    if (flag(FileOpFlag::MultiDestFiles) && !hadPattern && req.targets.size() == srcs.size()) {
        for (int i = 0; i < srcs.size(); ++i) {
            QByteArray t = enc(QDir::cleanPath(req.targets[i]));
            items.append({srcs[i], parentOf(t), nameOf(t)});
        }
    } else {
        if (req.targets.isEmpty() || req.targets[0].isEmpty())
            return stop(EINVAL, srcs[0], QStringLiteral("no destination was given"));
        const QString t0 = req.targets[0];
        QByteArray t = enc(QDir::cleanPath(t0));
        struct stat st;
        const bool isFolder = ::stat(t.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        // One source and a target that is not an existing folder nor ends in "/": the target is
        // the new name. Example: /a/x.txt to /b/y.txt gives the item (/a/x.txt, /b, y.txt); /b
        // must exist.
        if (!isFolder && !t0.endsWith('/') && srcs.size() == 1 && !hadPattern) {
            if (::stat(parentOf(t).constData(), &st) != 0)
                return stop(errno, parentOf(t));
            items.append({srcs[0], parentOf(t), nameOf(t)});
        } else {
            if (!isFolder) {
                // The flags skip the question; otherwise the handler decides, and with none the
                // answer is Yes.
                FileOpAnswer a = flag(FileOpFlag::NoConfirmMkdir) || flag(FileOpFlag::NoConfirmation)
                                     ? FileOpAnswer::Yes
                                     : ask(FileOpQuestion::CreateFolder, {}, t);
                // A "No" to creating the folder leaves nothing to do either.
                if (a == FileOpAnswer::No || a == FileOpAnswer::Cancel)
                    return abort();
                QString failed;
                if (int e = makeFolderPath(dec(t), &failed))
                    return stop(e, enc(failed));
            }
            for (const QByteArray& s : srcs)
                items.append({s, t, nameOf(s)});
        }
    }
    // Refuse a copy onto itself and a folder into itself before anything is written.
    for (Item& it : items) {
        // Parent folders are resolved so links and different spellings of one folder compare
        // equal; the item's own name is not resolved.
        char buf[PATH_MAX];
        QByteArray srcCanon =
            ::realpath(parentOf(it.src).constData(), buf) ? join(QByteArray(buf), nameOf(it.src)) : it.src;
        QByteArray dstCanon = ::realpath(it.dstDir.constData(), buf) ? QByteArray(buf) : it.dstDir;
        if (join(dstCanon, it.dstName) == srcCanon) {
            // A copy onto itself with RenameOnCollision becomes "x (2).txt" beside the original.
            if (req.op == FileOpKind::Copy && flag(FileOpFlag::RenameOnCollision)) {
                int dfd = ::open(it.dstDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                struct stat st;
                ::lstat(it.src.constData(), &st);
                it.dstName = uniqueName(dfd, it.dstName, S_ISDIR(st.st_mode));
                ::close(dfd);
                continue;
            }
            return stop(EINVAL, it.src, QStringLiteral("the source and the destination are the same"));
        }
        struct stat st;
        // Example: /x into /x or /x/sub is refused; /x into /xy is not, because of the trailing
        // slash.
        if (::lstat(it.src.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            (dstCanon == srcCanon || dstCanon.startsWith(srcCanon + '/')))
            return stop(EINVAL, it.src, QStringLiteral("the destination folder is inside the source folder"));
    }
    if (req.op == FileOpKind::Copy) {
        // Scan everything first so that progress knows the totals.
        std::vector<Node> nodes(items.size());
        std::vector<int> sfds;
        for (int i = 0; i < items.size(); ++i) {
            int sfd = ::open(parentOf(items[i].src).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sfd < 0)
                return stop(errno, items[i].src);
            Status s = scan(sfd, nameOf(items[i].src), nodes[i]);
            ::close(sfd);
            if (s == Stop)
                return s;
            countNode(nodes[i]);
        }
        emitProgress(true);
        for (int i = 0; i < items.size(); ++i) {
            const Item& it = items[i];
            int sfd = ::open(parentOf(it.src).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int dfd = ::open(it.dstDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            atTop = true;
            topTarget.clear();
            // errno is that of the failed open; this makes the run stop before touching anything
            // of this item.
            Status s = (sfd < 0 || dfd < 0) ? stop(errno, sfd < 0 ? it.src : it.dstDir)
                                            : copyNode(sfd, nodes[i], dfd, it.dstName, false, it.src,
                                                       join(it.dstDir, it.dstName));
            if (s == Ok && !topTarget.isEmpty())
                noteDone(it.src, topTarget);
            if (sfd >= 0)
                ::close(sfd);
            if (dfd >= 0)
                ::close(dfd);
            if (s == Stop)
                return s;
        }
        return Ok;
    }
    // Move: rename where possible; across file systems copy now and delete later.
    prog.itemsTotal = int(items.size());
    emitProgress(true);
    for (const Item& it : items)
        if (moveItem(it.src, it.dstDir, it.dstName, true) == Stop)
            return Stop;
    // Every copy is complete: only now do the sources go.
    if (deleteCopiedSources() == Stop)
        return Stop;
    // Merged source folders that still held copied items; empty now if those were deleted.
    for (const QByteArray& dir : emptiedDirs)
        if (::rmdir(dir.constData()) == 0)
            announce(ChangeKind::RmDir, dir);
    // Old targets put aside are deleted only now; clearing undo then makes the move final.
    for (const QByteArray& a : displaced)
        ::unlink(a.constData());
    undo.clear();
    return Ok;
}

// Deletes sources copied across file systems in the order they were completed, contents before
// their folder. Sources already gone, and folders that still hold skipped items, are left. Any
// other failure stops with the log cleared, so rollback does not touch copies that are complete.
FileOpEngine::Status FileOpEngine::deleteCopiedSources() {
    for (const auto& [path, dir] : copiedSources) {
        if (dir ? ::rmdir(path.constData()) == 0 : ::unlink(path.constData()) == 0) {
            announce(dir ? ChangeKind::RmDir : ChangeKind::Delete, path);
            continue;
        }
        // A folder that still holds skipped items stays; so does anything already gone.
        if (errno == ENOENT || (dir && (errno == ENOTEMPTY || errno == EEXIST)))
            continue;
        stop(errno, path);
        res.errorText += QStringLiteral(" The copies are complete; the remaining sources were kept.");
        undo.clear(); // nothing to put back: every item exists at its target
        return Stop;
    }
    copiedSources.clear();
    undo.clear();
    return Ok;
}

// Undoes the log from last to first: renames back without replacing, removes created items
// (folders only when empty), puts displaced files back, recreates removed folders with their mode.
// Failures are passed over; only successes are announced.
void FileOpEngine::rollback() {
    for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
        switch (u->kind) {
        case Undo::Renamed:
            if (renameNoReplace(AT_FDCWD, u->b.constData(), AT_FDCWD, u->a.constData()) == 0)
                announce(u->dir ? ChangeKind::RenameFolder : ChangeKind::RenameItem, u->b, u->a);
            break;
        case Undo::Created:
            if (u->dir ? ::rmdir(u->a.constData()) == 0 : ::unlink(u->a.constData()) == 0)
                announce(u->dir ? ChangeKind::RmDir : ChangeKind::Delete, u->a);
            break;
        case Undo::Displaced:
            ::rename(u->a.constData(), u->b.constData());
            break;
        case Undo::RemovedDir:
            if (::mkdir(u->a.constData(), u->mode) == 0)
                announce(ChangeKind::MkDir, u->a);
            break;
        }
    }
    undo.clear();
}

// Expands the sources, asks once for all of them (count given), then moves each to the Trash when
// AllowUndo is set, or removes it for good. An item with no Trash is deleted only after a Yes,
// which YesToAll extends to the rest.
FileOpEngine::Status FileOpEngine::doDelete() {
    QList<QByteArray> srcs;
    bool hadPattern = false;
    if (!expand(srcs, hadPattern))
        return Stop;
    if (srcs.isEmpty())
        return Ok;
    const bool toTrash = flag(FileOpFlag::AllowUndo);
    if (!flag(FileOpFlag::NoConfirmation)) {
        FileOpAnswer a = ask(toTrash ? FileOpQuestion::ConfirmTrash : FileOpQuestion::ConfirmDelete, srcs[0],
                             {}, int(srcs.size()));
        if (a == FileOpAnswer::Cancel || a == FileOpAnswer::No)
            return abort();
    }
    prog.itemsTotal = int(srcs.size());
    emitProgress(true);
    for (const QByteArray& s : srcs) {
        if (cancelled())
            return abort();
        setCurrent(s);
        emitProgress(false);
        struct stat st;
        // Decided before the item goes, for the kind of announcement.
        const bool dir = ::lstat(s.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        if (toTrash) {
            QString why, trashedAs;
            int e = Trash::moveToTrash(dec(s), &why, &trashedAs);
            if (e == 0) {
                res.done.append({dec(s), trashedAs});
                announce(dir ? ChangeKind::RmDir : ChangeKind::Delete, s);
                prog.itemsDone++;
                continue;
            }
            // Only "no Trash here" leads on to deleting for good; any other failure stops.
            if (e != Trash::kNoTrash)
                return stop(e, s, why);
            // Without confirmations nothing is deleted for good that was meant for the Trash.
            if (flag(FileOpFlag::NoConfirmation) && !yesAllTrash)
                return stop(EXDEV, s, QStringLiteral("there is no Trash for it"));
            const FileOpAnswer a =
                yesAllTrash ? FileOpAnswer::YesToAll : ask(FileOpQuestion::DeleteInsteadOfTrash, s, {});
            if (a == FileOpAnswer::Cancel)
                return abort();
            if (a == FileOpAnswer::No) {
                prog.itemsDone++;
                continue;
            }
            if (a == FileOpAnswer::YesToAll)
                yesAllTrash = true;
        }
        // Removed through its parent's descriptor, so the entry is never reached through a link.
        int pfd = ::open(parentOf(s).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pfd < 0)
            return stop(errno, s);
        Status r = removeTree(pfd, nameOf(s), s, true);
        ::close(pfd);
        if (r == Stop)
            return r;
    }
    return Ok;
}

// Renames one item. Same cleaned path: nothing to do. A taken name is an error unless it is the
// same inode (a change of case on a file system that ignores case), which a plain rename handles.
// Another file system: moved and its copied source deleted at once.
FileOpEngine::Status FileOpEngine::doRename() {
    if (req.sources.size() != 1 || req.targets.size() != 1)
        return stop(EINVAL, enc(req.sources.value(0)), QStringLiteral("one old and one new name are needed"));
    QByteArray src = enc(QDir::cleanPath(req.sources[0]));
    QByteArray dst = enc(QDir::cleanPath(req.targets[0]));
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return stop(errno, src);
    if (src == dst)
        return Ok;
    const bool dir = S_ISDIR(st.st_mode);
    if (dir && dst.startsWith(src + '/'))
        return stop(EINVAL, src, QStringLiteral("the destination folder is inside the source folder"));
    int e = renameNoReplace(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData());
    if (e == EEXIST) {
        // A change of case only, on a file system that ignores case, is the same item.
        struct stat dst_st;
        if (::lstat(dst.constData(), &dst_st) == 0 && dst_st.st_ino == st.st_ino &&
            dst_st.st_dev == st.st_dev)
            e = ::rename(src.constData(), dst.constData()) == 0 ? 0 : errno;
        else
            return stop(EEXIST, src, QStringLiteral("an item with the name you specified already exists"));
    }
    if (e == EXDEV) {
        Status s = moveItem(src, parentOf(dst), nameOf(dst), true);
        if (s == Stop)
            return s;
        return deleteCopiedSources() == Stop ? Stop : Ok;
    }
    if (e)
        return stop(e, src);
    announce(dir ? ChangeKind::RenameFolder : ChangeKind::RenameItem, src, dst);
    prog.itemsDone++;
    noteDone(src, dst);
    return Ok;
}

// Dispatches on the kind, rolls back a stopped move, rename or delete (a stopped copy keeps what
// it made), and sends a last forced progress signal carrying the final counts.
FileOpResult FileOpEngine::run() {
    prog.op = req.op;
    Status s = Stop;
    switch (req.op) {
    case FileOpKind::Copy:
    case FileOpKind::Move:
        s = doCopyMove();
        break;
    case FileOpKind::Delete:
        s = doDelete();
        break;
    case FileOpKind::Rename:
        s = doRename();
        break;
    }
    if (s == Stop && req.op != FileOpKind::Copy)
        rollback();
    // A move or rename that stopped was put back (or left in both places): nothing of it stands.
    if (s == Stop && (req.op == FileOpKind::Move || req.op == FileOpKind::Rename))
        res.done.clear();
    res.ok = s != Stop;
    res.itemsDone = prog.itemsDone;
    emitProgress(true);
    return res;
}

// --- FileOperation ---------------------------------------------------------------

FileOperation::FileOperation(FileOpRequest request, QObject* parent) : QObject(parent), d(new Private) {
    d->req = std::move(request);
    // Registered so progress and results can travel through queued signals between threads.
    qRegisterMetaType<biv::FileOpProgress>();
    qRegisterMetaType<biv::FileOpResult>();
}

// The engine reads Private while it runs, so it is cancelled and waited for before the thread is
// deleted.
FileOperation::~FileOperation() {
    cancel();
    wait();
    delete d->thread;
}

const FileOpRequest& FileOperation::request() const {
    return d->req;
}
void FileOperation::setQuestionHandler(FileOpQuestionHandler handler) {
    d->handler = std::move(handler);
}
void FileOperation::setCheckpoint(std::function<bool()> checkpoint) {
    d->checkpoint = std::move(checkpoint);
}
// Only sets the flag; the engine sees it at its next check, a pooled helper before its next file.
void FileOperation::cancel() {
    d->cancelled = true;
}
bool FileOperation::isCancelled() const {
    return d->cancelled;
}
bool FileOperation::isRunning() const {
    return d->running;
}

// Under the mutex, as the worker thread stores the result.
FileOpResult FileOperation::result() const {
    QMutexLocker lock(&d->mutex);
    return d->result;
}

// Runs on the calling thread and returns the result; finished is not emitted.
FileOpResult FileOperation::run() {
    d->running = true;
    FileOpEngine e(this);
    FileOpResult r = e.run();
    {
        QMutexLocker lock(&d->mutex);
        d->result = r;
    }
    d->running = false;
    return r;
}

// Starts at most once. The result is stored before running is cleared, and finished is emitted
// through a queued call in this object's thread with a copy of the result.
void FileOperation::start() {
    if (d->thread)
        return;
    d->running = true;
    d->thread = QThread::create([this] {
        FileOpEngine e(this);
        FileOpResult r = e.run();
        {
            QMutexLocker lock(&d->mutex);
            d->result = r;
        }
        d->running = false;
        QMetaObject::invokeMethod(
            this, [this, r] { emit finished(r); }, Qt::QueuedConnection);
    });
    d->thread->start();
}

// True when never started; a negative ms waits without limit.
bool FileOperation::wait(int ms) {
    if (!d->thread)
        return true;
    return ms < 0 ? d->thread->wait() : d->thread->wait(QDeadlineTimer(ms));
}

// Mode 0777, narrowed by the process umask; announced only when made. Returns 0 or the errno.
int makeFolder(const QString& path) {
    if (::mkdir(enc(path).constData(), 0777) != 0)
        return errno;
    ChangeNotifier::instance().announce(ChangeKind::MkDir, path);
    return 0;
}

// Makes each missing folder of an absolute path in turn: /a/b/c with /a present makes /a/b, then
// /a/b/c. stat follows links, so a link to a folder counts as a folder. An existing non-folder
// gives ENOTDIR; EEXIST from mkdir is taken as made. failedAt gets the part that failed.
int makeFolderPath(const QString& path, QString* failedAt) {
    const QString p = QDir::cleanPath(path);
    if (!p.startsWith('/')) {
        if (failedAt)
            *failedAt = p;
        return EINVAL;
    }
    QString cur;
    for (const QString& part : p.split('/', Qt::SkipEmptyParts)) {
        cur += '/' + part;
        struct stat st;
        if (::stat(enc(cur).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            if (failedAt)
                *failedAt = cur;
            return ENOTDIR;
        }
        if (int e = makeFolder(cur); e && e != EEXIST) {
            if (failedAt)
                *failedAt = cur;
            return e;
        }
    }
    return 0;
}

} // namespace biv
