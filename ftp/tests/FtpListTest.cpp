// The listing parser and the remote-path helpers.
#include "FTPList.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

struct UsLocale {
    UsLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~UsLocale() { QLocale::setDefault(QLocale::c()); }
};

cFTPList parse(QString text, const QString& folder = QStringLiteral("/home/owner/")) {
    cFTPList l;
    l.SetFTPFileList(text);
    l.SetFolder(folder);
    return l;
}

} // namespace

TEST(FtpList, EmptyListingHasNoEntries) {
    cFTPList l = parse(QString());
    EXPECT_EQ(l.FileNumb(), 0);
}

TEST(FtpList, CallerTextIsEmptied) {
    QString text = "-rw-r--r-- 1 owner group 1234 Mar 5 2001 notes.txt\r\n";
    cFTPList l;
    l.SetFTPFileList(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(l.FileNumb(), 1);
}

TEST(FtpList, UnixWithGroupSkipsTotalAndDotNamesAndDetectsAgain) {
    UsLocale us;
    cFTPList l = parse("total 24\r\n"
                       "drwxr-xr-x 2 owner group 4096 Mar 5 14:30 .\r\n"
                       "-rw-r--r-- 1 owner group 1234567 Mar 5 2001 notes   with  blanks.txt\r\n"
                       "-rw-r--r-- 1 owner group 10 Jan 1 2000 .profile\r\n"
                       "drwxr-xr-x 2 owner group 4096 Feb 29 2000 pub\r\n");
    ASSERT_EQ(l.FileNumb(), 2);
    EXPECT_EQ(l.DetectedFormat(), cFTPList::FormatUnixGroup);
    EXPECT_EQ(l.FileName(0), "notes   with  blanks.txt");
    EXPECT_EQ(l.FileSize(0), "1,234,567");
    EXPECT_EQ(l.FileAttr(0), "-rw-r--r--");
    EXPECT_EQ(l.FileDate(0), "3/5/01 00:00");
    EXPECT_FALSE(l.IsFolder(0));
    EXPECT_EQ(l.FileBytes(0), 1234567);
    EXPECT_EQ(l.FileName(1), "pub");
    EXPECT_TRUE(l.IsFolder(1));
    EXPECT_EQ(l.FileSize(1), "");
    EXPECT_EQ(l.Path(1), "/home/owner/pub/");
    EXPECT_EQ(l.Path(0), "/home/owner/notes   with  blanks.txt");
    // Slots past the accepted entries exist and read empty; beyond the table is an error.
    EXPECT_EQ(l.FileName(4), "");
    EXPECT_THROW(l.FileName(5), std::out_of_range);
    EXPECT_THROW(l.FileName(-1), std::out_of_range);
}

// Names that begin with a dot ("." and ".." among them) never show; other odd names do
// (whether one may become a local name is decided on download); a name holding a separator
// cannot be an entry of the folder.
TEST(FtpList, KeepsOddNamesAndDropsDotNamesAndPaths) {
    const struct {
        const char* line;
        const char* name; // nullptr: the line is dropped
    } cases[] = {
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 back\\slash.txt", "back\\slash.txt"},
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 a..b", "a..b"},
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 x\\..\\..\\y", "x\\..\\..\\y"},
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 .profile", nullptr},
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 ..\\..\\escape.txt", nullptr},
        {"lrwxrwxrwx 1 o g 6 Jan 1 2000 .. -> ../pub", nullptr},
        {"drwxr-xr-x 2 o g 4096 Jan 1 2000 .", nullptr},
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 sub/../up.txt", nullptr},
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 /etc/passwd", nullptr},
        {"-rw-r--r-- 1 o g 10 Jan 1 2000 ", nullptr},
        {"01-02-03 10:20AM 12 .htaccess", nullptr},
        {"01-02-03 10:20AM <DIR> ..", nullptr},
    };
    for (const auto& c : cases) {
        cFTPList l = parse(QString::fromUtf8(c.line) + "\r\n");
        if (!c.name) {
            EXPECT_EQ(l.FileNumb(), 0) << c.line;
            continue;
        }
        ASSERT_EQ(l.FileNumb(), 1) << c.line;
        EXPECT_EQ(l.FileName(0), QString::fromUtf8(c.name)) << c.line;
    }
}

// A name is the rest of the line after the one blank that ends the date (or, in DOS
// listings, the size): runs of blanks, a leading blank and a trailing one are the name's,
// so that two names differing only in blanks stay two entries. Fields before it may be
// padded with any number of blanks, as ls and IIS pad them.
TEST(FtpList, NamesKeepTheirBlanksExactly) {
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {"-rw-r--r--    1 0        0               5 Dec 13 14:33 dup  name.txt", "dup  name.txt"},
        {"-rw-r--r--    1 0        0               5 Dec 13 14:33 dup name.txt", "dup name.txt"},
        {"-rw-r--r--    1 0        0               5 Dec  3 14:33  lead.txt", " lead.txt"},
        {"-rw-r--r--    1 0        0               5 Dec  3  2001   three.txt", "  three.txt"},
        {"-rw-r--r--    1 0        0               5 Dec 13 14:33 trail.txt ", "trail.txt "},
        {"-rw-r--r--   1 owner    5 Mar  5  2001 no  group.txt", "no  group.txt"},
        {"drwxr-xr-x    2 0        0            4096 Dec 13 14:33 a  folder", "a  folder"},
        {"lrwxrwxrwx    1 0        0               3 Dec 13 14:33 two  -> x  y", "two "},
        {"01-02-03  10:20AM       <DIR>          Web  Site", "Web  Site"},
        {"01-02-03  10:20AM                 1234  setup.exe", " setup.exe"},
    };
    for (const auto& c : cases) {
        cFTPList l = parse(QString::fromUtf8(c.line) + "\r\n");
        ASSERT_EQ(l.FileNumb(), 1) << c.line;
        EXPECT_EQ(l.FileName(0), QString::fromUtf8(c.name)) << c.line;
    }
    cFTPList link = parse("lrwxrwxrwx    1 0        0               3 Dec 13 14:33 two  -> x  y\r\n");
    EXPECT_EQ(link.FileLink(0), "x  y");
    cFTPList sizes = parse("-rw-r--r--    1 0        0            1234 Dec  3  2001 a\r\n");
    EXPECT_EQ(sizes.FileBytes(0), 1234);
}

TEST(FtpList, UnixWithoutGroupAndDosForms) {
    UsLocale us;
    cFTPList u = parse("-rw-r--r-- 1 owner 1234 Mar 5 2001 notes.txt\r\n");
    ASSERT_EQ(u.FileNumb(), 1);
    EXPECT_EQ(u.DetectedFormat(), cFTPList::FormatUnixNoGroup);
    EXPECT_EQ(u.FileName(0), "notes.txt");
    EXPECT_EQ(u.FileSize(0), "1,234");

    cFTPList d = parse("01-02-03 10:20AM <DIR> Web Site\r\n"
                       "01-02-03 01:05PM 1234567 setup.exe\r\n"
                       "12-31-1999 12:00AM 0 midnight.txt\r\n");
    ASSERT_EQ(d.FileNumb(), 3);
    EXPECT_EQ(d.DetectedFormat(), cFTPList::FormatDos);
    EXPECT_EQ(d.FileName(0), "Web Site");
    EXPECT_TRUE(d.IsFolder(0));
    EXPECT_EQ(d.FileSize(0), "");
    EXPECT_EQ(d.FileAttr(0), "");
    EXPECT_EQ(d.FileDate(0), "1/2/03 10:20");
    EXPECT_EQ(d.FileSize(1), "1,234,567");
    EXPECT_EQ(d.FileDate(1), "1/2/03 13:05");
    EXPECT_EQ(d.FileDate(2), "12/31/99 00:00");
    EXPECT_EQ(d.FileSize(2), "0");
}

TEST(FtpList, LinksSplitAndResolveOnceFoundToBeFolders) {
    cFTPList l = parse("lrwxrwxrwx 1 owner group 11 Mar 5 14:30 lib -> ../usr/lib\r\n"
                       "lrwxrwxrwx 1 owner group 4 Mar 5 14:30 abs -> /srv\r\n"
                       "lrwxrwxrwx 1 owner group 1 Mar 5 14:30 self -> .\r\n");
    ASSERT_EQ(l.FileNumb(), 3);
    EXPECT_EQ(l.FileName(0), "lib");
    EXPECT_EQ(l.FileLink(0), "../usr/lib");
    EXPECT_EQ(l.FileAttr(0), "lrwxrwxrwx");
    EXPECT_EQ(l.FileSize(0), "11");
    EXPECT_FALSE(l.IsFolder(0));
    EXPECT_TRUE(l.IsLink(0));
    EXPECT_EQ(l.Path(0), "/home/owner/lib");
    l.SetIsFolder(0, true);
    EXPECT_EQ(l.Path(0), "/home/usr/lib/");
    l.SetIsFolder(1, true);
    EXPECT_EQ(l.Path(1), "/srv/");
    l.SetIsFolder(2, true);
    EXPECT_EQ(l.Path(2), "/home/owner/");
}

TEST(FtpList, LineEndsAndOddLines) {
    // Bare LF ends lines as well as CR LF.
    cFTPList lf = parse("-rw-r--r-- 1 o g 1 Mar 5 2001 a\n-rw-r--r-- 1 o g 2 Mar 5 2001 b\n");
    ASSERT_EQ(lf.FileNumb(), 2);
    EXPECT_EQ(lf.FileName(1), "b");
    // Lines too short for the found format's name, garbage, and an unreadable first
    // line followed by a good one.
    cFTPList odd = parse("garbage here and more\r\n"
                         "-rw-r--r-- 1 o g 5 Mar 5 2001 good\r\n"
                         "-rw-r--r-- 1 o g 5 Mar 5 2001\r\n"
                         "-rw-r--r-- 1 o g big Mar 5 2001 sizeless\r\n");
    ASSERT_EQ(odd.FileNumb(), 2);
    EXPECT_EQ(odd.FileName(0), "good");
    EXPECT_EQ(odd.FileSize(1), "big");
    EXPECT_EQ(odd.FileBytes(1), -1);
}

TEST(FtpList, SizesAreSixtyFourBit) {
    UsLocale us;
    cFTPList l = parse("-rw-r--r-- 1 o g 5000000000 Mar 5 2001 big.iso\r\n");
    ASSERT_EQ(l.FileNumb(), 1);
    EXPECT_EQ(l.FileBytes(0), 5000000000LL);
    EXPECT_EQ(l.FileSize(0), "5,000,000,000");
}

TEST(FtpList, RecentDatesAreNeverInTheFuture) {
    // "Mon D HH:MM" means within the last months; a date ahead of today is last year's.
    QDate soon = QDate::currentDate().addDays(7);
    QDate past = QDate::currentDate().addDays(-7);
    QString mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString text =
        QStringLiteral("-rw-r--r-- 1 o g 1 %1 %2 10:00 soon\r\n-rw-r--r-- 1 o g 1 %3 %4 10:00 past\r\n")
            .arg(mon[soon.month() - 1])
            .arg(soon.day())
            .arg(mon[past.month() - 1])
            .arg(past.day());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    cFTPList l = parse(text);
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(l.FileNumb(), 2);
    QString soonYear = QString::number(soon.year() - 1).right(2);
    QString pastYear = QString::number(past.year()).right(2);
    EXPECT_TRUE(l.FileDate(0).contains("/" + soonYear + " ")) << l.FileDate(0).toStdString();
    EXPECT_TRUE(l.FileDate(1).contains("/" + pastYear + " ")) << l.FileDate(1).toStdString();
}

TEST(FtpList, DatesReadInEnglishWhateverTheLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    cFTPList l = parse("-rw-r--r-- 1 o g 1234567 Mar 5 2001 notes.txt\r\n");
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(l.FileNumb(), 1);
    EXPECT_EQ(l.FileDate(0), "05.03.01 00:00");
    EXPECT_EQ(l.FileSize(0), "1.234.567");
}

TEST(FtpPaths, NormaliseAndStrip) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/../c/./d", "/a/c/d/"},          {"/..", "/"},     {"", "/"},
                 {"/home/user//usr/lib/", "/usr/lib/"}, {"a/b", "/a/b/"}, {"/a/../../b", "/b/"}};
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeRemotePath(c.in), QString(c.out)) << c.in;
    EXPECT_EQ(StripSlash("/pub/"), "/pub");
    EXPECT_EQ(StripSlash("/"), "/");
    EXPECT_EQ(StripSlash("/pub"), "/pub");
}

// A machine-readable listing: the name is everything after the first blank; the current
// and parent folder and names beginning with a dot are left out; links the server marks
// as such stay links; entries come sorted by name.
TEST(FtpList, MachineReadableListings) {
    UsLocale us;
    cFTPList l;
    l.SetMLSDList("type=cdir;modify=20260101000000; /pub\r\n"
                  "type=pdir;modify=20260101000000; /\r\n"
                  "modify=20010305143000;perm=r;size=1234567;type=file;unique=a1; two  blanks.txt\r\n"
                  "modify=20010305143000.123;type=dir;unique=b2;UNIX.mode=0755; folder\r\n"
                  "type=file;size=5;  lead\r\n"
                  "type=OS.unix=slink:/etc;size=4; etc-link\r\n"
                  "type=file;size=1; .hidden\r\n"
                  "no-facts-line\r\n"
                  "type=file;size=1; a/b\r\n");
    ASSERT_EQ(l.FileNumb(), 4);
    EXPECT_EQ(l.FileName(0), " lead");
    EXPECT_EQ(l.FileName(1), "etc-link");
    EXPECT_TRUE(l.IsLink(1));
    EXPECT_FALSE(l.IsFolder(1));
    EXPECT_EQ(l.FileName(2), "folder");
    EXPECT_TRUE(l.IsFolder(2));
    EXPECT_EQ(l.FileAttr(2), "0755");
    EXPECT_EQ(l.Entry(2).Unique, "b2");
    EXPECT_EQ(l.FileName(3), "two  blanks.txt");
    EXPECT_EQ(l.FileBytes(3), 1234567);
    EXPECT_EQ(l.FileSize(3), "1,234,567");
    EXPECT_EQ(l.Entry(3).Modified, QDateTime(QDate(2001, 3, 5), QTime(14, 30), Qt::UTC));
}
