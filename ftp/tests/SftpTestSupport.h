#pragma once
// A private OpenSSH server for the SFTP tests: sshd started in the foreground on
// 127.0.0.1 with a free port, its own host key and configuration, and key logon for the
// user running the tests; plus a stand-in for the window's questions.
#include "SftpSession.h"
#include "testsupport/TestServers.h"

#include <QString>
#include <QStringList>

namespace sftptest {

struct TestUi : IRemoteSessionUi {
    int hostKeyAnswer = HostKeyCancel;
    QStringList hostKeysAsked; // fingerprints shown
    QStringList secrets;       // answers to secret prompts in order; cancel once used up
    QStringList secretPrompts, messages;
    bool AskYesNo(const QString&, const QString&) override { return true; }
    bool AskText(const QString&, const QString&, QString&) override { return false; }
    void ShowMessage(const QString& text) override { messages << text; }
    bool AskSecret(const QString&, const QString& prompt, QString& answer) override;
    int AskHostKey(const QString& host, const QString& keyType, const QString& fingerprint) override;
};

class SshServer {
public:
    ~SshServer();
    // Makes keys and configuration under dir and starts the server; empty on success,
    // else why it cannot run here.
    QString start(const QString& dir);
    // The program serving SFTP (default: sshd's own); set before start().
    void setSubsystem(const QString& command) { m_subsystem = command; }
    // Starts it again on the same port (after kill()); a new host key with newHostKey.
    QString restart(bool newHostKey = false);
    void stop();
    // Kills the server and the processes serving its connections (SIGKILL), or
    // stops/continues them (SIGSTOP/SIGCONT).
    void kill();
    void freeze(bool frozen);
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    // The client's key (no passphrase) and the host key's SHA-256 fingerprint, base64.
    QString clientKey() const { return m_dir + "/client_ed25519"; }
    QString hostFingerprint() const;
    QString hostPublicKeyLine() const; // "type base64"
    QString log() const;
    QString dir() const { return m_dir; }
    // Points settings at the server (SFTP, the test user, no password).
    void use(FTPSettings& s) const;

private:
    QList<qint64> connectionPids() const;
    QString m_dir, m_user, m_subsystem = "internal-sftp";
    quint16 m_port = 0;
    biv::test::ServerProcess m_proc;
};

// Runs a program and gives its exit code (-1 when it did not start or end).
int runTool(const QString& program, const QStringList& args, QString* output = nullptr,
            int timeoutMs = 60000);

} // namespace sftptest
