#pragma once
// The SFTP session: SSH with libssh in this process, all of its calls on one worker
// thread of the session. The window's calls post the work there and wait with the event
// loop running; progress, log lines and questions come back through the event loop. A
// cancel ends the work within half a second: the worker stops between requests, and a
// worker stuck on a server that does not answer is freed by shutting its socket.
#include "RemoteSession.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class cSftpSession : public cRemoteSession {
    Q_OBJECT
public:
    static const QColor Blue, Black, Red, Magenta;

    explicit cSftpSession(FTPSettings& settings, QObject* parent = nullptr);
    ~cSftpSession() override;

    // Where server keys are looked up: the user's file (read only) and our own (read,
    // and written when the user trusts a key always). Defaults: ~/.ssh/known_hosts and
    // SftpKnownHostsPath().
    void SetKnownHostsFiles(const QString& userFile, const QString& ownFile);
    // The folder holding the user's keys (id_ed25519, id_ecdsa, id_rsa); default ~/.ssh.
    void SetKeyFolder(const QString& folder);
    // Whether the ssh-agent of SSH_AUTH_SOCK is asked (default yes).
    void SetUseAgent(bool on);
    // The ciphers offered (OpenSSH names, comma-separated); empty for libssh's defaults.
    void SetCiphers(const QString& ciphers);
    // Read requests: bytes each and how many are outstanding at once.
    void SetReadPipeline(int requestBytes, int outstanding);

    void SetUi(IRemoteSessionUi* ui) override { m_ui = ui ? ui : &m_noUi; }
    bool Connect() override;
    void Disconnect() override;
    void Close() override;
    bool IsConnected() const override { return m_loggedOn; }
    bool LoggedOn() const override { return m_loggedOn; }
    bool IsEncrypted() const override { return m_loggedOn; }
    QString PeerFingerprint() const override { return m_fingerprint; }
    QString Scheme() const override { return QStringLiteral("sftp"); }
    int DefaultPort() const override { return 22; }

    bool IsSessionBusy() const override { return m_waitDepth > 0; }
    int WaitDepth() const override { return m_waitDepth; }
    void Abort() override { CancelOperation(); }
    void CancelTransfer() override { CancelOperation(); }
    void CancelOperation() override;
    bool OperationCancelled() const override { return m_opCancelled; }
    int OperationDone() const override { return m_opDone; }
    QStringList OperationFailures() const override { return m_opFailures; }
    QString OperationSummary(const QString& doneWord) const override;
    int BatchFailures() const override { return int(m_opFailures.size()); }

    QString LogText() const override;
    void LogSkippedName(const QString& name) override;

    QString CurrentFolder() const override { return m_currentFolder; }
    QString HomeFolder() const { return m_homeFolder; }
    bool OpenFolder(const QString& path) override;
    bool RefreshFolder() override;
    bool ListFolder(const QString& path) override;
    const cFTPList* Listing(const QString& folder) const override;
    QByteArray RawName(const QString& folder, int index) const override;

    bool MakeDir() override;
    bool MakeDir(const QString& name) override;
    bool Rename(const QString& name) override;
    bool Rename(const QString& name, const QString& newName);
    bool DeleteItems(const QList<int>& indexes, bool ask) override;

    bool DownloadItems(const QString& localTarget, const QStringList& markerLines) override;
    bool DownloadFiles(const QString& localBase, const QStringList& list) override;
    bool UploadItems(const QStringList& localPaths, const QString& remoteFolder) override;

    // The last error the worker met ("" when the last call went well).
    QString LastError() const { return m_lastError; }

    struct Worker; // the libssh side, on the worker thread

private:
    friend struct Worker;
    struct Listed;
    // Runs fn on the worker and waits for it with the event loop running.
    bool run(const std::function<bool()>& fn);
    void beginOperation();
    void endOperation();
    void logLineUi(const QColor& colour, const QString& text);
    void connectionLost();
    bool listInto(const QString& folder);
    bool renameRaw(const QByteArray& from, const QByteArray& to);
    void dropListing(const QString& folder, bool withSubfolders);

    FTPSettings& m_s;
    IRemoteSessionUi m_noUi;
    IRemoteSessionUi* m_ui = &m_noUi;
    std::unique_ptr<Worker> m_w;

    int m_waitDepth = 0;
    bool m_loggedOn = false, m_closing = false;
    QString m_fingerprint, m_homeFolder, m_currentFolder, m_lastError;
    QHash<QString, std::shared_ptr<Listed>> m_cache;
    struct LogEntry {
        QColor colour;
        QString text;
    };
    QList<LogEntry> m_log;
    QTimer m_keepAlive; // an idle connection sends a message now and then, so that it is not dropped

    bool m_opCancelled = false;
    int m_opDepth = 0, m_opDone = 0;
    QStringList m_opFailures;
};

// Our own known-hosts file, in the program's configuration folder.
QString SftpKnownHostsPath();
