/*
 * Runs a private dovecot POP3 server for one test. The constructor makes a temporary folder that
 * others can traverse, containing run, state, mail and home. addUser records passwd-file lines and
 * creates each user's Maildir, so every user must be added before start. start makes a test CA and
 * a localhost certificate with openssl, writes the users file and a configuration with two free
 * ports, gives the mail folders to nobody:nogroup and launches dovecot. putMessage and messages
 * work on the Maildir files directly, and failed external programs leave their output in m_error.
 */
#include "DovecotServer.h"

#include "testsupport/TestServers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdlib>

DovecotServer::DovecotServer() {
    // Outside the test's private home (mode 0700): the mail and login users of the
    // server must reach these files.
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/bivdovecot-XXXXXX";
    // mkdtemp replaces XXXXXX in place and creates the folder. If it fails, m_dir stays empty, and
    // start then refuses with "no folder for the server".
    if (mkdtemp(tmpl.data()))
        m_dir = QString::fromLocal8Bit(tmpl);
    // Sets the folder to 0755: group and others may read and traverse it, and only the owner may
    // write.
    QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const char* d : {"run", "state", "mail", "home"})
        QDir().mkpath(m_dir + "/" + d);
}

// Stops the server before its folder is removed. If BIV_KEEP_TEST_HOME is set in the environment,
// the folder is kept.
DovecotServer::~DovecotServer() {
    if (m_proc)
        m_proc->stop();
    m_proc.reset();
    if (!m_dir.isEmpty() && !qEnvironmentVariableIsSet("BIV_KEEP_TEST_HOME"))
        QDir(m_dir).removeRecursively();
}

// Runs a program to completion, waiting up to 20 seconds. A timeout, crash or non-zero exit stores
// the command line and its merged output in m_error and returns false.
bool DovecotServer::run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = program + " " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

void DovecotServer::addUser(const QString& user, const QString& password) {
    // Adds one passwd-file line: the user, the password in the PLAIN scheme, then empty fields.
    m_users << user + ":{PLAIN}" + password + "::::::";
    // Each user gets a Maildir with cur, new and tmp, plus a home folder.
    for (const char* d : {"cur", "new", "tmp"})
        QDir().mkpath(m_dir + "/mail/" + user + "/" + d);
    QDir().mkpath(m_dir + "/home/" + user);
}

void DovecotServer::chownMail() {
    // Gives mail and home to nobody:nogroup, the uid and gid the userdb below assigns. A failure
    // only lands in m_error.
    run("chown", {"-R", "nobody:nogroup", m_dir + "/mail", m_dir + "/home"});
}

QList<QSslCertificate> DovecotServer::caCertificates() const {
    return QSslCertificate::fromPath(caFile());
}

bool DovecotServer::start() {
    if (m_dir.isEmpty()) {
        m_error = "no folder for the server";
        return false;
    }
    const QString d = m_dir;
    const QString openssl = biv::test::findProgram("openssl");
    const QString dovecot = biv::test::findProgram("dovecot");
    if (openssl.isEmpty() || dovecot.isEmpty()) {
        m_error = "openssl or dovecot is missing";
        return false;
    }
    QFile ext(d + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    ext.close();
    // Three openssl runs: a self-signed P-256 CA valid for two days, a key and request for
    // localhost, and the server certificate signed by that CA with ext.cnf. -nodes leaves the keys
    // unencrypted, so dovecot reads them without a passphrase.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!run(openssl, QStringList{"req", "-x509"} + ec +
                          QStringList{"-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                                      "/CN=Bivantrol Test CA"}) ||
        !run(openssl, QStringList{"req"} + ec +
                          QStringList{"-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj",
                                      "/CN=localhost"}) ||
        !run(openssl,
             {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
              "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"}))
        return false;

    QFile users(d + "/users");
    if (!users.open(QIODevice::WriteOnly))
        return false;
    // Writes one newline-ended line per added user, then makes the file read-only for everyone so
    // the server's own users can read it.
    users.write((m_users.join('\n') + '\n').toUtf8());
    users.close();
    QFile::setPermissions(d + "/users", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    // Draws again until the TLS port differs from the plain one, so the two listeners never share
    // a port.
    m_plainPort = biv::test::freePort();
    do
        m_tlsPort = biv::test::freePort();
    while (m_tlsPort == m_plainPort);

    // %1 is the folder, %2 the plain port and %3 the TLS port. Plain logins are allowed on the
    // unencrypted port, and auth_failure_delay 0 makes a wrong password fail without waiting.
    const QString conf = QString(R"(base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <%1/server.pem
ssl_key = <%1/server.key
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
default_internal_user = dovecot
default_login_user = dovenull
first_valid_uid = 1
mail_location = maildir:%1/mail/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN %1/users
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=%1/home/%u
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service pop3-login {
  inet_listener pop3 {
    port = %2
  }
  inet_listener pop3s {
    port = %3
    ssl = yes
  }
}
)")
                             .arg(d)
                             .arg(m_plainPort)
                             .arg(m_tlsPort);
    QFile cf(d + "/dovecot.conf");
    if (!cf.open(QIODevice::WriteOnly))
        return false;
    cf.write(conf.toUtf8());
    cf.close();
    // Hands the Maildirs to nobody before dovecot starts reading them as that user.
    chownMail();

    m_proc = std::make_unique<biv::test::ServerProcess>();
    // -F keeps dovecot in the foreground under ServerProcess, which waits for the plain port; the
    // TLS port is awaited separately. On failure, the process output and dovecot's log are joined
    // into m_error.
    if (!m_proc->start(dovecot, {"-F", "-c", d + "/dovecot.conf"}, m_plainPort) ||
        !biv::test::waitForPort(m_tlsPort)) {
        QFile log(d + "/dovecot.log");
        log.open(QIODevice::ReadOnly);
        m_error = "dovecot did not start: " + m_proc->output() + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    return true;
}

QString DovecotServer::putMessage(const QString& user, const QByteArray& raw) {
    // Makes a Maildir-style unique name from the seconds, a per-server counter padded to four
    // digits and the process id. For example, the third message from process 4242 ends in
    // ".M0003P4242.biv".
    const QString name = QString("%1.M%2P%3.biv")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++m_serial, 4, 10, QChar('0'))
                             .arg(getpid());
    const QString path = m_dir + "/mail/" + user + "/new/" + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(raw);
    f.close();
    // Gives the file to nobody:nogroup so the server, running as that user, can move and delete
    // it.
    run("chown", {"nobody:nogroup", path});
    return name;
}

QList<QByteArray> DovecotServer::messages(const QString& user) const {
    QList<QByteArray> out;
    // Reads new before cur, each sorted by file name. Files that cannot be opened are skipped.
    for (const char* sub : {"new", "cur"}) {
        QDir dir(m_dir + "/mail/" + user + "/" + sub);
        for (const QString& f : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                out << file.readAll();
        }
    }
    return out;
}

QByteArray DovecotServer::sample(const QString& subject, const QByteArray& body) {
    // Builds the Message-ID from the subject with spaces turned into dashes, so "two words" gives
    // <two-words@test>. Lines end in LF only.
    return "From: \"Sender\" <sender@example.com>\n"
           "To: user@example.com\n"
           "Subject: " +
           subject.toUtf8() +
           "\n"
           "Message-ID: <" +
           subject.toUtf8().replace(' ', '-') +
           "@test>\n"
           "Date: Tue, 5 Mar 2002 14:30:00 +0100\n"
           "\n" +
           body;
}

QString DovecotServer::log() const {
    QFile f(m_dir + "/dovecot.log");
    // Returns an empty string while the log file does not exist.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
