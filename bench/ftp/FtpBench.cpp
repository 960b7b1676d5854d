// Measures the FTP session against the tools a user would reach for instead, on the
// same server and data in the same run:
//   1. one 1 GiB file downloaded over loopback, against curl (throughput ratio, target >= 0.8);
//   2. a folder of 1000 small files, against lftp's mirror (time ratio, target <= 1.5);
//   3. a 100 000-line listing parsed (target < 0.5 s);
//   4. the 1 GiB file over TLS, against curl --ssl-reqd (throughput ratio, target >= 0.9);
//   5. a folder of 100 000 entries listed with MLSD, against lftp's cls, with the longest
//      stall of the session's thread (target < 50 ms) and the time from the last byte to
//      the parsed listing (target < 0.5 s).
// The server is vsftpd when running as root, else pyftpdlib. Usage:
//   ftp_bench [--big-mib N] [--small N] [--lines N] [--rounds N] [--entries N] [--tls 0]
// The transfers count the median of the rounds.
#include "../BenchRow.h"
#include "FTPList.h"
#include "FTPSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Binds port 0 so the system picks an unused port, then releases it when s goes out of scope,
// leaving it free for a child server. Returns 0 if the bind fails.
quint16 freePort() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

// Tries up to 200 times, each with up to 100 ms for the connect and a 50 ms pause, so it gives up
// after about 30 s.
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

QString program(const QString& name) {
    // Searches PATH first, then /usr/sbin and /usr/bin, which lets vsftpd be found even when sbin
    // is missing from PATH.
    QString p = QStandardPaths::findExecutable(name);
    return p.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin"}) : p;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// Runs a program to its end; the wall time in seconds, or -1 when it failed.
double timed(const QString& prog, const QStringList& args) {
    QProcess p;
    // The tool's stderr still reaches the console while its stdout is discarded, so progress
    // output costs no pipe reading.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(prog, args);
    // Waits with no time limit. A crash or a non-zero exit gives -1, and callers then leave that
    // round out of the median.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return seconds(t);
}

void chownTree(const QString& path, uid_t uid, gid_t gid) {
    // Changes the entry itself rather than a link target. If the change fails, the entries below
    // it are left untouched.
    if (lchown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return;
    QFileInfo fi(path);
    // Descends only into real folders, so a symlink to a folder is never followed.
    if (fi.isDir() && !fi.isSymLink())
        for (const QString& n : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            chownTree(path + '/' + n, uid, gid);
}

// The times of the rounds; the median is what counts.
struct Rounds {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    // Takes the mean of the two middle values for an even count. No rounds gives 1e9, so a tool
    // that never succeeded shows a huge time instead of a division by zero.
    double median() const {
        if (v.empty())
            return 1e9;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
};

int argValue(const QStringList& args, const QString& name, int def) {
    int i = args.indexOf(name);
    // A flag given as the last argument, with no value, falls back to def; a value toInt cannot
    // read gives 0.
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : def;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 bigBytes = qint64(argValue(args, "--big-mib", 1024)) << 20;
    const int smallCount = argValue(args, "--small", 1000);
    const int lines = argValue(args, "--lines", 100000);
    const int rounds = argValue(args, "--rounds", 3);
    const int entries = argValue(args, "--entries", 100000);
    const bool withTls = argValue(args, "--tls", 1) != 0;

    // mkdtemp makes a fresh, uniquely named work folder; root is what the servers serve, and out
    // receives the downloads.
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/ftpbench-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return 1;
    const QString work = QString::fromLocal8Bit(tmpl);
    const QString root = work + "/root", pub = root + "/pub";
    QDir().mkpath(pub + "/small");
    QDir().mkpath(work + "/out");

    // --- 3. parsing (no server needed)
    {
        QString text;
        // Reserves about 70 characters per line so building the text does not keep reallocating.
        text.reserve(lines * 70);
        text += "total 123456\r\n";
        for (int i = 0; i < lines; ++i) {
            // The line shapes rotate through a file, a folder with a space in its name, a symlink
            // with a target, and a file above 4 GiB dated with a year rather than a time.
            switch (i % 4) {
            case 0:
                text += QStringLiteral("-rw-r--r--   1 owner    group     %1 Mar  5 14:30 file_%2.txt\r\n")
                            .arg(i * 37)
                            .arg(i);
                break;
            case 1:
                text += QStringLiteral("drwxr-xr-x   2 owner    group        4096 Jan 12  2019 folder %1\r\n")
                            .arg(i);
                break;
            case 2:
                text += QStringLiteral(
                            "lrwxrwxrwx   1 owner    group          11 Dec 31 23:59 link%1 -> ../x/y\r\n")
                            .arg(i);
                break;
            default:
                text += QStringLiteral("-rw-------   1 owner    group  5000000000 Feb 29  2020 big%1.iso\r\n")
                            .arg(i);
            }
        }
        double best = 1e9;
        int parsed = 0;
        for (int r = 0; r < rounds; ++r) {
            // The parser gets its own copy of the text in each round, and only the parse is timed.
            QString copy = text;
            QElapsedTimer t;
            t.start();
            cFTPList list;
            list.SetFTPFileList(copy);
            // Parsing keeps the best round, unlike the transfers, which use the median.
            best = qMin(best, seconds(t));
            parsed = list.FileNumb();
        }
        std::printf("listing: %d lines parsed into %d entries in %.3f s (target < 0.5 s): %s\n", lines,
                    parsed, best, best < 0.5 ? "met" : "NOT met");
    }

    // --- the data
    {
        QFile big(pub + "/big.bin");
        if (!big.open(QIODevice::WriteOnly))
            return 1;
        // The 1 MiB block is refilled with fresh 32-bit values from the fixed seed before each
        // write, and the last write is cut to the bytes still missing. For example, 1.5 MiB writes
        // one full block and then half of the next.
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator g(42);
        for (qint64 done = 0; done < bigBytes; done += block.size()) {
            for (int i = 0; i < block.size(); i += 4)
                *reinterpret_cast<quint32*>(block.data() + i) = g.generate();
            big.write(block.constData(), qMin<qint64>(block.size(), bigBytes - done));
        }
        for (int i = 0; i < smallCount; ++i) {
            // Names are f0000 and up, and each file holds 1024 to 4095 copies of one letter; for
            // example, i = 100 gives 1024 + 3700 % 3072 = 1652 bytes of 'w'.
            QFile f(pub + QStringLiteral("/small/f%1.dat").arg(i, 4, 10, QChar('0')));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(1024 + (i * 37) % 3072, char('a' + i % 26)));
        }
    }

    // --- the server
    const quint16 port = freePort(), pasv = freePort() > 60000 ? 50000 : freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    QString kind;
    QString user = "anonymous", password = "guestuser@";
    // vsftpd is used only when this process runs as root, vsftpd is installed and an "ftp" account
    // exists; otherwise the pyftpdlib script serves the same root with its own account.
    if (geteuid() == 0 && !program("vsftpd").isEmpty() && getpwnam("ftp")) {
        kind = "vsftpd";
        QDir().mkpath(work + "/empty");
        QFile conf(work + "/vsftpd.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral(
                       "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                       "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nanonymous_enable=YES\n"
                       "anon_root=%2\nlocal_enable=NO\nwrite_enable=NO\nanon_world_readable_only=NO\n"
                       "pasv_min_port=%3\npasv_max_port=%4\nftp_username=ftp\nsecure_chroot_dir=%5\n"
                       "dirmessage_enable=NO\ndelay_successful_login=0\nmax_per_ip=0\nmax_clients=0\n"
                       "xferlog_enable=NO\nuse_sendfile=YES\n")
                       .arg(port)
                       .arg(root)
                       .arg(pasv)
                       .arg(pasv + 200)
                       .arg(work + "/empty")
                       .toUtf8());
        conf.close();
        // Sets the served root to owner rwx and group and other r-x, with no write bit for anyone
        // but the owner.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup);
        // Hands the served files to the ftp account so anonymous sessions can read them.
        if (passwd* pw = getpwnam("ftp"))
            chownTree(pub, pw->pw_uid, pw->pw_gid);
        server.start(program("vsftpd"), {work + "/vsftpd.conf"});
    } else {
        kind = "pyftpdlib";
        user = "tester";
        password = "secret12";
        server.start("/usr/bin/python3",
                     {BIV_SOURCE_DIR "/ftp/tests/pyftpd_server.py", "--port", QString::number(port), "--root",
                      root, "--pasv-from", QString::number(pasv), "--pasv-to", QString::number(pasv + 200)});
    }
    // Waits for the process to start and then for the control port to accept connections. Any
    // output the server gave is shown on failure.
    if (!server.waitForStarted() || !waitForPort(port)) {
        std::fprintf(stderr, "the server did not start: %s\n", server.readAll().constData());
        return 1;
    }
    const QString base = QStringLiteral("ftp://127.0.0.1:%1").arg(port);

    FTPSettings settings;
    settings.FTPHost = "127.0.0.1";
    settings.FTPPort = port;
    settings.FTPUser = user;
    settings.FTPPassword = password;
    settings.FTPWaitTime = 60;
    cFTPSession session(settings);
    // A single logged-on session serves both the big-file and the small-files tests.
    if (!session.Logon() || !session.OpenFolder("/pub/")) {
        std::fprintf(stderr, "logon failed:\n%s\n", qPrintable(session.LogText()));
        return 1;
    }

    // --- 1. one big file
    Rounds curlRounds, oursRounds;
    // Each run starts with no dirty pages left by the one before (the kernel would make
    // the next writer pay for flushing them), and the two take turns at going first.
    auto runCurl = [&] {
        QFile::remove(work + "/out/curl.bin");
        ::sync();
        // curl's --fail turns an FTP error into a non-zero exit, so timed returns -1 and the round
        // is skipped.
        double c = timed(program("curl"), {"-s", "--fail", "--user", user + ':' + password, "-o",
                                           work + "/out/curl.bin", base + "/pub/big.bin"});
        if (c > 0)
            curlRounds.add(c);
        QFile::remove(work + "/out/curl.bin");
    };
    auto runOurs = [&] {
        ::sync();
        QElapsedTimer t;
        t.start();
        // The file name carries the expected byte count after '?'.
        bool ok = session.DownloadFiles(work + "/out", {"big.bin?" + QString::number(bigBytes)});
        double o = seconds(t);
        // A round counts only when the download reports success and the file has exactly bigBytes.
        // The file is deleted either way, so the next round starts from nothing.
        bool whole = ok && QFileInfo(work + "/out/big.bin").size() == bigBytes;
        QFile::remove(work + "/out/big.bin");
        if (!whole)
            return false;
        oursRounds.add(o);
        return true;
    };
    for (int r = 0; r < rounds; ++r) {
        // Even rounds run our download first and odd rounds run curl first. For example, with 3
        // rounds the order is ours–curl, curl–ours, ours–curl.
        if (r % 2)
            runCurl();
        if (!runOurs()) {
            std::fprintf(stderr, "our download failed:\n%s\n", qPrintable(session.LogText()));
            return 1;
        }
        if (r % 2 == 0)
            runCurl();
    }
    const double curlBest = curlRounds.median(), oursBest = oursRounds.median();
    double mib = double(bigBytes) / (1 << 20);
    // Time of curl over our time equals our throughput over curl's; for example, curl 2.0 s and
    // ours 2.5 s gives 0.8.
    double ratio = curlBest / oursBest;
    std::printf(
        "download %.0f MiB from %s: curl %.2f s (%.0f MiB/s), ours %.2f s (%.0f MiB/s); throughput ratio "
        "ours/curl %.2f (target >= 0.8): %s\n",
        mib, qPrintable(kind), curlBest, mib / curlBest, oursBest, mib / oursBest, ratio,
        ratio >= 0.8 ? "met" : "NOT met");
    {
        char p[48], o[48];
        std::snprintf(p, sizeof p, "%.0f MiB/s", mib / curlBest);
        std::snprintf(o, sizeof o, "%.0f MiB/s", mib / oursBest);
        benchRow("FTP download of 1 GiB (throughput)", "curl", p, o, ratio, ">= 1.0");
    }

    // --- 2. many small files
    Rounds lftpRounds, mirrorRounds;
    for (int r = 0; r < rounds; ++r) {
        // Each round starts both mirrors in empty folders.
        QDir(work + "/out/lftp").removeRecursively();
        double l =
            timed(program("lftp"), {"-c", QStringLiteral("set net:max-retries 1; set ftp:passive-mode on; "
                                                         "open -u %1,%2 %3; mirror /pub/small %4")
                                              .arg(user, password, base, work + "/out/lftp")});
        if (l > 0)
            lftpRounds.add(l);
        QDir(work + "/out/ours").removeRecursively();
        QDir().mkpath(work + "/out/ours");
        // This call comes before the timer starts for every round, so the rounds start from the
        // same state.
        session.DropListing("/pub/small/");
        QElapsedTimer t;
        t.start();
        QMetaObject::Connection trace;
        // Tracing happens only in the first round and only when FTP_BENCH_TRACE is set. It prints
        // each log line with its time since the start, for at least 120 lines or for as many as
        // the variable gives if that is more.
        if (qEnvironmentVariableIsSet("FTP_BENCH_TRACE") && r == 0)
            trace =
                QObject::connect(&session, &cFTPSession::logLine, [&t](const QColor&, const QString& text) {
                    static int n = 0;
                    static const int lines = qMax(120, qEnvironmentVariableIntValue("FTP_BENCH_TRACE"));
                    if (++n < lines)
                        std::printf("%8.3f ms %s", double(t.nsecsElapsed()) / 1e6, qPrintable(text));
                });
        bool ok = session.DownloadItems(work + "/out/ours", {"/pub/small/"});
        double o = seconds(t);
        // Disconnecting a connection that was never made does nothing, so this is harmless in
        // rounds without tracing.
        QObject::disconnect(trace);
        // QDir::count includes "." and "..", hence smallCount + 2 for a complete mirror.
        if (!ok || QDir(work + "/out/ours/small").count() != uint(smallCount + 2)) {
            std::fprintf(stderr, "our mirror failed\n");
            return 1;
        }
        mirrorRounds.add(o);
    }
    const double lftpBest = lftpRounds.median(), mirrorBest = mirrorRounds.median();
    // This is a time ratio, so above 1 means ours was slower; for example, lftp 2.0 s and ours 2.6
    // s gives 1.3.
    double tr = mirrorBest / lftpBest;
    std::printf("%d small files from %s: lftp mirror %.2f s, ours %.2f s; time ratio ours/lftp %.2f (target "
                "<= 1.5): %s\n",
                smallCount, qPrintable(kind), lftpBest, mirrorBest, tr, tr <= 1.5 ? "met" : "NOT met");
    benchTimeRow("FTP download of 1000 small files", "lftp mirror", lftpBest, mirrorBest, "<= 1.0");

    session.Disconnect();
    // The plain server must be gone before the TLS server binds the same port.
    server.terminate();
    server.waitForFinished(3000);

    // --- 4. the big file over TLS (vsftpd with explicit TLS and session reuse), against
    // curl --ssl-reqd; a self-signed certificate trusted for the run.
    if (withTls && kind == "vsftpd" && !program("openssl").isEmpty()) {
        QProcess ssl;
        // The certificate is self-signed and written into the work folder, which is deleted at the
        // end.
        ssl.start(program("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", work + "/s.key", "-out",
                   work + "/s.pem", "-days", "2", "-subj", "/CN=localhost"});
        ssl.waitForFinished(60000);
        QFile conf(work + "/vsftpd.conf");
        // The TLS settings are appended to the plain configuration, so everything else about the
        // server stays the same.
        conf.open(QIODevice::Append);
        conf.write(QStringLiteral("ssl_enable=YES\nrsa_cert_file=%1/s.pem\nrsa_private_key_file=%1/s.key\n"
                                  "allow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                                  "require_ssl_reuse=YES\nssl_ciphers=HIGH\n")
                       .arg(work)
                       .toUtf8());
        conf.close();
        QProcess tls;
        tls.setProcessChannelMode(QProcess::MergedChannels);
        tls.start(program("vsftpd"), {work + "/vsftpd.conf"});
        if (!tls.waitForStarted() || !waitForPort(port)) {
            std::fprintf(stderr, "the TLS server did not start\n");
            return 1;
        }
        struct Trust : IFTPSessionUi {
            // Answers yes to every question the session asks, so no prompt can block the run.
            bool AskYesNo(const QString&, const QString&) override { return true; }
        } trust;
        // Only the protocol changes; host, port and account stay as they were for the plain
        // session.
        settings.FTPProtocol = FTPSettings::ExplicitTLS;
        cFTPSession tlsSession(settings);
        tlsSession.SetUi(&trust);
        if (!tlsSession.Logon() || !tlsSession.OpenFolder("/pub/")) {
            std::fprintf(stderr, "TLS logon failed:\n%s\n", qPrintable(tlsSession.LogText()));
            return 1;
        }
        Rounds curlTlsRounds, oursTlsRounds;
        for (int r = 0; r < rounds; ++r) {
            QFile::remove(work + "/out/curl.bin");
            ::sync();
            // -k skips curl's certificate check, matching the session that trusts the self-signed
            // certificate, and --tls-max caps the version at 1.2.
            double c = timed(program("curl"),
                             {"-s", "--fail", "--ssl-reqd", "-k", "--tls-max", "1.2", "--user",
                              user + ':' + password, "-o", work + "/out/curl.bin", base + "/pub/big.bin"});
            if (c > 0)
                curlTlsRounds.add(c);
            QFile::remove(work + "/out/curl.bin");
            ::sync();
            QElapsedTimer t;
            t.start();
            const bool ok = tlsSession.DownloadFiles(work + "/out", {"big.bin?" + QString::number(bigBytes)});
            const double o = seconds(t);
            // The same rule as the plain download applies: the file must have exactly bigBytes, or
            // the benchmark stops with the session's log.
            const bool whole = ok && QFileInfo(work + "/out/big.bin").size() == bigBytes;
            QFile::remove(work + "/out/big.bin");
            if (!whole) {
                std::fprintf(stderr, "our TLS download failed:\n%s\n", qPrintable(tlsSession.LogText()));
                return 1;
            }
            oursTlsRounds.add(o);
        }
        const double curlTls = curlTlsRounds.median(), oursTls = oursTlsRounds.median();
        const double tr2 = curlTls / oursTls;
        std::printf(
            "download %.0f MiB over TLS from vsftpd: curl --ssl-reqd %.2f s (%.0f MiB/s), ours %.2f s "
            "(%.0f MiB/s); throughput ratio ours/curl %.2f (target >= 0.9): %s\n",
            mib, curlTls, mib / curlTls, oursTls, mib / oursTls, tr2, tr2 >= 0.9 ? "met" : "NOT met");
        {
            char p[48], o[48];
            std::snprintf(p, sizeof p, "%.0f MiB/s", mib / curlTls);
            std::snprintf(o, sizeof o, "%.0f MiB/s", mib / oursTls);
            benchRow("FTPS download of 1 GiB (explicit TLS, throughput)", "curl --ssl-reqd", p, o, tr2,
                     ">= 0.9");
        }
        // The 1000 small files over TLS, against lftp's mirror with TLS forced.
        Rounds lftpTlsRounds, mirrorTlsRounds;
        for (int r = 0; r < rounds; ++r) {
            QDir(work + "/out/lftp").removeRecursively();
            const double l =
                timed(program("lftp"),
                      {"-c", QStringLiteral("set net:max-retries 1; set ftp:passive-mode on; set "
                                            "ftp:ssl-force true; set ftp:ssl-protect-data true; set "
                                            "ssl:verify-certificate no; open -u %1,%2 %3; mirror "
                                            "/pub/small %4")
                                 .arg(user, password, base, work + "/out/lftp")});
            // A peer that did not bring every file does not count.
            if (l > 0 && QDir(work + "/out/lftp").count() == uint(smallCount + 2))
                lftpTlsRounds.add(l);
            else
                std::fprintf(stderr, "lftp's TLS mirror did not bring every file\n");
            QDir(work + "/out/ours").removeRecursively();
            QDir().mkpath(work + "/out/ours");
            tlsSession.DropListing("/pub/small/");
            QElapsedTimer t;
            t.start();
            const bool ok = tlsSession.DownloadItems(work + "/out/ours", {"/pub/small/"});
            const double o = seconds(t);
            // Our mirror instead creates a small subfolder under out/ours.
            if (!ok || QDir(work + "/out/ours/small").count() != uint(smallCount + 2)) {
                std::fprintf(stderr, "our TLS mirror failed\n");
                return 1;
            }
            mirrorTlsRounds.add(o);
        }
        const double lftpTls = lftpTlsRounds.median(), mirrorTls = mirrorTlsRounds.median();
        std::printf(
            "%d small files over TLS: lftp mirror (ftp:ssl-force) %.2f s, ours %.2f s; ratio %.2f (target "
            "<= 1.2)\n",
            smallCount, lftpTls, mirrorTls, mirrorTls / lftpTls);
        benchTimeRow("FTPS download of 1000 small files", "lftp mirror ssl-force", lftpTls, mirrorTls,
                     "<= 1.2");
        tlsSession.Disconnect();
        tls.terminate();
        tls.waitForFinished(3000);
    }
    // --- 5. a folder of 100 000 entries listed with MLSD (pyftpdlib: vsftpd has no MLSD),
    // against lftp's cls; meanwhile a 1 ms timer on the session's thread measures how long
    // the thread was kept from its events.
    if (entries > 0) {
        const QString many = root + "/many";
        QDir().mkpath(many);
        for (int i = 0; i < entries; ++i) {
            // The entries are empty files with spaces in their names and six-digit numbers, for
            // example "entry 000042 of the folder.txt".
            QFile f(many + QStringLiteral("/entry %1 of the folder.txt").arg(i, 6, 10, QChar('0')));
            f.open(QIODevice::WriteOnly);
        }
        const quint16 mport = freePort();
        QProcess py;
        py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The passive range pasv+300 to pasv+400 lies clear of the pasv to pasv+200 range given to
        // the first server.
        py.start("/usr/bin/python3", {BIV_SOURCE_DIR "/ftp/tests/pyftpd_server.py", "--port",
                                      QString::number(mport), "--root", root, "--pasv-from",
                                      QString::number(pasv + 300), "--pasv-to", QString::number(pasv + 400)});
        if (!py.waitForStarted() || !waitForPort(mport)) {
            std::fprintf(stderr, "pyftpdlib did not start\n");
            return 1;
        }
        const QString mbase = QStringLiteral("ftp://127.0.0.1:%1").arg(mport);
        double lftpBest = 1e9, oursBest = 1e9, afterBest = 1e9, stallWorst = 0;
        FTPSettings ms;
        ms.FTPHost = "127.0.0.1";
        ms.FTPPort = mport;
        ms.FTPUser = "tester";
        ms.FTPPassword = "secret12";
        ms.FTPWaitTime = 120;
        ms.FTPProtocol = FTPSettings::PlainFTP;
        cFTPSession ls(ms);
        // The test stops unless the session reports that it uses MLSD on this server.
        if (!ls.Logon() || !ls.UsesMlsd()) {
            std::fprintf(stderr, "MLSD logon failed:\n%s\n", qPrintable(ls.LogText()));
            return 1;
        }
        int listed = 0;
        for (int r = 0; r < rounds; ++r) {
            // Unlike the earlier tests, this one keeps the best time of each measure and the worst
            // stall, not medians.
            const double l =
                timed(program("lftp"),
                      {"-c", QStringLiteral("set net:max-retries 1; open -u tester,secret12 %1; cls -1 "
                                            "/many")
                                 .arg(mbase)});
            if (l > 0)
                lftpBest = qMin(lftpBest, l);
            ls.DropListing("/many/");
            qint64 last = 0, longest = 0, lastByte = 0;
            QElapsedTimer clock;
            clock.start();
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(1);
            // The timer fires only while the thread handles events. The largest gap between ticks
            // is therefore the longest time the thread was kept from them, and the first tick only
            // sets the starting point.
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                if (last)
                    longest = qMax(longest, now - last);
                last = now;
            });
            // The reply that ends the transfer comes once the last byte is sent.
            auto done = QObject::connect(&ls, &cFTPSession::logLine, [&](const QColor&, const QString& text) {
                // A log line beginning with reply code 226 marks the time the last byte arrived.
                if (text.startsWith("226"))
                    lastByte = clock.nsecsElapsed();
            });
            tick.start();
            const bool ok = ls.ListFolder(QStringLiteral("/many/"));
            const qint64 end = clock.nsecsElapsed();
            tick.stop();
            QObject::disconnect(done);
            // The check passes only if the listing both finished and is now held for /many/; its
            // entry count is then reported.
            if (!ok || !ls.Listing("/many/")) {
                std::fprintf(stderr, "our listing failed:\n%s\n", qPrintable(ls.LogText()));
                return 1;
            }
            listed = ls.Listing("/many/")->FileNumb();
            oursBest = qMin(oursBest, end / 1e9);
            // The time after the last byte counts only when a 226 line was seen in that round;
            // otherwise afterBest keeps 1e9.
            if (lastByte > 0)
                afterBest = qMin(afterBest, (end - lastByte) / 1e9);
            stallWorst = qMax(stallWorst, longest / 1e6);
        }
        std::printf(
            "MLSD listing of %d entries from pyftpdlib: lftp cls %.2f s, ours %.2f s (%d entries, ready "
            "%.0f ms after the last byte); longest stall of a 1 ms timer %.1f ms\n",
            entries, lftpBest, oursBest, listed, afterBest * 1000, stallWorst);
        // snprintf cuts any label longer than 95 characters. The rows with no comparison tool pass
        // "-" for it and a ratio of 0.
        char work5[96], o5[32];
        std::snprintf(work5, sizeof work5, "MLSD listing of %d entries (whole, server included)", entries);
        benchTimeRow(work5, "lftp cls", lftpBest, oursBest, "<= 1.2");
        std::snprintf(work5, sizeof work5, "MLSD listing of %d entries ready after its last byte", entries);
        std::snprintf(o5, sizeof o5, "%.0f ms", afterBest * 1000);
        benchRow(work5, "-", "-", o5, 0, "< 500 ms");
        std::snprintf(work5, sizeof work5, "longest UI stall while %d entries are listed", entries);
        std::snprintf(o5, sizeof o5, "%.1f ms", stallWorst);
        benchRow(work5, "-", "-", o5, 0, "< 50 ms");
        ls.Disconnect();
        py.terminate();
        py.waitForFinished(3000);
    }
    // Deletes the generated data, the configurations and the certificate.
    QDir(work).removeRecursively();
    return 0;
}
