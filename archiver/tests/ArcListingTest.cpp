// Listing ZIP archives: the reader of the central directory gives what libarchive's reader gives
// entry by entry, for archives of several makers; and the browser's list shows every column as
// the zip tools print it.
#include "ArcTestSupport.h"
#include "fArcMain.h"
#include "mArcMain.h"
#include "mArcUi.h"
#include "mTypeNames.h"

#include "archive/ArcLibrary.h"
#include "archive/ZipDirectory.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace arctest;
using namespace biv::test;

namespace {

// Joins every field of one entry into a single line split by '|', so two listings compare with
// EXPECT_EQ and a difference shows field by field. The CRC is written as eight lowercase hex
// digits, so 0x1a2b gives 00001a2b. The two-argument arg calls fill two places at once: name and
// stored take %1 and %2, attr and method take %9 and %10.
QString describe(const biv::arc::ArcInfo& e) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12")
        .arg(e.name, e.stored)
        .arg(int(e.type))
        .arg(e.original)
        .arg(e.packed)
        .arg(e.crc, 8, 16, QLatin1Char('0'))
        .arg(e.date)
        .arg(e.time)
        .arg(e.attr, e.method)
        .arg(e.encrypted)
        .arg(e.ratio);
}

// Keeps the entries in the order the reader gave them, so comparing two results checks the order
// as well as the contents.
QStringList listed(const QList<biv::arc::ArcInfo>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out << describe(e);
    return out;
}

// Archives of Python's zipfile with what other systems' archivers write: MS-DOS attributes
// (folders without a slash, read-only files), another system's empty attributes, backslash
// names, names that need cleaning, a UTF-8 name, Zip64 records, odd MS-DOS stamps.
const char* kPythonZip = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', allowZip64=True)
def put(name, data=b'', system=3, attr=0o100644 << 16, when=(2021, 6, 5, 14, 30, 12), method=zipfile.ZIP_DEFLATED):
    i = zipfile.ZipInfo(name, when)
    i.create_system = system
    i.external_attr = attr
    i.compress_type = method
    z.writestr(i, data)
put('plain.txt', b'hello ' * 50)
put('dosdir', system=0, attr=0x10)
put('dosdir/readonly.txt', b'ro', system=0, attr=0x01)
put('dosdir/ro-folder/', system=0, attr=0x11)
put('win\\back\\slash.txt', b'w', system=0, attr=0x20)
put('ntfs-empty-attr.bin', b'n' * 3000, system=11, attr=0, method=zipfile.ZIP_STORED)
put('../escape.txt', b'e')
put('/absolute/name.txt', b'a')
put('ünïcödé/ñame.txt', 'ü'.encode())
put('exec.sh', b'#!/bin/sh\n', attr=0o100755 << 16)
put('link', b'plain.txt', attr=0o120777 << 16)
put('old.txt', b'o', when=(1980, 1, 1, 0, 0, 0))
put('odd-seconds.txt', b'o', when=(2010, 12, 31, 23, 59, 59))
with z.open(zipfile.ZipInfo('big64.bin', (2022, 2, 2, 2, 2, 2)), 'w', force_zip64=True) as f:
    f.write(b'z' * 100000)
z.close()
)";

// Writes 66000 empty members into 66 folders: i = 65999 gives d65/f65999. That is more than the
// 65535 that the 16-bit entry counts of the classic end record can hold, so zipfile has to write
// Zip64 end records for this archive.
const char* kManyZip = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
for i in range(66000):
    z.writestr('d%02d/f%05d' % (i // 1000, i), '')
z.close()
)";

// Each test gets its own work folder. src holds the sample tree, an empty folder, a relative
// symbolic link and a file with no write bits, so the listings meet folders, links and more than
// one kind of attribute.
class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        home = TestHome::current()->work();
        writeTree(home + "/src", sampleTree());
        QDir().mkpath(home + "/src/empty folder");
        // The target is relative, so the link stays good wherever src is packed from. zip -y
        // stores it as a link, and plain zip -r stores a copy of readme.txt under the link's name.
        QFile::link("readme.txt", home + "/src/readme link");
        // Read for owner and group only, with no write bit, so this file's attribute text differs
        // from the other files'.
        QFile(home + "/src/docs/notes.txt").setPermissions(QFile::ReadOwner | QFile::ReadGroup);
    }
    QString home;
};

} // namespace

// Each archive is listed three ways: by the directory reader (fast), by libarchive entry by entry
// (slow), and by ListArchive, which picks one of them. The chosen listing must always equal
// libarchive's. The fast one must equal it only where the case expects the directory reader to
// accept the archive.
TEST_F(Listing, DirectoryReaderAgreesWithLibarchiveForEveryMaker) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;

        bool fast; // read from the directory (false: left to libarchive)
    };
    const QString src = home + "/src";
    // Runs the tool inside src so that members get relative names. A failure is recorded with the
    // tool's output, and the bool lets the case stop at ASSERT_TRUE.
    const auto tool = [&](const QString& program, const QStringList& args) {
        const arctest::Run r = run(findProgram(program), args, src);
        EXPECT_EQ(r.exitCode, 0) << program.toStdString() << ": " << r.output.toStdString();
        return r.exitCode == 0;
    };
    const QList<Case> cases = {
        {"zip.zip",
         [&](const QString& a) {
             return tool("zip", {"-r", "-y", "-q", a, "."});
         },
         true},
        {"zip-encrypted.zip",
         [&](const QString& a) {
             return tool("zip", {"-r", "-q", "-P", "secret", a, "."});
         },
         true},
        {"bsdtar.zip",
         [&](const QString& a) {
             return tool("bsdtar", {"--format", "zip", "-cf", a, "."});
         },
         true},
        {"7z-aes.zip",
         [&](const QString& a) {
             // Only docs and readme.txt are packed here, not the whole tree.
             return tool("7z", {"a", "-tzip", "-psecret", "-mem=AES256", "-bd", a, "docs", "readme.txt"});
         },
         true}, // with NTFS times and AES
        {"python.zip", [&](const QString& a) { return python(kPythonZip, {a}).exitCode == 0; }, true},
        {"many-zip64.zip", [&](const QString& a) { return python(kManyZip, {a}).exitCode == 0; }, true},
        {"latin1-names.zip",
         [&](const QString& a) {
             // An older archiver's Latin-1 name, not flagged as UTF-8.
             return python("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                           "z.writestr('cafX.txt', b'c')\nz.close()\n"
                           "d = open(sys.argv[1], 'rb').read().replace(b'cafX', b'caf\\xe9')\n"
                           "open(sys.argv[1], 'wb').write(d)\n",
                           {a})
                        .exitCode == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = home + "/" + c.name;
        ASSERT_TRUE(c.make(archive));
        QList<biv::arc::ArcInfo> fast, slow;
        const biv::arc::ZipListing how = biv::arc::ListZipDirectory(archive, &fast, {});
        // The directory reader must return Listed exactly for the cases marked fast, and decline
        // every other case.
        EXPECT_EQ(how == biv::arc::ZipListing::Listed, c.fast);
        int error = 0;
        QString message;
        ASSERT_TRUE(biv::arc::ListArchiveEntryByEntry(biv::arc::KindZip, archive, &slow, &error, &message))
            << message.toStdString();
        QList<biv::arc::ArcInfo> chosen;
        ASSERT_TRUE(biv::arc::ListArchive(biv::arc::KindZip, archive, &chosen, &error, &message));
        // Whichever path ListArchive took, its entries must match libarchive's field for field and
        // in order.
        EXPECT_EQ(listed(chosen), listed(slow));
        if (c.fast) {
            EXPECT_EQ(listed(fast), listed(slow));
        }
        // Without this check, two empty listings would pass every comparison above.
        EXPECT_FALSE(slow.isEmpty());
    }
}

TEST_F(Listing, DamagedDirectoriesAreLeftToLibarchive) {
    const QString archive = home + "/a.zip";
    ASSERT_EQ(run(findProgram("zip"), {"-r", "-q", archive, "."}, home + "/src").exitCode, 0);
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    // A local header whose signature is gone: libarchive refuses the archive, and so does the listing.
    const int local = data.indexOf("PK\x03\x04", 10);
    ASSERT_GT(local, 0);
    // This turns "PK\x03\x04" into "PKX\x04". The file keeps its size, so every offset stays
    // valid.
    data[local + 2] = 'X';
    f.seek(0);
    f.write(data);
    f.close();
    QList<biv::arc::ArcInfo> entries;
    EXPECT_EQ(biv::arc::ListZipDirectory(archive, &entries, {}), biv::arc::ZipListing::NotHandled);
    int error = 0;
    QString message;
    // The damage must also make ListArchive fail, not just move it to the other reader.
    EXPECT_FALSE(biv::arc::ListArchive(biv::arc::KindZip, archive, &entries, &error, &message));
}

TEST_F(Listing, BrowserColumnsShowWhatTheZipToolsPrint) {
    // The archiver is initialised and given a temp folder before any window opens.
    mArcMain::Initialise();
    mArcMain::SetTempDir(home + "/tmp");
    const QString archive = home + "/columns.zip";
    ASSERT_EQ(run(findProgram("zip"), {"-r", "-q", archive, "."}, home + "/src").exitCode, 0);
    // zipinfo: attributes, sizes, method and the exact time; unzip -v: the CRC-32.
    struct Expected {
        QString attr, method, crc;
        qint64 original = 0, packed = 0;
        QDateTime when;
    };
    QMap<QString, Expected> expected;
    // This reads one zipinfo -l -T line. The groups are: 1 the ten-character permission text, 2
    // the original size, 3 the packed size, 4 the method, 5 the stamp as yyyymmdd.hhmmss, and 6
    // the name. The version, system and text/binary columns are skipped.
    const QRegularExpression info(
        R"(^(\S{10})\s+\S+\s+\S+\s+(\d+)\s+\S+\s+(\d+)\s+(\S+)\s+(\d{8}\.\d{6})\s+(.+)$)");
    for (const QString& line : run(findProgram("zipinfo"), {"-l", "-T", archive}).output.split('\n')) {
        const auto m = info.match(line);
        // Folders, and names the tools may print in another form than UTF-8, are left out.
        if (!m.hasMatch() || m.captured(6).endsWith('/') ||
            m.captured(6).toLatin1() != m.captured(6).toUtf8())
            continue;
        Expected& e = expected[m.captured(6)];
        e.attr = m.captured(1);
        e.original = m.captured(2).toLongLong();
        e.packed = m.captured(3).toLongLong();
        // zipinfo prints deflate as defN, defX, defF or defS. All of these become "deflated", and
        // any other method becomes "stored".
        e.method = m.captured(4).startsWith("def") ? "deflated" : "stored";
        e.when = QDateTime::fromString(m.captured(5), "yyyyMMdd.HHmmss");
    }
    // This reads one unzip -v line: length, method, size, ratio in percent, date, time, then group
    // 1 the CRC-32 and group 2 the name.
    const QRegularExpression verbose(R"(^\s*\d+\s+\S+\s+\d+\s+\d+%\s+\S+\s+\S+\s+([0-9a-f]{8})\s+(.+)$)");
    for (const QString& line : run(findProgram("unzip"), {"-v", archive}).output.split('\n')) {
        const auto m = verbose.match(line);
        if (m.hasMatch() && expected.contains(m.captured(2)))
            expected[m.captured(2)].crc = m.captured(1).right(4).toUpper();
    }
    ASSERT_EQ(expected.size(), 6); // the sample tree's files with ASCII names and the link's copy

    ASSERT_TRUE(mArcUi::OpenArchiveWindow(archive, home + "/out", nullptr));
    fArcMain* b = nullptr;
    // Takes the visible main window among the top-level widgets. If more than one is visible, the
    // last one found is used.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<fArcMain*>(w); f && f->isVisible())
            b = f;
    ASSERT_TRUE(b);
    // The listing is filled by a job, so the cells are read only after every archive job has
    // ended.
    ASSERT_TRUE(waitForArchiveJobs());
    const QStringList headings = b->ColumnHeadings();
    const QLocale loc;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // Gives the member's folder in the browser's form. docs/sub/b.txt becomes \docs\sub\, and
        // a name without a slash gives the root \.
        const QString folder = it.key().contains('/')
                                   ? "\\" + it.key().section('/', 0, -2).replace('/', '\\') + "\\"
                                   : QString("\\");
        b->OpenItem(folder);
        const int row = b->ListTexts().indexOf(it.key().section('/', -1));
        ASSERT_GE(row, 0);
        QAbstractItemModel* model = b->LV1->model();
        // Cells are found by heading text, not by position, so the test does not depend on the
        // column order.
        const auto cell = [&](const QString& heading) {
            return model->index(row, headings.indexOf(heading)).data().toString();
        };
        const Expected& e = it.value();
        // A size of zero is expected as an empty cell. Any other size is written with the locale's
        // grouping, for example 12345 as 12,345 in an English locale.
        const auto size = [&](qint64 v) { return v ? loc.toString(v) : QString(); };
        EXPECT_EQ(cell("Original (Bytes)").trimmed(), size(e.original));
        EXPECT_EQ(cell("Packed (Bytes)").trimmed(), size(e.packed));
        // The ratio is packed over original in tenths of a percent, rounded half up. Packed 14 and
        // original 12 give (14000 + 6) / 12 = 1167, shown as 116.7%. An original size of 0 gives
        // 0.0%.
        const qint64 tenths = e.original ? (e.packed * 1000 + e.original / 2) / e.original : 0;
        EXPECT_EQ(cell("Ratio").trimmed(), QString::number(tenths / 10.0, 'f', 1) + "%");
        const QTime t = e.when.time();
        EXPECT_EQ(cell("Modified"),
                  loc.toString(e.when.date(), QLocale::ShortFormat) + " " +
                      loc.toString(QTime(t.hour(), t.minute(), t.second() / 2 * 2), QLocale::ShortFormat));
        // Only the first four characters of zipinfo's permission text are compared, for example
        // -rw- from -rw-r--r--.
        EXPECT_EQ(cell("Attr"), e.attr.left(4));
        EXPECT_EQ(cell("Type"), e.method);
        EXPECT_EQ(cell("CRC32"), e.crc);
        // The first column's UserRole+1 holds the member's full path with a leading backslash and
        // backslash separators.
        EXPECT_EQ(model->index(row, 0).data(Qt::UserRole + 1).toString(),
                  "\\" + QString(it.key()).replace('/', '\\'));
    }
    // Sorting by a column other than the name: the click after the list's own order turns it
    // round (files first, the largest first), the next puts folders first and the sizes in order.
    b->OpenItem("\\");
    const int original = headings.indexOf("Original (Bytes)");
    // Reads the Original column down the list. A folder (UserRole+2 equal to "0") counts as -1, so
    // it sorts below every file. Group separators are removed before parsing, and an empty cell
    // parses as 0.
    const auto sizes = [&] {
        QList<qint64> out;
        for (int r = 0; r < b->LV1->model()->rowCount(); ++r) {
            const QModelIndex i = b->LV1->model()->index(r, original);
            const bool folder = i.siblingAtColumn(0).data(Qt::UserRole + 2).toString() == "0";
            out << (folder
                        ? -1
                        : QString(i.data().toString()).remove(loc.groupSeparator()).trimmed().toLongLong());
        }
        return out;
    };
    // The first sort by this column gives descending sizes. This is checked by testing the
    // reversed list for ascending order.
    b->SortBy(original);
    const QList<qint64> descending = sizes();
    EXPECT_TRUE(std::is_sorted(descending.rbegin(), descending.rend())) << descending.size();
    // The second sort must give ascending order, with both folders (-1) at the front.
    b->SortBy(original);
    const QList<qint64> ascending = sizes();
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
    EXPECT_EQ(ascending.count(-1), 2); // docs and the empty folder
    // Closing the window here keeps it from staying open for the following tests.
    b->close();
}

namespace {

// Names a glob matches, and names near them: the star as nothing, a letter and a dotted run,
// a class as its first member, a question mark as a letter.
QStringList namesOf(const QString& glob) {
    QStringList out;
    for (const QString& star : {QString(), QStringLiteral("x"), QStringLiteral("a.b")}) {
        QString name;
        for (qsizetype i = 0; i < glob.size(); ++i) {
            const QChar c = glob.at(i);
            if (c == u'*') {
                name += star;
            } else if (c == u'?') {
                name += u'q';
            } else if (c == u'[') {
                // A '[' with no closing ']' takes the rest of the glob as the set and ends the
                // loop after this character.
                const qsizetype end = glob.indexOf(u']', i + 1);
                const QString set = glob.mid(i + 1, end < 0 ? -1 : end - i - 1);
                // An empty class or one that starts with '!' becomes 'z'. Otherwise its first
                // member is used, so [Mm]akefile gives Makefile.
                name += set.startsWith(u'!') || set.isEmpty() ? QChar(u'z') : set.at(0);
                i = end < 0 ? glob.size() : end;
            } else {
                name += c;
            }
        }
        for (const QString& stem :
             {QString(), QStringLiteral("x."), QStringLiteral("README."), QStringLiteral("dir/")})
            out << stem + name << (stem + name).toUpper() << (stem + name).toLower();
    }
    return out;
}

} // namespace

// The type column keeps one lookup per tail of a name; whatever names came before, each name
// gets the text the database gives for it alone: every glob of the database, whole-name globs
// (CMakeLists.txt, README*, Makefile.*) beside the suffix globs of the same tail, and case.
TEST(TypeNames, EveryNameGetsTheDatabasesTextWhateverCameBefore) {
    QStringList names{"CMakeLists.txt",
                      "notes.txt",
                      "README",
                      "README.md",
                      "readme.txt",
                      "Makefile",
                      "Makefile.am",
                      "x.am",
                      "a.tar.gz",
                      "b.TAR.GZ",
                      "c.gz",
                      "x.C",
                      "x.c",
                      "backup~",
                      "a.txt~",
                      "libz.so.1.2",
                      "x.so.x",
                      ".bashrc",
                      "noext",
                      "core",
                      "a.b.c",
                      "dir/CMakeLists.txt",
                      "dir.d/x",
                      "123.vdr",
                      ""};
    // Adds names built from every glob of the system's MIME database, so the check covers the
    // whole database.
    for (const QMimeType& mt : QMimeDatabase().allMimeTypes())
        for (const QString& glob : mt.globPatterns())
            names << namesOf(glob);
    // This guards against an empty or missing database, which would leave only the fixed names
    // above.
    ASSERT_GT(names.size(), 1000);
    QStringList reversed = names;
    std::reverse(reversed.begin(), reversed.end());
    // One cTypeNames keeps its lookups, so the same names are run in both orders, each with a
    // fresh instance. An answer saved for one name must never change the answer for a later name
    // with the same tail.
    for (const QStringList* order : {&names, &reversed}) {
        cTypeNames types;
        int wrong = 0;
        for (const QString& name : *order) {
            // The static Lookup is the reference answer for this name alone. TypeOf is the answer
            // that goes through the saved lookups.
            const QString expected = cTypeNames::Lookup(name);
            const QString got = types.TypeOf(name);
            // Every mismatch is counted, but only the first ten are printed, so the output stays
            // short.
            if (got != expected && ++wrong <= 10)
                ADD_FAILURE() << qPrintable(name) << ": " << qPrintable(got) << " instead of "
                              << qPrintable(expected);
        }
        EXPECT_EQ(wrong, 0);
    }
    // The whole-name globs are seen as such.
    for (const char* name : {"CMakeLists.txt", "README.md", "Makefile.am", "backup~", "123.vdr"})
        EXPECT_TRUE(cTypeNames::NeedsWholeName(QString::fromLatin1(name))) << name;
    for (const char* name : {"notes.txt", "a.tar.gz", "noext.", "x.C", "libz.so.1", "ls.1"})
        EXPECT_FALSE(cTypeNames::NeedsWholeName(QString::fromLatin1(name))) << name;
}
