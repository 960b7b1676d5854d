#pragma once
// Folder comparison without windows: the search of both folders, the sort by key and
// the merge into the six result lists, run off the UI thread; the list model the
// comparison window shows; the checks that tell which copies and deletes landed.
#include "paths/mmFileFind.h"

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QWidget;

// Opens the comparison window owned by owner (the main window) for two folders and
// shows it without waiting; an open comparison window is reused.
void ShowCompareDirs(QWidget* owner, const QString& left, const QString& right);

// One file of a comparison as the window and its copies and deletes use it.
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

struct CompareStore;

// A folder read by a comparison. Its files' names (as the bytes the system gave) and
// their keys (the names folded for comparing without regard to case) are kept in one
// piece of text; nothing is decoded until a row is shown.
struct CompareFolder {
    QString rel;          // below the compared folder, with its trailing "/" ("" for the folder itself)
    std::string relBytes; // the same as bytes
    std::string relKey;   // folded
    std::string text;     // the names and keys of its files
    int rank = 0;         // the same for folders of the same key, on both sides; in key order
    int side = 0;
    const CompareStore* store = nullptr;
};

// One file found: its folder, where its name and key lie in the folder's text, its
// size and its time in whole seconds since the epoch. The size and time are read for
// files that have a twin to compare with; for the others when they are first wanted.
struct CompareEntry {
    enum Details : quint8 { Unknown, Known, Gone, Asked };
    const CompareFolder* folder = nullptr;
    quint32 nameOff = 0, nameLen = 0, keyOff = 0, keyLen = 0;
    mutable qint64 size = 0;
    mutable qint64 modified = 0;
    mutable Details details = Unknown;
    bool link = false;   // a link to a file (its size and time are the file's)
    quint64 keyHead = 0; // the key's first 8 bytes, most significant first: orders most keys alone
    std::string_view name() const { return {folder->text.data() + nameOff, nameLen}; }
    std::string_view key() const { return {folder->text.data() + keyOff, keyLen}; }
    QString nameText() const {
        return QString::fromLocal8Bit(QByteArrayView(name().data(), qsizetype(nameLen)));
    }
};

// Orders keys of files: as their bytes, unsigned.
inline int CompareKeys(const CompareEntry& a, const CompareEntry& b) {
    if (a.keyHead != b.keyHead)
        return a.keyHead < b.keyHead ? -1 : 1;
    return a.key().compare(b.key());
}

// Both sides of a comparison: each side's folders and its files in key order (folder
// key, name key, then the exact folder and name, so that names differing only in case
// keep one order). Rows of the result lists point into it.
struct CompareStore {
    QByteArray roots[2]; // the compared folders, with their trailing "/"
    std::vector<std::unique_ptr<CompareFolder>> folders[2];
    std::vector<CompareEntry> entries[2];
};

// Reads the size and time of those of entries (files of side of store, in folder
// order) that are not known yet, a folder at a time; a file that is gone by then is
// marked so.
void LoadCompareDetails(const CompareStore& store, int side, const std::vector<const CompareEntry*>& entries);

// One row of a result list: the file, its twin on the other side (for newer and
// identical files) and its done mark.
struct CompareRow {
    const CompareEntry* entry = nullptr;
    const CompareEntry* twin = nullptr;
    bool done = false;
};

// The six lists of a comparison (or a batch of them) with the store their rows point into.
struct CompareLists {
    std::shared_ptr<const CompareStore> store;
    std::array<std::vector<CompareRow>, 6> lists;
    std::vector<CompareRow>& operator[](size_t k) { return lists[k]; }
    const std::vector<CompareRow>& operator[](size_t k) const { return lists[k]; }
};

// Reads both folders (recurse: with their subfolders) on a pool of threads (threads <= 0:
// as many as suit the machine) and puts each side in key order. Takes the files whose
// name matches pattern, as FindFiles does: a link to a file counts as that file, links
// to folders, broken links and special files are left out, and folders whose name
// begins with "." are not entered. Gives null once keepGoing turns false.
// enteringFolder is called from the pool's threads.
std::shared_ptr<CompareStore>
SearchCompareTrees(const QString& left, const QString& right, const QString& pattern, bool recurse,
                   const std::atomic_bool& keepGoing,
                   const std::function<void(const QString&)>& enteringFolder = {}, int threads = 0);

// The files of one folder as SearchCompareTrees finds them, in key order.
bool SearchCompareFolder(const QString& folder, const QString& pattern, bool recurse,
                         std::vector<CompareFile>& out, const std::atomic_bool& keepGoing);

// Merges the two sides of store into the six lists, in key order. Files pair on their
// key; where a key stands for several files on one side, exact twins pair, and what is
// left pairs only when one file of the key is left on each side. The sizes and times of
// paired files are read then, on a pool of threads (threads as for SearchCompareTrees);
// a pair whose file is gone by then leaves its twin missing. Stops early once keepGoing (when given) turns
// false.
void MergeCompareStore(CompareStore& store, CompareLists& out, const std::atomic_bool* keepGoing = nullptr,
                       int threads = 0);

// The summary of a comparison: "Missing Files (a/b), Newer Files (c/d), Identical Files (e/f)".
QString CompareSummary(const std::array<qsizetype, 6>& counts);

// One comparison on a worker thread: both folders searched at once and put in key
// order, then merged. The window polls it and takes the lists once merged.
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
    // Stops job and lets it end on its own, without waiting for it here (its worker may be
    // held up by a folder that does not answer): onEnd is no longer called once this
    // returns, and the job is freed when its worker ends.
    static void Retire(std::unique_ptr<cCompareJob> job);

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
    std::mutex m_endMutex; // onEnd runs under it, and Retire takes it away under it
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

    // Adds rows pointing into store (which the model then keeps). A row's size and time
    // are read when it is first shown or sorted by them.
    void Append(const std::shared_ptr<const CompareStore>& store, std::vector<CompareRow>&& rows);
    void Clear();
    // The row as copies and deletes use it (size and time as far as read).
    CompareFile File(int row) const;
    bool IsDone(int row) const { return m_rows[size_t(row)].done; }
    qsizetype Count() const { return qsizetype(m_rows.size()); }
    void SetDone(int row);
    // Sorts by column as its kind, in order (0 ascending, 1 descending); stable, and
    // selections and the current row follow their rows. Sizes and times not read yet
    // are read first, off the UI thread; done is called once sorted.
    void Sort(int column, int order, std::function<void()> done = {});
    void SetFont(const QFont& font) { m_font = font; }

private:
    QIcon iconFor(const QString& name) const;
    // Reads the details of e soon, with those of the other rows painted.
    void askDetails(const CompareEntry& e) const;
    // Reads the details of entries on a thread of its own, then tells the views and calls then.
    void loadDetails(std::vector<const CompareEntry*> entries, std::function<void()> then);
    // Reads the details of the rows painted since the last read, when none runs.
    void loadAsked();
    std::vector<CompareRow> m_rows;
    std::vector<std::shared_ptr<const CompareStore>> m_stores;
    mutable std::vector<const CompareEntry*> m_asked;
    mutable bool m_askPosted = false;
    bool m_askLoading = false; // a read of painted rows runs
    QFont m_font;
    mutable QHash<QString, QIcon> m_icons;
};
