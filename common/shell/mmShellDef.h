#pragma once
// What the desktop knows about a file, folder or place: its icon and icon index, its
// attribute bits, its display name and its type name. A target is a path or an
// item-ID list.
#include "platform/ItemIdList.h"

#include <QIcon>
#include <QString>

class cSysImageList;

namespace mmShellDef {

// What to fill in.
constexpr unsigned GFI_LARGEICON = 0x0;
constexpr unsigned GFI_SMALLICON = 0x1;
constexpr unsigned GFI_OPENICON = 0x2;
constexpr unsigned GFI_USEFILEATTRIBUTES = 0x10;
constexpr unsigned GFI_ICON = 0x100;
constexpr unsigned GFI_DISPLAYNAME = 0x200;
constexpr unsigned GFI_TYPENAME = 0x400;
constexpr unsigned GFI_ATTRIBUTES = 0x800;
constexpr unsigned GFI_SYSICONINDEX = 0x4000;

struct ShellFileInfo {
    QIcon icon;
    int iconIndex = 0;
    quint32 attributes = 0;
    QString displayName;
    QString typeName;
    bool ok = false;
};

inline bool IsSuccess(int code) {
    return code >= 0;
}

ShellFileInfo GetShellFileInfo(const QString& path, unsigned flags);
ShellFileInfo GetShellFileInfo(const biv::ItemIdList& pidl, unsigned flags);

quint32 GetShellAttributes(const QString& path);
quint32 GetShellAttributes(const biv::ItemIdList& pidl);
QString GetDisplayName(const QString& path);
QString GetDisplayName(const biv::ItemIdList& pidl);
// The type name; with GFI_USEFILEATTRIBUTES by the name alone. Empty for unknown types.
QString GetTypeName(const QString& path, unsigned flags = 0);
QString GetTypeName(const biv::ItemIdList& pidl, unsigned flags = 0);
// The type name for lists: the name's type, else the extension in capitals followed
// by the first word of the folder type name (or "File"): "XYZ File".
QString GetTypeNameText(const QString& path);

cSysImageList* GetSysImageList(unsigned flags = GFI_SMALLICON);
int GetSysIconIndex(const QString& path, unsigned flags = 0);
int GetSysIconIndex(const biv::ItemIdList& pidl, unsigned flags = 0);

} // namespace mmShellDef
