// Creating, adding to and pruning LHA and CAB archives through the adapters'
// command call, checked with the independent tools (lhasa, cabextract).
#include "ArcTestSupport.h"
#include "cUnArc.h"
#include "mArcMain.h"
#include "mUnPack.h"

#include "archive/ArcLibrary.h"
#include "archive/ArcWrite.h"
#include "archive/Lh5Encoder.h"
#include "paths/mmFile.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <clocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace arctest;

namespace {

class Writing : public ::testing::Test {
protected:
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        src = home + "/src/";
        writeTree(src, sampleTree());
        mArcMain::SetTempDir(home + "/tmp");
        messages.install();
    }
    // The names of the sample's top level, as the packing dialog lists them.
    QString packList(const QString& folderSuffix) {
        QStringList top;
        for (const QString& k : sampleTree().keys())
            if (!top.contains(k.section('/', 0, 0)))
                top << k.section('/', 0, 0);
        return mUnPack::BuildPackList(src, top.join("\r\n"), folderSuffix);
    }
    QMap<QString, QByteArray> extractWith(const QString& program, const QStringList& args,
                                          const QString& dir) {
        QDir().mkpath(dir);
        const arctest::Run r = run(biv::test::findProgram(program), args, dir);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return readTree(dir);
    }
    QString home, src;
    Messages messages;
};

} // namespace

TEST_F(Writing, LhaArchiveIsReadByLhasaAndByUs) {
    const QString archive = home + "/new.lzh";
    cUnLHA lha;
    lha.SetCursorMode(false);
    lha.SetBackGroundMode(true);
    const QString list = "@" + mUnPack::MakeListFile(packList(""));
    lha.SetCommandLine("a -r2 -a1 -x1  " + QuoteIfSpaced(archive) + " " + QuoteIfSpaced(src) + " " + list);
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.ErrString().toStdString() << lha.OutPut().toStdString();
    EXPECT_EQ(extractWith("lhasa", {"xq", archive}, home + "/by-lhasa"), sampleTree());
    ASSERT_TRUE(mUnPack::RunExtraction(0, " x -a1 -c1 -f1 -jp1 -+", archive, home + "/by-us", "*.*"));
    EXPECT_EQ(readTree(home + "/by-us"), sampleTree());
    EXPECT_GT(lha.SetArcFile(archive), 6);
}

// Files are compressed (-lh5-) unless that would not shrink them; the independent reader
// must give back every byte: runs far longer than the longest match, repeats at the far end
// of the window, many blocks, and files too small or too random to shrink.
TEST_F(Writing, LhaEntriesAreCompressedAndReadBackWhole) {
    QByteArray words, farRepeats, noise, mixed;
    quint32 seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const char* vocabulary[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon, "};
    while (words.size() < 2500000) // many blocks, and more than the encoder keeps in memory at once
        words += vocabulary[(next() >> 16) % 5];
    QByteArray block(8191, '\0');
    for (char& c : block)
        c = char(next() >> 24);
    farRepeats = block + block + block.left(300) + block; // distances of exactly 8191
    noise.resize(100000);
    for (char& c : noise)
        c = char(next() >> 24);
    for (int i = 0; i < 2000; ++i) // literals and matches of every length and distance class
        mixed += noise.mid(int(next() % 90000), int(next() % 300)) + words.mid(int(next() % 1000), 40);
    const QMap<QString, QByteArray> files = {{"words.txt", words},
                                             {"far.bin", farRepeats},
                                             {"noise.bin", noise},
                                             {"mixed.bin", mixed},
                                             {"zeros.bin", QByteArray(1 << 20, '\0')},
                                             {"empty.txt", {}},
                                             {"one.txt", "x"},
                                             {"three.txt", "abc"},
                                             {"sub/again.txt", words.left(20000)}};
    const QString in = home + "/in/";
    writeTree(in, files);
    const QString archive = home + "/packed.lzh";
    cUnLHA lha;
    lha.SetCommandLine("a -r2 -a1 -x1  " + archive + " " + in + " " + QStringList(files.keys()).join(' '));
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();

    const arctest::Run listing = run(biv::test::findProgram("lhasa"), {"v", archive});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    // Its verbose lines: permissions, packed size, size, ratio, method, CRC, date, name.
    QMap<QString, QStringList> entries;
    for (const QString& line : listing.output.split('\n')) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 10 && f[4].startsWith("-lh"))
            entries[f.last()] = f;
    }
    ASSERT_EQ(entries.size(), files.size()) << listing.output.toStdString();
    struct {
        const char* name;
        const char* method;
        double atMost; // packed size over size
    } expected[] = {
        {"words.txt", "-lh5-", 0.12}, {"sub/again.txt", "-lh5-", 0.15}, {"zeros.bin", "-lh5-", 0.001},
        {"far.bin", "-lh5-", 0.7},    {"mixed.bin", "-lh5-", 0.85},     {"noise.bin", "-lh0-", 1},
        {"empty.txt", "-lh0-", 1},    {"one.txt", "-lh0-", 1},          {"three.txt", "-lh0-", 1}};
    for (const auto& e : expected) {
        const QStringList f = entries.value(e.name);
        ASSERT_EQ(f.size(), 10) << e.name;
        EXPECT_EQ(f[4], e.method) << e.name;
        EXPECT_LE(f[1].toDouble(), e.atMost * f[2].toDouble()) << e.name;
    }
    // Our listing gives the packed sizes the independent tool reads from the headers.
    ASSERT_GE(lha.SetArcFile(archive), files.size());
    QStringList compared;
    for (int i = 0; i < lha.Count(); ++i) {
        if (lha.FileName(i).isEmpty())
            continue;
        const QString name =
            QString(lha.FilePath(i) == "\\" ? "" : lha.FilePath(i)).replace('\\', '/') + lha.FileName(i);
        EXPECT_EQ(QString::number(lha.FilePacked(i).remove(',').toLongLong()), entries.value(name).value(1))
            << name.toStdString();
        compared << name;
    }
    compared.sort();
    EXPECT_EQ(compared, QStringList(files.keys()));

    EXPECT_EQ(extractWith("lhasa", {"xq", archive}, home + "/by-lhasa"), files);
    ASSERT_TRUE(mUnPack::RunExtraction(0, " x -a1 -c1 -f1 -jp1 -+", archive, home + "/by-us", "*.*"));
    EXPECT_EQ(readTree(home + "/by-us"), files);
}

// Files made of random pieces (bytes from small and full alphabets, copies of earlier parts
// from every distance up to past the window, long runs) come back byte for byte.
TEST_F(Writing, LhaRoundTripsGeneratedFiles) {
    quint32 seed = 2024;
    const auto next = [&](quint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    QMap<QString, QByteArray> files;
    for (int f = 0; f < 80; ++f) {
        QByteArray data;
        const int size = int(next(60000));
        while (data.size() < size) {
            switch (next(4)) {
            case 0: // bytes from a small alphabet
                for (quint32 n = next(50) + 1; n > 0; --n)
                    data += char('a' + next(4));
                break;
            case 1: // any bytes
                for (quint32 n = next(50) + 1; n > 0; --n)
                    data += char(next(256));
                break;
            case 2: // a copy of an earlier part
                if (!data.isEmpty()) {
                    const int from = data.size() - 1 - int(next(quint32(qMin<qsizetype>(data.size(), 9000))));
                    const int length = int(next(400)) + 1;
                    for (int k = 0; k < length; ++k)
                        data += data.at(from + k); // may overlap what it is making
                }
                break;
            default: // a run
                data += QByteArray(int(next(700)) + 1, char(next(256)));
                break;
            }
        }
        files[QString("gen/%1.bin").arg(f, 2, 10, QChar('0'))] = data;
    }
    const QString in = home + "/gen-in/";
    writeTree(in, files);
    const QString archive = home + "/gen.lzh";
    cUnLHA lha;
    lha.SetCommandLine("a -r2 -a1 -x1  " + archive + " " + in + " gen");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    EXPECT_EQ(extractWith("lhasa", {"xq", archive}, home + "/gen-out"), files);
}

// Skewed counts (Fibonacci) would give codes longer than the format's 16 bits; the lengths
// are folded back and the code stays complete (a decoder refuses an incomplete table).
TEST(Lh5Codes, LengthsStayWithinSixteenBitsAndTheCodeComplete) {
    struct Case {
        std::vector<uint32_t> freq;
        int single;
    };
    std::vector<uint32_t> fib = {1, 1};
    while (fib.size() < 30)
        fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
    std::vector<uint32_t> flat(510, 3), sparse(14, 0);
    sparse[5] = 9;
    const Case cases[] = {{fib, -1}, {flat, -1}, {{0, 0, 4, 0}, 2}, {{0, 0, 0}, 0}, {{5, 1}, -1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> len(c.freq.size());
        EXPECT_EQ(biv::arc::Lh5CodeLengths(c.freq.data(), int(c.freq.size()), len.data()), c.single);
        if (c.single >= 0) {
            EXPECT_EQ(*std::max_element(len.begin(), len.end()), 0);
            continue;
        }
        uint64_t kraft = 0;
        for (size_t i = 0; i < len.size(); ++i) {
            EXPECT_LE(len[i], 16);
            EXPECT_EQ(len[i] == 0, c.freq[i] == 0) << i;
            if (len[i])
                kraft += uint64_t(1) << (16 - len[i]);
        }
        EXPECT_EQ(kraft, uint64_t(1) << 16) << c.freq.size() << " symbols";
    }
    std::vector<uint8_t> len(fib.size());
    biv::arc::Lh5CodeLengths(fib.data(), int(fib.size()), len.data());
    EXPECT_EQ(len.front(), 16) << "the rarest symbols take the longest codes";
    EXPECT_EQ(len.back(), 1);
}

TEST_F(Writing, LhaDeleteMoveAndFreshen) {
    const QString archive = home + "/edit.lzh";
    cUnLHA lha;
    lha.SetCommandLine("a -r2 -a1 -x1  " + archive + " " + src + " readme.txt docs");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();

    // Delete what the browser's selection names: a folder and a file.
    lha.SetCommandLine("d " + archive + " @" + mUnPack::MakeListFile("docs/manual/*.*\r\nreadme.txt\r\n"));
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    auto left = extractWith("lhasa", {"xq", archive}, home + "/after-delete");
    EXPECT_EQ(left.keys(), QStringList{"docs/notes.txt"});

    // Freshen takes only names already in the archive, and only newer files.
    writeTree(src, {{"docs/notes.txt", "changed notes\n"}});
    {
        QFile notes(src + "docs/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
        notes.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime);
    }
    lha.SetCommandLine("f -x1  " + archive + " " + src + " docs/notes.txt readme.txt");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    left = extractWith("lhasa", {"xq", archive}, home + "/after-freshen");
    EXPECT_EQ(left.keys(), QStringList{"docs/notes.txt"});
    EXPECT_EQ(left.value("docs/notes.txt"), "changed notes\n");

    // Move deletes the sources once the archive is written.
    lha.SetCommandLine("m -x1  " + archive + " " + src + " readme.txt");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    EXPECT_FALSE(QFileInfo::exists(src + "readme.txt"));
    left = extractWith("lhasa", {"xq", archive}, home + "/after-move");
    EXPECT_EQ(left.value("readme.txt"), "Read me first.\n");

    // A failing write keeps the old archive and the sources.
    const QByteArray before = biv::test::readFile(archive);
    lha.SetCommandLine("m -x1  " + archive + " " + src + " no-such-file");
    EXPECT_NE(lha.ReturnCode(), 0);
    EXPECT_EQ(biv::test::readFile(archive), before);
    EXPECT_TRUE(QDir(home).entryList({".biv-pack-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

// Rewriting an archive to delete an entry keeps the remaining entries' times and modes.
TEST_F(Writing, LhaDeleteKeepsTheFolderEntrysTime) {
    const QDateTime folderTime(QDate(2020, 5, 6), QTime(7, 8, 10));
    writeTree(src, {{"sub dir/inner.txt", "inside\n"}});
    ASSERT_TRUE(setModified(src + "sub dir", folderTime));
    const QString archive = home + "/dirs.lzh";
    cUnLHA lha;
    lha.SetCommandLine("a -r2 -a1 -x1  " + archive + " " + src + " @" +
                       mUnPack::MakeListFile("sub dir\r\nreadme.txt\r\n"));
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    const auto folderEntryTime = [&] {
        QList<biv::arc::ArcInfo> entries;
        int error = 0;
        QString message;
        EXPECT_TRUE(biv::arc::ListArchive(biv::arc::KindLha, archive, &entries, &error, &message))
            << message.toStdString();
        for (const biv::arc::ArcInfo& e : entries)
            if (e.name == "sub dir/")
                return QDateTime::fromSecsSinceEpoch(biv::arc::FromDosDateTime(e.date, e.time));
        return QDateTime();
    };
    EXPECT_EQ(folderEntryTime(), folderTime);
    // The kept entries keep their modes too, whatever the umask of the rewrite.
    ::umask(077);
    lha.SetCommandLine("d " + archive + " readme.txt");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    EXPECT_EQ(folderEntryTime(), folderTime);
    const arctest::Run v = run(biv::test::findProgram("lhasa"), {"v", archive});
    EXPECT_TRUE(v.output.contains(QRegularExpression("\\n-rw-r--r--[^\\n]*sub dir/inner.txt\\n")))
        << v.output.toStdString();
    EXPECT_TRUE(v.output.contains("sub dir")) << v.output.toStdString();
    EXPECT_FALSE(v.output.contains("readme.txt")) << v.output.toStdString();
}

TEST_F(Writing, CabArchiveIsReadByCabextractAndCanBeAddedTo) {
    const QString archive = home + "/new.cab";
    cUnCab cab;
    cab.SetCursorMode(false);
    const QString list = "@" + mUnPack::MakeListFile(packList("\\"));
    cab.SetCommandLine("-a -mz -k -r  " + archive + " " + src + " " + list);
    ASSERT_EQ(cab.ReturnCode(), 0) << cab.ErrString().toStdString() << cab.OutPut().toStdString();
    EXPECT_EQ(extractWith("cabextract", {"-q", archive}, home + "/by-cabextract"), sampleTree());

    // Adding keeps what is there and replaces what has the same name.
    writeTree(home + "/more", {{"readme.txt", "new readme"}, {"extra.txt", "extra"}});
    cab.SetCommandLine("-a -mz -k  " + archive + " " + home + "/more readme.txt extra.txt");
    ASSERT_EQ(cab.ReturnCode(), 0) << cab.OutPut().toStdString();
    auto expected = sampleTree();
    expected["readme.txt"] = "new readme";
    expected["extra.txt"] = "extra";
    ASSERT_TRUE(mUnPack::RunExtraction(0, " -x -v", archive, home + "/by-us", "*.*"));
    EXPECT_EQ(readTree(home + "/by-us"), expected);
}

TEST_F(Writing, BuildPackListKeepsWhatExists) {
    EXPECT_EQ(
        mUnPack::BuildPackList(src, " readme.txt \r\ndocs\r\nmissing\r\nwith space.txt", "\\").toStdString(),
        "readme.txt\r\ndocs\\\r\n\"with space.txt\"");
}

// A rewrite keeps every entry it was not asked to change exactly as it is stored: links,
// names that would be cleaned, methods and times. Deleting a folder takes its own entry too.
TEST_F(Writing, LhaRewriteKeepsUntouchedEntriesAsStored) {
    const QString archive = home + "/kept.lzh";
    ASSERT_EQ(python(R"(
import struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
def entry(name, data, mode, method=b'-lh0-', dirname=b''):
    exts = [b'\x00\x00\x00', b'\x01' + name]
    if dirname:
        exts.append(b'\x02' + dirname)
    exts.append(b'\x50' + struct.pack('<H', mode))
    sizes = [len(e) + 2 for e in exts]
    chain = b''.join(e + struct.pack('<H', sizes[i + 1] if i + 1 < len(exts) else 0) for i, e in enumerate(exts))
    base = method + struct.pack('<IIIBBH', len(data), len(data), 1600000000, 0x20, 2, crc16(data)) + b'U' + struct.pack('<H', sizes[0])
    header = bytearray(struct.pack('<H', 2 + len(base) + len(chain)) + base + chain)
    crc = crc16(bytes(header))
    header[27:29] = struct.pack('<H', crc)
    return bytes(header) + data
out = entry(b'keep.txt', b'K\n', 0o100644)
out += entry(b'link|keep.txt', b'', 0o120777, b'-lhd-')
out += entry(b'esc.txt', b'E\n', 0o100644, dirname=b'..\xffup\xff')
out += entry(b'', b'', 0o40755, b'-lhd-', dirname=b'docs\xff')
out += entry(b'inner.txt', b'I\n', 0o100644, dirname=b'docs\xff')
open(sys.argv[1], 'wb').write(out + b'\0')
)",
                     {archive})
                  .exitCode,
              0);
    const auto listing = [&] {
        QStringList lines = run(biv::test::findProgram("lhasa"), {"v", archive}).output.split('\n');
        return lines.filter(QRegularExpression("^(\\[\\w+\\]|[-dl][-rwxsStT]{9}) +\\d"));
    };
    const QStringList before = listing();
    ASSERT_EQ(before.size(), 5) << before.join("\n").toStdString();

    cUnLHA lha;
    lha.SetCommandLine("d " + archive + " @" + mUnPack::MakeListFile("docs/*.*\r\n"));
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    QStringList expected = before;
    expected.removeIf([](const QString& l) { return l.contains("docs/"); });
    EXPECT_EQ(listing(), expected) << listing().join("\n").toStdString();

    // Adding leaves them as they were too.
    lha.SetCommandLine("a -r2 -a1 -x1  " + archive + " " + src + " readme.txt");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    const QStringList after = listing();
    ASSERT_EQ(after.size(), expected.size() + 1);
    EXPECT_EQ(after.mid(0, expected.size()), expected);
    EXPECT_TRUE(after.last().endsWith("readme.txt"));
}

// A cabinet rewritten keeps the names of the files it was not asked to change as they are.
TEST_F(Writing, CabRewriteKeepsStoredNames) {
    const QString archive = home + "/names.cab";
    writeTree(home + "/c", {{"a.txt", "A\n"}, {"x/b.txt", "B\n"}});
    ASSERT_EQ(
        run(biv::test::findProgram("gcab"), {"-c", archive, "./a.txt", "x/../a.txt"}, home + "/c").exitCode,
        0);
    const auto names = [&] {
        QStringList n =
            run(biv::test::findProgram("gcab"), {"-t", archive}).output.split('\n', Qt::SkipEmptyParts);
        n.sort();
        return n;
    };
    ASSERT_EQ(names(), (QStringList{".\\a.txt", "x\\..\\a.txt"}));
    cUnCab cab;
    cab.SetCommandLine("-a -mz -k " + archive + " " + src + " readme.txt");
    ASSERT_EQ(cab.ReturnCode(), 0) << cab.OutPut().toStdString();
    EXPECT_EQ(names(), (QStringList{".\\a.txt", "readme.txt", "x\\..\\a.txt"}));
}

// Names beyond ASCII go into a tar archive whole whatever the program's locale: under "C"
// (LANG unset) libarchive could not convert them and the writer crashed.
TEST_F(Writing, TarTakesNamesBeyondAsciiUnderTheCLocale) {
    writeTree(home + "/intl", {{"caf\u00e9.txt", "coffee"}, {"\u00fcber/\u65e5\u672c.txt", "deep"}});
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    biv::arc::PackRequest req;
    req.kind = biv::arc::KindTar;
    req.archive = home + "/intl.tar.gz";
    req.base = home + "/intl/";
    req.names = {"caf\u00e9.txt", "\u00fcber/"};
    req.recurse = true;
    QString output;
    const int code = biv::arc::Pack(req, &output);
    std::setlocale(LC_CTYPE, before.c_str());
    ASSERT_EQ(code, 0) << output.toStdString();
    EXPECT_EQ(
        extractWith("bsdtar", {"-xf", req.archive}, home + "/by-bsdtar"),
        (QMap<QString, QByteArray>{{"caf\u00e9.txt", "coffee"}, {"\u00fcber/\u65e5\u672c.txt", "deep"}}));
}

// Moving a folder's files into an archive that lies in that folder leaves the archive out of
// itself: it used to be taken in and then deleted as a moved source, with all it held.
TEST_F(Writing, MovingAFolderIntoAnArchiveInsideItKeepsTheArchive) {
    const struct {
        int kind;
        const char* suffix;
    } kinds[] = {{biv::arc::KindLha, ".lzh"}, {biv::arc::KindCab, ".cab"}, {biv::arc::KindTar, ".tar.gz"},
                 {biv::arc::Kind7z, ".7z"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.suffix);
        const QString box = home + "/box" + k.suffix + "/";
        writeTree(box, {{"a.txt", "first"}, {"b.txt", "second"}});
        biv::arc::PackRequest req;
        req.kind = k.kind;
        req.archive = box + "pack" + k.suffix;
        req.base = box;
        req.names = {"a.txt"};
        QString output;
        ASSERT_EQ(biv::arc::Pack(req, &output), 0) << output.toStdString();
        // The folder's files, by the folder and by name: the archive is among them both ways.
        req.action = biv::arc::PackRequest::Move;
        req.names = {"./", QString("pack") + k.suffix};
        ASSERT_EQ(biv::arc::Pack(req, &output), 0) << output.toStdString();
        ASSERT_TRUE(QFileInfo::exists(req.archive));
        EXPECT_EQ(QDir(box).entryList(QDir::Files | QDir::Hidden), QStringList{QString("pack") + k.suffix});
        EXPECT_EQ(extractWith("bsdtar", {"-xf", req.archive}, home + "/out" + k.suffix),
                  (QMap<QString, QByteArray>{{"a.txt", "first"}, {"b.txt", "second"}}));
    }
}
