#pragma once
// The User menu: the programs of the program's folder and the shortcuts the user
// keeps in LinkFolder. Shortcuts are desktop entries (.desktop files); programs are
// the executable files of the folder.
#include <QString>
#include <QStringList>
#include <functional>

class BivIconMenu;
class QWidget;

// Gives the 1-based position of the item's icon in the menu's image list (0: none).
using MenuIconAdder = std::function<int(const QString& path)>;

// Copies the shortcuts of the user's desktop into targetFolder, replacing files of
// the same name; failures are skipped.
void CopyStartMenuShortcuts(const QString& targetFolder);
// Adds the programs ("*.exe") or shortcuts ("*.lnk") of folder to the User menu.
void AddUserMenuItems(BivIconMenu& menu, const QString& folder, const QString& pattern,
                      const MenuIconAdder& addIcon = {});
// Removes the shortcut items; program items stay.
void ClearUserMenu(BivIconMenu& menu);
bool HasUserMenuItems();
QStringList ShortcutKeys();
// Lets the user make a new shortcut in folder; true when the dialog could be shown.
bool RunNewShortcutWizard(const QString& folder, QWidget* parent);
// Gives a shortcut a new shown name (a desktop entry's Name, any other file's name).
bool RenameShortcut(const QString& file, const QString& newName);
// Opens the file of a chosen item: starts a program, a shortcut's program or
// address, or the file with its program. False when nothing could be started.
bool OpenUserMenuItem(const QString& path);

// ---- desktop entries ----
struct DesktopEntry {
    bool valid = false;
    QString type, name, exec, url, icon, path;
    bool terminal = false;
};
DesktopEntry ReadDesktopEntry(const QString& file);
// Writes a shortcut to target (a program, a file, a folder or an address) named
// name into folder; gives the file made, or empty.
QString WriteShortcut(const QString& folder, const QString& name, const QString& target);
// The program and arguments of an entry's Exec line; empty when it cannot be read.
QStringList SplitDesktopExec(const DesktopEntry& entry, const QString& file);
// An executable program file (not a library), following links.
bool IsProgramFile(const QString& path);
