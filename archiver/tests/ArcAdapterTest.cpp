// The adapters' texts: entry records, error messages, command lines, the ACE
// selection rules, the old ZIP listing, and the output buffer rules.
#include "ArcTestSupport.h"
#include "cUnArc.h"
#include "mArcMain.h"
#include "mUnPack.h"

#include "archive/ArcLibrary.h"
#include "archive/ArcNames.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace biv::arc;

// Converts to std::string so that gtest prints both sides as readable text when an expectation
// fails.
static std::string s(const QString& q) {
    return q.toStdString();
}

// Each raw archive name must come out as a relative, slash-separated path. Drive letters, leading
// slashes, server prefixes, "." and ".." parts are dropped rather than resolved: "a/./b/../c"
// keeps b and gives "a/b/c". A name with a newline, or one made only of "..", cleans to an empty
// string.
TEST(ArcNames, CleaningTable) {
    const struct {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"docs/manual/intro.txt", "docs/manual/intro.txt"},
        {"docs\\manual\\intro.txt", "docs/manual/intro.txt"},
        {"../../etc/passwd", "etc/passwd"},
        {"/etc/passwd", "etc/passwd"},
        {"\\\\server\\share\\x", "server/share/x"},
        {"C:\\Windows\\win.ini", "Windows/win.ini"},
        {"C:win.ini", "win.ini"},
        {"a/./b/../c", "a/b/c"},
        {"dir/", "dir"},
        {"..", ""},
        {"bad\nname", ""},
        {"ünï cödé.txt", "ünï cödé.txt"},
    };
    // The raw name is streamed after a failure, so the failing row can be seen.
    for (const auto& c : cases)
        EXPECT_EQ(s(CleanEntryName(QString::fromUtf8(c.raw))), c.clean) << c.raw;
    // IsCleanEntryName accepts a trailing slash (a folder entry) but not a ".." part or a leading
    // slash.
    EXPECT_TRUE(IsCleanEntryName("a/b.txt"));
    EXPECT_TRUE(IsCleanEntryName("a/"));
    EXPECT_FALSE(IsCleanEntryName("../b.txt"));
    EXPECT_FALSE(IsCleanEntryName("/b.txt"));
}

TEST(ArcNames, SelectionPatterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool wanted;
    } cases[] = {
        {"*.*", "a/b/c", true},
        {"docs/*.*", "docs/x/y.txt", true},
        {"docs/*.*", "docsx/y.txt", false},
        {"docs", "docs/a.txt", true},
        {"*.txt", "deep/a.TXT", true},
        {"*.txt", "a.bin", false},
        {"readme.txt", "readme.txt", true},
        {"readme.txt", "x/readme.txt", false},
        {"d\\e.txt", "d/e.txt", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*.t?t", "x/a.b.TXT", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*x", "", false},
        // Many stars: each one counts, and a name that almost matches is turned down at once.
        {"*a*b*c*d*e*f*g*h*i*j*k*l*m*n*o*p*q*", "qponmlkjihgfedcbaabcdefghijklmnop", false},
        {"*a*b*c*d*e*f*g*h*i*j*k*l*m*n*o*p*q*", "aabbccddeeffgghhiijjkkllmmnnooppqq", true},
        {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    // EntryWanted takes a list of patterns; each case here passes a list of one.
    for (const auto& c : cases)
        EXPECT_EQ(EntryWanted({QString::fromUtf8(c.pattern)}, QString::fromUtf8(c.name)), c.wanted)
            << c.pattern << " " << c.name;
    // Double spaces separate nothing. Quotes keep "C:\A B\x.cab" as one argument, and a quoted
    // empty pair still gives an empty argument.
    EXPECT_EQ(SplitCommandLine(" -x  \"C:\\A B\\x.cab\" out/ \"\" *.*"),
              (QStringList{"-x", "C:\\A B\\x.cab", "out/", "", "*.*"}));
}

// The stored ratio is in tenths of a percent (523 shows as "52.3%"). Date and time are in DOS
// packed form: year-1980 in the top bits, and time seconds halved. So 2 stored gives "18:30:04",
// and the year shows as years since 1900, giving 105.
TEST(ArcAdapter, EntryRecordFromTheInformationRecord) {
    ArcInfo info;
    info.name = "docs/manual/intro.txt";
    info.original = 12345;
    info.packed = 6458;
    info.ratio = 523;
    info.date = static_cast<quint16>(((2005 - 1980) << 9) | (5 << 5) | 12);
    info.time = static_cast<quint16>((18 << 11) | (30 << 5) | 2);
    info.crc = 0x12AB3C4D;
    info.attr = "-RW-r--r--";
    info.method = QString("deflated") + QChar(0) + "junk";
    // The second argument is the date separator. The third is a width limit on the type text: 0
    // leaves it whole, 5 cuts "deflated" to "defla". The method text is cut at its first NUL, so
    // "junk" never shows.
    EntryRecord r = cArcAdapter::MakeRecord(info, '-', 0);
    // The folder part uses backslashes and keeps its trailing one. Sizes get thousands commas.
    // Only the low 16 bits of the CRC show, as four hex digits. The attribute keeps its first four
    // characters, lowercased.
    EXPECT_EQ(s(r.FilePath), "docs\\manual\\");
    EXPECT_EQ(s(r.FileName), "intro.txt");
    EXPECT_EQ(s(r.FileOriginal), "12,345");
    EXPECT_EQ(s(r.FilePacked), "6,458");
    EXPECT_EQ(s(r.FileRatio), "52.3%");
    EXPECT_EQ(s(r.FileDate), "105-05-12");
    EXPECT_EQ(s(r.FILETIME), "18:30:04");
    EXPECT_EQ(s(r.FileAttr), "-rw-");
    EXPECT_EQ(s(r.FileType), "deflated");
    EXPECT_EQ(s(r.FileCRC), "3C4D");
    EXPECT_EQ(s(cArcAdapter::MakeRecord(info, '/', 5).FileDate), "105/05/12");
    EXPECT_EQ(s(cArcAdapter::MakeRecord(info, '-', 5).FileType), "defla");

    // A folder entry gives an empty file name and an empty size, and a CRC of 5 is zero-padded to
    // "0005". A name with no folder gets the root path "\".
    info.name = "docs/";
    info.original = 0;
    info.crc = 5;
    r = cArcAdapter::MakeRecord(info, '-', 0);
    EXPECT_EQ(s(r.FilePath), "docs\\");
    EXPECT_EQ(s(r.FileName), "");
    EXPECT_EQ(s(r.FileOriginal), "");
    EXPECT_EQ(s(r.FileCRC), "0005");
    info.name = "readme";
    EXPECT_EQ(s(cArcAdapter::MakeRecord(info, '-', 0).FilePath), "\\");

    EXPECT_EQ(s(FolderOfEntry("\\a.txt")), "");
    EXPECT_EQ(s(FolderOfEntry("dir/sub/a.txt")), "dir\\sub");
    EXPECT_EQ(s(LastComponent("c:dir/x")), "x");
    EXPECT_EQ(s(SizeText(1234567890123ULL)), "1,234,567,890,123");
    // The years-since-1900 form is reduced to two digits and the separator becomes "/". A date
    // already in two-digit form passes through unchanged.
    EXPECT_EQ(s(ReadDateAsYyMmDd("105-05-12")), "05/05/12");
    EXPECT_EQ(s(ReadDateAsYyMmDd("98/12/31")), "98/12/31");
}

TEST(ArcAdapter, AceRecordAndSelection) {
    ArcInfo info;
    info.name = "docs/a.txt";
    info.original = 1000;
    info.packed = 300;
    info.attr = "32";
    info.method = "LZ77";
    info.date = static_cast<quint16>(((2024 - 1980) << 9) | (3 << 5) | 9);
    info.time = static_cast<quint16>((18 << 11) | (30 << 5));
    // With only the sizes set, the expected ratio is the share saved: 300 packed of 1000 gives
    // 70.0%. A size of 0 gives 100.0%, with no division fault.
    EntryRecord r = cUnAce::MakeRecord(info);
    EXPECT_EQ(s(r.FileRatio), "70.0%");
    EXPECT_EQ(s(r.FileDate), "124-03-09");
    EXPECT_EQ(s(r.FILETIME), "18:30:00");
    EXPECT_EQ(s(r.FileAttr), "32");
    EXPECT_EQ(s(r.FilePath), "docs\\");
    EXPECT_EQ(s(r.FileName), "a.txt");
    info.original = 0;
    EXPECT_EQ(s(cUnAce::MakeRecord(info).FileRatio), "100.0%");

    EXPECT_TRUE(cUnAce::Wanted("*.*", "x/y"));
    EXPECT_TRUE(cUnAce::Wanted("*.txt", "docs/A.TXT"));
    EXPECT_FALSE(cUnAce::Wanted("*.txt", "docs/a.bin"));
    const QString list = cUnAce::PrepareList("\"docs/*.*\"\r\nreadme\r\n");
    EXPECT_EQ(s(list), "docs\r\nreadme\r\n");
    EXPECT_TRUE(cUnAce::Wanted(list, "docs/deep/a.txt"));
    EXPECT_TRUE(cUnAce::Wanted(list, "readme"));
    EXPECT_FALSE(cUnAce::Wanted(list, "Docs/a.txt")); // the list is matched case-sensitively
    EXPECT_FALSE(cUnAce::Wanted(list, "readme.txt"));
}

// Code 0 gives no text. A code with no message of its own is shown in hex after an H, and 0x8010
// adds a second line.
TEST(ArcAdapter, ErrorTexts) {
    EXPECT_EQ(s(ErrStringOf(0)), "");
    EXPECT_EQ(s(ErrStringOf(0x802C)), "Can not write back to temporary archive file");
    EXPECT_EQ(s(ErrStringOf(0x8010)), "Unknown return code 'H8010'\r\nMaybe nothing to do.");
    EXPECT_EQ(s(ErrStringOf(0x8021)),
              "FindFirst() called before archive\r\nfile handle assigned by OpenArchive()");
    for (int code : {0x8008, 0x8009, 0x800A, 0x800B, 0x8011})
        EXPECT_TRUE(ErrStringOf(code).startsWith("Unknown return code 'H")) << code;
}

// The archive path is quoted only when it contains a space. The target folder is trimmed, given a
// trailing separator in its own style, and quoted if it has a space. The list argument, "*.*" or
// an "@" file, passes through as given.
TEST(ArcAdapter, ExtractionCommandLine) {
    EXPECT_EQ(s(mUnPack::ExtractionCommandLine(" -x -v", "C:\\A B\\x.cab", "C:\\out", "*.*")),
              " -x -v \"C:\\A B\\x.cab\" C:\\out\\ *.*");
    EXPECT_EQ(s(mUnPack::ExtractionCommandLine(" xvfo", "/h/a.tgz", " /h/my out ", "@/t/BIV1")),
              " xvfo /h/a.tgz \"/h/my out/\" @/t/BIV1");
}

TEST(ArcAdapter, OldZipListingAndCommandErrors) {
    biv::test::TestHome* home = biv::test::TestHome::current();
    const QString src = home->work() + "/src";
    arctest::writeTree(src, {{"a b.txt", "one"}, {"d/e.txt", "two two"}});
    const QString archive = home->work() + "/t.zip";
    ASSERT_EQ(arctest::run(biv::test::findProgram("zip"), {"-q", "-r", archive, "."}, src).exitCode, 0);
    cUnZip zip;
    zip.SetCommandLine("-l " + archive);
    ASSERT_EQ(zip.ReturnCode(), 0);
    QList<EntryRecord> entries;
    // The parser is fed the text of the old "-l" listing. The folder "d/" counts as an entry of
    // size 0, so three entries result from two files.
    ASSERT_TRUE(cArcAdapter::ParseOldListing(zip.OutPut(), &entries)) << s(zip.OutPut());
    ASSERT_EQ(entries.size(), 3);
    QStringList names;
    for (const EntryRecord& e : entries)
        names << e.FilePath + e.FileName + "=" + e.FileOriginal;
    names.sort();
    EXPECT_EQ(names, (QStringList{"\\a b.txt=3", "d\\=0", "d\\e.txt=7"}));
    // A listing without its closing line fails.
    EXPECT_FALSE(cArcAdapter::ParseOldListing(zip.OutPut().left(zip.OutPut().indexOf("\n--------------") + 1),
                                              &entries));

    // With a small buffer the report is cut and marked.
    for (int i = 0; i < 8; ++i)
        arctest::writeTree(src, {{QString("more/file number %1.txt").arg(i), "x"}});
    // The archive now holds eight more files, enough to overflow the report once the count limit
    // is 0.
    ASSERT_EQ(arctest::run(biv::test::findProgram("zip"), {"-q", "-r", archive, "."}, src).exitCode, 0);
    zip.SetMaxFileCount(0);
    zip.SetCommandLine("-l " + archive);
    EXPECT_TRUE(zip.OutPut().endsWith("\n[More...]"));
    // The cut report keeps four lines of 81 characters each and then the 10-character
    // "\n[More...]" marker.
    EXPECT_EQ(zip.OutPut().size(), 4 * 81 + 10);

    // An unknown switch gives 0x801C, "Illegal command" and an empty report. A missing archive
    // gives its own error text, while CommandLine() still returns the text as it was set.
    zip.SetCommandLine("-q " + archive);
    EXPECT_EQ(zip.ReturnCode(), 0x801C);
    EXPECT_EQ(s(zip.ErrString()), "Illegal command");
    EXPECT_EQ(s(zip.OutPut()), "");
    zip.SetCommandLine("-x " + home->work() + "/missing.zip " + home->work() + "/o/ *.*");
    EXPECT_EQ(s(zip.ErrString()), "Can not open archive file");
    EXPECT_EQ(s(zip.CommandLine()), s("-x " + home->work() + "/missing.zip " + home->work() + "/o/ *.*"));

    // The ARJ adapter keeps one state for the whole process.
    cUnARJ one, two;
    // The command is set through one instance and its result is read through the other, which
    // proves the two share their state.
    one.SetCommandLine("q nothing");
    EXPECT_EQ(two.ReturnCode(), 0x801C);
    EXPECT_EQ(s(two.CommandLine()), "q nothing");
}

TEST(ArcLibraryCalls, OpenFindAndClose) {
    biv::test::TestHome* home = biv::test::TestHome::current();
    const QString src = home->work() + "/src";
    arctest::writeTree(src, {{"a.txt", "one"}, {"d/b.txt", "two"}, {"d/c.bin", "three"}});
    const QString archive = home->work() + "/t.tar";
    ASSERT_EQ(
        arctest::run(biv::test::findProgram("bsdtar"), {"-cf", archive, "-C", src, "a.txt", "d"}).exitCode,
        0);
    // The handle protocol: FindFirst on a handle never opened, and FindNext before FindFirst, each
    // return their own error. After CloseArchive the handle is unknown again.
    ArcLibrary lib(KindTar);
    ArcInfo rec;
    EXPECT_EQ(lib.FindFirst(12345, "*.*", &rec), ErrNoHandle);
    const int h = lib.OpenArchive(archive, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(lib.FindNext(h, &rec), ErrNoFindFirst);
    QStringList names;
    // Only names matching "*.txt" are returned, in archive order, so "d/c.bin" is skipped.
    for (int rc = lib.FindFirst(h, "*.txt", &rec); rc == 0; rc = lib.FindNext(h, &rec))
        names << rec.name;
    EXPECT_EQ(names, (QStringList{"a.txt", "d/b.txt"}));
    EXPECT_EQ(lib.CloseArchive(h), 0);
    EXPECT_EQ(lib.FindNext(h, &rec), ErrNoHandle);
    // A missing archive opens as handle 0, the same value the earlier check treats as failure.
    EXPECT_EQ(lib.OpenArchive(home->work() + "/none.tar", 0), 0);
    EXPECT_GE(lib.GetVersion(), 53);
    EXPECT_FALSE(lib.GetRunning());
}
