// A sparse file of 4 GiB + 1 byte goes up over SFTP and comes back byte for byte: sizes
// and offsets are 64-bit all the way. Holes are not sent up, and zero blocks that come
// down stay holes, so no copy takes 4 GiB of disk.
#include "SftpTestSupport.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sftptest;

namespace {

// Returns false without touching firstDifference when either file fails to open or the sizes
// differ. Otherwise it reads both in 8 MiB blocks (8 << 20 = 8388608 bytes), so 4 GiB + 1 byte
// takes 513 reads. The offset it reports is the start of the first differing block, not the exact
// byte.
bool sameFiles(const QString& a, const QString& b, qint64* firstDifference) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    const qint64 block = 8 << 20;
    for (qint64 off = 0; off < fa.size(); off += block)
        if (fa.read(block) != fb.read(block)) {
            *firstDifference = off;
            return false;
        }
    return true;
}

// st_blocks counts 512-byte units, so this gives the space a file really uses on disk, which is
// far below its size when it has holes. Returns -1 when stat fails.
qint64 diskBytes(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

} // namespace

TEST(SftpBigFile, SparseRoundTripPastFourGiB) {
    // Keeps any agent of the calling shell out of the logon.
    qunsetenv("SSH_AUTH_SOCK");
    const QString base = biv::test::TestHome::current()->work();
    const QString remote = base + "/remote", local = base + "/local";
    QDir().mkpath(remote);
    QDir().mkpath(local + "/back");
    SshServer server;
    const QString why = server.start(base + "/sshd");
    // The test is skipped, not failed, when the machine cannot run a local sshd.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // (4 << 30) + 1 = 4294967297: one byte past the largest size 32 bits can hold.
    const qint64 size = (qint64(4) << 30) + 1;
    {
        QFile f(local + "/huge.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes land at 0, at 2^31 = 2147483648, and at 2^32 - 3, where "mid" covers bytes
        // 4294967293 to 4294967295 right up to the 32-bit boundary. The last write, "T" at size -
        // 1, sets the file size. Each seek past the end leaves a hole, so almost nothing is
        // stored.
        for (qint64 at : {qint64(0), qint64(1) << 31, (qint64(1) << 32) - 3, size - 1}) {
            f.seek(at);
            f.write(at == 0 ? "head" : at == size - 1 ? "T" : "mid");
        }
        ASSERT_EQ(f.size(), size);
    }
    FTPSettings s;
    server.use(s);
    s.FTPKeyFile = server.clientKey();
    s.FTPFolder = remote;
    TestUi ui;
    // A host key accepted for this connection only.
    ui.hostKeyAnswer = IRemoteSessionUi::HostKeyOnce;
    cSftpSession session(s);
    session.SetUi(&ui);
    session.SetUseAgent(false);
    ASSERT_TRUE(session.Connect()) << session.LogText().toStdString();
    ASSERT_TRUE(session.UploadItems({local + "/huge.bin"}, remote + "/")) << session.LogText().toStdString();
    EXPECT_EQ(QFileInfo(remote + "/huge.bin").size(), size);
    // Only a few bytes are real data, so a file near 64 MiB or more on disk means its holes were
    // written out as zeros.
    EXPECT_LT(diskBytes(remote + "/huge.bin"), qint64(64) << 20);
    qint64 diff = -1;
    EXPECT_TRUE(sameFiles(local + "/huge.bin", remote + "/huge.bin", &diff)) << diff;

    ASSERT_TRUE(session.OpenFolder(remote + "/"));
    // The number after '?' is the file's full size, here 4294967297.
    ASSERT_TRUE(session.DownloadItems(local + "/back", {QString("huge.bin?%1").arg(size)}))
        << session.LogText().toStdString();
    EXPECT_EQ(QFileInfo(local + "/back/huge.bin").size(), size);
    EXPECT_LT(diskBytes(local + "/back/huge.bin"), qint64(64) << 20);
    EXPECT_TRUE(sameFiles(local + "/huge.bin", local + "/back/huge.bin", &diff)) << diff;
    // The hidden part file is gone once the download has finished.
    EXPECT_FALSE(QFile::exists(local + "/back/.huge.bin.bivpart"));
}
