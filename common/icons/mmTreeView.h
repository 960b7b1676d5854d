#pragma once
// Walking a tree's items and their overlay numbers.
class QTreeWidget;
class QTreeWidgetItem;

namespace mmTreeView {
constexpr int OverlayRole = 0x0100 + 0x5B; // Qt::UserRole + 0x5B
QTreeWidgetItem* GetTreeRoot(QTreeWidget* tree);
QTreeWidgetItem* GetTreeChild(QTreeWidgetItem* item);
QTreeWidgetItem* GetTreeNextSibling(QTreeWidgetItem* item);
QTreeWidgetItem* GetTreeSelected(QTreeWidget* tree);
void SetTreeItemOverlay(QTreeWidgetItem* item, int overlay);
int GetTreeItemOverlay(QTreeWidgetItem* item);
} // namespace mmTreeView
