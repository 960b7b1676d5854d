#pragma once
// The main window: two folder browser panels side by side under a strip of three
// toolbars and the console box, with a movable split line between them. Every
// command of the menus and toolbars works on the active panel; its unload is the
// program's shutdown.
#include "icons/cImageList.h"
#include "mSettings.h"
#include "ui/BivIconMenu.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class BivFolderBrowser;
class cPanelTabs;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolBar;
class cSplitLine;

class fMain : public QMainWindow {
    Q_OBJECT
public:
    fMain();
    ~fMain() override;

    // The load sequence: toolbars, placement, panels, menu icons, fonts; shows the
    // window and sets the commands' states.
    void Load();
    // Builds the fonts from the settings and hands them and the colours out (to the
    // plug-ins loaded so far; the others get them through ApplyFontTo as they load).
    void ApplyFonts();
    void ApplyFontTo(QObject* plugin) const;
    // What the window's first paint does without: the menus' pictures, the User menu
    // and the plug-ins. Load starts it once the window shows both panels' folders (or
    // after a while at the latest); opening a menu or the User button runs it at once.
    // Later calls do nothing.
    void FinishStartup();
    // The start's work is done: the menus' pictures, the User menu and the plug-ins.
    bool StartupFinished() const { return m_startupFinished && m_pluginsLoaded; }
    // The Configuration command: the dialog on the given tab, then the fonts and the
    // panels' folder options again (after OK) and the User menu. Gives whether OK was
    // pressed.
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

    // The panel at index 0 (left) or 1 (right); nullptr for any other index.
    BivFolderBrowser* GetBivBR(int index) const;
    // Shuts both panels down (at the end of the program).
    void TerminatePanels();
    // The tabs of side 0 (left) or 1 (right); the shown tab's panel is GetBivBR(side).
    cPanelTabs* PanelTabs(int side) const;
    // Every panel of both sides, the tabs not shown included.
    QList<BivFolderBrowser*> AllPanels() const;

    // Enabling and checking of the commands from the panels' state. The count is
    // the number of selected items (0: ask the active panel, which may then fill in
    // the file name); a negative count leaves Pack and Unpack as they are.
    void UpdateFileCommands(int& count, QString& file);
    void UpdatePackCommands(int count, const QString& file);
    void UpdateInternetCommands();
    void UpdateViewStyleChecks();

    // Makes panel i the active one (the other one inactive).
    void GoToFocus(int index);
    // The console box's history: selects an equal entry, else adds the text in order.
    void AddConsoleHistory(const QString& text);

    // The view style of a View menu item (0..4), and the item of a style.
    static int StyleOfViewItem(int item);
    static int ViewItemOfStyle(int style);
    // Left width, right width and the right panel's left edge for an inner width and
    // a split percentage.
    struct SplitGeometry {
        int left = 0, right = 0, rightX = 0;
    };
    static SplitGeometry ComputeSplit(int innerWidth, double splitFactor);
    // The split percentage a drag line released at x gives (5..95).
    static int SplitFactorAt(int x, int innerWidth);
    // The tip's text for a drag line at x ("37.5 %").
    static QString SplitTipText(int x, int innerWidth);

    // Plug-in calls requested by a panel and run by Timer2.
    enum { ActionNone = 0, ActionFtp = 1, ActionArchive = 2 };
    int PendingAction = ActionNone;
    QString PendingUrl;

    // Menus.
    QMenu* mnuFile = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuCmd = nullptr;
    QMenu* mnuUserMenu = nullptr;
    QMenu* mnuInternet = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuFileOperation[8] = {};
    QAction* mnuFileExit = nullptr;
    QAction* mnuEditOperation[6] = {};
    QAction* mnuCmdCompDir = nullptr;
    QAction* mnuCmdPrint = nullptr;
    QAction* mnuCmdSaveAs = nullptr;
    QAction* mnuCmdFavorite[2] = {};
    QAction* mnuCmdNetDrive[2] = {};
    QAction* mnuCmdFind = nullptr;
    QAction* mnuCmdConsole = nullptr;
    QAction* mnuCmdPack[2] = {};
    QAction* mnuInternetSub[7] = {}; // 2..6
    QAction* mnuViewConfig = nullptr;
    QAction* mnuViewJobs = nullptr;
    QAction* mnuViewHidden = nullptr;
    QAction* mnuViewGo[11] = {};
    QAction* mnuViewStyle[5] = {};
    // View > Tabs: 0 new, 1 close, 2 reopen, 4 next, 5 previous, 6 move left, 7 move
    // right, 9 rename, 10 lock (3 and 8 are separators).
    QMenu* mnuViewTabs = nullptr;
    QAction* mnuViewTab[11] = {};
    QAction* mnuHelpSub[7] = {};

    // Controls.
    QWidget* panelArea = nullptr; // the window's inner area
    QWidget* Picture2 = nullptr;  // the toolbar strip
    QToolBar* tBarCmd = nullptr;
    QToolBar* tBarInt = nullptr;
    QToolBar* tBarView = nullptr;
    QComboBox* cmbConsole = nullptr;
    BivFolderBrowser* BivFolderBrowser1[2] = {};
    QWidget* InVisLine = nullptr; // the split line (it takes the mouse for dragging)
    QWidget* DragLine = nullptr;
    QLineEdit* txtTip = nullptr;
    QWidget* Picture1[2] = {};
    QTimer Timer1;                       // lets events run while a plug-in call works
    QList<QWidget*> m_windowsBeforeCall; // the owned windows shown when a plug-in call began
    QTimer Timer2;                       // runs the deferred plug-in call
    cImageList imlMenu;
    cImageList imlTBar;

    // A toolbar button by its key ("GoBack"), nullptr when none.
    QAction* ToolbarButton(const QString& key) const;

    // Lays the strip and the panels out (the window's resize handler).
    void Form_Resize();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class cSplitLine;
    void buildMenus();
    void buildToolbars();
    void buildPanelArea();
    void connectPanel(int index, BivFolderBrowser* panel);
    BivFolderBrowser* makePanel(int side);
    void onCurrentTabChanged(int side, BivFolderBrowser* now, BivFolderBrowser* before);
    void tabCommand(int item);
    void updateTabCommands();
    void restoreTabs(int side);
    void SetupToolbars();
    void SetupMenuIcons();
    void setEditMenuEnabled(bool enabled);
    void setMenuEnabled(QMenu* menu, bool enabled);
    int panelIndexOf(const QWidget* w) const;
    // Gives the panel the keyboard.
    void focusPanel(BivFolderBrowser* panel);
    // Whether w lies in a panel's list of files.
    static bool inFolderList(const QWidget* w);
    int otherPanel() const;
    BivFolderBrowser* activePanel() const;
    QString folderOf(int panel) const;
    // Sends a key (with Ctrl when ctrl) to the widget that has the keyboard focus, as
    // if the user had pressed it. Gives whether a widget took the key.
    bool sendKeyToFocus(int key, bool ctrl, QAction* sender);

    // Handlers.
    void onFocusChanged(QWidget* old, QWidget* now);
    void panelGotFocus(int index);
    void panelLostFocus(int index);
    void onPanelProperty(int index, const QString& title, bool back, bool forward, bool up);
    void onOpenURL(int index, const QString& url);
    void onOpenArchive(const QString& path);
    void onOpenFTP(const QString& url);
    void onNotifySelection(int index, int count, const QString& file);
    void timer2Tick();
    void fileOperation(int index);
    void editOperation(int index);
    void viewGo(int index);
    void viewStyle(int item);
    void swapPanels();
    void goToNextPanel();
    void toolbarClicked(QAction* button);
    void consoleEnter();
    void splitMouseDown(const QPoint& pos);
    void splitMouseMove(const QPoint& pos, Qt::MouseButtons buttons);
    void splitMouseUp();
    void itemClicked(int item);
    void userMenuAboutToShow();
    void userMenuButton();

    // Commands that drive the plug-ins and the desktop's tools.
    void cmdCompareDirs();
    void cmdPack();
    void cmdUnpack();
    void cmdCheckMail(bool view);
    void cmdFtp();
    void cmdSendFiles();
    void cmdConsole();
    void cmdFind();
    void cmdNetDrive(bool connect);
    void startMount(const QString& gio, const QString& address);
    void cmdAboutPlugIns();
    void runConsoleCommand(const QString& text);
    bool beginPluginCall();
    void endPluginCall();

    BivIconMenu m_iconMenu;
    cPanelTabs* m_tabs[2] = {};
    bool m_urlBoxFocused[2] = {false, false};
    bool m_loaded = false;
    bool m_refreshQueued = false;
    bool m_unloading = false;
    bool m_unloaded = false;
    bool m_panelsTerminated = false;
    bool m_fontsMade = false;
    bool m_startupFinished = false;
    QTimer m_finishStartup; // waits for the first paint with both panels listed
    bool m_pluginsLoaded = false; // their libraries are mapped on a thread of their own
    int m_finishWaits = 0;
    bool panelsListed() const;
    // Closing while jobs run.
    void askToCancelJobs();
    void closeAfterJobs();
    bool m_closingForJobs = false;
    bool m_closeAnyway = false;
    QPointer<QWidget> m_jobsQuestion;
};
