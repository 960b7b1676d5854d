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

// Copies the launchers of the installed applications (the system's applications
// folders, then the user's desktop, then the user's own applications folder, a later
// one replacing an earlier one of the same name) into targetFolder, replacing files
// of the same name. Entries the desktop's menus would not show (NoDisplay, Hidden,
// OnlyShowIn/NotShowIn against XDG_CURRENT_DESKTOP, a TryExec program that is
// missing) are left out; failures are skipped.
void CopyStartMenuShortcuts(const QString& targetFolder);
// The folders CopyStartMenuShortcuts reads, in that order.
QStringList StartMenuFolders();
// When the link folder holds more shortcuts than this, those with a category go into
// submenus by category.
constexpr int kUserMenuGroupAbove = 20;
// The submenu of a desktop entry's Categories ("" when it names no main category).
QString UserMenuGroup(const QStringList& categories);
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
    QString type, name, exec, url, icon, path, tryExec;
    QStringList categories, onlyShowIn, notShowIn;
    bool terminal = false, noDisplay = false, hidden = false;
};
DesktopEntry ReadDesktopEntry(const QString& file);
// Whether the desktop's menus show the entry on the desktops named by currentDesktops
// (XDG_CURRENT_DESKTOP: names separated by ':').
bool ShownInMenus(const DesktopEntry& entry, const QString& currentDesktops);
// Writes a shortcut to target (a program, a file, a folder or an address) named
// name into folder; gives the file made, or empty.
QString WriteShortcut(const QString& folder, const QString& name, const QString& target);
// The program and arguments of an entry's Exec line; empty when it cannot be read.
QStringList SplitDesktopExec(const DesktopEntry& entry, const QString& file);
// An executable program file (not a library), following links.
bool IsProgramFile(const QString& path);
