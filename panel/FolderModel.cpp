/*
 * Keeps the rows of one folder as a Qt table model: m_rows holds the shown rows in m_sort's order,
 * and m_filtered holds those the name filter hides. setFolder resets the model and starts a
 * detached listing; its batches are appended and the final order is applied when it ends. Folder
 * and write watches trigger delayed rescans, which diff a fresh listing against a snapshot and
 * apply the result row by row or as a reset. Big sorts and filter runs go to m_pool. While busy(),
 * changes, rescans and re-sorts are recorded, and finishBusy replays them. Every asynchronous
 * result carries m_generation and is dropped once the folder has changed.
 */
#include "FolderModel.h"

#include "FileTypes.h"
#include "FolderLister.h"
#include "Thumbnails.h"
#include "platform/FsProbe.h"
#include "shell/mmClipFileCopy.h"
#include "ui/SizeText.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <algorithm>
#include <climits>
#include <sys/stat.h>

namespace {

// More changes than this at once are applied by replacing the rows (the views keep
// their selection); fewer are applied row by row.
constexpr size_t kMaxRowChanges = 256;
// A rescan waits kRescanDelayMs after the last change, but the timer is not pushed back once
// kRescanMaxDelayMs have passed since the first. With a change every 100 ms, the timer is
// restarted until about 1000 ms in and then fires at most 150 ms later.
constexpr int kRescanDelayMs = 150;
constexpr int kRescanMaxDelayMs = 1000;

// True only for a name of an entry in the folder itself, not a path: no slash, no NUL, and not "."
// or "..".
bool isSingleName(const QString& n) {
    return !n.isEmpty() && n != QLatin1String(".") && n != QLatin1String("..") && !n.contains(u'/') &&
           !n.contains(QChar(0));
}

// The returned path is absolute and clean and always ends in "/", so m_folder + name is a path and
// onThumbnail can strip the prefix; "/home/a/../b" becomes "/home/b/", and "/" stays "/".
QString folderPath(const QString& path) {
    QString p = QDir::cleanPath(QDir(path).absolutePath());
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

// Without a desktop session no icon theme is chosen and only the bare "hicolor"
// theme is searched; fall back to a full theme when one is installed.
void chooseFallbackTheme() {
    // Some platforms (offscreen, minimal) search no system folders at all.
    QStringList paths = QIcon::themeSearchPaths();
    // Per-user and XDG icon folders; only those that exist and are not already searched are added.
    QStringList wanted = {QDir::homePath() + QLatin1String("/.icons")};
    const QString dataHome =
        qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QLatin1String("/.local/share"));
    wanted << dataHome + QLatin1String("/icons");
    const QString dataDirs =
        qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString& d : dataDirs.split(u':', Qt::SkipEmptyParts))
        wanted << d + QLatin1String("/icons");
    bool changed = false;
    for (const QString& w : wanted) {
        if (!paths.contains(w) && QFileInfo(w).isDir()) {
            paths << w;
            changed = true;
        }
    }
    if (changed)
        QIcon::setThemeSearchPaths(paths);
    // A real theme is already chosen: nothing more to do.
    const QString theme = QIcon::themeName();
    if (!theme.isEmpty() && theme != QLatin1String("hicolor"))
        return;
    const QString fallback = QIcon::fallbackThemeName();
    if (!fallback.isEmpty() && fallback != QLatin1String("hicolor"))
        return;
    // The first of these two themes that has an index.theme in any search folder is used.
    for (const QString& candidate : {QStringLiteral("breeze"), QStringLiteral("Adwaita")}) {
        for (const QString& dir : QIcon::themeSearchPaths()) {
            if (QFile::exists(dir + u'/' + candidate + QLatin1String("/index.theme"))) {
                // With no theme at all nothing is looked up, not even the fallback.
                if (theme.isEmpty())
                    QIcon::setThemeName(candidate);
                else
                    QIcon::setFallbackThemeName(candidate);
                return;
            }
        }
    }
}

// One icon per kind of file, made on the UI thread on first use.
const QIcon& typeIcon(int typeId) {
    // Icons are indexed by type id, which stays stable for the process, and the vector grows on
    // demand. The fallback theme is chosen once, by the initialiser of a static, before the first
    // icon is looked up.
    static std::vector<QIcon> icons;
    static QAbstractFileIconProvider provider;
    static const bool themeChosen = (chooseFallbackTheme(), true);
    Q_UNUSED(themeChosen);
    // A row whose kind is still unknown gets the icon of the generic binary type.
    if (typeId < 0)
        typeId = cFileTypes::instance().typeForMime(QStringLiteral("application/octet-stream"));
    if (size_t(typeId) >= icons.size())
        icons.resize(size_t(typeId) + 1);
    QIcon& icon = icons[size_t(typeId)];
    // A null icon means it is not built yet; it is tried by theme icon name, then by the generic
    // name, then from the provider's plain folder or file icon.
    if (icon.isNull()) {
        const cFileType& t = cFileTypes::instance().type(typeId);
        icon = QIcon::fromTheme(t.iconName);
        if (icon.isNull())
            icon = QIcon::fromTheme(t.genericIconName);
        if (icon.isNull())
            icon =
                provider.icon(t.isDir ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
    }
    return icon;
}

} // namespace

// A copy of the compared fields of every row, shown and filtered, taken on the UI thread so that
// the diff thread never touches live rows.
struct cFolderModel::Snapshot {
    struct Row {
        QString name;
        qint64 size, mtimeNs;
        quint32 mode;
        quint8 flags;
    };
    std::vector<Row> rows;
};

// What a rescan found. On an error only error is set, and with replace only all is filled.
struct cFolderModel::Diff {
    int error = 0;
    bool replace = false;
    cFolderEntries all; // when replace
    std::vector<QString> removed;
    cFolderEntries changed, added;
};

// The pool runs background sorts, filter runs and the freeing of old rows, two at a time.
cFolderModel::cFolderModel(QObject* parent)
    : QAbstractTableModel(parent), m_cancel(std::make_shared<std::atomic<bool>>(false)),
      m_thumbs(new cThumbnailLoader(this)), m_thumbCache(400) {
    m_pool.setMaxThreadCount(2);
    m_rescanTimer.setSingleShot(true);
    // A timeout ends the current delay window, so the next change starts a new one.
    connect(&m_rescanTimer, &QTimer::timeout, this, [this] {
        m_firstChangeMs = -1;
        startDiff();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scheduleRescan(); });
    connect(&m_writes, &cFileWriteWatch::written, this, [this] { scheduleRescan(); });
    connect(m_thumbs, &cThumbnailLoader::loaded, this, &cFolderModel::onThumbnail);
    // The name index stores positions in the current row order, so any insertion, removal, move,
    // layout change or reset makes it stale.
    auto dropIndex = [this] {
        m_index.reset();
        m_indexPos.reset();
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, dropIndex);
    connect(this, &QAbstractItemModel::rowsRemoved, this, dropIndex);
    connect(this, &QAbstractItemModel::rowsMoved, this, dropIndex);
    connect(this, &QAbstractItemModel::layoutChanged, this, dropIndex);
    connect(this, &QAbstractItemModel::modelReset, this, dropIndex);
}

cFolderModel::~cFolderModel() {
    // Running listings see the shared flag and stop on their own.
    m_cancel->store(true);
    m_pool.waitForDone(); // sorting and freeing rows only: listings are never waited for
}

void cFolderModel::waitForSort() {
    if (!m_sorting)
        return;
    // The pool task releases m_sortDone only after posting its result, so once this returns it no
    // longer reads the rows.
    m_sortDone.acquire(); // a sort still reads the rows
    m_sorting = false;
}

void cFolderModel::waitForFilter() {
    if (!m_filtering)
        return;
    m_filterDone.acquire(); // the matching still reads the rows
    m_filtering = false;
}

// The order matters here. Workers that read the rows are waited for first, then the old listing is
// cancelled through its own flag, and a fresh flag is made so new work is not cancelled. The
// generation is raised so late results are dropped. This also keeps the queued sort or filter
// result from acquiring the semaphore a second time after the waits above.
void cFolderModel::setFolder(const QString& path) {
    waitForSort();
    waitForFilter();
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    ++m_generation;
    m_rescanTimer.stop();
    m_firstChangeMs = -1;
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_writes.watch({});
    m_pending.clear();
    m_thumbs->clear();
    m_thumbCache.clear();
    m_thumbAsked.clear();

    // The old rows leave the model inside the reset and are freed only afterwards.
    beginResetModel();
    cFolderEntries old;
    old.swap(m_rows);
    for (auto& e : m_filtered)
        old.push_back(std::move(e));
    m_filtered.clear();
    m_filter = {};
    m_filterWanted = false;
    m_dirSizes.clear();
    m_folder = path.isEmpty() ? QString() : folderPath(path);
    m_lastError = 0;
    endResetModel();
    // Freeing 100 000 rows takes tens of milliseconds: not on the UI thread.
    if (old.size() > 5000) {
        // The pool task holds the only owner, so the rows are freed on its thread.
        auto rows = std::make_shared<cFolderEntries>(std::move(old));
        m_pool.start([rows = std::move(rows)]() mutable { rows.reset(); });
    }

    m_diffing = false;
    m_rescanWanted = false;
    m_resortWanted = false;
    // m_loading is set only when there is a folder to list.
    m_loading = !m_folder.isEmpty();
    if (!m_loading)
        return;
    emit loadStarted(m_folder);
    // Watched from the start, so that a change made while the folder is read is
    // picked up by a re-read right after; a folder that may not answer once it has.
    if (!biv::fsprobe::mayStall(m_folder))
        watchFolder();
    // Everything below runs after the reset, so the first batch lands in an empty model.
    startListing();
}

// The options, folder, generation and cancel flag are copied because the listing thread outlives
// this call. this is used only inside closures passed to deliver together with self.
void cFolderModel::startListing() {
    cListOptions options;
    options.showHidden = m_showHidden;
    options.sort = m_sort;
    const quint64 generation = m_generation;
    const QString folder = m_folder;
    auto cancel = m_cancel;
    // On a thread of its own: a folder that does not answer holds up no other listing,
    // and nothing waits for it (a result that comes after the model has gone is dropped).
    const QPointer<QObject> self(this);
    biv::fsprobe::runDetached([this, self, generation, folder, options, cancel] {
        cListResult r = listFolder(folder, options, *cancel, [&](cFolderEntries&& rows) {
            // Each batch is moved into a shared holder so that the delivered closure can carry it.
            auto batch = std::make_shared<cFolderEntries>(std::move(rows));
            biv::fsprobe::deliver(self,
                                  [this, generation, batch] { onBatch(generation, std::move(*batch)); });
        });
        if (r.cancelled)
            return;
        // Only a listing that was not cancelled gets this far.
        auto order = std::make_shared<std::vector<int>>(std::move(r.order));
        auto rest = std::make_shared<cFolderEntries>(std::move(r.rest));
        const cSortSpec used = options.sort;
        biv::fsprobe::deliver(self, [this, generation, error = r.error, order, rest, used] {
            if (generation != m_generation)
                return;
            // rest must be appended before the order is applied, because order indexes the rows in
            // reading order including rest, and applyOrder ignores an order whose size differs
            // from m_rows.
            onBatch(generation, std::move(*rest));
            if (!(used == m_sort)) // the user chose another order meanwhile
                m_resortWanted = true;
            onListed(generation, error, std::move(*order));
        });
    });
}

// Batches are appended at the end in arrival order; the order delivered when the listing ends puts
// them in place.
void cFolderModel::onBatch(quint64 generation, cFolderEntries rows) {
    if (generation != m_generation || rows.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_rows.reserve(m_rows.size() + rows.size());
    for (auto& e : rows)
        m_rows.push_back(std::move(e));
    endInsertRows();
}

void cFolderModel::onListed(quint64 generation, int error, std::vector<int> order) {
    if (generation != m_generation)
        return;
    if (!order.empty())
        applyOrder(order);
    m_loading = false;
    m_lastError = error;
    // A big folder gets its names ready for a quick filter or search while nobody waits.
    if (error == 0 && m_rows.size() >= 2000)
        m_filterWanted = true;
    // A failed listing with no rows drops its watch. A listed folder that was not watched yet,
    // because it may stall, is watched now.
    if (error != 0 && m_rows.empty() && !m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    else if (error == 0 && m_watcher.directories().isEmpty())
        watchFolder();
    emit loadFinished(m_folder, error);
    finishBusy();
}

// order[i] is the old index of the row that goes to place i, and inverse maps old to new places
// for persistent indexes. For order {2,0,1}, inverse is {1,2,0}, so an index on old row 0 moves to
// row 1. An order of the wrong size is ignored.
void cFolderModel::applyOrder(const std::vector<int>& order) {
    const size_t n = m_rows.size();
    if (order.size() != n)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> inverse(n);
    cFolderEntries sorted(n);
    for (size_t i = 0; i < n; ++i) {
        sorted[i] = std::move(m_rows[size_t(order[i])]);
        inverse[size_t(order[i])] = int(i);
    }
    m_rows.swap(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(i.row() < int(n) ? index(inverse[size_t(i.row())], i.column()) : QModelIndex());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Sorting is applied at once for small folders, deferred while busy, and done off the UI thread
// for big ones.
void cFolderModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount)
        return;
    // Rows are always kept in m_sort's order (the listing applies it when done).
    if (cSortSpec{column, order} == m_sort && !m_resortWanted)
        return;
    m_sort = {column, order};
    m_hiddenSorted = false; // the rows the filter hides are put in order when they come back
    if (m_rows.size() < 2)
        return;
    if (busy()) {
        m_resortWanted = true; // applied when the work in progress is done
        return;
    }
    // m_backgroundSortRows sets the size below which the sort runs on the UI thread.
    if (m_rows.size() < m_backgroundSortRows) {
        applyOrder(sortOrder(m_rows, m_sort));
        return;
    }
    // Big folders are sorted off the UI thread. Rows stay as they are meanwhile:
    // changes wait (busy), and setFolder waits for the sort before freeing them.
    m_sorting = true;
    // While m_sorting holds, rows are not changed, so positions in this pointer copy equal row
    // numbers.
    auto rows = std::make_shared<std::vector<const cFolderEntry*>>();
    rows->reserve(m_rows.size());
    for (const auto& e : m_rows)
        rows->push_back(e.get());
    const quint64 generation = m_generation;
    const cSortSpec sortKey = m_sort;
    m_pool.start([this, rows, generation, sortKey] {
        auto order = std::make_shared<std::vector<int>>(sortOrder(*rows, sortKey));
        QMetaObject::invokeMethod(
            this,
            [this, generation, order, sortKey] {
                if (generation != m_generation)
                    return;
                // This waits for the task's release, which follows the post, so the task is done
                // reading the rows.
                m_sortDone.acquire();
                m_sorting = false;
                applyOrder(*order);
                // A different order was chosen meanwhile: finishBusy sorts again.
                if (!(sortKey == m_sort))
                    m_resortWanted = true;
                finishBusy();
            },
            Qt::QueuedConnection);
        m_sortDone.release();
    });
}

void cFolderModel::refresh() {
    if (m_folder.isEmpty())
        return;
    if (busy()) {
        m_rescanWanted = true;
        return;
    }
    // A rescan reports hidden rows that appear or vanish as added or removed.
    startDiff();
}

void cFolderModel::setShowHidden(bool show) {
    if (show == m_showHidden)
        return;
    m_showHidden = show;
    refresh();
}

void cFolderModel::scheduleRescan() {
    if (busy()) {
        m_rescanWanted = true;
        return;
    }
    // m_firstChangeMs is cleared by the timeout and by setFolder, so it marks the first change of
    // the current window.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_firstChangeMs < 0)
        m_firstChangeMs = now;
    // Restart the pause on every change, but never hold a change back for long.
    if (!m_rescanTimer.isActive() || now - m_firstChangeMs < kRescanMaxDelayMs)
        m_rescanTimer.start(kRescanDelayMs);
}

void cFolderModel::watchFolder() {
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // An answer that cannot be had counts as not a folder, so no watch is set.
    if (!m_folder.isEmpty() && biv::fsprobe::isDir(m_folder).value_or(false)) {
        m_watcher.addPath(m_folder);
        m_writes.watch(m_folder);
    }
}

// A rescan lists the folder again off the UI thread and compares it by name with a snapshot of the
// current rows.
void cFolderModel::startDiff() {
    if (m_folder.isEmpty() || busy())
        return;
    m_diffing = true;
    m_rescanWanted = false;
    auto snap = std::make_shared<Snapshot>();
    // Filtered rows are in the snapshot too, so hidden entries are not reported as added.
    snap->rows.reserve(m_rows.size() + m_filtered.size());
    for (const cFolderEntries* list : {&m_rows, &m_filtered})
        for (const auto& e : *list)
            snap->rows.push_back({e->name, e->size, e->mtimeNs, e->mode, e->flags});
    cListOptions options;
    options.showHidden = m_showHidden;
    options.sort = m_sort;
    // The first batch time is never reached, so the listing hands on every row in one batch,
    // already sorted, and fresh is in m_sort's order.
    options.firstBatchMs = INT_MAX; // one sorted batch
    const quint64 generation = m_generation;
    const QString folder = m_folder;
    auto cancel = m_cancel;
    const QPointer<QObject> self(this);
    biv::fsprobe::runDetached([this, self, generation, folder, options, cancel, snap] {
        cFolderEntries fresh;
        cListResult r = listFolder(folder, options, *cancel, [&](cFolderEntries&& rows) {
            for (auto& e : rows)
                fresh.push_back(std::move(e));
        });
        if (r.cancelled)
            return;
        auto diff = std::make_shared<Diff>();
        diff->error = r.error;
        if (r.error == 0) {
            // Names are unique within a folder, so each name maps to one snapshot row.
            QHash<QString, int> old;
            old.reserve(qsizetype(snap->rows.size()));
            for (size_t i = 0; i < snap->rows.size(); ++i)
                old.insert(snap->rows[i].name, int(i));
            std::vector<bool> seen(snap->rows.size());
            for (auto& e : fresh) {
                auto it = old.constFind(e->name);
                if (it == old.constEnd()) {
                    diff->added.push_back(std::make_unique<cFolderEntry>(*e));
                    continue;
                }
                seen[size_t(*it)] = true;
                const Snapshot::Row& o = snap->rows[size_t(*it)];
                // A row counts as changed when any compared stat field differs; its name is the
                // same by construction.
                if (o.size != e->size || o.mtimeNs != e->mtimeNs || o.mode != e->mode || o.flags != e->flags)
                    diff->changed.push_back(std::make_unique<cFolderEntry>(*e));
            }
            for (size_t i = 0; i < seen.size(); ++i)
                if (!seen[i])
                    diff->removed.push_back(snap->rows[i].name);
            // For example, 300 new files exceed 256 changes, so the sorted fresh rows replace the
            // model at once.
            if (diff->added.size() + diff->changed.size() + diff->removed.size() > kMaxRowChanges) {
                diff->replace = true;
                diff->all = std::move(fresh);
                diff->added.clear();
                diff->changed.clear();
                diff->removed.clear();
            }
        }
        biv::fsprobe::deliver(self, [this, generation, diff] { onDiff(generation, diff); });
    });
}

void cFolderModel::onDiff(quint64 generation, std::shared_ptr<Diff> diff) {
    if (generation != m_generation)
        return;
    m_diffing = false;
    // A failed rescan treats the folder as gone: the rows, the watch, the pending changes and any
    // wanted rescan are all dropped.
    if (diff->error != 0) {
        m_lastError = diff->error;
        beginResetModel();
        m_rows.clear();
        m_filtered.clear();
        endResetModel();
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        m_pending.clear();
        m_rescanWanted = false;
        emit folderGone(m_folder);
        return;
    }
    if (m_watcher.directories().isEmpty())
        watchFolder(); // the folder was replaced under the same name
    if (diff->replace) {
        replaceRows(std::move(diff->all));
    } else {
        // Each change finds its row by a linear scan, at most 256 changes in all.
        for (const QString& name : diff->removed) {
            const int row = rowOf(name);
            if (row >= 0)
                removeRow(row);
            else
                removeFiltered(name);
        }
        // A changed row that is in neither list is dropped.
        for (auto& e : diff->changed) {
            const int row = rowOf(e->name);
            if (row >= 0)
                updateRow(row, std::move(e));
            else if (removeFiltered(e->name))
                insertFiltered(std::move(e)); // its name, and so the filter's answer, is the same
        }
        for (auto& e : diff->added)
            placeEntry(std::move(e));
    }
    finishBusy();
}

// The steps run in a fixed order: re-sort, filter, pending changes, then a rescan. Either of the
// first two may start background work and return, and that work calls this again when done, so the
// rest follows.
void cFolderModel::finishBusy() {
    if (m_resortWanted) {
        const cSortSpec sortKey = m_sort;
        // Without this, sort() would return early for the spec it already has, since
        // m_resortWanted is cleared next.
        m_sort.column = -1; // the rows are not in this order yet
        m_resortWanted = false;
        sort(sortKey.column, sortKey.order);
        if (busy())
            return; // sorting off the UI thread; the rest follows when it is done
    }
    if (m_filterWanted) {
        startFilter();
        if (busy())
            return; // matching off the UI thread; the rest follows when it is done
    }
    std::vector<PendingChange> pending;
    pending.swap(m_pending);
    for (const PendingChange& c : pending)
        applyChange(c.kind, c.name, c.newName);
    if (m_rescanWanted) {
        m_rescanWanted = false;
        scheduleRescan();
    }
}

void cFolderModel::replaceRows(cFolderEntries rows) {
    beginResetModel();
    m_filtered.clear();
    // The fresh rows come sorted, so splitting them by the filter keeps both parts sorted.
    m_hiddenSorted = true; // a partition of sorted rows
    if (m_filter.isEmpty()) {
        m_rows = std::move(rows);
    } else {
        m_rows.clear();
        for (auto& e : rows)
            (m_filter.matches(e->name) ? m_rows : m_filtered).push_back(std::move(e));
    }
    endResetModel();
}

void cFolderModel::placeEntry(cFolderEntryPtr e) {
    if (m_filter.matches(e->name))
        insertSorted(std::move(e));
    else
        insertFiltered(std::move(e));
}

// The hidden rows are kept sorted only while m_hiddenSorted holds. Otherwise a row is appended,
// and the next filter run sorts them. Either way the index positions no longer fit.
void cFolderModel::insertFiltered(cFolderEntryPtr e) {
    m_index.reset();
    if (!m_hiddenSorted) {
        m_filtered.push_back(std::move(e));
        return;
    }
    // upper_bound puts the row after any that compare equal.
    auto it = std::upper_bound(m_filtered.begin(), m_filtered.end(), *e,
                               [this](const cFolderEntry& v, const cFolderEntryPtr& r) {
                                   return compareEntries(v, *r, m_sort) < 0;
                               });
    m_filtered.insert(it, std::move(e));
}

bool cFolderModel::removeFiltered(const QString& name) {
    // A linear scan that removes the first row of that name only.
    for (size_t i = 0; i < m_filtered.size(); ++i) {
        if (m_filtered[i]->name == name) {
            m_index.reset();
            m_filtered.erase(m_filtered.begin() + qsizetype(i));
            return true;
        }
    }
    return false;
}

bool cFolderModel::nameIndex(std::shared_ptr<const cNameIndex>* index,
                             std::shared_ptr<const std::vector<int>>* pos) const {
    // The index is handed out only when it covers every row and no worker is running; the count
    // check catches rows added since it was built.
    if (!m_index || !m_indexPos || m_indexPos->size() != m_rows.size() + m_filtered.size() || busy())
        return false;
    *index = m_index;
    *pos = m_indexPos;
    return true;
}

void cFolderModel::prepareNameFilter() {
    if (!m_index && !m_filtering)
        startFilter();
}

void cFolderModel::setNameFilter(const QString& text) {
    // The same text is skipped unless a filter run is wanted anyway.
    if (text == m_filter.text() && !m_filterWanted)
        return;
    m_filter = cNameMatcher(text, cNameMatcher::Filter);
    startFilter();
}

void cFolderModel::startFilter() {
    if (m_folder.isEmpty()) {
        m_filterWanted = false;
        return;
    }
    if (busy()) {
        m_filterWanted = true; // applied when the work in progress is done
        return;
    }
    m_filterWanted = false;
    const size_t shown = m_rows.size();
    const size_t total = shown + m_filtered.size();
    // An index whose position count no longer matches the rows is rebuilt below.
    if (m_index && (!m_indexPos || m_indexPos->size() != total))
        m_index.reset();
    // With no filter text, nothing hidden and an index at hand, the result is already known.
    if (m_filter.isEmpty() && m_filtered.empty() && m_index) {
        emit filterApplied(QString(), int(shown), int(shown));
        return;
    }
    // Rows stay as they are meanwhile: changes wait (busy), and setFolder waits for the
    // matching before freeing them.
    m_filtering = true;
    // Shown rows come first, then filtered ones: the same order as m_indexPos and the keep and
    // rest indexes.
    auto rows = std::make_shared<std::vector<const cFolderEntry*>>();
    rows->reserve(shown + m_filtered.size());
    for (const cFolderEntries* list : {&m_rows, &m_filtered})
        for (const auto& e : *list)
            rows->push_back(e.get());
    const quint64 generation = m_generation;
    const cNameMatcher matcher = m_filter;
    const cSortSpec sortKey = m_sort;
    const bool hiddenSorted = m_hiddenSorted;
    std::shared_ptr<const cNameIndex> index = m_index;
    std::shared_ptr<const std::vector<int>> at = m_indexPos;
    m_pool.start([this, rows, shown, generation, matcher, sortKey, hiddenSorted, index, at]() mutable {
        const std::vector<const cFolderEntry*>& all = *rows;
        if (!index) {
            // Each row visited once; every key after this one reads the block alone.
            auto built = std::make_shared<cNameIndex>();
            // When every row is shown in sorted order, index slots follow the sort order, so
            // before can compare slots instead of entries.
            built->ranked = shown == all.size(); // every row shown, in sorted order
            built->text.reserve(all.size() * 24);
            built->start.reserve(all.size() + 1);
            auto pos = std::make_shared<std::vector<int>>(all.size());
            for (size_t i = 0; i < all.size(); ++i) {
                built->add(all[i]->name);
                (*pos)[i] = int(i);
            }
            index = std::move(built);
            at = std::move(pos);
        }
        std::vector<int> keptShown, keptHidden, dropShown, dropHidden;
        // Rows are classified in increasing order, so each list keeps the order of its part.
        for (size_t i = 0; i < shown; ++i)
            (matcher.matchesFolded(index->name(size_t((*at)[i]))) ? keptShown : dropShown).push_back(int(i));
        for (size_t i = shown; i < all.size(); ++i)
            (matcher.matchesFolded(index->name(size_t((*at)[i]))) ? keptHidden : dropHidden)
                .push_back(int(i));
        // Both lists stay in order, so that rows coming back join the shown ones by a merge.
        auto before = [&](int a, int b) {
            if (index->ranked)
                return (*at)[size_t(a)] < (*at)[size_t(b)];
            return compareEntries(*all[size_t(a)], *all[size_t(b)], sortKey) < 0;
        };
        // Hidden rows not yet in order are sorted before they are merged with shown ones.
        if (!hiddenSorted) {
            std::stable_sort(keptHidden.begin(), keptHidden.end(), before);
            std::stable_sort(dropHidden.begin(), dropHidden.end(), before);
        }
        // Merges two lists in sort order. With keptShown {0,3} and keptHidden {5}, where row 5
        // sorts between the other two, the result is {0,5,3}.
        auto merged = [&](std::vector<int>& a, std::vector<int>& b) {
            auto out = std::make_shared<std::vector<int>>();
            if (b.empty()) {
                *out = std::move(a);
            } else if (a.empty()) {
                *out = std::move(b);
            } else {
                out->resize(a.size() + b.size());
                std::merge(a.begin(), a.end(), b.begin(), b.end(), out->begin(), before);
            }
            return out;
        };
        auto keep = merged(keptShown, keptHidden);
        auto rest = merged(dropShown, dropHidden);
        // Where each row's name lies, in the rows' new order.
        auto newAt = std::make_shared<std::vector<int>>();
        newAt->reserve(all.size());
        for (const auto* list : {keep.get(), rest.get()})
            for (int i : *list)
                newAt->push_back((*at)[size_t(i)]);
        QMetaObject::invokeMethod(
            this,
            [this, generation, keep, rest, index, newAt, text = matcher.text()] {
                if (generation != m_generation)
                    return;
                // The same handshake as the background sort: the task has posted and is finishing
                // its read.
                m_filterDone.acquire();
                m_filtering = false;
                onFiltered(keep, rest, index, newAt, text);
            },
            Qt::QueuedConnection);
        m_filterDone.release();
    });
}

// keep and rest index the concatenation of m_rows and m_filtered. The views are reset only when
// the shown rows change; a reshuffle of the hidden ones alone happens without a reset.
void cFolderModel::onFiltered(std::shared_ptr<std::vector<int>> keep, std::shared_ptr<std::vector<int>> rest,
                              std::shared_ptr<const cNameIndex> index,
                              std::shared_ptr<const std::vector<int>> indexPos, const QString& text) {
    const size_t shown = m_rows.size();
    bool same = keep->size() == shown;
    for (size_t i = 0; same && i < shown; ++i)
        same = (*keep)[i] == int(i);
    bool restSame = same && rest->size() == m_filtered.size();
    for (size_t i = 0; restSame && i < rest->size(); ++i)
        restSame = (*rest)[i] == int(shown + i);
    // Nothing moved (names made ready, or a key that changed nothing): the rows stay put.
    if (!restSame) {
        cFolderEntries all;
        all.reserve(shown + m_filtered.size());
        if (!same)
            beginResetModel();
        for (cFolderEntries* list : {&m_rows, &m_filtered})
            for (auto& e : *list)
                all.push_back(std::move(e));
        m_rows.clear();
        m_filtered.clear();
        m_rows.reserve(keep->size());
        for (int i : *keep)
            m_rows.push_back(std::move(all[size_t(i)]));
        m_filtered.reserve(rest->size());
        for (int i : *rest)
            m_filtered.push_back(std::move(all[size_t(i)]));
        if (!same)
            endResetModel();
    }
    m_hiddenSorted = true;
    m_index = std::move(index); // after the reset, which drops the old one
    m_indexPos = std::move(indexPos);
    // Said for the text these rows answer; a later text is applied next (finishBusy).
    emit filterApplied(text, int(m_rows.size()), int(m_rows.size() + m_filtered.size()));
    finishBusy();
}

void cFolderModel::setFolderSize(const QString& name, qint64 bytes) {
    const int row = rowOf(name);
    // The size is kept even for a filtered row, so it shows when the row comes back.
    m_dirSizes.insert(name, bytes);
    if (row >= 0)
        emit dataChanged(index(row, ColSize), index(row, ColSize));
}

// Out-of-range rows, -1 included, are ignored; applyChange calls this with rowOf's answer
// directly.
void cFolderModel::removeRow(int row) {
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_thumbCache.remove(m_rows[size_t(row)]->name);
    m_dirSizes.remove(m_rows[size_t(row)]->name);
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

// The place after all rows that compare equal, found by binary search over rows kept in m_sort's
// order.
int cFolderModel::insertPlace(const cFolderEntry& e) const {
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), e,
                               [this](const cFolderEntry& v, const cFolderEntryPtr& r) {
                                   return compareEntries(v, *r, m_sort) < 0;
                               });
    return int(it - m_rows.begin());
}

void cFolderModel::insertSorted(cFolderEntryPtr e) {
    const int row = insertPlace(*e);
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, std::move(e));
    endInsertRows();
}

// The row is replaced, then moved if its new fields change its place in the order.
void cFolderModel::updateRow(int row, cFolderEntryPtr e) {
    m_thumbCache.remove(e->name);
    m_dirSizes.remove(e->name); // measured before the change
    m_thumbAsked.remove(e->name);
    m_rows[size_t(row)] = std::move(e);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    // Keep the order when the change moved the row's place (size or time order).
    const cFolderEntry& v = *m_rows[size_t(row)];
    const int n = int(m_rows.size());
    auto before = [&](int r) { return compareEntries(v, *m_rows[size_t(r)], m_sort) < 0; };
    int dest = -1;
    // If the row now sorts before its predecessor, its place is searched to the left; if it sorts
    // after its successor, to the right.
    if (row > 0 && before(row - 1)) {
        auto it = std::upper_bound(m_rows.begin(), m_rows.begin() + row, v,
                                   [this](const cFolderEntry& a, const cFolderEntryPtr& b) {
                                       return compareEntries(a, *b, m_sort) < 0;
                                   });
        dest = int(it - m_rows.begin());
    } else if (row + 1 < n && compareEntries(v, *m_rows[size_t(row + 1)], m_sort) > 0) {
        auto it = std::upper_bound(m_rows.begin() + row + 1, m_rows.end(), v,
                                   [this](const cFolderEntry& a, const cFolderEntryPtr& b) {
                                       return compareEntries(a, *b, m_sort) < 0;
                                   });
        dest = int(it - m_rows.begin());
    }
    // dest follows beginMoveRows' numbering before the move, so row and row + 1 both mean it
    // stays.
    if (dest < 0 || dest == row || dest == row + 1)
        return;
    beginMoveRows({}, row, row, {}, dest);
    // Moving row 5 to dest 2 rotates [2,6) so that it lands at 2; moving row 2 to dest 6 lands it
    // at 5.
    if (dest < row)
        std::rotate(m_rows.begin() + dest, m_rows.begin() + row, m_rows.begin() + row + 1);
    else
        std::rotate(m_rows.begin() + row, m_rows.begin() + row + 1, m_rows.begin() + dest);
    endMoveRows();
}

// Names that are not plain entry names are ignored. While busy, changes are queued in order for
// finishBusy.
void cFolderModel::applyChange(ChangeKind kind, const QString& name, const QString& newName) {
    if (m_folder.isEmpty() || !isSingleName(name) || (kind == Renamed && !isSingleName(newName)))
        return;
    if (busy()) {
        m_pending.push_back({kind, name, newName});
        return;
    }
    switch (kind) {
    case Removed:
        if (const int row = rowOf(name); row >= 0)
            removeRow(row);
        else
            removeFiltered(name);
        break;
    case Renamed:
        if (const int row = rowOf(name); row >= 0)
            removeRow(row);
        else
            removeFiltered(name);
        // A rename is a removal of the old name and a fresh read of the new one.
        applyChange(Added, newName);
        break;
    case Added:
    case Changed: {
        // A folder that may not answer is read again off the UI thread instead.
        if (biv::fsprobe::mayStall(m_folder)) {
            scheduleRescan();
            break;
        }
        // rowOf may return -1, which removeRow ignores.
        cFolderEntryPtr e = statEntry(m_folder, name, m_showHidden);
        const int row = rowOf(name);
        // The new stat decides the row's list: gone from both, hidden by the filter, updated in
        // place, or inserted sorted after any hidden copy is removed.
        if (!e) {
            removeRow(row);
            removeFiltered(name);
        } else if (!m_filter.matches(name)) {
            removeRow(row);
            removeFiltered(name);
            insertFiltered(std::move(e));
        } else if (row >= 0) {
            updateRow(row, std::move(e));
        } else {
            removeFiltered(name);
            insertSorted(std::move(e));
        }
        break;
    }
    }
}

void cFolderModel::setThumbnailSize(int size) {
    size = std::max(0, size);
    if (size == m_thumbSize)
        return;
    m_thumbSize = size;
    // Everything is dropped and every name row is redrawn, so thumbnails are asked for again at
    // the new size.
    m_thumbs->clear();
    m_thumbCache.clear();
    m_thumbAsked.clear();
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::DecorationRole});
}

void cFolderModel::onThumbnail(const QString& path, const QImage& image) {
    // Thumbnails of another folder, or any that arrive while thumbnails are off, are dropped.
    if (m_thumbSize <= 0 || !path.startsWith(m_folder))
        return;
    const QString name = path.mid(m_folder.size());
    m_thumbAsked.remove(name);
    // The cache takes ownership of the pixmap and holds at most 400 of them.
    m_thumbCache.insert(name, new QPixmap(QPixmap::fromImage(image)));
    const int row = rowOf(name);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

const cFolderEntry* cFolderModel::entry(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].get() : nullptr;
}

// A linear scan over the shown rows only; -1 when the name is absent or filtered.
int cFolderModel::rowOf(const QString& name) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->name == name)
            return int(i);
    return -1;
}

QString cFolderModel::nameAt(int row) const {
    const cFolderEntry* e = entry(row);
    return e ? e->name : QString();
}

// Covers shown rows only, with folders left out.
qint64 cFolderModel::totalFileSize() const {
    qint64 total = 0;
    for (const auto& e : m_rows)
        if (!e->isDir())
            total += e->size;
    return total;
}

// The kind is looked up on first display and kept in the row's mutable id; lazy false resolves
// names without an extension too.
QString cFolderModel::typeText(const cFolderEntry& e) const {
    if (e.typeId < 0)
        e.typeId = cFileTypes::instance().typeFor(e.name, e.mode, e.isDir(), false);
    return cFileTypes::instance().type(e.typeId).comment;
}

QIcon cFolderModel::iconFor(const cFolderEntry& e) const {
    if (e.typeId < 0)
        e.typeId = cFileTypes::instance().typeFor(e.name, e.mode, e.isDir(), false);
    return typeIcon(e.typeId);
}

QString cFolderModel::sizeText(qint64 size) {
    return biv::shortSizeText(size);
}

int cFolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int cFolderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant cFolderModel::data(const QModelIndex& index, int role) const {
    const cFolderEntry* e = index.isValid() ? entry(index.row()) : nullptr;
    if (!e)
        return {};
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (col) {
        case ColName:
            return e->name;
        case ColSize:
            // A folder shows a size only after setFolderSize has measured it.
            if (e->isDir()) {
                const auto it = m_dirSizes.constFind(e->name);
                return it == m_dirSizes.constEnd() ? QString() : sizeText(*it);
            }
            return sizeText(e->size);
        case ColType:
            return typeText(*e);
        case ColModified:
            // Rows marked NotAsked were never stat'ed, so they have no time to show.
            if (e->flags & cFolderEntry::NotAsked)
                return QString();
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(e->mtimeNs / 1000000),
                                      QLocale::ShortFormat);
        }
        return {};
    case Qt::DecorationRole:
        if (col != ColName)
            return {};
        // Only image types get thumbnails. A cached pixmap is shown; a null one falls back to the
        // icon. A miss is requested once, until the result arrives or the cache is cleared.
        if (m_thumbSize > 0 && !e->isDir()) {
            if (e->typeId < 0)
                e->typeId = cFileTypes::instance().typeFor(e->name, e->mode, false, false);
            if (cFileTypes::instance().type(e->typeId).isImage) {
                if (const QPixmap* p = m_thumbCache.object(e->name)) {
                    if (!p->isNull())
                        return *p;
                } else if (!m_thumbAsked.contains(e->name)) {
                    m_thumbAsked.insert(e->name);
                    m_thumbs->request(m_folder + e->name, m_thumbSize);
                }
            }
        }
        return iconFor(*e);
    case Qt::TextAlignmentRole:
        if (col == ColSize)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        // Names are outside data: escaped so that a name is never read as markup.
        return col == ColName
                   ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(e->name.toHtmlEscaped())
                   : QVariant();
    case FullNameRole:
        return e->name;
    case PathRole:
        return m_folder + e->name;
    case SizeRole:
        return e->size;
    case ModifiedRole:
        return QDateTime::fromMSecsSinceEpoch(e->mtimeNs / 1000000);
    case IsDirRole:
        return e->isDir();
    case MimeTypeRole:
        if (e->typeId < 0)
            e->typeId = cFileTypes::instance().typeFor(e->name, e->mode, e->isDir(), false);
        return cFileTypes::instance().type(e->typeId).mimeName;
    }
    return {};
}

QVariant cFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case ColName:
            return tr("Name");
        case ColSize:
            return tr("Size");
        case ColType:
            return tr("Type");
        case ColModified:
            return tr("Modified");
        }
    }
    if (role == Qt::TextAlignmentRole && section == ColSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags cFolderModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Drags are offered only for absolute paths.
    if (m_folder.startsWith(QLatin1Char('/')))
        f |= Qt::ItemIsDragEnabled; // real files, not the items of a virtual place
    return f;
}

QStringList cFolderModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files")};
}

QMimeData* cFolderModel::mimeData(const QModelIndexList& indexes) const {
    QStringList paths;
    QSet<int> rows;
    // indexes holds one entry per column, so each row is taken once; rows that cannot be dragged
    // are skipped, and nullptr is returned when no path is left.
    for (const QModelIndex& i : indexes) {
        if (!i.isValid() || rows.contains(i.row()) || !(flags(i) & Qt::ItemIsDragEnabled))
            continue;
        rows.insert(i.row());
        const QString path = data(index(i.row(), 0), PathRole).toString();
        if (!path.isEmpty())
            paths << path;
    }
    return paths.isEmpty() ? nullptr : mmClipFileCopy::MakeFileListData(paths, false);
}

Qt::DropActions cFolderModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}
