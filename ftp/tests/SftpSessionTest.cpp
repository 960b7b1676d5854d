// The SFTP session against a private OpenSSH server started for each test: host keys,
// key logons, listings with any bytes in names, round trips of trees with links, deletes
// that do not follow links, a server killed or frozen in the middle of a transfer.
#include "SftpNames.h"
#include "SftpTestSupport.h"
#include "testsupport/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sftptest;

namespace {

// The same seed always gives the same bytes, and bounded(256) yields values 0 to 255.
QByteArray randomBytes(int size, quint32 seed) {
    QByteArray b(size, '\0');
    QRandomGenerator g(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(g.bounded(256));
    return b;
}

// By the bytes of the path: names need not be UTF-8.
QByteArray fileBytes(const QByteArray& path) {
    // O_CLOEXEC keeps the descriptor out of processes the tests start, such as ssh-keygen.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QByteArray out;
    char buf[65536];
    // Stops at end of file (0) or on an error (-1), keeping whatever was read before.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, n);
    ::close(fd);
    return out;
}

// Creates or truncates the file. Returns true only if one write took the whole buffer and close
// succeeded.
bool writeRaw(const QByteArray& path, const QByteArray& data) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

// A file of size bytes made of one random MiB repeated (quick to make, never all zero).
void writeLarge(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray block = randomBytes(1 << 20, 5);
    // The last block is cut to what is left. A size that is a whole number of MiB, like 192 << 20,
    // never needs the cut.
    for (qint64 done = 0; done < size; done += block.size())
        f.write(block.constData(), qMin<qint64>(block.size(), size - done));
}

// Each test gets a fresh work folder, its own sshd and a session on the remote folder. The client
// key goes into ~/.ssh, because use() clears FTPKeyFile, so the session must find the key on its
// own.
class SftpTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("SSH_AUTH_SOCK");
        m_base = biv::test::TestHome::current()->work();
        m_remote = m_base + "/remote";
        m_local = m_base + "/local";
        QDir().mkpath(m_remote);
        QDir().mkpath(m_local);
        // The subsystem must be set before start, since restart writes it into sshd_config.
        if (!m_subsystem.isEmpty())
            m_server.setSubsystem(m_subsystem);
        const QString why = m_server.start(m_base + "/sshd");
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The client key where users keep theirs: found without being named.
        const QString ssh = QDir::homePath() + "/.ssh";
        QDir().mkpath(ssh);
        QFile::copy(m_server.clientKey(), ssh + "/id_ed25519");
        QFile::copy(m_server.clientKey() + ".pub", ssh + "/id_ed25519.pub");
        // Owner-only mode, the mode private keys are usually kept with.
        QFile::setPermissions(ssh + "/id_ed25519", QFile::ReadOwner | QFile::WriteOwner);
        m_server.use(m_settings);
        m_settings.FTPFolder = m_remote;
        m_session = std::make_unique<cSftpSession>(m_settings);
        m_session->SetUi(&m_ui);
        m_session->SetUseAgent(false);
    }
    // Both logs are printed only when the test failed. The session is destroyed here, before the
    // server member whose destructor kills sshd.
    void TearDown() override {
        if (HasFailure() && m_session)
            std::cerr << "--- session log\n"
                      << m_session->LogText().toStdString() << "\n--- server log\n"
                      << m_server.log().toStdString() << std::endl;
        m_session.reset();
    }
    bool connectTrusting() {
        // With Always, the session also stores the key in the program's own known_hosts.
        m_ui.hostKeyAnswer = IRemoteSessionUi::HostKeyAlways;
        return m_session->Connect();
    }
    // Returns -1 when there is no listing for the folder or no entry has exactly this display
    // name.
    int indexOf(const QString& folder, const QString& name) {
        const cFTPList* list = m_session->Listing(folder);
        for (int i = 0; list && i < list->FileNumb(); ++i)
            if (list->FileName(i) == name)
                return i;
        return -1;
    }
    // Folders carry a trailing slash, matching CurrentFolder().
    QString folder() const { return m_remote + "/"; }

    QString m_base, m_remote, m_local, m_subsystem;
    SshServer m_server;
    FTPSettings m_settings;
    TestUi m_ui;
    std::unique_ptr<cSftpSession> m_session;
};

// A server whose SFTP side lies: see hostile_sftp_server.py.
class SftpHostileTest : public SftpTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which hands it to the server before starting it.
        m_subsystem = QStringLiteral("/usr/bin/python3 " BIV_SOURCE_DIR "/ftp/tests/hostile_sftp_server.py");
        SftpTest::SetUp();
    }
};

} // namespace

TEST(SftpNames, BytesSurviveTheTripThroughText) {
    // Names mixing valid and invalid UTF-8, a control byte and the empty name must all come back
    // unchanged after a trip to text and back.
    const QByteArray names[] = {"plain.txt",
                                "with blank.txt",
                                "caf\xc3\xa9.txt",
                                "caf\xe9.txt",
                                "\xff\xfe\x80",
                                "\xed\xa0\x80",
                                "\xc0\xaf",
                                "emoji \xf0\x9f\x98\x80",
                                "\xf4\x90\x80\x80",
                                "a\x01"
                                "b",
                                ""};
    // The failure message shows the name in hex, since it may not print.
    for (const QByteArray& raw : names)
        EXPECT_EQ(SftpNameToBytes(SftpNameFromBytes(raw)), raw) << raw.toHex().toStdString();
    EXPECT_EQ(SftpNameFromBytes("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    // Two different byte names never show as the same text.
    EXPECT_NE(SftpNameFromBytes("caf\xe9"), SftpNameFromBytes("caf\xc3\xa9"));

    // Empty, ".", "..", any name holding '/' and a name holding a NUL byte are refused. Dotted
    // names such as ".hidden" and "..." are allowed.
    struct {
        QByteArray name;
        bool usable;
    } cases[] = {{"a", true},
                 {".hidden", true},
                 {"...", true},
                 {"", false},
                 {".", false},
                 {"..", false},
                 {"a/b", false},
                 {"/", false},
                 {"../x", false},
                 {"x/..", false},
                 {QByteArray("a\0b", 3), false}};
    for (const auto& c : cases)
        EXPECT_EQ(SftpNameUsable(c.name), c.usable) << c.name.toHex().toStdString();
}

TEST_F(SftpTest, UnknownHostKeyIsAskedOnceAndKeptOnlyWhenTrustedAlways) {
    const QString own = QDir::homePath() + "/.config/bivantrol/known_hosts";
    // Cancel: nothing is sent, not even the user name.
    m_ui.hostKeyAnswer = IRemoteSessionUi::HostKeyCancel;
    // Cancel fails the connect, yet the fingerprint was shown once.
    EXPECT_FALSE(m_session->Connect());
    ASSERT_EQ(m_ui.hostKeysAsked, QStringList{m_server.hostFingerprint()});
    EXPECT_FALSE(m_session->LoggedOn());
    // Once: logged on, nothing kept, asked again next time.
    m_ui.hostKeyAnswer = IRemoteSessionUi::HostKeyOnce;
    // Once is a second prompt, and it logs on.
    ASSERT_TRUE(m_session->Connect());
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_EQ(m_session->CurrentFolder(), folder());
    m_session->Disconnect();
    // Always: kept in our own file (never in ~/.ssh/known_hosts), not asked again.
    m_ui.hostKeyAnswer = IRemoteSessionUi::HostKeyAlways;
    ASSERT_TRUE(m_session->Connect());
    // Three prompts: Cancel, Once and Always.
    EXPECT_EQ(m_ui.hostKeysAsked.size(), 3);
    EXPECT_TRUE(
        QString::fromLatin1(biv::test::readFile(own)).contains(m_server.hostPublicKeyLine().section(' ', 1)));
    EXPECT_FALSE(QFile::exists(QDir::homePath() + "/.ssh/known_hosts"));
    m_session->Disconnect();
    m_ui.hostKeyAnswer = IRemoteSessionUi::HostKeyCancel;
    // The answer is Cancel again, so this connect can only succeed if the stored key spares the
    // prompt.
    ASSERT_TRUE(m_session->Connect());
    EXPECT_EQ(m_ui.hostKeysAsked.size(), 3);
    // hostFingerprint() drops the "SHA256:" prefix that the session keeps.
    EXPECT_EQ(m_session->PeerFingerprint(), "SHA256:" + m_server.hostFingerprint());
    const QString serverLog = m_server.log();
    EXPECT_TRUE(serverLog.contains("Accepted publickey")) << serverLog.toStdString();
}

TEST_F(SftpTest, ChangedHostKeyIsRefusedBeforeAnythingIsSent) {
    // The key known from the user's own file, then one kept by the program.
    const QString userFile = QDir::homePath() + "/.ssh/known_hosts";
    const QString other = m_base + "/other_ed25519";
    ASSERT_EQ(runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", other}), 0);
    const QString otherLine = QString::fromLatin1(biv::test::readFile(other + ".pub")).section(' ', 0, 1);
    biv::test::writeFile(userFile,
                         QString("[127.0.0.1]:%1 %2\n").arg(m_server.port()).arg(otherLine).toLatin1());
    m_ui.hostKeyAnswer = IRemoteSessionUi::HostKeyAlways;
    EXPECT_FALSE(m_session->Connect());
    // A changed key is refused outright: the user is not asked to accept it, only told once.
    EXPECT_TRUE(m_ui.hostKeysAsked.isEmpty());
    ASSERT_EQ(m_ui.messages.size(), 1);
    EXPECT_TRUE(m_ui.messages[0].contains("CHANGED")) << m_ui.messages[0].toStdString();
    EXPECT_TRUE(m_ui.messages[0].contains(m_server.hostFingerprint()));
    // No "publickey" in the server log means the client never tried to authenticate.
    EXPECT_FALSE(m_server.log().contains("publickey")) << m_server.log().toStdString();

    QFile::remove(userFile);
    ASSERT_TRUE(connectTrusting());
    m_session->Disconnect();
    // A new host key now differs from the one stored by Always at the connect above, in the
    // program's own file this time.
    ASSERT_EQ(m_server.restart(true).toStdString(), "");
    m_ui.messages.clear();
    EXPECT_FALSE(m_session->Connect());
    ASSERT_EQ(m_ui.messages.size(), 1);
    EXPECT_TRUE(m_ui.messages[0].contains("CHANGED"));
    EXPECT_TRUE(m_session->LastError().contains("Nothing was sent"));
    // The refused connection never got as far as offering a key.
    EXPECT_FALSE(m_server.log().contains("publickey")) << m_server.log().toStdString();
}

TEST_F(SftpTest, KeyWithPassphraseIsAskedForAndNeverLogged) {
    // Without ~/.ssh, only the key named in FTPKeyFile can be used.
    QDir(QDir::homePath() + "/.ssh").removeRecursively();
    const QString key = m_base + "/locked_ed25519";
    ASSERT_EQ(runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "open sesame", "-f", key}), 0);
    // Only the passphrase-protected key is authorized.
    QFile::remove(m_server.dir() + "/authorized_keys");
    QFile::copy(key + ".pub", m_server.dir() + "/authorized_keys");
    m_settings.FTPKeyFile = key;
    // The answers are used in order: the wrong one first, so two prompts are expected.
    m_ui.secrets = QStringList{"wrong one", "open sesame"};
    ASSERT_TRUE(connectTrusting());
    EXPECT_EQ(m_ui.secretPrompts.size(), 2);
    EXPECT_TRUE(m_ui.secretPrompts[0].contains(key));
    EXPECT_FALSE(m_session->LogText().contains("sesame"));
    EXPECT_FALSE(m_session->LogText().contains("wrong one"));
    // Without the passphrase nobody gets in: cancel ends the logon with a clear error.
    m_session->Disconnect();
    // With no answers left, AskSecret returns false, which ends the logon.
    m_ui.secrets.clear();
    EXPECT_FALSE(m_session->Connect());
    EXPECT_TRUE(m_session->LastError().contains("failed")) << m_session->LastError().toStdString();
}

TEST_F(SftpTest, TreeWithLinksOddNamesAndTimesRoundTripsByteForByte) {
    const QByteArray tree = QFile::encodeName(m_local) + "/tree";
    const QByteArray odd = "caf\xe9 \x01name.txt"; // not UTF-8, a blank and a control byte
    QDir().mkpath(QFile::decodeName(tree + "/sub/deeper"));
    ASSERT_TRUE(writeRaw(tree + "/empty.bin", ""));
    ASSERT_TRUE(writeRaw(tree + "/with blank.txt", "blank in the name\n"));
    ASSERT_TRUE(writeRaw(tree + "/" + odd, "odd bytes\n"));
    ASSERT_TRUE(writeRaw(tree + "/sub/data.bin", randomBytes(3 << 20, 9)));
    ASSERT_TRUE(writeRaw(tree + "/sub/deeper/x.txt", "deep\n"));
    ASSERT_EQ(::symlink("sub", (tree + "/tolink").constData()), 0);
    ASSERT_EQ(::symlink("with blank.txt", (tree + "/flink").constData()), 0);
    const QDateTime when(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    // Only these three files get the fixed time.
    for (const QByteArray f : {"/empty.bin", "/with blank.txt", "/sub/data.bin"}) {
        QFile file(QFile::decodeName(tree + f));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(when, QFileDevice::FileModificationTime);
    }

    ASSERT_TRUE(connectTrusting());
    ASSERT_TRUE(m_session->UploadItems({QFile::decodeName(tree)}, folder()))
        << m_session->LastError().toStdString();
    const QByteArray up = QFile::encodeName(m_remote) + "/tree";
    EXPECT_EQ(fileBytes(up + "/" + odd), "odd bytes\n");
    EXPECT_EQ(fileBytes(up + "/sub/data.bin"), fileBytes(tree + "/sub/data.bin"));
    // symLinkTarget resolves to an absolute path, so this checks that the link came over as a link
    // to its sibling folder.
    EXPECT_EQ(QFileInfo(QFile::decodeName(up + "/tolink")).symLinkTarget(), QFile::decodeName(up + "/sub"));
    EXPECT_EQ(QFileInfo(QFile::decodeName(up + "/sub/data.bin")).lastModified().toUTC(), when);

    // The listing: names exactly as on disk, the link to a folder is a folder to open.
    const QString treeFolder = folder() + "tree/";
    ASSERT_TRUE(m_session->OpenFolder(treeFolder));
    const int oddIndex = indexOf(treeFolder, SftpNameFromBytes(odd));
    ASSERT_GE(oddIndex, 0);
    EXPECT_EQ(m_session->RawName(treeFolder, oddIndex), odd);
    const int link = indexOf(treeFolder, "tolink");
    ASSERT_GE(link, 0);
    const cFTPList* list = m_session->Listing(treeFolder);
    EXPECT_TRUE(list->IsFolder(link));
    // As in ls, a first attribute letter 'l' marks a link.
    EXPECT_TRUE(list->FileAttr(link).startsWith('l'));
    EXPECT_EQ(list->Path(link), treeFolder + "tolink/");
    ASSERT_TRUE(m_session->OpenFolder(list->Path(link)));
    EXPECT_GE(indexOf(m_session->CurrentFolder(), "data.bin"), 0);

    // And back: the same bytes, the same links, the same times, nothing else.
    const QByteArray back = QFile::encodeName(m_base) + "/back";
    ASSERT_TRUE(m_session->DownloadItems(QFile::decodeName(back), {treeFolder}))
        << m_session->LastError().toStdString();
    QStringList mine, theirs;
    // Builds a comparable listing of each tree. Each line holds the relative path, plus for links
    // the last part of the target, and for files the first 32 bytes in hex (64 characters) and the
    // size. Lines are sorted because iteration order is not fixed.
    for (auto [root, out] : {std::pair{tree, &mine}, std::pair{back + "/tree", &theirs}}) {
        QDirIterator it(QFile::decodeName(root),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QFileInfo fi(p);
            QString what = p.mid(QFile::decodeName(root).size());
            if (fi.isSymLink())
                what += " -> " + QFile::symLinkTarget(p).section('/', -1);
            else if (fi.isFile())
                what += " " + QString::fromLatin1(fileBytes(QFile::encodeName(p)).toHex().left(64)) + " " +
                        QString::number(fi.size());
            *out << what;
        }
        out->sort();
    }
    EXPECT_EQ(mine, theirs);
    // Full compares, since the listing holds only each file's first 32 bytes.
    EXPECT_EQ(fileBytes(back + "/tree/sub/data.bin"), fileBytes(tree + "/sub/data.bin"));
    EXPECT_EQ(fileBytes(back + "/tree/" + odd), "odd bytes\n");
    EXPECT_EQ(QFileInfo(QFile::decodeName(back + "/tree/sub/data.bin")).lastModified().toUTC(), when);
    EXPECT_EQ(QFileInfo(QFile::decodeName(back + "/tree/empty.bin")).size(), 0);
}

TEST_F(SftpTest, RecursiveDeleteRemovesLinksAsLinks) {
    biv::test::writeFile(m_remote + "/outside/keep.txt", "keep me\n");
    biv::test::writeFile(m_remote + "/victim/x.txt", "x\n");
    biv::test::writeFile(m_remote + "/victim/inner/y.txt", "y\n");
    // These links point out of the folder, at the folder itself and at a file outside. Deleting
    // through any of them would reach outside/keep.txt.
    QFile::link("../outside", m_remote + "/victim/out");
    QFile::link(".", m_remote + "/victim/self");
    QFile::link("../outside/keep.txt", m_remote + "/victim/inner/file-link");
    QFile::link("outside", m_remote + "/dirlink");
    ASSERT_TRUE(connectTrusting());
    const int victim = indexOf(folder(), "victim"), dirlink = indexOf(folder(), "dirlink");
    ASSERT_GE(victim, 0);
    ASSERT_GE(dirlink, 0);
    EXPECT_TRUE(m_session->DeleteItems({victim, dirlink}, false));
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/victim"));
    // Also false when the path no longer exists, which is the case once the link is removed.
    EXPECT_FALSE(QFileInfo(m_remote + "/dirlink").isSymLink());
    // The file outside is untouched, so no link was followed.
    EXPECT_EQ(biv::test::readFile(m_remote + "/outside/keep.txt"), "keep me\n");
    EXPECT_EQ(m_session->OperationDone(), 8); // 3 files, 3 links, 2 folders
    EXPECT_EQ(indexOf(folder(), "victim"), -1);
}

TEST_F(SftpTest, ServerKilledMidDownloadLeavesOnlyAHiddenPartThatIsContinued) {
    writeLarge(m_remote + "/big.bin", 192 << 20);
    ASSERT_TRUE(connectTrusting());
    bool killed = false;
    QObject::connect(m_session.get(), &cRemoteSession::fileProgress, [&](double v, double) {
        // Kills once, after 24 MiB (25165824 bytes) have come down.
        if (!killed && v > (24 << 20)) {
            killed = true;
            m_server.kill();
        }
    });
    const int big = indexOf(folder(), "big.bin");
    ASSERT_GE(big, 0);
    // 201326592 is 192 << 20, the file's size.
    EXPECT_FALSE(m_session->DownloadItems(m_local, {"big.bin?201326592"}));
    ASSERT_TRUE(killed);
    // Only the hidden part holds the bytes received so far; the final name does not exist.
    EXPECT_FALSE(QFileInfo::exists(m_local + "/big.bin"));
    const QFileInfo part(m_local + "/.big.bin.bivpart");
    ASSERT_TRUE(part.exists());
    EXPECT_GT(part.size(), 0);
    EXPECT_TRUE(m_session->LastError().contains("connection was closed"))
        << m_session->LastError().toStdString();
    EXPECT_EQ(m_session->OperationFailures(), QStringList{"big.bin"});
    EXPECT_FALSE(m_session->LoggedOn());

    // The same host key, so the stored one still matches and Connect asks nothing.
    ASSERT_EQ(m_server.restart(false).toStdString(), "");
    ASSERT_TRUE(m_session->Connect());
    ASSERT_TRUE(m_session->DownloadItems(m_local, {"big.bin?201326592"}));
    // The log names the resume offset, which must equal the part file's size.
    EXPECT_TRUE(m_session->LogText().contains(QString("/big.bin' at byte %1").arg(part.size())));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/.big.bin.bivpart"));
    EXPECT_EQ(fileBytes(QFile::encodeName(m_local + "/big.bin")),
              fileBytes(QFile::encodeName(m_remote + "/big.bin")));
}

TEST_F(SftpTest, CancelReturnsPromptlyWhenTheServerHangs) {
    writeLarge(m_remote + "/big.bin", 192 << 20);
    ASSERT_TRUE(connectTrusting());
    QElapsedTimer sinceCancel;
    bool frozen = false;
    QObject::connect(m_session.get(), &cRemoteSession::fileProgress, [&](double v, double) {
        // Freezes the server after 8 MiB and cancels 200 ms later. The timer runs in the session's
        // thread, so it fires only if the transfer keeps handling events while it waits.
        if (!frozen && v > (8 << 20)) {
            frozen = true;
            m_server.freeze(true);
            QTimer::singleShot(200, m_session.get(), [&] {
                sinceCancel.start();
                m_session->CancelOperation();
            });
        }
    });
    EXPECT_FALSE(m_session->DownloadItems(m_local, {"big.bin?201326592"}));
    ASSERT_TRUE(sinceCancel.isValid());
    // Half a second is the aim; this only catches a wait on the frozen server.
    EXPECT_LT(sinceCancel.elapsed(), 2000);
    EXPECT_TRUE(m_session->OperationCancelled());
    EXPECT_FALSE(QFileInfo::exists(m_local + "/big.bin"));
    // Lets the stopped connection processes run again before teardown.
    m_server.freeze(false);
}

TEST_F(SftpTest, AServerThatStopsAnsweringEndsTheTransferAfterTheWaitTime) {
    writeLarge(m_remote + "/big.bin", 192 << 20);
    // A two-second wait, so a frozen server ends the transfer quickly, with the message checked
    // below.
    m_settings.FTPWaitTime = 2;
    ASSERT_TRUE(connectTrusting());
    bool frozen = false;
    QObject::connect(m_session.get(), &cRemoteSession::fileProgress, [&](double v, double) {
        if (!frozen && v > (8 << 20)) {
            frozen = true;
            m_server.freeze(true);
        }
    });
    EXPECT_FALSE(m_session->DownloadItems(m_local, {"big.bin?201326592"}));
    EXPECT_TRUE(frozen);
    EXPECT_TRUE(m_session->LogText().contains("did not answer for 2 seconds"));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/big.bin"));
    m_server.freeze(false);
}

TEST_F(SftpHostileTest, NamesWithSlashesOrDotsAreRefusedAndARefusedWriteFailsCleanly) {
    // A folder that the script serves.
    m_settings.FTPFolder = "/hostile";
    ASSERT_TRUE(connectTrusting());
    ASSERT_EQ(m_session->CurrentFolder(), "/hostile/");
    const cFTPList* list = m_session->Listing("/hostile/");
    ASSERT_TRUE(list);
    QStringList names;
    for (int i = 0; i < list->FileNumb(); ++i)
        names << list->FileName(i);
    names.sort();
    // Of all the entries, only these three pass SftpNameUsable.
    EXPECT_EQ(names, (QStringList{SftpNameFromBytes("caf\xe9.txt"), "ok.txt", "sub"}));
    for (const char* bad : {"../escape.txt", "a/b.txt"})
        EXPECT_TRUE(m_session->LogText().contains(QString("Skipped '%1': not a plain file name.").arg(bad)))
            << bad;

    // The folder comes down without the names that would lead out of it.
    EXPECT_FALSE(m_session->DownloadItems(m_local + "/dl", {"/hostile/"}));
    const QByteArray dl = QFile::encodeName(m_local) + "/dl/hostile";
    EXPECT_EQ(fileBytes(dl + "/ok.txt"), "fine\n");
    EXPECT_EQ(fileBytes(dl + "/caf\xe9.txt"), "latin-1 name\n");
    EXPECT_EQ(fileBytes(dl + "/sub/inner.txt"), "inner\n");
    EXPECT_TRUE(m_session->OperationFailures().contains("../../escape2.txt"));
    // No file named with "escape" may turn up anywhere under the test home. Paths under
    // /ftp/tests/ are left out of the check.
    QDirIterator it(biv::test::TestHome::current()->root(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(f.contains("escape") && !f.contains("/ftp/tests/")) << f.toStdString();
    }

    // A write the server refuses: a clear error, the file is not reported as sent.
    biv::test::writeFile(m_local + "/up.txt", "up\n");
    EXPECT_FALSE(m_session->UploadItems({m_local + "/up.txt"}, "/hostile/"));
    EXPECT_TRUE(m_session->LastError().contains("Uploading '")) << m_session->LastError().toStdString();
    EXPECT_EQ(m_session->OperationFailures(), QStringList{"up.txt"});
    // The refused file does not count as done.
    EXPECT_EQ(m_session->OperationDone(), 0);
}

TEST_F(SftpTest, ServerKilledMidUploadLeavesOnlyAHiddenPartThatIsContinued) {
    writeLarge(m_local + "/big.bin", 96 << 20);
    ASSERT_TRUE(connectTrusting());
    bool killed = false;
    QObject::connect(m_session.get(), &cRemoteSession::fileProgress, [&](double v, double) {
        // Kills once, after 16 MiB of the 96 MiB upload.
        if (!killed && v > (16 << 20)) {
            killed = true;
            m_server.kill();
        }
    });
    EXPECT_FALSE(m_session->UploadItems({m_local + "/big.bin"}, folder()));
    ASSERT_TRUE(killed);
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/big.bin"));
    // The part file is on the server side this time.
    const QFileInfo part(m_remote + "/.big.bin.bivpart");
    ASSERT_TRUE(part.exists());
    EXPECT_GT(part.size(), 0);
    EXPECT_TRUE(m_session->LastError().contains("Uploading")) << m_session->LastError().toStdString();

    ASSERT_EQ(m_server.restart(false).toStdString(), "");
    ASSERT_TRUE(m_session->Connect());
    ASSERT_TRUE(m_session->UploadItems({m_local + "/big.bin"}, folder()));
    EXPECT_TRUE(m_session->LogText().contains(QString("/big.bin' at byte %1").arg(part.size())));
    EXPECT_FALSE(QFileInfo::exists(m_remote + "/.big.bin.bivpart"));
    EXPECT_EQ(fileBytes(QFile::encodeName(m_remote + "/big.bin")),
              fileBytes(QFile::encodeName(m_local + "/big.bin")));
}

TEST_F(SftpTest, CancelEndsAConnectToAServerThatSaysNothing) {
    // The operating system completes the connection, but nothing is ever sent on it.
    QTcpServer silent; // takes the connection and never sends a greeting
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    m_settings.FTPPort = silent.serverPort();
    // A 30-second wait, so only the cancel can end the connect within the 2 s checked below.
    m_settings.FTPWaitTime = 30;
    QElapsedTimer sinceCancel;
    QTimer::singleShot(300, m_session.get(), [&] {
        sinceCancel.start();
        m_session->CancelOperation();
    });
    EXPECT_FALSE(m_session->Connect());
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), 2000); // half a second is the aim; this catches a wait for the timeout
    EXPECT_FALSE(m_session->LoggedOn());
    // The session is usable afterwards.
    m_server.use(m_settings);
    m_settings.FTPFolder = m_remote;
    EXPECT_TRUE(connectTrusting());
}
