#pragma once
// The rows of one folder for the panel's views: filled in batches by a background
// lister, sorted by typed values, kept current by applying single changes (added,
// removed, renamed, changed) and, until every writer announces its changes, by a
// watcher on the folder that re-lists after a short pause and applies the difference.
#include "FolderEntry.h"
#include "FolderSort.h"
#include "QuickFilter.h"

#include "FileWriteWatch.h"
#include <QAbstractTableModel>
#include <QCache>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QPixmap>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>

class cThumbnailLoader;

class cFolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName, ColSize, ColType, ColModified, ColumnCount };
    enum Role {
        FullNameRole = Qt::UserRole + 1, // name with extension
        PathRole,                        // folder + name
        SizeRole,                        // qint64 bytes
        ModifiedRole,                    // QDateTime
        IsDirRole,                       // bool
        MimeTypeRole,                    // "text/plain"
    };
    enum ChangeKind { Added, Removed, Renamed, Changed };

    explicit cFolderModel(QObject* parent = nullptr);
    ~cFolderModel() override;

    // Shows a folder: the rows are cleared and the folder is listed anew. The
    // result arrives through loadFinished.
    void setFolder(const QString& path);
    QString folder() const { return m_folder; } // with its trailing "/", or empty
    // Reads the folder again and applies only what differs, keeping selection.
    void refresh();
    bool isLoading() const { return m_loading; }
    // errno of the last listing of the folder (0 when it was read).
    int lastError() const { return m_lastError; }

    void setShowHidden(bool show);
    bool showHidden() const { return m_showHidden; }

    // One change in the shown folder, as the change notifier reports it. Names are
    // single components of the shown folder; anything else is ignored.
    void applyChange(ChangeKind kind, const QString& name, const QString& newName = {});

    // Shows only the rows whose names match text as a quick filter (cNameMatcher::Filter);
    // an empty text shows every row again. The names are matched off the UI thread;
    // filterApplied follows. A new folder starts unfiltered.
    void setNameFilter(const QString& text);
    QString nameFilter() const { return m_filter.text(); }
    // Gets the rows' names ready for filtering (off the UI thread), so that the first key
    // typed into a filter is answered as fast as the others.
    void prepareNameFilter();
    // The folded names of the rows when they are ready (row r's is index->name(pos[r]));
    // false when rows changed since.
    bool nameIndex(std::shared_ptr<const cNameIndex>* index,
                   std::shared_ptr<const std::vector<int>>* pos) const;
    // Rows the filter hides now (they stay current with the folder all the same).
    int filteredOutCount() const { return int(m_filtered.size()); }

    // A folder's total size, as measured by the folder sizes command, shown in the Size
    // column until the folder changes; -1 when not known.
    void setFolderSize(const QString& name, qint64 bytes);
    qint64 folderSize(const QString& name) const { return m_dirSizes.value(name, -1); }

    cSortSpec sortSpec() const { return m_sort; }
    // Folders of at least this many rows are sorted off the UI thread.
    void setBackgroundSortRows(int rows) { m_backgroundSortRows = size_t(std::max(2, rows)); }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Pictures shown as thumbnails of the given size (0 = type icons only).
    void setThumbnailSize(int size);
    int thumbnailSize() const { return m_thumbSize; }

    const cFolderEntry* entry(int row) const;
    int rowOf(const QString& name) const; // -1 when absent
    QString nameAt(int row) const;
    qint64 totalFileSize() const;
    QIcon iconFor(const cFolderEntry& e) const;
    QString typeText(const cFolderEntry& e) const;
    static QString sizeText(qint64 size);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Dragging rows out: the files as Linux file managers exchange them.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

signals:
    void loadStarted(const QString& folder);
    // error is errno (0 when the folder was read in full).
    void loadFinished(const QString& folder, int error);
    // The shown folder was removed or can no longer be read.
    void folderGone(const QString& folder);
    // The quick filter text is in force: shown of total rows pass it.
    void filterApplied(const QString& text, int shown, int total);

private:
    struct Job;
    struct Snapshot;
    struct Diff;
    void startListing();
    void onBatch(quint64 generation, cFolderEntries rows);
    void onListed(quint64 generation, int error, std::vector<int> order);
    void applyOrder(const std::vector<int>& order);
    void startDiff();
    void onDiff(quint64 generation, std::shared_ptr<Diff> diff);
    void replaceRows(cFolderEntries rows);
    void removeRow(int row);
    void insertSorted(cFolderEntryPtr e);
    void updateRow(int row, cFolderEntryPtr e);
    int insertPlace(const cFolderEntry& e) const;
    void scheduleRescan();
    void watchFolder();
    void finishBusy();
    void waitForSort();
    void waitForFilter();
    void startFilter();
    void onFiltered(std::shared_ptr<std::vector<int>> keep, std::shared_ptr<std::vector<int>> rest,
                    std::shared_ptr<const cNameIndex> index, std::shared_ptr<const std::vector<int>> indexPos,
                    const QString& text);
    // Places a row by the filter: shown in sorted place, or kept aside.
    void placeEntry(cFolderEntryPtr e);
    void insertFiltered(cFolderEntryPtr e);
    // Drops a row the filter keeps aside; false when there is none of that name.
    bool removeFiltered(const QString& name);
    bool busy() const { return m_loading || m_diffing || m_sorting || m_filtering; }
    void onThumbnail(const QString& path, const QImage& image);

    QString m_folder;
    cFolderEntries m_rows;
    cSortSpec m_sort;
    bool m_showHidden = false;
    bool m_loading = false;
    bool m_diffing = false;
    bool m_sorting = false;
    bool m_rescanWanted = false;
    bool m_resortWanted = false;
    bool m_filtering = false;
    bool m_filterWanted = false;
    cNameMatcher m_filter;
    cFolderEntries m_filtered; // rows the filter hides, in order when m_hiddenSorted
    bool m_hiddenSorted = true;
    // The names of m_rows then m_filtered, folded: row i's name is m_index's (*m_indexPos)[i].
    // Dropped whenever rows come, go or move.
    std::shared_ptr<const cNameIndex> m_index;
    std::shared_ptr<const std::vector<int>> m_indexPos;
    QSemaphore m_filterDone;
    QHash<QString, qint64> m_dirSizes;
    QSemaphore m_sortDone;
    size_t m_backgroundSortRows = 20000;
    int m_lastError = 0;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QThreadPool m_pool;

    struct PendingChange {
        ChangeKind kind;
        QString name, newName;
    };
    std::vector<PendingChange> m_pending;

    QFileSystemWatcher m_watcher;
    cFileWriteWatch m_writes; // files changed in place, which m_watcher does not report
    QTimer m_rescanTimer;
    qint64 m_firstChangeMs = -1;

    int m_thumbSize = 0;
    cThumbnailLoader* m_thumbs = nullptr;
    mutable QCache<QString, QPixmap> m_thumbCache;
    mutable QSet<QString> m_thumbAsked;
};
