// Quick search and quick filter: the matching rules as a table, then the folder view in a
// real window driven with real keys over real files (names with line breaks and invalid
// UTF-8 among them), and the keys the list already had keep their meaning.
#include "QuickFilter.h"
#include "FolderView.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTreeView>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace biv::test;

TEST(NameMatcher, SearchRanksPrefixAboveSubstringAndFilterTakesWildcards) {
    struct Case {
        const char* text;
        cNameMatcher::Mode mode;
        QString name;
        int expected; // Search: rank; Filter: 1 passes, 0 not
    } cases[] = {
        {"rep", cNameMatcher::Search, "report.txt", cNameMatcher::Prefix},
        {"REP", cNameMatcher::Search, "Report.TXT", cNameMatcher::Prefix},
        {"port", cNameMatcher::Search, "report.txt", cNameMatcher::Contains},
        {"xyz", cNameMatcher::Search, "report.txt", cNameMatcher::NoMatch},
        {"*.txt", cNameMatcher::Search, "a.txt", cNameMatcher::NoMatch}, // no wildcards in a search
        {"break", cNameMatcher::Search, "line\nbreak.txt", cNameMatcher::Contains},
        {"port", cNameMatcher::Filter, "report.txt", 1},
        {"PORT", cNameMatcher::Filter, "report.txt", 1},
        {"xyz", cNameMatcher::Filter, "report.txt", 0},
        {"", cNameMatcher::Filter, "anything", 1},
        {"*.txt", cNameMatcher::Filter, "notes.TXT", 1},
        {"*.txt", cNameMatcher::Filter, "notes.txt.bak", 0}, // a pattern is for the whole name
        {"r?port*", cNameMatcher::Filter, "report.txt", 1},
        {"r?port", cNameMatcher::Filter, "report.txt", 0},
        {"line*", cNameMatcher::Filter, "line\nbreak.txt", 1}, // a star runs over a line break
        {"[a]*", cNameMatcher::Filter, "[a] draft", 1},        // brackets stand for themselves
        {"[a]*", cNameMatcher::Filter, "a draft", 0},
        {"a.c", cNameMatcher::Filter, "abc", 0}, // a dot is a dot
        {"bad", cNameMatcher::Filter, QString("bad") + QChar(0xFFFD) + ".txt", 1},
        {"*\xef\xbf\xbd*", cNameMatcher::Filter, QString("bad") + QChar(0xFFFD) + ".txt", 1},
    };
    for (const Case& c : cases) {
        const cNameMatcher m(QString::fromUtf8(c.text), c.mode);
        const int got = c.mode == cNameMatcher::Search ? int(m.rank(c.name)) : int(m.matches(c.name));
        EXPECT_EQ(got, c.expected) << c.text << " / " << c.name.toStdString() << " mode " << c.mode;
    }
    const std::vector<QString> names = {"gamma", "data-alpha", "beta", "Alpha2", "alpha1"};
    EXPECT_EQ(cNameMatcher("al", cNameMatcher::Search).firstMatch(names), 3); // prefix before substring
    EXPECT_EQ(cNameMatcher("ta-", cNameMatcher::Search).firstMatch(names), 1);
    EXPECT_EQ(cNameMatcher("zz", cNameMatcher::Search).firstMatch(names), -1);
}

namespace {

class QuickView : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestHome::current()->work() + "/";
        for (const char* n : {"alpha.txt", "beta.txt", "Alphabet.doc", "gamma-alpha.log", "notes.TXT"})
            ASSERT_TRUE(writeFile(dir + n, "x"));
        ASSERT_TRUE(writeFile(dir + "line\nbreak.txt", "x"));
        // A name that is not UTF-8 at all.
        const QByteArray bad = QFile::encodeName(dir) + "bad\xff\xfe.bin";
        const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        QDir().mkpath(dir + "sub");
        view = std::make_unique<cFolderView>();
        view->resize(700, 500);
        view->SwitchView(cFolderView::Details);
        ASSERT_TRUE(showAndWait(view.get()));
        QSignalSpy loaded(view.get(), &cFolderView::folderLoaded);
        ASSERT_TRUE(view->navigate(dir));
        ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
        view->currentView()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return view->currentView()->hasFocus(); }));
        applied = std::make_unique<QSignalSpy>(view->model(), &cFolderModel::filterApplied);
    }
    void TearDown() override {
        applied.reset();
        view.reset();
    }

    QWidget* list() { return view->currentView(); }
    QString current() { return view->model()->nameAt(view->currentView()->currentIndex().row()); }
    // Types letters as keys and waits for the search to answer the last of them.
    void search(const QString& letters) {
        QSignalSpy done(view.get(), &cFolderView::quickSearchDone);
        QTest::keyClicks(list(), letters);
        ASSERT_TRUE(
            waitUntil([&] { return !done.isEmpty() && done.last().at(0).toString().endsWith(letters); }));
    }
    QStringList shownNames() {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out << view->model()->nameAt(r);
        out.sort();
        return out;
    }
    // Waits until the rows answer the filter text (and nothing newer is on its way).
    bool waitFilter(const QString& text) {
        return waitUntil([&] {
            return !applied->isEmpty() && applied->last().at(0).toString() == text &&
                   view->model()->nameFilter() == text;
        });
    }
    QLabel* box() { return view->findChild<QLabel*>("quickFilterBox"); }

    QString dir;
    std::unique_ptr<cFolderView> view;
    std::unique_ptr<QSignalSpy> applied;
};

} // namespace

TEST_F(QuickView, TypingMovesToThePrefixMatchFirstThenTheSubstringOne) {
    // Alphabet.doc holds "be" and comes first, but beta.txt begins with it.
    ASSERT_LT(view->model()->rowOf("Alphabet.doc"), view->model()->rowOf("beta.txt"));
    search("be");
    EXPECT_EQ(current(), "beta.txt");
    EXPECT_EQ(view->selectedNames(), QStringList{"beta.txt"});
    ASSERT_NE(box(), nullptr);
    EXPECT_TRUE(box()->isVisible());
    EXPECT_EQ(box()->text(), "Search: be");
    QTest::keyClick(list(), Qt::Key_Escape);
    search("alpha.");
    EXPECT_EQ(current(), "alpha.txt");

    // Backspace takes a letter back while the box shows, instead of going up.
    QSignalSpy up(view.get(), &cFolderView::goUpRequested);
    QTest::keyClick(list(), Qt::Key_Backspace);
    pump(50);
    EXPECT_EQ(up.count(), 0);
    EXPECT_EQ(view->quickSearchText(), "alpha");

    // Esc clears the search; typing starts a new one.
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_TRUE(view->quickSearchText().isEmpty());
    search("pha");
    EXPECT_EQ(current(), "alpha.txt"); // no name begins with it: the first in list order that holds it
    QTest::keyClick(list(), Qt::Key_Escape);
    search("BREAK");
    EXPECT_EQ(current(), "line\nbreak.txt");
    QTest::keyClick(list(), Qt::Key_Escape);
    search("bad");
    EXPECT_TRUE(current().startsWith("bad"));

    // Nothing matches: the box says so and the selection stays.
    QTest::keyClick(list(), Qt::Key_Escape);
    search("zzz");
    EXPECT_TRUE(current().startsWith("bad"));
    EXPECT_TRUE(box()->text().contains("not found"));

    // After the pause the box goes and the next letters begin a new search.
    EXPECT_TRUE(waitUntil([&] { return !box()->isVisible(); }, cQuickFilterBox::kSearchTimeoutMs + 2000));
    search("gam");
    EXPECT_EQ(current(), "gamma-alpha.log");
}

TEST_F(QuickView, KeysTheListAlreadyHadKeepTheirMeaning) {
    QSignalSpy up(view.get(), &cFolderView::goUpRequested);
    QSignalSpy open(view.get(), &cFolderView::openRequested);
    QSignalSpy del(view.get(), &cFolderView::deleteRequested);
    QSignalSpy rename(view.get(), &cFolderView::renameRequested);
    // With no search under way: Backspace goes up, Delete deletes, F2 renames, Esc does nothing.
    QTest::keyClick(list(), Qt::Key_Backspace);
    EXPECT_EQ(up.count(), 1);
    view->SetSelectedFiles({"beta.txt"});
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(del.count(), 1);
    QTest::keyClick(list(), Qt::Key_F2);
    EXPECT_EQ(rename.count(), 1);
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_EQ(view->selectedNames(), QStringList{"beta.txt"});
    // A space alone keeps its selection meaning; within a search it is a letter.
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_TRUE(view->quickSearchText().isEmpty());
    // Enter opens what the search found.
    search("gam");
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.last().at(0).toString(), "gamma-alpha.log");
    EXPECT_EQ(up.count(), 1);
}

TEST_F(QuickView, FilterNarrowsTheListUntilCleared) {
    const QStringList all = shownNames();
    ASSERT_EQ(all.size(), 8);
    view->SetSelectedFiles({"beta.txt"});
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view->quickFilterActive());
    // Each key answered before the next: "*." hides every row on the way.
    for (const char* k : {"*", ".", "t", "x", "t"}) {
        const QString before = view->quickFilterText();
        QTest::keyClicks(list(), k);
        ASSERT_TRUE(waitFilter(before + QLatin1String(k)));
    }
    EXPECT_EQ(shownNames(), (QStringList{"alpha.txt", "beta.txt", "line\nbreak.txt", "notes.TXT"}));
    pump(50);
    EXPECT_EQ(view->selectedNames(), QStringList{"beta.txt"}); // the selection that still shows stays
    EXPECT_TRUE(box()->text().startsWith("Filter: *.txt"));
    EXPECT_TRUE(waitUntil([&] { return box()->text().contains("4 of 8"); }));
    // The filter stays: no pause takes it away.
    pump(cQuickFilterBox::kSearchTimeoutMs + 300);
    EXPECT_TRUE(box()->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 4);

    // Backspace widens it letter by letter; plain text holds anywhere in the name.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(list(), Qt::Key_Backspace);
    QTest::keyClicks(list(), "ALPHA");
    ASSERT_TRUE(waitFilter("ALPHA"));
    EXPECT_EQ(shownNames(), (QStringList{"Alphabet.doc", "alpha.txt", "gamma-alpha.log"}));

    // A file made while the filter is in force joins only when it matches.
    ASSERT_TRUE(writeFile(dir + "new-alpha.txt", "x"));
    ASSERT_TRUE(writeFile(dir + "other.txt", "x"));
    view->refresh();
    EXPECT_TRUE(waitUntil([&] { return view->model()->rowOf("new-alpha.txt") >= 0; }));
    pump(100);
    EXPECT_LT(view->model()->rowOf("other.txt"), 0);

    // Names with a line break and invalid UTF-8 are filtered like any other.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(list(), Qt::Key_Backspace);
    QTest::keyClicks(list(), "line*");
    ASSERT_TRUE(waitFilter("line*"));
    EXPECT_EQ(shownNames(), QStringList{"line\nbreak.txt"});
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(list(), Qt::Key_Backspace);
    QTest::keyClicks(list(), "bad*.bin");
    ASSERT_TRUE(waitFilter("bad*.bin"));
    ASSERT_EQ(view->model()->rowCount(), 1);

    // Esc clears it: every name is back, in order, the new ones too.
    QTest::keyClick(list(), Qt::Key_Escape);
    ASSERT_TRUE(waitFilter(""));
    EXPECT_FALSE(view->quickFilterActive());
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 10);
    auto inOrder = [&] {
        for (int r = 1; r < view->model()->rowCount(); ++r)
            if (compareEntries(*view->model()->entry(r - 1), *view->model()->entry(r),
                               view->model()->sortSpec()) >= 0)
                return false;
        return true;
    };
    EXPECT_TRUE(inOrder());
    search("gam"); // over the names the filter made ready
    EXPECT_EQ(current(), "gamma-alpha.log");
    QTest::keyClick(list(), Qt::Key_Escape);

    // Another order chosen while filtered: the rows that come back take it too.
    ASSERT_TRUE(writeFile(dir + "beta.txt", QByteArray(5000, 'b')));
    view->refresh();
    EXPECT_TRUE(
        waitUntil([&] { return view->model()->entry(view->model()->rowOf("beta.txt"))->size == 5000; }));
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(list(), "a");
    ASSERT_TRUE(waitFilter("a"));
    view->detailsView()->header()->setSortIndicator(cFolderModel::ColSize, Qt::DescendingOrder);
    QTest::keyClick(list(), Qt::Key_Escape);
    ASSERT_TRUE(waitFilter(""));
    EXPECT_EQ(view->model()->rowCount(), 10);
    EXPECT_EQ(view->model()->sortSpec().column, cFolderModel::ColSize);
    EXPECT_TRUE(inOrder());
    view->detailsView()->header()->setSortIndicator(cFolderModel::ColName, Qt::AscendingOrder);

    // Ctrl+Shift+F twice turns it on and off; another folder starts unfiltered.
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(list(), "beta");
    ASSERT_TRUE(waitFilter("beta"));
    EXPECT_EQ(view->model()->rowCount(), 1);
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFilter(""));
    EXPECT_EQ(view->model()->rowCount(), 10);
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(list(), "beta");
    ASSERT_TRUE(waitFilter("beta"));
    QSignalSpy loaded(view.get(), &cFolderView::folderLoaded);
    ASSERT_TRUE(view->navigate(dir + "sub"));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    ASSERT_TRUE(view->navigate(dir));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 1; }));
    EXPECT_FALSE(view->quickFilterActive());
    EXPECT_EQ(view->model()->rowCount(), 10);
}
