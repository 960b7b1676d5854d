#pragma once
// The order of a folder's rows: folders first, then by the chosen column compared
// by its typed value (never by the shown text), names in natural order as ties.
#include "FolderEntry.h"

#include <Qt>

struct cSortSpec {
    int column = 0; // cFolderModel's columns: 0 name, 1 size, 2 type, 3 modified
    Qt::SortOrder order = Qt::AscendingOrder;
    bool operator==(const cSortSpec&) const = default;
};

// < 0 when a goes before b.
int compareEntries(const cFolderEntry& a, const cFolderEntry& b, const cSortSpec& sortKey);

// Sorts rows in place; resolves lazy types first when sorting by type.
void sortEntries(cFolderEntries& rows, const cSortSpec& sortKey);

// The permutation that sorts rows: result[i] is the index in rows of the row that
// goes to place i. Rows are not changed.
std::vector<int> sortOrder(const cFolderEntries& rows, const cSortSpec& sortKey);
std::vector<int> sortOrder(const std::vector<const cFolderEntry*>& rows, const cSortSpec& sortKey);

// sortOrder for rows made of runs already in order: runEnds are the ends of the runs
// (rows past the last end are sorted first). The runs are merged, a big folder's on a
// few threads at once, each merging the rows of one stretch of the order.
std::vector<int> sortOrderOfRuns(const std::vector<cFolderEntry>& rows, const std::vector<size_t>& runEnds,
                                 const cSortSpec& sortKey);
