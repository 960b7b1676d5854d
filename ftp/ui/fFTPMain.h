#pragma once
// The FTP window: the remote side of one session. A file list of the current remote
// folder, a tree of the remote folders met so far, the address box, the session log
// in colour and the status bar, with the commands that drive the session.
#include "FTPSettings.h"
#include "RemoteSession.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAbstractItemView;
class QAction;
class QMimeData;
class QComboBox;
class QLabel;
class QListView;
class QStackedWidget;
class QMenu;
class QSplitter;
class QTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class fFTPProgress;

class fFTPMain : public QWidget, public IRemoteSessionUi {
    Q_OBJECT
public:
    explicit fFTPMain(FTPSettings& settings = FTPMain(), QWidget* parent = nullptr);
    ~fFTPMain() override;

    cRemoteSession* Session() const { return m_session; }

    // Connects through the quick-connect dialog (bQuick) or the site manager.
    bool FTP_Connect(bool bQuick);
    void CloseWinsock2();
    // Connects once the window is shown and the caller has returned.
    void ConnectLater(bool bQuick);
    // A window whose session is working (or asking how to connect).
    bool IsBusy() const;
    // The window was closed: its session is over. Reopen() starts a fresh one.
    bool IsClosed() const { return m_closed; }
    bool Reopen();

    void ShowStatus(const QString& text, int panel = 1);
    void UpdateCommands(bool assume = false);
    bool GoToFolder(const QString& path);
    bool GoUpFolder();
    bool RefreshFolder();
    void AddToAddressHistory(const QString& key);
    // 0 large icons, 1 small icons, 2 list, 3 details.
    void SetViewStyle(int style);
    int ViewStyle() const { return m_viewStyle; }
    // Transfers of the selection and of local files, with the progress window.
    bool DownloadSelectionTo(const QString& localFolder);
    // Into remoteFolder (a full path ending in "/"), or the current folder when empty.
    bool UploadPaths(const QStringList& localPaths, bool askReplace = true,
                     const QString& remoteFolder = QString());
    // Downloads the selection into a fresh staging folder under the work folder and gives
    // the staged files and folders; empty when nothing could be staged whole.
    QStringList StageSelection();
    // What a drag of the selection carries: the paths its files will have, downloaded when
    // a target asks for them with no mouse button held (the drop). Deleting it removes
    // its staging folder.
    QMimeData* MakeDragData();
    // Ctrl+C: the staged selection goes on the clipboard as files to copy.
    bool CopySelectionToClipboard();
    // Ctrl+V: local files on the clipboard are uploaded after a question.
    bool PasteFromClipboard();
    // Local files dropped or pasted, waiting for the upload question.
    QStringList DropList() const { return m_dropList; }
    bool OpenRemoteFile(QTreeWidgetItem* item);
    // Deletes the selected items with their contents, with the progress window's Cancel.
    bool DeleteSelection();

    // IFTPSessionUi, IRemoteSessionUi
    bool AskYesNo(const QString& title, const QString& text) override;
    bool AskText(const QString& title, const QString& prompt, QString& answer) override;
    void ShowMessage(const QString& text) override;
    bool RetryConnect() override;
    // IRemoteSessionUi
    bool AskSecret(const QString& title, const QString& prompt, QString& answer) override;
    int AskHostKey(const QString& host, const QString& keyType, const QString& fingerprint) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void newSession();
    void buildMenu();
    void onLogLine(const QColor& colour, const QString& text);
    void onSessionReset();
    void onFolderOpened(const QString& folder);
    void onListingDropped(const QString& folder, bool withSubfolders);
    QTreeWidgetItem* ensurePath(const QString& folder);
    QTreeWidgetItem* findNode(const QString& key) const;
    void syncChildren(QTreeWidgetItem* node, const cFTPList& list);
    bool expandNode(QTreeWidgetItem* node);
    void fillFileList(const cFTPList& list);
    void openItem(QTreeWidgetItem* item);
    QList<int> selectedIndexes() const;
    void addressEntered();
    void flushLog();
    void clearLog();
    QString pickFolder(const QString& title, const QString& name);
    void chooseDownload();
    void chooseUpload(bool folders);
    void showSelectedCount();
    void disconnectWhenIdle();
    void renamePressed();
    void runTransfer(const QString& caption, const std::function<bool()>& fn, bool* result);
    void setControlsEnabled(bool on);
    bool isInWorkFolder(const QString& path) const;
    bool acceptsDrop(const QMimeData* data) const;
    void askUploadDropped();
    bool listMouseEvent(QAbstractItemView* view, QEvent* e);
    void startDragOut();
    bool selectionLines(QStringList* lines, QStringList* names);
    QString newStage();
    bool downloadToStage(const QString& stage, const QStringList& lines, const QStringList& names);
    void dropStage(QString& stage);
    void clipboardChanged();
    static QString folderLine(const cFTPList& list, int i);
    // Raises and activates the window, so that it is not left behind the program's window.
    void bringForward();

    FTPSettings& m_s;
    FTPSettings m_live; // what the live session connected with
    QPointer<cRemoteSession> m_session;
    QToolBar *tBar1, *tBar2;
    QAction *actQuickConnect, *actConnect, *actDisconnect, *actGoUp, *actTree;
    QComboBox* cmbURL;
    QTreeWidget *LV1, *TV1;
    QListView* LVIcons = nullptr;
    QStackedWidget* m_listStack;
    int m_viewStyle = 3;
    QTextEdit* rtbStatus;
    QSplitter *m_split, *m_lower;
    QLabel *lblStatus1, *lblStatus2;
    QMenu* mnuFTP;
    QList<QAction*> mnuFTPCommand;
    QAction *mnuDownload, *mnuUpload, *mnuUploadFolder, *mnuSelectAll, *mnuInvert, *mnuExit;
    fFTPProgress* m_progress;
    QTimer tmrUpDown;
    QTimer m_logTimer;
    QList<QPair<QColor, QString>> m_pendingLog; // lines not shown yet
    bool m_holdLog = false;                     // a transfer runs: the log is shown now and then
    QTimer tmrOLE;
    QStringList m_dropList;
    QString m_clipStage, m_dragStage; // staged copies still handed over
    QString m_dropFolder;             // the folder row the files were dropped on
    bool m_dragArmed = false;
    QPoint m_pressPos;
    bool m_cancelRequested = false;
    bool m_disconnectAfter = false;
    // The entry (index in the current folder's listing) under the mouse at the last press.
    int m_pressedIndex = -1;
    QString m_pressedFolder;
    bool m_activated = false;
    bool m_connecting = false;
    bool m_closed = false;
    bool m_filling = false;
    bool m_expandOnOpen = true;
    int m_pendingConnect = -1; // -1 none, 0 site manager, 1 quick connect
};
