#pragma once
// The main window. It holds the menus and, once they land, the two panels; its
// unload is the program's shutdown.
#include "mSettings.h"
#include "ui/BivIconMenu.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QMenu;

class fMain : public QMainWindow {
    Q_OBJECT
public:
    fMain();
    ~fMain() override;

    // The load sequence: placement, menus, fonts; shows the window.
    void Load();
    // Builds the fonts from the settings and hands them and the colours out.
    void ApplyFonts();
    // The Configuration command: the dialog on the given tab, then the fonts again
    // (after OK) and the User menu. Gives whether OK was pressed.
    bool ShowConfiguration(int tab = 0);
    void RebuildUserMenu();
    // What the settings store at exit.
    MainWindowPlacement Placement() const;
    BivIconMenu& IconMenu() { return m_iconMenu; }
    // Adds the icon of a file to the menu pictures (once per distinct icon) and gives
    // its 1-based position, 0 when there is none.
    int AddShellIconToList(const QString& path);
    QIcon MenuImage(int index) const;
    // Shows an address in the active panel; false while the window has no panels.
    bool NavigateActivePanel(const QString& address);

    QMenu* mnuFile = nullptr;
    QMenu* mnuUserMenu = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuFileExit = nullptr;
    QAction* mnuViewConfig = nullptr;
    QAction* mnuHelpSub[7] = {};

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void itemClicked(int item);
    void userMenuAboutToShow();

    BivIconMenu m_iconMenu;
    QStringList m_imlMenuKeys;
    QList<QIcon> m_imlMenu;
    bool m_unloading = false;
    bool m_unloaded = false;
};
