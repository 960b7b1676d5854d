#pragma once
// Operations on item-ID lists for the windows: measure, walk, copy, cut, join,
// convert to and from paths, bind to folders and build display names. Lists are
// values (biv::ItemIdList): "freeing" one just empties the variable.
#include "platform/ItemIdList.h"
#include "platform/Namespace.h"

#include <QByteArray>
#include <QString>

class QWidget;

namespace mmShellMacro {

using biv::ItemIdList;
using biv::ShellFolder;

ShellFolder GetDesktopShellFolder();

int GetItemIDSize(const ItemIdList& pidl);
ItemIdList GetNextItemID(const ItemIdList& pidl);
int GetItemIDCount(const ItemIdList& pidl);
int GetPIDLSize(const ItemIdList& pidl);
ItemIdList CopyPIDL(const ItemIdList& pidl);
// Empties the variable and gives the empty value, for "pidl = FreePIDL(pidl)".
ItemIdList FreePIDL(ItemIdList& pidl);
// A one-item list of the n-th item (1-based; -1 or past the end: the last).
ItemIdList GetItemIDAt(const ItemIdList& pidl, int n);
// All items but the last; none when the list is empty and bAllowEmpty is false. With
// bFreeInput the caller's variable is emptied.
ItemIdList GetParentPidl(ItemIdList& pidl, bool bAllowEmpty, bool bFreeInput);
ItemIdList CombinePidls(ItemIdList& first, ItemIdList& second, bool bFreeFirst, bool bFreeSecond);

// The file-system path with a trailing separator; empty for places that have none.
QString GetPathFromPidl(const ItemIdList& pidl);
ItemIdList GetSpecialFolderPidl(QWidget* owner, int folder);
ItemIdList ParsePathToPidl(QWidget* owner, const QString& text);
// ParsePathToPidl, or, for a path the parser refuses, the walk by display names from
// its drive; none for an empty or unknown path. A trailing separator is ignored.
ItemIdList PathToPidl(QWidget* owner, const QString& path);
QByteArray PidlToBytes(const ItemIdList& pidl);

QString GetItemDisplayName(const ShellFolder& folder, const ItemIdList& rel, int nameFlags);
// The folder of a child (relative) list; the desktop when it cannot be bound.
ShellFolder BindToFolder(const ShellFolder& parent, const ItemIdList& rel);
ShellFolder GetSpecialFolderObject(int folder, bool bAllowEmpty);
ItemIdList FindChildByName(const ItemIdList& parent, const QString& name);
ItemIdList FindChildPidl(const ItemIdList& parent, const QString& name);
bool CanEnumFolder(QWidget* owner, const ItemIdList& pidl);
bool CanEnumPath(QWidget* owner, const QString& path);
// Where an existing folder lies in the namespace ("Desktop\Computer\...\docs").
QString GetNamespacePath(const QString& path);
// The hierarchy text of a list: each level's in-folder name followed by "\".
QString GetHierarchyText(const ItemIdList& pidl);

} // namespace mmShellMacro
