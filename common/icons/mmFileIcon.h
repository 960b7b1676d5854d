#pragma once
// Icons of files, folders and places as the desktop's icon theme shows them, and the
// process-wide system image list that numbers them: two items with the same icon
// have the same icon index.
#include "platform/ItemIdList.h"

#include <QIcon>
#include <QString>

class cImageList;

// The system image list: icon index -> icon. Index 0 is the icon of a plain file.
class cSysImageList {
public:
    static cSysImageList& instance();
    // The index of the icon with the theme name (added on first use).
    int indexFor(const QString& iconName);
    QIcon icon(int index) const;
    QString iconName(int index) const;
    int count() const;

private:
    cSysImageList();
    struct Private;
    Private* d;
};

namespace mmFileIcon {

// Icon kinds asked for.
constexpr unsigned kLargeIcon = 0x0;
constexpr unsigned kSmallIcon = 0x1;
constexpr unsigned kOpenIcon = 0x2;
constexpr unsigned kUseFileAttributes = 0x10; // by name only: the file need not exist

// The theme icon name of a path or of an item-ID list ("folder", "text-x-generic",
// "drive-harddisk", "computer"...).
QString IconNameOf(const QString& path, unsigned flags = 0);
QString IconNameOf(const biv::ItemIdList& pidl, unsigned flags = 0);

// The system icon index of a path or item-ID list.
int IconIndexOf(const QString& path, unsigned flags = 0);
int IconIndexOf(const biv::ItemIdList& pidl, unsigned flags = 0);

// The icon of a theme name, from the theme when it has one, else a built-in picture.
QIcon IconForName(const QString& iconName);

// Adds the item's icon to the list under the key "<icon index>A" (once per distinct
// icon) and gives its index in the list; 0 when there is no icon.
int AddShellIconToList(cImageList& list, const QString& path, unsigned extraFlags = 0);
int AddShellIconToList(cImageList& list, const biv::ItemIdList& pidl, unsigned extraFlags = 0);

// The item's icon, large or small.
QIcon GetShellIconPicture(const QString& path, bool large, unsigned extraFlags = 0);
QIcon GetShellIconPicture(const biv::ItemIdList& pidl, bool large, unsigned extraFlags = 0);

} // namespace mmFileIcon
