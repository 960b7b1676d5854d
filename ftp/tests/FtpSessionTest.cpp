// The session against real servers: vsftpd and pyftpdlib, each started for the test
// on 127.0.0.1 with a private root.
#include "FtpTestSupport.h"
#include "testsupport/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ftptest;

namespace {

// root/pub/tree          the tree to download (links to a folder, to a file, to ".")
// root/pub/victim        a folder to delete, holding a link to root/pub/outside
// root/pub/up            where uploads go
class ServerTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        QString base = biv::test::TestHome::current()->work();
        m_root = base + "/root";
        m_local = base + "/local";
        QDir().mkpath(m_local);
        QString pub = m_root + "/pub";
        QString tree = pub + "/tree";
        biv::test::writeFile(tree + "/a.txt", "hello\n");
        biv::test::writeFile(tree + "/empty.bin", "");
        biv::test::writeFile(tree + "/with space.txt", "blank in the name\n");
        biv::test::writeFile(tree + "/.hidden", "not listed\n");
        biv::test::writeFile(tree + "/sub/b.bin", randomBytes(300000, 7));
        biv::test::writeFile(tree + "/sub/deeper/c.txt", "deep\n");
        QFile::link("sub", tree + "/tolink");
        QFile::link("a.txt", tree + "/flink");
        QFile::link(".", tree + "/sub/self");
        biv::test::writeFile(pub + "/outside/keep.txt", "keep me\n");
        biv::test::writeFile(pub + "/victim/x.txt", "x\n");
        biv::test::writeFile(pub + "/victim/inner/y.txt", "y\n");
        QFile::link("../outside", pub + "/victim/out");
        QFile::link(".", pub + "/victim/self");
        biv::test::writeFile(pub + "/rename-me.txt", "r\n");
        QDir().mkpath(pub + "/up");
        // A test that stops a transfer half-way needs one still under way when the stop
        // comes: the servers send at a bounded rate then (pyftpdlib lets about twice its
        // rate through at full speed before its first pause).
        const bool slow = QString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                              .contains("CancelledDownload") ||
                          QString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                              .contains("UploadResumes");
        QStringList extra;
        if (slow)
            extra << (GetParam() == Kind::Pyftpdlib ? QStringList{"--throttle", "2000000"}
                                                    : QStringList{"anon_max_rate=2000000"});
        QString why = m_server.start(GetParam(), m_root, extra);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_server.handOver(pub);
        useServer(m_settings, m_server.port(), m_server.user(), m_server.password());
        m_session = std::make_unique<cFTPSession>(m_settings);
        m_session->SetUi(&m_ui);
    }
    void TearDown() override {
        if (HasFailure() || qEnvironmentVariableIsSet("BIV_FTP_TEST_LOG"))
            std::cerr << "--- server output\n"
                      << m_server.output().toStdString() << "\n--- session log\n"
                      << (m_session ? m_session->LogText().toStdString() : std::string()) << std::endl;
    }
    bool logon() { return m_session->Logon(); }
    int indexOf(const QString& folder, const QString& name) {
        const cFTPList* l = m_session->Listing(folder);
        for (int i = 0; l && i < l->FileNumb(); ++i)
            if (l->FileName(i) == name)
                return i;
        return -1;
    }

    QString m_root, m_local;
    FtpServer m_server;
    FTPSettings m_settings;
    TestUi m_ui;
    std::unique_ptr<cFTPSession> m_session;
};

QStringList names(const cFTPList* l) {
    QStringList n;
    for (int i = 0; l && i < l->FileNumb(); ++i)
        n << l->FileName(i) + (l->IsFolder(i) ? "/" : "");
    n.sort();
    return n;
}

} // namespace

TEST_P(ServerTest, LogonListsInPassiveAndActiveModeAndTestsLinks) {
    // The LIST rules, also where the server offers MLSD (which has its own test).
    m_session->SetAllowMlsd(false);
    ASSERT_TRUE(logon());
    EXPECT_TRUE(m_session->LoggedOn());
    EXPECT_TRUE(m_session->IsConnected());
    EXPECT_EQ(m_session->HomeFolder(), "/");
    EXPECT_EQ(m_session->CurrentFolder(), "/");
    ASSERT_NE(m_session->Listing("/"), nullptr);
    EXPECT_TRUE(names(m_session->Listing("/")).contains("pub/"));

    // The password is masked, commands are blue, the greeting black.
    QString log = m_session->LogText();
    EXPECT_TRUE(log.contains("PASS " + QString(m_server.password().size(), '*'))) << log.toStdString();
    EXPECT_FALSE(log.contains(m_server.password()));
    bool sawUserInBlue = false;
    for (const auto& e : m_session->Log())
        if (e.text.startsWith("USER "))
            sawUserInBlue = e.colour == cFTPSession::Blue;
    EXPECT_TRUE(sawUserInBlue);

    const QStringList expected{"a.txt", "empty.bin", "flink", "sub/", "tolink/", "with space.txt"};
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        m_settings.FTPPassive = passive;
        m_session->DropListing("/pub/tree/");
        ASSERT_TRUE(m_session->OpenFolder("/pub/tree/"));
        const cFTPList* l = m_session->Listing("/pub/tree/");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(names(l), expected);
        int link = indexOf("/pub/tree/", "tolink");
        ASSERT_GE(link, 0);
        EXPECT_TRUE(l->IsLink(link));
        EXPECT_EQ(l->FileSize(link), "");
        EXPECT_EQ(l->Path(link), "/pub/tree/sub/");
        int flink = indexOf("/pub/tree/", "flink");
        EXPECT_FALSE(l->IsFolder(flink));
        EXPECT_EQ(m_session->CurrentFolder(), "/pub/tree/");
    }
    // A cached listing costs nothing on the wire.
    int before = m_session->Log().size();
    EXPECT_TRUE(m_session->ListFolder("/pub/tree/"));
    EXPECT_EQ(m_session->Log().size(), before);
    // A folder with a blank in its name is listed by changing into it.
    QDir().mkpath(m_root + "/pub/tree/sub/a b");
    biv::test::writeFile(m_root + "/pub/tree/sub/a b/in.txt", "in\n");
    EXPECT_TRUE(m_session->ListFolder("/pub/tree/sub/a b/"));
    EXPECT_EQ(names(m_session->Listing("/pub/tree/sub/a b/")), QStringList{"in.txt"});
    EXPECT_TRUE(m_session->LogText().contains("CWD /pub/tree/sub/a b"));
}

// Where the server offers MLSD (pyftpdlib; vsftpd does not), listings are read from it:
// names exactly as sent, sizes and times from the facts, folders with blanks sent as they
// are. A link the server follows is a folder, walked once; a delete still lists with LIST,
// so that a link inside a deleted folder is removed as a link and its target is kept.
TEST(FtpMlsd, ListsWalksAndDeletesWithMachineReadableListings) {
    const QString root = biv::test::TestHome::current()->work() + "/root";
    const QString local = biv::test::TestHome::current()->work() + "/local";
    QDir().mkpath(local);
    biv::test::writeFile(root + "/pub/tree/dup  name.txt", "two\n");
    biv::test::writeFile(root + "/pub/tree/ lead.txt", "lead\n");
    biv::test::writeFile(root + "/pub/tree/a b/in.txt", "in\n");
    biv::test::writeFile(root + "/pub/tree/sub/b.bin", randomBytes(5000, 3));
    biv::test::writeFile(root + "/pub/tree/.hidden", "h\n");
    QFile::link(".", root + "/pub/tree/sub/self");
    biv::test::writeFile(root + "/pub/outside/keep.txt", "keep\n");
    biv::test::writeFile(root + "/pub/victim/x.txt", "x\n");
    QFile::link("../outside", root + "/pub/victim/out");
    {
        QFile f(root + "/pub/tree/ lead.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2001, 3, 5), QTime(14, 30), Qt::UTC),
                      QFileDevice::FileModificationTime);
    }
    FtpServer server;
    const QString why = server.start(Kind::Pyftpdlib, root);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    TestUi ui;
    cFTPSession session(s);
    session.SetUi(&ui);
    ASSERT_TRUE(session.Logon()) << session.LogText().toStdString();
    EXPECT_TRUE(session.HasFeature("MLST"));
    EXPECT_TRUE(session.UsesMlsd());
    EXPECT_TRUE(session.LogText().contains("OPTS UTF8 ON"));
    ASSERT_TRUE(session.OpenFolder("/pub/tree/")) << session.LogText().toStdString();
    EXPECT_TRUE(session.LogText().contains("MLSD /pub/tree\r\n"));
    const cFTPList* l = session.Listing("/pub/tree/");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(names(l), (QStringList{" lead.txt", "a b/", "dup  name.txt", "sub/"}));
    for (int i = 0; i < l->FileNumb(); ++i)
        if (l->FileName(i) == " lead.txt") {
            EXPECT_EQ(l->FileBytes(i), 5);
            EXPECT_EQ(l->Entry(i).Modified, QDateTime(QDate(2001, 3, 5), QTime(14, 30), Qt::UTC));
        }
    ASSERT_TRUE(session.ListFolder("/pub/tree/a b/"));
    EXPECT_EQ(names(session.Listing("/pub/tree/a b/")), QStringList{"in.txt"});
    EXPECT_FALSE(session.LogText().contains("CWD /pub/tree/a b"));

    // The walk takes each folder once, however many ways lead to it.
    ASSERT_TRUE(session.DownloadItems(local, {"/pub/tree/"})) << session.LogText().toStdString();
    EXPECT_EQ(contents(local + "/tree/dup  name.txt"), "two\n");
    EXPECT_EQ(contents(local + "/tree/sub/b.bin"), contents(root + "/pub/tree/sub/b.bin"));
    EXPECT_FALSE(QFileInfo::exists(local + "/tree/sub/self"));

    ASSERT_TRUE(session.OpenFolder("/pub/"));
    int victim = -1;
    for (int i = 0; i < session.Listing("/pub/")->FileNumb(); ++i)
        if (session.Listing("/pub/")->FileName(i) == "victim")
            victim = i;
    ui.yesNo << true;
    EXPECT_TRUE(session.DeleteItems({victim})) << session.LogText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/pub/victim"));
    EXPECT_EQ(contents(root + "/pub/outside/keep.txt"), "keep\n");
}

// Over IPv6 the data connections are made with EPSV and EPRT (PASV and PORT only name IPv4
// addresses): a listing in both modes and a download byte for byte.
TEST(FtpIpv6, ExtendedCommandsCarryTheDataInBothModes) {
    const QString root = biv::test::TestHome::current()->work() + "/root6";
    const QString local = biv::test::TestHome::current()->work() + "/local6";
    QDir().mkpath(local);
    biv::test::writeFile(root + "/pub/one.txt", "one\n");
    biv::test::writeFile(root + "/pub/big.bin", randomBytes(200000, 5));
    FtpServer server;
    const QString why = server.start(Kind::Pyftpdlib, root, {"--host", "::1"});
    if (!why.isEmpty())
        GTEST_SKIP() << "no IPv6 loopback here: " << why.toStdString();
    FTPSettings settings;
    useServer(settings, server.port(), server.user(), server.password());
    settings.FTPHost = "::1";
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        settings.FTPPassive = passive;
        TestUi ui;
        cFTPSession session(settings);
        session.SetUi(&ui);
        ASSERT_TRUE(session.Logon()) << session.LogText().toStdString();
        ASSERT_TRUE(session.OpenFolder("/pub/")) << session.LogText().toStdString();
        EXPECT_EQ(names(session.Listing("/pub/")), (QStringList{"big.bin", "one.txt"}));
        QDir(local).removeRecursively();
        QDir().mkpath(local);
        ASSERT_TRUE(session.DownloadFiles(local, {"big.bin?200,000"})) << session.LogText().toStdString();
        EXPECT_EQ(contents(local + "/big.bin"), contents(root + "/pub/big.bin"));
        const QString log = session.LogText();
        if (passive) {
            EXPECT_TRUE(log.contains("EPSV")) << log.toStdString();
            EXPECT_FALSE(log.contains("PASV"));
        } else {
            EXPECT_TRUE(log.contains("EPRT |2|::1|")) << log.toStdString();
            EXPECT_FALSE(log.contains("PORT "));
        }
    }
}

TEST_P(ServerTest, BadLogonIsRefusedWithoutShowingThePassword) {
    m_settings.FTPUser = GetParam() == Kind::Vsftpd ? "nosuchuser" : "tester";
    m_settings.FTPPassword = "wrongpass";
    EXPECT_FALSE(logon());
    EXPECT_FALSE(m_session->LoggedOn());
    ASSERT_EQ(m_ui.questions.size(), 1);
    EXPECT_TRUE(m_ui.questions[0].startsWith("Bivantrol|Log on failed to '127.0.0.1'."));
    EXPECT_TRUE(m_ui.questions[0].contains("Last command was 'PASS *********'."))
        << m_ui.questions[0].toStdString();
    EXPECT_FALSE(m_session->LogText().contains("wrongpass"));
    bool red530 = false;
    for (const auto& e : m_session->Log())
        red530 |= e.text.startsWith("530") && e.colour == cFTPSession::Red;
    EXPECT_TRUE(red530);
}

TEST_P(ServerTest, TreeRoundTripsByteForByte) {
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/"));
    // Download a folder and a file named by a marker, in passive mode; the marker goes.
    QString marker = biv::test::TestHome::current()->work() + "/BIV1234.tmp";
    biv::test::writeFile(marker, "/pub/tree/\r\nrename-me.txt?2\r\n");
    m_session->SetMarkerPath(marker);
    ASSERT_TRUE(m_session->DownloadSelection(m_local));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(m_session->MarkerPath(), "");
    EXPECT_EQ(contents(m_local + "/rename-me.txt"), "r\n");
    QString tree = m_root + "/pub/tree";
    const QStringList files{"a.txt", "empty.bin", "with space.txt", "sub/b.bin", "sub/deeper/c.txt", "flink"};
    for (const QString& f : files)
        EXPECT_EQ(contents(m_local + "/tree/" + f), contents(tree + "/" + f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(m_local + "/tree/empty.bin").isFile());
    EXPECT_FALSE(QFileInfo::exists(m_local + "/tree/.hidden"));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/tree/sub/self")); // a link back is not walked again
    EXPECT_EQ(
        QDir(m_local + "/tree").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 5)
        << "no temporary files are left";

    // Upload it again, in active mode, and compare what the server stored.
    m_settings.FTPPassive = false;
    ASSERT_TRUE(m_session->OpenFolder("/pub/up/"));
    ASSERT_TRUE(m_session->UploadItems({m_local + "/tree/"}));
    for (const QString& f : files)
        EXPECT_EQ(contents(m_root + "/pub/up/tree/" + f), contents(tree + "/" + f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(m_root + "/pub/up/tree/empty.bin").isFile());
    EXPECT_EQ(m_session->BatchSuccesses(), files.size());
    // The folder was listed again afterwards and shows the new folder.
    EXPECT_TRUE(names(m_session->Listing("/pub/up/")).contains("tree/"));
}

TEST_P(ServerTest, DownloadOverAnExistingFileAndProgress) {
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/tree/sub/"));
    biv::test::writeFile(m_local + "/b.bin", "old contents");
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    ASSERT_EQ(::chmod(QFile::encodeName(m_local + "/b.bin").constData(), 0640), 0);
    QSignalSpy file(m_session.get(), &cFTPSession::fileProgress);
    QSignalSpy total(m_session.get(), &cFTPSession::totalProgress);
    ASSERT_TRUE(m_session->DownloadFiles(m_local, {"b.bin?300,000"}));
    EXPECT_EQ(contents(m_local + "/b.bin"), contents(m_root + "/pub/tree/sub/b.bin"));
    // The file replaced keeps its permissions; a new one gets those of any new file.
    EXPECT_EQ(modeOf(m_local + "/b.bin"), 0640);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    QDir(m_local).mkpath("fresh");
    ASSERT_TRUE(m_session->DownloadFiles(m_local + "/fresh", {"b.bin?300,000"}));
    EXPECT_EQ(modeOf(m_local + "/fresh/b.bin"), int(0666 & ~mask));
    // Nothing else is left in either folder.
    EXPECT_EQ(QDir(m_local + "/fresh").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"b.bin"});
    EXPECT_TRUE(QDir(m_local).entryList({"*.part", ".biv*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    ASSERT_FALSE(total.isEmpty());
    EXPECT_EQ(total.last().at(0).toDouble(), 300000.0);
    EXPECT_EQ(total.last().at(1).toDouble(), 300000.0);
    EXPECT_EQ(file.last().at(0).toDouble(), 300000.0);
    // A file the server does not have fails and leaves the local file as it was.
    biv::test::writeFile(m_local + "/missing.bin", "mine");
    EXPECT_FALSE(m_session->DownloadFiles(m_local, {"missing.bin?10"}));
    EXPECT_EQ(contents(m_local + "/missing.bin"), "mine");
    EXPECT_TRUE(m_session->LogText().contains("Downloading 'missing.bin' is failed."));
}

TEST_P(ServerTest, RenameMakeDirAndDeleteAFolderHoldingLinks) {
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/"));

    // Rename: the prompt shows the old name; cancelling renames nothing.
    EXPECT_FALSE(m_session->Rename("rename-me.txt"));
    EXPECT_EQ(m_session->CommandState(), cFTPSession::Cancelled);
    EXPECT_TRUE(QFileInfo::exists(m_root + "/pub/rename-me.txt"));
    m_ui.texts << "renamed.txt";
    EXPECT_TRUE(m_session->Rename("rename-me.txt"));
    EXPECT_TRUE(m_ui.questions.last().startsWith("Type new name:|Rename|rename-me.txt"));
    EXPECT_TRUE(QFileInfo::exists(m_root + "/pub/renamed.txt"));
    EXPECT_GE(indexOf("/pub/", "renamed.txt"), 0);

    m_ui.texts << "made";
    EXPECT_TRUE(m_session->MakeDir());
    EXPECT_TRUE(QFileInfo(m_root + "/pub/made").isDir());
    EXPECT_GE(indexOf("/pub/", "made"), 0);

    // Deleting needs a Yes; then the folder goes with its links, never their targets.
    int victim = indexOf("/pub/", "victim");
    ASSERT_GE(victim, 0);
    EXPECT_FALSE(m_session->DeleteItems({victim}));
    EXPECT_TRUE(QFileInfo(m_root + "/pub/victim").isDir());
    EXPECT_EQ(m_ui.questions.last(), "Deleting...|Delete selected 1 files and folders ? ");
    m_ui.yesNo << true;
    EXPECT_TRUE(m_session->DeleteItems({victim})) << m_session->LogText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + "/pub/victim"));
    EXPECT_EQ(contents(m_root + "/pub/outside/keep.txt"), "keep me\n");
    EXPECT_EQ(indexOf("/pub/", "victim"), -1);
    EXPECT_TRUE(m_session->LogText().contains("RMD /pub/victim/inner"));
}

// Names that differ only in their blanks are two files: each is listed, downloaded,
// renamed and deleted as the server spells it. Names no local file may carry ("\") are
// still deleted on the server.
TEST_P(ServerTest, NamesWithRunsOfBlanksAreKeptExactly) {
    const QString dir = m_root + "/pub/names";
    biv::test::writeFile(dir + "/dup  name.txt", "two blanks\n");
    biv::test::writeFile(dir + "/dup name.txt", "one blank\n");
    biv::test::writeFile(dir + "/ lead.txt", "leading\n");
    biv::test::writeFile(dir + "/back\\slash.txt", "slash\n");
    m_server.handOver(dir);
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/names/"));
    EXPECT_EQ(names(m_session->Listing("/pub/names/")),
              (QStringList{" lead.txt", "back\\slash.txt", "dup  name.txt", "dup name.txt"}));
    ASSERT_TRUE(m_session->DownloadFiles(m_local, {"dup  name.txt?11", " lead.txt?8"}))
        << m_session->LogText().toStdString();
    EXPECT_EQ(contents(m_local + "/dup  name.txt"), "two blanks\n");
    EXPECT_EQ(contents(m_local + "/ lead.txt"), "leading\n");
    m_ui.texts << "lead.txt";
    EXPECT_TRUE(m_session->Rename(" lead.txt"));
    EXPECT_EQ(contents(dir + "/lead.txt"), "leading\n");
    m_ui.yesNo << true;
    ASSERT_TRUE(m_session->DeleteItems(
        {indexOf("/pub/names/", "dup  name.txt"), indexOf("/pub/names/", "back\\slash.txt")}))
        << m_session->LogText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + "/dup  name.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/back\\slash.txt"));
    EXPECT_EQ(contents(dir + "/dup name.txt"), "one blank\n");
}

// Cancel ends a recursive delete at once: nothing more is sent, and the count reported
// is what the server really deleted.
TEST_P(ServerTest, CancelStopsARecursiveDeleteAndCountsWhatWasDeleted) {
    const QString many = m_root + "/pub/many";
    int total = 0;
    for (int d = 0; d < 3; ++d)
        for (int f = 0; f < 40; ++f, ++total)
            biv::test::writeFile(QString("%1/d%2/f%3.txt").arg(many).arg(d).arg(f), "x");
    m_server.handOver(many);
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/"));
    QTimer canceller;
    canceller.setInterval(1);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (m_session->OperationDone() >= 10) {
            canceller.stop();
            m_session->CancelOperation();
        }
    });
    canceller.start();
    m_ui.yesNo << true;
    EXPECT_FALSE(m_session->DeleteItems({indexOf("/pub/", "many")}));
    int left = 0;
    for (QDirIterator it(many, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++left;
    EXPECT_LT(total - left, total / 2) << "the delete went on after the cancel";
    EXPECT_EQ(m_session->OperationDone(), total - left);
    EXPECT_TRUE(m_session->OperationCancelled());
    EXPECT_TRUE(QFileInfo(many).isDir());
    EXPECT_EQ(m_session->Status(),
              QString("Done - cancelled after %1 files and folders deleted").arg(total - left));
    // The session goes on working, in the folder it was in.
    EXPECT_TRUE(m_session->RefreshFolder());
    EXPECT_EQ(m_session->CurrentFolder(), "/pub/");
    EXPECT_GE(indexOf("/pub/", "many"), 0);
}

// Cancel during the walk of a folder download ends the walk, not only the listing under way.
TEST_P(ServerTest, CancelDuringAFolderWalkEndsTheWalk) {
    for (int d = 0; d < 6; ++d)
        biv::test::writeFile(QString("%1/pub/walk/d%2/f.txt").arg(m_root).arg(d), "x");
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/"));
    int folders = 0;
    QObject::connect(m_session.get(), &cFTPSession::itemsProgress, [&](int, int, const QString& current) {
        if (current.startsWith("/pub/walk/d") && ++folders == 2)
            m_session->CancelOperation();
    });
    EXPECT_FALSE(m_session->DownloadItems(m_local, {"/pub/walk/"}));
    EXPECT_EQ(folders, 2) << "the walk went on after the cancel";
    EXPECT_FALSE(QFileInfo::exists(m_local + "/walk/d0/f.txt"));
    EXPECT_TRUE(m_session->Status().startsWith("Done - cancelled after 0 "))
        << m_session->Status().toStdString();
    // The next operation runs normally.
    ASSERT_TRUE(m_session->DownloadItems(m_local, {"/pub/walk/"})) << m_session->LogText().toStdString();
    EXPECT_EQ(contents(m_local + "/walk/d5/f.txt"), "x");
}

// An upload goes under a hidden temporary name and takes its own name when whole: a
// cancel leaves neither a truncated file under its name nor the temporary one, and the
// list shows what is there.
TEST_P(ServerTest, CancelledUploadLeavesNoPartialFile) {
    const QString up = m_root + "/pub/up";
    biv::test::writeFile(m_local + "/big.bin", randomBytes(48 * 1024 * 1024, 9));
    biv::test::writeFile(m_local + "/small.txt", "small\n");
    biv::test::writeFile(up + "/big.bin", "the old one\n");
    m_server.handOver(up);
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/up/"));
    bool cancelled = false;
    QObject::connect(m_session.get(), &cFTPSession::fileProgress, [&](double value, double) {
        if (value > 0 && !cancelled) {
            cancelled = true;
            m_session->CancelOperation();
        }
    });
    EXPECT_FALSE(m_session->UploadItems({m_local + "/big.bin"}));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(contents(up + "/big.bin"), "the old one\n");
    // What arrived may stay only under a hidden name, for the next upload to continue.
    const QStringList after = QDir(up).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(after == QStringList{"big.bin"} ||
                (after.size() == 2 && after[0].startsWith(".biv-part-") && after[1] == "big.bin"))
        << after.join(", ").toStdString();
    ASSERT_NE(m_session->Listing("/pub/up/"), nullptr);
    // A whole upload replaces the file under its name, with nothing left beside it.
    cancelled = true;
    ASSERT_TRUE(m_session->UploadItems({m_local + "/small.txt", m_local + "/big.bin"}))
        << m_session->LogText().toStdString();
    EXPECT_EQ(contents(up + "/big.bin"), contents(m_local + "/big.bin"));
    EXPECT_EQ(QDir(up).entryList(QDir::Files | QDir::Hidden), (QStringList{"big.bin", "small.txt"}));
    EXPECT_GE(indexOf("/pub/up/", "small.txt"), 0);
}

// A batch with failures says how many and which in the status bar, not only "Done"; an
// upload of folders alone fails when no folder could be made.
TEST_P(ServerTest, FailuresAreCountedAndNamed) {
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/tree/"));
    EXPECT_FALSE(m_session->DownloadFiles(m_local, {"a.txt?6", "missing1?3", "missing2?3"}));
    EXPECT_EQ(m_session->Status(), "Done - 2 failed: 'missing1', 'missing2'");
    EXPECT_EQ(contents(m_local + "/a.txt"), "hello\n");
    ASSERT_TRUE(m_session->DownloadFiles(m_local, {"a.txt?6"}));
    EXPECT_EQ(m_session->Status(), "Done");
    QDir().mkpath(m_local + "/only/folders");
    EXPECT_FALSE(m_session->UploadItems({m_local + "/only"}, "/pub/no/such/"));
    EXPECT_TRUE(m_session->UploadItems({m_local + "/only"}, "/pub/up/"));
    EXPECT_TRUE(QFileInfo(m_root + "/pub/up/only/folders").isDir());
}

// A listing that never ends is cut off with a clear error instead of taking all memory.
TEST_P(ServerTest, OversizedListingIsRefused) {
    for (int i = 0; i < 200; ++i)
        biv::test::writeFile(QString("%1/pub/long/file-with-a-long-name-%2.txt").arg(m_root).arg(i), "x");
    ASSERT_TRUE(logon());
    m_session->SetListingLimit(4096);
    EXPECT_FALSE(m_session->OpenFolder("/pub/long/"));
    EXPECT_EQ(m_session->Listing("/pub/long/"), nullptr);
    EXPECT_TRUE(m_session->LogText().contains("The listing is larger than"))
        << m_session->LogText().toStdString();
    m_session->SetListingLimit(64 * 1024 * 1024);
    EXPECT_TRUE(m_session->OpenFolder("/pub/long/"));
    EXPECT_EQ(m_session->Listing("/pub/long/")->FileNumb(), 200);
}

// Downloads keep the server's modification time (from MLSD, else asked with MDTM); uploads
// give theirs to the server where it takes it (MFMT).
TEST_P(ServerTest, TransfersKeepModificationTimes) {
    const QDateTime when(QDate(2011, 6, 7), QTime(8, 9, 10), Qt::UTC);
    const auto setTime = [](const QString& path, const QDateTime& t) {
        QFile f(path);
        return f.open(QIODevice::Append) && f.setFileTime(t, QFileDevice::FileModificationTime);
    };
    biv::test::writeFile(m_root + "/pub/old/old.txt", "old\n");
    ASSERT_TRUE(setTime(m_root + "/pub/old/old.txt", when));
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/"));
    ASSERT_TRUE(m_session->DownloadItems(m_local, {"/pub/old/"})) << m_session->LogText().toStdString();
    EXPECT_EQ(QFileInfo(m_local + "/old/old.txt").lastModified().toUTC(), when);
    ASSERT_TRUE(m_session->OpenFolder("/pub/old/"));
    QFile::remove(m_local + "/old.txt");
    ASSERT_TRUE(m_session->DownloadItems(m_local, {"old.txt?4"}));
    EXPECT_EQ(QFileInfo(m_local + "/old.txt").lastModified().toUTC(), when);

    if (!m_session->HasFeature("MFMT"))
        return; // vsftpd cannot set times
    biv::test::writeFile(m_local + "/mine.txt", "mine\n");
    const QDateTime mine(QDate(2015, 1, 2), QTime(3, 4, 5), Qt::UTC);
    ASSERT_TRUE(setTime(m_local + "/mine.txt", mine));
    ASSERT_TRUE(m_session->OpenFolder("/pub/up/"));
    ASSERT_TRUE(m_session->UploadItems({m_local + "/mine.txt"})) << m_session->LogText().toStdString();
    EXPECT_EQ(QFileInfo(m_root + "/pub/up/mine.txt").lastModified().toUTC(), mine);
}

// A cancelled download leaves its part, hidden, beside the target; the next download of
// the same file continues it (REST) and the result is whole. A file changed on the
// server since is downloaded anew, never appended to the old part.
TEST_P(ServerTest, CancelledDownloadContinuesWhereItStopped) {
    const QByteArray data = randomBytes(8 * 1024 * 1024, 12);
    biv::test::writeFile(m_root + "/pub/big/big.bin", data);
    m_server.handOver(m_root + "/pub/big");
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/big/"));
    bool cancel = true;
    QObject::connect(m_session.get(), &cFTPSession::fileProgress, [&](double value, double) {
        if (cancel && value > 0) {
            cancel = false;
            m_session->CancelOperation();
        }
    });
    const QString item = QString("big.bin?%1").arg(data.size());
    EXPECT_FALSE(m_session->DownloadFiles(m_local, {item}));
    const QString part = m_local + "/.big.bin.bivpart";
    EXPECT_FALSE(QFileInfo::exists(m_local + "/big.bin"));
    const qint64 had = QFileInfo(part).size();
    ASSERT_GT(had, 0);
    ASSERT_LT(had, data.size());
    ASSERT_TRUE(m_session->DownloadFiles(m_local, {item})) << m_session->LogText().toStdString();
    EXPECT_TRUE(m_session->LogText().contains(QString("REST %1").arg(had)));
    EXPECT_EQ(contents(m_local + "/big.bin"), data);
    EXPECT_FALSE(QFileInfo::exists(part));

    // Stopped again, then the file changes on the server: it comes anew.
    QFile::remove(m_local + "/big.bin");
    cancel = true;
    EXPECT_FALSE(m_session->DownloadFiles(m_local, {item}));
    ASSERT_TRUE(QFileInfo::exists(part));
    const QByteArray changed = randomBytes(8 * 1024 * 1024, 13);
    biv::test::writeFile(m_root + "/pub/big/big.bin", changed);
    {
        QFile f(m_root + "/pub/big/big.bin");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime);
    }
    const int rests = int(m_session->LogText().count("REST "));
    ASSERT_TRUE(m_session->DownloadFiles(m_local, {item})) << m_session->LogText().toStdString();
    EXPECT_EQ(m_session->LogText().count("REST "), rests) << "a changed file was continued";
    EXPECT_EQ(contents(m_local + "/big.bin"), changed);
}

// A cancelled upload leaves its part under a hidden name; the next upload of the same file
// continues it (REST before STOR) and the file is whole under its name, with no part left.
// After the local file has changed, its old part is never added to.
TEST_P(ServerTest, UploadResumesWhereItStopped) {
    const QString up = m_root + "/pub/up";
    // Larger than what the server and the kernel's buffers take in before the throttle bites,
    // so the stop comes while the upload is still under way.
    const QByteArray data = randomBytes(24 * 1024 * 1024, 21);
    biv::test::writeFile(m_local + "/big.bin", data);
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/up/"));
    bool cancel = true;
    QObject::connect(m_session.get(), &cFTPSession::fileProgress, [&](double value, double) {
        if (cancel && value > 1024 * 1024) {
            cancel = false;
            m_session->CancelOperation();
        }
    });
    const auto part = [&] {
        const QStringList l = QDir(up).entryList({".biv-part-*"}, QDir::Files | QDir::Hidden);
        return l.size() == 1 ? up + "/" + l[0] : QString();
    };
    EXPECT_FALSE(m_session->UploadItems({m_local + "/big.bin"}));
    EXPECT_FALSE(QFileInfo::exists(up + "/big.bin"));
    ASSERT_FALSE(part().isEmpty()) << m_session->LogText().toStdString();
    const qint64 had = QFileInfo(part()).size();
    ASSERT_GT(had, 0);
    ASSERT_LT(had, data.size());
    ASSERT_TRUE(m_session->UploadItems({m_local + "/big.bin"})) << m_session->LogText().toStdString();
    EXPECT_TRUE(m_session->LogText().contains(QString("REST %1").arg(had)) ||
                m_session->LogText().contains("APPE "))
        << m_session->LogText().toStdString();
    EXPECT_EQ(contents(up + "/big.bin"), data);
    EXPECT_TRUE(part().isEmpty());

    // Stopped again; then the local file changes: it goes up whole, the old part untouched.
    cancel = true;
    EXPECT_FALSE(m_session->UploadItems({m_local + "/big.bin"}));
    const QString oldPart = part();
    ASSERT_FALSE(oldPart.isEmpty());
    const qint64 oldSize = QFileInfo(oldPart).size();
    const QByteArray changed = randomBytes(24 * 1024 * 1024, 22);
    biv::test::writeFile(m_local + "/big.bin", changed);
    {
        QFile f(m_local + "/big.bin");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime);
    }
    const qsizetype continued = m_session->LogText().count("Continuing the upload");
    ASSERT_TRUE(m_session->UploadItems({m_local + "/big.bin"})) << m_session->LogText().toStdString();
    EXPECT_EQ(m_session->LogText().count("Continuing the upload"), continued)
        << "another file's part was continued";
    EXPECT_EQ(contents(up + "/big.bin"), changed);
    EXPECT_EQ(QFileInfo(oldPart).size(), oldSize);
}

// Mirror: the remote tree comes down once; a second run copies nothing; then only what is
// newer or missing on the server comes, and a file newer here is kept. Reverse mirror
// makes the remote folder and sends only what the server lacks or holds older.
TEST_P(ServerTest, MirrorCopiesOnlyWhatIsMissingOrNewer) {
    const QString m = m_root + "/pub/m", here = m_local + "/m";
    biv::test::writeFile(m + "/one.txt", "one\n");
    biv::test::writeFile(m + "/two.bin", randomBytes(300000, 31));
    biv::test::writeFile(m + "/sub/three.txt", "three\n");
    biv::test::writeFile(m + "/sub/deep/four.txt", "four\n");
    biv::test::writeFile(m + "/.hidden", "not mirrored\n");
    const auto setTime = [](const QString& path, qint64 secsFromNow) {
        QFile f(path);
        return f.open(QIODevice::Append) &&
               f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secsFromNow),
                             QFileDevice::FileModificationTime);
    };
    // Two hours old, so that what changes later is newer without lying in the future.
    for (const char* f : {"one.txt", "two.bin", "sub/three.txt", "sub/deep/four.txt"})
        ASSERT_TRUE(setTime(m + "/" + f, -7200));
    m_server.handOver(m);
    QDir().mkpath(here);
    ASSERT_TRUE(logon());
    ASSERT_TRUE(m_session->OpenFolder("/pub/"));

    ASSERT_TRUE(m_session->MirrorDown("/pub/m/", here)) << m_session->LogText().toStdString();
    EXPECT_EQ(m_session->LastMirrorPlan().copies, 4);
    for (const char* f : {"one.txt", "two.bin", "sub/three.txt", "sub/deep/four.txt"})
        EXPECT_EQ(contents(here + "/" + f), contents(m + "/" + f)) << f;
    EXPECT_FALSE(QFileInfo::exists(here + "/.hidden"));

    ASSERT_TRUE(m_session->MirrorDown("/pub/m/", here));
    EXPECT_EQ(m_session->LastMirrorPlan().copies, 0) << m_session->LogText().toStdString();
    EXPECT_EQ(m_session->LastMirrorPlan().upToDate, 4);

    biv::test::writeFile(m + "/one.txt", "one, changed\n");
    biv::test::writeFile(m + "/sub/five.txt", "five\n");
    m_server.handOver(m);
    biv::test::writeFile(here + "/sub/three.txt", "three, mine\n");
    ASSERT_TRUE(m_session->MirrorDown("/pub/m/", here)) << m_session->LogText().toStdString();
    EXPECT_EQ(m_session->LastMirrorPlan().copies, 2);
    EXPECT_EQ(m_session->LastMirrorPlan().targetNewer, 1);
    EXPECT_EQ(contents(here + "/one.txt"), "one, changed\n");
    EXPECT_EQ(contents(here + "/sub/five.txt"), "five\n");
    EXPECT_EQ(contents(here + "/sub/three.txt"), "three, mine\n");

    // Reverse: into a folder the server does not have yet.
    ASSERT_TRUE(m_session->MirrorUp(here, "/pub/up/back/")) << m_session->LogText().toStdString();
    EXPECT_EQ(m_session->LastMirrorPlan().copies, 5);
    for (const char* f : {"one.txt", "two.bin", "sub/three.txt", "sub/deep/four.txt", "sub/five.txt"})
        EXPECT_EQ(contents(m_root + "/pub/up/back/" + f), contents(here + "/" + f)) << f;
    ASSERT_TRUE(m_session->MirrorUp(here, "/pub/up/back/"));
    EXPECT_EQ(m_session->LastMirrorPlan().copies, 0) << m_session->LogText().toStdString();
    biv::test::writeFile(here + "/two.bin", "two, changed\n");
    ASSERT_TRUE(setTime(here + "/two.bin", 7200));
    ASSERT_TRUE(m_session->MirrorUp(here, "/pub/up/back/"));
    EXPECT_EQ(m_session->LastMirrorPlan().copies, 1);
    EXPECT_EQ(contents(m_root + "/pub/up/back/two.bin"), "two, changed\n");
    EXPECT_EQ(m_session->Status(), "Done");
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerTest, ::testing::Values(Kind::Vsftpd, Kind::Pyftpdlib),
                         [](const auto& info) { return std::string(kindName(info.param)); });

// pyftpdlib names an address of its own choosing in its PASV reply; the session
// connects to the server it talks to instead.
TEST(FtpSpoofedPasv, DataGoesToTheControlPeer) {
    QString root = biv::test::TestHome::current()->work() + "/root";
    biv::test::writeFile(root + "/file.txt", "data\n");
    FtpServer server;
    ASSERT_EQ(server.start(Kind::Pyftpdlib, root, {"--masquerade", "10.255.1.2"}), "");
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    s.FTPFolder = "/sub";
    QDir().mkpath(root + "/sub");
    cFTPSession session(s);
    TestUi ui;
    session.SetUi(&ui);
    ASSERT_TRUE(session.Logon()) << session.LogText().toStdString();
    QString log = session.LogText();
    EXPECT_TRUE(log.contains("(10,255,1,2,"));
    EXPECT_TRUE(log.contains("Connecting to 127.0.0.1:"));
    EXPECT_FALSE(log.contains("Connecting to 10.255.1.2"));
    EXPECT_EQ(session.HomeFolder(), "/sub/"); // the folder asked for at logon
    ASSERT_TRUE(session.OpenFolder("/"));
    EXPECT_EQ(names(session.Listing("/")), (QStringList{"file.txt", "sub/"}));
}

namespace {
// A file whose name is these bytes (not UTF-8), beside the folder's other files.
bool writeRawName(const QString& folder, const QByteArray& name, const QByteArray& data) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data.constData(), 1, data.size(), f) == size_t(data.size());
    return std::fclose(f) == 0 && ok;
}
bool rawExists(const QString& folder, const QByteArray& name) {
    return ::access((QFile::encodeName(folder) + '/' + name).constData(), F_OK) == 0;
}
} // namespace

// A server that sends Latin-1 names. Read as UTF-8 (the default), such a name is still
// listed and can be downloaded, renamed and deleted: its bytes go back as they came. With
// the site's character set at ISO-8859-1 the names read as they are meant and uploads are
// named in that set.
TEST(FtpCharsets, Latin1NamesOnARealServer) {
    const QString root = biv::test::TestHome::current()->work() + "/root",
                  local = biv::test::TestHome::current()->work() + "/local";
    QDir().mkpath(root + "/pub");
    QDir().mkpath(local);
    ASSERT_TRUE(writeRawName(root + "/pub", "caf\xe9.txt", "coffee\n"));
    ASSERT_TRUE(writeRawName(root + "/pub", "r\xe9sum\xe9.txt", "cv\n"));
    ASSERT_TRUE(writeRawName(root + "/pub", "gone \xe0 la plage", "bye\n"));
    FtpServer server;
    ASSERT_EQ(server.start(Kind::Pyftpdlib, root, {"--raw-names"}), "");
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    cFTPSession session(s);
    TestUi ui;
    session.SetUi(&ui);
    ASSERT_TRUE(session.Logon()) << session.LogText().toStdString();
    ASSERT_TRUE(session.OpenFolder("/pub/"));
    const auto find = [&](const QString& name) {
        const cFTPList* l = session.Listing("/pub/");
        for (int i = 0; l && i < l->FileNumb(); ++i)
            if (l->FileName(i) == name)
                return i;
        return -1;
    };
    const QString cafe = QString("caf") + QChar(0xDCE9) + ".txt";
    ASSERT_GE(find(cafe), 0) << session.LogText().toStdString();
    EXPECT_EQ(session.EncodedName(cafe), QByteArray("caf\xe9.txt"));
    // Downloaded under a local name with U+FFFD for the byte.
    ASSERT_TRUE(session.DownloadItems(local, {cafe + "?7"})) << session.LogText().toStdString();
    EXPECT_EQ(contents(local + QString("/caf") + QChar::ReplacementCharacter + ".txt"), "coffee\n");
    // Renamed and deleted by its bytes.
    ui.texts << "cv.txt";
    ASSERT_TRUE(session.Rename(QString("r") + QChar(0xDCE9) + "sum" + QChar(0xDCE9) + ".txt"))
        << session.LogText().toStdString();
    EXPECT_EQ(contents(root + "/pub/cv.txt"), "cv\n");
    const int gone = find(QString("gone ") + QChar(0xDCE0) + " la plage");
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(session.DeleteItems({gone}, false)) << session.LogText().toStdString();
    EXPECT_FALSE(rawExists(root + "/pub", "gone \xe0 la plage"));
    EXPECT_TRUE(rawExists(root + "/pub", "caf\xe9.txt"));

    // The same server read as Latin-1.
    ASSERT_TRUE(session.SetCharset("ISO-8859-1"));
    EXPECT_EQ(s.FTPCharset, "ISO-8859-1");
    ASSERT_TRUE(session.RefreshFolder());
    ASSERT_GE(find(QString::fromUtf8("café.txt")), 0) << session.LogText().toStdString();
    biv::test::writeFile(local + QString::fromUtf8("/Grüße.txt"), "hello\n");
    ASSERT_TRUE(session.UploadItems({local + QString::fromUtf8("/Grüße.txt")}))
        << session.LogText().toStdString();
    EXPECT_TRUE(rawExists(root + "/pub", "Gr\xfc\xdf"
                                         "e.txt"));
    ASSERT_TRUE(session.DownloadItems(local + "/", {QString::fromUtf8("café.txt?7")}));
    EXPECT_EQ(contents(local + QString::fromUtf8("/café.txt")), "coffee\n");
    // The next logon keeps the set, and does not ask the server for UTF-8.
    ASSERT_TRUE(session.Connect());
    EXPECT_EQ(session.Charset(), "ISO-8859-1");
    EXPECT_FALSE(session.LogText().contains("OPTS UTF8 ON"));
    EXPECT_FALSE(session.SetCharset("no-such-set"));
    EXPECT_EQ(session.Charset(), "ISO-8859-1");
}
