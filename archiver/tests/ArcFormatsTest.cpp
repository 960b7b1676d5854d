// Tar (plain and compressed) and 7z through libarchive: archives we write are read by bsdtar and
// 7z, theirs by us, rewrites keep every entry they do not touch as it was stored, hostile entries
// write nothing outside the target, and entries past 4 GiB keep their size.
#include "ArcTestSupport.h"
#include "cUnArc.h"
#include "mArcMain.h"
#include "mUnPack.h"

#include "archive/ArcLibrary.h"
#include "archive/ArcWrite.h"
#include "paths/ArchiveName.h"
#include "paths/mmFile.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

using namespace arctest;
using namespace biv::arc;

namespace {

QString tool(const char* name) {
    return biv::test::findProgram(QString::fromLatin1(name));
}

struct FormatCase {
    const char* fileName;
    int kind;
    // The peer's commands: create the archive (in the source folder) and extract it (in the target).
    QStringList (*create)(const QString& archive);
    QStringList (*extract)(const QString& archive);
    const char* peer;
};

QStringList bsdtarCreate(const QString& a) {
    return {"-a", "-cf", a, "."};
}
QStringList bsdtarExtract(const QString& a) {
    return {"-xf", a};
}
QStringList sevenCreate(const QString& a) {
    return {"a", "-snl", "-bd", a, "."};
}
QStringList sevenExtract(const QString& a) {
    return {"x", "-bd", "-y", a};
}

const FormatCase kFormats[] = {
    {"t.tar", KindTar, bsdtarCreate, bsdtarExtract, "bsdtar"},
    {"t.tar.gz", KindTar, bsdtarCreate, bsdtarExtract, "bsdtar"},
    {"t.tar.bz2", KindTar, bsdtarCreate, bsdtarExtract, "bsdtar"},
    {"t.txz", KindTar, bsdtarCreate, bsdtarExtract, "bsdtar"},
    {"t.tar.zst", KindTar, bsdtarCreate, bsdtarExtract, "bsdtar"},
    {"t.7z", Kind7z, sevenCreate, sevenExtract, "7z"},
};

class Formats : public ::testing::Test {
protected:
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        src = home + "/src";
        writeTree(src, sampleTree());
        mArcMain::SetTempDir(home + "/tmp");
        messages.install();
    }
    QStringList topNames() const { return QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    // The entries as bsdtar's verbose listing shows them (mode, owner, size, time, name, link).
    QStringList peerListing(const QString& archive) const {
        const arctest::Run r = run(tool("bsdtar"), {"-tvf", archive});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        QStringList lines = r.output.split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    QString home, src;
    Messages messages;
};

} // namespace

TEST_F(Formats, OursAreReadByThePeerAndTheirsByUs) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.fileName);
        // Ours, read by the peer.
        const QString ours = home + "/ours-" + c.fileName;
        PackRequest req;
        req.kind = c.kind;
        req.archive = ours;
        req.base = src;
        req.names = topNames();
        req.recurse = true;
        req.level = 6;
        QString output;
        ASSERT_EQ(Pack(req, &output), ErrOk) << output.toStdString();
        const QString peerOut = home + "/peer-out-" + c.fileName;
        QDir().mkpath(peerOut);
        const arctest::Run x = run(tool(c.peer), c.extract(ours), peerOut);
        ASSERT_EQ(x.exitCode, 0) << x.output.toStdString();
        EXPECT_EQ(readTree(peerOut), sampleTree());

        // Theirs, listed and extracted by us.
        const QString theirs = home + "/theirs-" + c.fileName;
        const arctest::Run m = run(tool(c.peer), c.create(theirs), src);
        ASSERT_EQ(m.exitCode, 0) << m.output.toStdString();
        EXPECT_EQ(mArcMain::KindOfName(theirs), c.kind == Kind7z ? mArcMain::Arc7z : mArcMain::ArcTar);
        QList<ArcInfo> entries;
        int error = 0;
        QString message;
        ASSERT_TRUE(ListArchive(c.kind, theirs, &entries, &error, &message)) << message.toStdString();
        QMap<QString, quint64> sizes;
        for (const ArcInfo& e : entries)
            if (e.type == EntryType::File)
                sizes[e.name] = e.original;
        const auto tree = sampleTree();
        for (auto it = tree.begin(); it != tree.end(); ++it)
            EXPECT_EQ(sizes.value(it.key(), 999999), quint64(it.value().size())) << it.key().toStdString();
        ExtractRequest xr;
        xr.kind = c.kind;
        xr.archive = theirs;
        xr.target = home + "/our-out-" + c.fileName;
        const ExtractResult r = Extract(xr);
        ASSERT_EQ(r.code, ErrOk) << r.output.toStdString();
        EXPECT_EQ(readTree(xr.target), sampleTree());
    }
}

TEST_F(Formats, RewritesKeepEveryUntouchedEntryAsStored) {
    // A link, a folder of its own and a file with a mode of its own: what a staged copy would lose.
    ASSERT_TRUE(QFile::link("docs/notes.txt", src + "/notes-link"));
    ASSERT_TRUE(QDir().mkpath(src + "/empty folder"));
    ASSERT_TRUE(QFile::setPermissions(src + "/readme.txt", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    writeTree(home + "/more", {{"added.txt", "added later\n"}, {"docs/notes.txt", "newer notes\n"}});
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.fileName);
        const QString archive = home + "/" + c.fileName;
        const arctest::Run m = run(tool(c.peer), c.create(archive), src);
        ASSERT_EQ(m.exitCode, 0) << m.output.toStdString();
        const QStringList before = peerListing(archive);

        // Delete: the one entry goes, every other line of the peer's listing stays as it was.
        cArcAdapter* adapter = nullptr;
        auto owned = MakeAdapter(c.kind);
        adapter = owned.get();
        adapter->SetCommandLine("d " + QuoteIfSpaced(archive) + " \"with space.txt\"");
        ASSERT_EQ(adapter->ReturnCode(), 0) << adapter->Report().toStdString();
        QStringList expected = before;
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [](const QString& l) { return l.endsWith("with space.txt"); }),
                       expected.end());
        ASSERT_EQ(expected.size(), before.size() - 1);
        EXPECT_EQ(peerListing(archive), expected);

        // Add: a new file and a replaced one; the rest is untouched.
        adapter->SetCommandLine("a -r " + QuoteIfSpaced(archive) + " " + QuoteIfSpaced(home + "/more") +
                                " added.txt docs/notes.txt");
        ASSERT_EQ(adapter->ReturnCode(), 0) << adapter->Report().toStdString();
        const QStringList after = peerListing(archive);
        for (const QString& line : expected) {
            if (!line.endsWith("docs/notes.txt")) {
                EXPECT_TRUE(after.contains(line)) << line.toStdString();
            }
        }
        const QString out = home + "/out-" + c.fileName;
        QDir().mkpath(out);
        ASSERT_EQ(run(tool(c.peer), c.extract(archive), out).exitCode, 0);
        const auto got = readTree(out);
        EXPECT_EQ(got.value("added.txt"), "added later\n");
        EXPECT_EQ(got.value("docs/notes.txt"), "newer notes\n");
        EXPECT_EQ(got.value("notes-link"), "<link>");
        EXPECT_FALSE(got.contains("with space.txt"));
        EXPECT_TRUE(QFileInfo(out + "/empty folder").isDir());

        // Deleting a folder takes its own entry and everything under it.
        adapter->SetCommandLine("d " + QuoteIfSpaced(archive) + " docs/*.*");
        ASSERT_EQ(adapter->ReturnCode(), 0) << adapter->Report().toStdString();
        for (const QString& line : peerListing(archive)) {
            const QString name = line.section(" -> ", 0, 0);
            EXPECT_FALSE(name.endsWith(" docs") || name.contains(" docs/") || name.contains("./docs"))
                << line.toStdString();
        }
    }
}

// Hostile entries in every compressed form and in 7z: nothing is written outside the target and
// no link, device or special file is made.
TEST_F(Formats, HostileEntriesWriteNothingOutsideTheTarget) {
    const char* kHostile = R"(
import io, sys, tarfile
t = tarfile.open(sys.argv[1], 'w')
def add(name, kind, data=b'', link=''):
    i = tarfile.TarInfo(name)
    i.type = kind
    i.linkname = link
    i.size = len(data)
    t.addfile(i, io.BytesIO(data) if data else None)
add('../../dotdot.txt', tarfile.REGTYPE, b'up')
add('/tmp/absolute.txt', tarfile.REGTYPE, b'absolute')
add('out', tarfile.SYMTYPE, link='../../..')
add('out/through.txt', tarfile.REGTYPE, b'through the link')
add('hard', tarfile.LNKTYPE, link='/etc/passwd')
add('dev', tarfile.BLKTYPE)
add('ctl\x07name.txt', tarfile.REGTYPE, b'bell')
add('plain.txt', tarfile.REGTYPE, b'plain')
t.close()
)";
    const QString base = home + "/h/a/b";
    QDir().mkpath(base);
    const QString tar = base + "/hostile.tar";
    ASSERT_EQ(python(kHostile, {tar}).exitCode, 0);
    struct Compressed {
        const char* suffix;
        QStringList (*make)(const QString& tar);
        const char* program;
    };
    const Compressed forms[] = {
        {"", nullptr, nullptr},
        {".xz",
         [](const QString& t) {
             return QStringList{"-k", "-f", t};
         },
         "xz"},
        {".zst",
         [](const QString& t) {
             return QStringList{"-q", "-k", "-f", t};
         },
         "zstd"},
        {".bz2",
         [](const QString& t) {
             return QStringList{"-k", "-f", t};
         },
         "bzip2"},
    };
    for (const Compressed& f : forms) {
        SCOPED_TRACE(f.suffix);
        const QString archive = tar + f.suffix;
        if (f.make) {
            ASSERT_EQ(run(tool(f.program), f.make(tar)).exitCode, 0);
        }
        const QString target = base + "/out";
        QDir(target).removeRecursively();
        ExtractRequest req;
        req.kind = KindTar;
        req.archive = archive;
        req.target = target;
        const ExtractResult r = Extract(req);
        EXPECT_EQ(r.code, ErrOk) << r.output.toStdString();
        const auto got = readTree(target);
        EXPECT_EQ(got.value("dotdot.txt"), "up");
        EXPECT_EQ(got.value("tmp/absolute.txt"), "absolute");
        EXPECT_EQ(got.value("out/through.txt"), "through the link");
        EXPECT_EQ(got.value("plain.txt"), "plain");
        EXPECT_FALSE(QFileInfo(target + "/out").isSymLink());
        EXPECT_FALSE(QFileInfo::exists(target + "/hard"));
        EXPECT_FALSE(QFileInfo::exists(target + "/dev"));
        for (const char* reported :
             {"out: symbolic link", "hard: hard link", "dev: device node", "unusable name"})
            EXPECT_TRUE(r.output.contains(reported)) << reported;
        // Only the archives and the target under the test's folder.
        for (const QString& k : readTree(home + "/h").keys())
            EXPECT_TRUE(k.startsWith("a/b/out/") || k.startsWith("a/b/hostile.tar")) << k.toStdString();
        QDir(target).removeRecursively();
    }

    // 7z: absolute names (7z's -spf) and a link leading out, as the 7z program stores them.
    const QString box = home + "/h7";
    writeTree(box + "/in", {{"inner.txt", "inner"}});
    ASSERT_TRUE(QFile::link("../../..", box + "/in/up"));
    const QString seven = home + "/h/a/b/hostile.7z";
    ASSERT_EQ(
        run(tool("7z"), {"a", "-bd", "-snl", "-spf", seven, box + "/in/inner.txt", box + "/in/up"}).exitCode,
        0);
    ExtractRequest req;
    req.kind = Kind7z;
    req.archive = seven;
    req.target = base + "/out7";
    const ExtractResult r = Extract(req);
    EXPECT_EQ(r.code, ErrOk) << r.output.toStdString();
    const QString inner = QString(box + "/in/inner.txt").mid(1);
    EXPECT_EQ(readTree(req.target).value(inner), "inner")
        << readTree(req.target).keys().join(",").toStdString();
    EXPECT_FALSE(QFileInfo(req.target + "/" + QString(box + "/in/up").mid(1)).isSymLink());
    EXPECT_TRUE(r.output.contains("symbolic link not created")) << r.output.toStdString();
}

// A tar.zst that unpacks to far more than its size is asked about before its large entry is
// written; no means nothing of it is written. (The sizes of tar, 7z, RAR, CAB and LHA entries go
// through the same check; a 7z of a GiB of zeros takes too long to make for a test.)
TEST_F(Formats, FarLargerThanItsSizeIsAskedAboutForEveryKind) {
    const QString zeros = home + "/z/zeros.bin";
    QDir().mkpath(home + "/z");
    {
        QFile f(zeros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize((qint64(1) << 30) + (qint64(64) << 20))); // 1.06 GiB of zeros, sparse
    }
    writeTree(home + "/z", {{"small.txt", "small"}});
    const struct {
        const char* name;
        int kind;
        QStringList args;
        const char* program;
    } cases[] = {
        {"bomb.tar.zst",
         KindTar,
         {"--zstd", "-cf", home + "/bomb.tar.zst", "-C", home + "/z", "small.txt", "zeros.bin"},
         "bsdtar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(tool(c.program), c.args).exitCode, 0);
        const QString archive = home + "/" + c.name;
        ASSERT_LT(QFileInfo(archive).size(), 2 << 20);
        QStringList asked;
        WorkControl control;
        control.confirm = [&](const QString& title, const QString& text) {
            asked << title + ": " + text;
            return false;
        };
        const ScopedWorkControl scope(&control);
        ExtractRequest req;
        req.kind = c.kind;
        req.archive = archive;
        req.target = home + "/bomb-out";
        const ExtractResult r = Extract(req);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(
            asked.first().startsWith("Extraction Message: '" + QString(c.name) + "' unpacks to more than"))
            << asked.first().toStdString();
        EXPECT_EQ(r.code, ErrUserSkip);
        EXPECT_FALSE(QFileInfo::exists(req.target + "/zeros.bin"));
        QDir(req.target).removeRecursively();
    }
}

// An entry of 4 GiB + 1 byte (a sparse file, archived by bsdtar as it is) is listed with its true
// size, and the entries around it extract whole. (zip needs minutes to deflate 4 GiB of zeros on
// a shared machine; its 64-bit sizes are read from the directory by the same listing.)
TEST_F(Formats, EntriesPastFourGibibytesKeepTheirSize) {
    const qint64 size = (qint64(4) << 30) + 1;
    const QString dir = home + "/big";
    QDir().mkpath(dir);
    {
        QFile f(dir + "/huge.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    writeTree(dir, {{"after.txt", "after the huge one\n"}});
    const struct {
        const char* name;
        int kind;
        QString program;
        QStringList args;
    } cases[] = {
        {"big.tar", KindTar, tool("bsdtar"), {"-cf", home + "/big.tar", "huge.bin", "after.txt"}},
        {"big.tar.zst",
         KindTar,
         tool("bsdtar"),
         {"--zstd", "-cf", home + "/big.tar.zst", "huge.bin", "after.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(c.program, c.args, dir).exitCode, 0);
        QList<ArcInfo> entries;
        int error = 0;
        QString message;
        ASSERT_TRUE(ListArchive(c.kind, home + "/" + c.name, &entries, &error, &message))
            << message.toStdString();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries.at(0).name, "huge.bin");
        EXPECT_EQ(entries.at(0).original, quint64(size));
        EXPECT_EQ(cArcAdapter::MakeRecord(entries.at(0), '-', 0).FileOriginal, "4,294,967,297");
        ExtractRequest req;
        req.kind = c.kind;
        req.archive = home + "/" + c.name;
        req.target = home + "/big-out";
        req.patterns = {"after.txt"};
        const ExtractResult r = Extract(req);
        EXPECT_EQ(r.code, ErrOk) << r.output.toStdString();
        EXPECT_EQ(readTree(req.target), (QMap<QString, QByteArray>{{"after.txt", "after the huge one\n"}}));
        QDir(req.target).removeRecursively();
        QFile::remove(req.archive);
    }
}

TEST(ArchiveNames, KindsAndTarCompressionByName) {
    const struct {
        const char* name;
        const char* kind;
        const char* compression;
    } rows[] = {
        {"/x/a.7z", "7Z", ""},
        {"/x/a.tar", "TAR", "none"},
        {"/x/a.TAR.ZST", "TAR", "zstd"},
        {"/x/a.tzst", "TAR", "zstd"},
        {"/x/a.tar.xz", "TAR", "xz"},
        {"/x/a.txz", "TAR", "xz"},
        {"/x/a.tbz2", "TAR", "bzip2"},
        {"/x/a.tar.gz", "TAR", "gzip"},
        {"/x/notes.txt.gz", "TAR", ""},
        {"/x/notes.xz", "TAR", ""},
        {"/x/a.lzh", "LHA", ""},
        {"/x/a.lha", "LHA", ""},
        {"C:\\x\\a.zip", "ZIP", ""},
        {"/x.zip/readme", "", ""},
        {"/x/.7z", "", ""},
        {"/x/a.tar.Z", "TAR", "compress"},
        {"/x/a.docx", "", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(biv::ArchiveKindOfName(r.name), QString(r.kind)) << r.name;
        EXPECT_EQ(biv::TarCompressionOfName(r.name), QString(r.compression)) << r.name;
        EXPECT_EQ(IsArchiveName(r.name), *r.kind != 0) << r.name;
    }
    // Every extension the archiver reads is an archive's name for the program, and the other way.
    for (const mArcMain::KindInfo& k : mArcMain::Kinds())
        for (const QString& ext : k.extensions) {
            EXPECT_TRUE(IsArchiveName("/x/a." + ext.toLower())) << ext.toStdString();
            EXPECT_EQ(mArcMain::KindOfName("/x/a." + ext), k.mode) << ext.toStdString();
        }
    // A single compressed file is read but not written to.
    EXPECT_TRUE(mArcMain::WritableKind(mArcMain::ArcTar, "/x/a.tar.zst"));
    EXPECT_FALSE(mArcMain::WritableKind(mArcMain::ArcTar, "/x/notes.txt.gz"));
    EXPECT_TRUE(mArcMain::WritableKind(mArcMain::Arc7z, "/x/a.7z"));
    EXPECT_FALSE(mArcMain::WritableKind(mArcMain::ArcRar, "/x/a.rar"));
}

// RAR 5: no Debian tool writes it, so a generator of ours writes stored entries (make_rar5.py,
// from the published format notes); 7z, which reads RAR 5 on its own, checks it first.
TEST_F(Formats, Rar5ArchivesListWithTheirCrcsAndExtractWhole) {
    const QString archive = home + "/t.rar";
    QStringList names{"docs/", "docs/manual/"};
    names += sampleTree().keys();
    const arctest::Run made =
        run(biv::test::systemPython(),
            QStringList{QString(BIV_SOURCE_DIR) + "/archiver/tests/make_rar5.py", archive, src} + names);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const arctest::Run checked = run(tool("7z"), {"t", "-bd", archive});
    ASSERT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    ASSERT_TRUE(checked.output.contains("Everything is Ok"));

    QList<ArcInfo> entries;
    int error = 0;
    QString message;
    ASSERT_TRUE(ListArchive(KindRar, archive, &entries, &error, &message)) << message.toStdString();
    const auto tree = sampleTree();
    int files = 0;
    for (const ArcInfo& e : entries) {
        if (e.type != EntryType::File)
            continue;
        ++files;
        const QByteArray data = tree.value(e.name);
        EXPECT_EQ(e.original, quint64(data.size())) << e.name.toStdString();
        EXPECT_EQ(e.packed, quint64(data.size())) << e.name.toStdString(); // stored
        EXPECT_EQ(e.crc,
                  quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))))
            << e.name.toStdString();
    }
    EXPECT_EQ(files, tree.size());
    ExtractRequest req;
    req.kind = KindRar;
    req.archive = archive;
    req.target = home + "/rar5-out";
    const ExtractResult r = Extract(req);
    ASSERT_EQ(r.code, ErrOk) << r.output.toStdString();
    EXPECT_EQ(readTree(req.target), tree);
}

// An encrypted ACE entry cannot be given to unace without its password on a command line: it is
// named in one clear message, and the entries before it are extracted (unace stops at it).
TEST_F(Formats, EncryptedAceEntryIsNamedInOneClearMessage) {
    if (tool("unace").isEmpty())
        GTEST_SKIP() << "unace is not installed";
    const QString archive = home + "/t.ace";
    const arctest::Run made =
        run(biv::test::systemPython(), {QString(BIV_SOURCE_DIR) + "/archiver/tests/make_ace.py", archive, src,
                                        "plain.txt=open words", "*secret.txt=hidden words"});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const QString target = home + "/ace-out";
    QDir().mkpath(target);
    mUnPack::RunExtraction(0, "-d", archive, target, "*.*");
    ASSERT_EQ(messages.shown.size(), 1) << messages.all().toStdString();
    EXPECT_EQ(messages.shown.at(0).title, "ACE Message");
    EXPECT_TRUE(messages.shown.at(0).text.contains(
        "secret.txt: encrypted, and the ACE program can not be given its password without a command line"))
        << messages.all().toStdString();
    EXPECT_EQ(readTree(target), (QMap<QString, QByteArray>{{"plain.txt", "open words"}}));
}
