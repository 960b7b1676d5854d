/*
 * Starts FTP servers for the tests: vsftpd from a configuration file written here, or pyftpdlib
 * from a Python script, each on a free loopback port with a 31-port passive range and a private
 * folder under the test home's work folder. FtpServer::start must run first, since it sets the
 * kind that handOver checks and the log file that output appends. TestUi records every question
 * and answers from queued lists. TestCa builds a certificate authority and a server certificate it
 * signs, using openssl. The free functions fill session settings, read files and make seeded
 * random data.
 */
#include "FtpTestSupport.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace ftptest {

// Each question is recorded before it is answered; once yesNo is used up, every further question
// gets No.
bool TestUi::AskYesNo(const QString& title, const QString& text) {
    questions << title + u'|' + text;
    return yesNo.isEmpty() ? false : yesNo.takeFirst();
}

// The recorded entry holds the answer as passed in; with texts used up, answer is left unchanged
// and false stands for cancel.
bool TestUi::AskText(const QString& title, const QString& prompt, QString& answer) {
    questions << title + u'|' + prompt + u'|' + answer;
    if (texts.isEmpty())
        return false;
    answer = texts.takeFirst();
    return true;
}

// Any kind other than Vsftpd is named pyftpdlib.
const char* kindName(Kind k) {
    return k == Kind::Vsftpd ? "vsftpd" : "pyftpdlib";
}

// Stopping here ends each test's server when the FtpServer goes out of scope.
FtpServer::~FtpServer() {
    m_proc.stop();
}

static bool writeText(const QString& path, const QString& text) {
    return biv::test::writeFile(path, text.toUtf8());
}

QString FtpServer::start(Kind kind, const QString& root, const QStringList& extraArgs) {
    m_kind = kind;
    m_port = biv::test::freePort();
    // The value is the first of 31 data ports, so the passive range runs from pasvFrom to pasvFrom
    // + 30 inclusive, for example 40000 to 40030.
    const quint16 pasvFrom = biv::test::freeDataPorts(31);
    QString priv = biv::test::TestHome::current()->work() + "/server-" + kindName(kind);
    QDir().mkpath(priv);
    if (kind == Kind::Vsftpd) {
        QString program = biv::test::findProgram("vsftpd");
        // The checks run in order (installed, root, account 'ftp'), and the first one that fails
        // is returned as the reason.
        if (program.isEmpty())
            return "vsftpd is not installed";
        if (geteuid() != 0)
            return "vsftpd needs root to run";
        if (!getpwnam("ftp"))
            return "the account 'ftp' does not exist";
        // This folder is the secure_chroot_dir: mode 0505, readable and searchable but writable by
        // nobody.
        QString empty = priv + "/empty";
        QDir().mkpath(empty);
        QFile::setPermissions(empty, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        // The anonymous root may not be writable by the anonymous account.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        m_logFile = priv + "/vsftpd.log";
        QString conf = priv + "/vsftpd.conf";
        QString text =
            QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                           "background=NO\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                           "anonymous_enable=YES\nanon_root=%2\nlocal_enable=YES\nwrite_enable=YES\n"
                           "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                           "anon_other_write_enable=YES\nanon_umask=022\n"
                           "anon_world_readable_only=NO\npasv_enable=YES\npasv_min_port=%3\n"
                           "pasv_max_port=%4\nport_enable=YES\nconnect_from_port_20=NO\n"
                           "ftp_username=ftp\nsecure_chroot_dir=%5\npam_service_name=vsftpd\n"
                           "userlist_enable=NO\ntcp_wrappers=NO\ndirmessage_enable=NO\n"
                           "delay_failed_login=0\ndelay_successful_login=0\nmax_per_ip=0\n"
                           "max_clients=0\nxferlog_enable=YES\nvsftpd_log_file=%6\n"
                           "log_ftp_protocol=YES\nuse_localtime=NO\n")
                .arg(m_port)
                .arg(root)
                .arg(pasvFrom)
                .arg(pasvFrom + 30)
                .arg(empty)
                .arg(m_logFile);
        // Extra arguments become configuration lines after the defaults, such as the TLS settings
        // of the tests.
        for (const QString& extra : extraArgs)
            text += extra + u'\n';
        if (!writeText(conf, text))
            return "cannot write the vsftpd configuration";
        m_user = "anonymous";
        m_password = "guestuser@";
        if (!m_proc.start(program, {conf}, m_port))
            return "vsftpd did not start: " + m_proc.output();
        return {};
    }
    QString python = biv::test::systemPython();
    QString script = QStringLiteral(BIV_SOURCE_DIR "/ftp/tests/pyftpd_server.py");
    QStringList args{script,
                     "--port",
                     QString::number(m_port),
                     "--root",
                     root,
                     "--pasv-from",
                     QString::number(pasvFrom),
                     "--pasv-to",
                     QString::number(pasvFrom + 30)};
    args += extraArgs;
    m_user = "tester";
    m_password = "secret12";
    // On another address than 127.0.0.1 the server is waited for there.
    const int host = int(extraArgs.indexOf("--host"));
    if (host < 0) {
        if (!m_proc.start(python, args, m_port))
            return "pyftpdlib did not start: " + m_proc.output();
        return {};
    }
    const QString address = extraArgs.value(host + 1);
    // With a host given, the process is started without a port and the port is waited for on that
    // address for up to 10000 ms.
    if (!m_proc.start(python, args) || !biv::test::waitForPort(m_port, 10000, address))
        return "pyftpdlib did not start on " + address + ": " + m_proc.output();
    return {};
}

// The result is the process output followed by the vsftpd log. Only the vsftpd path sets
// m_logFile, so for pyftpdlib this is the process output alone.
QString FtpServer::output() const {
    QString out = m_proc.output();
    if (!m_logFile.isEmpty()) {
        QFile f(m_logFile);
        if (f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll());
    }
    return out;
}

// lchown changes links themselves, not their targets, and the walk descends only into real
// folders. If lchown fails, nothing below that path is visited.
static void chownTree(const QString& path, uid_t uid, gid_t gid) {
    QByteArray p = QFile::encodeName(path);
    if (lchown(p.constData(), uid, gid) != 0)
        return;
    QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        for (const QString& name :
             QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            chownTree(path + u'/' + name, uid, gid);
}

// Only vsftpd needs this, since it writes as the account 'ftp'; if that account is missing nothing
// changes.
void FtpServer::handOver(const QString& path) const {
    if (m_kind != Kind::Vsftpd)
        return;
    if (passwd* pw = getpwnam("ftp"))
        chownTree(path, pw->pw_uid, pw->pw_gid);
}

bool ScriptedServer::start(const QString& mode, double delay) {
    m_port = biv::test::freePort();
    QString script = QStringLiteral(BIV_SOURCE_DIR "/ftp/tests/scripted_ftpd.py");
    return m_proc.start(
        biv::test::systemPython(),
        {script, "--port", QString::number(m_port), "--mode", mode, "--delay", QString::number(delay)},
        m_port);
}

// The authority is made once per folder and kept while ca.pem exists, but the server key and
// certificate are made again on every call. Each openssl run counts as done only if it finishes
// within 60 s with a normal exit and code 0.
QString TestCa::make(const QString& folder, const QString& name) {
    dir = folder;
    QDir().mkpath(dir);
    const QString openssl = biv::test::findProgram("openssl");
    if (openssl.isEmpty())
        return "openssl is not installed";
    caPem = dir + "/ca.pem";
    serverPem = dir + "/" + name + ".pem";
    serverKey = dir + "/" + name + ".key";
    writeText(dir + "/ext.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(openssl, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    if (!QFileInfo::exists(caPem) &&
        !run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out", caPem,
              "-days", "2", "-subj", "/CN=Bivantrol FTP Test CA"}))
        return "cannot make the test certificate authority";
    if (!run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", serverKey, "-out", dir + "/" + name + ".csr",
              "-subj", "/CN=localhost"}) ||
        !run({"x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", caPem, "-CAkey", dir + "/ca.key",
              "-CAcreateserial", "-out", serverPem, "-days", "2", "-extfile", dir + "/ext.cnf"}))
        return "cannot make the server certificate";
    return {};
}

// A 10 s wait, passive mode and an empty folder are set every time, whatever the settings held
// before.
void useServer(FTPSettings& s, quint16 port, const QString& user, const QString& password) {
    s.FTPHost = "127.0.0.1";
    s.FTPPort = port;
    s.FTPUser = user;
    s.FTPPassword = password;
    s.FTPFolder.clear();
    s.FTPWaitTime = 10;
    s.FTPPassive = true;
}

// The marker holds the path, so comparing a missing file's contents with another file's fails and
// shows which path was missing.
QByteArray contents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing " + path.toUtf8() + ">";
    return f.readAll();
}

// The same size and seed always give the same bytes, each one the low byte of one 32-bit output.
QByteArray randomBytes(int size, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

} // namespace ftptest
