#pragma once
// Small helpers on lists: counting, selecting and walking items.
class QTreeWidget;

namespace mmSysImlLv {
int GetSelectedListCount(QTreeWidget* list);
void SelectAllListItems(QTreeWidget* list);
// Selects (or clears) one item by position, or every item with index -1.
void SetListItemState(QTreeWidget* list, int index, bool selected);
// The position of the next selected item after start (-1: from the top); -1 when none.
int GetNextListItem(QTreeWidget* list, int start);
} // namespace mmSysImlLv
