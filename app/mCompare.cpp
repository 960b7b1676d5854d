/*
 * Walks one or two folder trees in parallel, lists the files that match a pattern, and sorts them
 * into six lists: files on one side only, files newer on one side, and identical files. The search
 * threads share a stack of folders still to be read, with parent folders held open, and each
 * thread collects its own results. searchSides then builds a CompareStore, whose entries keep
 * their names and keys as offsets into their folder's text and are ordered by folder rank, then
 * key. MergeCompareStore walks both sides in that order, pairs twins, and reads the times of
 * paired files on a thread pool. cCompareJob runs the search and the merge on its own thread and
 * hands its rows over under a mutex, while cCompareListModel shows them and reads missing sizes
 * and times off the UI thread.
 */
#include "mCompare.h"

#include "icons/mmFileIcon.h"
#include "icons/mmListViewSort.h"
#include "platform/FsProbe.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>

namespace {

// A record of getdents64.
struct linux_dirent64 {
    quint64 d_ino;
    qint64 d_off;
    // Length of this whole record, padding included; the read loop steps by it to reach the next
    // record in the buffer.
    unsigned short d_reclen;
    unsigned char d_type;
    // NUL-terminated name; the record may be padded after the terminator.
    char d_name[];
};

// An open folder that folders still to be read are opened from; closed with its last user.
struct DirFd {
    // Owned descriptor, closed by the destructor once the last shared_ptr that holds it goes away.
    int fd;
    explicit DirFd(int f) : fd(f) {}
    // Subfolder tasks share this object, so a parent folder stays open until each of its children
    // has been opened from it.
    ~DirFd() { ::close(fd); }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
};

// A folder still to be read: name below parent (or, without a parent, a path to open).
struct SearchTask {
    // 0 or 1: picks the base path shown through the entering callback and the side the result
    // belongs to.
    int side;
    // Null for a root; otherwise name is opened relative to this descriptor with openat, so the
    // parent's path is never looked up again.
    std::shared_ptr<DirFd> parent;
    std::string name;
    const CompareFolder* parentFolder; // null for a compared folder itself
};

// A folder that was read, with its files in key order.
struct FolderResult {
    // Side the folder was read from, copied into the folder once all threads have finished.
    int side;
    std::unique_ptr<CompareFolder> folder;
    std::vector<CompareEntry> entries;
};

// Appends the key of name (len bytes) to out: ASCII letters lowered; a name with other
// characters folded as text.
void appendKey(std::string& out, const char* name, size_t len) {
    // Any byte at or above 0x80 sends the whole name through Qt's case folding; otherwise only A
    // to Z are changed.
    bool ascii = true;
    for (size_t i = 0; i < len; ++i)
        ascii = ascii && static_cast<unsigned char>(name[i]) < 0x80;
    if (ascii) {
        // Only the appended bytes are lowered, because out may already hold a name or a parent
        // key. Example: "Readme.TXT" appends "readme.txt".
        const size_t at = out.size();
        out.append(name, len);
        for (size_t i = at; i < out.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z')
                out[i] = char(out[i] - 'A' + 'a');
        return;
    }
    // Decoded in the local 8-bit encoding, folded, and stored as UTF-8. Keys of non-ASCII names
    // therefore compare as folded text and not as raw bytes.
    const QByteArray folded =
        QString::fromLocal8Bit(QByteArrayView(name, qsizetype(len))).toCaseFolded().toUtf8();
    out.append(folded.constData(), size_t(folded.size()));
}

// True when name needs a key of its own (it is not its own key).
bool needsKey(const char* name, size_t len) {
    // Matches exactly the bytes appendKey might change: an upper-case ASCII letter or any byte at
    // or above 0x80. A name such as "notes.txt" reuses its own bytes as its key.
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80 || (c >= 'A' && c <= 'Z'))
            return true;
    }
    return false;
}

// Negative, zero or positive, as std::string_view::compare.
int compareViews(std::string_view a, std::string_view b) {
    return a.compare(b); // bytes as unsigned, as memcmp
}

// Key order within a folder: the key, then the exact name.
bool nameLess(const CompareEntry& a, const CompareEntry& b) {
    // Names with equal keys but different case, such as "A.txt" and "a.txt", are then ordered by
    // their raw bytes, so the order is total.
    if (const int c = CompareKeys(a, b))
        return c < 0;
    return compareViews(a.name(), b.name()) < 0;
}

// State that all search threads share. tasks and busy are guarded by mutex; the other fields are
// set before the threads start and are only read afterwards.
struct Searcher {
    const FilePattern pattern;
    // True for "*" or "*.*": each file matches, so the name is never converted to check the
    // pattern.
    const bool matchAll;
    const bool recurse;
    // References to the caller's objects; they must outlive the search. keepGoing is polled and no
    // thread waits on it.
    const std::atomic_bool& keepGoing;
    const std::function<void(const QString&)>& entering;
    // Root paths with a trailing "/"; a folder's rel is appended to them for the entering
    // callback.
    QString bases[2];

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<SearchTask> tasks; // a stack: the deepest folders first, which keeps few open
    // Number of threads currently reading a folder outside the lock. An idle thread may only quit
    // when tasks is empty and busy is 0, because a busy thread can still add subfolders.
    int busy = 0;

    bool going() const { return keepGoing.load(std::memory_order_relaxed); }

    // Reads one folder; its subfolders go to subs.
    void read(SearchTask& t, std::vector<char>& buffer, std::vector<FolderResult>& out,
              std::vector<SearchTask>& subs) {
        // Subfolders are opened with O_NOFOLLOW, so a folder replaced by a link after it was
        // listed is not entered. A root is opened by path and may itself be a link.
        int fd;
        if (t.parent)
            fd = ::openat(t.parent->fd, t.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        else
            fd = ::open(t.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened yields no result: its files and subfolders are simply
        // absent.
        if (fd < 0)
            return;
        // Shared so that the subfolder tasks queued below can still open their names relative to
        // it after this call returns.
        auto dir = std::make_shared<DirFd>(fd);
        auto folder = std::make_unique<CompareFolder>();
        // A root keeps empty rel, relBytes and relKey. Example: parent rel "a/" and name "Sub"
        // give rel and relBytes "a/Sub/" and relKey "a/sub/".
        if (const CompareFolder* p = t.parentFolder) {
            folder->rel = p->rel +
                          QString::fromLocal8Bit(QByteArrayView(t.name.data(), qsizetype(t.name.size()))) +
                          QLatin1Char('/');
            folder->relBytes.reserve(p->relBytes.size() + t.name.size() + 1);
            folder->relBytes.append(p->relBytes).append(t.name).push_back('/');
            folder->relKey = p->relKey;
            appendKey(folder->relKey, t.name.data(), t.name.size());
            folder->relKey.push_back('/');
        }
        // Called from several search threads at once.
        if (entering)
            entering(bases[t.side] + folder->rel);
        std::vector<CompareEntry> entries;
        // Entries point at the folder. Its address stays fixed because the folder lives on the
        // heap behind a unique_ptr that is later moved into the store.
        CompareFolder& f = *folder;
        for (;;) {
            // Fills the buffer with as many records as fit and returns the bytes used: 0 at the
            // end, negative on error. Both end the listing.
            const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            // Records take 24 bytes and up: room for all of them at once.
            entries.reserve(entries.size() + size_t(n) / 24);
            for (long at = 0; at < n;) {
                const auto* d = reinterpret_cast<const linux_dirent64*>(buffer.data() + at);
                // Advanced before any continue, so skipped records still move the cursor.
                at += d->d_reclen;
                const char* name = d->d_name;
                // Skips only "." and ".."; other names that begin with a dot are kept.
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                unsigned char type = d->d_type;
                struct stat st;
                bool haveStat = false;
                // Some filesystems report no type. lstat-style fstatat supplies it, and an entry
                // that vanished in the meantime is skipped. Sockets, devices and FIFOs map to
                // DT_UNKNOWN and are dropped below.
                if (type == DT_UNKNOWN) {
                    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    haveStat = true;
                    type = S_ISDIR(st.st_mode)   ? DT_DIR
                           : S_ISREG(st.st_mode) ? DT_REG
                           : S_ISLNK(st.st_mode) ? DT_LNK
                                                 : DT_UNKNOWN;
                }
                // Folders are never listed as entries. With recurse they are queued unless their
                // name begins with a dot, and each task carries the open descriptor and this
                // folder as its parent.
                if (type == DT_DIR) {
                    if (recurse && name[0] != '.')
                        subs.push_back(SearchTask{t.side, dir, std::string(name), &f});
                    continue;
                }
                // Only regular files and symbolic links can become entries.
                if (type != DT_REG && type != DT_LNK)
                    continue;
                const size_t len = std::strlen(name);
                // The pattern is checked before any stat, so unmatched links cost no extra system
                // call.
                if (!matchAll &&
                    !pattern.matches(QString::fromLocal8Bit(QByteArrayView(name, qsizetype(len)))))
                    continue;
                if (type == DT_LNK) {
                    // A link counts as the file it points to; links to folders and broken
                    // links are left out.
                    if (::fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                        continue;
                    haveStat = true;
                }
                // A plain file's size and time are read once it is known to be wanted.
                CompareEntry e;
                e.link = type == DT_LNK;
                e.folder = &f;
                // Name and key are stored as offsets into the folder's text, not as pointers,
                // because appending later names can reallocate that string.
                e.nameOff = quint32(f.text.size());
                e.nameLen = quint32(len);
                f.text.append(name, len);
                // The key goes right after the name only when it can differ; otherwise the key's
                // offset and length alias the name.
                if (needsKey(name, len)) {
                    e.keyOff = quint32(f.text.size());
                    appendKey(f.text, name, len);
                    e.keyLen = quint32(f.text.size() - e.keyOff);
                } else {
                    e.keyOff = e.nameOff;
                    e.keyLen = e.nameLen;
                }
                // Only files that were stat-ed here get Known details. Plain files are left for
                // LoadCompareDetails or for the list model.
                if (haveStat) {
                    e.size = qint64(st.st_size);
                    e.modified = qint64(st.st_mtim.tv_sec);
                    e.details = CompareEntry::Known;
                }
                // Packs the first eight key bytes, high byte first, padded with zero bytes. Key
                // "ab" gives 0x61 and 0x62 followed by six zero bytes.
                e.keyHead = 0;
                for (quint32 b = 0; b < 8; ++b)
                    e.keyHead = (e.keyHead << 8) |
                                (b < e.keyLen ? static_cast<unsigned char>(f.text[e.keyOff + b]) : 0u);
                entries.push_back(e);
            }
            // Checked after each buffer. On a stop the folder's entries are dropped, but
            // subfolders already pushed to subs still reach the stack.
            if (!going())
                return;
        }
        // Each folder's files end up in key order, which the merge of the whole store depends on.
        std::sort(entries.begin(), entries.end(), nameLess);
        out.push_back(FolderResult{t.side, std::move(folder), std::move(entries)});
    }

    // Each call is one worker thread, with its own 64 KiB getdents buffer. out is that thread's
    // own vector, so results are appended without locking.
    void work(std::vector<FolderResult>& out) {
        std::vector<char> buffer(64 * 1024);
        std::vector<SearchTask> subs;
        std::unique_lock lock(mutex);
        for (;;) {
            // The 20 ms timeout lets a waiting thread see a stop, because clearing keepGoing sends
            // no notify.
            while (tasks.empty() && busy > 0 && going())
                wake.wait_for(lock, std::chrono::milliseconds(20));
            // Quits when nothing is left and no thread is reading, or when stopped. The notify_all
            // lets the other waiters re-check and quit too.
            if (tasks.empty() || !going()) {
                wake.notify_all();
                return;
            }
            // Takes the top of the stack, which holds the subfolders pushed last, so the search
            // goes deep first and few folders stay open at once.
            SearchTask t = std::move(tasks.back());
            tasks.pop_back();
            // Counted as busy before unlocking; otherwise another thread could see an empty stack
            // with busy 0 and quit while this folder may still add subfolders.
            ++busy;
            lock.unlock();
            read(t, buffer, out, subs);
            // Drops this task's hold on its parent, so the parent's descriptor closes once every
            // sibling has opened its own folder.
            t.parent.reset();
            lock.lock();
            --busy;
            // New subfolders wake waiting threads to share them.
            if (!subs.empty()) {
                tasks.insert(tasks.end(), std::make_move_iterator(subs.begin()),
                             std::make_move_iterator(subs.end()));
                subs.clear();
                wake.notify_all();
            } else if (tasks.empty() && busy == 0) {
                wake.notify_all();
            }
        }
    }
};

// Both sides searched into a store; sides holds one or two folders.
std::shared_ptr<CompareStore> searchSides(const std::vector<QString>& roots, const QString& pattern,
                                          bool recurse, const std::atomic_bool& keepGoing,
                                          const std::function<void(const QString&)>& entering, int threads) {
    // Default is twice the hardware threads, clamped to 2 through 8: 1 core gives 2, 16 cores give
    // 8. hardware_concurrency() returning 0 counts as 1.
    if (threads <= 0)
        threads = int(std::clamp(2u * std::max(1u, std::thread::hardware_concurrency()), 2u, 8u));
    // Aggregate initialisation in field order; the four empty braces are bases, mutex, wake and
    // tasks, and busy starts at 0.
    Searcher s{FilePattern(pattern),
               pattern == QLatin1String("*.*") || pattern == QLatin1String("*"),
               recurse,
               keepGoing,
               entering,
               {},
               {},
               {},
               {},
               0};
    auto store = std::make_shared<CompareStore>();
    // Only the first two roots are used.
    for (size_t k = 0; k < roots.size() && k < 2; ++k) {
        // Raw bytes with a trailing "/"; openRoot later reopens each root from these.
        store->roots[k] = QFile::encodeName(roots[k]);
        if (!store->roots[k].endsWith('/'))
            store->roots[k] += '/';
        s.bases[k] = roots[k];
        if (!s.bases[k].endsWith(QLatin1Char('/')))
            s.bases[k] += QLatin1Char('/');
        const QByteArray path = QFile::encodeName(roots[k]);
        // Roots have no parent descriptor and no parent folder; their name is the encoded path
        // itself.
        s.tasks.push_back(
            SearchTask{int(k), nullptr, std::string(path.constData(), size_t(path.size())), nullptr});
    }
    // One result vector per thread, indexed by the thread's number.
    std::vector<std::vector<FolderResult>> found(size_t(std::max(1, threads)));
    std::vector<std::thread> pool;
    // Starts threads minus one extra threads; the calling thread works as thread 0 and joins the
    // rest.
    for (int i = 1; i < threads; ++i)
        pool.emplace_back([&s, &found, i] { s.work(found[size_t(i)]); });
    s.work(found[0]);
    for (std::thread& th : pool)
        th.join();
    // A stop during the search discards everything that was read.
    if (!keepGoing.load())
        return nullptr;

    // Each side's folders in key order, then their files one folder after another.
    std::vector<FolderResult*> sides[2];
    for (auto& mine : found)
        for (FolderResult& r : mine) {
            // Side and store pointer are set here, so each folder can later find its root in
            // store->roots.
            r.folder->side = r.side;
            r.folder->store = store.get();
            sides[r.side].push_back(&r);
        }
    // Folders are sorted by folded path, then by raw path, so folders that differ only in case sit
    // next to each other.
    for (auto& side : sides)
        std::sort(side.begin(), side.end(), [](const FolderResult* a, const FolderResult* b) {
            if (const int c = compareViews(a->folder->relKey, b->folder->relKey))
                return c < 0;
            return compareViews(a->folder->relBytes, b->folder->relBytes) < 0;
        });
    // Folders of one key (on either side) share a rank.
    {
        // Walks both sorted sides like a merge. Example: left "", "a/", "b/" and right "", "A/",
        // "c/" give ranks 1 for "" on both sides, 2 for "a/" and "A/", 3 for "b/" and 4 for "c/".
        size_t a = 0, b = 0;
        int rank = 0;
        const std::string* last = nullptr;
        while (a < sides[0].size() || b < sides[1].size()) {
            FolderResult* next;
            if (b >= sides[1].size() ||
                (a < sides[0].size() &&
                 compareViews(sides[0][a]->folder->relKey, sides[1][b]->folder->relKey) <= 0))
                next = sides[0][a++];
            else
                next = sides[1][b++];
            if (!last || *last != next->folder->relKey)
                ++rank;
            last = &next->folder->relKey;
            next->folder->rank = rank;
        }
    }
    // Each side's entries are copied folder by folder in rank order into one vector, sized up
    // front so it never reallocates; MergeCompareStore later keeps pointers into it.
    for (int k = 0; k < 2; ++k) {
        size_t total = 0;
        for (const FolderResult* r : sides[k])
            total += r->entries.size();
        std::vector<CompareEntry>& entries = store->entries[k];
        entries.reserve(total);
        store->folders[k].reserve(sides[k].size());
        for (size_t i = 0; i < sides[k].size();) {
            // Folders whose names differ only in case: their files in key order together.
            size_t j = i + 1;
            // j ends the run of this side's folders that share a rank, such as "Docs/" and
            // "docs/".
            while (j < sides[k].size() && sides[k][j]->folder->rank == sides[k][i]->folder->rank)
                ++j;
            const size_t first = entries.size();
            for (size_t m = i; m < j; ++m) {
                entries.insert(entries.end(), sides[k][m]->entries.begin(), sides[k][m]->entries.end());
                // Ownership of the folder moves to the store; the CompareFolder object itself
                // keeps its address.
                store->folders[k].push_back(std::move(sides[k][m]->folder));
            }
            // For two or more folders of one rank, the files are re-sorted together by key, then
            // raw folder path, then name. compareKeys-equal files are then adjacent, and
            // MergeCompareStore's compareExact walk follows this same order.
            if (j - i > 1)
                std::sort(entries.begin() + std::ptrdiff_t(first), entries.end(),
                          [](const CompareEntry& a, const CompareEntry& b) {
                              if (const int c = CompareKeys(a, b))
                                  return c < 0;
                              if (const int c = compareViews(a.folder->relBytes, b.folder->relBytes))
                                  return c < 0;
                              return compareViews(a.name(), b.name()) < 0;
                          });
            i = j;
        }
    }
    return store;
}

// The order of the store: folder rank first, so the files of one folder keep together, then the
// file key.
int compareKeys(const CompareEntry& a, const CompareEntry& b) {
    if (a.folder->rank != b.folder->rank)
        return a.folder->rank < b.folder->rank ? -1 : 1;
    return CompareKeys(a, b);
}

// Raw-byte identity of a file within a block of equal keys. Files of one folder compare by name
// only, others by folder path first.
int compareExact(const CompareEntry& a, const CompareEntry& b) {
    if (a.folder != b.folder)
        if (const int c = compareViews(a.folder->relBytes, b.folder->relBytes))
            return c;
    return compareViews(a.name(), b.name());
}

} // namespace

std::shared_ptr<CompareStore> SearchCompareTrees(const QString& left, const QString& right,
                                                 const QString& pattern, bool recurse,
                                                 const std::atomic_bool& keepGoing,
                                                 const std::function<void(const QString&)>& enteringFolder,
                                                 int threads) {
    // Both roots are searched at once; side 0 is left and side 1 is right.
    return searchSides({left, right}, pattern, recurse, keepGoing, enteringFolder, threads);
}

bool SearchCompareFolder(const QString& folder, const QString& pattern, bool recurse,
                         std::vector<CompareFile>& out, const std::atomic_bool& keepGoing) {
    // One side only, with no progress callback and the default thread count.
    const auto store = searchSides({folder}, pattern, recurse, keepGoing, {}, 0);
    if (!store)
        return false;
    std::vector<const CompareEntry*> all;
    for (const CompareEntry& e : store->entries[0])
        all.push_back(&e);
    // Reads every size and time on this thread, one folder at a time.
    LoadCompareDetails(*store, 0, all);
    // Files that are no longer regular files, or that are gone, are left out of out.
    for (const CompareEntry* e : all)
        if (e->details == CompareEntry::Known)
            out.push_back(CompareFile{e->folder->rel, e->nameText(), e->modified, e->size, false, {}});
    // False when the search was stopped; a stop after the search has ended still returns false
    // here.
    return keepGoing.load();
}

namespace {

// Opens the folder rel (relative, with its trailing "/", or "") below the open folder
// root without following any link on the way.
int openFolderBelow(int root, const std::string& rel) {
    // An empty rel is the root itself. It is duplicated so that the caller may close the result
    // either way.
    if (rel.empty())
        return ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    // rel always ends with "/", which openat2 is given without.
    const std::string path = rel.substr(0, rel.size() - 1);
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // Refuses links at any level and any path that leaves root.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = int(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
    // Only a kernel that lacks openat2 (ENOSYS) falls through; any other failure is returned as -1
    // with errno set.
    if (fd >= 0 || errno != ENOSYS)
        return fd;
    // Without openat2: one level at a time.
    int at = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    size_t from = 0;
    while (at >= 0 && from < rel.size()) {
        const size_t slash = rel.find('/', from);
        const std::string level = rel.substr(from, slash - from);
        const int next = ::openat(at, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
        from = slash + 1;
    }
    return at;
}

// The size and time of one file as read.
struct ReadDetails {
    // A default ReadDetails means Gone with size and time 0; each failure path returns it.
    qint64 size = 0, modified = 0;
    CompareEntry::Details details = CompareEntry::Gone;
};

// Reads the details of one file in the open folder dfd.
ReadDetails readDetails(int dfd, const CompareEntry& e) {
    struct stat st;
    const std::string name(e.name());
    // A link found by the search is followed, because it stands for its target; a plain file is
    // not. Whatever is not a regular file now counts as Gone.
    if (::fstatat(dfd, name.c_str(), &st, e.link ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec), CompareEntry::Known};
}

// Reads the details of entries[from, to) (one side's files, in folder order), opening
// each folder once; got(i, details) is told each.
template <typename Got>
void loadRange(int root, const std::vector<const CompareEntry*>& entries, size_t from, size_t to, Got got) {
    // open is the folder whose descriptor is dfd. Entries of one folder must be contiguous to be
    // served by one open; otherwise the folder is just reopened.
    const CompareFolder* open = nullptr;
    int dfd = -1;
    for (size_t i = from; i < to; ++i) {
        const CompareEntry& e = *entries[i];
        if (e.folder != open) {
            if (dfd >= 0)
                ::close(dfd);
            open = e.folder;
            // Without a root, or when the folder cannot be opened, each entry of that folder is
            // reported Gone.
            dfd = root >= 0 ? openFolderBelow(root, open->relBytes) : -1;
        }
        got(i, dfd < 0 ? ReadDetails{} : readDetails(dfd, e));
    }
    if (dfd >= 0)
        ::close(dfd);
}

// Assigns through a const reference, so these CompareEntry fields must be mutable members.
void setDetails(const CompareEntry& e, const ReadDetails& d) {
    e.size = d.size;
    e.modified = d.modified;
    e.details = d.details;
}

// Follows a link at the root itself; openFolderBelow then refuses links below it.
int openRoot(const QByteArray& root) {
    return ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

void LoadCompareDetails(const CompareStore& store, int side,
                        const std::vector<const CompareEntry*>& entries) {
    // One root descriptor for the whole call. If it fails, each entry is set to Gone.
    const int root = openRoot(store.roots[side]);
    loadRange(root, entries, 0, entries.size(),
              [&](size_t i, const ReadDetails& d) { setDetails(*entries[i], d); });
    if (root >= 0)
        ::close(root);
}

void MergeCompareStore(CompareStore& store, CompareLists& out, const std::atomic_bool* keepGoing,
                       int threads) {
    // Both vectors are already in compareKeys order; the merge below relies on that.
    const std::vector<CompareEntry>& left = store.entries[0];
    const std::vector<CompareEntry>& right = store.entries[1];
    // With a null keepGoing the merge cannot be stopped.
    auto going = [keepGoing] { return !keepGoing || keepGoing->load(std::memory_order_relaxed); };
    // First the pairs and the files without a twin, in key order ...
    struct Step {
        // One future row; a null side means the file has no twin.
        const CompareEntry* left;
        const CompareEntry* right;
    };
    std::vector<Step> steps;
    steps.reserve(std::max(left.size(), right.size()));
    // Paired files of each side, in merge order; only these get their times read below.
    std::vector<const CompareEntry*> wanted[2];
    for (auto& w : wanted)
        w.reserve(std::min(left.size(), right.size()));
    // Records a pair both as a step and as files whose times are wanted.
    auto pair = [&](const CompareEntry& l, const CompareEntry& r) {
        steps.push_back(Step{&l, &r});
        wanted[0].push_back(&l);
        wanted[1].push_back(&r);
    };
    // End of the run of files in v that compareKeys finds equal to v[from]; the result is always
    // past from.
    auto blockEnd = [](const std::vector<CompareEntry>& v, size_t from) {
        size_t to = from + 1;
        while (to < v.size() && compareKeys(v[to], v[from]) == 0)
            ++to;
        return to;
    };
    std::vector<const CompareEntry*> restLeft, restRight;
    std::vector<std::pair<const CompareEntry*, const CompareEntry*>> twins;
    size_t j = 0, i = 0;
    while (j < left.size() || i < right.size()) {
        // Checks for a stop only when i + j is a multiple of 65536, to keep the check cheap.
        if (((i + j) & 65535) == 0 && !going())
            return;
        // A side that is used up sorts after the other, so the remaining files come out unpaired.
        const int c = j >= left.size() ? 1 : i >= right.size() ? -1 : compareKeys(left[j], right[i]);
        if (c < 0) {
            steps.push_back(Step{&left[j++], nullptr});
            continue;
        }
        if (c > 0) {
            steps.push_back(Step{nullptr, &right[i++]});
            continue;
        }
        const size_t jEnd = blockEnd(left, j), iEnd = blockEnd(right, i);
        // The common case: one file with this key on each side, paired even if their cases differ.
        if (jEnd - j == 1 && iEnd - i == 1) {
            pair(left[j++], right[i++]);
            continue;
        }
        // Several files of one key on a side: exact twins pair; of the rest, one on each
        // side pair up, more stay unpaired.
        restLeft.clear();
        restRight.clear();
        twins.clear();
        // Walks both blocks in compareExact order, the order searchSides sorted them in. Example:
        // left "A.txt" and "a.txt", right "a.txt": the two "a.txt" are twins and "A.txt" stays
        // left only.
        while (j < jEnd || i < iEnd) {
            const int e = j >= jEnd ? 1 : i >= iEnd ? -1 : compareExact(left[j], right[i]);
            if (e < 0)
                restLeft.push_back(&left[j++]);
            else if (e > 0)
                restRight.push_back(&right[i++]);
            else
                twins.emplace_back(&left[j++], &right[i++]);
        }
        // Exactly one leftover on each side pair up. Example: left "README" and right "Readme",
        // next to an exact twin. Two or more on a side all stay unpaired.
        if (restLeft.size() == 1 && restRight.size() == 1) {
            twins.emplace_back(restLeft[0], restRight[0]);
            restLeft.clear();
            restRight.clear();
        }
        for (const CompareEntry* e : restLeft)
            steps.push_back(Step{e, nullptr});
        for (const CompareEntry* e : restRight)
            steps.push_back(Step{nullptr, e});
        // The pairs in the left side's order (entries of one vector: by address).
        std::sort(twins.begin(), twins.end(), [](const auto& a, const auto& b) {
            // Both pointers of first lie in left, so address order is index order; std::less gives
            // a total order for pointers.
            return std::less<const CompareEntry*>()(a.first, b.first);
        });
        for (const auto& [l, r] : twins)
            pair(*l, *r);
    }
    // ... then the times of the paired files, a folder at a time on a pool of threads ...
    if (threads <= 0)
        threads = int(std::clamp(2u * std::max(1u, std::thread::hardware_concurrency()), 2u, 8u));
    // A range [from, to) of one side's wanted list, read by one thread.
    struct Unit {
        int side;
        size_t from, to;
    };
    std::vector<Unit> units;
    for (int k = 0; k < 2; ++k) {
        // A side's wanted files come in key order, which is folder order but for folders
        // whose names differ only in case.
        std::vector<const CompareEntry*>& w = wanted[k];
        size_t from = 0;
        // Cuts only where the folder changes and at least 64 files have gathered. Example: folders
        // of 50, 30 and 100 files give units [0,80) and [80,180). An empty list gives no unit.
        for (size_t n = 1; n <= w.size(); ++n)
            if (n == w.size() || (w[n]->folder != w[n - 1]->folder && n - from >= 64)) {
                units.push_back(Unit{k, from, n});
                from = n;
            }
    }
    // Each root is opened once and shared by all threads; every unit opens its own folder
    // descriptors below it.
    int roots[2] = {openRoot(store.roots[0]), openRoot(store.roots[1])};
    // Each thread claims the next unit with fetch_add until none are left or the merge is stopped.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t u; (u = next.fetch_add(1)) < units.size() && going();)
            loadRange(roots[units[u].side], wanted[units[u].side], units[u].from, units[u].to,
                      [&](size_t i, const ReadDetails& d) { setDetails(*wanted[units[u].side][i], d); });
    };
    {
        std::vector<std::thread> pool;
        // No more threads than units.
        for (int t = 1; t < threads && size_t(t) < units.size(); ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& th : pool)
            th.join();
    }
    for (int root : roots)
        if (root >= 0)
            ::close(root);
    // A stop here leaves out untouched, even though some times were already written.
    if (!going())
        return;
    // ... and the lists in key order.
    for (const Step& s : steps) {
        const CompareEntry* l = s.left;
        const CompareEntry* r = s.right;
        if (l && r) {
            // A file gone since it was found leaves its twin without one.
            if (l->details == CompareEntry::Gone)
                l = nullptr;
            if (r->details == CompareEntry::Gone)
                r = nullptr;
        }
        if (l && r) {
            // Compared in whole seconds. The newer file comes first in its row, with its twin
            // second.
            if (l->modified > r->modified) {
                out[kNewerLeft].push_back(CompareRow{l, r, false});
            } else if (r->modified > l->modified) {
                out[kNewerRight].push_back(CompareRow{r, l, false});
            } else {
                // Equal times put the pair in both identical lists, each with its own side first.
                out[kIdenticalLeft].push_back(CompareRow{l, r, false});
                out[kIdenticalRight].push_back(CompareRow{r, l, false});
            }
        } else if (l) {
            // Unpaired files keep the details the search gave them, which may still be unknown.
            out[kMissingLeft].push_back(CompareRow{l, nullptr, false});
        } else if (r) {
            out[kMissingRight].push_back(CompareRow{r, nullptr, false});
        }
    }
}

QString CompareSummary(const std::array<qsizetype, 6>& n) {
    // The six counts fill the placeholders in order, two per group.
    return QStringLiteral("Missing Files (%1/%2), Newer Files (%3/%4), Identical Files (%5/%6)")
        .arg(n[0])
        .arg(n[1])
        .arg(n[2])
        .arg(n[3])
        .arg(n[4])
        .arg(n[5]);
}

// ---- cCompareJob ----

cCompareJob::cCompareJob(QString left, QString right, QString pattern, bool recurse)
    : m_left(std::move(left)), m_right(std::move(right)), m_pattern(std::move(pattern)), m_recurse(recurse) {}

cCompareJob::~cCompareJob() {
    // Destruction blocks until the job thread has returned.
    stop();
    wait();
}

void cCompareJob::start(std::function<void()> onEnd) {
    // A second start is ignored while the thread is still joinable, even after run has finished.
    if (m_thread.joinable())
        return;
    m_onEnd = std::move(onEnd);
    m_thread = std::thread([this] {
        run();
        // onEnd runs on the job thread while holding m_endMutex, so Retire cannot clear it halfway
        // through a call.
        std::lock_guard lock(m_endMutex);
        if (m_onEnd)
            m_onEnd();
    });
}

void cCompareJob::Retire(std::unique_ptr<cCompareJob> job) {
    if (!job)
        return;
    // After this the callback can no longer run; if it is already running, the lock waits for it.
    job->stop();
    {
        std::lock_guard lock(job->m_endMutex);
        job->m_onEnd = nullptr;
    }
    // A job that was never started is destroyed right here.
    if (!job->m_thread.joinable())
        return;
    // Counted with the program's other detached work, which its end waits for.
    auto holder = std::make_shared<std::unique_ptr<cCompareJob>>(std::move(job));
    biv::fsprobe::runDetached([holder] { holder->reset(); });
}

void cCompareJob::stop() {
    // Only sets the flag; the search and merge threads poll it.
    m_keepGoing = false;
}

void cCompareJob::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

QString cCompareJob::searchingFolder() const {
    // m_folder is written by search threads, so it is read under the same mutex.
    std::lock_guard lock(m_mutex);
    return m_folder;
}

namespace {

void appendLists(CompareLists& to, CompareLists& from) {
    // The store pointer travels with the rows, because rows point into its entries.
    if (from.store)
        to.store = from.store;
    for (size_t k = 0; k < 6; ++k) {
        if (from[k].empty())
            continue;
        // An empty target takes the vector by move; otherwise the rows are copied. Either way from
        // ends up empty.
        if (to[k].empty())
            to[k] = std::move(from[k]);
        else
            to[k].insert(to[k].end(), from[k].begin(), from[k].end());
        from[k].clear();
    }
}

} // namespace

bool cCompareJob::takeRows(CompareLists& out) {
    std::lock_guard lock(m_mutex);
    bool any = false;
    // Returns false, leaving out untouched, when nothing is waiting.
    for (size_t k = 0; k < 6; ++k)
        any = any || !m_ready[k].empty();
    if (any)
        appendLists(out, m_ready);
    return any;
}

void cCompareJob::flush(CompareLists& local) {
    std::lock_guard lock(m_mutex);
    // Called from the job thread; takeRows drains the same lists from the reader's side.
    appendLists(m_ready, local);
}

void cCompareJob::run() {
    // Runs on the search threads while they enter each folder.
    auto entering = [this](const QString& folder) {
        std::lock_guard lock(m_mutex);
        m_folder = folder;
    };
    // Both folders are read at once by a pool of threads and put in key order.
    std::shared_ptr<CompareStore> store =
        SearchCompareTrees(m_left, m_right, m_pattern, m_recurse, m_keepGoing, entering);
    {
        std::lock_guard lock(m_mutex);
        // Cleared so that searchingFolder reports nothing once the search is over.
        m_folder.clear();
    }
    // A null store also means a stop.
    if (!store || !m_keepGoing) {
        m_phase = Stopped;
        return;
    }
    const qint64 total = qint64(store->entries[0].size() + store->entries[1].size());
    m_total = total;
    m_phase = Merging;
    CompareLists local;
    local.store = store;
    // The merge fills a local set of lists, and these are published in one flush, so takeRows
    // never sees a half-made result.
    MergeCompareStore(*store, local, &m_keepGoing);
    if (m_keepGoing)
        flush(local);
    if (m_keepGoing) {
        // Set once the rows are published, and only if no stop came meanwhile.
        m_loadedMark = total;
        m_phase = Finished;
    } else {
        m_phase = Stopped;
    }
}

// ---- checks after copy and delete ----

bool CopyLanded(const QString& source, const QString& target) {
    struct stat s {
    }, t{};
    // Both stat calls follow links.
    if (::stat(QFile::encodeName(source).constData(), &s) != 0 ||
        ::stat(QFile::encodeName(target).constData(), &t) != 0)
        return false;
    // Counts as landed when the target is a regular file with the source's size and modification
    // second.
    return S_ISREG(t.st_mode) && t.st_size == s.st_size && t.st_mtim.tv_sec == s.st_mtim.tv_sec;
}

bool DeleteLanded(const QString& path) {
    struct stat st {};
    // True only for ENOENT; any other lstat failure, such as EACCES, returns false.
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

bool FolderInside(const QString& root, const QString& rel) {
    // Checks each level of rel below root with lstat, so a level that is a link fails the test.
    QString path = root;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    for (const QString& level : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // "." and ".." are refused outright, so rel cannot climb out of root.
        if (level == QLatin1String("..") || level == QLatin1String("."))
            return false;
        path += level;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return errno == ENOENT; // made below, as a real folder
        // An existing level must be a real folder; a link or a file fails.
        if (!S_ISDIR(st.st_mode))
            return false;
        path += QLatin1Char('/');
    }
    return true;
}

bool NameIsExact(const QString& folder, const QString& name) {
    // A name without * or ? is taken as it stands.
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return true;
    // Read the folder as the engine would expand the name.
    const QString pat = name == QLatin1String("*.*") ? QStringLiteral("*") : name;
    // Case-insensitive, as the search matches. Example: name "a*b" in a folder holding only "a*b"
    // gives true; adding "AXB" makes it false.
    QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                              pat, QRegularExpression::UnanchoredWildcardConversion),
                          QRegularExpression::CaseInsensitiveOption);
    // Anchored so the whole name must match.
    re.setPattern(QStringLiteral("^(?:") + re.pattern() + QStringLiteral(")$"));
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return false;
    int matches = 0;
    bool self = false;
    while (dirent* e = ::readdir(d)) {
        // "." and ".." never count as matches.
        const QString n = QFile::decodeName(e->d_name);
        if (n == QLatin1String(".") || n == QLatin1String(".."))
            continue;
        if (!re.match(n).hasMatch())
            continue;
        ++matches;
        self = self || n == name;
    }
    ::closedir(d);
    // True only when the pattern matches exactly one entry and that entry is the name itself.
    return matches == 1 && self;
}

// ---- cCompareListModel ----

int cCompareListModel::ColumnKind(int column) {
    // Column 2 sorts as a number (size), column 3 as a date, and the others as text.
    switch (column) {
    case 2:
        return mmListViewSort::kNumber;
    case 3:
        return mmListViewSort::kDate;
    default:
        return mmListViewSort::kText;
    }
}

int cCompareListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int cCompareListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QIcon cCompareListModel::iconFor(const QString& name) const {
    // Icons go by the name's type; one look-up per extension.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // Keyed by the extension, dot included and lowered: "Photo.JPG" gives ".jpg". A name with no
    // dot, or only a leading one such as ".bashrc", is its own key.
    const QString key = dot > 0 ? name.mid(dot).toLower() : name;
    auto it = m_icons.constFind(key);
    if (it != m_icons.constEnd())
        return *it;
    const QIcon icon = cSysImageList::instance().icon(
        mmFileIcon::IconIndexOf(name, mmFileIcon::kSmallIcon | mmFileIcon::kUseFileAttributes));
    // m_icons is a cache written from a const method, so it must be mutable.
    m_icons.insert(key, icon);
    return icon;
}

QVariant cCompareListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    // Rows are formatted when shown; sizes and times are read then when not yet known.
    const CompareRow& row = m_rows[size_t(index.row())];
    const CompareEntry& f = *row.entry;
    // Only the size and time columns, and only for display or sorting, depend on details that may
    // not be read yet.
    const bool details = (role == Qt::DisplayRole || role == mmListViewSort::SortRole) && index.column() >= 2;
    if (details && f.details != CompareEntry::Known) {
        // The first request marks the entry Asked; later paints of an Asked or Gone entry just
        // show a blank.
        if (f.details == CompareEntry::Unknown)
            askDetails(f);
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return f.nameText();
        case 1:
            return f.folder->rel;
        case 2: {
            QLocale loc;
            loc.setNumberOptions(QLocale::DefaultNumberOptions); // "#,##0": always grouped
            return loc.toString(f.size);
        }
        case 3: {
            // Converted to local time for display.
            const QDateTime t = QDateTime::fromSecsSinceEpoch(f.modified);
            QLocale loc;
            return loc.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                   loc.toString(t.time(), QLocale::ShortFormat);
        }
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == 0)
            return iconFor(f.nameText());
        break;
    case Qt::TextAlignmentRole:
        if (index.column() >= 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Qt::ForegroundRole:
        // Done rows show in the disabled text colour and, through the font role, struck out.
        if (row.done)
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        break;
    case Qt::FontRole:
        if (row.done) {
            QFont font = m_font;
            font.setStrikeOut(true);
            return font;
        }
        break;
    case mmListViewSort::SortRole:
        switch (index.column()) {
        case 2:
            return f.size;
        case 3:
            return QDateTime::fromSecsSinceEpoch(f.modified);
        }
        break;
    }
    return {};
}

QVariant cCompareListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        static const char* const captions[kColumns] = {"File Name", "Path", "Size (Bytes)", "Modified"};
        // Sections outside 0 to kColumns - 1 get no caption.
        return section >= 0 && section < kColumns ? QString::fromLatin1(captions[section]) : QVariant();
    }
    if (role == Qt::TextAlignmentRole)
        return int((section >= 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags cCompareListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A done row cannot be selected.
    if (m_rows[size_t(index.row())].done)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void cCompareListModel::Append(const std::shared_ptr<const CompareStore>& store,
                               std::vector<CompareRow>&& rows) {
    if (rows.empty())
        return;
    // Each store is held once, so the entries that rows point at stay alive while the model shows
    // them.
    if (store && std::find(m_stores.begin(), m_stores.end(), store) == m_stores.end())
        m_stores.push_back(store);
    const int first = int(m_rows.size());
    // The new rows follow the current ones; rows is not empty, so the range is valid.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    // An empty model takes the vector by move instead of copying it.
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    endInsertRows();
}

void cCompareListModel::Clear() {
    // Nothing to do when empty, so no model reset is sent.
    if (m_rows.empty() && m_stores.empty())
        return;
    beginResetModel();
    m_rows = {};
    m_asked.clear(); // rows of the files going now
    // The files are freed on a pool thread: the window answers in the meantime.
    auto old = std::make_shared<std::vector<std::shared_ptr<const CompareStore>>>(std::move(m_stores));
    // Resets the moved-from vector to a known empty state.
    m_stores = {};
    QThreadPool::globalInstance()->start([old]() mutable { old.reset(); });
    endResetModel();
}

void cCompareListModel::askDetails(const CompareEntry& e) const {
    // Marked before queuing, so repeated paints of the same row do not queue it twice.
    e.details = CompareEntry::Asked;
    m_asked.push_back(&e);
    // At most one posted call at a time; entries asked for during a load wait in m_asked until
    // that load ends.
    if (m_askPosted || m_askLoading)
        return;
    m_askPosted = true;
    // The rows painted together are read together, off the UI thread.
    auto* self = const_cast<cCompareListModel*>(this);
    // Queued, so it runs after the current paint and batches every row that paint asked for.
    QMetaObject::invokeMethod(
        self, [self] { self->loadAsked(); }, Qt::QueuedConnection);
}

void cCompareListModel::loadAsked() {
    m_askPosted = false;
    if (m_asked.empty() || m_askLoading)
        return;
    // One read at a time: rows asked for meanwhile wait for it, so a folder that does not
    // answer holds one thread, however much the list is scrolled.
    m_askLoading = true;
    std::vector<const CompareEntry*> asked;
    asked.swap(m_asked);
    // When the load finishes, the flag is cleared and any rows asked for meanwhile are loaded
    // next.
    loadDetails(std::move(asked), [this] {
        m_askLoading = false;
        loadAsked();
    });
}

void cCompareListModel::loadDetails(std::vector<const CompareEntry*> entries, std::function<void()> then) {
    if (entries.empty()) {
        // then is still called, so callers such as Sort go on.
        if (then)
            then();
        return;
    }
    // A folder at a time, each side of each comparison from its own folder.
    std::stable_sort(entries.begin(), entries.end(), [](const CompareEntry* a, const CompareEntry* b) {
        const auto ka = std::make_tuple(a->folder->store, a->folder->side, a->folder);
        const auto kb = std::make_tuple(b->folder->store, b->folder->side, b->folder);
        return std::less<decltype(ka)>()(ka, kb);
    });
    // The thread holds the stores it reads from, so a Clear in the meantime cannot free those
    // entries.
    std::vector<std::shared_ptr<const CompareStore>> keep;
    for (const auto& store : m_stores)
        if (std::any_of(entries.begin(), entries.end(),
                        [&](const CompareEntry* e) { return e->folder->store == store.get(); }))
            keep.push_back(store);
    // A thread of its own: a folder that does not answer holds up nothing else. The
    // entries are written on the UI thread, which alone reads them.
    QPointer<cCompareListModel> self(this);
    biv::fsprobe::runDetached([self, entries = std::move(entries), keep = std::move(keep),
                               then = std::move(then)]() mutable {
        std::vector<ReadDetails> got(entries.size());
        // Each run covers one store and one side, which share the same root path.
        for (size_t from = 0, to = 0; from < entries.size(); from = to) {
            const CompareFolder* f = entries[from]->folder;
            to = from;
            while (to < entries.size() && entries[to]->folder->store == f->store &&
                   entries[to]->folder->side == f->side)
                ++to;
            const int root = openRoot(f->store->roots[f->side]);
            loadRange(root, entries, from, to, [&](size_t i, const ReadDetails& d) { got[i] = d; });
            if (root >= 0)
                ::close(root);
        }
        // Posted to the application object rather than the model, so the results are still written
        // if the model is deleted first.
        QMetaObject::invokeMethod(
            qApp,
            [self, entries = std::move(entries), got = std::move(got), keep = std::move(keep),
             then = std::move(then)] {
                for (size_t i = 0; i < entries.size(); ++i)
                    setDetails(*entries[i], got[i]);
                // With the model gone, nothing is signalled and then is not called.
                if (!self)
                    return;
                // The whole size and time range is reported changed, since the loaded entries can
                // sit anywhere in the list.
                if (self->rowCount() > 0)
                    emit self->dataChanged(self->index(0, 2),
                                           self->index(self->rowCount() - 1, kColumns - 1));
                if (then)
                    then();
            },
            Qt::QueuedConnection);
    });
}

CompareFile cCompareListModel::File(int row) const {
    const CompareRow& r = m_rows[size_t(row)];
    const CompareEntry& e = *r.entry;
    CompareFile f{e.folder->rel, e.nameText(), e.modified, e.size, r.done, {}};
    // Twin is set only when the twin's folder or name differs in bytes, such as a case difference;
    // an exact twin leaves it empty.
    if (r.twin && (r.twin->folder->relBytes != e.folder->relBytes || r.twin->name() != e.name()))
        f.Twin = r.twin->folder->rel + r.twin->nameText();
    return f;
}

void cCompareListModel::SetDone(int row) {
    // Out-of-range rows and rows already done are ignored, so nothing is signalled twice.
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].done)
        return;
    m_rows[size_t(row)].done = true;
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

void cCompareListModel::Sort(int column, int order, std::function<void()> done) {
    if (column < 0 || column >= kColumns)
        return;
    // Every row index, in current order; stable-sorted below.
    const int kind = ColumnKind(column);
    std::vector<int> perm(m_rows.size());
    for (size_t i = 0; i < perm.size(); ++i)
        perm[i] = int(i);
    // Text columns compare the folded keys: case is ignored.
    auto textOf = [&](const CompareEntry& f) -> std::string_view {
        // The path column sorts by the folder's folded path.
        return column == 0 ? f.key() : std::string_view(f.folder->relKey);
    };
    auto less = [&](int a, int b) {
        const CompareEntry& x = *m_rows[size_t(a)].entry;
        const CompareEntry& y = *m_rows[size_t(b)].entry;
        int c = 0;
        if (kind == mmListViewSort::kNumber)
            c = x.size < y.size ? -1 : (y.size < x.size ? 1 : 0);
        else if (kind == mmListViewSort::kDate)
            c = x.modified < y.modified ? -1 : (y.modified < x.modified ? 1 : 0);
        else if (column == 0)
            c = CompareKeys(x, y);
        else
            c = textOf(x).compare(textOf(y));
        // Descending flips the comparison, and ties stay in place through the stable sort.
        return order == mmListViewSort::kDescending ? c > 0 : c < 0;
    };
    // Sizes and times must all be known before those columns can sort, so the missing ones are
    // loaded first and Sort is called again. On that second call every entry is Known or Gone, and
    // Gone ones sort as 0.
    if (kind != mmListViewSort::kText) {
        // The sizes and times not read yet first, off the UI thread.
        std::vector<const CompareEntry*> unknown;
        for (const CompareRow& r : m_rows)
            if (r.entry->details == CompareEntry::Unknown || r.entry->details == CompareEntry::Asked) {
                r.entry->details = CompareEntry::Asked;
                unknown.push_back(r.entry);
            }
        if (!unknown.empty()) {
            loadDetails(std::move(unknown), [this, column, order, done] { Sort(column, order, done); });
            return;
        }
    }
    // Views are told before the rows are reordered.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::stable_sort(perm.begin(), perm.end(), less);
    // Maps each old row to its new row. Example: perm [2,0,1] gives newRowOf [1,2,0], so a
    // selection on old row 0 moves to row 1.
    std::vector<int> newRowOf(perm.size());
    std::vector<CompareRow> sorted;
    sorted.reserve(m_rows.size());
    for (size_t to = 0; to < perm.size(); ++to) {
        newRowOf[size_t(perm[to])] = int(to);
        sorted.push_back(m_rows[size_t(perm[to])]);
    }
    m_rows = std::move(sorted);
    // Persistent indexes still carry the old row numbers here and are moved to the new ones.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // done runs only once the sort has taken place, possibly after an asynchronous load.
    if (done)
        done();
}
