// The POP3 session against a real dovecot (plain, STLS and TLS) and, for the faults
// a real server does not produce on demand, against a small scripted server.
#include "DovecotServer.h"
#include "ScriptedPop3.h"
#include "cMailList.h"
#include "cPop3Session.h"
#include "testsupport/TestServers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Outcome = cPop3Session::Outcome;

// Everything one session run reports, copied out of the session once its event loop ends, so a
// test can check outcome, command log and key lists after the session object is gone.
struct SessionRun {
    Outcome outcome;
    QStringList commands;
    QString error;
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    // Mail keys: deleted holds keys whose messages got a DELE, gone holds keys whose messages were
    // no longer on the server, as the changed-box test shows.
    QStringList deleted, gone;
    qint64 fetched;
};

// Runs one session to its end inside a nested event loop and returns its results; the session,
// loop and result all live on this stack frame, so the captures by reference below stay valid.
SessionRun runSession(cMailList& list, const Pop3SessionConfig& cfg,
                      cPop3Session::Mode mode = cPop3Session::Mode::Check, const QStringList& keys = {},
                      const std::function<void(cPop3Session&, const QString&)>& onCommand = {}) {
    cPop3Session s(&list);
    SessionRun r{};
    // Every command the session reports is logged in order; the password is logged masked, one
    // star per character ("nothing" gives seven, "wrong" five).
    QObject::connect(&s, &cPop3Session::commandSent, [&](const QString& c) {
        r.commands << c;
        // The hook runs inside the signal while the session is sending; the NextAccount test
        // therefore defers its call with a zero timer instead of acting here.
        if (onCommand)
            onCommand(s, c);
    });
    QEventLoop loop;
    QObject::connect(&s, &cPop3Session::finished, &loop, &QEventLoop::quit);
    // Caps a hung session at 30 seconds; if this fires, the results read below are whatever state
    // the session holds at that moment.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Started only after both connections exist, so no commandSent or finished signal can be
    // missed.
    s.Start(cfg, mode, keys);
    loop.exec();
    r.outcome = s.Result();
    r.error = s.ErrorText();
    r.socketError = s.SocketErrorKind();
    r.deleted = s.DeletedKeys();
    r.gone = s.GoneKeys();
    r.fetched = s.FetchedCount();
    return r;
}

class Pop3Dovecot : public ::testing::Test {
protected:
    // Two accounts: alice holds three messages, "empty" holds none; a failed server start ends the
    // test through ASSERT.
    void SetUp() override {
        server.addUser("alice", "secret");
        server.addUser("empty", "nothing");
        for (const char* s : {"first", "second", "third"})
            server.putMessage("alice", DovecotServer::sample(s, QByteArray(".dot line\nHello\n") + s + "\n"));
        ASSERT_TRUE(server.start()) << server.error().toStdString();
    }
    // Plain port, a 10 second wait and the server's CA certificates, so TLS cases verify; tests
    // change single fields from here.
    Pop3SessionConfig config(const QString& user = "alice", const QString& password = "secret") const {
        Pop3SessionConfig c;
        c.Server = "127.0.0.1";
        c.Port = server.plainPort();
        c.User = user;
        c.Password = password;
        c.WaitTime = 10;
        c.CaCertificates = server.caCertificates();
        return c;
    }
    cMailList::Ptr bySubject(const cMailList& list, const QString& subject) {
        for (const auto& m : list.Items())
            if (m->Subject.trimmed() == subject)
                return m;
        return nullptr;
    }
    DovecotServer server;
};

TEST_F(Pop3Dovecot, EmptyMailbox) {
    cMailList list;
    const SessionRun r = runSession(list, config("empty", "nothing"));
    EXPECT_EQ(r.outcome, Outcome::Done) << r.error.toStdString();
    // An empty box ends right after STAT: no fetch command at all, then QUIT.
    EXPECT_EQ(r.commands, (QStringList{"USER empty", "PASS *******", "STAT", "QUIT"}));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Pop3Dovecot, ThreeMessagesHeadersOnlyAndWhole) {
    // The same check runs once with TOP and once with RETR.
    for (bool headOnly : {true, false}) {
        cMailList list;
        Pop3SessionConfig c = config();
        c.HeadOnly = headOnly;
        const SessionRun r = runSession(list, c);
        ASSERT_EQ(r.outcome, Outcome::Done) << r.error.toStdString();
        // "TOP n 1" asks for the header plus one body line, one command per message in server
        // order.
        const QStringList expected = headOnly ? QStringList{"TOP 1 1", "TOP 2 1", "TOP 3 1"}
                                              : QStringList{"RETR 1", "RETR 2", "RETR 3"};
        QStringList fetches;
        for (const QString& cmd : r.commands)
            if (cmd.startsWith("TOP") || cmd.startsWith("RETR"))
                fetches << cmd;
        EXPECT_EQ(fetches, expected);
        EXPECT_EQ(r.commands.first(), "USER alice");
        EXPECT_EQ(r.commands.last(), "QUIT");
        ASSERT_EQ(list.Count(), 3);
        QStringList subjects;
        for (const auto& m : list.Items()) {
            subjects << m->Subject.trimmed();
            EXPECT_EQ(m->From, "Sender <sender@example.com>");
            EXPECT_FALSE(m->Uidl.isEmpty());
            EXPECT_EQ(m->Server, "127.0.0.1");
            // The server sends "..dot line"; the session must undo the stuffing and keep CRLF line
            // ends.
            EXPECT_TRUE(m->MessageRaw().contains("\r\n.dot line\r\n")) << "dot-stuffing undone";
            // TOP n 1 brings only ".dot line", so the name line appears only when headOnly is
            // false.
            EXPECT_EQ(m->MessageRaw().contains("\r\nthird") || m->MessageRaw().contains("\r\nsecond") ||
                          m->MessageRaw().contains("\r\nfirst"),
                      !headOnly)
                << "only the first body line with TOP n 1";
        }
        subjects.sort();
        EXPECT_EQ(subjects, (QStringList{"first", "second", "third"}));

        // A second check keeps the read flag and does not fetch known messages again.
        list.At(1)->Read = true;
        list.At(1)->Index = 99;
        const SessionRun again = runSession(list, c);
        EXPECT_EQ(again.outcome, Outcome::Done);
        EXPECT_EQ(list.Count(), 3);
        // Messages already in the list are not fetched again.
        EXPECT_EQ(again.fetched, 0);
        EXPECT_TRUE(list.At(1)->Read);
        EXPECT_EQ(list.At(1)->Index, 2);
    }
}

TEST_F(Pop3Dovecot, TlsModesVerifyTheServer) {
    struct Case {
        const char* name;
        Pop3Security security;
        bool tlsPort;
        bool trustCa;
        QString host;
        Outcome expected;
    };
    // The failing cases clear the CA list, so the server certificate cannot be verified.
    const Case cases[] = {
        {"TLS on its own port", Pop3Security::Tls, true, true, "127.0.0.1", Outcome::Done},
        {"STLS on the plain port", Pop3Security::StartTls, false, true, "localhost", Outcome::Done},
        {"TLS, unknown authority", Pop3Security::Tls, true, false, "127.0.0.1", Outcome::TlsError},
        {"STLS, unknown authority", Pop3Security::StartTls, false, false, "127.0.0.1", Outcome::TlsError},
    };
    for (const auto& c : cases) {
        cMailList list;
        Pop3SessionConfig cfg = config();
        cfg.Security = c.security;
        cfg.Server = c.host;
        cfg.Port = c.tlsPort ? server.tlsPort() : server.plainPort();
        if (!c.trustCa)
            cfg.CaCertificates.clear();
        const SessionRun r = runSession(list, cfg);
        EXPECT_EQ(r.outcome, c.expected) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(list.Count(), c.expected == Outcome::Done ? 3 : 0) << c.name;
        if (c.expected != Outcome::Done) {
            // Verification must fail before USER goes out; for STLS that means between STLS and
            // USER.
            EXPECT_FALSE(r.commands.contains("USER alice")) << c.name << ": nothing sent before the check";
        }
    }
}

TEST_F(Pop3Dovecot, WrongPasswordAndClosedPort) {
    cMailList list;
    SessionRun r = runSession(list, config("alice", "wrong"));
    EXPECT_EQ(r.outcome, Outcome::AuthRefused);
    EXPECT_EQ(r.commands.last(), "PASS *****");

    Pop3SessionConfig closed = config();
    // A port with no listener, so the connect is refused and no command is ever sent.
    closed.Port = biv::test::freePort();
    r = runSession(list, closed);
    EXPECT_EQ(r.outcome, Outcome::SocketError);
    EXPECT_EQ(r.socketError, QAbstractSocket::ConnectionRefusedError);
    // The error text is the socket's own message for a refused connection.
    EXPECT_EQ(r.error, "Connection refused");
    EXPECT_TRUE(r.commands.isEmpty());

    // A user name with a line break in it is never sent.
    r = runSession(list, config("alice\r\nDELE 1", "secret"));
    EXPECT_EQ(r.outcome, Outcome::BadInput);
    EXPECT_TRUE(r.commands.isEmpty());
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Pop3Dovecot, DeleteRemovesExactlyTheMarkedMessages) {
    cMailList list;
    ASSERT_EQ(runSession(list, config()).outcome, Outcome::Done);
    // Keys of the first and third messages; deleted must list them in the same order and the
    // server must keep only "second".
    const QStringList keys = {bySubject(list, "first")->Key(), bySubject(list, "third")->Key()};
    const SessionRun r = runSession(list, config(), cPop3Session::Mode::Delete, keys);
    ASSERT_EQ(r.outcome, Outcome::Done) << r.error.toStdString();
    EXPECT_EQ(r.deleted, keys);
    const auto left = server.messages("alice");
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].contains("Subject: second"));
}

TEST_F(Pop3Dovecot, BoxChangedByAnotherClientDeletesNothingWrong) {
    cMailList list;
    ASSERT_EQ(runSession(list, config()).outcome, Outcome::Done);
    ASSERT_EQ(list.Count(), 3);
    // The user marks messages 1 and 2 of the check; another client then deletes 1.
    cMailList::Ptr one, two;
    for (const auto& m : list.Items()) {
        if (m->Index == 1)
            one = m;
        else if (m->Index == 2)
            two = m;
    }
    ASSERT_TRUE(one && two);
    const QString twoSubject = two->Subject.trimmed();
    {
        // A second client deletes number 1 over raw POP3; deletes take effect at QUIT, so the loop
        // waits for the QUIT reply before the session runs.
        QTcpSocket other;
        other.connectToHost("127.0.0.1", server.plainPort());
        ASSERT_TRUE(other.waitForConnected(5000));
        other.write("USER alice\r\nPASS secret\r\nDELE 1\r\nQUIT\r\n");
        QElapsedTimer t;
        t.start();
        QByteArray got;
        // Bounded by 5 seconds overall and 1 second per read, so a stuck server fails the ASSERT
        // below instead of hanging.
        while (!got.contains("Logging out") && t.elapsed() < 5000 && other.waitForReadyRead(1000))
            got += other.readAll();
        ASSERT_TRUE(got.contains("Logging out")) << got.toStdString();
    }
    ASSERT_EQ(server.messages("alice").size(), 2);

    // The old message 2 is now number 1; the session must report the key of the old 1 as gone and
    // delete the marked one under its new number.
    const SessionRun r = runSession(list, config(), cPop3Session::Mode::Delete, {one->Key(), two->Key()});
    ASSERT_EQ(r.outcome, Outcome::Done) << r.error.toStdString();
    EXPECT_EQ(r.gone, QStringList{one->Key()});
    EXPECT_EQ(r.deleted, QStringList{two->Key()});
    EXPECT_TRUE(r.commands.contains("DELE 1")) << "the marked message now has number 1";
    const auto left = server.messages("alice");
    ASSERT_EQ(left.size(), 1);
    EXPECT_FALSE(left[0].contains(("Subject: " + twoSubject).toUtf8()));
}

// Settings for the scripted server: no CA certificates and a 5 second wait.
Pop3SessionConfig local(quint16 port) {
    Pop3SessionConfig c;
    c.Server = "127.0.0.1";
    c.Port = port;
    c.User = "u";
    c.Password = "p";
    c.WaitTime = 5;
    return c;
}

TEST(Pop3Scripted, RepliesSplitIntoPiecesAreReadWhole) {
    QList<QByteArray> box = {msg("one"), msg("two")};
    // Piece size 3: every reply leaves in 3 byte pieces 2 ms apart, so the session must join
    // replies across many reads.
    ScriptedPop3 server(mailbox(&box), 3);
    cMailList list;
    const SessionRun r = runSession(list, local(server.port()));
    ASSERT_EQ(r.outcome, Outcome::Done) << r.error.toStdString();
    ASSERT_EQ(list.Count(), 2);
    // mailbox answers "TOP n 1" with the whole message, since it only cuts for " 0", so the raw
    // text must equal msg exactly, with its "..start" line unstuffed.
    EXPECT_EQ(list.At(0)->Subject, "one ");
    EXPECT_EQ(list.At(1)->MessageRaw(), QString(msg("two")));
}

TEST(Pop3Scripted, NegativeRepliesEndTheSession) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray&)> override;
        Outcome expected;
        int messages;
    };
    // Each case replaces one reply; an empty result keeps the mailbox reply, "<close>" drops the
    // connection and "<silent>" sends nothing.
    const Case cases[] = {
        {"-ERR while retrieving", [](const QByteArray& c) { return c == "TOP 2 1" ? "-ERR gone\r\n" : ""; },
         Outcome::ServerError, 1},
        {"-ERR to QUIT is no success",
         [](const QByteArray& c) { return c == "QUIT" ? "-ERR failed\r\n" : ""; }, Outcome::ServerError, 2},
        {"refused password", [](const QByteArray& c) { return c.startsWith("PASS") ? "-ERR auth\r\n" : ""; },
         Outcome::AuthRefused, 0},
        {"server closes after QUIT without a reply",
         [](const QByteArray& c) { return c == "QUIT" ? "<close>" : ""; }, Outcome::Closed, 2},
        {"silent server", [](const QByteArray& c) { return c == "STAT" ? "<silent>" : ""; }, Outcome::Timeout,
         0},
    };
    for (const auto& c : cases) {
        QList<QByteArray> box = {msg("one"), msg("two")};
        auto base = mailbox(&box);
        QTcpSocket* conn = nullptr;
        ScriptedPop3* srv = nullptr;
        ScriptedPop3 server([&](const QByteArray& cmd) -> QByteArray {
            const QByteArray o = c.override(cmd);
            if (o == "<close>") {
                // Closed on a zero timer so the close happens after the reply handler returns; srv
                // is set once the server exists, below.
                QTimer::singleShot(0, [&] { srv->closeClient(); });
                return {};
            }
            if (o == "<silent>")
                return {};
            return o.isEmpty() ? base(cmd) : o;
        });
        srv = &server;
        (void)conn;
        cMailList list;
        Pop3SessionConfig cfg = local(server.port());
        // A 1 second wait keeps the silent case short.
        cfg.WaitTime = 1;
        const SessionRun r = runSession(list, cfg);
        EXPECT_EQ(r.outcome, c.expected) << c.name;
        EXPECT_EQ(list.Count(), c.messages) << c.name;
    }
}

// The scripted mailbox has no UIDL, so a message is known only by number and headers; after
// message 1 goes, number 2 holds "three" and number 3 no longer exists, so neither key may be
// deleted.
TEST(Pop3Scripted, WithoutUidlAChangedNumberDeletesNothing) {
    QList<QByteArray> box = {msg("one"), msg("two"), msg("three")};
    ScriptedPop3 server(mailbox(&box));
    cMailList list;
    ASSERT_EQ(runSession(list, local(server.port())).outcome, Outcome::Done);
    ASSERT_EQ(list.Count(), 3);
    // Message 1 goes away; "two" moves to number 1 and "three" to 2.
    box.removeFirst();
    const QString twoKey = list.At(1)->Key(), threeKey = list.At(2)->Key();
    const SessionRun r =
        runSession(list, local(server.port()), cPop3Session::Mode::Delete, {twoKey, threeKey});
    ASSERT_EQ(r.outcome, Outcome::Done) << r.error.toStdString();
    QList<QByteArray> deletes;
    for (const QByteArray& c : server.received)
        if (c.startsWith("DELE"))
            deletes << c;
    EXPECT_TRUE(deletes.isEmpty()) << "number 2 now holds 'three', number 3 is gone";
    EXPECT_TRUE(r.deleted.isEmpty());

    // The same numbers again: the headers match and the message goes.
    box = {msg("one"), msg("two"), msg("three")};
    server.received.clear();
    const SessionRun again = runSession(list, local(server.port()), cPop3Session::Mode::Delete, {twoKey});
    EXPECT_EQ(again.deleted, QStringList{twoKey});
    EXPECT_TRUE(server.received.contains("DELE 2"));
}

TEST(Pop3Scripted, NextAccountDuringFetchSendsQuitAndCountsAsDone) {
    QList<QByteArray> box = {msg("one"), msg("two"), msg("three")};
    ScriptedPop3 server(mailbox(&box));
    cMailList list;
    const SessionRun r = runSession(list, local(server.port()), cPop3Session::Mode::Check, {},
                                    [](cPop3Session& s, const QString& c) {
                                        // Deferred to a zero timer so NextAccount runs after TOP 1
                                        // 1 is out; the session then sends QUIT and never reaches
                                        // TOP 3 1.
                                        if (c == "TOP 1 1")
                                            QTimer::singleShot(0, &s, [&s] { s.NextAccount(); });
                                    });
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.commands.last(), "QUIT");
    EXPECT_FALSE(r.commands.contains("TOP 3 1"));
}

} // namespace
