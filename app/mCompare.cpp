#include "mCompare.h"

#include "icons/mmFileIcon.h"
#include "icons/mmListViewSort.h"

#include <QBrush>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Walker {
    const FilePattern& pattern;
    bool recurse;
    std::vector<CompareFile>& out;
    const std::atomic_bool& keepGoing;
    const std::function<void(const QString&)>& entering;
    QString base;
    // When set, the folder's subfolders are added here (as names) instead of entered.
    std::vector<QByteArray>* deferred = nullptr;

    // Reads the open folder dfd (taking ownership); rel is its folder relative to the base.
    bool walk(int dfd, const QString& rel) {
        if (entering)
            entering(base + rel);
        DIR* dir = ::fdopendir(dfd);
        if (!dir) {
            ::close(dfd);
            return keepGoing.load(std::memory_order_relaxed);
        }
        std::vector<QByteArray> subfolders;
        const size_t first = out.size();
        while (dirent* d = ::readdir(dir)) {
            if (!keepGoing.load(std::memory_order_relaxed))
                break;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            unsigned char type = d->d_type;
            struct stat st {};
            bool haveStat = false;
            if (type == DT_UNKNOWN) {
                if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                haveStat = true;
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : 0;
            }
            if (type == DT_DIR) {
                if (recurse && n[0] != '.')
                    subfolders.emplace_back(n);
                continue;
            }
            if (type != DT_REG && type != DT_LNK)
                continue;
            const QString name = QFile::decodeName(n);
            if (!pattern.matches(name))
                continue;
            if (type == DT_LNK) {
                // A link counts as the file it points to; links to folders and broken
                // links are left out.
                if (::fstatat(dfd, n, &st, 0) != 0 || !S_ISREG(st.st_mode))
                    continue;
            } else if (!haveStat && ::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            out.push_back(CompareFile{rel, name, qint64(st.st_mtim.tv_sec), qint64(st.st_size), false, {}});
        }
        // The folder's files in key order already, while they are at hand: sorting a side
        // then finds its folders in order.
        std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
                  [](const CompareFile& a, const CompareFile& b) {
                      if (const int c = QString::compare(a.Name, b.Name, Qt::CaseInsensitive))
                          return c < 0;
                      return QString::compare(a.Name, b.Name, Qt::CaseSensitive) < 0;
                  });
        const bool going = keepGoing.load(std::memory_order_relaxed);
        if (going && deferred) {
            deferred->insert(deferred->end(), std::make_move_iterator(subfolders.begin()),
                             std::make_move_iterator(subfolders.end()));
        } else if (going) {
            for (const QByteArray& sub : subfolders) {
                // O_NOFOLLOW: a folder replaced by a link since it was read is not entered.
                const int fd =
                    ::openat(dfd, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    continue;
                if (!walk(fd, rel + QFile::decodeName(sub) + QLatin1Char('/')))
                    break;
            }
        }
        ::closedir(dir);
        return keepGoing.load(std::memory_order_relaxed);
    }
};

int compareExact(const CompareFile& a, const CompareFile& b) {
    if (const int c = QString::compare(a.Folder, b.Folder, Qt::CaseSensitive))
        return c;
    return QString::compare(a.Name, b.Name, Qt::CaseSensitive);
}

// Keys compare folder first, then name. Equal keys are equal folder + name texts (a
// name holds no separator), and ordering by folder first keeps each folder's files
// together and lets each folder be sorted on its own.
int compareKeys(const QString& f1, const QString& n1, const QString& f2, const QString& n2) {
    if (f1.constData() != f2.constData())
        if (const int c = QString::compare(f1, f2, Qt::CaseSensitive))
            return c;
    return QString::compare(n1, n2, Qt::CaseSensitive);
}

} // namespace

namespace {

// A folder still to be searched: below folder side's root, at rel, opened from parent.
struct SearchTask {
    size_t side;
    int parent;
    QByteArray name;
    QString rel;
};

} // namespace

bool SearchCompareFolders(const std::vector<QString>& folders, const QString& pattern, bool recurse,
                          std::vector<std::vector<CompareFile>>& out, const std::atomic_bool& keepGoing,
                          const std::function<void(const QString&)>& enteringFolder, int threads) {
    const FilePattern match(pattern);
    const size_t sides = folders.size();
    out.assign(sides, {});
    if (threads <= 0)
        threads = int(std::clamp(2u * std::max(1u, std::thread::hardware_concurrency()), 2u, 8u));
    std::vector<QString> bases(sides);
    std::vector<int> openFds; // folders whose subfolders are opened from them; closed at the end
    std::vector<SearchTask> tasks;
    // Each side's own folder is read here; its subfolders become the tasks.
    for (size_t k = 0; k < sides; ++k) {
        bases[k] = folders[k];
        if (!bases[k].endsWith(QLatin1Char('/')))
            bases[k] += QLatin1Char('/');
        const int fd = ::open(QFile::encodeName(folders[k]).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const int keep = ::dup(fd); // the walk's DIR takes fd
        std::vector<QByteArray> subs;
        Walker w{match, recurse, out[k], keepGoing, enteringFolder, bases[k], recurse ? &subs : nullptr};
        w.walk(fd, QString());
        if (keep < 0)
            continue;
        openFds.push_back(keep);
        for (QByteArray& s : subs)
            tasks.push_back(SearchTask{k, keep, std::move(s), QString()});
    }
    // Few folders for many threads: search one level further here, so that the work spreads.
    const size_t enough = size_t(threads) * 4;
    while (keepGoing.load() && !tasks.empty() && tasks.size() < enough) {
        std::vector<SearchTask> next;
        for (SearchTask& t : tasks) {
            const int fd =
                ::openat(t.parent, t.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            const int keep = ::dup(fd);
            const QString rel = t.rel + QFile::decodeName(t.name) + QLatin1Char('/');
            std::vector<QByteArray> subs;
            Walker w{match, recurse, out[t.side], keepGoing, enteringFolder, bases[t.side], &subs};
            w.walk(fd, rel);
            if (keep < 0)
                continue;
            openFds.push_back(keep);
            for (QByteArray& s : subs)
                next.push_back(SearchTask{t.side, keep, std::move(s), rel});
        }
        tasks = std::move(next);
    }
    // The rest is shared out folder by folder: each thread takes the next task when done
    // with one, and keeps what it finds per side; every folder's files stay together.
    const int workers = int(std::min(tasks.size(), size_t(threads)));
    std::vector<std::vector<std::vector<CompareFile>>> found(static_cast<size_t>(workers));
    for (auto& mine : found)
        mine.resize(sides);
    std::atomic<size_t> nextTask{0};
    auto work = [&](int me) {
        for (;;) {
            const size_t i = nextTask.fetch_add(1);
            if (i >= tasks.size() || !keepGoing.load(std::memory_order_relaxed))
                return;
            const SearchTask& t = tasks[i];
            const int fd =
                ::openat(t.parent, t.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            Walker w{match, recurse, found[size_t(me)][t.side], keepGoing, enteringFolder, bases[t.side]};
            w.walk(fd, t.rel + QFile::decodeName(t.name) + QLatin1Char('/'));
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < workers; ++i)
        pool.emplace_back(work, i);
    if (workers > 0)
        work(0);
    for (std::thread& th : pool)
        th.join();
    for (const int fd : openFds)
        ::close(fd);
    for (size_t k = 0; k < sides; ++k) {
        size_t total = out[k].size();
        for (const auto& mine : found)
            total += mine[k].size();
        out[k].reserve(total);
        for (auto& mine : found)
            out[k].insert(out[k].end(), std::make_move_iterator(mine[k].begin()),
                          std::make_move_iterator(mine[k].end()));
    }
    return keepGoing.load();
}

bool SearchCompareFolder(const QString& folder, const QString& pattern, bool recurse,
                         std::vector<CompareFile>& out, const std::atomic_bool& keepGoing,
                         const std::function<void(const QString&)>& enteringFolder) {
    std::vector<std::vector<CompareFile>> found;
    const bool going = SearchCompareFolders({folder}, pattern, recurse, found, keepGoing, enteringFolder);
    if (out.empty())
        out = std::move(found[0]);
    else
        out.insert(out.end(), std::make_move_iterator(found[0].begin()),
                   std::make_move_iterator(found[0].end()));
    return going;
}

CompareSide SortByKey(std::vector<CompareFile>&& files, const std::atomic_bool* keepGoing) {
    const size_t n = files.size();
    auto stopped = [keepGoing](size_t i) {
        return keepGoing && (i & 4095) == 0 && !keepGoing->load(std::memory_order_relaxed);
    };
    // Group the files by folder (a search delivers each folder's files together).
    struct Group {
        QString key; // folded folder
        QString folder;
        std::vector<quint32> members;
    };
    std::vector<Group> groups;
    QHash<QString, size_t> groupOf;
    size_t current = 0;
    for (size_t i = 0; i < n; ++i) {
        if (stopped(i))
            return {};
        const QString& folder = files[i].Folder;
        if (groups.empty() || folder.constData() != groups[current].folder.constData() ||
            folder != groups[current].folder) {
            auto it = groupOf.constFind(folder);
            if (it == groupOf.constEnd()) {
                groups.push_back(Group{folder.toCaseFolded(), folder, {}});
                it = groupOf.insert(folder, groups.size() - 1);
            }
            current = *it;
        }
        groups[current].members.push_back(quint32(i));
    }
    std::vector<QString> nameKeys(n);
    for (size_t i = 0; i < n; ++i) {
        if (stopped(i))
            return {};
        nameKeys[i] = files[i].Name.toCaseFolded(); // shares the name when it is folded already
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (const int c = QString::compare(a.key, b.key, Qt::CaseSensitive))
            return c < 0;
        return QString::compare(a.folder, b.folder, Qt::CaseSensitive) < 0;
    });
    CompareSide side;
    side.folderKeys.reserve(n);
    side.nameKeys.reserve(n);
    side.files.reserve(n);
    for (Group& g : groups) {
        if (keepGoing && !keepGoing->load(std::memory_order_relaxed))
            return {};
        auto byKey = [&](quint32 a, quint32 b) {
            if (const int c = QString::compare(nameKeys[a], nameKeys[b], Qt::CaseSensitive))
                return c < 0;
            return QString::compare(files[a].Name, files[b].Name, Qt::CaseSensitive) < 0;
        };
        if (!std::is_sorted(g.members.begin(), g.members.end(), byKey)) // the search sorts each folder
            std::sort(g.members.begin(), g.members.end(), byKey);
        for (quint32 i : g.members) {
            side.folderKeys.push_back(g.key);
            side.nameKeys.push_back(std::move(nameKeys[i]));
            side.files.push_back(std::move(files[i]));
        }
    }
    std::vector<CompareFile>().swap(files);
    return side;
}

void MergeSorted(CompareSide& leftSide, CompareSide& rightSide, CompareLists& out,
                 const std::function<bool(qint64)>& progress) {
    std::vector<CompareFile>& left = leftSide.files;
    std::vector<CompareFile>& right = rightSide.files;
    const std::vector<QString>& lf = leftSide.folderKeys;
    const std::vector<QString>& ln = leftSide.nameKeys;
    const std::vector<QString>& rf = rightSide.folderKeys;
    const std::vector<QString>& rn = rightSide.nameKeys;
    auto sameKey = [](const QString& f1, const QString& n1, const QString& f2, const QString& n2) {
        return n1 == n2 && (f1.constData() == f2.constData() || f1 == f2);
    };
    size_t j = 0, i = 0;
    qint64 counter = 0;
    auto step = [&](int n) { return !progress || progress(counter += n); };
    bool going = true;
    while (going && j < left.size() && i < right.size()) {
        int c = compareKeys(lf[j], ln[j], rf[i], rn[i]);
        if (c == 0) {
            // Names that differ only in case pair up, unless one side holds another
            // name of the same key: then exact twins pair first.
            const bool dupLeft = j + 1 < left.size() && sameKey(lf[j + 1], ln[j + 1], lf[j], ln[j]);
            const bool dupRight = i + 1 < right.size() && sameKey(rf[i + 1], rn[i + 1], rf[i], rn[i]);
            if (dupLeft || dupRight)
                c = compareExact(left[j], right[i]);
        }
        if (c < 0) {
            out[kMissingLeft].push_back(std::move(left[j++]));
            going = step(1);
        } else if (c > 0) {
            out[kMissingRight].push_back(std::move(right[i++]));
            going = step(1);
        } else {
            CompareFile& l = left[j++];
            CompareFile& r = right[i++];
            if (l.Name != r.Name || l.Folder != r.Folder) {
                l.Twin = r.Folder + r.Name;
                r.Twin = l.Folder + l.Name;
            }
            if (l.Modified > r.Modified) {
                out[kNewerLeft].push_back(std::move(l));
            } else if (r.Modified > l.Modified) {
                out[kNewerRight].push_back(std::move(r));
            } else {
                out[kIdenticalLeft].push_back(std::move(l));
                out[kIdenticalRight].push_back(std::move(r));
            }
            going = step(2);
        }
    }
    while (going && j < left.size()) {
        out[kMissingLeft].push_back(std::move(left[j++]));
        going = step(1);
    }
    while (going && i < right.size()) {
        out[kMissingRight].push_back(std::move(right[i++]));
        going = step(1);
    }
    leftSide = {};
    rightSide = {};
}

QString CompareSummary(const std::array<qsizetype, 6>& n) {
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
    stop();
    wait();
}

void cCompareJob::start(std::function<void()> onEnd) {
    if (m_thread.joinable())
        return;
    m_onEnd = std::move(onEnd);
    m_thread = std::thread([this] {
        run();
        if (m_onEnd)
            m_onEnd();
    });
}

void cCompareJob::stop() {
    m_keepGoing = false;
}

void cCompareJob::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

QString cCompareJob::searchingFolder() const {
    std::lock_guard lock(m_mutex);
    return m_folder;
}

bool cCompareJob::takeRows(CompareLists& out) {
    std::lock_guard lock(m_mutex);
    bool any = false;
    for (size_t k = 0; k < m_ready.size(); ++k) {
        if (m_ready[k].empty())
            continue;
        any = true;
        if (out[k].empty()) {
            out[k] = std::move(m_ready[k]);
        } else {
            out[k].insert(out[k].end(), std::make_move_iterator(m_ready[k].begin()),
                          std::make_move_iterator(m_ready[k].end()));
        }
        m_ready[k].clear();
    }
    return any;
}

void cCompareJob::flush(CompareLists& local) {
    std::lock_guard lock(m_mutex);
    for (size_t k = 0; k < local.size(); ++k) {
        if (local[k].empty())
            continue;
        if (m_ready[k].empty())
            m_ready[k] = std::move(local[k]);
        else
            m_ready[k].insert(m_ready[k].end(), std::make_move_iterator(local[k].begin()),
                              std::make_move_iterator(local[k].end()));
        local[k].clear();
    }
}

void cCompareJob::run() {
    auto entering = [this](const QString& folder) {
        std::lock_guard lock(m_mutex);
        m_folder = folder;
    };
    CompareSide left, right;
    // Both folders are searched at once by a pool of threads; each side is then sorted on
    // a thread of its own.
    {
        std::vector<std::vector<CompareFile>> found;
        SearchCompareFolders({m_left, m_right}, m_pattern, m_recurse, found, m_keepGoing, entering);
        if (m_keepGoing) {
            std::thread other([&] { right = SortByKey(std::move(found[1]), &m_keepGoing); });
            left = SortByKey(std::move(found[0]), &m_keepGoing);
            other.join();
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_folder.clear();
    }
    if (!m_keepGoing) {
        m_phase = Stopped;
        return;
    }
    m_total = qint64(left.files.size() + right.files.size());
    m_phase = Loading;

    // Rows go to the window in batches, so a stop keeps what was merged before it.
    CompareLists local;
    qint64 sinceFlush = 0;
    m_phase = Merging;
    MergeSorted(left, right, local, [&](qint64 counter) {
        if (counter % 1000 == 0)
            m_loadedMark = counter;
        if (++sinceFlush >= 8192) {
            sinceFlush = 0;
            flush(local);
        }
        return m_keepGoing.load(std::memory_order_relaxed);
    });
    flush(local);
    m_phase = m_keepGoing ? Finished : Stopped;
}

// ---- checks after copy and delete ----

bool CopyLanded(const QString& source, const QString& target) {
    struct stat s {
    }, t{};
    if (::stat(QFile::encodeName(source).constData(), &s) != 0 ||
        ::stat(QFile::encodeName(target).constData(), &t) != 0)
        return false;
    return S_ISREG(t.st_mode) && t.st_size == s.st_size && t.st_mtim.tv_sec == s.st_mtim.tv_sec;
}

bool DeleteLanded(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

bool FolderInside(const QString& root, const QString& rel) {
    QString path = root;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    for (const QString& level : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (level == QLatin1String("..") || level == QLatin1String("."))
            return false;
        path += level;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return errno == ENOENT; // made below, as a real folder
        if (!S_ISDIR(st.st_mode))
            return false;
        path += QLatin1Char('/');
    }
    return true;
}

bool NameIsExact(const QString& folder, const QString& name) {
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return true;
    // Read the folder as the engine would expand the name.
    const QString pat = name == QLatin1String("*.*") ? QStringLiteral("*") : name;
    QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                              pat, QRegularExpression::UnanchoredWildcardConversion),
                          QRegularExpression::CaseInsensitiveOption);
    re.setPattern(QStringLiteral("^(?:") + re.pattern() + QStringLiteral(")$"));
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return false;
    int matches = 0;
    bool self = false;
    while (dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n == QLatin1String(".") || n == QLatin1String(".."))
            continue;
        if (!re.match(n).hasMatch())
            continue;
        ++matches;
        self = self || n == name;
    }
    ::closedir(d);
    return matches == 1 && self;
}

// ---- cCompareListModel ----

int cCompareListModel::ColumnKind(int column) {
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
    const QString key = dot > 0 ? name.mid(dot).toLower() : name;
    auto it = m_icons.constFind(key);
    if (it != m_icons.constEnd())
        return *it;
    const QIcon icon = cSysImageList::instance().icon(
        mmFileIcon::IconIndexOf(name, mmFileIcon::kSmallIcon | mmFileIcon::kUseFileAttributes));
    m_icons.insert(key, icon);
    return icon;
}

QVariant cCompareListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const CompareFile& f = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return f.Name;
        case 1:
            return f.Folder;
        case 2: {
            QLocale loc;
            loc.setNumberOptions(QLocale::DefaultNumberOptions); // "#,##0": always grouped
            return loc.toString(f.Size);
        }
        case 3: {
            const QDateTime t = QDateTime::fromSecsSinceEpoch(f.Modified);
            QLocale loc;
            return loc.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                   loc.toString(t.time(), QLocale::ShortFormat);
        }
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == 0)
            return iconFor(f.Name);
        break;
    case Qt::TextAlignmentRole:
        if (index.column() >= 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Qt::ForegroundRole:
        if (f.Done)
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        break;
    case Qt::FontRole:
        if (f.Done) {
            QFont font = m_font;
            font.setStrikeOut(true);
            return font;
        }
        break;
    case mmListViewSort::SortRole:
        switch (index.column()) {
        case 2:
            return f.Size;
        case 3:
            return QDateTime::fromSecsSinceEpoch(f.Modified);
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
    if (m_rows[size_t(index.row())].Done)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void cCompareListModel::Append(std::vector<CompareFile>&& rows) {
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
    endInsertRows();
}

void cCompareListModel::Clear() {
    if (m_rows.empty())
        return;
    beginResetModel();
    // A big list is freed on a pool thread: the window answers in the meantime.
    auto old = std::make_shared<std::vector<CompareFile>>(std::move(m_rows));
    m_rows = {};
    if (old->size() > 10000)
        QThreadPool::globalInstance()->start([old]() mutable { old.reset(); });
    endResetModel();
}

void cCompareListModel::SetDone(int row) {
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].Done)
        return;
    m_rows[size_t(row)].Done = true;
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

void cCompareListModel::Sort(int column, int order) {
    if (column < 0 || column >= kColumns)
        return;
    const int kind = ColumnKind(column);
    std::vector<int> perm(m_rows.size());
    for (size_t i = 0; i < perm.size(); ++i)
        perm[i] = int(i);
    auto textOf = [&](const CompareFile& f) -> const QString& { return column == 0 ? f.Name : f.Folder; };
    auto less = [&](int a, int b) {
        const CompareFile& x = m_rows[size_t(a)];
        const CompareFile& y = m_rows[size_t(b)];
        int c = 0;
        if (kind == mmListViewSort::kNumber)
            c = x.Size < y.Size ? -1 : (y.Size < x.Size ? 1 : 0);
        else if (kind == mmListViewSort::kDate)
            c = x.Modified < y.Modified ? -1 : (y.Modified < x.Modified ? 1 : 0);
        else
            c = QString::compare(textOf(x), textOf(y), Qt::CaseInsensitive);
        return order == mmListViewSort::kDescending ? c > 0 : c < 0;
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::stable_sort(perm.begin(), perm.end(), less);
    std::vector<int> newRowOf(perm.size());
    std::vector<CompareFile> sorted;
    sorted.reserve(m_rows.size());
    for (size_t to = 0; to < perm.size(); ++to) {
        newRowOf[size_t(perm[to])] = int(to);
        sorted.push_back(std::move(m_rows[size_t(perm[to])]));
    }
    m_rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
