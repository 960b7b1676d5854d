#include "mmSysImlLv.h"

#include <QTreeWidget>

namespace mmSysImlLv {

// Selection helpers over a list's top-level items by position; a position outside the list selects
// nothing, and a null list does nothing or gives 0 or -1.
int GetSelectedListCount(QTreeWidget* list) {
    return list ? int(list->selectedItems().size()) : 0;
}

void SelectAllListItems(QTreeWidget* list) {
    if (list)
        list->selectAll();
}

void SetListItemState(QTreeWidget* list, int index, bool selected) {
    if (!list)
        return;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (index == -1 || i == index)
            list->topLevelItem(i)->setSelected(selected);
}

int GetNextListItem(QTreeWidget* list, int start) {
    if (!list)
        return -1;
    // Scans forward only; selected items before start are never found.
    for (int i = start + 1; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

} // namespace mmSysImlLv
