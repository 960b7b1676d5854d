/*
 * Google Test cases for the path, folder search and version helpers, each working in the TestHome
 * work folder. Most tests are tables that pair inputs with expected outputs, so a failure names
 * the function and the input. File system tests use real links, pipes and a large sparse file.
 * They check that links to folders are not entered, that pipes are never read and that sizes use
 * 64 bits. SearchActive is a global, so each test sets it before a search.
 */
#include "paths/mmFile.h"
#include "paths/mmFileFind.h"
#include "paths/mmFileVersion.h"

#include "testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using biv::test::readFile;
using biv::test::TestHome;
using biv::test::writeFile;

namespace {

struct Row {
    const char* in;
    const char* out;
};

// Runs fn on each row's UTF-8 input and reports the function name and the input with any mismatch.
void expectAll(QString (*fn)(const QString&), std::initializer_list<Row> rows, const char* what) {
    for (const Row& r : rows)
        EXPECT_EQ(fn(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << what << "(" << r.in << ")";
}

QString work() {
    return TestHome::current()->work();
}

} // namespace

TEST(Paths, SplitAndJoinFollowTheSeparatorRule) {
    // The rows follow the separator rule: a text starting with "/" gets "/" even when it holds a
    // backslash, and "C:" has no separator, so it gets none.
    expectAll(AppendSeparator,
              {{"C:", "C:"},
               {"", ""},
               {"C:\\Temp", "C:\\Temp\\"},
               {"C:\\Temp\\", "C:\\Temp\\"},
               {"ftp://host/dir", "ftp://host/dir/"},
               {"/home/user", "/home/user/"},
               {"/home/a\\b", "/home/a\\b/"}, // a Linux name may hold a backslash
               {"/", "/"}},
              "AppendSeparator");
    expectAll(StripSeparator,
              {{"C:\\", "C:\\"},
               {"C:\\a\\", "C:\\a"},
               {"\\\\", "\\\\"},
               {"\\\\server\\", "\\\\server"},
               {"/", "/"},
               {"/home/", "/home"},
               {"name", "name"}},
              "StripSeparator");
    expectAll(
        GetFolderPart,
        {{"C:\\a\\b.txt", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}, {"name", "name"}, {"/usr/bin/ls", "/usr/bin/"}},
        "GetFolderPart");
    expectAll(GetNamePart,
              {{"C:\\a\\", ""},
               {"C:\\a\\b.txt", "b.txt"},
               {"name", "name"},
               {"/tmp/x\\y", "x\\y"},
               {"http://host/page.htm", "page.htm"}},
              "GetNamePart");
    expectAll(GetNameNoExt,
              {{"C:\\a\\.profile", ""}, {"C:\\a\\b.tar.gz", "b.tar"}, {"/opt/README", "README"}},
              "GetNameNoExt");
    // GetExtension reads after the last dot of the whole text, so a dotted folder name gives a
    // tail that holds a backslash, such as "b\c" for "C:\a.b\c".
    expectAll(GetExtension,
              {{"C:\\a.b\\c", "b\\c"},
               {"C:\\Data.old\\readme", "old\\readme"},
               {"/x/file.tar.gz", "gz"},
               {"C:\\x\\", ""},
               {"/x/y.z/", "z"}},
              "GetExtension");
    // A space or a comma causes quoting, and a text that already starts with a quote is left
    // alone.
    expectAll(QuoteIfSpaced,
              {{"C:\\My Files", "\"C:\\My Files\""},
               {"\"C:\\My Files", "\"C:\\My Files"},
               {"a,b", "\"a,b\""},
               {"plain", "plain"}},
              "QuoteIfSpaced");
    EXPECT_EQ(QuoteSingle("X"), "'X'");
    // Everything from the first NUL character on is dropped.
    EXPECT_EQ(TrimAtNull(QString("ab") + QChar(0) + "cd"), "ab");
}

TEST(Paths, ClassifiesAddressesAndNames) {
    const struct {
        bool (*fn)(const QString&);
        const char* name;
        const char* text;
        bool expected;
    } rows[] = {
        {IsDrivePath, "IsDrivePath", "C:\\", true},
        {IsDrivePath, "IsDrivePath", "C:\\Temp", true},
        {IsDrivePath, "IsDrivePath", "/home", true},
        {IsDrivePath, "IsDrivePath", "C:", false},
        {IsDrivePath, "IsDrivePath", "relative/x", false},
        {IsDriveRoot, "IsDriveRoot", "D:\\", true},
        {IsDriveRoot, "IsDriveRoot", "/", true},
        {IsDriveRoot, "IsDriveRoot", "D:\\x", false},
        {IsUncPath, "IsUncPath", "\\\\server", true},
        {IsUncServer, "IsUncServer", "\\\\server", true},
        {IsUncServer, "IsUncServer", "\\\\server\\", true},
        {IsUncServer, "IsUncServer", "\\\\server\\share", false},
        {IsUncSubPath, "IsUncSubPath", "\\\\server\\share", true},
        {IsUncSubPath, "IsUncSubPath", "\\\\server\\", false},
        {IsHttpUrl, "IsHttpUrl", "http://host/", true},
        {IsHttpUrl, "IsHttpUrl", "HTTP://HOST", true},
        {IsHttpUrl, "IsHttpUrl", "https://host/", false},
        {IsFtpUrl, "IsFtpUrl", "ftp://host", true},
        {IsFtpUrl, "IsFtpUrl", "ftpserver", false},
        {IsFtpUrl, "IsFtpUrl", "Ftp.example.org", true},
        {IsUrlShortcut, "IsUrlShortcut", "/x/Site.URL", true},
        {IsUrlShortcut, "IsUrlShortcut", "/x/site.url.txt", false},
        {IsHtmlName, "IsHtmlName", "a.htm", true},
        {IsHtmlName, "IsHtmlName", "A.HTML", true},
        {IsHtmlName, "IsHtmlName", "a.shtml.bak", false},
        {IsArchiveName, "IsArchiveName", "C:\\x\\file.tar.gz", true},
        {IsArchiveName, "IsArchiveName", "/x/a.ZIP", true},
        {IsArchiveName, "IsArchiveName", "/x/a.z", true},
        {IsArchiveName, "IsArchiveName", "/x/a.lha", true},
        {IsArchiveName, "IsArchiveName", "/x/A.LZH", true},
        {IsArchiveName, "IsArchiveName", "/x/a.7z", true},
        {IsArchiveName, "IsArchiveName", "/x/a.tar.zst", true},
        {IsArchiveName, "IsArchiveName", "/x/.zip", false},
        {IsArchiveName, "IsArchiveName", "/x.zip/readme", false},
    };
    // The rows show that a host beginning with "Ftp." counts as an FTP address, case ignored,
    // while "ftpserver" does not. An archive name needs a name before its extension, and the
    // extension must be in the name part.
    for (const auto& r : rows)
        EXPECT_EQ(r.fn(QString::fromUtf8(r.text)), r.expected) << r.name << "(" << r.text << ")";

    // Real folders: a plain folder is no mount point; files and folders are told apart,
    // a link to a folder counts as a folder.
    ASSERT_TRUE(writeFile(work() + "/f.txt", "x"));
    // The link points to the work folder itself, so IsFolderPath must count a link to a folder as
    // a folder.
    ASSERT_EQ(::symlink(qPrintable(work()), qPrintable(work() + "/link")), 0);
    EXPECT_FALSE(IsDriveRoot(work() + "/"));
    EXPECT_TRUE(IsFolderPath(work()));
    EXPECT_TRUE(IsFolderPath(work() + "/link"));
    EXPECT_FALSE(IsFolderPath(work() + "/f.txt"));
    EXPECT_TRUE(IsFilePath(work() + "/f.txt"));
    EXPECT_FALSE(IsFilePath(work() + "/missing"));
    EXPECT_FALSE(IsFilePath(""));
    // Relies on a program named sh being on PATH; a full path to an existing file also counts.
    EXPECT_TRUE(ExistsOnSearchPath("sh"));
    EXPECT_TRUE(ExistsOnSearchPath(work() + "/f.txt"));
    EXPECT_FALSE(ExistsOnSearchPath("no-such-program-here"));
}

TEST(Paths, ResolvesRelativePaths) {
    const struct {
        const char* text;
        const char* cur;
        const char* expected;
    } rows[] = {
        {"..\\x", "C:\\a\\b\\", "C:\\a\\x"},
        {"\\x", "D:\\y\\", "D:\\x"},
        {".\\x", "C:\\a\\", "C:\\a\\x"},
        {"x", "C:\\a\\", "C:\\a\\x"},
        {"..\\..\\x", "C:\\a\\b\\", "C:\\a\\..\\x"}, // only one leading "..\" is resolved
        {"\\\\srv\\share", "C:\\", "\\\\srv\\share"},
        {"E:\\z", "C:\\", "E:\\z"},
        {"", "C:\\", ""},
        {"../x", "/a/b/", "/a/x"},
        {"./x/y", "/a/", "/a/x/y"},
        {"/etc", "/a/", "/etc"},
        {"sub/dir", "/a/", "/a/sub/dir"},
        {"../x", "/", "/x"},
    };
    // The rows cover both separator styles; a parent step taken at the Linux root stays at the
    // root.
    for (const auto& r : rows)
        EXPECT_EQ(ResolvePathFrom(r.text, r.cur), QString(r.expected)) << r.text << " in " << r.cur;

    QDir::setCurrent(work());
    EXPECT_EQ(ResolvePath("x"), QDir::currentPath() + "/x");
    // A drive letter means nothing here, so the current folder of "C:" plus a backslash is the
    // process's current folder with a trailing "/".
    EXPECT_EQ(GetCurrentFolderOf("C:\\"), QDir::currentPath() + "/");
}

TEST(Paths, CompactsLongPaths) {
    const struct {
        const char* text;
        int max;
        const char* expected;
    } rows[] = {
        {"C:\\a\\b\\c\\d", 5, "C:\\a\\...\\c\\d"},
        {"C:\\a\\b\\c\\d\\", 5, "C:\\a\\...\\c\\d\\"},
        {"C:\\abcd", 7, "C:\\abcd"},       // exactly max characters
        {"C:\\a\\b\\c", 3, "C:\\a\\b\\c"}, // four parts stay whole
        {"C:\\aa\\bb\\cc\\dd\\ee\\ff", 15, "C:\\aa\\bb\\...\\ee\\ff"},
        {"C:\\aa\\bb\\cc\\dd\\ee\\ff", 13, "C:\\aa\\...\\ee\\ff"},
        {"/home/user/projects/bivantrol/src/app", 25, "/home/user/.../src/app"},
        {"short", 3, "short"},
    };
    // The rows keep the first parts and the last two parts around "..."; a path of at most max
    // characters stays whole, and so does the four-part row, even above max. Lowering max from 15
    // to 13 drops "bb" from the front.
    for (const auto& r : rows)
        EXPECT_EQ(CompactPath(r.text, r.max), QString(r.expected)) << r.text << " max " << r.max;
}

TEST(Paths, ReadsTextFilesLineByLine) {
    const struct {
        QByteArray content;
        const char* expected;
    } rows[] = {
        {"a", "a\r\n"},
        {"", ""},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
        {"\xc3\xa9t\xc3\xa9", "\u00e9t\u00e9\r\n"},
    };
    // The rows show that LF, CR LF and a lone CR each end a line, that every line including the
    // last gets CR LF, and that the bytes are read as UTF-8.
    for (const auto& r : rows) {
        ASSERT_TRUE(writeFile(work() + "/t.txt", r.content));
        EXPECT_EQ(ReadTextFile(work() + "/t.txt"), QString::fromUtf8(r.expected)) << r.content.toStdString();
    }
    EXPECT_EQ(ReadTextFile(work() + "/missing.txt"), "");
    // A folder reads as empty, just like a missing file.
    EXPECT_EQ(ReadTextFile(work()), "");
}

TEST(Paths, WritesTextFilesWholeOrNotAtAll) {
    const QString file = work() + "/out.txt";
    ASSERT_TRUE(writeFile(file, "old contents"));
    // A 0600 mode is set first so that the check below can tell whether the replacement keeps the
    // old file's permissions.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(WriteTextFile(file, "new\r\ntext"));
    EXPECT_EQ(readFile(file), "new\r\ntext");
    struct stat st {};
    ASSERT_EQ(::stat(qPrintable(file), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the mode is kept

    // Through a link the target changes and the link stays a link.
    ASSERT_EQ(::symlink("out.txt", qPrintable(work() + "/link.txt")), 0);
    EXPECT_TRUE(WriteTextFile(work() + "/link.txt", "via link"));
    EXPECT_TRUE(QFileInfo(work() + "/link.txt").isSymLink());
    EXPECT_EQ(readFile(file), "via link");

    // Failures are reported and leave nothing behind.
    EXPECT_FALSE(WriteTextFile(work() + "/no/such/folder/x.txt", "x"));
    // Three failing cases: a missing parent folder, a folder as the target, and a path below a
    // file. The listing afterwards, hidden names included, shows that no temporary file was left.
    EXPECT_FALSE(WriteTextFile(work(), "x"));
    EXPECT_FALSE(WriteTextFile(file + "/below-a-file", "x"));
    EXPECT_EQ(readFile(file), "via link");
    QStringList left = QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"link.txt", "out.txt"}));
}

// Reading a pipe named like a text file or a shortcut would wait for a writer forever;
// writing through a dangling link would make a file wherever the link points.
TEST(Paths, FileReadersAndWritersKeepToRegularFiles) {
    for (const char* name : {"pipe.txt", "pipe.url", "pipe.desktop"}) {
        const QString path = work() + "/" + name;
        ASSERT_EQ(::mkfifo(qPrintable(path), 0600), 0);
        // Reading runs on another thread so that a blocking read cannot hang the test; the test
        // waits at most three seconds.
        auto read = std::async(std::launch::async, [path] { return ReadTextFile(path) + ReadUrlShortcut(path); });
        const bool returned = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        if (!returned) { // release the reader so the test can end
            // Opening the write end without blocking lets a reader stuck in open go on and see end
            // of file, so the thread finishes before the future's destructor waits for it.
            const int fd = ::open(qPrintable(path), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        ASSERT_TRUE(returned) << name << " blocked the reader";
        EXPECT_EQ(read.get(), QString()) << name;
    }

    const QString outside = work() + "/elsewhere/made.txt";
    ASSERT_TRUE(QDir().mkpath(work() + "/elsewhere"));
    ASSERT_EQ(::symlink(qPrintable(outside), qPrintable(work() + "/dangling.txt")), 0);
    // The link's target does not exist, and the write must fail rather than create the file where
    // the link points.
    EXPECT_FALSE(WriteTextFile(work() + "/dangling.txt", "x"));
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(work() + "/dangling.txt").isSymLink());
}

TEST(Paths, ReadsInternetShortcuts) {
    const struct {
        const char* name;
        QByteArray content; // null: no such file
        bool shortcut;
        const char* expected;
    } rows[] = {
        {"a.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n", true, "http://example.org/"},
        {"b.URL", "[Other]\nURL=http://wrong/\n[internetshortcut]\nurl = ftp://host/dir\n", true,
         "ftp://host/dir"},
        {"c.url", "[InternetShortcut]\nIconIndex=0\n", true, ""},
        {"d.txt", "[InternetShortcut]\nURL=http://example.org/\n", false, ""},
        // Desktop entries: only Type=Link in [Desktop Entry] counts; keys keep their case.
        {"e.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/a\\sb\n", true,
         "https://example.org/a b"},
        {"f.desktop", "[Desktop Entry]\nType=Application\nExec=x\nURL=http://no/\n", false, ""},
        {"g.desktop",
         "# note\n[Desktop Action x]\nType=Link\nURL=http://wrong/\n[Desktop Entry]\r\nType = Link\r\n"
         "URL[de]=http://de/\r\nURL=ftp://host/\r\n",
         true, "ftp://host/"},
        {"h.desktop", "[Desktop Entry]\ntype=link\nurl=http://case/\n", false, ""},
        {"i.desktop", "[Desktop Entry]\nType=Link\n[Other]\nURL=http://other-group/\n", true, ""},
        {"j.desktop", "Type=Link\nURL=http://no-group/\n", false, ""},
        {"none.desktop", QByteArray(), false, ""},
    };
    // The rows show that in .url files the group and key names ignore case and allow spaces around
    // "=". In .desktop files keys keep their case, only [Desktop Entry] counts, keys such as
    // URL[de] are passed over, and \s becomes a space.
    for (const auto& r : rows) {
        const QString p = work() + "/" + r.name;
        if (!r.content.isNull()) {
            ASSERT_TRUE(writeFile(p, r.content));
        }
        EXPECT_EQ(IsUrlShortcut(p), r.shortcut) << r.name;
        EXPECT_EQ(ReadUrlShortcut(p), QString(r.expected)) << r.name;
    }
    // A pipe of that name is not read (that would block).
    ASSERT_EQ(::mkfifo(qPrintable(work() + "/pipe.desktop"), 0600), 0);
    EXPECT_FALSE(IsUrlShortcut(work() + "/pipe.desktop"));
    ASSERT_TRUE(
        writeFile(work() + "/long.url", "[InternetShortcut]\nURL=http://h/" + QByteArray(5000, 'a') + "\n"));
    // A URL of over 5000 characters comes back cut to 2048.
    EXPECT_EQ(ReadUrlShortcut(work() + "/long.url").size(), 2048);
}

TEST(Paths, SpecialFoldersAndTemporaryNames) {
    EXPECT_TRUE(GetTempFolder().endsWith('/'));
    EXPECT_TRUE(IsFolderPath(GetTempFolder()));
    // Relies on the Qt 6 core library being installed in the system library folder.
    EXPECT_TRUE(QFileInfo::exists(GetSystemFolder() + "libQt6Core.so.6"));
    EXPECT_EQ(ToShortPath("/some/long path/"), "/some/long path/");

    const QString a = MakeTempFileName(work(), "BIV");
    // The folder is given once without and once with a trailing separator, and both calls must
    // give distinct new files.
    const QString b = MakeTempFileName(work() + "/", "BIV");
    EXPECT_TRUE(IsFilePath(a));
    EXPECT_TRUE(IsFilePath(b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith("BIV"));
    EXPECT_EQ(QFileInfo(a).size(), 0);
    int err = -1;
    EXPECT_EQ(MakeTempFileName(work() + "/missing", "BIV", &err), "");
    // The test expects errorCode to be set to 0 when the folder is missing.
    EXPECT_EQ(err, 0);

    const QDateTime t(QDate(2024, 3, 1), QTime(12, 30, 15, 987), Qt::UTC);
    // The 987 ms are dropped: 12:30:15.987 UTC becomes 12:30:15, then local time when toLocal is
    // set.
    EXPECT_EQ(FileTimeToDate(t, true), t.addMSecs(-987).toLocalTime());
    EXPECT_EQ(FileTimeToDate(t, false).time(), QTime(12, 30, 15));
}

namespace {

// base/             a.txt, B.LNK, Makefile, .hidden.txt
//   sub/            c.lnk
//     deeper/       d.txt
//   .git/           e.txt       (dot folders are skipped)
//   linkdir ->  sub             (never followed)
//   linkfile -> a.txt           (a file)
QString makeTree() {
    // Each file holds as many bytes as its relative path has characters ("a.txt" 5,
    // "sub/deeper/d.txt" 16), and the size checks rely on this. The links are relative to base.
    const QString base = work() + "/base/";
    for (const char* f :
         {"a.txt", "B.LNK", "Makefile", ".hidden.txt", "sub/c.lnk", "sub/deeper/d.txt", ".git/e.txt"})
        writeFile(base + f, QByteArray(int(std::strlen(f)), 'x'));
    ::symlink("sub", qPrintable(base + "linkdir"));
    ::symlink("a.txt", qPrintable(base + "linkfile"));
    return base;
}

// Joins each record's relative folder and name, so "sub/" and "c.lnk" give "sub/c.lnk".
QStringList names(const std::vector<FoundFile>& list) {
    QStringList out;
    for (const FoundFile& f : list)
        out << f.Folder + f.Name;
    return out;
}

} // namespace

TEST(Paths, FindFilesWalksFoldersWithoutFollowingLinks) {
    const QString base = makeTree();
    // SearchActive is a global that other tests clear, so it is set before searching.
    SearchActive = true;
    std::vector<FoundFile> list;
    QStringList status;
    FindFiles(base, "*.*", list, true, base, [&](const QString& s) { status << s; });
    QStringList found = names(list);
    // Files of a folder come before those of its subfolders.
    ASSERT_EQ(found.size(), 7);
    QStringList top = found.mid(0, 5);
    top.sort();
    EXPECT_EQ(top, (QStringList{".hidden.txt", "B.LNK", "Makefile", "a.txt", "linkfile"}));
    EXPECT_EQ(found.mid(5), (QStringList{"sub/c.lnk", "sub/deeper/d.txt"}));
    // This holds only while the work path has no space or comma, since QuoteIfSpaced would then
    // add quotes.
    EXPECT_EQ(status.first(), "Searching " + base);

    const FoundFile& a = *std::find_if(list.begin(), list.end(), [](auto& f) { return f.Name == "a.txt"; });
    EXPECT_EQ(a.Size, 5);
    // Modified holds whole seconds, so it is compared with the file's time less its milliseconds.
    EXPECT_EQ(a.Modified, QFileInfo(base + "a.txt")
                              .lastModified()
                              .addMSecs(-QFileInfo(base + "a.txt").lastModified().time().msec()));

    list.clear();
    // An empty base folder leaves Folder as the full folder path, and "*.lnk" matches B.LNK
    // because case is ignored.
    FindFiles(base, "*.lnk", list, true, "", {});
    found = names(list);
    found.sort();
    EXPECT_EQ(found, (QStringList{base + "B.LNK", base + "sub/c.lnk"}));

    list.clear();
    // The search does not recurse, and "?" stands for exactly one character, so only a.txt
    // matches; .hidden.txt and linkfile do not.
    FindFiles(base, "?.TXT", list, false, base, {});
    EXPECT_EQ(names(list), QStringList{"a.txt"});
}

TEST(Paths, FindFilesStopsWhenTheSearchIsCleared) {
    const QString base = makeTree();
    std::vector<FoundFile> list;
    SearchActive = false;
    // A cleared flag stops the search before the first folder is even read.
    FindFiles(base, "*.*", list, true, base, {});
    EXPECT_TRUE(list.empty());

    // Cleared while the first folder is searched: its files are still taken, then it stops.
    SearchActive = true;
    int calls = 0;
    // The callback runs first for base and then for sub. Clearing the flag at the second call
    // keeps base's five files and stops before sub is read, so no later folder reports status.
    FindFiles(base, "*.*", list, true, base, [&](const QString&) {
        if (++calls == 2)
            SearchActive = false;
    });
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(calls, 2);
}

TEST(Paths, SizesAreSixtyFourBit) {
    const QString base = makeTree();
    // A sparse 5 GiB file: its size does not fit 32 bits or a single-precision sum.
    const qint64 big = (qint64(5) << 30) + 3;
    QFile f(base + "sub/big.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(big));
    f.close();

    qint64 count = 0, total = 0;
    GetFolderSize(base, count, total, true);
    // a.txt 5, B.LNK 5, Makefile 8, .hidden.txt 11, linkfile 5 (its target), sub/c.lnk 9,
    // sub/deeper/d.txt 16, big.bin; .git is skipped.
    EXPECT_EQ(count, 8);
    EXPECT_EQ(total, 5 + 5 + 8 + 11 + 5 + 9 + 16 + big);

    count = total = 0;
    GetFolderSize(base, count, total, false);
    // Without recursion only the five top-level files count.
    EXPECT_EQ(count, 5);

    SearchActive = true;
    std::vector<FoundFile> list;
    FindFiles(base + "sub/", "*.bin", list, false, base, {});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Size, big);
    // Folder is relative to base, not to the folder that was searched.
    EXPECT_EQ(list[0].Folder, "sub/");
}

TEST(Paths, VersionsCompareByNumbers) {
    const QString dir = work() + "/lib/";
    const struct {
        const char* file;
        const char* threshold;
        bool atLeast;
        const char* text;
    } rows[] = {
        {"liba.so.5.80.0", "5.81.x.x", false, "5.80.0.0"},  {"libb.so.6.10.1", "6.7.x.x", true, "6.10.1.0"},
        {"libc.so.6.6", "6.7.x.x", false, "6.6.0.0"},       {"libd.so.7.0.0", "6.7.x.x", true, "7.0.0.0"},
        {"libe.so.5.81.1.2", "6.0.x.x", false, "5.81.1.2"}, {"libf.so.5.81", "4.71.x.x", true, "5.81.0.0"},
        {"libg.so.5.81", "5.80.x.x", true, "5.81.0.0"},     {"libh.so.6.4.2", "6.4.x.x", true, "6.4.2.0"},
        {"libi.so.6", "6.0.x.x", true, "6.0.0.0"},          {"noversion.dat", "6.0.x.x", false, "0.0.0.0"},
        {"libj.so.6.4.2", "six.0.x.x", false, "6.4.2.0"},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(writeFile(dir + r.file, "ELF"));
        EXPECT_EQ(IsVersionAtLeast(dir + r.file, r.threshold), r.atLeast) << r.file << " vs " << r.threshold;
        EXPECT_EQ(GetFileVersionText(dir + r.file), QString(r.text)) << r.file;
    }
    // The name a link points to carries the version, as for the system's libraries.
    ASSERT_EQ(::symlink("libb.so.6.10.1", qPrintable(dir + "libb.so.6")), 0);
    EXPECT_TRUE(IsVersionAtLeast(dir + "libb.so.6", "6.7.x.x"));
    EXPECT_FALSE(IsVersionAtLeast("", "1.0.x.x"));
    EXPECT_FALSE(IsVersionAtLeast(dir + "missing.so.9.9", "1.0.x.x"));
    EXPECT_EQ(GetFileVersionText(""), "");
    // 0x0005 and 0x0051 are the high and low halves, 5 and 81 in decimal.
    EXPECT_EQ(VersionWordText(0x0005'0051u), "5.81");
    // Relies on the system's Qt core library being version 6.4 or newer.
    EXPECT_TRUE(IsVersionAtLeast(GetSystemFolder() + "libQt6Core.so.6", "6.4.x.x"));
}
