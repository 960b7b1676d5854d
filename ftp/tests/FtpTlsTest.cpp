// Encrypted sessions against vsftpd with TLS (explicit and implicit, with the reuse of the
// control connection's TLS session that it requires on data connections), with
// certificates from a certificate authority made by the test.
#include "FtpTestSupport.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QSslConfiguration>
#include <gtest/gtest.h>

using namespace ftptest;

namespace {

class FtpTls : public ::testing::Test {
protected:
    void SetUp() override {
        const QString base = biv::test::TestHome::current()->work();
        m_root = base + "/root";
        m_local = base + "/local";
        QDir().mkpath(m_local);
        biv::test::writeFile(m_root + "/pub/readme.txt", "read me\n");
        biv::test::writeFile(m_root + "/pub/data.bin", randomBytes(3 * 1024 * 1024 + 17, 4));
        QDir().mkpath(m_root + "/pub/up");
        const QString why = m_ca.make(base + "/ca");
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    QStringList tlsConfig(const QString& pem, const QString& key, bool implicit = false) {
        QStringList c{"ssl_enable=YES",        "rsa_cert_file=" + pem,      "rsa_private_key_file=" + key,
                      "allow_anon_ssl=YES",    "force_anon_logins_ssl=YES", "force_anon_data_ssl=YES",
                      "require_ssl_reuse=YES", "ssl_ciphers=HIGH"};
        if (implicit)
            c << "implicit_ssl=YES";
        return c;
    }
    // Starts vsftpd with TLS; empty on success.
    QString startServer(FtpServer& server, const QString& pem, const QString& key, bool implicit = false) {
        const QString why = server.start(Kind::Vsftpd, m_root, tlsConfig(pem, key, implicit));
        if (why.isEmpty())
            server.handOver(m_root + "/pub");
        return why;
    }

    QString m_root, m_local;
    TestCa m_ca;
};

} // namespace

// An unknown certificate is asked about once, with its SHA-256 fingerprint; trusted, it
// is kept and not asked about again. Listings and transfers both ways go encrypted,
// in passive and active mode, byte for byte.
TEST_F(FtpTls, ExplicitTlsAsksOnceAndMovesFilesEncrypted) {
    FtpServer server;
    const QString why = startServer(server, m_ca.serverPem, m_ca.serverKey);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    s.FTPProtocol = FTPSettings::ExplicitTLS;
    TestUi ui;
    ui.yesNo << true;
    {
        cFTPSession session(s);
        session.SetUi(&ui);
        QString trusted;
        QObject::connect(&session, &cFTPSession::certificateTrusted, [&](const QString& f) { trusted = f; });
        ASSERT_TRUE(session.Logon()) << session.LogText().toStdString() << server.output().toStdString();
        ASSERT_EQ(ui.questions.size(), 1);
        EXPECT_TRUE(ui.questions[0].contains("SHA-256 fingerprint:\r\n" + session.PeerFingerprint()));
        EXPECT_EQ(trusted, session.PeerFingerprint());
        EXPECT_EQ(s.FTPTrustedFingerprint, session.PeerFingerprint());
        EXPECT_TRUE(session.IsEncrypted());
        const QString log = session.LogText();
        EXPECT_LT(log.indexOf("AUTH TLS"), log.indexOf("USER "));
        EXPECT_TRUE(log.contains("PROT P"));
        for (bool passive : {true, false}) {
            SCOPED_TRACE(passive ? "passive" : "active");
            s.FTPPassive = passive;
            session.DropListing("/pub/");
            ASSERT_TRUE(session.OpenFolder("/pub/")) << session.LogText().toStdString();
            ASSERT_NE(session.Listing("/pub/"), nullptr);
            EXPECT_EQ(session.Listing("/pub/")->FileNumb(), 3);
            QDir(m_local).removeRecursively();
            QDir().mkpath(m_local);
            ASSERT_TRUE(session.DownloadFiles(m_local, {"data.bin?3,145,745", "readme.txt?8"}))
                << session.LogText().toStdString() << server.output().toStdString();
            EXPECT_EQ(contents(m_local + "/data.bin"), contents(m_root + "/pub/data.bin"));
            ASSERT_TRUE(session.OpenFolder("/pub/up/"));
            ASSERT_TRUE(session.UploadItems({m_local + "/data.bin"})) << session.LogText().toStdString();
            EXPECT_EQ(contents(m_root + "/pub/up/data.bin"), contents(m_local + "/data.bin"));
        }
    }
    // The next session of the site knows the certificate.
    cFTPSession again(s);
    again.SetUi(&ui);
    ASSERT_TRUE(again.Logon()) << again.LogText().toStdString();
    EXPECT_EQ(ui.questions.size(), 1);
}

// A site whose trusted certificate was replaced by another is refused before any
// password goes out, with a message that says so; a certificate refused by the user ends
// the connection the same way.
TEST_F(FtpTls, ChangedOrRefusedCertificateSendsNoPassword) {
    TestCa other;
    ASSERT_EQ(other.make(biv::test::TestHome::current()->work() + "/other", "other"), "");
    FtpServer server;
    const QString why = startServer(server, other.serverPem, other.serverKey);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    s.FTPProtocol = FTPSettings::ExplicitTLS;
    s.FTPTrustedFingerprint = "00:11:22:33";
    TestUi ui;
    cFTPSession session(s);
    session.SetUi(&ui);
    EXPECT_FALSE(session.Logon());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("has changed since it was trusted")) << ui.messages[0].toStdString();
    EXPECT_FALSE(session.LogText().contains("USER ")) << session.LogText().toStdString();
    EXPECT_EQ(s.FTPTrustedFingerprint, "00:11:22:33");

    s.FTPTrustedFingerprint.clear();
    TestUi no; // answers No
    cFTPSession refused(s);
    refused.SetUi(&no);
    EXPECT_FALSE(refused.Logon());
    EXPECT_TRUE(no.questions.value(0).contains("Trust this certificate for this site ?"));
    EXPECT_FALSE(refused.LogText().contains("USER "));
    EXPECT_TRUE(s.FTPTrustedFingerprint.isEmpty());
}

// TLS from the first byte; a certificate signed by an authority the system trusts is
// taken without a question.
TEST_F(FtpTls, ImplicitTlsWithATrustedAuthority) {
    FtpServer server;
    const QString why = startServer(server, m_ca.serverPem, m_ca.serverKey, true);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QSslConfiguration def = QSslConfiguration::defaultConfiguration();
    def.addCaCertificates(m_ca.caPem);
    QSslConfiguration::setDefaultConfiguration(def);
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    s.FTPProtocol = FTPSettings::ImplicitTLS;
    TestUi ui;
    cFTPSession session(s);
    session.SetUi(&ui);
    ASSERT_TRUE(session.Logon()) << session.LogText().toStdString() << server.output().toStdString();
    EXPECT_TRUE(ui.questions.isEmpty()) << ui.questions.join('\n').toStdString();
    EXPECT_TRUE(session.IsEncrypted());
    for (const auto& e : session.Log())
        EXPECT_FALSE(e.colour == cFTPSession::Blue && e.text.startsWith("AUTH")) << "AUTH sent over TLS";
    ASSERT_TRUE(session.OpenFolder("/pub/")) << session.LogText().toStdString();
    ASSERT_TRUE(session.DownloadFiles(m_local, {"readme.txt?8"})) << session.LogText().toStdString();
    EXPECT_EQ(contents(m_local + "/readme.txt"), "read me\n");
}

// pyftpdlib with TLS required on both connections: machine-readable listings, transfers
// both ways, an upload again after a cancel, and a mirror, all encrypted. (Passive mode: pyftpdlib's TLS
// data connections in active mode start late at random; vsftpd covers active mode above.)
TEST_F(FtpTls, PyftpdlibWithMachineReadableListings) {
    FtpServer server;
    ASSERT_EQ(
        server.start(Kind::Pyftpdlib, m_root, {"--tls-cert", m_ca.serverPem, "--tls-key", m_ca.serverKey}),
        "");
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    TestUi ui;
    ui.yesNo << true;
    cFTPSession session(s); // explicit TLS where offered, the default
    session.SetUi(&ui);
    ASSERT_TRUE(session.Logon()) << session.LogText().toStdString() << server.output().toStdString();
    EXPECT_TRUE(session.IsEncrypted());
    EXPECT_TRUE(session.UsesMlsd());
    EXPECT_TRUE(session.LogText().contains("PROT P"));
    {
        session.DropListing("/pub/");
        ASSERT_TRUE(session.OpenFolder("/pub/")) << session.LogText().toStdString();
        EXPECT_TRUE(session.LogText().contains("MLSD /pub"));
        EXPECT_EQ(session.Listing("/pub/")->FileNumb(), 3);
        QDir(m_local).removeRecursively();
        QDir().mkpath(m_local);
        ASSERT_TRUE(session.DownloadFiles(m_local, {"data.bin?3,145,745", "readme.txt?8"}))
            << session.LogText().toStdString() << server.output().toStdString();
        EXPECT_EQ(contents(m_local + "/data.bin"), contents(m_root + "/pub/data.bin"));
        ASSERT_TRUE(session.OpenFolder("/pub/up/"));
        ASSERT_TRUE(session.UploadItems({m_local + "/data.bin"})) << session.LogText().toStdString();
        EXPECT_EQ(contents(m_root + "/pub/up/data.bin"), contents(m_local + "/data.bin"));
    }
    // An upload stopped half-way over TLS leaves nothing behind (uploads are not continued
    // over TLS), and the next upload of the file ends whole.
    bool cancel = true;
    QObject::connect(&session, &cFTPSession::fileProgress, [&](double value, double) {
        if (cancel && value > 6 * 1024 * 1024) {
            cancel = false;
            session.CancelOperation();
        }
    });
    biv::test::writeFile(m_local + "/again.bin", randomBytes(24 * 1024 * 1024, 5));
    EXPECT_FALSE(session.UploadItems({m_local + "/again.bin"}));
    EXPECT_EQ(QDir(m_root + "/pub/up").entryList({"*again*"}, QDir::Files | QDir::Hidden), QStringList())
        << session.LogText().toStdString();
    ASSERT_TRUE(session.UploadItems({m_local + "/again.bin"})) << session.LogText().toStdString();
    EXPECT_EQ(contents(m_root + "/pub/up/again.bin"), contents(m_local + "/again.bin"));
    EXPECT_TRUE(QDir(m_root + "/pub/up").entryList({".biv-part-*"}, QDir::Files | QDir::Hidden).isEmpty());
    // Mirror the server's folder down, encrypted.
    ASSERT_TRUE(session.MirrorDown("/pub/", m_local + "/mirror")) << session.LogText().toStdString();
    EXPECT_EQ(session.LastMirrorPlan().copies, 4);
    EXPECT_EQ(contents(m_local + "/mirror/up/again.bin"), contents(m_local + "/again.bin"));
    EXPECT_EQ(contents(m_local + "/mirror/readme.txt"), "read me\n");
}

// A server without TLS: "explicit if offered" warns and goes on; "explicit" refuses
// before the password.
TEST(FtpTlsRefused, WarnsOrRefusesByTheSitesChoice) {
    const QString root = biv::test::TestHome::current()->work() + "/root";
    QDir().mkpath(root + "/pub");
    FtpServer server;
    ASSERT_EQ(server.start(Kind::Pyftpdlib, root), "");
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    TestUi ui;
    {
        s.FTPProtocol = FTPSettings::ExplicitIfOffered;
        cFTPSession session(s);
        session.SetUi(&ui);
        ASSERT_TRUE(session.Logon()) << session.LogText().toStdString();
        EXPECT_FALSE(session.IsEncrypted());
        EXPECT_TRUE(session.LogText().contains("Warning: the server does not offer TLS."));
    }
    s.FTPProtocol = FTPSettings::ExplicitTLS;
    cFTPSession session(s);
    session.SetUi(&ui);
    EXPECT_FALSE(session.Logon());
    EXPECT_FALSE(session.LogText().contains("USER ")) << session.LogText().toStdString();
    EXPECT_TRUE(session.LogText().contains("The server refused TLS"));
}
