/*
 * Builds a folder tree that is filled lazily. The desktop node sits at the top, and beneath it are
 * the home folder, a "Computador" node holding the mounted file systems, and the desktop's own
 * subfolders. Each node keeps its path and a loaded flag in item data roles. populate reads a
 * folder's subfolders the first time the folder is expanded, and itemForPath walks down by name,
 * populating each level on the way. Clicks and changes of the current node emit chosen with the
 * node's path.
 */
#include "FolderTree.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QStorageInfo>

namespace fonaro {

namespace {
// kPathRole holds the node's path (or kComputer); kLoadedRole tells whether its children were
// already read.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;
} // namespace

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);

    QFileIconProvider icons;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    auto root = new QTreeWidgetItem(this, {QString::fromUtf8("Área de Trabalho")});
    root->setIcon(0, icons.icon(QFileIconProvider::Desktop));
    root->setData(0, kPathRole, desktop);
    // The desktop and Computador nodes are marked loaded, so populate never reads them from disk;
    // their children are added here instead.
    root->setData(0, kLoadedRole, true);

    m_home = addFolder(root, QDir::homePath(), "Pasta pessoal");
    m_computer = new QTreeWidgetItem(root, {"Computador"});
    m_computer->setIcon(0, icons.icon(QFileIconProvider::Computer));
    m_computer->setData(0, kPathRole, QString(kComputer));
    m_computer->setData(0, kLoadedRole, true);
    // The root file system first, then every other mounted device.
    addFolder(m_computer, "/", "/")->setIcon(0, icons.icon(QFileIconProvider::Drive));
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        const QString root = v.rootPath();
        if (root == "/" || !v.isValid() || !v.isReady())
            continue;
        const QByteArray dev = v.device();
        // Only volumes backed by a /dev device or mounted under /media or /mnt are kept; a tmpfs
        // mounted elsewhere, for example, is dropped.
        if (!dev.startsWith("/dev/") && !root.startsWith("/media") && !root.startsWith("/mnt"))
            continue;
        addFolder(m_computer, root, root)->setIcon(0, icons.icon(QFileIconProvider::Drive));
    }
    // When the desktop folder is missing or is the home folder itself, its subfolders are not
    // listed, so home's contents do not appear twice.
    if (QFileInfo(desktop).isDir() && desktop != QDir::homePath()) {
        for (const QFileInfo& fi :
             QDir(desktop).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
            addFolder(root, fi.absoluteFilePath(), fi.fileName());
    }
    root->setExpanded(true);

    connect(this, &QTreeWidget::itemExpanded, this, &FolderTree::populate);
    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* it) { emit chosen(it ? it->data(0, kPathRole).toString() : QString()); });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* it) { emit chosen(it ? it->data(0, kPathRole).toString() : QString()); });
}

QString FolderTree::selectedName() const {
    const auto items = selectedItems();
    return items.isEmpty() ? QString() : items.first()->data(0, kPathRole).toString();
}

QTreeWidgetItem* FolderTree::addFolder(QTreeWidgetItem* parent, const QString& path, const QString& label) {
    static const QFileIconProvider icons;
    auto it = new QTreeWidgetItem(parent, {label});
    it->setIcon(0, icons.icon(QFileIconProvider::Folder));
    it->setData(0, kPathRole, path);
    it->setData(0, kLoadedRole, false);
    // Every unread folder gets an expand arrow before its contents are known; populate takes it
    // away when the folder turns out to be empty.
    it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return it;
}

void FolderTree::populate(QTreeWidgetItem* item) {
    if (!item || item->data(0, kLoadedRole).toBool())
        return;
    // The node is marked before reading, so a folder that cannot be read is not tried again; it
    // just yields no entries and loses its arrow.
    item->setData(0, kLoadedRole, true);
    const QString path = item->data(0, kPathRole).toString();
    const auto dirs =
        QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : dirs)
        addFolder(item, fi.absoluteFilePath(), fi.fileName());
    if (dirs.isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* FolderTree::itemForPath(const QString& path) {
    // For example, "/home/u/./docs/" becomes "/home/u/docs".
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString home = QDir::cleanPath(QDir::homePath());
    QTreeWidgetItem* node;
    QString base;
    // Paths in or under home are walked from the home node, and all others from the root file
    // system node, which is Computador's first child. The slash in the prefix test keeps
    // "/home/u2" from counting as under "/home/u".
    if (target == home || target.startsWith(home + "/")) {
        node = m_home;
        base = home;
    } else {
        node = m_computer->child(0);
        base = "/";
    }
    // With home "/home/u" and target "/home/u/a/b" the parts are "a" and "b"; the home folder
    // itself gives no parts and returns m_home.
    const QStringList parts = target.mid(base.size()).split('/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        node->setExpanded(true);
        populate(node);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (node->child(i)->text(0) == part)
                next = node->child(i);
        // A level that does not exist or cannot be read ends the walk with nullptr; the levels
        // opened on the way stay expanded.
        if (!next)
            return nullptr;
        node = next;
    }
    scrollToItem(node);
    return node;
}

void FolderTree::focusInEvent(QFocusEvent* e) {
    // Getting the focus selects nothing: a folder is chosen only by the user.
    const bool none = !currentIndex().isValid();
    m_quiet = true;
    QTreeWidget::focusInEvent(e);
    // If the base handler made an item current where there was none, and the focus did not come
    // from the mouse, the selection and the current item are cleared again.
    if (none && currentIndex().isValid() && e->reason() != Qt::MouseFocusReason) {
        selectionModel()->clear();
        setCurrentItem(nullptr);
    }
    m_quiet = false;
}

void FolderTree::mousePressEvent(QMouseEvent* e) {
    // A right click makes the node under the pointer current and emits chosen, and the event is
    // consumed so the base class never sees it. On empty space it does nothing.
    if (e->button() == Qt::RightButton) {
        if (QTreeWidgetItem* it = itemAt(e->position().toPoint())) {
            setCurrentItem(it);
            emit chosen(it->data(0, kPathRole).toString());
        }
        e->accept();
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

} // namespace fonaro
