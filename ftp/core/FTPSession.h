#pragma once
// The FTP session: the control and data connections, one command at a time with its
// reply awaited in a local event loop, the logon, the folder commands, listings into
// a cache, and file transfers. It has no windows: it reports through signals (log
// lines with their colours, status texts, progress) and asks its questions through
// an IFTPSessionUi that the FTP window supplies.
#include "FTPList.h"
#include "FTPMirror.h"
#include "FTPPartFile.h"
#include "FTPProto.h"
#include "FTPSettings.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class QEventLoop;
class QSslSocket;
class QTcpServer;
class QTcpSocket;

// The questions the session asks the user. The defaults answer as a user who is not
// there would: do not wait, do not delete, no new name.
class IFTPSessionUi {
public:
    virtual ~IFTPSessionUi() = default;
    // A question with the buttons "&Yes" and "&No"; true for Yes.
    virtual bool AskYesNo(const QString& title, const QString& text) { return false; }
    // A text prompt; false when cancelled. answer holds the preset on entry.
    virtual bool AskText(const QString& title, const QString& prompt, QString& answer) { return false; }
    // A plain message with an OK button.
    virtual void ShowMessage(const QString& text) {}
    // After a failed logon the user chose to try again: connect anew (the window shows
    // its quick-connect dialog first). The result is the logon's.
    virtual bool RetryConnect() { return false; }
};

class cFTPSession : public QObject {
    Q_OBJECT
public:
    enum State { Pending = 0, Done = 1, Failed = 2, Cancelled = 3, Closing = 4 };
    enum Mode { ModeNone = 0, ModeList = 1, ModeUpload = 2, ModeDownload = 3 };

    static const QColor Blue, Black, Red, Magenta;

    struct LogEntry {
        QColor colour;
        QString text;
    };

    explicit cFTPSession(FTPSettings& settings = FTPMain(), QObject* parent = nullptr);
    ~cFTPSession() override;

    void SetUi(IFTPSessionUi* ui) { m_ui = ui ? ui : &m_noUi; }
    // How often an idle session sends NOOP (30 s unless changed).
    void SetKeepAliveInterval(int ms) { m_noopTimer.setInterval(ms); }
    bool KeepAliveActive() const { return m_noopTimer.isActive(); }
    // The most a listing may hold (64 MB unless changed): more ends it with an error.
    void SetListingLimit(qint64 bytes) { m_listingLimit = bytes; }

    // --- command machinery
    bool SendCommand(const QString& command);
    void BeginCommand(int mode);
    void CompleteCommand(int result);
    bool RunCommand(int mode, const QString& command);
    bool WaitReply(const QString& command);
    bool IsSessionBusy() const;
    // Waits on the stack: the owner must not delete the session while there are any.
    int WaitDepth() const { return m_waitDepth; }
    bool IsConnected() const;
    // The control connection (and with it every data connection) is encrypted.
    bool IsEncrypted() const { return m_tlsControl; }
    // SHA-256 of the server's certificate, "AB:CD:...", once the connection is encrypted.
    QString PeerFingerprint() const { return m_peerFingerprint; }
    void LogLine(const QColor& colour, const QString& text);
    // The red line for a listed name that cannot become a local one.
    void LogSkippedName(const QString& name);
    void ShowStatus(const QString& text, int panel = 1);
    void CloseWinsock2();

    // --- session
    // Disconnects, then runs the logon sequence with the shared settings.
    bool Connect();
    bool Logon();
    void Disconnect();
    void ResetSession();
    void Abort();
    // The window is going away: every wait ends and no command runs any more.
    void Close();
    // The progress window's cancel: ends the transfer under way as cancelled.
    void CancelTransfer() { CancelOperation(); }
    // Ends the operation under way (a walk, a batch, a delete) as cancelled: the command
    // awaited ends at once and no further command of the operation is sent.
    void CancelOperation();
    bool OperationCancelled() const { return m_opCancelled; }
    bool InOperation() const { return m_opDepth > 0; }
    // What the last operation did: files moved or entries deleted, and what failed.
    int OperationDone() const { return m_opDone; }
    QStringList OperationFailures() const { return m_opFailures; }
    // "Done", or "Done" with how many failed and which, or the count done before a cancel.
    QString OperationSummary(const QString& doneWord) const;

    // --- folders and items of the current folder
    // Lists a folder (from the cache when it is there), changes to it and makes it current.
    bool OpenFolder(const QString& path);
    // Lists the current folder again.
    bool RefreshFolder();
    bool MakeDir(); // asks for the name
    bool MakeDir(const QString& name);
    bool Rename(const QString& name); // asks for the new name
    // Deletes entries (indexes into the current folder's listing) with their contents.
    // ask false: the caller has asked already.
    bool DeleteItems(const QList<int>& indexes, bool ask = true);

    // --- data connection, listings, transfers
    bool ListFolder(QString& path);
    bool ListFolder(const QString& path) {
        QString p = path;
        return ListFolder(p);
    }
    const cFTPList* Listing(const QString& folder) const;
    void DropListing(const QString& folder, bool withSubfolders = false);
    QString PortArgument();
    // A file of the current remote folder (path relative to it, "/" separators) to
    // LocalFolder + the same relative path.
    bool DownloadFile(const QString& relPath, qint64 size);
    bool UploadFile(const QString& relPath, qint64 size);
    // Transfer lists: "relative path?size" per item.
    bool DownloadFiles(const QString& localBase, const QStringList& list);
    bool UploadFiles(const QString& localBase, const QStringList& list);
    // What a marker names: "name?size" for files of the current folder, a remote folder's
    // full path ending in "/" for folders. A folder of the current folder is saved under its
    // own name, and when it is a link its target is taken from the current listing.
    // DownloadSelection reads MarkerPath and deletes it.
    bool DownloadSelection(const QString& localTarget);
    bool DownloadItems(const QString& localTarget, const QStringList& markerLines);
    // Into remoteFolder (a full path ending in "/"), or the current folder when empty.
    bool UploadItems(const QStringList& localPaths, const QString& remoteFolder = QString());
    bool SetLocalFolder(const QString& path);
    // Mirrors: a remote folder's tree into a local folder, or a local folder's tree into a
    // remote folder (made when missing), copying only what the target lacks or holds in an
    // older copy (MirrorPlan). Nothing is deleted; names beginning with a dot are left out on
    // both sides, as listings leave them out. One operation: cancel, progress and the count
    // of failures as for other batches.
    bool MirrorDown(const QString& remoteFolder, const QString& localFolder);
    bool MirrorUp(const QString& localFolder, const QString& remoteFolder);
    // What the last mirror found to do.
    const MirrorPlan& LastMirrorPlan() const { return m_mirrorPlan; }

    // --- what the server offers (FEAT), by feature name in upper case
    bool HasFeature(const QString& name) const { return m_features.contains(name); }
    QString FeatureParams(const QString& name) const { return m_features.value(name); }
    // Listings are machine-readable (MLSD) where the server offers them, unless turned off.
    bool UsesMlsd() const { return m_allowMlsd && m_features.contains(QStringLiteral("MLST")); }
    void SetAllowMlsd(bool on) { m_allowMlsd = on; }

    // --- how the server spells names in bytes
    // The character set of this server's names and texts: "UTF-8" (the default), or one such
    // as "ISO-8859-1" or "windows-1252" for servers that send other bytes. It is kept in the
    // settings (FTPCharset) for the next logon and takes effect at once: cached listings are
    // dropped, so the caller refreshes. False for a set the system does not know.
    bool SetCharset(const QString& name);
    QString Charset() const { return m_charset.Name(); }
    // The bytes a name (as listed) is sent as; a name whose bytes did not decode in the
    // character set goes back exactly as the server sent it.
    QByteArray EncodedName(const QString& name) const { return m_charset.Encode(name); }

    // --- state
    QString LastCommand() const { return m_lastCommand; }
    QString LastReply() const { return m_lastReply; }
    int CommandState() const { return m_commandState; }
    int TransferMode() const { return m_transferMode; }
    QString PwdFolder() const { return m_pwdFolder; }
    QString HomeFolder() const { return m_homeFolder; }
    QString CurrentFolder() const { return m_currentFolder; }
    void SetCurrentFolder(const QString& f) { m_currentFolder = f; }
    bool LoggedOn() const { return m_loggedOn; }
    QString RenameFrom() const { return m_renameFrom; }
    QString LocalFolder() const { return m_localFolder; }
    QString MarkerPath() const { return m_markerPath; }
    void SetMarkerPath(const QString& p) { m_markerPath = p; }
    const QList<LogEntry>& Log() const { return m_log; }
    QString LogText() const;
    QString Status(int panel = 1) const { return panel == 2 ? m_status2 : m_status1; }
    int BatchFailures() const { return m_batchFailed; }
    int BatchSuccesses() const { return m_batchOk; }
    FTPSettings& Settings() { return m_settings; }

signals:
    void logLine(const QColor& colour, const QString& text);
    void logCleared();
    void statusChanged(const QString& text, int panel);
    void connectedChanged(bool connected);
    void sessionReset();
    void folderOpened(const QString& folder);
    // The progress window's two bars (a negative value or non-positive maximum is left as it was).
    void fileProgress(double value, double maximum);
    void totalProgress(double value, double maximum);
    void transferLabels(const QString& from, const QString& to, const QString& file);
    // An operation (a walk, a batch, a delete) began or ended; items done and known so far.
    void operationStarted();
    // A folder's cached listing (and with withSubfolders those below it) was dropped.
    void listingDropped(const QString& folder, bool withSubfolders);
    void operationFinished();
    void itemsProgress(int done, int total, const QString& current);
    // The user trusted the server's certificate (its SHA-256 fingerprint) for this site.
    void certificateTrusted(const QString& fingerprint);

private:
    struct TransferItem;
    friend class cFTPOpScope;
    void restoreCwd();
    void refreshAfterOperation();
    void newControlSocket();
    bool listFolder(const QString& path);
    std::shared_ptr<cFTPList> parseListing(QByteArray bytes, bool mlsd);
    bool downloadOne(const TransferItem& item);
    bool uploadOne(const TransferItem& item);
    QList<TransferItem> parseTransferList(const QString& localBase, const QStringList& list,
                                          bool upload) const;
    bool transferBatch(const QString& localBase, const QList<TransferItem>& items, bool upload);
    // The tree below a remote folder as mirror entries; remotePaths maps each entry's path to
    // its full remote path. False when the top cannot be listed.
    bool remoteTree(const QString& top, QList<MirrorItem>& items, QHash<QString, QString>& remotePaths,
                    bool localNames);
    void logMirrorPlan(const QString& from, const QString& to);
    void onControlReadyRead();
    void onControlConnected();
    void onControlDisconnected();
    void onControlError();
    void handleReplyLine(const cFTPReplyReader::Line& line, bool current);
    void handleFinalReply(const QString& code, const QString& line);
    void onDataConnected();
    void onDataReadyRead();
    void readDirect();
    void onDataDisconnected();
    void onDataError();
    void onDataBytesWritten(qint64 n);
    void onNewDataConnection();
    void attachDataSocket(QTcpSocket* s);
    void connectPassive(const QString& reply);
    void startUpload();
    void pumpUpload();
    void finishUploadSending();
    void checkDataCompletion();
    void takeAnnouncedSize(const QString& reply);
    bool openDataConnection(int mode);
    bool drainStaleReplies();
    void wake();
    qint64 now() const { return m_clock.elapsed(); }
    void touch() { m_lastActivity = now(); }
    void emitProgress(bool force);
    void logonFailed(bool* result);
    void quitControl();
    bool startTls(bool implicit);
    bool checkCertificate();
    bool waitUntil(const std::function<bool()>& done, int ms);
    void encryptData(QTcpSocket* s);
    QString localPathFor(const QString& relPath, bool* ok) const;
    bool isDataCommand() const;
    void failTransfer(const QString& message);

    FTPSettings& m_settings;
    IFTPSessionUi m_noUi;
    IFTPSessionUi* m_ui = &m_noUi;

    QSslSocket* m_control = nullptr;
    bool m_tlsControl = false, m_tlsData = false;
    QByteArray m_tlsTicket;
    QPointer<QTcpSocket> m_data;
    bool m_directData = false; // m_data is unbuffered: a plain download read by readDirect()
    QByteArray m_directBuffer;
    QTcpServer* m_listener = nullptr;
    cFTPReplyReader m_reader;
    cFTPCharset m_charset;

    QString m_lastCommand, m_lastReply;
    int m_commandState = Done;
    int m_transferMode = ModeNone;
    QElapsedTimer m_clock;
    qint64 m_commandStart = 0, m_lastActivity = 0;
    QString m_pwdFolder, m_homeFolder, m_currentFolder;
    bool m_loggedOn = false;
    QString m_renameFrom;
    bool m_renamePrompt = false;
    int m_pendingReplies = 0; // replies still owed by the server, one per command sent
    int m_waitDepth = 0;
    QList<QEventLoop*> m_loops;

    // Per data command
    bool m_dataConnected = false, m_dataEof = false, m_finalOk = false, m_got150 = false;
    QByteArray m_listingText;
    qint64 m_listingLimit = 64 * 1024 * 1024;
    std::unique_ptr<cPartFile> m_saveFile;
    std::unique_ptr<QFile> m_uploadFile;
    bool m_uploadStarted = false, m_uploadAllQueued = false;
    qint64 m_uploadQueued = 0;
    qint64 m_announcedSize = -1;
    qint64 m_resumeFrom = 0; // bytes of the file already there from an earlier download
    QString m_transferError;

    QHash<QString, std::shared_ptr<cFTPList>> m_listingCache;
    QString m_localFolder, m_localFile, m_remoteFile, m_markerPath;
    QString m_localBase; // the local folder's real path, taken when it is set
    qint64 m_expectedSize = 0, m_bytesDone = 0, m_batchDone = 0, m_batchTotal = 0;
    double m_fileBarMax = 0, m_totalBarMax = 0;
    qint64 m_lastProgressEmit = 0;
    int m_batchOk = 0, m_batchFailed = 0;
    bool m_batchActive = false;

    // The operation under way: nesting depth, cancel, and what it did.
    int m_opDepth = 0;
    bool m_opCancelled = false;
    qint64 m_cancelDeadline = 0; // a cancelled command's reply is awaited until then
    bool m_cwdUnknown = false;   // a cancel may have left the server in another folder
    int m_opDone = 0, m_opTotal = 0;
    QStringList m_opFailures;
    QString m_pendingMessage; // shown once the command has ended, never from a socket event
    QString m_autoRenameTo;
    QHash<QString, QString> m_features;
    MirrorPlan m_mirrorPlan;
    QString m_peerFingerprint;
    bool m_collectFeatures = false;
    bool m_allowMlsd = true;
    bool m_forceList = false; // RNTO sent without asking (uploads under a temporary name)
    bool m_renameRefused = false;

    QTimer m_noopTimer, m_tickTimer;
    QList<LogEntry> m_log;
    QString m_status1, m_status2;
};
