// Listing and extracting every archive kind made by the real tools, byte for byte.
#include "ArcTestSupport.h"
#include "cUnArc.h"
#include "mArcMain.h"
#include "mUnPack.h"

#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

using namespace arctest;

namespace {

// Computes CRC-32 bit by bit: the register starts at all ones, and the result is inverted at the
// end. This gives the same value as zlib's crc32(0, ...), so the ASCII text "123456789" yields
// CBF43926.
quint32 crc32Of(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= static_cast<uchar>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Keeps the first path component of each key, drops duplicates through the set and sorts the
// result. Keys "docs/notes.txt" and "docs/manual/intro.bin" both reduce to the single entry
// "docs".
QStringList topNames(const QMap<QString, QByteArray>& tree) {
    QSet<QString> s;
    for (const QString& k : tree.keys())
        s.insert(k.section(QLatin1Char('/'), 0, 0));
    QStringList l(s.begin(), s.end());
    l.sort();
    return l;
}

// One archive kind under test: how to build it with an outside tool and how the program under test
// is told to read and extract it.
struct KindCase {
    const char* label;
    const char* fileName;
    // An mArcMain kind constant. It picks the adapter in MakeAdapter and the per-kind branches in
    // the tests.
    int mode;
    const char* command; // the browser's extraction command with folders
    // Builds an archive of the source folder at the given path. The returned Run's exitCode and
    // output are checked in SetUp.
    std::function<Run(const QString& src, const QString& archive)> make;
};

QString tool(const char* name) {
    return biv::test::findProgram(QString::fromLatin1(name));
}

// No Debian tool writes RAR or ACE: a short generator of ours writes stored entries.
arctest::Run generate(const char* script, const QString& src, const QString& archive) {
    // The two folder names come first, then every file key. The script receives the archive path,
    // the source folder and then these names, so each generated archive holds the sample files
    // plus two folder entries.
    QStringList names{"docs/", "docs/manual/"};
    names += sampleTree().keys();
    return arctest::run(biv::test::systemPython(),
                        QStringList{QString(BIV_SOURCE_DIR) + "/archiver/tests/" + script, archive, src} +
                            names);
}

// Every entry runs through every ArchiveKinds test. The zip, lha, cab and arj tools get src as
// their working folder, so the stored names are relative to it.
const KindCase kCases[] = {
    {"zip", "t.zip", mArcMain::ArcZip, " -x -i --j",
     [](const QString& src, const QString& a) {
         // -r recurses and -q silences output; "." from inside src stores paths without the src
         // prefix.
         return run(tool("zip"), {"-r", "-q", a, "."}, src);
     }},
    {"tar", "t.tar", mArcMain::ArcTar, " xvfo",
     [](const QString& src, const QString& a) {
         return run(tool("bsdtar"), {"-cf", a, "-C", src, "."});
     }},
    {"tgz", "t.tgz", mArcMain::ArcTar, " xvfo",
     [](const QString& src, const QString& a) {
         // Unlike the plain tar case, this lists the top-level names ("docs", "readme.txt", ...)
         // instead of ".".
         return run(tool("bsdtar"), QStringList{"-czf", a, "-C", src} + topNames(sampleTree()));
     }},
    {"tbz2", "t.tar.bz2", mArcMain::ArcTar, " xvfo",
     [](const QString& src, const QString& a) {
         return run(tool("bsdtar"), {"-cjf", a, "-C", src, "."});
     }},
    {"lha", "t.lzh", mArcMain::ArcLha, " x -a1 -c1 -f1 -jp1 -+",
     [](const QString& src, const QString& a) {
         return run(tool("jlha"), QStringList{"a", a} + topNames(sampleTree()), src);
     }},
    {"cab", "t.cab", mArcMain::ArcCab, " -x -v",
     [](const QString& src, const QString& a) {
         return run(tool("gcab"), QStringList{"-c", "-z", a} + sampleTree().keys(), src);
     }},
    {"rar", "t.rar", mArcMain::ArcRar, " -x -u ",
     [](const QString& src, const QString& a) { return generate("make_rar.py", src, a); }},
    {"arj", "t.arj", mArcMain::ArcArj, " x -i- -y+ -!@",
     [](const QString& src, const QString& a) {
         return run(tool("arj"), QStringList{"a", "-y", a} + sampleTree().keys(), src);
     }},
};

// Lets googletest print a parameter as its label in failure output instead of raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.label;
}

// Filters kCases in their declared order. Captureless lambdas convert to the function pointer
// taken here.
std::vector<KindCase> casesWhere(bool (*keep)(const KindCase&)) {
    std::vector<KindCase> out;
    for (const KindCase& c : kCases)
        if (keep(c))
            out.push_back(c);
    return out;
}

class ArchiveKinds : public ::testing::TestWithParam<KindCase> {
protected:
    // The order matters: the tree must exist before the archive is made, and the temp folder is
    // set first so that later checks can require it to be empty. A failed ASSERT here stops the
    // test before its body runs.
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        src = home + "/src";
        writeTree(src, sampleTree());
        mArcMain::SetTempDir(home + "/tmp");
        messages.install();
        archive = home + "/" + GetParam().fileName;
        const arctest::Run r = GetParam().make(src, archive);
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        ASSERT_TRUE(QFileInfo(archive).isFile());
    }
    QString home, src, archive;
    // Collects the messages the code under test would show; the tests require shown to stay empty
    // unless a message is expected.
    Messages messages;
};

} // namespace

TEST_P(ArchiveKinds, ListsEveryEntryWithPathSizeAndDate) {
    auto adapter = MakeAdapter(GetParam().mode);
    ASSERT_TRUE(adapter);
    adapter->SetCursorMode(false);
    adapter->SetBackGroundMode(true);
    EXPECT_TRUE(adapter->CheckArchive(archive));
    // The count includes folder entries, which the loop below skips by their empty name.
    const int count = adapter->SetArcFile(archive);
    ASSERT_GT(count, 0) << messages.all().toStdString();
    const auto tree = sampleTree();
    QMap<QString, QString> sizes; // "path\name" -> FileOriginal
    for (int i = 0; i < count; ++i) {
        if (adapter->FileName(i).isEmpty())
            continue; // a folder entry
        // A path of a single backslash marks an entry at the top level and becomes an empty
        // prefix.
        const QString path = adapter->FilePath(i) == "\\" ? QString() : adapter->FilePath(i);
        const QString name = QString(path + adapter->FileName(i)).replace('\\', '/');
        // Sizes are kept as the adapter's display text: grouped with commas ("153,600"), and empty
        // for an empty file.
        sizes[name] = adapter->FileOriginal(i);
        // ZIP and ARJ store each file's CRC-32.
        if (GetParam().mode == mArcMain::ArcZip || GetParam().mode == mArcMain::ArcArj) {
            // Formats the CRC in uppercase hex and compares only its last four digits. For
            // 0x1A2B3C4D the text "1A2B3C4D" gives "3C4D"; padding to four makes a small value
            // like 0x5 read "0005".
            const QString hex =
                QString::number(crc32Of(tree.value(name)), 16).toUpper().rightJustified(4, '0');
            EXPECT_EQ(adapter->FileCRC(i), hex.right(4)) << name.toStdString();
        }
        // Only the ZIP listing is checked for the name of the compression method.
        if (GetParam().mode == mArcMain::ArcZip && name == "docs/manual/intro.bin") {
            EXPECT_EQ(adapter->FileType(i), "deflated");
        }
        // The packed size is the stored compressed size, not the original one again.
        if ((GetParam().mode == mArcMain::ArcZip || GetParam().mode == mArcMain::ArcLha) &&
            name == "docs/manual/intro.bin") {
            // Commas are removed before parsing, since toInt would fail on "12,345".
            const int packed = adapter->FilePacked(i).remove(',').toInt();
            EXPECT_GT(packed, 0);
            EXPECT_LT(packed, 153600);
            // Packed over original in tenths of a percent, rounded half up by adding half the
            // divisor before dividing. For packed 100: (100000 + 76800) / 153600 = 1, shown as
            // "0.1%".
            const qint64 tenths = (qint64(packed) * 1000 + 153600 / 2) / 153600;
            EXPECT_EQ(adapter->FileRatio(i), QString::number(tenths / 10.0, 'f', 1) + "%");
        }
        // Every kind must supply an 8-character time and a 4-character CRC, whether or not the CRC
        // is checked above.
        EXPECT_EQ(adapter->FILETIME(i).size(), 8);
        EXPECT_EQ(adapter->FileCRC(i).size(), 4);
    }
    // QMap keys come out sorted, so equal key lists mean no file is missing and none is extra.
    ASSERT_EQ(sizes.keys(), tree.keys()) << messages.all().toStdString();
    EXPECT_EQ(sizes["docs/manual/intro.bin"], "153,600");
    EXPECT_EQ(sizes["empty.dat"], "");
    EXPECT_EQ(sizes["readme.txt"], "15");
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.all().toStdString();
}

TEST_P(ArchiveKinds, ExtractsEverythingByteForByte) {
    const QString target = home + "/out";
    QDir().mkpath(target);
    // The "*.*" mask asks for everything; the first argument is 0 in every call here.
    ASSERT_TRUE(mUnPack::RunExtraction(0, GetParam().command, archive, target, "*.*"))
        << messages.all().toStdString();
    // readTree gives path-to-content maps, so this compares both the file layout and every byte.
    EXPECT_EQ(readTree(target), sampleTree());
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.all().toStdString();
    // Files keep their stored modification time (DOS times have two-second steps).
    const qint64 stored = QFileInfo(src + "/docs/notes.txt").lastModified().toSecsSinceEpoch();
    // Allows the two-second step of DOS times in either direction.
    EXPECT_NEAR(QFileInfo(target + "/docs/notes.txt").lastModified().toSecsSinceEpoch(), stored, 2);
    // Nothing is left behind in the work folder but the folder itself.
    EXPECT_TRUE(
        QDir(home + "/tmp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

// Every kind writes files by one rule: the stored mode (0666 when the archive keeps none),
// less what the umask takes away. The sources are 0644; under umask 027 that is 0640.
TEST_P(ArchiveKinds, ExtractedFilesFollowTheUmask) {
    ::umask(027);
    const QString target = home + "/modes";
    QDir().mkpath(target);
    ASSERT_TRUE(mUnPack::RunExtraction(0, GetParam().command, archive, target, "*.*"))
        << messages.all().toStdString();
    QDirIterator it(target, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // The folders get 0777 less 027, which is 0750; the files get 0640 as stated above.
        const mode_t expected = S_ISDIR(st.st_mode) ? 0750 : 0640;
        EXPECT_EQ(st.st_mode & 07777, expected) << path.toStdString();
        // S_ISREG counts 1 per regular file, so the total must equal the number of sample files
        // with no strays.
        files += S_ISREG(st.st_mode);
    }
    EXPECT_EQ(files, sampleTree().size());
}

// One tar flavour is enough for the selection.
class ArchiveSelection : public ArchiveKinds {};
// This drops tgz and tbz2. The name generator makes test names end in the label, such as "/zip".
INSTANTIATE_TEST_SUITE_P(RealTools, ArchiveSelection, ::testing::ValuesIn(casesWhere([](const KindCase& c) {
                             return c.mode != mArcMain::ArcTar || QString(c.label) == "tar";
                         })),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(ArchiveSelection, ExtractsASelectionFromAListFile) {
    const QString target = home + "/sel";
    QDir().mkpath(target);
    // One CRLF-separated name per line, with the name that holds a space in quotes. An empty
    // result means the list file could not be made.
    const QString list = mUnPack::MakeListFile("docs/*.*\r\n\"with space.txt\"\r\n");
    ASSERT_FALSE(list.isEmpty());
    QString command = GetParam().command;
    // Only tar gets "a" appended to its command before it reads a list file.
    if (GetParam().mode == mArcMain::ArcTar)
        command += "a";
    // The "@" prefix passes the list file in place of a mask.
    ASSERT_TRUE(mUnPack::RunExtraction(0, command, archive, target, "@" + list))
        << messages.all().toStdString();
    const auto got = readTree(target);
    EXPECT_EQ(got.keys(), (QStringList{"docs/manual/intro.bin", "docs/notes.txt", "with space.txt"}));
    EXPECT_EQ(got.value("docs/manual/intro.bin"), sampleTree().value("docs/manual/intro.bin"));
}

// Tar has no form without folders.
class ArchiveFlat : public ArchiveKinds {};
INSTANTIATE_TEST_SUITE_P(RealTools, ArchiveFlat, ::testing::ValuesIn(casesWhere([](const KindCase& c) {
                             return c.mode != mArcMain::ArcTar;
                         })),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(ArchiveFlat, ExtractsWithoutFoldersWhenAsked) {
    // The extraction dialog's form of the command without "Use folder name".
    QString command = GetParam().command;
    // Each kind turns its folder-keeping command into the flat form in its own way; tar has no
    // case, so it fails.
    switch (GetParam().mode) {
    case mArcMain::ArcZip:
        command.replace(" --j", " -j");
        break;
    case mArcMain::ArcCab:
        command += " -j";
        break;
    case mArcMain::ArcRar:
        command.replace(" -x", " -e");
        break;
    case mArcMain::ArcArj:
    case mArcMain::ArcLha:
        // Replaces the leading " x" with " e": " x -a1 ..." becomes " e -a1 ...".
        command.replace(0, 2, " e");
        break;
    default:
        FAIL() << "no form without folders for " << GetParam().label;
    }
    const QString target = home + "/flat";
    QDir().mkpath(target);
    ASSERT_TRUE(mUnPack::RunExtraction(0, command, archive, target, "*.*")) << messages.all().toStdString();
    const auto got = readTree(target);
    // In the flat form the nested file lands directly in the target folder.
    EXPECT_EQ(got.value("intro.bin"), sampleTree().value("docs/manual/intro.bin"));
    EXPECT_EQ(got.value("notes.txt"), "nested notes\n");
    EXPECT_FALSE(QFileInfo::exists(target + "/docs"));
}

TEST_P(ArchiveKinds, KeepsExistingFilesUnlessOverwriteIsGiven) {
    const QString target = home + "/keep";
    // Puts a conflicting readme.txt in place before extraction.
    writeTree(target, {{"readme.txt", "mine"}});
    // No question can be asked here: the existing file is kept and the rest extracted.
    ASSERT_TRUE(mUnPack::RunExtraction(
        0, GetParam().mode == mArcMain::ArcArj ? " x -i- -!@" : GetParam().command, archive, target, "*.*"));
    const auto got = readTree(target);
    if (GetParam().mode == mArcMain::ArcTar)
        EXPECT_EQ(got.value("readme.txt"), "Read me first.\n"); // tar replaces files
    else
        EXPECT_EQ(got.value("readme.txt"), "mine");
    EXPECT_EQ(got.value("docs/notes.txt"), "nested notes\n");
}

// Runs the ArchiveKinds tests once per kCases entry, named by label; the derived fixtures have
// their own narrower instantiations above.
INSTANTIATE_TEST_SUITE_P(RealTools, ArchiveKinds, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(GeneratedArchives, RarIsReadByTheIndependentTool) {
    const QString home = biv::test::TestHome::current()->work();
    writeTree(home + "/src", sampleTree());
    ASSERT_EQ(generate("make_rar.py", home + "/src", home + "/t.rar").exitCode, 0);
    // bsdtar lists RAR archives, so it serves as a second reader of the generated file.
    const arctest::Run listed = arctest::run(tool("bsdtar"), {"-tf", home + "/t.rar"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains("docs/manual/intro.bin"));
    EXPECT_TRUE(listed.output.contains("ünïcödé name.txt"));
}

// RAR rows carry the stored CRC and packed size, not placeholders.
TEST(GeneratedArchives, RarRowsShowTheStoredCrcAndPackedSize) {
    const QString home = biv::test::TestHome::current()->work();
    writeTree(home + "/src", sampleTree());
    ASSERT_EQ(generate("make_rar.py", home + "/src", home + "/t.rar").exitCode, 0);
    cUnRAR rar;
    // Plus two for the "docs/" and "docs/manual/" entries that generate adds.
    ASSERT_EQ(rar.SetArcFile(home + "/t.rar"), sampleTree().size() + 2); // and two folders
    int checked = 0;
    for (int i = 0; i < rar.Count(); ++i) {
        // Leading slashes are stripped so that the names match the sample keys; entries not in the
        // tree, such as the folders, are skipped below.
        QString rel = QString(rar.FilePath(i) + rar.FileName(i)).replace('\\', '/');
        while (rel.startsWith('/'))
            rel.remove(0, 1);
        if (!sampleTree().contains(rel))
            continue;
        const QByteArray data = sampleTree().value(rel);
        // zlib's crc32 seeded with 0 gives the standard CRC-32 of the file.
        const quint32 crc = static_cast<quint32>(
            crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
        EXPECT_EQ(rar.FileCRC(i), CrcText(crc)) << rel.toStdString();
        // The generator stores entries uncompressed, so the packed size equals the original size.
        EXPECT_EQ(rar.FilePacked(i), SizeText(data.size())) << rel.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, sampleTree().size());
}

TEST(GeneratedArchives, AceListing) {
    const QString home = biv::test::TestHome::current()->work();
    writeTree(home + "/src", sampleTree());
    const QString archive = home + "/t.ace";
    ASSERT_EQ(generate("make_ace.py", home + "/src", archive).exitCode, 0);
    Messages messages;
    messages.install();
    cUnAce ace;
    EXPECT_TRUE(ace.CheckArchive(archive));
    // Folders show only through the paths of their files.
    ASSERT_EQ(ace.SetArcFile(archive), sampleTree().size());
    QStringList names;
    for (int i = 0; i < ace.Count(); ++i) {
        names << ace.FilePath(i) + ace.FileName(i);
        EXPECT_EQ(ace.FileType(i), "STORED");
        EXPECT_EQ(ace.FileAttr(i), "32");
    }
    names.sort();
    // After sorting, the top-level names with their leading backslash come before the names under
    // docs.
    EXPECT_EQ(names, (QStringList{"\\empty.dat", "\\readme.txt", "\\with space.txt", "\\ünïcödé name.txt",
                                  "docs\\manual\\intro.bin", "docs\\notes.txt"}));
    EXPECT_TRUE(messages.shown.isEmpty());

    // A damaged header is refused with the kind's message.
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Overwrites two bytes at offset 40 so that the archive no longer passes the checks below.
    f.seek(40);
    f.write("XX");
    f.close();
    EXPECT_FALSE(ace.CheckArchive(archive));
    EXPECT_EQ(ace.SetArcFile(archive), 0);
    // Across both calls on the damaged file, exactly one message is shown.
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).title, "ACE Message");
    EXPECT_EQ(messages.shown.at(0).text, "Can not open '" + archive + "' (corrupted archive) !");
}

TEST(SingleFiles, GzipOfOneFileListsAndExtractsUnderItsOwnName) {
    const QString home = biv::test::TestHome::current()->work();
    // gzip -k keeps notes.txt and writes notes.txt.gz beside it.
    writeTree(home, {{"notes.txt", "just one compressed file\n"}});
    ASSERT_EQ(arctest::run(tool("gzip"), {"-k", home + "/notes.txt"}).exitCode, 0);
    cUnTar tar;
    // A lone gzip file lists as a single entry named after the file without ".gz".
    ASSERT_EQ(tar.SetArcFile(home + "/notes.txt.gz"), 1);
    EXPECT_EQ(tar.FileName(0), "notes.txt");
    EXPECT_EQ(tar.FileType(0), "gzip");
    ASSERT_TRUE(mUnPack::RunExtraction(0, " xvfo", home + "/notes.txt.gz", home + "/out", "*.*"));
    EXPECT_EQ(readTree(home + "/out").value("notes.txt"), "just one compressed file\n");
}

TEST(GeneratedArchives, AceExtractionThroughUnace) {
    const QString home = biv::test::TestHome::current()->work();
    writeTree(home + "/src", sampleTree());
    const QString archive = home + "/t.ace";
    ASSERT_EQ(generate("make_ace.py", home + "/src", archive).exitCode, 0);
    // The independent tool reads our generator's output.
    const arctest::Run tested = arctest::run(tool("unace"), {"t", archive});
    ASSERT_EQ(tested.exitCode, 0) << tested.output.toStdString();
    // The expected count is the file count plus two, matching the two folder names generate adds.
    ASSERT_EQ(tested.output.count("CRC OK"), sampleTree().size() + 2) << tested.output.toStdString();

    mArcMain::SetTempDir(home + "/tmp");
    Messages messages;
    messages.install();
    // The "-d" command keeps folders, so the result must equal the full tree.
    ASSERT_TRUE(mUnPack::RunExtraction(0, "-d", archive, home + "/all", "*.*"));
    EXPECT_EQ(readTree(home + "/all"), sampleTree());
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.all().toStdString();

    // A listed folder wants everything below it; "*.txt" every name ending so.
    cUnAce ace;
    // The return value is the number of files extracted; with true here the files keep their docs/
    // paths.
    EXPECT_EQ(ace.ACEExtract(archive, home + "/docs", "@" + mUnPack::MakeListFile("docs\r\n"), true), 2);
    EXPECT_EQ(readTree(home + "/docs").keys(), (QStringList{"docs/manual/intro.bin", "docs/notes.txt"}));
    // The uppercase mask still matches the lowercase names. With false the four files land without
    // folders, so the keys have no "docs/" part.
    EXPECT_EQ(ace.ACEExtract(archive, home + "/txt", "*.TXT", false), 4);
    EXPECT_EQ(readTree(home + "/txt").keys(),
              (QStringList{"notes.txt", "readme.txt", "with space.txt", "ünïcödé name.txt"}));
}

// Viewing an entry names it alone, without a line end; so does a name typed for "&Files".
TEST(GeneratedArchives, AceSingleNamesAreExtracted) {
    const QString home = biv::test::TestHome::current()->work();
    writeTree(home + "/src", sampleTree());
    const QString archive = home + "/t.ace";
    ASSERT_EQ(generate("make_ace.py", home + "/src", archive).exitCode, 0);
    mArcMain::SetTempDir(home + "/tmp");
    Messages messages;
    messages.install();
    // A bare name without a trailing line end serves as the mask.
    ASSERT_TRUE(mUnPack::RunExtraction(0, "-d", archive, home + "/view", "docs/notes.txt"));
    EXPECT_EQ(readTree(home + "/view").keys(), QStringList{"docs/notes.txt"});
    // An empty command extracts a single typed name as well.
    ASSERT_TRUE(mUnPack::RunExtraction(0, "", archive, home + "/files", "readme.txt"));
    EXPECT_EQ(readTree(home + "/files").keys(), QStringList{"readme.txt"});
    // The quotes around a name that contains a space are removed before matching.
    ASSERT_TRUE(mUnPack::RunExtraction(0, "-d", archive, home + "/quoted", "\"with space.txt\""));
    EXPECT_EQ(readTree(home + "/quoted").keys(), QStringList{"with space.txt"});
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.all().toStdString();
}
