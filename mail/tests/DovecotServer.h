#pragma once
// A private dovecot POP3 server on 127.0.0.1 for one test: its own configuration,
// run folder, passwd-file users and Maildirs, a plain port and a TLS port with a
// server certificate issued by a test certificate authority.
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <memory>

namespace biv::test {
class ServerProcess;
}

class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();

    // Users must be added before start.
    void addUser(const QString& user, const QString& password);
    bool start();
    QString error() const { return m_error; }

    quint16 plainPort() const { return m_plainPort; }
    quint16 tlsPort() const { return m_tlsPort; }
    QList<QSslCertificate> caCertificates() const;
    QString caFile() const { return m_dir + "/ca.pem"; }
    QString dir() const { return m_dir; }
    QString log() const;

    // Puts a message into the user's Maildir (new/); returns the file name.
    QString putMessage(const QString& user, const QByteArray& raw);
    // The messages in the user's Maildir (new/ and cur/), as file contents.
    QList<QByteArray> messages(const QString& user) const;

    // A short message with the given subject (and Message-ID <subject@test>).
    static QByteArray sample(const QString& subject, const QByteArray& body = "Hello\n");

private:
    bool run(const QString& program, const QStringList& args);
    void chownMail();

    QString m_dir;
    QString m_error;
    quint16 m_plainPort = 0;
    quint16 m_tlsPort = 0;
    QStringList m_users;
    int m_serial = 0;
    std::unique_ptr<biv::test::ServerProcess> m_proc;
};
