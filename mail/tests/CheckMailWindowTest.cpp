// The checking window driven offscreen against a private dovecot, with the
// questions and dialogs it opens answered by real clicks.
#include "DovecotServer.h"
#include "ModalScript.h"
#include "ScriptedPop3.h"
#include "encode/mmEncrypt.h"
#include "fCheckMail.h"
#include "fPop3Site.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh server with two users: alice with three messages and bob with one. The
// server must start before any test body runs. The options trust the server's CA so that TLS
// accounts can connect.
class CheckMailWindow : public ::testing::Test {
protected:
    void SetUp() override {
        server.addUser("alice", "secret");
        server.addUser("bob", "pw");
        for (const char* s : {"first", "second", "third"})
            server.putMessage("alice", DovecotServer::sample(s));
        server.putMessage("bob", DovecotServer::sample("for bob"));
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        options.WaitTime = 10;
        options.CaCertificates = server.caCertificates();
    }
    // An empty password leaves no password stored and the save flag cleared, so the check window
    // has to ask for one. Otherwise the password is stored scrambled and saved. tls chooses both
    // the port and the security mode.
    cPop3Account account(const QString& user, const QString& password, bool tls = false) {
        cPop3Account a;
        a.Name = user;
        a.Server = "127.0.0.1";
        a.User = user;
        a.Password = password.isEmpty() ? QString() : ScramblePassword(password);
        a.SavePassword = !password.isEmpty();
        a.Port = tls ? server.tlsPort() : server.plainPort();
        a.Security = tls ? Pop3Security::Tls : Pop3Security::Plain;
        return a;
    }
    // Runs the window modally as the plug-in does; returns its result.
    int run(fCheckMail& w, ModalScript* script = nullptr) {
        // The timer is parented to w, so a hung check is rejected after 30 seconds rather than
        // blocking the test run, and the timer goes away along with w.
        QTimer::singleShot(30000, &w, [&w] { w.reject(); });
        w.Initialize();
        const int r = w.exec();
        if (script) {
            // On failure, the message lists every dialog text the script saw, so an unexpected
            // prompt can be identified.
            EXPECT_TRUE(script->done()) << script->seen.join("\n").toStdString();
        }
        return r;
    }
    // Selecting everything and deleting it before typing replaces the existing text rather than
    // appending to it. The ASSERT returns only from this helper.
    static void fill(QWidget* dialog, const char* name, const QString& text) {
        auto* e = dialog->findChild<QLineEdit*>(name);
        ASSERT_TRUE(e);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }

    DovecotServer server;
    MailCheckOptions options;
    cMailList list;
    QList<cPop3Account> accounts;
};

TEST_F(CheckMailWindow, ChecksEveryAccountThenDeletesTheMarkedMessages) {
    accounts = {account("alice", "secret"), account("bob", "", true)};
    fCheckMail w(list, accounts, options);
    QStringList titles;
    QObject::connect(&w, &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
    ModalScript script(&w);
    // bob has no password: the connection dialog asks for it first.
    script.then([](QWidget* d) {
        ASSERT_TRUE(qobject_cast<fPop3Site*>(d));
        EXPECT_EQ(d->findChild<QLineEdit*>("txtServer")->text(), "127.0.0.1");
        EXPECT_EQ(d->findChild<QLineEdit*>("txtUser")->text(), "bob");
        auto* ok = d->findChild<QPushButton*>("cmdOk");
        // OK stays disabled until a password has been typed.
        EXPECT_FALSE(ok->isEnabled());
        fill(d, "txtPassword", "pw");
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(run(w, &script), QDialog::Accepted);
    // The expected 4 is alice's three messages plus bob's one.
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(w.findChild<QLabel*>("lblProgress")->text(), "4 are in the mail boxes !!!");
    EXPECT_TRUE(w.HasNewMail());
    // The typed password is kept scrambled in the account for the session, but the save flag stays
    // off.
    EXPECT_EQ(UnscramblePassword(accounts[1].Password), "pw") << "kept for the rest of the session";
    EXPECT_FALSE(accounts[1].SavePassword);

    // Marked messages go first, on their own server only; then everything is checked again.
    cMailList::Ptr second;
    for (const auto& m : list.Items())
        if (m->Subject.trimmed() == "second")
            second = m;
    ASSERT_TRUE(second);
    second->Delete = true;
    titles.clear();
    // A fresh script with no steps is used for the second run.
    ModalScript quiet(&w);
    EXPECT_EQ(run(w, &quiet), QDialog::Accepted);
    // The deletion pass comes first, so the first title change is the deletion title.
    EXPECT_EQ(titles.value(0), "Deleting emails of '127.0.0.1' ...");
    EXPECT_TRUE(titles.contains("Checking mail box of '127.0.0.1' ..."));
    EXPECT_EQ(list.Count(), 3);
    for (const auto& m : list.Items())
        EXPECT_NE(m->Subject.trimmed(), "second");
    // Only alice's "second" message was removed on the server; bob's mailbox is untouched.
    EXPECT_EQ(server.messages("alice").size(), 2);
    EXPECT_EQ(server.messages("bob").size(), 1);
}

TEST_F(CheckMailWindow, WrongPasswordAsksWhetherToTryAgain) {
    accounts = {account("alice", "wrong")};
    const QString question = "Bivantrol|Checking mail is failed on '127.0.0.1'.\r\n"
                             "Last command was 'PASS *****'.\r\nTry again ? \r\n";
    {
        fCheckMail w(list, accounts, options);
        ModalScript script(&w);
        // Answering No ends the check with nothing listed, after exactly one question.
        script.answer("&No");
        run(w, &script);
        EXPECT_EQ(script.seen, QStringList{question});
        EXPECT_EQ(list.Count(), 0);
    }
    fCheckMail w(list, accounts, options);
    ModalScript script(&w);
    script.answer("&Yes");
    script.then([](QWidget* d) {
        ASSERT_TRUE(qobject_cast<fPop3Site*>(d));
        // After Yes, the connection dialog opens with the rejected password filled in and the
        // focus on the user field.
        EXPECT_EQ(d->findChild<QLineEdit*>("txtPassword")->text(), "wrong");
        EXPECT_EQ(d->focusWidget(),
                  d->findChild<QLineEdit*>("txtUser")); // the cursor, whether or not the window is active yet
        fill(d, "txtPassword", "secret");
        // Enter in a field presses OK.
        QTest::keyClick(d->findChild<QLineEdit*>("txtPassword"), Qt::Key_Return);
    });
    EXPECT_EQ(run(w, &script), QDialog::Accepted);
    EXPECT_EQ(script.seen, QStringList{question});
    // The corrected password fetches alice's three messages and replaces the stored password.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(UnscramblePassword(accounts[0].Password), "secret");
}

// Nothing listens on the port: the system's words for it, no question about credentials, and
// the next account is checked.
TEST_F(CheckMailWindow, ClosedPortShowsTheSystemsErrorAndAsksNothing) {
    cPop3Account a = account("alice", "secret");
    // A free port has nothing listening on it, so the connection is refused.
    a.Port = biv::test::freePort();
    accounts = {a, account("bob", "pw")};
    fCheckMail w(list, accounts, options);
    ModalScript script(&w);
    script.answer("OK");
    EXPECT_EQ(run(w, &script), QDialog::Accepted);
    ASSERT_EQ(script.seen.size(), 1) << script.seen.join("\n").toStdString();
    EXPECT_EQ(script.seen[0], "127.0.0.1|Cannot connect to '127.0.0.1' port " + QString::number(a.Port) +
                                  ":\r\nConnection refused");
    // Bob's single message shows that the failure on alice did not stop the loop.
    EXPECT_EQ(list.Count(), 1) << "bob's mailbox is checked after it";
    EXPECT_TRUE(w.CheckFailed()) << "alice's mailbox could not be checked";
}

// The window may go at any moment, a question of its own open or not: nothing of the check
// runs on it afterwards.
TEST_F(CheckMailWindow, DeletedWhileItsConnectionDialogIsOpen) {
    // Bob comes first and has no password, so the connection dialog opens before any mailbox is
    // checked.
    accounts = {account("bob", ""), account("alice", "secret")};
    auto* w = new fCheckMail(list, accounts, options);
    QPointer<fCheckMail> guard(w);
    ModalScript script(w);
    QPointer<QWidget> dialog;
    script.then([&](QWidget* d) {
        dialog = d;
        EXPECT_TRUE(qobject_cast<fPop3Site*>(d));
        // Deleting the window from inside its own dialog must end exec with Rejected and take the
        // dialog with it.
        delete w;
    });
    w->Initialize();
    EXPECT_EQ(w->exec(), QDialog::Rejected);
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(guard);
    EXPECT_FALSE(dialog) << "the dialog went with the window";
    // Events are pumped for 200 ms so that any check still queued would have time to run; the list
    // must stay empty.
    biv::test::pump(200);
    EXPECT_EQ(list.Count(), 0) << "no account was checked after it went";
}

TEST_F(CheckMailWindow, NextAccountEndsTheFirstAndGoesOn) {
    QList<QByteArray> box = {msg("one"), msg("two"), msg("three")};
    ScriptedPop3 slow(mailbox(&box));
    // Each TOP is delayed by 400 ms, so the poll has time to see "TOP 1 1" and click Next before a
    // second TOP is sent.
    slow.delayMs = [](const QByteArray& c) { return c.startsWith("TOP") ? 400 : 0; };
    cPop3Account first = account("u", "p");
    first.Port = slow.port();
    accounts = {first, account("alice", "secret")};
    fCheckMail w(list, accounts, options);
    auto* next = w.findChild<QPushButton*>("cmdNext");
    auto* command = w.findChild<QLabel*>("lblCommand");
    bool clicked = false, enabledForFirst = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!clicked && command->text() == "Command: TOP 1 1") {
            clicked = true;
            enabledForFirst = next->isEnabled();
            QTest::mouseClick(next, Qt::LeftButton);
        }
    });
    poll.start(5);
    ModalScript script(&w);
    EXPECT_EQ(run(w, &script), QDialog::Accepted);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(enabledForFirst);
    EXPECT_FALSE(next->isEnabled()) << "no account after the last";
    // Next sends QUIT to the first server and sends no further TOP, leaving one message from it
    // plus alice's three.
    EXPECT_TRUE(slow.received.contains("QUIT"));
    EXPECT_FALSE(slow.received.contains("TOP 2 1"));
    EXPECT_EQ(list.Count(), 4) << "one from the first account, three from the second";
}

TEST_F(CheckMailWindow, CancelClosesTheWindowAtOnce) {
    QList<QByteArray> box = {msg("one")};
    ScriptedPop3 slow(mailbox(&box));
    // STAT is held for 20 seconds. Returning within 10 seconds shows that Cancel does not wait for
    // the server's reply.
    slow.delayMs = [](const QByteArray& c) { return c == "STAT" ? 20000 : 0; };
    cPop3Account a = account("u", "p");
    a.Port = slow.port();
    accounts = {a, account("alice", "secret")};
    fCheckMail w(list, accounts, options);
    auto* command = w.findChild<QLabel*>("lblCommand");
    auto* time = w.findChild<QLabel*>("lblTime");
    QString timeShown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The click waits until the time label reads "1 seconds" during STAT, which also checks
        // that the elapsed time is shown.
        if (command->text() == "Command: STAT" && time->text() == "1 seconds") {
            timeShown = time->text();
            QTest::mouseClick(w.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        }
    });
    poll.start(10);
    ModalScript script(&w);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(run(w, &script), QDialog::Rejected);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(timeShown, "1 seconds");
    EXPECT_TRUE(w.Cancelled());
    EXPECT_EQ(w.Pop3State(), 7);
    // Neither account yields a message: the first was cancelled before listing, and the second was
    // never reached.
    EXPECT_EQ(list.Count(), 0) << "the accounts after the cancelled one are not checked";
}

} // namespace
