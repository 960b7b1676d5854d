#pragma once
// The folder picker: a tree of the namespace from a root, expanded as the user opens
// it; gives the chosen folder's item-ID list.
#include "platform/ItemIdList.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mmBrowse {
constexpr int BIF_RETURNONLYFSDIRS = 0x1; // only folders with a path can be chosen
}

class cFolderPicker : public QDialog {
    Q_OBJECT
public:
    cFolderPicker(const QString& title, int flags, const biv::ItemIdList& root, QWidget* owner = nullptr);
    // Opens the tree down to a folder below the root and selects it.
    bool selectPath(const QString& path);
    biv::ItemIdList selectedPidl() const;

private:
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const biv::ItemIdList& abs);
    void fill(QTreeWidgetItem* item);
    void updateOk();
    int m_flags;
    QTreeWidget* m_tree;
    QPushButton* m_ok;
};

// Shows the picker modally; the chosen folder's list, or none when cancelled. An
// empty root means the desktop; initialPath, when given, is selected first.
biv::ItemIdList BrowseForFolder(QWidget* owner, const QString& title, int flags,
                                const biv::ItemIdList& root = {}, const QString& initialPath = {});
