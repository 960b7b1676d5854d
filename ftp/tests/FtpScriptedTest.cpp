// The session against a server that misbehaves on purpose (scripted_ftpd.py): failed
// and cut-short transfers, a PASV reply without its address, late replies, and a
// stranger connecting to the port of an active-mode transfer.
#include "FtpTestSupport.h"
#include "testsupport/TestHome.h"

#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ftptest;

namespace {

struct Scripted {
    ScriptedServer server;
    FTPSettings settings;
    TestUi ui;
    std::unique_ptr<cFTPSession> session;
    QString local = biv::test::TestHome::current()->work() + "/local";

    bool start(const QString& mode, double delay = 2.0) {
        QDir().mkpath(local);
        if (!server.start(mode, delay))
            return false;
        useServer(settings, server.port(), "someone", "secret");
        session = std::make_unique<cFTPSession>(settings);
        session->SetUi(&ui);
        return session->Logon();
    }
    QStringList localEntries() const {
        return QDir(local).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST(FtpScripted, MultiLineGreetingEndsAtItsOwnCode) {
    Scripted s;
    ASSERT_TRUE(s.start(""));
    const auto& log = s.session->Log();
    // The greeting's three lines are black; USER got its own reply, not a line of the greeting.
    int greeting = 0;
    for (const auto& e : log)
        if (e.text.startsWith("220") || e.text.startsWith("200 this line"))
            greeting += e.colour == cFTPSession::Black;
    EXPECT_EQ(greeting, 3);
    EXPECT_EQ(s.session->HomeFolder(), "/srv/");
    EXPECT_EQ(s.session->PwdFolder(), "/srv/");
}

// Cut-short downloads fail, leave the local file as it was and no partial file behind.
TEST(FtpScripted, CutShortDownloadsFailAndKeepTheLocalFile) {
    for (const char* mode : {"early426", "early451", "short226"}) {
        SCOPED_TRACE(mode);
        Scripted s;
        ASSERT_TRUE(s.start(mode));
        biv::test::writeFile(s.local + "/data.bin", "precious");
        EXPECT_FALSE(s.session->DownloadFiles(s.local, {"data.bin?102400"}));
        EXPECT_EQ(contents(s.local + "/data.bin"), "precious");
        EXPECT_EQ(s.localEntries(), QStringList{"data.bin"});
        EXPECT_TRUE(s.session->LogText().contains("Downloading 'data.bin' is failed."));
        EXPECT_EQ(s.session->BatchFailures(), 1);
        // The session is still usable afterwards.
        EXPECT_TRUE(s.session->RunCommand(cFTPSession::ModeNone, "NOOP"));
    }
}

TEST(FtpScripted, UploadCutShortByTheServerFails) {
    Scripted s;
    ASSERT_TRUE(s.start("stor426"));
    biv::test::writeFile(s.local + "/big.bin", randomBytes(4 * 1024 * 1024, 3));
    EXPECT_FALSE(s.session->UploadFiles(s.local, {"big.bin?4194304"}));
    EXPECT_TRUE(s.session->LogText().contains("Uploading 'big.bin' is failed."));
    EXPECT_EQ(s.session->BatchSuccesses(), 0);
}

TEST(FtpScripted, PasvReplyWithoutParenthesesFailsAtOnce) {
    Scripted s;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(s.start("noparens")); // the logon lists the home folder
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(s.session->LogText().contains("The reply to PASV holds no address in parentheses."));
    // No time-out question was needed; only the logon failure question.
    ASSERT_EQ(s.ui.questions.size(), 1);
    EXPECT_TRUE(s.ui.questions[0].startsWith("Bivantrol|Log on failed"));
}

// A late reply to a command given up on must not complete the next command.
TEST(FtpScripted, TimeOutQuestionAndLateReply) {
    Scripted s;
    ASSERT_TRUE(s.start("slownoop", 1.6));
    s.settings.FTPWaitTime = 1;
    // Yes waits another full period, in which the reply comes.
    s.ui.yesNo << true;
    EXPECT_TRUE(s.session->RunCommand(cFTPSession::ModeNone, "NOOP"));
    ASSERT_EQ(s.ui.questions.size(), 1);
    EXPECT_TRUE(s.ui.questions[0].startsWith("Bivantrol|Wait too long (1 seconds) !\r\n"));
    // No gives up; the next command gets its own reply, not the late one.
    EXPECT_FALSE(s.session->RunCommand(cFTPSession::ModeNone, "NOOP"));
    EXPECT_EQ(s.ui.questions.size(), 2);
    EXPECT_FALSE(s.session->IsSessionBusy());
    s.settings.FTPWaitTime = 10;
    EXPECT_TRUE(s.session->RunCommand(cFTPSession::ModeNone, "PWD"));
    EXPECT_TRUE(s.session->LastReply().startsWith("257")) << s.session->LastReply().toStdString();
    EXPECT_EQ(s.session->PwdFolder(), "/srv/");
}

TEST(FtpScripted, ActiveModeRefusesStrangers) {
    Scripted s;
    ASSERT_TRUE(s.start("rogue"));
    s.settings.FTPPassive = false;
    s.session->DropListing("/srv/");
    ASSERT_TRUE(s.session->OpenFolder("/srv/")) << s.session->LogText().toStdString();
    const cFTPList* l = s.session->Listing("/srv/");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->FileNumb(), 2);
    EXPECT_EQ(l->FileName(0), "data.bin");
    EXPECT_TRUE(s.session->LogText().contains("A data connection from 127.0.0.2 was refused"));
}

TEST(FtpScripted, CancelDuringABatchStopsIt) {
    Scripted s;
    ASSERT_TRUE(s.start(""));
    int started = 0;
    QObject::connect(s.session.get(), &cFTPSession::transferLabels, [&] {
        if (++started == 3)
            QTimer::singleShot(0, s.session.get(), [&] { s.session->CancelTransfer(); });
    });
    QStringList list;
    for (int i = 1; i <= 5; ++i)
        list << QString("f%1.bin?102400").arg(i);
    EXPECT_FALSE(s.session->DownloadFiles(s.local, list));
    EXPECT_TRUE(s.session->LogText().contains("Downloading file(s) is aborted by user."));
    EXPECT_EQ(s.localEntries(), (QStringList{"f1.bin", "f2.bin"}));
    // The server still owes replies for what was given up; the next command waits for them.
    EXPECT_TRUE(s.session->RunCommand(cFTPSession::ModeNone, "PWD"));
    EXPECT_EQ(s.session->PwdFolder(), "/srv/");
}

TEST(FtpScripted, ArgumentsWithLineBreaksAreRefused) {
    Scripted s;
    ASSERT_TRUE(s.start(""));
    EXPECT_FALSE(s.session->RunCommand(cFTPSession::ModeNone, "CWD a\r\nDELE x"));
    EXPECT_FALSE(s.session->Rename("a\nb"));
    EXPECT_TRUE(s.session->LogText().contains("A command was refused"));
    EXPECT_FALSE(s.session->LogText().contains("DELE x"));
    EXPECT_TRUE(s.session->RunCommand(cFTPSession::ModeNone, "NOOP"));
}

// Names a server lists never lead outside the chosen local folder.
TEST(FtpScripted, UnsafeNamesStayOut) {
    Scripted s;
    ASSERT_TRUE(s.start(""));
    QDir().mkpath(s.local + "/target");
    EXPECT_FALSE(s.session->DownloadItems(s.local + "/target", {"../escape.bin?5", "a/b?5"}));
    EXPECT_FALSE(QFileInfo::exists(s.local + "/escape.bin"));
    EXPECT_TRUE(QDir(s.local + "/target").isEmpty());
    // A local link in the way does not lead a download out of the folder either.
    QDir().mkpath(s.local + "/elsewhere");
    QFile::link(s.local + "/elsewhere", s.local + "/target/folder");
    EXPECT_FALSE(s.session->DownloadItems(s.local + "/target", {"/srv/folder/", "/srv/folder/deeper/"}));
    EXPECT_TRUE(QDir(s.local + "/elsewhere").isEmpty());
}

TEST(FtpScripted, ListingEndsWithTheDataNotWithTheReply) {
    for (const char* mode : {"list226first", "mlsd226first"}) {
        SCOPED_TRACE(mode);
        Scripted s;
        ASSERT_TRUE(s.start(mode)) << (s.session ? s.session->LogText().toStdString() : "");
        EXPECT_EQ(s.session->UsesMlsd(), QString(mode).startsWith("mlsd"));
        const cFTPList* l = s.session->Listing("/srv/");
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->FileNumb(), 2) << s.session->LogText().toStdString();
        EXPECT_EQ(l->FileName(1), "folder");
        EXPECT_TRUE(l->IsFolder(1));
    }
}

TEST(FtpScripted, KeepAliveAbortAndDisconnect) {
    Scripted s;
    ASSERT_TRUE(s.start(""));
    EXPECT_TRUE(s.session->KeepAliveActive());
    s.session->SetKeepAliveInterval(100);
    EXPECT_TRUE(biv::test::waitUntil([&] { return s.session->LogText().contains("200 NOOP ok"); }, 3000));

    s.session->Abort();
    EXPECT_TRUE(s.session->LogText().contains("225 No transfer to abort"));
    EXPECT_FALSE(s.session->KeepAliveActive());
    EXPECT_TRUE(s.session->IsConnected());

    s.session->Disconnect();
    EXPECT_FALSE(s.session->IsConnected());
    EXPECT_FALSE(s.session->LoggedOn());
    EXPECT_EQ(s.session->CurrentFolder(), "");
    EXPECT_EQ(s.session->Listing("/srv/"), nullptr);
    EXPECT_EQ(s.session->Status(), "Disconnected");
    EXPECT_FALSE(s.session->RunCommand(cFTPSession::ModeNone, "NOOP"));
    // And it can log on again.
    EXPECT_TRUE(s.session->Logon());
}

TEST(FtpScripted, ClosingEndsAWaitAndEveryLaterCommand) {
    Scripted s;
    ASSERT_TRUE(s.start("slownoop", 5));
    QTimer::singleShot(300, s.session.get(), [&] { s.session->Close(); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(s.session->RunCommand(cFTPSession::ModeNone, "NOOP"));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(s.session->CommandState(), cFTPSession::Closing);
    EXPECT_FALSE(s.session->RunCommand(cFTPSession::ModeNone, "PWD"));
    EXPECT_FALSE(s.session->IsConnected());
}

// The size the server announces with RETR beats the one the listing gave.
TEST(FtpScripted, AnnouncedSizeRaisesTheBars) {
    Scripted s;
    ASSERT_TRUE(s.start(""));
    QSignalSpy file(s.session.get(), &cFTPSession::fileProgress);
    QSignalSpy total(s.session.get(), &cFTPSession::totalProgress);
    ASSERT_TRUE(s.session->DownloadFiles(s.local, {"data.bin?100,000"}));
    EXPECT_EQ(contents(s.local + "/data.bin").size(), 102400);
    ASSERT_FALSE(total.isEmpty());
    EXPECT_EQ(total.first().at(1).toDouble(), 100000.0);
    EXPECT_EQ(total.last().at(1).toDouble(), 102400.0);
    EXPECT_EQ(file.last().at(1).toDouble(), 102400.0);
}
