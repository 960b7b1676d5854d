// A ZIP entry of 4 GiB + 1 byte: its 64-bit sizes and offsets are listed right, it extracts whole
// with its CRC checked, and a damaged copy leaves no file behind. The archive is written here by
// hand with the entry stored, as a sparse file, so making it costs no time and almost no disk; zipinfo
// checks its directory before we read it.
#include "ArcTestSupport.h"
#include "cUnArc.h"

#include "archive/ArcLibrary.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <zlib.h>

using namespace arctest;
using namespace biv::arc;

namespace {

constexpr qint64 kHugeSize = (qint64(4) << 30) + 1;
const QByteArray kHead = "HEAD of the huge entry";
const QByteArray kTail = "TAIL\n";
const QByteArray kAfter = "the entry after the huge one\n";

void le(QByteArray& b, quint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// The CRC-32 of n zero bytes, by doubling.
uLong zeroCrc(qint64 n) {
    uLong result = crc32(0, nullptr, 0);
    qint64 have = 0;
    uLong block = crc32(0, reinterpret_cast<const Bytef*>("\0"), 1); // CRC of `len` zeros
    qint64 len = 1;
    while (n > 0) {
        if (n & 1) {
            result = have == 0 ? block : crc32_combine64(result, block, len);
            have += len;
        }
        block = crc32_combine64(block, block, len);
        len *= 2;
        n >>= 1;
    }
    return result;
}

// huge.bin (stored, 4 GiB + 1: the head, zeros, the tail) and after.txt (stored) whose local header
// lies past 4 GiB; 64-bit sizes and offsets in zip64 extra fields and the zip64 end records.
// Gives the huge entry's CRC.
quint32 writeZip64(const QString& path) {
    const uLong hugeCrc = crc32_combine64(
        crc32_combine64(crc32(0, reinterpret_cast<const Bytef*>(kHead.constData()), uInt(kHead.size())),
                        zeroCrc(kHugeSize - kHead.size() - kTail.size()),
                        kHugeSize - kHead.size() - kTail.size()),
        crc32(0, reinterpret_cast<const Bytef*>(kTail.constData()), uInt(kTail.size())), kTail.size());
    const uLong afterCrc = crc32(0, reinterpret_cast<const Bytef*>(kAfter.constData()), uInt(kAfter.size()));
    const quint32 dosTime = (12u << 11) | (30u << 5), dosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    // Local header of huge.bin: both sizes in its zip64 field.
    QByteArray h;
    le(h, 0x04034b50, 4);
    le(h, 45, 2);
    le(h, 0, 2); // flags
    le(h, 0, 2); // stored
    le(h, dosTime, 2);
    le(h, dosDate, 2);
    le(h, hugeCrc, 4);
    le(h, 0xffffffffu, 4);
    le(h, 0xffffffffu, 4);
    le(h, 8, 2);
    le(h, 20, 2);
    h += "huge.bin";
    le(h, 0x0001, 2);
    le(h, 16, 2);
    le(h, quint64(kHugeSize), 8);
    le(h, quint64(kHugeSize), 8);
    f.write(h + kHead);
    const qint64 hugeData = h.size();
    f.seek(hugeData + kHugeSize - kTail.size()); // the zeros between are a hole
    f.write(kTail);

    const qint64 afterAt = f.pos();
    QByteArray a;
    le(a, 0x04034b50, 4);
    le(a, 20, 2);
    le(a, 0, 2);
    le(a, 0, 2); // stored
    le(a, dosTime, 2);
    le(a, dosDate, 2);
    le(a, afterCrc, 4);
    le(a, quint64(kAfter.size()), 4);
    le(a, quint64(kAfter.size()), 4);
    le(a, 9, 2);
    le(a, 0, 2);
    a += "after.txt";
    f.write(a + kAfter);

    const qint64 cdAt = f.pos();
    QByteArray cd;
    // huge.bin: sizes in zip64, offset 0 as it is.
    le(cd, 0x02014b50, 4);
    le(cd, (3 << 8) | 45, 2);
    le(cd, 45, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, dosTime, 2);
    le(cd, dosDate, 2);
    le(cd, hugeCrc, 4);
    le(cd, 0xffffffffu, 4);
    le(cd, 0xffffffffu, 4);
    le(cd, 8, 2);
    le(cd, 20, 2);
    le(cd, 0, 2); // comment
    le(cd, 0, 2); // disk
    le(cd, 0, 2); // internal attributes
    le(cd, quint64(0100644) << 16, 4);
    le(cd, 0, 4); // local header offset
    cd += "huge.bin";
    le(cd, 0x0001, 2);
    le(cd, 16, 2);
    le(cd, quint64(kHugeSize), 8);
    le(cd, quint64(kHugeSize), 8);
    // after.txt: its offset in zip64.
    le(cd, 0x02014b50, 4);
    le(cd, (3 << 8) | 45, 2);
    le(cd, 45, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, dosTime, 2);
    le(cd, dosDate, 2);
    le(cd, afterCrc, 4);
    le(cd, quint64(kAfter.size()), 4);
    le(cd, quint64(kAfter.size()), 4);
    le(cd, 9, 2);
    le(cd, 12, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, quint64(0100644) << 16, 4);
    le(cd, 0xffffffffu, 4);
    cd += "after.txt";
    le(cd, 0x0001, 2);
    le(cd, 8, 2);
    le(cd, quint64(afterAt), 8);

    QByteArray end;
    const qint64 end64At = cdAt + cd.size();
    le(end, 0x06064b50, 4);
    le(end, 44, 8);
    le(end, (3 << 8) | 45, 2);
    le(end, 45, 2);
    le(end, 0, 4);
    le(end, 0, 4);
    le(end, 2, 8);
    le(end, 2, 8);
    le(end, quint64(cd.size()), 8);
    le(end, quint64(cdAt), 8);
    le(end, 0x07064b50, 4); // locator
    le(end, 0, 4);
    le(end, quint64(end64At), 8);
    le(end, 1, 4);
    le(end, 0x06054b50, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    le(end, 2, 2);
    le(end, 2, 2);
    le(end, quint64(cd.size()), 4);
    le(end, 0xffffffffu, 4);
    le(end, 0, 2);
    f.write(cd + end);
    return f.error() == QFileDevice::NoError ? quint32(hugeCrc) : 0;
}

QByteArray readAt(const QString& path, qint64 at, int size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(at))
        return {};
    return f.read(size);
}

} // namespace

TEST(Zip64, EntryPastFourGibibytesListsAndExtractsWithItsCrcChecked) {
    const QString home = biv::test::TestHome::current()->work();
    struct statvfs fs {};
    // The extracted entry takes 4 GiB: room for it and for what others write meanwhile.
    if (::statvfs(QFile::encodeName(home).constData(), &fs) != 0 ||
        quint64(fs.f_bavail) * fs.f_frsize < (quint64(9) << 30))
        GTEST_SKIP() << "less than 9 GiB free under " << home.toStdString();
    const QString archive = home + "/big.zip";
    const quint32 crc = writeZip64(archive);
    ASSERT_NE(crc, 0u);
    // zipinfo reads the directory as we wrote it (a full test with unzip reads 4 GiB more).
    const arctest::Run checked = run(biv::test::findProgram("zipinfo"), {"-l", archive});
    ASSERT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    ASSERT_TRUE(checked.output.contains(" 4294967297 ")) << checked.output.toStdString();
    ASSERT_TRUE(checked.output.contains("2 files")) << checked.output.toStdString();

    QList<ArcInfo> entries;
    int error = 0;
    QString message;
    ASSERT_TRUE(ListArchive(KindZip, archive, &entries, &error, &message)) << message.toStdString();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).name, "huge.bin");
    EXPECT_EQ(entries.at(0).original, quint64(kHugeSize));
    EXPECT_EQ(entries.at(0).packed, quint64(kHugeSize));
    EXPECT_EQ(entries.at(0).crc, crc);
    EXPECT_EQ(cArcAdapter::MakeRecord(entries.at(0), '-', 0).FileOriginal, "4,294,967,297");
    EXPECT_EQ(entries.at(1).name, "after.txt");
    EXPECT_EQ(entries.at(1).original, quint64(kAfter.size()));

    // Extracted whole: every byte of the huge entry read through its CRC check.
    const QString target = home + "/out";
    const QString huge = target + "/huge.bin";
    QDir().mkpath(target);
    ExtractRequest req;
    req.kind = KindZip;
    req.archive = archive;
    req.target = target;
    ExtractResult r = Extract(req);
    ASSERT_EQ(r.code, ErrOk) << r.output.toStdString();
    EXPECT_EQ(QFileInfo(huge).size(), kHugeSize);
    EXPECT_EQ(readAt(huge, 0, kHead.size()), kHead);
    EXPECT_EQ(readAt(huge, kHugeSize - kTail.size(), 100), kTail);
    EXPECT_EQ(readAt(target + "/after.txt", 0, 1000), kAfter);
    QDir(target).removeRecursively();

    // The entry past 4 GiB with one byte changed: a CRC error and nothing left of it. (The huge
    // entry is not read again: damaging it would cost another 4 GiB; CRC faults of smaller
    // entries are checked with the other kinds.)
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 at = kHugeSize + 30 + 8 + 20 + 30 + 9; // the data of after.txt
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.read(1), kAfter.left(1));
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.write("X", 1), 1);
    }
    QDir().mkpath(target);
    req.patterns = {"after.txt"};
    r = Extract(req);
    EXPECT_EQ(r.code, ErrArchiveCrc) << r.output.toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList()); // neither the file nor its part
    QDir(target).removeRecursively();
}
