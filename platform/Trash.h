#pragma once
// The Trash as other desktop programs keep it (the freedesktop.org Trash layout):
// $XDG_DATA_HOME/Trash for items on the home file system, $topdir/.Trash/$uid or
// $topdir/.Trash-$uid for items on other mounts.
#include <QString>

namespace biv::Trash {

// Returned when the item's file system has no usable Trash.
constexpr int kNoTrash = 100000;

// Moves one item into the Trash, writing its .trashinfo first. 0 on success, an
// errno, or kNoTrash; why receives a sentence on failure, trashedAs the item's path in
// the Trash's files/ folder on success.
int moveToTrash(const QString& path, QString* why = nullptr, QString* trashedAs = nullptr);

// The home Trash folder ($XDG_DATA_HOME/Trash).
QString homeTrash();

} // namespace biv::Trash
