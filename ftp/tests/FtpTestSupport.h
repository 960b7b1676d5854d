#pragma once
// Real FTP servers for the session tests, started on 127.0.0.1 with free ports and
// private folders, and a stand-in for the FTP window's questions.
#include "FTPSession.h"
#include "testsupport/TestServers.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace ftptest {

// Answers the session's questions from lists filled by the test, and remembers them.
struct TestUi : IFTPSessionUi {
    QList<bool> yesNo;     // answers in order; No once used up
    QStringList texts;     // prompt answers in order; cancel once used up
    QStringList questions; // "title|text" of every question asked
    QStringList messages;
    bool AskYesNo(const QString& title, const QString& text) override;
    bool AskText(const QString& title, const QString& prompt, QString& answer) override;
    void ShowMessage(const QString& text) override { messages << text; }
};

enum class Kind { Vsftpd, Pyftpdlib };
const char* kindName(Kind k);

// A server whose root holds a "pub" folder that the session may write to. vsftpd
// takes anonymous logons (it needs root to run); pyftpdlib takes tester/secret12.
class FtpServer {
public:
    ~FtpServer();
    // Empty on success, else why the server cannot run here.
    QString start(Kind kind, const QString& root, const QStringList& extraArgs = {});
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString output() const;
    // Gives the files below path to the account the server writes as.
    void handOver(const QString& path) const;

private:
    Kind m_kind = Kind::Vsftpd;
    quint16 m_port = 0;
    QString m_user, m_password, m_logFile;
    biv::test::ServerProcess m_proc;
};

// The misbehaving server of scripted_ftpd.py.
class ScriptedServer {
public:
    bool start(const QString& mode, double delay = 2.0);
    quint16 port() const { return m_port; }

private:
    quint16 m_port = 0;
    biv::test::ServerProcess m_proc;
};

// A certificate authority made for the test and a server certificate it signed for
// 127.0.0.1 and localhost (RSA, as every server takes it). Empty on success, else why not.
struct TestCa {
    QString dir, caPem, serverPem, serverKey;
    QString make(const QString& folder, const QString& name = QStringLiteral("server"));
};

// Points the settings at a server.
void useServer(FTPSettings& s, quint16 port, const QString& user, const QString& password);

// A file's bytes, or a marker when it cannot be read.
QByteArray contents(const QString& path);
QByteArray randomBytes(int size, quint32 seed);

} // namespace ftptest
