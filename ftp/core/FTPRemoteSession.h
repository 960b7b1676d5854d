/*
 * Declares cFTPRemoteSession, which meets the cRemoteSession interface by forwarding each call to
 * the cFTPSession held in m_ftp. Apart from forwarding, it answers fixed values: the scheme "ftp",
 * the default port 21, and yes to mirroring and to choosing a character set. Callers that need
 * features only FTP has reach the inner session through Ftp().
 */
#pragma once
// The FTP session (plain and over TLS) as a remote session: a thin wrapper that hands
// every call and signal through.
#include "RemoteSession.h"

class cFTPRemoteSession : public cRemoteSession {
    Q_OBJECT
public:
    explicit cFTPRemoteSession(FTPSettings& settings, QObject* parent = nullptr);
    ~cFTPRemoteSession() override;

    // Gives the inner session itself, for FTP calls the interface does not have; this object keeps
    // ownership of it.
    cFTPSession* Ftp() const { return m_ftp; }

    void SetUi(IRemoteSessionUi* ui) override { m_ftp->SetUi(ui); }
    // The inner Connect first disconnects any current session and then logs on again, so it also
    // serves as a reconnect.
    bool Connect() override { return m_ftp->Connect(); }
    void Disconnect() override { m_ftp->Disconnect(); }
    // Close leaves the inner session in a closing state in which it refuses further commands and
    // ends every waiting loop; Disconnect sends QUIT and resets the session so it can be used
    // again.
    void Close() override { m_ftp->Close(); }
    bool IsConnected() const override { return m_ftp->IsConnected(); }
    bool LoggedOn() const override { return m_ftp->LoggedOn(); }
    bool IsEncrypted() const override { return m_ftp->IsEncrypted(); }
    QString PeerFingerprint() const override { return m_ftp->PeerFingerprint(); }
    QString Scheme() const override { return QStringLiteral("ftp"); }
    bool CanMirror() const override { return true; }
    bool MirrorDown(const QString& remoteFolder, const QString& localFolder) override {
        return m_ftp->MirrorDown(remoteFolder, localFolder);
    }
    bool MirrorUp(const QString& localFolder, const QString& remoteFolder) override {
        return m_ftp->MirrorUp(localFolder, remoteFolder);
    }
    bool CanChooseCharset() const override { return true; }
    bool SetCharset(const QString& name) override { return m_ftp->SetCharset(name); }
    QString Charset() const override { return m_ftp->Charset(); }
    QString Status() const override { return m_ftp->Status(); }
    int DefaultPort() const override { return 21; }
    // Closes only the data connection and its listener; the control connection stays open.
    void ReleaseIdle() override { m_ftp->CloseWinsock2(); }

    bool IsSessionBusy() const override { return m_ftp->IsSessionBusy(); }
    int WaitDepth() const override { return m_ftp->WaitDepth(); }
    // Abort ends the current command and any operation under way and sends ABOR; CancelOperation
    // instead gives a command without data a short grace to answer.
    void Abort() override { m_ftp->Abort(); }
    void CancelTransfer() override { m_ftp->CancelTransfer(); }
    void CancelOperation() override { m_ftp->CancelOperation(); }
    bool OperationCancelled() const override { return m_ftp->OperationCancelled(); }
    int OperationDone() const override { return m_ftp->OperationDone(); }
    QStringList OperationFailures() const override { return m_ftp->OperationFailures(); }
    QString OperationSummary(const QString& doneWord) const override {
        return m_ftp->OperationSummary(doneWord);
    }
    int BatchFailures() const override { return m_ftp->BatchFailures(); }

    QString LogText() const override { return m_ftp->LogText(); }
    void LogSkippedName(const QString& name) override { m_ftp->LogSkippedName(name); }

    QString CurrentFolder() const override { return m_ftp->CurrentFolder(); }
    bool OpenFolder(const QString& path) override { return m_ftp->OpenFolder(path); }
    bool RefreshFolder() override { return m_ftp->RefreshFolder(); }
    bool ListFolder(const QString& path) override { return m_ftp->ListFolder(path); }
    // The pointer points into the inner session's listing cache, so it may no longer be valid
    // after that listing is dropped or replaced, as by a refresh or a change of character set.
    const cFTPList* Listing(const QString& folder) const override { return m_ftp->Listing(folder); }
    QByteArray RawName(const QString& folder, int index) const override;

    bool MakeDir() override { return m_ftp->MakeDir(); }
    bool MakeDir(const QString& name) override { return m_ftp->MakeDir(name); }
    bool Rename(const QString& name) override { return m_ftp->Rename(name); }
    bool DeleteItems(const QList<int>& indexes, bool ask) override {
        return m_ftp->DeleteItems(indexes, ask);
    }

    bool DownloadItems(const QString& localTarget, const QStringList& markerLines) override {
        return m_ftp->DownloadItems(localTarget, markerLines);
    }
    bool DownloadFiles(const QString& localBase, const QStringList& list) override {
        return m_ftp->DownloadFiles(localBase, list);
    }
    bool UploadItems(const QStringList& localPaths, const QString& remoteFolder) override {
        return m_ftp->UploadItems(localPaths, remoteFolder);
    }

private:
    // Set once in the constructor and owned through Qt parenting.
    cFTPSession* m_ftp;
};
