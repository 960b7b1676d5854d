#pragma once
// A tree of folders rooted at the desktop: the desktop's own folders, the home folder
// and "Computador" with the mounted file systems. Folders are read when opened. A node's
// name is its path; "Computador" is a node that names no folder.
#include <QTreeWidget>

namespace fonaro {

class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr char kComputer[] = "computer:///";

    explicit FolderTree(QWidget* parent = nullptr);
    // The name of the node that is selected now ("" when none).
    QString selectedName() const;
    // The node of a folder, opening the levels above it (nullptr when it is not reachable).
    QTreeWidgetItem* itemForPath(const QString& path);
    QTreeWidgetItem* computerItem() const { return m_computer; }
    QTreeWidgetItem* homeItem() const { return m_home; }

signals:
    // Every click on a node and every change of the selected node.
    void chosen(const QString& name);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    QTreeWidgetItem* addFolder(QTreeWidgetItem* parent, const QString& path, const QString& label);
    void populate(QTreeWidgetItem* item);

    QTreeWidgetItem* m_computer = nullptr;
    QTreeWidgetItem* m_home = nullptr;
    bool m_quiet = false;
};

} // namespace fonaro
