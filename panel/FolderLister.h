#pragma once
// Reads one folder off the UI thread: one readdir pass with one statx per entry
// (two for symbolic links), names, sizes, times and kinds, handing rows on in
// batches so that a slow or huge folder shows its first rows at once.
#include "FolderEntry.h"
#include "FolderSort.h"

#include <QString>
#include <atomic>
#include <functional>

struct cListOptions {
    bool showHidden = false;
    cSortSpec sort;
    int firstBatchMs = 40;     // rows read by then are shown at once
    int batchIntervalMs = 500; // each batch costs the views a layout of every row
};

struct cListResult {
    int error = 0; // errno of opening or reading the folder; 0 when listed
    bool cancelled = false;
    // Empty when every row came in one batch, already sorted. Otherwise the rows
    // came in reading order, the batches followed by rest, and order[i] is the index
    // (in that order) of the row that belongs at place i.
    std::vector<int> order;
    cFolderEntries rest;
};

// Lists folder, calling onBatch (on the calling thread) with each batch of rows.
cListResult listFolder(const QString& folder, const cListOptions& options, const std::atomic<bool>& cancel,
                       const std::function<void(cFolderEntries&&)>& onBatch);

// Reads one entry of a folder (a file that was added or changed); null when it is
// gone or filtered out (hidden).
cFolderEntryPtr statEntry(const QString& folder, const QString& name, bool showHidden);

// The natural, case-blind collation the rows are sorted with.
class QCollator;
QCollator makeNameCollator();

// The same collation making the keys rows keep (cNameKey), straight from the Unicode
// collation library: one key a name, no allocation for a short one. One per thread.
struct UCollator;
class cNameCollator {
public:
    cNameCollator();
    ~cNameCollator();
    cNameCollator(const cNameCollator&) = delete;
    cNameCollator& operator=(const cNameCollator&) = delete;
    cNameKey key(QStringView name) const;

private:
    UCollator* m_collator = nullptr;
};
