/*
 * Tests batch renaming in three layers: computing one new name from a mask, a search-and-replace
 * and a case rule; planning renames for a whole selection and refusing any conflict; and carrying
 * renames out on disk, including cycles, failures part way and undo. The planning and execution
 * tests work on real files in a scratch folder, and each file holds its own name as content so a
 * lost or swapped file shows up. The last test drives the rename window by keystrokes and clicks
 * and checks its preview, its red marking of conflicts, the rename itself and undo.
 */
#include "MultiRename.h"
#include "fMultiRename.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace biv;
using biv::test::readFile;
using biv::test::writeFile;

namespace {

// Scratch folder under the test home's work area, where each file test here creates and renames
// its files.
QString dir() {
    return biv::test::TestHome::current()->work() + QStringLiteral("/ren");
}

// Each file holds its own original name, so a lost or swapped file shows.
void makeFiles(const QStringList& names) {
    // ASSERT_TRUE inside a void helper returns only from this helper, so after a failed write no
    // further files are made but the calling test carries on.
    for (const QString& n : names)
        ASSERT_TRUE(writeFile(dir() + QLatin1Char('/') + n, n.toUtf8()));
}

QStringList listing() {
    // Only files, hidden ones included, sorted by name, so a listing can be compared with a
    // literal list whatever order the directory returns.
    return QDir(dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Defaults give the plainest case: literal search, case-sensitive, case kept, and a counter that
// starts at 1, steps by 1 and is padded to width 1, so one index maps to one more than itself.
RenameOptions opts(const QString& mask, const QString& search = {}, const QString& replace = {},
                   bool regex = false, bool caseSensitive = true,
                   RenameOptions::Case c = RenameOptions::Case::Keep, int start = 1, int step = 1,
                   int width = 1) {
    RenameOptions o;
    o.mask = mask;
    o.search = search;
    o.replace = replace;
    o.regex = regex;
    o.caseSensitive = caseSensitive;
    o.caseChange = c;
    o.counterStart = start;
    o.counterStep = step;
    o.counterWidth = width;
    return o;
}

} // namespace

TEST(MultiRename, MaskFieldsSearchAndCase) {
    const QDateTime when(QDate(2024, 3, 7), QTime(10, 0));
    const struct {
        const char* name;
        RenameOptions o;
        int index;
        const char* want;
    } cases[] = {
        {"photo.jpeg", opts(QStringLiteral("[N].[E]")), 0, "photo.jpeg"},
        {"photo.jpeg", opts(QStringLiteral("[N2-4]_[C].[E]")), 4, "hot_5.jpeg"},
        {"photo.jpeg", opts(QStringLiteral("[N3]-[N3-]")), 0, "o-oto"},
        {"photo.jpeg",
         opts(QStringLiteral("img[C]"), {}, {}, false, true, RenameOptions::Case::Keep, 10, 5, 4), 2,
         "img0020"},
        {"photo.jpeg", opts(QStringLiteral("[Y]-[M]-[D] [N]")), 0, "2024-03-07 photo"},
        {"archive.tar.gz", opts(QStringLiteral("[N]")), 0, "archive.tar"},
        {"README", opts(QStringLiteral("[N].[E]")), 0, "README"},
        {".bashrc", opts(QStringLiteral("[N].[E]")), 0, ".bashrc"},
        {"a b c.txt", opts(QStringLiteral("[N].[E]"), QStringLiteral(" "), QStringLiteral("_")), 0,
         "a_b_c.txt"},
        {"IMG_0042.JPG",
         opts(QStringLiteral("[N].[E]"), QStringLiteral("img_(\\d+)"), QStringLiteral("pic-\\1"), true, false,
              RenameOptions::Case::Lower),
         0, "pic-0042.jpg"},
        {"the QUICK fox.txt", opts(QStringLiteral("[N]"), {}, {}, false, true, RenameOptions::Case::Title), 0,
         "The Quick Fox"},
        {"x.txt", opts(QStringLiteral("[[[N]]]")), 0, "[x]"},
    };
    // Worked cases: "[N2-4]" takes characters 2 to 4 of "photo", which is "hot", and [C] at index
    // 4 is 1 + 4 × 1 = 5; a counter starting at 10 with step 5 at index 2 gives 10 + 2 × 5 = 20,
    // padded to "0020"; [N] of "archive.tar.gz" drops only the text after the last dot; doubled
    // brackets are literal.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.o.mask.toStdString());
        QString error;
        EXPECT_EQ(renamedName(QString::fromUtf8(c.name), when, c.index, c.o, &error),
                  QString::fromUtf8(c.want));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Masks and expressions that cannot be used say why.
    for (const RenameOptions& o :
         {opts(QStringLiteral("[N")), opts(QStringLiteral("[Q]")), opts(QStringLiteral("[N5-2]")),
          opts(QStringLiteral("a]")), opts(QStringLiteral("[N]"), QStringLiteral("("))}) {
        // Regex is switched on only for the one option with a search text, so "(" fails as an
        // expression, while the other four fail on their mask alone.
        RenameOptions r = o;
        r.regex = !o.search.isEmpty();
        QString error;
        // A refused name comes back empty, and the error string must then say why.
        EXPECT_TRUE(renamedName(QStringLiteral("name.txt"), when, 0, r, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty()) << o.mask.toStdString();
    }
}

TEST(MultiRename, ConflictsAreRefusedAndNothingChanges) {
    makeFiles({"a.txt", "b.txt", "c.log", "taken.txt"});
    const QStringList before = listing();
    const struct {
        QStringList names;
        RenameOptions o;
        // The expected problem text is matched loosely: "same" and "outside" stand for longer
        // phrases and anything else must appear as given.
        QStringList problems; // expected problem per selected file ("" none)
    } cases[] = {
        // Two files to one name.
        {{"a.txt", "b.txt"}, opts(QStringLiteral("same.[E]")), {"same", "same"}},
        // A name taken outside the selection.
        {{"a.txt"}, opts(QStringLiteral("taken.[E]")), {"outside"}},
        // "/" and empty names.
        {{"a.txt", "c.log"},
         opts(QStringLiteral("[N]"), QStringLiteral("a"), QStringLiteral("x/y")),
         {"/", ""}},
        {{"a.txt"}, opts(QStringLiteral("[N2-3]")), {"empty"}},
        // A file of the selection that keeps its name still holds it.
        {{"a.txt", "b.txt"},
         opts(QStringLiteral("[N].[E]"), QStringLiteral("b"), QStringLiteral("a")),
         {"same", "same"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.o.mask.toStdString());
        // The plan only computes names and problems; nothing on disk changes until executePlan.
        const RenamePlan plan = planRenames(dir(), c.names, c.o);
        // One plan item per selected file, in selection order, so problems line up with names by
        // index.
        ASSERT_EQ(plan.items.size(), c.problems.size());
        // In the "/" case only a.txt contains "a", so [N] turns it into "x/y", while c.log becomes
        // "c" with no problem, yet one bad item makes the whole plan invalid. In the last case
        // a.txt keeps its name while b.txt is renamed to "a.txt", so both are flagged.
        EXPECT_FALSE(plan.isValid());
        for (int i = 0; i < c.problems.size(); ++i) {
            const QString p = plan.items[i].problem;
            if (c.problems[i].isEmpty())
                EXPECT_TRUE(p.isEmpty()) << p.toStdString();
            else if (c.problems[i] == QLatin1String("same"))
                EXPECT_TRUE(p.contains(QStringLiteral("same name"))) << p.toStdString();
            else if (c.problems[i] == QLatin1String("outside"))
                EXPECT_TRUE(p.contains(QStringLiteral("outside the selection"))) << p.toStdString();
            else
                EXPECT_TRUE(p.contains(c.problems[i])) << p.toStdString();
        }
        // An invalid plan must be refused as a whole, leaving the listing exactly as before.
        EXPECT_FALSE(executePlan(dir(), plan).ok);
        EXPECT_EQ(listing(), before);
    }
}

TEST(MultiRename, SwapsLoseNothingAndUndo) {
    makeFiles({"a", "b", "c"});
    // a -> b, b -> c, c -> a: a cycle through names that all exist.
    const RenameResult r = executeRenames(dir(), {{"a", "b"}, {"b", "c"}, {"c", "a"}});
    // Every target in the cycle is already taken, so success means no file was lost or
    // overwritten: each content moved one name along.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(listing(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(readFile(dir() + "/b"), "a");
    EXPECT_EQ(readFile(dir() + "/c"), "b");
    EXPECT_EQ(readFile(dir() + "/a"), "c");
    // undoRenames takes the result of the run and puts each file back under its old name.
    const RenameResult back = undoRenames(dir(), r);
    ASSERT_TRUE(back.ok);
    for (const char* n : {"a", "b", "c"})
        EXPECT_EQ(readFile(dir() + "/" + n), QByteArray(n));

    // A file that vanished after the preview: everything done so far is put back.
    makeFiles({"d"});
    // a and b are renamed before "gone" fails and d is never reached; the check after it shows a
    // and b renamed back.
    const RenameResult failed = executeRenames(dir(), {{"a", "x"}, {"b", "y"}, {"gone", "z"}, {"d", "w"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains(QStringLiteral("gone")));
    EXPECT_EQ(listing(), (QStringList{"a", "b", "c", "d"}));
    // A name that appeared after the preview is never replaced.
    makeFiles({"late"});
    // "late" did not exist when the renames were chosen; renaming onto it must fail instead of
    // overwriting its content.
    const RenameResult noClobber = executeRenames(dir(), {{"a", "late"}});
    EXPECT_FALSE(noClobber.ok);
    EXPECT_EQ(readFile(dir() + "/late"), "late");
    EXPECT_EQ(readFile(dir() + "/a"), "a");
}

TEST(MultiRename, WindowPreviewsRenamesAndUndoes) {
    makeFiles({"one.txt", "two.txt", "three.log"});
    // The selection order given here is the order of the preview rows and of the counter.
    fMultiRename w(dir(), {"one.txt", "two.txt", "three.log"});
    w.show();
    // The first line edit found in the window is taken to be the mask field.
    auto* mask = w.findChild<QLineEdit*>();
    ASSERT_TRUE(mask);
    mask->clear();
    // The preview is read right after typing with no wait, so it must follow the mask at once;
    // column 1 holds the new name and row 2 is three.log, third in the selection, hence counter 3.
    QTest::keyClicks(mask, QStringLiteral("file[C].[E]"));
    EXPECT_EQ(w.preview()->item(0, 1)->text(), QStringLiteral("file1.txt"));
    EXPECT_EQ(w.preview()->item(2, 1)->text(), QStringLiteral("file3.log"));
    EXPECT_TRUE(w.renameButton()->isEnabled());
    // Two to one: shown in red, refused.
    mask->clear();
    QTest::keyClicks(mask, QStringLiteral("same.txt"));
    // Every file maps to "same.txt", so the row is painted red, carries a tooltip with the reason,
    // and renaming is disabled.
    EXPECT_EQ(w.preview()->item(0, 1)->foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(w.preview()->item(0, 1)->toolTip().isEmpty());
    EXPECT_FALSE(w.renameButton()->isEnabled());
    mask->clear();
    QTest::keyClicks(mask, QStringLiteral("[N]-[C].[E]"));
    QTest::mouseClick(w.renameButton(), Qt::LeftButton);
    // The counter follows selection order, while the listing is sorted by name, hence three-3.log
    // before two-2.txt.
    EXPECT_EQ(listing(), (QStringList{"one-1.txt", "three-3.log", "two-2.txt"}));
    EXPECT_EQ(readFile(dir() + "/two-2.txt"), "two.txt");
    ASSERT_TRUE(w.undoButton()->isEnabled());
    QTest::mouseClick(w.undoButton(), Qt::LeftButton);
    EXPECT_EQ(listing(), (QStringList{"one.txt", "three.log", "two.txt"}));
    // After undo the window's names are back in their selection order.
    EXPECT_EQ(w.names(), (QStringList{"one.txt", "two.txt", "three.log"}));
}
