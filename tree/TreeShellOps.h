#pragma once
// The folder commands of the tree's node menu, each behind one function so that the
// way they are carried out (dialogs, the file operations engine, launchers) can be
// swapped as a whole. Each shows its own errors to the user.
#include <QString>

class QWidget;

namespace biv::tree::shellops {

// Opens the folder with the desktop's file manager.
bool openFolder(const QString& path, QWidget* parent);
// Starts the user's terminal in the folder.
bool openTerminal(const QString& path, QWidget* parent);
// Asks for a name and creates that folder in parent; the name made, or empty.
QString newFolder(const QString& parentPath, QWidget* parent);
// Asks for a new name and renames the folder; the new path, or empty.
QString renameFolder(const QString& path, QWidget* parent);
// Moves the folder to the Trash; true when it went.
bool trashFolder(const QString& path, QWidget* parent);
// Shows the folder's properties in a window of its own.
void showProperties(const QString& path, QWidget* parent);

// Why a name typed for a folder cannot be used; empty when it can.
QString folderNameProblem(const QString& name);

} // namespace biv::tree::shellops
