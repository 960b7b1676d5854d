// The folder lister and the folder model, without windows.
#include "FileTypes.h"
#include "FolderLister.h"
#include "FolderModel.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace biv::test;

namespace {

// Returns the test home's work folder with a trailing slash, so callers can append a bare file
// name.
QString work() {
    return TestHome::current()->work() + "/";
}

// Writes size bytes of 'x' to path. A nonzero mtimeSec then sets the access and modification times
// to that whole second. Zero keeps the time of writing. The ASSERTs return only from this helper,
// not from the calling test.
void writeSized(const QString& path, int size, qint64 mtimeSec = 0) {
    ASSERT_TRUE(writeFile(path, QByteArray(size, 'x')));
    if (mtimeSec) {
        struct timespec t[2] = {{mtimeSec, 0}, {mtimeSec, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    }
}

// Collects the names of listed entries in their current order; the entries are held through
// pointers.
std::vector<QString> names(const cFolderEntries& rows) {
    std::vector<QString> out;
    for (const auto& e : rows)
        out.push_back(e->name);
    return out;
}

// Collects the model's names in row order, as a view would show them.
std::vector<QString> names(const cFolderModel& m) {
    std::vector<QString> out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.push_back(m.nameAt(r));
    return out;
}

// Runs listFolder synchronously with a cancel flag that is never set. Batches are appended in
// arrival order, then r.rest, giving rows in reading order. A nonempty r.order indexes into that
// sequence, so rows are permuted by it. Example: rows [x, y, z] with order [2, 0, 1] become [z, x,
// y]. The entries of rest are moved into rows before the result is handed back, so callers read
// only its error and order.
cFolderEntries listAll(const QString& dir, cListOptions opt, cListResult* result = nullptr) {
    std::atomic<bool> cancel{false};
    cFolderEntries rows;
    cListResult r = listFolder(dir, opt, cancel, [&](cFolderEntries&& b) {
        for (auto& e : b)
            rows.push_back(std::move(e));
    });
    for (auto& e : r.rest)
        rows.push_back(std::move(e));
    // An empty order leaves the rows in reading order.
    if (!r.order.empty()) {
        cFolderEntries sorted;
        for (int i : r.order)
            sorted.push_back(std::move(rows[size_t(i)]));
        // Swapping puts the sorted rows in place; the moved-from originals are dropped on return.
        rows.swap(sorted);
    }
    if (result)
        *result = std::move(r);
    return rows;
}

// The spy is made before setFolder, so a loadFinished sent during the call is still counted.
// Returns what waitUntil reports, which callers assert.
bool loadAndWait(cFolderModel& m, const QString& dir) {
    QSignalSpy done(&m, &cFolderModel::loadFinished);
    m.setFolder(dir);
    return waitUntil([&] { return done.count() > 0; });
}

// Every test runs with US English as the default locale, so collation, size text and type names
// are fixed. TearDown puts back the C locale.
class PanelCore : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// Builds one of each kind: plain files with and without a set time, a hidden file, two folders, a
// link to a folder, a dangling link, a fifo and an executable.
TEST_F(PanelCore, ListsNamesSizesTimesAndKinds) {
    const QString d = work();
    writeSized(d + "file10.txt", 10, 1600000000);
    writeSized(d + "file2.txt", 2, 1500000000);
    writeSized(d + "File1.TXT", 1);
    writeSized(d + ".hidden", 3);
    QDir().mkpath(d + "zdir");
    QDir().mkpath(d + "Adir");
    // The link target is relative, so "zdir" resolves inside d. The link itself must still sort
    // with the folders.
    ASSERT_EQ(symlink("zdir", QFile::encodeName(d + "link-to-dir").constData()), 0);
    // The target does not exist, so this link must be flagged broken and not treated as a folder.
    ASSERT_EQ(symlink("missing", QFile::encodeName(d + "broken").constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(d + "pipe").constData(), 0600), 0);
    writeSized(d + "run.sh", 5);
    // Owner-only permissions including execute make the listing set IsExec.
    QFile::setPermissions(d + "run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    cListResult r;
    cFolderEntries rows = listAll(d, {}, &r);
    EXPECT_EQ(r.error, 0);
    // Folders (and links to folders) first, then natural, case-blind order.
    EXPECT_EQ(names(rows), (std::vector<QString>{"Adir", "link-to-dir", "zdir", "broken", "File1.TXT",
                                                 "file2.txt", "file10.txt", "pipe", "run.sh"}));
    // Throws when a name is absent, so a missing row fails the test instead of yielding a dangling
    // reference.
    auto find = [&](const QString& n) -> const cFolderEntry& {
        for (const auto& e : rows)
            if (e->name == n)
                return *e;
        throw std::runtime_error("missing row");
    };
    EXPECT_EQ(find("file10.txt").size, 10);
    EXPECT_EQ(find("file10.txt").mtimeNs, 1600000000LL * 1000000000);
    EXPECT_EQ(find("file2.txt").mtimeNs, 1500000000LL * 1000000000);
    EXPECT_TRUE(find("link-to-dir").isDir());
    EXPECT_TRUE(find("link-to-dir").flags & cFolderEntry::IsLink);
    EXPECT_TRUE(find("broken").flags & cFolderEntry::IsBrokenLink);
    // Because it is not a folder, "broken" sorts among the files, ahead of "File1.TXT" by
    // case-blind order.
    EXPECT_FALSE(find("broken").isDir());
    EXPECT_TRUE(find("run.sh").flags & cFolderEntry::IsExec);
    cFileTypes& types = cFileTypes::instance();
    EXPECT_EQ(types.type(find("Adir").typeId).mimeName, "inode/directory");
    EXPECT_EQ(types.type(find("File1.TXT").typeId).mimeName, "text/plain");
    EXPECT_EQ(types.type(find("pipe").typeId).mimeName, "inode/fifo");

    // With showHidden set, the dot file appears, while the default listing above left it out.
    cListOptions withHidden;
    withHidden.showHidden = true;
    const auto all = names(listAll(d, withHidden));
    EXPECT_NE(std::find(all.begin(), all.end(), ".hidden"), all.end());
}

TEST_F(PanelCore, RowKeysOrderNamesAsTheCollatorDoes) {
    // Names whose keys differ only past their first sixteen bytes, numbers by value and
    // with leading zeros, case, accents, punctuation, other scripts, very long names.
    const QStringList names = {"a",
                               "A",
                               "b",
                               "file2.txt",
                               "file10.txt",
                               "File1.TXT",
                               "file01.txt",
                               "file1.txt",
                               "file000123.txt",
                               "file000124.txt",
                               "file99999999999999999999.txt",
                               "file100000000000000000000.txt",
                               "x 1",
                               "x_1",
                               "x-1",
                               "x.1",
                               "x,1",
                               ".bashrc",
                               "~tmp",
                               "é",
                               "e",
                               "E",
                               "élan",
                               "elan",
                               "Élan",
                               "straße",
                               "strasse",
                               "Ωmega",
                               "омега",
                               "日本語.txt",
                               "😀smile",
                               "a-very-long-name-that-goes-well-past-sixteen-bytes-1",
                               "a-very-long-name-that-goes-well-past-sixteen-bytes-2",
                               "a-very-long-name-that-goes-well-past-sixteen-"
                               "bytes-10",
                               "0",
                               "00",
                               "9",
                               "",
                               "Résumé final (copy 2).pdf",
                               "Résumé final (copy 10).pdf",
                               QString(600, u'z'),
                               QString(600, u'z') + "1"};
    // Reduces a comparison to -1, 0 or 1, since the two comparers may return different magnitudes.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    // In the user's language ("ö" after "z" in Swedish), and the C locale's stand-in.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::Swedish, QLocale::Sweden), QLocale::c()}) {
        // Both comparers are built after each setDefault, inside the loop, so each one sees that
        // locale.
        QLocale::setDefault(locale);
        const QCollator collator = makeNameCollator();
        const cNameCollator keys;
        // Every ordered pair of names is checked, including each name against itself. "öl", "zoo"
        // and "ol" are where Swedish order differs from English.
        for (const QString& a : names + QStringList{"öl", "zoo", "ol"})
            for (const QString& b : names + QStringList{"öl", "zoo", "ol"})
                EXPECT_EQ(sign(keys.key(a).compare(keys.key(b))), sign(collator.compare(a, b)))
                    << a.toStdString() << " / " << b.toStdString() << " in " << locale.name().toStdString();
    }
    // The loop ended on the C locale, so US English is restored for the type names below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // The kinds a listing gives by extension are those of the file types' own lookup.
    const QString d = work();
    // Covers upper and lower case extensions, double extensions, an extension alone as a name, a
    // trailing dot and a hidden name.
    const QStringList files = {"a.TXT",   "b.txt",     "c.tar.gz", "d.TAR.GZ", "e.gz",  "tar.gz",
                               ".tar.gz", "f.xtar.gz", "g.",       ".h",       "i.png", "j.PnG"};
    for (const QString& f : files)
        writeSized(d + f, 1);
    cFileTypes& types = cFileTypes::instance();
    cListOptions withHidden;
    withHidden.showHidden = true;
    // Hidden names are shown so ".tar.gz" and ".h" are listed. Each entry's atomic typeId must
    // equal the file types' own lookup for the same name and mode.
    for (const auto& e : listAll(d, withHidden))
        EXPECT_EQ(e->typeId.load(), types.typeFor(e->name, e->mode, false, true)) << e->name.toStdString();
}

TEST_F(PanelCore, MergedRunsGiveTheSortedOrder) {
    // Enough rows for the merge to be shared between threads, in runs of uneven lengths
    // (some empty), with rows past the last run, by every column and both directions.
    const cNameCollator keys;
    std::vector<cFolderEntry> rows;
    quint32 seed = 7;
    // A linear congruential step that wraps modulo 2^32, so seed 7 always yields the same rows.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 30000; ++i) {
        // The trailing index i makes every name distinct.
        const QString name =
            QString("%1-%2.%3").arg(QChar(u'a' + int(next() % 26))).arg(next() % 5000).arg(i);
        // Each entry carries its name's collation key, which name comparisons use.
        cFolderEntry e(name, keys.key(name));
        e.size = qint64(next() % 50);
        e.mtimeNs = qint64(next() % 20);
        if (next() % 10 == 0)
            e.flags |= cFolderEntry::IsDir;
        e.typeId = int(next() % 3);
        rows.push_back(std::move(e));
    }
    // Sorts by columns 0 to 3, with column 1 in descending order.
    for (const cSortSpec sort : {cSortSpec{0, Qt::AscendingOrder}, cSortSpec{1, Qt::DescendingOrder},
                                 cSortSpec{2, Qt::AscendingOrder}, cSortSpec{3, Qt::AscendingOrder}}) {
        std::vector<size_t> runEnds;
        std::vector<cFolderEntry> runs;
        size_t at = 0;
        // Runs cover all but the last 700 rows. Each run length is a draw below 1500, clipped to
        // what remains, so the loop stops exactly at rows.size() - 700. A draw of 0 gives an empty
        // run and repeats the previous end.
        while (at < rows.size() - 700) {
            const size_t len = std::min<size_t>(next() % 1500, rows.size() - 700 - at);
            std::vector<const cFolderEntry*> run;
            for (size_t i = at; i < at + len; ++i)
                run.push_back(&rows[i]);
            // Each run is sorted on its own, then copied in that order, as the merge expects.
            for (int i : sortOrder(run, sort))
                runs.push_back(*run[size_t(i)]);
            at += len;
            runEnds.push_back(at);
        }
        // The last 700 rows stay unsorted after the final run end.
        for (; at < rows.size(); ++at)
            runs.push_back(rows[at]);
        std::vector<const cFolderEntry*> all;
        for (const cFolderEntry& e : runs)
            all.push_back(&e);
        // Sorting the whole concatenation gives the reference. The merge must return the identical
        // index list, so ties must also resolve the same way.
        const std::vector<int> expected = sortOrder(all, sort);
        EXPECT_EQ(sortOrderOfRuns(runs, runEnds, sort), expected) << "column " << sort.column;
    }
}

// The same result is reused for both calls. A missing path gives ENOENT and a regular file gives
// ENOTDIR, with no rows either time.
TEST_F(PanelCore, ReportsFoldersThatCannotBeRead) {
    writeSized(work() + "plain.txt", 1);
    cListResult r;
    EXPECT_TRUE(listAll(work() + "nothing/here", {}, &r).empty());
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_TRUE(listAll(work() + "plain.txt", {}, &r).empty());
    EXPECT_EQ(r.error, ENOTDIR);
}

// 300 files with sizes i % 7 ensure many equal sizes.
TEST_F(PanelCore, BatchesArriveInReadingOrderWithTheFinalOrder) {
    const QString d = work();
    for (int i = 0; i < 300; ++i)
        writeSized(d + QString("n%1.dat").arg(i), i % 7);
    cListOptions opt;
    // Zero delays make the lister send batches as soon as it can, so more than one is expected.
    opt.firstBatchMs = 0;
    opt.batchIntervalMs = 0;
    opt.sort = {1, Qt::DescendingOrder};
    std::atomic<bool> cancel{false};
    int batches = 0;
    cFolderEntries rows;
    cListResult r = listFolder(d, opt, cancel, [&](cFolderEntries&& b) {
        ++batches;
        for (auto& e : b)
            rows.push_back(std::move(e));
    });
    for (auto& e : r.rest)
        rows.push_back(std::move(e));
    EXPECT_GT(batches, 1);
    ASSERT_EQ(rows.size(), 300u);
    ASSERT_EQ(r.order.size(), 300u);
    // Checks each adjacent pair in the final order.
    for (size_t i = 1; i < r.order.size(); ++i) {
        const cFolderEntry& a = *rows[size_t(r.order[i - 1])];
        const cFolderEntry& b = *rows[size_t(r.order[i])];
        EXPECT_GE(a.size, b.size);
        // Strictly below zero means that among equal sizes another key still decides, so no two
        // rows compare equal.
        EXPECT_LT(compareEntries(a, b, opt.sort), 0);
    }
}

TEST_F(PanelCore, ModelSortsByTypedValues) {
    const QString d = work();
    // As text these sort "10 bytes" < "100 bytes" < "9 bytes", and the dates by month.
    writeSized(d + "a.txt", 100, 1700000000); // Nov 2023
    writeSized(d + "b.png", 9, 1600000000);   // Sep 2020
    writeSized(d + "c.txt", 10, 1000000000);  // Sep 2001
    QDir().mkpath(d + "sub");
    // Column 2 sorts by type name and column 3 by time. The folder stays first in both directions.
    cFolderModel m;
    ASSERT_TRUE(loadAndWait(m, d));
    EXPECT_EQ(m.folder(), d);
    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<QString> expected;
    } cases[] = {
        {0, Qt::AscendingOrder, {"sub", "a.txt", "b.png", "c.txt"}},
        {0, Qt::DescendingOrder, {"sub", "c.txt", "b.png", "a.txt"}},
        {1, Qt::AscendingOrder, {"sub", "b.png", "c.txt", "a.txt"}},
        {1, Qt::DescendingOrder, {"sub", "a.txt", "c.txt", "b.png"}},
        {2, Qt::AscendingOrder, {"sub", "a.txt", "c.txt", "b.png"}}, // "plain text document" < "PNG image"
        {3, Qt::AscendingOrder, {"sub", "c.txt", "b.png", "a.txt"}},
    };
    for (const Case& c : cases) {
        m.sort(c.column, c.order);
        EXPECT_EQ(names(m), c.expected) << "column " << c.column << " order " << c.order;
    }
    // After sorting by name, row 0 is "sub" and row 1 is "a.txt". A folder shows no size text and
    // has the type "folder".
    m.sort(0);
    EXPECT_EQ(m.data(m.index(1, cFolderModel::ColSize)).toString(), "100 bytes");
    EXPECT_EQ(m.data(m.index(0, cFolderModel::ColSize)).toString(), "");
    EXPECT_EQ(m.data(m.index(0, cFolderModel::ColType)).toString(), "folder");
    // PathRole gives the full path in the folder.
    EXPECT_EQ(m.data(m.index(1, cFolderModel::ColName), cFolderModel::PathRole).toString(), d + "a.txt");
    EXPECT_FALSE(m.data(m.index(1, cFolderModel::ColName), Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(PanelCore, AppliesSingleChangesInPlace) {
    const QString d = work();
    writeSized(d + "b.txt", 1);
    writeSized(d + "d.txt", 1);
    cFolderModel m;
    ASSERT_TRUE(loadAndWait(m, d));
    // The spy starts after loading, so only resets caused by the changes below are counted; there
    // must be none.
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

    writeSized(d + "c.txt", 1);
    // The file is on disk before the change is applied.
    m.applyChange(cFolderModel::Added, "c.txt");
    EXPECT_EQ(names(m), (std::vector<QString>{"b.txt", "c.txt", "d.txt"}));

    QFile::rename(d + "b.txt", d + "e.txt");
    // Renaming takes the old name and the new one. "e.txt" lands in name order at the end.
    m.applyChange(cFolderModel::Renamed, "b.txt", "e.txt");
    EXPECT_EQ(names(m), (std::vector<QString>{"c.txt", "d.txt", "e.txt"}));

    // A change of size moves the row when sorted by size.
    m.sort(1);
    writeSized(d + "c.txt", 50);
    m.applyChange(cFolderModel::Changed, "c.txt");
    EXPECT_EQ(names(m), (std::vector<QString>{"d.txt", "e.txt", "c.txt"}));
    EXPECT_EQ(m.entry(2)->size, 50);

    QFile::remove(d + "d.txt");
    m.applyChange(cFolderModel::Removed, "d.txt");
    // Names that are not single components of the folder are ignored.
    writeSized(work() + "../outside.txt", 1);
    m.applyChange(cFolderModel::Added, "../outside.txt");
    m.applyChange(cFolderModel::Added, "..");
    EXPECT_EQ(names(m), (std::vector<QString>{"e.txt", "c.txt"}));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(PanelCore, FollowsTheFolderWithoutRefresh) {
    // A subfolder is used so that removing it later leaves the work folder in place.
    const QString d = work() + "shown/";
    QDir().mkpath(d);
    writeSized(d + "keep.txt", 1);
    cFolderModel m;
    ASSERT_TRUE(loadAndWait(m, d));
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

    // No applyChange is called here; the model must notice the disk changes itself.
    writeSized(d + "new.txt", 4);
    QFile::remove(d + "keep.txt");
    EXPECT_TRUE(waitUntil([&] { return names(m) == std::vector<QString>{"new.txt"}; }));
    EXPECT_EQ(resets.count(), 0);

    // Many changes at once replace the rows in one go.
    for (int i = 0; i < 400; ++i)
        writeSized(d + QString("many%1").arg(i), 1);
    EXPECT_TRUE(waitUntil([&] { return m.rowCount() == 401; }));
    EXPECT_EQ(m.nameAt(0), "many0");
    EXPECT_EQ(m.nameAt(1), "many1");
    EXPECT_EQ(m.nameAt(2), "many2");

    QSignalSpy gone(&m, &cFolderModel::folderGone);
    // Removing the shown folder must signal folderGone once, clear the rows and leave ENOENT as
    // the last error.
    QDir(d).removeRecursively();
    EXPECT_TRUE(waitUntil([&] { return gone.count() == 1; }));
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.lastError(), ENOENT);
}

TEST_F(PanelCore, HiddenFilesFollowTheSetting) {
    const QString d = work();
    writeSized(d + ".dot", 1);
    writeSized(d + "plain", 1);
    cFolderModel m;
    ASSERT_TRUE(loadAndWait(m, d));
    EXPECT_EQ(names(m), (std::vector<QString>{"plain"}));
    // Toggling the setting reloads asynchronously, hence the waits. ".dot" sorts ahead of "plain".
    m.setShowHidden(true);
    EXPECT_TRUE(waitUntil([&] { return m.rowCount() == 2; }));
    EXPECT_EQ(m.nameAt(0), ".dot");
    m.setShowHidden(false);
    EXPECT_TRUE(waitUntil([&] { return m.rowCount() == 1; }));
}

TEST_F(PanelCore, SortsBigFoldersInTheBackground) {
    const QString d = work();
    // 37 and 50 share no factor, so sizes 0 to 49 each occur once.
    for (int i = 0; i < 50; ++i)
        writeSized(d + QString("f%1.txt").arg(i), (i * 37) % 50);
    cFolderModel m;
    // A threshold of 10 rows sends the sort of these 50 rows to the background.
    m.setBackgroundSortRows(10);
    ASSERT_TRUE(loadAndWait(m, d));
    auto sortedBySize = [&] {
        for (int r = 1; r < m.rowCount(); ++r)
            if (m.entry(r - 1)->size > m.entry(r)->size)
                return false;
        return true;
    };
    QSignalSpy layouts(&m, &QAbstractItemModel::layoutChanged);
    m.sort(1);
    // A change meanwhile waits for the new order, then lands in its place.
    writeSized(d + "late.txt", 25);
    // "late.txt" is added while the size sort may still be running. It must show up after the new
    // order arrives, in its sorted place, with 51 rows in all.
    m.applyChange(cFolderModel::Added, "late.txt");
    EXPECT_TRUE(waitUntil([&] { return layouts.count() > 0 && m.rowOf("late.txt") >= 0; }));
    EXPECT_EQ(m.rowCount(), 51);
    EXPECT_TRUE(sortedBySize());

    // Leaving the folder while a sort runs is safe.
    m.sort(0, Qt::DescendingOrder);
    EXPECT_TRUE(loadAndWait(m, d + "../"));
    EXPECT_EQ(m.folder(), QDir::cleanPath(d + "..") + "/");
}
