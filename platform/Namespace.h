#pragma once
// The namespace the folder views and trees walk: the Desktop (the desktop folder's
// items) with the children Home, Computer (one item per drive) and Network (network
// mounts), then ordinary folders, one name per level. Item-ID lists address it.
#include "ItemIdList.h"

#include <QList>
#include <QString>

namespace biv {

// Attribute bits of an item, numbered as the callers know them.
namespace ItemAttr {
constexpr quint32 CanCopy = 0x1;
constexpr quint32 CanMove = 0x2;
constexpr quint32 CanLink = 0x4;
constexpr quint32 CanRename = 0x10;
constexpr quint32 CanDelete = 0x20;
constexpr quint32 HasPropSheet = 0x40;
constexpr quint32 Link = 0x10000;
constexpr quint32 Share = 0x20000;
constexpr quint32 ReadOnly = 0x40000;
constexpr quint32 Hidden = 0x80000;
constexpr quint32 Stream = 0x400000;
constexpr quint32 Removable = 0x2000000;
constexpr quint32 FileSysAncestor = 0x10000000;
constexpr quint32 Folder = 0x20000000;
constexpr quint32 FileSystem = 0x40000000;
constexpr quint32 HasSubfolder = 0x80000000;
} // namespace ItemAttr

// What an enumeration lists.
namespace EnumFlag {
constexpr int Folders = 0x20;
constexpr int NonFolders = 0x40;
constexpr int IncludeHidden = 0x80;
} // namespace EnumFlag

// How a name is given.
namespace NameFlag {
constexpr int Normal = 0;
constexpr int InFolder = 1;
constexpr int ForParsing = 0x8000;
} // namespace NameFlag

// Special folder numbers understood by specialFolder().
namespace SpecialFolder {
constexpr int Desktop = 0;
constexpr int Programs = 2;
constexpr int Personal = 5;
constexpr int Favorites = 6;
constexpr int Startup = 7;
constexpr int Recent = 8;
constexpr int BitBucket = 10;
constexpr int StartMenu = 11;
constexpr int MyMusic = 13;
constexpr int MyVideo = 14;
constexpr int DesktopDirectory = 16;
constexpr int Drives = 17;
constexpr int Network = 18;
constexpr int Fonts = 20;
constexpr int Templates = 21;
constexpr int CommonStartMenu = 22;
constexpr int CommonPrograms = 23;
constexpr int CommonStartup = 24;
constexpr int CommonDesktopDirectory = 25;
constexpr int AppData = 26;
constexpr int LocalAppData = 28;
constexpr int InternetCache = 32;
constexpr int History = 34;
constexpr int System = 37;
constexpr int MyPictures = 39;
constexpr int Profile = 40;
} // namespace SpecialFolder

namespace Namespace {

// The desktop folder of the user (XDG_DESKTOP_DIR, else ~/Desktop).
QString desktopPath();

// The file-system path of an absolute list, without a trailing separator ("/" for
// the root); empty for places that are not in the file system (Computer, Network).
QString pathOf(const ItemIdList& abs);

// The absolute list of a path ("/" separators; a relative path is taken from the
// current folder). With mustExist the path must exist, else the result is null.
ItemIdList fromPath(const QString& path, bool mustExist = true);

// Parses a path, a file:// address or the parsing name of a virtual folder.
ItemIdList parse(const QString& text);

// The name of the item an absolute list names.
QString displayName(const ItemIdList& abs, int nameFlags = NameFlag::InFolder);

// Attribute bits (ItemAttr) of the item; 0 when it does not exist.
quint32 attributes(const ItemIdList& abs);

// The children of a folder as one-item relative lists, folders first, each group by
// name without regard to case.
QList<ItemIdList> children(const ItemIdList& abs, int enumFlags = EnumFlag::Folders | EnumFlag::NonFolders |
                                                                  EnumFlag::IncludeHidden);

// True when the item is a folder whose contents can be listed.
bool canEnumerate(const ItemIdList& abs);

// The first child whose in-folder display name equals name without regard to case;
// a relative one-item list, null when none.
ItemIdList findChild(const ItemIdList& parentAbs, const QString& name);

// Ordering of two relative items of one folder: folders first, then names.
int compareIds(const ItemIdList& parentAbs, const ItemIdList& a, const ItemIdList& b);

// The absolute list of a special folder; null when this system has none.
ItemIdList specialFolder(int number);

// "Desktop\Computer\File System (/)\home\" : the in-folder names of the desktop and
// of each level, each followed by "\".
QString hierarchyText(const ItemIdList& abs);

// Where an existing folder lies in the namespace: the hierarchy text of its drive
// followed by the rest of the path with "\" between levels; empty for anything else.
QString namespacePath(const QString& path);

// True when the folder at path holds at least one sub-folder (hidden ones count).
// Where the file system counts a folder's links, the count answers without reading
// (2: none, more: some); else (a count of 0 or 1) the folder is read up to the first
// sub-folder, a link to a folder counting as one. byLinkCount false always reads.
bool hasSubfolder(const QString& path, bool byLinkCount = true);

} // namespace Namespace

// A bound folder: the operations a view or tree needs of one folder.
class ShellFolder {
public:
    ShellFolder() : m_pidl(ItemIdList::desktop()) {} // the desktop
    explicit ShellFolder(const ItemIdList& abs) : m_pidl(abs) {}
    ItemIdList pidl() const { return m_pidl; }
    QString path() const { return Namespace::pathOf(m_pidl); }
    bool isValid() const {
        return !m_pidl.isNull() && (m_pidl.isDesktop() || Namespace::canEnumerate(m_pidl));
    }
    QList<ItemIdList> enumObjects(int flags) const { return Namespace::children(m_pidl, flags); }
    // The folder of a child (relative list) or of an absolute list (isAbsolute).
    ShellFolder bindToObject(const ItemIdList& rel) const { return ShellFolder(m_pidl + rel); }
    QString displayNameOf(const ItemIdList& rel, int flags = NameFlag::InFolder) const {
        return Namespace::displayName(m_pidl + rel, flags);
    }
    quint32 attributesOf(const ItemIdList& rel) const { return Namespace::attributes(m_pidl + rel); }
    int compareIds(const ItemIdList& a, const ItemIdList& b) const {
        return Namespace::compareIds(m_pidl, a, b);
    }

private:
    ItemIdList m_pidl;
};

} // namespace biv
