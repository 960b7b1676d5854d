#pragma once
// What the FTP window drives: one remote session, whatever the protocol behind it. The
// window calls these and shows what the signals report; it never asks which protocol
// it talks. Calls that talk to the server return once the work is over, with the event
// loop running meanwhile (the window stays responsive and its cancel reaches the work).
#include "FTPList.h"
#include "FTPSession.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

// The questions a session asks besides yes/no and a text.
class IRemoteSessionUi : public IFTPSessionUi {
public:
    // A secret (password, passphrase): typed unseen, never logged. False when cancelled.
    virtual bool AskSecret(const QString& title, const QString& prompt, QString& answer) { return false; }
    // A server key that is not known yet: 0 cancel, 1 trust once, 2 trust always.
    enum HostKeyAnswer { HostKeyCancel = 0, HostKeyOnce = 1, HostKeyAlways = 2 };
    virtual int AskHostKey(const QString& host, const QString& keyType, const QString& fingerprint) {
        return HostKeyCancel;
    }
};

class cRemoteSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~cRemoteSession() override = default;

    virtual void SetUi(IRemoteSessionUi* ui) = 0;

    // --- connection
    // Drops any connection, then connects and logs on with the shared settings.
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    // The window is going away: every wait ends and nothing more is sent.
    virtual void Close() = 0;
    virtual bool IsConnected() const = 0;
    virtual bool LoggedOn() const = 0;
    // The connection is encrypted, and the fingerprint of what the server proved itself with.
    virtual bool IsEncrypted() const = 0;
    virtual QString PeerFingerprint() const = 0;
    // How addresses of this session begin ("ftp", "sftp") and the port they leave out.
    virtual QString Scheme() const = 0;
    virtual int DefaultPort() const = 0;
    // Lets go of idle resources before a command (an idle data connection).
    virtual void ReleaseIdle() {}

    // --- work under way
    virtual bool IsSessionBusy() const = 0;
    // Waits on the stack: the owner must not delete the session while there are any.
    virtual int WaitDepth() const = 0;
    // Abort: ends the command and the operation under way.
    virtual void Abort() = 0;
    // The progress window's cancel.
    virtual void CancelTransfer() = 0;
    virtual void CancelOperation() = 0;
    virtual bool OperationCancelled() const = 0;
    virtual int OperationDone() const = 0;
    virtual QStringList OperationFailures() const = 0;
    virtual QString OperationSummary(const QString& doneWord) const = 0;
    virtual int BatchFailures() const = 0;

    // --- log
    virtual QString LogText() const = 0;
    virtual void LogSkippedName(const QString& name) = 0;

    // --- folders
    virtual QString CurrentFolder() const = 0;
    // Lists a folder (from the cache when there), makes it current, emits folderOpened.
    virtual bool OpenFolder(const QString& path) = 0;
    virtual bool RefreshFolder() = 0;
    // Lists a folder into the cache without making it current.
    virtual bool ListFolder(const QString& path) = 0;
    virtual const cFTPList* Listing(const QString& folder) const = 0;
    // The name of an entry exactly as the server sent it (the listing holds its display form).
    virtual QByteArray RawName(const QString& folder, int index) const = 0;

    // --- items of the current folder
    virtual bool MakeDir() = 0; // asks for the name
    virtual bool MakeDir(const QString& name) = 0;
    virtual bool Rename(const QString& name) = 0; // asks for the new name
    // Deletes entries (indexes into the current listing) with their contents; links as links.
    virtual bool DeleteItems(const QList<int>& indexes, bool ask) = 0;

    // --- transfers
    // Marker lines: "name?size" for files of the current folder, a folder's full path
    // ending in "/" for folders (saved under their last name).
    virtual bool DownloadItems(const QString& localTarget, const QStringList& markerLines) = 0;
    // Files of the current folder ("relative path?size") into localBase.
    virtual bool DownloadFiles(const QString& localBase, const QStringList& list) = 0;
    // Into remoteFolder (a full path ending in "/"), or the current folder when empty.
    virtual bool UploadItems(const QStringList& localPaths, const QString& remoteFolder) = 0;

    // --- mirrors: only missing or newer files; false where the session does not offer them
    virtual bool CanMirror() const { return false; }
    virtual bool MirrorDown(const QString& /*remoteFolder*/, const QString& /*localFolder*/) { return false; }
    virtual bool MirrorUp(const QString& /*localFolder*/, const QString& /*remoteFolder*/) { return false; }

    // --- the server's character set for names (the session keeps the raw bytes either way)
    virtual bool CanChooseCharset() const { return false; }
    virtual bool SetCharset(const QString& /*name*/) { return false; }
    virtual QString Charset() const { return QStringLiteral("UTF-8"); }
    // The status text the work ended with.
    virtual QString Status() const { return QString(); }

signals:
    void logLine(const QColor& colour, const QString& text);
    void logCleared();
    void statusChanged(const QString& text, int panel);
    void connectedChanged(bool connected);
    void sessionReset();
    void folderOpened(const QString& folder);
    void listingDropped(const QString& folder, bool withSubfolders);
    void fileProgress(double value, double maximum);
    void totalProgress(double value, double maximum);
    void transferLabels(const QString& from, const QString& to, const QString& file);
    void operationStarted();
    void operationFinished();
    void itemsProgress(int done, int total, const QString& current);
    // The user trusted the server's certificate (its SHA-256 fingerprint) for this site.
    void certificateTrusted(const QString& fingerprint);
};

// The session for the protocol the settings name (FTPSettings::FTPProtocol), and the
// scheme of its addresses: a session serves another site of the same scheme.
cRemoteSession* NewRemoteSession(FTPSettings& settings, QObject* parent);
QString RemoteSchemeFor(const FTPSettings& settings);
