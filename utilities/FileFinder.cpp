/*
 * Searches a folder tree for entries that pass name, size, date and depth filters, and optionally
 * for files whose contents hold a text. makeMatchers compiles the options into a Matchers value,
 * and checkFindOptions, fileContainsText and findFiles each build their own from the options.
 * findFiles walks the tree recursively on the calling thread. With no text it reports each match
 * at once; with text it passes file paths through a bounded queue to one to four worker threads
 * that run containsText. The walk ends, the queue is closed and the workers are joined before
 * findFiles returns, so no found call happens after it.
 */
#include "FileFinder.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace biv {

namespace {

// names matches if any one regex in it matches; when plain is true, needle is used and text stays
// unset, otherwise text is used.
struct Matchers {
    QList<QRegularExpression> names;
    QRegularExpression text; // for regex or case-insensitive searches
    QByteArray needle;       // for plain case-sensitive searches
    bool plain = false;
};

// Turns the search text into the bytes it has in a file of that encoding, for the plain byte
// search.
QByteArray encodeText(const QString& s, TextEncoding e) {
    switch (e) {
    case TextEncoding::Utf8:
        return s.toUtf8();
    case TextEncoding::Latin1:
    case TextEncoding::Cp1252:
        return s.toLatin1();
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        QByteArray out;
        for (QChar c : s) {
            // Each UTF-16 code unit is split into its two bytes: 'A' (0x0041) gives 41 00 in
            // little-endian order and 00 41 in big-endian order.
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out += e == TextEncoding::Utf16LE ? lo : hi;
            out += e == TextEncoding::Utf16LE ? hi : lo;
        }
        return out;
    }
    }
    return {};
}

// Returns an empty string on success, else the reason; on failure m may be partly filled and must
// not be used.
QString makeMatchers(const FindOptions& o, Matchers* m) {
    const auto nameCase =
        o.nameCaseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption;
    if (o.nameRegex) {
        QRegularExpression re(o.namePattern, nameCase);
        if (!re.isValid())
            return QStringLiteral("The name's regular expression is not valid: %1").arg(re.errorString());
        m->names << re;
    } else {
        // "*.cpp; *.h" gives two wildcard regexes, each trimmed; empty parts are dropped, so a
        // pattern holding only ";" leaves names empty and no entry's name matches.
        for (const QString& p : o.namePattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                      p.trimmed(), QRegularExpression::DefaultWildcardConversion),
                                  nameCase);
            if (!re.isValid())
                return QStringLiteral("The name pattern %1 is not valid.").arg(p);
            m->names << re;
        }
    }
    if (!o.text.isEmpty()) {
        const bool latin = o.textEncoding == TextEncoding::Latin1 || o.textEncoding == TextEncoding::Cp1252;
        // The byte search is used only for a case-sensitive literal; for Latin-1 and CP1252 the
        // text must also survive a round trip through Latin-1, else the regex path is taken.
        m->plain = !o.textRegex && o.textCaseSensitive &&
                   (!latin || o.text == QString::fromLatin1(o.text.toLatin1()));
        if (m->plain) {
            m->needle = encodeText(o.text, o.textEncoding);
        } else {
            QRegularExpression re(o.textRegex ? o.text : QRegularExpression::escape(o.text),
                                  o.textCaseSensitive ? QRegularExpression::NoPatternOption
                                                      : QRegularExpression::CaseInsensitiveOption);
            if (!re.isValid())
                return QStringLiteral("The text's regular expression is not valid: %1").arg(re.errorString());
            re.optimize();
            m->text = re;
        }
    }
    return {};
}

// Reads the file in 1 MiB chunks and stops at the first match, at end of file, on a read error, at
// a binary file or when keepGoing returns false; a file that cannot be opened counts as no match.
bool containsText(const QString& path, const FindOptions& o, const Matchers& m,
                  const std::function<bool()>& keepGoing) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr size_t kChunk = 1 << 20;
    // In the byte search the last needle-length-minus-one bytes of each chunk are kept and the
    // next chunk is read after them, so a match across a chunk border is still found: a 5-byte
    // needle keeps 4 bytes.
    const size_t keep = m.plain ? size_t(qMax<qsizetype>(0, m.needle.size() - 1)) : 0;
    std::unique_ptr<char[]> buf(new char[kChunk + keep + 4]);
    size_t have = 0;  // bytes carried over from the last chunk
    QByteArray carry; // regex: the incomplete last line
    bool first = true, hit = false;
    // With a two-byte unit the bytes are not checked for NUL, since such text holds zero bytes.
    const int unit = encodingUnit(o.textEncoding);
    while (!hit) {
        ssize_t n = ::read(fd, buf.get() + have, kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (first) {
            first = false;
            // A NUL byte in the first 8192 bytes marks the file as binary; the loop ends with no
            // match and no tail search.
            if (!o.searchBinary && unit == 1 && std::memchr(buf.get(), 0, size_t(qMin<ssize_t>(n, 8192))))
                break; // binary
        }
        const size_t len = have + size_t(n);
        if (m.plain) {
            hit = ::memmem(buf.get(), len, m.needle.constData(), size_t(m.needle.size())) != nullptr;
            have = qMin(keep, len);
            std::memmove(buf.get(), buf.get() + len - have, have);
        } else {
            carry.append(buf.get() + have, n);
            have = 0;
            // The regex is run only on complete lines, and the unfinished last line waits in carry
            // for the next chunk.
            qsizetype cut = carry.lastIndexOf('\n');
            if (unit == 2)
                cut = carry.size() > (1 << 22) ? carry.size() / 2 * 2 : (cut >= 0 ? (cut / 2) * 2 + 2 : -1);
            else if (cut >= 0)
                cut += 1;
            if (cut < 0 && carry.size() > (1 << 22))
                cut = carry.size(); // a very long line: search it in pieces
            if (cut > 0) {
                hit = m.text.match(decodeText(carry.left(cut), o.textEncoding)).hasMatch();
                carry.remove(0, cut);
            }
        }
        if (keepGoing && !keepGoing())
            break;
    }
    // Text after the last line feed has not been searched yet.
    if (!hit && !m.plain && !carry.isEmpty())
        hit = m.text.match(decodeText(carry, o.textEncoding)).hasMatch();
    ::close(fd);
    return hit;
}

} // namespace

// Builds the matchers only to see whether they compile; the result is thrown away.
QString checkFindOptions(const FindOptions& o) {
    Matchers m;
    return makeMatchers(o, &m);
}

// Options that do not compile give false, the same as a file without the text.
bool fileContainsText(const QString& path, const FindOptions& o, const std::function<bool()>& keepGoing) {
    Matchers m;
    if (!makeMatchers(o, &m).isEmpty())
        return false;
    return containsText(path, o, m, keepGoing);
}

bool findFiles(const FindOptions& o, const std::function<bool()>& keepGoing,
               const std::function<void(const QString&)>& found, QString* error, int* unreadable) {
    Matchers m;
    const QString why = makeMatchers(o, &m);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    QString root = o.root;
    // "/a//" becomes "/a", while "/" stays as it is.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    struct stat rootSt {};
    // stat follows a link, so a root that is a link to a folder is accepted.
    if (::stat(QFile::encodeName(root).constData(), &rootSt) != 0 || !S_ISDIR(rootSt.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder that can be read.").arg(root);
        return false;
    }
    // The root's device and inode are added first, so with followLinks a link back to the root is
    // not walked again.
    QSet<QPair<quint64, quint64>> visited; // folders entered through links
    visited.insert({quint64(rootSt.st_dev), quint64(rootSt.st_ino)});
    int bad = 0;
    const bool wantText = !o.text.isEmpty();
    std::atomic<bool> stopped{false};
    std::mutex foundMutex;
    // Workers call found at the same time, so every call made through report holds the mutex.
    auto report = [&](const QString& path) {
        std::lock_guard<std::mutex> lock(foundMutex);
        found(path);
    };
    // Reading the files' contents runs on worker threads while the walk goes on.
    struct Pool {
        std::mutex m;
        std::condition_variable ready, room;
        std::deque<QString> queue;
        bool closed = false;
        void push(QString path) {
            std::unique_lock<std::mutex> lock(m);
            // A full queue of 256 paths blocks the walk until a worker takes one, which bounds
            // memory when reading lags behind the walk.
            room.wait(lock, [this] { return queue.size() < 256; });
            queue.push_back(std::move(path));
            ready.notify_one();
        }
        bool pop(QString* path) {
            std::unique_lock<std::mutex> lock(m);
            // Returns false only once the queue is closed and empty, so paths queued before close
            // are still handed out.
            ready.wait(lock, [this] { return closed || !queue.empty(); });
            if (queue.empty())
                return false;
            *path = std::move(queue.front());
            queue.pop_front();
            room.notify_one();
            return true;
        }
        void close() {
            std::lock_guard<std::mutex> lock(m);
            closed = true;
            ready.notify_all();
        }
    } pool;
    std::vector<std::thread> workers;
    if (wantText) {
        // Between one and four readers, however many cores there are.
        const int n = qBound(1, QThread::idealThreadCount(), 4);
        for (int i = 0; i < n; ++i)
            workers.emplace_back([&] {
                QString path;
                while (pool.pop(&path)) {
                    // After a stop the workers keep popping without reading, so the queue empties
                    // and a walk blocked in push can go on and see stopped.
                    if (stopped || (keepGoing && !keepGoing())) {
                        stopped = true;
                        pool.room.notify_all();
                        continue; // drain the queue
                    }
                    if (containsText(path, o, m, keepGoing))
                        report(path);
                }
            });
    }
    // Returns false when stopped; unreadable folders only add to bad and let the walk go on.
    std::function<bool(const QByteArray&, int)> walk = [&](const QByteArray& dir, int depth) -> bool {
        DIR* d = ::opendir(dir.constData());
        if (!d) {
            ++bad;
            return true;
        }
        // Subfolders are walked only after this folder's stream is closed, so only one folder
        // stream is open at a time.
        QList<QByteArray> subdirs;
        while (dirent* e = ::readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            // Avoids "//name" when the root is "/".
            const QByteArray path = (dir == "/" ? dir : dir + '/') + e->d_name;
            struct stat st {};
            if (::lstat(path.constData(), &st) != 0)
                continue;
            const bool link = S_ISLNK(st.st_mode);
            // With followLinks, st then describes the link's target, so size, date and type checks
            // apply to the target.
            if (link && o.followLinks && ::stat(path.constData(), &st) != 0)
                continue; // a dangling link
            const bool isDir = S_ISDIR(st.st_mode) && (!link || o.followLinks);
            const QString name = QFile::decodeName(e->d_name);
            bool nameOk = false;
            for (const QRegularExpression& re : m.names)
                if (re.match(name).hasMatch()) {
                    nameOk = true;
                    break;
                }
            if (isDir) {
                // Folders are reported without the lock because this runs only with no text, and
                // then there are no workers.
                if (nameOk && !wantText && o.includeFolders && o.minSize < 0 && o.maxSize < 0)
                    found(QFile::decodeName(path));
                const bool otherFs = o.oneFileSystem && st.st_dev != rootSt.st_dev;
                // The root's entries are at depth 0: maxDepth 0 enters no subfolder, and maxDepth
                // 1 enters the root's subfolders but not theirs.
                const bool deeper = o.maxDepth < 0 || depth < o.maxDepth;
                if (!otherFs && deeper) {
                    if (o.followLinks) { // a folder reached twice (a loop through links) is walked once
                        const QPair<quint64, quint64> id{quint64(st.st_dev), quint64(st.st_ino)};
                        if (visited.contains(id))
                            continue;
                        visited.insert(id);
                    }
                    subdirs << path;
                }
                continue;
            }
            if (!nameOk)
                continue;
            // Without followLinks a link has link type, so a text search skips links as well as
            // devices and pipes.
            if (wantText && !S_ISREG(st.st_mode))
                continue;
            if (o.minSize >= 0 && st.st_size < o.minSize)
                continue;
            if (o.maxSize >= 0 && st.st_size > o.maxSize)
                continue;
            // Size and date bounds are inclusive; the time is compared in whole seconds.
            const QDateTime mtime = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
            if (o.modifiedAfter.isValid() && mtime < o.modifiedAfter)
                continue;
            if (o.modifiedBefore.isValid() && mtime > o.modifiedBefore)
                continue;
            // Checked before each reported or queued file, so a stop takes effect during a long
            // folder.
            if (stopped || (keepGoing && !keepGoing())) {
                ::closedir(d);
                return false;
            }
            if (wantText)
                pool.push(QFile::decodeName(path)); // the workers read it
            else
                report(QFile::decodeName(path));
        }
        ::closedir(d);
        for (const QByteArray& sub : subdirs) {
            if (keepGoing && !keepGoing())
                return false;
            if (!walk(sub, depth + 1))
                return false;
        }
        return true;
    };
    // The pool must be closed after the walk, or workers waiting in pop would never return and the
    // joins would hang.
    bool completed = walk(QFile::encodeName(root), 0);
    pool.close();
    for (std::thread& t : workers)
        t.join();
    // A stop seen only by a worker also makes the result false.
    completed = completed && !stopped;
    if (unreadable)
        *unreadable = bad;
    return completed;
}

} // namespace biv
