#pragma once
// Folder comparison without windows: the search of both folders, the sort by key and
// the merge into the six result lists, run off the UI thread; the list model the
// comparison window shows; the checks that tell which copies and deletes landed.
#include "paths/mmFileFind.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QWidget;

// Opens the comparison window owned by owner (the main window) for two folders and
// shows it without waiting; an open comparison window is reused.
void ShowCompareDirs(QWidget* owner, const QString& left, const QString& right);

// One file of a comparison: a FoundFile with its time as whole seconds since the
// epoch, which compares without time-zone work, and its done mark.
struct CompareFile {
    QString Folder; // relative to the compared folder, with its trailing "/" ("" for the folder itself)
    QString Name;
    qint64 Modified = 0; // seconds since the epoch
    qint64 Size = 0;
    bool Done = false; // copied or deleted from the window
    // For a newer or identical file: its twin's Folder + Name on the other side when the
    // two are spelt differently (a change of case only); empty when they are the same.
    QString Twin;
    // Where the file's twin lies (or would lie) below the other compared folder.
    QString TwinPath() const { return Twin.isEmpty() ? Folder + Name : Twin; }
};

// Lists of a comparison: 2 x tab + side.
enum CompareList {
    kMissingLeft = 0,   // only in the left folder
    kMissingRight = 1,  // only in the right folder
    kNewerLeft = 2,     // left file newer than its right twin
    kNewerRight = 3,    // right file newer than its left twin
    kIdenticalLeft = 4, // same time on both sides: the left file
    kIdenticalRight = 5 // ... and its right twin
};
using CompareLists = std::array<std::vector<CompareFile>, 6>;

// Adds the files of folder (with its trailing separator) whose name matches pattern
// to out, as FindFiles does: a link to a file counts as that file, links to folders,
// broken links and special files are left out, and folders whose name begins with
// "." are not entered. Stops early (returning false) once keepGoing becomes false.
bool SearchCompareFolder(const QString& folder, const QString& pattern, bool recurse,
                         std::vector<CompareFile>& out, const std::atomic_bool& keepGoing,
                         const std::function<void(const QString&)>& enteringFolder = {});

// SearchCompareFolder for several folders at once, on a pool of threads (threads <= 0:
// as many as suit the machine) sharing the folders out: out[k] gets folders[k]'s files,
// each folder's files together. enteringFolder is called from those threads.
bool SearchCompareFolders(const std::vector<QString>& folders, const QString& pattern, bool recurse,
                          std::vector<std::vector<CompareFile>>& out, const std::atomic_bool& keepGoing,
                          const std::function<void(const QString&)>& enteringFolder = {}, int threads = 0);

// One side of a comparison sorted by key: folder, then name, without regard to case,
// then the exact text, so that names differing only in case (possible here) keep one
// order. Each folder's files stay together.
struct CompareSide {
    // The folded key of each file in two pieces (folder, name); files of one folder
    // share their folder's piece.
    std::vector<QString> folderKeys, nameKeys;
    std::vector<CompareFile> files;
};
// Gives an empty side when keepGoing (if given) turns false on the way.
CompareSide SortByKey(std::vector<CompareFile>&& files, const std::atomic_bool* keepGoing = nullptr);

// Merges two sorted sides into the six lists (the sides are emptied). A pair matches on
// the key; where one side holds several names that differ only in case, exact twins
// pair first. progress, when given, is called after each step with the step counter
// (1 per single record, 2 per pair); merging stops when it returns false.
void MergeSorted(CompareSide& left, CompareSide& right, CompareLists& out,
                 const std::function<bool(qint64 counter)>& progress = {});

// The summary of a comparison: "Missing Files (a/b), Newer Files (c/d), Identical Files (e/f)".
QString CompareSummary(const std::array<qsizetype, 6>& counts);

// One comparison on a worker thread: both folders searched at once, each side sorted,
// then merged. The window polls it and takes its rows in batches.
class cCompareJob {
public:
    enum Phase { Searching, Loading, Merging, Finished, Stopped };

    cCompareJob(QString left, QString right, QString pattern, bool recurse);
    ~cCompareJob(); // stops and waits for the worker
    cCompareJob(const cCompareJob&) = delete;
    cCompareJob& operator=(const cCompareJob&) = delete;

    // Starts the worker; onEnd, when given, is called on the worker thread when it ends.
    void start(std::function<void()> onEnd = {});
    // Stops at the next entry of the search or record of the merge; returns at once.
    void stop();
    // Waits for the worker thread.
    void wait();

    Phase phase() const { return m_phase.load(); }
    // The folder the search is in ("" when not searching).
    QString searchingFolder() const;
    qint64 total() const { return m_total.load(); }
    // The last merge counter that was a multiple of 1000 (0 before).
    qint64 loadedMark() const { return m_loadedMark.load(); }
    // Moves the rows merged since the last call into out (appended per list);
    // true when there were any.
    bool takeRows(CompareLists& out);

private:
    void run();
    void flush(CompareLists& local);

    QString m_left, m_right, m_pattern;
    bool m_recurse;
    std::atomic_bool m_keepGoing{true};
    std::atomic<Phase> m_phase{Searching};
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_loadedMark{0};
    mutable std::mutex m_mutex;
    QString m_folder;
    CompareLists m_ready;
    std::function<void()> m_onEnd;
    std::thread m_thread;
};

// After a copy: the files whose copy landed in target (the target file exists with
// the source's size and time).
bool CopyLanded(const QString& source, const QString& target);
// After a delete: the file is gone.
bool DeleteLanded(const QString& path);
// True when every level of rel (a relative folder ending with "/") that exists below
// root is a real folder, not a link: a copy into root + rel then stays inside root.
bool FolderInside(const QString& root, const QString& rel);
// True when the file operations engine would take name (in folder) as exactly that
// file: a name with "*" or "?" is read by the engine as a pattern, so it is only safe
// when that pattern matches nothing else in the folder.
bool NameIsExact(const QString& folder, const QString& name);

// One result list for a view: four columns "File Name", "Path", "Size (Bytes)",
// "Modified", icons by name, done rows greyed and struck out and not selectable.
class cCompareListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static constexpr int kColumns = 4;
    // Sort kinds of the columns, as mmListViewSort numbers them.
    static int ColumnKind(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void Append(std::vector<CompareFile>&& rows);
    void Clear();
    const CompareFile& File(int row) const { return m_rows[size_t(row)]; }
    qsizetype Count() const { return qsizetype(m_rows.size()); }
    void SetDone(int row);
    // Sorts by column as its kind, in order (0 ascending, 1 descending); stable, and
    // selections and the current row follow their rows.
    void Sort(int column, int order);
    void SetFont(const QFont& font) { m_font = font; }

private:
    QIcon iconFor(const QString& name) const;
    std::vector<CompareFile> m_rows;
    QFont m_font;
    mutable QHash<QString, QIcon> m_icons;
};
