// Measures the SFTP session against OpenSSH's sftp client on the same private sshd, the
// same data and the same cipher, in the same run:
//   1. one 1 GiB file downloaded over loopback (throughput ratio, target >= 0.9);
//   2. a folder of 1000 small files downloaded (time ratio against "get -r", target <= 1.2).
// Usage: sftp_bench [--big-mib N] [--small N] [--rounds N] [--cipher NAME]
//                   [--request-kib N] [--outstanding N]
#include "../BenchRow.h"
#include "SftpSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {

// Port 0 lets the system pick a free port. The server closes when the function returns, which
// leaves the port for sshd to bind. Returns 0 if listening fails.
quint16 freePort() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

// Makes up to 200 tries, each a connect of at most 100 ms followed by a 50 ms sleep, so it gives
// up after roughly 30 seconds.
bool waitForPort(quint16 port) {
    for (int i = 0; i < 200; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// Output is forwarded to this process's terminal. Success needs a finished, normal exit with code
// 0. The elapsed time is written even when the program fails.
bool run(const QString& prog, const QStringList& args, double* secs = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer t;
    t.start();
    p.start(prog, args);
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (secs)
        *secs = seconds(t);
    return ok;
}

// Uses the first occurrence of the name. A name given as the last argument falls back to the
// default, and a non-numeric value becomes 0.
int argValue(const QStringList& args, const QString& name, int def) {
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : def;
}

QString argText(const QStringList& args, const QString& name, const QString& def) {
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : def;
}

struct NoUi : IRemoteSessionUi {};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Held as qint64 so that bigMib << 20 cannot overflow: 2048 MiB would be 2^31, already beyond
    // a 32-bit int.
    const qint64 bigMib = argValue(args, "--big-mib", 1024);
    const int small = argValue(args, "--small", 1000);
    const int rounds = qMax(1, argValue(args, "--rounds", 2));
    const QString cipher = argText(args, "--cipher", "chacha20-poly1305@openssh.com");
    const int requestKib = argValue(args, "--request-kib", 64);
    const int outstanding = argValue(args, "--outstanding", 32);
    // Without the agent socket the sftp client has only the key given by -i, the same key the
    // session uses.
    qunsetenv("SSH_AUTH_SOCK");

    QTemporaryDir tmp;
    const QString d = tmp.path();
    std::printf("work folder %s, cipher %s\n", qPrintable(d), qPrintable(cipher));
    if (geteuid() == 0)
        QDir().mkpath("/run/sshd");
    // Both key pairs have an empty passphrase (-N ""), so neither client ever prompts.
    for (const char* k : {"host", "client"})
        if (!run("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", d + "/" + k})) {
            std::printf("ssh-keygen failed\n");
            return 1;
        }
    QFile::copy(d + "/client.pub", d + "/authorized_keys");
    const quint16 port = freePort();
    QFile cfg(d + "/sshd_config");
    cfg.open(QIODevice::WriteOnly);
    // sshd listens only on loopback and accepts only public keys. All its files live in the work
    // folder, and StrictModes is off so that folder's permissions are not checked. The same cipher
    // is forced here and on both clients.
    cfg.write(QString("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host\nPidFile %2/sshd.pid\n"
                      "AuthorizedKeysFile %2/authorized_keys\nStrictModes no\nUsePAM no\n"
                      "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                      "PermitRootLogin prohibit-password\nSubsystem sftp internal-sftp\nLogLevel ERROR\n"
                      "Ciphers %3\nMACs hmac-sha2-256-etm@openssh.com,hmac-sha2-256\n")
                  .arg(port)
                  .arg(d, cipher)
                  .toLocal8Bit());
    cfg.close();
    QFile pub(d + "/host.pub");
    pub.open(QIODevice::ReadOnly);
    // host.pub holds "type key comment". The first two fields go into known_hosts under the
    // bracketed host:port form used for a non-default port.
    const QByteArray hostKey = pub.readAll().split(' ').mid(0, 2).join(' ');
    QFile kh(d + "/known_hosts");
    kh.open(QIODevice::WriteOnly);
    kh.write(QString("[127.0.0.1]:%1 ").arg(port).toLatin1() + hostKey + "\n");
    kh.close();
    QProcess sshd;
    sshd.setProcessChannelMode(QProcess::ForwardedChannels);
    // -D keeps sshd in the foreground so QProcess owns it and can stop it at the end; -e sends its
    // log to stderr.
    sshd.start("/usr/sbin/sshd", {"-D", "-e", "-f", d + "/sshd_config"});
    if (!sshd.waitForStarted() || !waitForPort(port)) {
        std::printf("sshd did not start\n");
        return 1;
    }

    // The data: one large file (random MiBs, nothing a compressor could shrink) and a folder
    // of small files of 1..16 KiB.
    QDir().mkpath(d + "/remote/small");
    {
        QFile f(d + "/remote/big.bin");
        f.open(QIODevice::WriteOnly);
        // Each MiB is filled word by word from a generator seeded with the block index, so the
        // file is the same on every run.
        QByteArray block(1 << 20, '\0');
        for (qint64 i = 0; i < bigMib; ++i) {
            QRandomGenerator g{quint32(i)};
            for (int j = 0; j < block.size(); j += 4)
                *reinterpret_cast<quint32*>(block.data() + j) = g.generate();
            f.write(block);
        }
    }
    QRandomGenerator g(7);
    for (int i = 0; i < small; ++i) {
        QFile f(QString("%1/remote/small/f%2.dat").arg(d).arg(i, 4, 10, QChar('0')));
        f.open(QIODevice::WriteOnly);
        // The size is 1024 plus 0..15359 bytes, so each file is between 1 KiB and just under 16
        // KiB, filled with random bytes.
        QByteArray b(1024 + int(g.bounded(15 * 1024)), 'x');
        for (char& c : b)
            c = char(g.bounded(256));
        f.write(b);
    }
    // Falls back to root when the current uid has no password entry.
    QString user = "root";
    if (const passwd* pw = getpwuid(getuid()))
        user = QString::fromLocal8Bit(pw->pw_name);

    // Each peer run rewrites the batch file. BatchMode and strict host checking against the
    // generated known_hosts make the client fail rather than prompt.
    const auto peer = [&](const QString& batch, double* secs) {
        QFile b(d + "/batch");
        b.open(QIODevice::WriteOnly | QIODevice::Truncate);
        b.write(batch.toLocal8Bit());
        b.close();
        return run("sftp",
                   {"-q", "-b", d + "/batch", "-i", d + "/client", "-o",
                    "UserKnownHostsFile=" + d + "/known_hosts", "-o", "StrictHostKeyChecking=yes", "-o",
                    "Ciphers=" + cipher, "-o", "BatchMode=yes", "-P", QString::number(port),
                    user + "@127.0.0.1"},
                   secs);
    };
    FTPSettings s;
    s.FTPHost = "127.0.0.1";
    s.FTPPort = port;
    s.FTPUser = user;
    s.FTPProtocol = FTPSettings::Sftp;
    s.FTPKeyFile = d + "/client";
    s.FTPFolder = d + "/remote";
    s.FTPWaitTime = 60;
    NoUi ui;
    // The timing includes constructing the session, connecting and disconnecting, matching the
    // sftp client, which also logs in and out on each run. The session log is printed only on
    // failure.
    const auto ours = [&](const QString& target, const QStringList& items, double* secs) {
        QElapsedTimer t;
        t.start();
        cSftpSession session(s);
        session.SetUi(&ui);
        session.SetUseAgent(false);
        session.SetKnownHostsFiles(d + "/known_hosts", d + "/own_known_hosts");
        session.SetCiphers(cipher);
        session.SetReadPipeline(requestKib * 1024, outstanding);
        const bool ok = session.Connect() && session.DownloadItems(target, items);
        session.Disconnect();
        *secs = seconds(t);
        if (!ok)
            std::printf("%s\n", qPrintable(session.LogText()));
        return ok;
    };

    // Each figure keeps the best of all rounds. It stays at 1e9 if every run of that kind failed.
    double peerBig = 1e9, oursBig = 1e9, peerSmall = 1e9, oursSmall = 1e9;
    // Each run starts with the disk quiet: the writes of the run before are on it.
    const auto settle = [] { run("sync", {}); };
    for (int r = 0; r < rounds; ++r) {
        double t = 0;
        // The local folder is cleared each round, so every download writes new files.
        QDir(d + "/local").removeRecursively();
        QDir().mkpath(d + "/local/peer");
        QDir().mkpath(d + "/local/ours");
        settle();
        if (peer(QString("get %1/remote/big.bin %1/local/peer/big.bin\n").arg(d), &t))
            peerBig = qMin(peerBig, t);
        settle();
        // 1024 MiB gives 1073741824 after "big.bin?".
        if (ours(d + "/local/ours", {QString("big.bin?%1").arg(bigMib << 20)}, &t))
            oursBig = qMin(oursBig, t);
        settle();
        if (peer(QString("get -r %1/remote/small %1/local/peer/small\n").arg(d), &t))
            peerSmall = qMin(peerSmall, t);
        settle();
        if (ours(d + "/local/ours", {d + "/remote/small/"}, &t))
            oursSmall = qMin(oursSmall, t);
        std::printf("round %d: big peer %.3f s ours %.3f s, small peer %.3f s ours %.3f s\n", r + 1, peerBig,
                    oursBig, peerSmall, oursSmall);
    }
    // Checks only our downloads, and only as they stand after the last round.
    const bool same = QFile(d + "/local/ours/big.bin").size() == bigMib << 20 &&
                      QDir(d + "/local/ours/small").entryList(QDir::Files).size() == small;
    if (!same)
        std::printf("the downloads are not complete\n");

    char work[64], p[32], o[32];
    const double mib = double(bigMib);
    std::snprintf(work, sizeof work, "SFTP download %lld MiB (%s)", bigMib, qPrintable(cipher));
    std::snprintf(p, sizeof p, "%.0f MiB/s", mib / peerBig);
    // Since both sides move the same file, peerBig / oursBig equals our throughput over the
    // peer's; for example, peer 2.0 s and ours 2.2 s give 0.909. An incomplete download reports 0.
    std::snprintf(o, sizeof o, "%.0f MiB/s", same ? mib / oursBig : 0.0);
    benchRow(work, "sftp (OpenSSH)", p, o, same ? peerBig / oursBig : 0, ">= 0.9");
    std::snprintf(work, sizeof work, "SFTP download %d small files", small);
    // An incomplete download is given 1e9 seconds, so its ratio cannot meet the target.
    benchTimeRow(work, "sftp get -r", peerSmall, same ? oursSmall : 1e9, "<= 1.2");
    sshd.terminate();
    sshd.waitForFinished();
    return 0;
}
