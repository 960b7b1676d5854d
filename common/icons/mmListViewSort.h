#pragma once
// Sorting a list by one column as dates, numbers or texts. Dates and numbers are
// the values stored with the item (SetSortValue, or a date or number given as the
// item's display data), never parsed back from the text shown.
#include <QVariant>

class QTreeWidget;
class QTreeWidgetItem;

namespace mmListViewSort {

constexpr int SortRole = Qt::UserRole + 0x5A;
constexpr int kDate = 0;
constexpr int kNumber = 1;
constexpr int kText = 3;
constexpr int kAscending = 0;
constexpr int kDescending = 1;

// Stores the value an item sorts by in a column (a QDateTime or a number).
void SetSortValue(QTreeWidgetItem* item, int column, const QVariant& value);

// Sorts the list's items by column (0 the item text) as kind (kDate, kNumber, kText)
// in order (kAscending, kDescending); any other kind leaves the list as it is. Empty
// texts and missing numbers or dates come first ascending (last descending); items
// that compare equal keep their order. The
// list's own sorting is turned off; selection and current item stay.
void SortListView(QTreeWidget* list, int column, int kind, int order);

} // namespace mmListViewSort
