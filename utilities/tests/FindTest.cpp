#include "FileFinder.h"
#include "fFindFiles.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>

using namespace biv;
using biv::test::waitUntil;
using biv::test::writeFile;

namespace {

QString root() {
    return biv::test::TestHome::current()->work() + QStringLiteral("/tree");
}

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
    QStringList out =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.sort();
    return out;
}

QStringList ours(const FindOptions& o, QString* error = nullptr) {
    QStringList out;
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
    EXPECT_EQ(ours(viaLink), QStringList{r + "/link-to-sub/d.txt"});
    EXPECT_EQ(ours(named(QStringLiteral("e.txt"))), QStringList{r + "/sub/deeper/e.txt"});
    FindOptions big = named(QStringLiteral("*.txt"));
    big.minSize = 1000;
    EXPECT_EQ(ours(big), QStringList{r + "/sub/deeper/e.txt"});
    QString error;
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
