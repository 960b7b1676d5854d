// Checks a mailbox of 10 000 messages headers-only (TOP n 1 for every message) over
// loopback and compares with curl fetching the same headers from the same dovecot
// over one connection, in the same run. Prints the times and the ratio
// (ours / curl; at most 1.0 is the target).
//
//   build/bench/mail_bench [messages] [rounds]
//
// Needs root (dovecot runs its own private instance), dovecot-pop3d and curl.
#include "../BenchRow.h"
#include "cMailList.h"
#include "cPop3Session.h"
#include "encode/mmEncrypt.h"
#include "fCheckMail.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Listening on port 0 lets the system pick a free port. The server closes when s goes out of
// scope, and the port number is handed to dovecot.
quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Polls up to 200 times. Each try waits up to 100 ms for the connection and then sleeps 25 ms, so
// it gives up after about 25 s.
bool waitForPort(quint16 port) {
    for (int i = 0; i < 200; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(25);
    }
    return false;
}

// The sender cycles through 97 addresses, the day through 1–28 and the hour through 1–12. The
// subject is an encoded word. Twenty body lines follow the headers, so TOP n 1 returns much less
// than the whole message.
QByteArray message(int i) {
    QByteArray m;
    m += "Return-Path: <sender" + QByteArray::number(i % 97) + "@example.org>\n";
    m += "Received: from mx.example.org (mx.example.org [192.0.2.1])\n\tby mail.example.com with ESMTPS id " +
         QByteArray::number(100000 + i) + "\n\tfor <user@example.com>; Tue, 5 Mar 2002 14:30:00 +0100\n";
    m += "From: \"Sender " + QByteArray::number(i % 97) + "\" <sender" + QByteArray::number(i % 97) +
         "@example.org>\n";
    m += "To: user@example.com\n";
    m += "Subject: =?utf-8?Q?Message_n=C2=BA_" + QByteArray::number(i) + "?= about things\n";
    m += "Date: Tue, " + QByteArray::number(1 + i % 28) + " Mar 2002 " + QByteArray::number(i % 12 + 1) +
         ":30:00 PM +0100\n";
    m += "Message-ID: <" + QByteArray::number(i) + ".bench@example.org>\n";
    m += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n";
    m += "Hello, this is message " + QByteArray::number(i) + ".\n";
    for (int l = 0; l < 20; ++l)
        m += "Some more body text so that the message has a realistic size, line " + QByteArray::number(l) +
             ".\n";
    return m;
}

// The vector is taken by value, so sorting leaves the caller's order alone. With an even size this
// picks the upper middle; for 4 values it returns index 2.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const QString dovecot = QStandardPaths::findExecutable("dovecot", {"/usr/sbin", "/usr/bin"});
    const QString curl = QStandardPaths::findExecutable("curl");
    // Exit code 2 marks a missing setup rather than a failed run.
    if (dovecot.isEmpty() || curl.isEmpty() || geteuid() != 0) {
        std::fprintf(stderr, "needs root, dovecot and curl\n");
        return 2;
    }

    // mkdtemp fills in the XXXXXX in place, so tmpl holds the real path afterwards.
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/bivmailbench-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return 2;
    const QString d = QString::fromLocal8Bit(tmpl);
    // Mode 0755 lets dovecot's unprivileged users traverse the folder.
    QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                 QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    for (const char* sub :
         {"run", "state", "home/bench", "mail/bench/cur", "mail/bench/new", "mail/bench/tmp"})
        QDir().mkpath(d + "/" + sub);
    std::printf("writing %d messages ...\n", count);
    for (int i = 1; i <= count; ++i) {
        // Messages go straight into the maildir's new/ folder. 1000000000 + i serves as the time
        // part of the name, which keeps every name unique.
        QFile f(QString("%1/mail/bench/new/%2.M%3P1.bench").arg(d).arg(1000000000 + i).arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(message(i));
    }
    QFile users(d + "/users");
    users.open(QIODevice::WriteOnly);
    users.write("bench:{PLAIN}secret::::::\n");
    users.close();
    // The mail and home folders are handed to nobody:nogroup, the uid and gid the static userdb
    // assigns.
    QProcess::execute("chown", {"-R", "nobody:nogroup", d + "/mail", d + "/home"});
    const quint16 port = freePort();
    QFile conf(d + "/dovecot.conf");
    conf.open(QIODevice::WriteOnly);
    // In the config, %1 is the temporary folder and %2 the chosen port.
    conf.write(QString(R"(base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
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
service pop3-login {
  inet_listener pop3 {
    port = %2
  }
}
)")
                   .arg(d)
                   .arg(port)
                   .toUtf8());
    conf.close();
    QProcess server;
    // -F keeps dovecot in the foreground, so this QProcess can stop it with terminate at the end.
    server.start(dovecot, {"-F", "-c", d + "/dovecot.conf"});
    if (!server.waitForStarted() || !waitForPort(port)) {
        std::fprintf(stderr, "dovecot did not start\n");
        return 2;
    }

    // curl: one process, one connection, TOP n 1 for every message.
    QFile cfg(d + "/curl.cfg");
    cfg.open(QIODevice::WriteOnly);
    // Adds one block per message, separated by "next", so a single curl run issues every TOP.
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            cfg.write("next\n");
        cfg.write(QString("url = \"pop3://127.0.0.1:%1/\"\nuser = \"bench:secret\"\nrequest = \"TOP %2 1\"\n"
                          "output = \"/dev/null\"\n")
                      .arg(port)
                      .arg(i)
                      .toUtf8());
    }
    cfg.close();
    auto runCurl = [&] {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(curl, {"-s", "-S", "--config", d + "/curl.cfg"});
        // -1 waits with no timeout.
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "curl: %s\n", p.readAllStandardError().constData());
        return t.nsecsElapsed() / 1e9;
    };

    Pop3SessionConfig sc;
    sc.Server = "127.0.0.1";
    sc.Port = port;
    sc.User = "bench";
    sc.Password = "secret";
    sc.HeadOnly = true;
    sc.WaitTime = 60;
    // Drives the POP3 session directly, without any window. The local event loop runs until
    // finished.
    auto runSession = [&] {
        cMailList list;
        cPop3Session s(&list);
        QEventLoop loop;
        QObject::connect(&s, &cPop3Session::finished, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        s.Start(sc, cPop3Session::Mode::Check);
        loop.exec();
        const double secs = t.nsecsElapsed() / 1e9;
        // A short list or a failure is reported, but the time is still returned.
        if (!s.Succeeded() || list.Count() != count)
            std::fprintf(stderr, "session: %d messages, %s\n", int(list.Count()), qPrintable(s.ErrorText()));
        return secs;
    };
    // Runs the same check through the dialog. The account stores the password scrambled, while the
    // session config above takes it plain.
    auto runWindow = [&] {
        cMailList list;
        cPop3Account a;
        a.Server = "127.0.0.1";
        a.Port = port;
        a.User = "bench";
        a.Password = ScramblePassword("secret");
        QList<cPop3Account> accounts{a};
        MailCheckOptions o;
        o.WaitTime = 60;
        fCheckMail w(list, accounts, o);
        QElapsedTimer t;
        t.start();
        w.Initialize();
        // exec blocks until the dialog closes, so the time covers the whole check.
        w.exec();
        const double secs = t.nsecsElapsed() / 1e9;
        if (list.Count() != count)
            std::fprintf(stderr, "window: %d messages\n", int(list.Count()));
        return secs;
    };

    // Warm up dovecot's index of the mailbox, then alternate.
    runCurl();
    runSession();
    std::vector<double> ours, window, theirs;
    // Each round runs all three clients in turn, so a drift over time affects them alike.
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(runSession());
        window.push_back(runWindow());
        theirs.push_back(runCurl());
        std::printf("round %d: session %.3f s, window %.3f s, curl %.3f s\n", r + 1, ours.back(),
                    window.back(), theirs.back());
    }
    const double o = median(ours), w = median(window), c = median(theirs);
    std::printf("median of %d rounds, %d messages headers-only:\n", rounds, count);
    std::printf("  session  %.3f s\n  window   %.3f s\n  curl     %.3f s\n", o, w, c);
    std::printf("ratio session/curl = %.3f\nratio window/curl  = %.3f (target <= 1.0)\n", o / c, w / c);
    // The row reports the window's time against curl, not the bare session's.
    benchTimeRow("mail check, headers of 10 000 messages", "curl", c, w, "<= 1.0");

    server.terminate();
    // Waits up to 5 s for dovecot to exit before the folder is removed.
    server.waitForFinished(5000);
    QDir(d).removeRecursively();
    return 0;
}
