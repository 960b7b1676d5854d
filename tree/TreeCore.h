#pragma once
// The folder tree's non-window parts: listing a folder's sub-folders with what a
// node needs to show them, the order they are shown in, hierarchy texts, and the
// refresh queue. Nothing here touches widgets, so listing can run on a worker thread.
#include "platform/ItemIdList.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace biv::tree {

// Which picture a node shows.
enum class NodeIcon {
    Desktop,
    Home,
    Computer,
    Network,
    Drive,
    RemovableDrive,
    OpticalDrive,
    NetworkDrive,
    Folder
};

// One sub-folder of a listed folder.
struct ChildFolder {
    ItemIdList rel;    // one item, relative to the listed folder
    QString name;      // its in-folder display name, the node's text
    quint32 attrs = 0; // ItemAttr bits
    NodeIcon icon = NodeIcon::Folder;
    bool ready = true; // false for a drive without a medium
};

struct FolderListing {
    bool listed = false; // the folder could be read
    QList<ChildFolder> children;
};

// The sub-folders of a folder, hidden ones included, in the order the tree shows
// them: the desktop's own places and the drives keep their order, folders follow in
// natural order. Reads the disk: callable from any thread.
FolderListing listSubfolders(const ItemIdList& abs);

// What a node shows for the item itself: its name, attributes and picture.
ChildFolder describe(const ItemIdList& abs);

// True when the folder can be opened for listing now; a drive without a medium
// cannot and is not touched.
bool canList(const ItemIdList& abs);

// Names compared the way people read them: runs of digits by value, the rest
// without regard to case ("file2" before "File10"). Exact comparison breaks ties.
int naturalCompare(const QString& a, const QString& b);

// One trailing "\" removed.
QString stripHierSeparator(const QString& hier);

// True when hier names the folder prefix or a folder below it: the match must end
// at a "\" ("Data" covers "Data\Sub" but not "Database"). Exact, as names are.
bool hierCovers(const QString& prefix, const QString& hier);

// True when a path lies in a Trash folder (the home Trash, or a mount's
// .Trash/.Trash-uid folder).
bool isInTrash(const QString& path);

// Every list under which a file-system folder can be shown: below its drive
// (first), below Home, below the Desktop.
QList<ItemIdList> placesOf(const QString& path);

// The refresh queue: hierarchy texts of folders waiting to be read again. A text
// already covered by a queued one is not added; adding a text drops the queued
// texts it covers.
class cColShell {
public:
    void Add(const QString& hier);
    bool isEmpty() const { return m_items.isEmpty(); }
    int Count() const { return int(m_items.size()); }
    QString takeFirst() { return m_items.takeFirst(); }
    QStringList items() const { return m_items; }
    void clear() { m_items.clear(); }

private:
    QStringList m_items;
};

} // namespace biv::tree
