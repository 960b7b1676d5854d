// A file past 4 GiB goes up and comes back byte for byte: sizes and offsets are 64-bit
// all the way. The source is sparse; the copies the server and the download make are
// not, so the size shrinks to what the disk allows.
#include "FtpTestSupport.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStorageInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ftptest;

namespace {

bool sameFiles(const QString& a, const QString& b, qint64* firstDifference) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    // Eight MiB per read, so two full blocks of a 4 GiB file are held at a time, never the whole
    // file.
    const qint64 block = 8 << 20;
    for (qint64 off = 0; off < fa.size(); off += block) {
        QByteArray x = fa.read(block), y = fb.read(block);
        // On a mismatch the block's start offset is reported, not the exact byte; diff stays -1
        // when opening fails or the sizes differ.
        if (x != y) {
            *firstDifference = off;
            return false;
        }
    }
    return true;
}

} // namespace

TEST(FtpBigFile, RoundTripPastFourGiB) {
    QString base = biv::test::TestHome::current()->work();
    QString root = base + "/root", local = base + "/local";
    QDir().mkpath(root + "/pub");
    QDir().mkpath(local + "/back");

    // 4 GiB plus 4099 bytes is 4294971395, which sits past the 32-bit limit and is not a multiple
    // of any usual buffer size.
    qint64 size = (qint64(4) << 30) + 4099;
    qint64 avail = QStorageInfo(base).bytesAvailable();
    // Two GiB are kept free, and the rest is halved because the server's copy and the download's
    // copy both take real disk space.
    qint64 room = (avail - (qint64(2) << 30)) / 2;
    if (room < size) {
        // Below 64 MiB the test says nothing useful, so it is skipped; between that and the full
        // size, the file shrinks to fit.
        if (room < (qint64(64) << 20))
            GTEST_SKIP() << "too little disk space for a large transfer";
        size = room;
        std::cerr << "disk allows " << size << " bytes only" << std::endl;
    }
    // Sparse source with marks at the start, across the 4 GiB line and at the end.
    QString src = local + "/big.bin";
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        // Seven-byte marks: at 0, at 2^32-3 (covering 4294967293 to 4294967299, across the 4 GiB
        // line) and in the last seven bytes.
        const qint64 marks[] = {0, (qint64(1) << 32) - 3, size - 7};
        for (qint64 m : marks)
            if (m >= 0 && m + 7 <= size) {
                f.seek(m);
                // The text is "MARK" plus the offset modulo 1000 in three digits, always seven
                // bytes; offset 0 gives "MARK000".
                f.write("MARK" + QByteArray::number(m % 1000).rightJustified(3, '0'));
            }
    }

    FtpServer server;
    // vsftpd is started only when running as root; otherwise pyftpdlib is used.
    Kind kind = geteuid() == 0 ? Kind::Vsftpd : Kind::Pyftpdlib;
    ASSERT_EQ(server.start(kind, root), "");
    server.handOver(root + "/pub");
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    cFTPSession session(s);
    TestUi ui;
    session.SetUi(&ui);
    ASSERT_TRUE(session.Logon());
    ASSERT_TRUE(session.OpenFolder("/pub/"));

    QString sizeText = QString::number(size);
    // The entry carries the expected size after the '?' next to the name.
    ASSERT_TRUE(session.UploadFiles(local, {"big.bin?" + sizeText})) << session.LogText().toStdString();
    EXPECT_EQ(QFileInfo(root + "/pub/big.bin").size(), size);

    QSignalSpy total(&session, &cFTPSession::totalProgress);
    ASSERT_TRUE(session.DownloadFiles(local + "/back", {"big.bin?" + sizeText}))
        << session.LogText().toStdString();
    ASSERT_FALSE(total.isEmpty());
    // The last total-progress value must be the whole size; a double holds it exactly, since it is
    // far below 2^53.
    EXPECT_EQ(total.last().at(0).toDouble(), double(size));
    QFile::remove(root + "/pub/big.bin"); // room for the comparison's page cache, not needed further
    qint64 diff = -1;
    EXPECT_TRUE(sameFiles(src, local + "/back/big.bin", &diff))
        << "first difference in the block at " << diff;
}

// 4 GiB and one byte come down encrypted (explicit TLS, the data connection resuming the
// control connection's TLS session) byte for byte. The source on the server is sparse.
TEST(FtpBigFile, FourGiBAndOneOverTls) {
    const QString base = biv::test::TestHome::current()->work();
    const QString root = base + "/root", local = base + "/local";
    QDir().mkpath(root + "/pub");
    QDir().mkpath(local);
    const qint64 size = (qint64(4) << 30) + 1;
    // Only the download makes a full copy here, so the space needed is the size plus two spare
    // GiB.
    if (QStorageInfo(base).bytesAvailable() < size + (qint64(2) << 30))
        GTEST_SKIP() << "too little disk space for a large transfer";
    const QString src = root + "/pub/big.bin";
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        // The last mark starts at size-1, so left() trims it to the one byte that fits; the other
        // two get all seven.
        for (qint64 m : {qint64(0), (qint64(1) << 32) - 3, size - 1}) {
            f.seek(m);
            f.write(QByteArray("MARK!!!").left(int(qMin<qint64>(7, size - m))));
        }
    }
    TestCa ca;
    ASSERT_EQ(ca.make(base + "/ca"), "");
    FtpServer server;
    const bool root0 = geteuid() == 0;
    // The vsftpd options require TLS on logins and data and require TLS session reuse; pyftpdlib
    // is only given the certificate and key.
    const QString why =
        root0 ? server.start(Kind::Vsftpd, root,
                             {"ssl_enable=YES", "rsa_cert_file=" + ca.serverPem,
                              "rsa_private_key_file=" + ca.serverKey, "allow_anon_ssl=YES",
                              "force_anon_logins_ssl=YES", "force_anon_data_ssl=YES", "require_ssl_reuse=YES",
                              "ssl_ciphers=HIGH"})
              : server.start(Kind::Pyftpdlib, root, {"--tls-cert", ca.serverPem, "--tls-key", ca.serverKey});
    ASSERT_EQ(why, "");
    server.handOver(root + "/pub");
    FTPSettings s;
    useServer(s, server.port(), server.user(), server.password());
    s.FTPProtocol = FTPSettings::ExplicitTLS;
    s.FTPWaitTime = 120;
    cFTPSession session(s);
    TestUi ui;
    // Queues one "yes" for the yes/no question asked while logging on over TLS.
    ui.yesNo << true;
    session.SetUi(&ui);
    ASSERT_TRUE(session.Logon()) << session.LogText().toStdString();
    ASSERT_TRUE(session.IsEncrypted());
    ASSERT_TRUE(session.OpenFolder("/pub/"));
    ASSERT_TRUE(session.DownloadFiles(local, {"big.bin?" + QString::number(size)}))
        << session.LogText().toStdString();
    EXPECT_EQ(QFileInfo(local + "/big.bin").size(), size);
    qint64 diff = -1;
    EXPECT_TRUE(sameFiles(src, local + "/big.bin", &diff)) << "first difference in the block at " << diff;
    QFile::remove(local + "/big.bin");
}
