/*
 * Checks findFiles against find and grep on one fixture tree, and then link loops, size limits,
 * bad patterns and cancelling. It also drives the Find Files window: copying results, and feeding
 * them to a folder panel where copy, move and delete work on the real files. Paths on both sides
 * are sorted before comparing, so walk order does not matter.
 */
#include "BivFolderBrowser.h"
#include "FileFinder.h"
#include "SearchResults.h"
#include "fFindFiles.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace biv;
using biv::test::readFile;
using biv::test::waitUntil;
using biv::test::writeFile;

namespace {

QString root() {
    return biv::test::TestHome::current()->work() + QStringLiteral("/tree");
}

// The tree holds matches in different cases, a match after 5000 bytes, and a file with NUL bytes
// before the word. It also has a name with spaces, a folder named dir.txt that a *.txt pattern
// also matches, a UTF-16LE file, a link to sub, and a link inside sub back to the root, which
// makes a loop.
void makeTree() {
    const QString r = root();
    ASSERT_TRUE(writeFile(r + "/a.txt", "a needle here\n"));
    ASSERT_TRUE(writeFile(r + "/b.TXT", "NEEDLE in capitals\n"));
    ASSERT_TRUE(writeFile(r + "/c.log", "neeeedle, nothing else\n"));
    ASSERT_TRUE(writeFile(r + "/sub/d.txt", "no match\n"));
    ASSERT_TRUE(writeFile(r + "/sub/deeper/e.txt", QByteArray(5000, 'x') + "needle at 5000\n"));
    ASSERT_TRUE(writeFile(r + "/sub/deeper/bin.dat", QByteArray("\x7f"
                                                                "ELF\0\0needle",
                                                                12)));
    ASSERT_TRUE(writeFile(r + "/sub/name with space.txt", "needle\n"));
    ASSERT_TRUE(writeFile(r + "/dir.txt/inside.md", "needle\n"));
    // Byte-order mark, then each ASCII byte followed by a zero byte: 'u' becomes 'u', 0.
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : QByteArray("utf16 needle\n"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    ASSERT_TRUE(writeFile(r + "/wide.txt", utf16));
    ASSERT_TRUE(QFile::link(r + "/sub", r + "/link-to-sub"));
    ASSERT_TRUE(QFile::link(r, r + "/sub/loop"));
}

QStringList run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    // Splits on line feeds, drops empty lines and sorts, so lists can be compared whole.
    QStringList out =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.sort();
    return out;
}

QStringList ours(const FindOptions& o, QString* error = nullptr) {
    QStringList out;
    // An empty stop callback is passed, so the search runs to the end. Every found path is
    // collected.
    findFiles(
        o, {}, [&](const QString& p) { out << p; }, error);
    out.sort();
    return out;
}

FindOptions named(const QString& pattern) {
    FindOptions o;
    o.root = root();
    o.namePattern = pattern;
    return o;
}

FindOptions withText(const QString& text, bool caseSensitive = true, bool regex = false) {
    // "*" accepts every name, so only the content decides.
    FindOptions o = named(QStringLiteral("*"));
    o.text = text;
    o.textCaseSensitive = caseSensitive;
    o.textRegex = regex;
    return o;
}

} // namespace

TEST(FindFiles, AgreesWithFindAndGrep) {
    makeTree();
    const QString r = root();
    // By name.
    EXPECT_EQ(ours(named(QStringLiteral("*.txt"))), run("find", {r, "-mindepth", "1", "-iname", "*.txt"}));
    FindOptions exact = named(QStringLiteral("*.txt"));
    exact.nameCaseSensitive = true;
    EXPECT_EQ(ours(exact), run("find", {r, "-mindepth", "1", "-name", "*.txt"}));
    FindOptions shallow = named(QStringLiteral("*"));
    shallow.maxDepth = 0;
    EXPECT_EQ(ours(shallow), run("find", {r, "-mindepth", "1", "-maxdepth", "1"}));
    FindOptions re = named(QStringLiteral("^[a-c]\\."));
    re.nameRegex = true;
    // The name regex is tested against the bare name, so ^[a-c]\. matches what -iregex matches on
    // the full path when anchored after the last slash.
    EXPECT_EQ(ours(re), run("find", {r, "-mindepth", "1", "-iregex", ".*/[a-c]\\..*"}));
    // By content: text files only, as grep -I does; binary ones when asked, as grep does.
    EXPECT_EQ(ours(withText(QStringLiteral("needle"))), run("grep", {"-rlI", "needle", r}));
    EXPECT_EQ(ours(withText(QStringLiteral("needle"), false)), run("grep", {"-rlIi", "needle", r}));
    EXPECT_EQ(ours(withText(QStringLiteral("ne+dle"), true, true)), run("grep", {"-rlIE", "ne+dle", r}));
    FindOptions binary = withText(QStringLiteral("needle"));
    binary.searchBinary = true;
    EXPECT_EQ(ours(binary), run("grep", {"-rl", "needle", r}));
    FindOptions utf16 = withText(QStringLiteral("utf16 needle"));
    utf16.textEncoding = TextEncoding::Utf16LE;
    EXPECT_EQ(ours(utf16), QStringList{r + "/wide.txt"});
}

TEST(FindFiles, LinksSizesAndBadPatterns) {
    makeTree();
    const QString r = root();
    // Following links enters linked folders, each folder once, and never loops (sub/loop
    // leads back to the root).
    FindOptions follow = named(QStringLiteral("e.txt"));
    follow.followLinks = true;
    const QStringList found = ours(follow);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0] == r + "/sub/deeper/e.txt" || found[0] == r + "/link-to-sub/deeper/e.txt");
    FindOptions viaLink = named(QStringLiteral("d.txt"));
    viaLink.followLinks = true;
    viaLink.root = r + "/link-to-sub";
    // A root that is itself a link is entered when links are followed.
    EXPECT_EQ(ours(viaLink), QStringList{r + "/link-to-sub/d.txt"});
    EXPECT_EQ(ours(named(QStringLiteral("e.txt"))), QStringList{r + "/sub/deeper/e.txt"});
    FindOptions big = named(QStringLiteral("*.txt"));
    // Only e.txt, over 5000 bytes, passes this lower size limit.
    big.minSize = 1000;
    EXPECT_EQ(ours(big), QStringList{r + "/sub/deeper/e.txt"});
    QString error;
    // An unclosed group is not a valid regex: nothing is found and the error says so.
    FindOptions bad = withText(QStringLiteral("(unclosed"), true, true);
    EXPECT_TRUE(ours(bad, &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("not valid")));
    FindOptions missing = named(QStringLiteral("*"));
    missing.root = r + "/nowhere";
    EXPECT_TRUE(ours(missing, &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("nowhere")));
}

TEST(FindFiles, WindowListsResultsAndCopiesThem) {
    makeTree();
    const QString target = biv::test::TestHome::current()->work() + QStringLiteral("/target");
    QDir().mkpath(target);
    // The target callback supplies the folder that Copy offers; no reveal callback is given.
    fFindFiles w(root(), [&] { return target; });
    w.show();
    FindOptions o = withText(QStringLiteral("needle"));
    o.namePattern = QStringLiteral("*.txt");
    w.setOptions(o);
    QSignalSpy done(&w, &fFindFiles::searchFinished);
    w.start();
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }, 30000));
    QStringList got = w.results();
    got.sort();
    EXPECT_EQ(got, run("grep", {"-rlI", "--include=*.txt", "needle", root()}));
    // The status starts with the number found, for example "3 found".
    EXPECT_TRUE(w.statusText().startsWith(QStringLiteral("%1 found").arg(got.size())));
    w.resultList()->selectAll();
    w.copySelected(target, false);
    EXPECT_TRUE(QFile::exists(target + "/a.txt"));
    EXPECT_TRUE(QFile::exists(root() + "/a.txt"));
    // A name already in the target is not replaced.
    w.copySelected(target, false);
    EXPECT_TRUE(w.statusText().contains(QStringLiteral("exists")));
}

TEST(FindFiles, StopsWhenCancelled) {
    // More files than the workers' queue holds, so that a stop meets a full queue.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(writeFile(root() + QStringLiteral("/many/f%1.txt").arg(i), "needle\n"));
    FindOptions o = withText(QStringLiteral("needle"));
    std::atomic<int> calls{0};
    QStringList got;
    const bool completed = findFiles(
        o, [&] { return ++calls < 100; }, [&](const QString& p) { got << p; });
    EXPECT_FALSE(completed);
    EXPECT_LT(got.size(), 600);
    // Not stopped: every file.
    got.clear();
    EXPECT_TRUE(findFiles(
        o, [] { return true; }, [&](const QString& p) { got << p; }));
    EXPECT_EQ(got.size(), 600);
}

namespace {
// Clicks the button with the object name in whatever question comes up, and counts.
struct Answerer {
    // Every 20 ms, looks through the visible top-level windows for a visible button with this
    // object name and clicks the first one found. It works only while the object lives, since the
    // timer is a member.
    explicit Answerer(const char* name) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, name] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!top->isVisible())
                    continue;
                if (auto* b = top->findChild<QAbstractButton*>(QLatin1String(name)); b && b->isVisible()) {
                    ++answered;
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            }
        });
        timer.start();
    }
    QTimer timer;
    int answered = 0;
};

// Selects the rows of the given paths relative to the root, and nothing else.
void selectRows(cSearchResults* list, const QStringList& names) {
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = list->topLevelItem(i);
        // An empty folder column means the file is directly in the root, so the relative path is
        // the name alone.
        const QString rel = (it->text(cSearchResults::ColFolder).isEmpty()
                                 ? QString()
                                 : it->text(cSearchResults::ColFolder) + QLatin1Char('/')) +
                            it->text(cSearchResults::ColName);
        it->setSelected(names.contains(rel));
    }
}
} // namespace

TEST(FindFiles, FeedToPanelListsTheRealFilesToCopyMoveAndDelete) {
    makeTree();
    const QString target = biv::test::TestHome::current()->work() + QStringLiteral("/fed-target");
    QDir().mkpath(target);
    BivFolderBrowser panel;
    panel.resize(700, 500);
    panel.show();
    fFindFiles w(root());
    w.show();
    w.setFeed([&](const QString& r, const QStringList& paths) { panel.ShowSearchResults(r, paths); });
    // The feed button appears only after setFeed.
    ASSERT_TRUE(w.findChild<QAbstractButton*>(QStringLiteral("cmdFeed"))->isVisibleTo(&w));
    FindOptions o = withText(QStringLiteral("needle"));
    o.namePattern = QStringLiteral("*.txt");
    w.setOptions(o);
    QSignalSpy done(&w, &fFindFiles::searchFinished);
    w.start();
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }, 30000));
    QTest::mouseClick(w.findChild<QAbstractButton*>(QStringLiteral("cmdFeed")), Qt::LeftButton);
    ASSERT_EQ(panel.shown(), BivFolderBrowser::Shown::Results);
    cSearchResults* list = panel.searchResults();
    ASSERT_TRUE(list);
    QStringList listed = list->paths();
    listed.sort();
    QStringList found = w.results();
    found.sort();
    EXPECT_EQ(listed, found);
    // The panel's folder becomes the searched root, with a trailing slash.
    EXPECT_EQ(panel.SelFolder_URL(), root() + QLatin1Char('/'));

    // Copy (F6): two files from two folders into the target, the sources stay.
    selectRows(list, {QStringLiteral("a.txt"), QStringLiteral("sub/name with space.txt")});
    QString one;
    EXPECT_EQ(panel.GetSelectedCount(one), 2);
    {
        // The confirmation is answered while the Answerer is in scope. The copy may finish later,
        // so the files are waited for afterwards.
        Answerer yes("cmdYes");
        int copy = 3;
        panel.FileOperation(copy, target);
        EXPECT_GE(yes.answered, 1);
    }
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(target + "/name with space.txt"); }));
    EXPECT_EQ(readFile(target + "/a.txt"), readFile(root() + "/a.txt"));
    EXPECT_TRUE(QFile::exists(root() + "/sub/name with space.txt"));

    // Move (F7): the file goes, and leaves the list.
    const int before = list->count();
    selectRows(list, {QStringLiteral("sub/deeper/e.txt")});
    {
        Answerer yes("cmdYes");
        int move = 4;
        panel.FileOperation(move, target);
    }
    EXPECT_TRUE(waitUntil(
        [&] { return QFile::exists(target + "/e.txt") && !QFile::exists(root() + "/sub/deeper/e.txt"); }));
    // A moved file's row leaves the list, so the count drops by exactly one.
    EXPECT_TRUE(waitUntil([&] { return list->count() == before - 1; }));

    // Delete (the key in the list): to the trash after the question, and out of the list.
    selectRows(list, {QStringLiteral("a.txt")});
    list->setFocus();
    {
        // The wait stays inside the scope, so the Answerer is still alive to confirm the delete
        // question.
        Answerer yes("cmdYes");
        QTest::keyClick(list, Qt::Key_Delete);
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(root() + "/a.txt"); }));
    }
    EXPECT_TRUE(waitUntil([&] { return list->count() == before - 2; }));

    // Going to a folder leaves the list.
    panel.NavigateTV(target + QLatin1Char('/'));
    EXPECT_TRUE(waitUntil([&] { return panel.shown() == BivFolderBrowser::Shown::Folder; }));
    EXPECT_EQ(panel.searchResults(), nullptr);
}
