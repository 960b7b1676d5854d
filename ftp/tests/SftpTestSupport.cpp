/*
 * Helpers for the SFTP tests: a scripted user interface, a tool runner and a private sshd. TestUi
 * answers passphrase and host-key questions from preset values and records every question.
 * SshServer::start makes host and client keys without passphrases, authorizes the client key and
 * picks a port; restart then writes an sshd_config limited to loopback and key logons and runs
 * sshd in the foreground. kill and freeze act on the per-connection processes found under the
 * server's pid in /proc. start must come first: later calls use the folder, port and user it sets.
 */
#include "SftpTestSupport.h"

#include "testsupport/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace sftptest {

bool TestUi::AskSecret(const QString&, const QString& prompt, QString& answer) {
    // Every prompt is recorded, even when no answer is left. Returning false means the user
    // cancelled.
    secretPrompts << prompt;
    if (secrets.isEmpty())
        return false;
    answer = secrets.takeFirst();
    return true;
}

int TestUi::AskHostKey(const QString&, const QString&, const QString& fingerprint) {
    hostKeysAsked << fingerprint;
    return hostKeyAnswer;
}

// Returns -1 when the program does not start within 10 s, does not finish within timeoutMs, or
// crashes. Output merges stdout and stderr and is read only after the process ends.
int runTool(const QString& program, const QStringList& args, QString* output, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

SshServer::~SshServer() {
    kill();
}

// Returns an empty string on success, or the reason the server cannot run, which tests use to
// skip.
QString SshServer::start(const QString& dir) {
    const QString sshd = "/usr/sbin/sshd";
    if (!QFile::exists(sshd))
        return "sshd is not installed (openssh-server)";
    if (biv::test::findProgram("ssh-keygen").isEmpty())
        return "ssh-keygen is not installed";
    m_dir = dir;
    QDir().mkpath(dir);
    // Logs on as the user running the tests.
    if (const passwd* pw = getpwuid(getuid()))
        m_user = QString::fromLocal8Bit(pw->pw_name);
    // As root the server wants its privilege separation folder.
    if (geteuid() == 0)
        QDir().mkpath("/run/sshd");
    QString out;
    for (const char* name : {"host_ed25519", "client_ed25519"})
        if (runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", dir + "/" + name},
                    &out) != 0)
            return "ssh-keygen failed: " + out;
    // QFile::copy does not overwrite, so this relies on start being given a fresh folder.
    QFile::copy(dir + "/client_ed25519.pub", dir + "/authorized_keys");
    m_port = biv::test::freePort();
    return restart(false);
}

QString SshServer::restart(bool newHostKey) {
    // The running sshd is stopped first, so the new one can bind the same port.
    m_proc.stop();
    QString out;
    if (newHostKey) {
        // Removed first, since ssh-keygen asks before overwriting an existing key file.
        QFile::remove(m_dir + "/host_ed25519");
        QFile::remove(m_dir + "/host_ed25519.pub");
        if (runTool("ssh-keygen",
                    {"-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", m_dir + "/host_ed25519"},
                    &out) != 0)
            return "ssh-keygen failed: " + out;
    }
    QFile cfg(m_dir + "/sshd_config");
    if (!cfg.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return "cannot write the configuration";
    // After arg(m_port) fills %1, the two-argument arg fills %2 with m_dir in every place and %3
    // with m_subsystem. StrictModes no accepts the test folder's permissions, and only public-key
    // logons are allowed.
    cfg.write(QStringLiteral("Port %1\n"
                             "ListenAddress 127.0.0.1\n"
                             "HostKey %2/host_ed25519\n"
                             "PidFile %2/sshd.pid\n"
                             "AuthorizedKeysFile %2/authorized_keys\n"
                             "StrictModes no\n"
                             "UsePAM no\n"
                             "PasswordAuthentication no\n"
                             "KbdInteractiveAuthentication no\n"
                             "PubkeyAuthentication yes\n"
                             "PermitRootLogin prohibit-password\n"
                             "Subsystem sftp %3\n"
                             "LogLevel VERBOSE\n")
                  .arg(m_port)
                  .arg(m_dir, m_subsystem)
                  .toLocal8Bit());
    cfg.close();
    // -D keeps sshd in the foreground, so m_proc owns it. -e sends its log to stderr, where log()
    // reads it.
    if (!m_proc.start("/usr/sbin/sshd", {"-D", "-e", "-f", m_dir + "/sshd_config"}, m_port))
        return "sshd did not start: " + m_proc.output();
    return {};
}

// Breadth-first search over /proc for all descendants of the pid in sshd.pid, rescanning every
// process once per parent. In /proc/<pid>/stat the fields after the last ')' start with state,
// then parent pid. For example "123 (sshd) S 45 ..." gives f = ["S", "45", ...], so f[1] is 45.
// The last ')' is used because the command name can itself hold ')' or spaces.
QList<qint64> SshServer::connectionPids() const {
    // The processes below the server's (one per connection, and their helpers).
    QList<qint64> all;
    QFile pidFile(m_dir + "/sshd.pid");
    qint64 root = 0;
    if (pidFile.open(QIODevice::ReadOnly))
        root = pidFile.readAll().trimmed().toLongLong();
    if (root <= 0)
        return all;
    QList<qint64> frontier{root};
    while (!frontier.isEmpty()) {
        const qint64 parent = frontier.takeFirst();
        QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            bool num = false;
            const qint64 pid = it.fileName().toLongLong(&num);
            if (!num)
                continue;
            QFile stat(it.filePath() + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray s = stat.readAll();
            const int close = s.lastIndexOf(')');
            const QList<QByteArray> f = s.mid(close + 2).split(' ');
            // The contains check keeps a process from being added or searched twice.
            if (f.size() > 1 && f[1].toLongLong() == parent && !all.contains(pid)) {
                all << pid;
                frontier << pid;
            }
        }
    }
    return all;
}

void SshServer::kill() {
    // Collected before the main process stops, because afterwards its children get a new parent
    // and would no longer be found.
    const QList<qint64> children = connectionPids();
    for (qint64 pid : children)
        ::kill(pid_t(pid), SIGKILL);
    m_proc.stop();
}

void SshServer::freeze(bool frozen) {
    // Only descendants are stopped, so the listener itself keeps running.
    for (qint64 pid : connectionPids())
        ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT);
}

void SshServer::stop() {
    kill();
}

QString SshServer::hostFingerprint() const {
    QString out;
    runTool("ssh-keygen", {"-l", "-E", "sha256", "-f", m_dir + "/host_ed25519.pub"}, &out);
    // "256 SHA256:xxxx comment (ED25519)"
    const QStringList parts = out.split(' ');
    // Takes the second field and drops "SHA256:". The result is empty if ssh-keygen printed
    // nothing.
    return parts.value(1).mid(QStringLiteral("SHA256:").size());
}

QString SshServer::hostPublicKeyLine() const {
    QFile f(m_dir + "/host_ed25519.pub");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList parts = QString::fromLatin1(f.readAll()).split(' ');
    // Key type and base64 key, without the comment.
    return parts.value(0) + ' ' + parts.value(1);
}

QString SshServer::log() const {
    return m_proc.output();
}

// Points the settings at this server for key logon: no password, no key file and a 10-second wait.
void SshServer::use(FTPSettings& s) const {
    s.FTPHost = "127.0.0.1";
    s.FTPPort = m_port;
    s.FTPUser = m_user;
    s.FTPPassword.clear();
    s.FTPProtocol = FTPSettings::Sftp;
    s.FTPKeyFile.clear();
    s.FTPWaitTime = 10;
}

} // namespace sftptest
