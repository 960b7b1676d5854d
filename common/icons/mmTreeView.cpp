/*
 * Null-tolerant steps through a tree widget's items, and a four-bit overlay number kept in column
 * 0 under OverlayRole.
 */
#include "mmTreeView.h"

#include <QTreeWidget>

namespace mmTreeView {

QTreeWidgetItem* GetTreeRoot(QTreeWidget* tree) {
    return tree ? tree->topLevelItem(0) : nullptr;
}
QTreeWidgetItem* GetTreeChild(QTreeWidgetItem* item) {
    return item ? item->child(0) : nullptr;
}

QTreeWidgetItem* GetTreeNextSibling(QTreeWidgetItem* item) {
    if (!item)
        return nullptr;
    if (QTreeWidgetItem* p = item->parent())
        return p->child(p->indexOfChild(item) + 1);
    QTreeWidget* t = item->treeWidget();
    return t ? t->topLevelItem(t->indexOfTopLevelItem(item) + 1) : nullptr;
}

QTreeWidgetItem* GetTreeSelected(QTreeWidget* tree) {
    if (!tree)
        return nullptr;
    const auto sel = tree->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

void SetTreeItemOverlay(QTreeWidgetItem* item, int overlay) {
    if (item)
        item->setData(0, OverlayRole, overlay & 0xF);
}

int GetTreeItemOverlay(QTreeWidgetItem* item) {
    return item ? item->data(0, OverlayRole).toInt() : 0;
}

} // namespace mmTreeView
