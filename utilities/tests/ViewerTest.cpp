/*
 * Tests the file viewer, its window, the quick view and the keys that open them. The viewer widget
 * detects a text encoding from BOMs and content, chooses text, hex or image mode from the bytes
 * rather than from the name, opens huge files by reading only what is shown, searches forward and
 * back by byte position, and notices changes on disk. Files are written to the test home's work
 * area, opened through openNow, which waits for the background read, and searched through
 * findAndWait, which waits for searchDone. The quick view tests build two folder panels in a main
 * window and check that the quick view follows the current item of the active panel.
 */
#include "BivFolderBrowser.h"
#include "FolderView.h"
#include "QuickView.h"
#include "TextCodec.h"
#include "ToolCommands.h"
#include "ViewerWidget.h"
#include "fViewer.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace biv;
using biv::test::waitUntil;
using biv::test::writeFile;

namespace {

// Path of a named file in the test home's work area.
QString work(const QString& name) {
    return biv::test::TestHome::current()->work() + QLatin1Char('/') + name;
}

// UTF-16 bytes with a byte order mark first, then each UTF-16 code unit in the chosen order; "A"
// (0x0041) becomes 41 00 little-endian and 00 41 big-endian.
QByteArray utf16(const QString& s, bool le) {
    QByteArray out(le ? "\xFF\xFE" : "\xFE\xFF", 2);
    for (QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
    }
    return out;
}

// A widget shown at a fixed 800 × 400, so several lines fit on screen and keys and layout act on a
// visible widget.
struct Shown {
    cViewerWidget w;
    Shown() {
        w.resize(800, 400);
        w.show();
    }
};

// Opens a file and waits until the viewer's reader has it: true when it is shown.
bool openNow(cViewerWidget& w, const QString& path) {
    w.openFile(path);
    // A timeout is recorded as a test failure but the function still returns; the result then
    // rests on errorText alone.
    EXPECT_TRUE(waitUntil([&] { return !w.isLoading(); }, 20000));
    return w.errorText().isEmpty();
}

// Runs a search and waits for its end.
bool findAndWait(cViewerWidget& w, const TextSearchOptions& o, bool forward) {
    w.setSearch(o);
    // The spy is created before find so that a searchDone emitted during find itself is still
    // counted.
    QSignalSpy done(&w, &cViewerWidget::searchDone);
    w.find(forward);
    EXPECT_TRUE(waitUntil([&] { return done.count() > 0; }, 20000));
    // The first argument of the first searchDone tells whether a match was found; no signal counts
    // as not found.
    return !done.isEmpty() && done.first().first().toBool();
}

} // namespace

TEST(Viewer, DetectsEncodingsAndShowsText) {
    // Every character past ASCII here takes several bytes in UTF-8 and one in Windows-1252, so a
    // wrong guess shows as a wrong first line.
    const QString text = QStringLiteral("caf\u00E9 \u201Cquoted\u201D \u20AC5");
    const struct {
        const char* name;
        QByteArray bytes;
        TextEncoding encoding;
    } cases[] = {
        {"utf8.txt", text.toUtf8() + "\nsecond\n", TextEncoding::Utf8},
        {"utf8bom.txt", "\xEF\xBB\xBF" + text.toUtf8() + "\r\nsecond\r\n", TextEncoding::Utf8},
        {"le.txt", utf16(text + "\nsecond\n", true), TextEncoding::Utf16LE},
        {"be.txt", utf16(text + "\r\nsecond\r\n", false), TextEncoding::Utf16BE},
        // Windows-1252: e-acute, curly quotes and the euro sign.
        {"cp1252.txt",
         QByteArray("caf\xE9 \x93quoted\x94 \x80"
                    "5\nsecond\n"),
         TextEncoding::Cp1252},
    };
    // Each case gets a new widget, so one file's detection cannot carry over to the next; the BOM
    // and CRLF variants must show the same two lines, so a BOM is not shown and CR does not end up
    // in the line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(work(c.name), c.bytes));
        Shown s;
        ASSERT_TRUE(openNow(s.w, work(c.name)));
        EXPECT_EQ(s.w.mode(), cViewerWidget::Mode::Text);
        EXPECT_EQ(s.w.encoding(), c.encoding);
        const QStringList lines = s.w.textView()->visibleLines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], text);
        EXPECT_EQ(lines[1], QStringLiteral("second"));
    }
    // Invalid UTF-8 falls back to Windows-1252 rather than showing replacement marks;
    // Latin-1 can still be chosen by hand.
    ASSERT_TRUE(writeFile(work("bad.txt"), "ok \xC3\x28 \x80\n"));
    Shown s;
    ASSERT_TRUE(openNow(s.w, work("bad.txt")));
    EXPECT_EQ(s.w.encoding(), TextEncoding::Cp1252);
    // The same bytes give different text per encoding: 0x80 is shown as the euro sign in
    // Windows-1252 but as U+0080 in Latin-1, while the other bytes read alike in both.
    EXPECT_EQ(s.w.textView()->visibleLines().value(0), QStringLiteral("ok \u00C3( \u20AC"));
    // setEncoding decodes the open file again without reopening it.
    s.w.setEncoding(TextEncoding::Latin1);
    EXPECT_EQ(s.w.textView()->visibleLines().value(0), QStringLiteral("ok \u00C3( \u0080"));
}

TEST(Viewer, MarkupAndBinaryPickTheirModes) {
    ASSERT_TRUE(writeFile(work("readme.md"), "# Title\n\n*bold*\n"));
    ASSERT_TRUE(writeFile(work("page.html"), "<html><body><b>x</b></body></html>\n"));
    // NUL and other control bytes make this binary, so it opens in hex mode.
    ASSERT_TRUE(writeFile(work("data.bin"), QByteArray("AB\0\x01\xFF", 5)));
    Shown md, html, bin;
    ASSERT_TRUE(openNow(md.w, work("readme.md")));
    EXPECT_EQ(md.w.mode(), cViewerWidget::Mode::Text);
    EXPECT_EQ(md.w.textView()->visibleLines().value(0), QStringLiteral("# Title"));
    ASSERT_TRUE(openNow(html.w, work("page.html")));
    EXPECT_EQ(html.w.mode(), cViewerWidget::Mode::Text);
    EXPECT_EQ(html.w.textView()->visibleLines().value(0),
              QStringLiteral("<html><body><b>x</b></body></html>"));
    ASSERT_TRUE(openNow(bin.w, work("data.bin")));
    EXPECT_EQ(bin.w.mode(), cViewerWidget::Mode::Hex);
    EXPECT_TRUE(
        bin.w.textView()->visibleLines().value(0).startsWith(QStringLiteral("0000000000  41 42 00 01 FF ")));
    EXPECT_TRUE(bin.w.textView()->visibleLines().value(0).endsWith(QStringLiteral("AB...")));
    // Nothing to show: a folder and a missing file say why.
    Shown dir;
    // A folder opens with an error text and nothing shown.
    EXPECT_FALSE(openNow(dir.w, biv::test::TestHome::current()->work()));
    EXPECT_TRUE(dir.w.errorText().contains(QStringLiteral("not a regular file")));
    // A named pipe is not a regular file; the same widget is reused for the three failures.
    ASSERT_EQ(::mkfifo(QFile::encodeName(work("pipe")).constData(), 0600), 0);
    EXPECT_FALSE(openNow(dir.w, work("pipe"))); // at once, not waiting for a writer
    EXPECT_TRUE(dir.w.errorText().contains(QStringLiteral("not a regular file")));
    EXPECT_FALSE(openNow(dir.w, work("missing")));
    EXPECT_TRUE(dir.w.errorText().startsWith(QStringLiteral("Cannot open")));
}

TEST(Viewer, SparseFourGigabyteFileOpensAtOnce) {
    const QString path = work("big.img");
    // 4 GiB plus 100 bytes, so offsets no longer fit in 32 bits.
    const qint64 size = (qint64(4) << 30) + 100;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first line\n");
        const QByteArray tail = "\nneedle near the end\nlast line\n";
        // Resizing grows the file without writing the gap, which reads back as zeros; the tail
        // then ends exactly at size.
        ASSERT_TRUE(f.resize(size - tail.size()));
        ASSERT_TRUE(f.seek(size - tail.size()));
        f.write(tail);
        ASSERT_EQ(f.size(), size);
    }
    Shown s;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(openNow(s.w, path));
    const QStringList first = s.w.textView()->visibleLines();
    EXPECT_LT(t.elapsed(), 2000);                    // generous: only the first screen is read
    EXPECT_EQ(s.w.mode(), cViewerWidget::Mode::Hex); // zeros follow the first line
    EXPECT_TRUE(first.value(0).startsWith(QStringLiteral("0000000000  66 69 72 73")));
    QTest::keyClick(s.w.textView(), Qt::Key_End);
    const QStringList last = s.w.textView()->visibleLines();
    ASSERT_FALSE(last.isEmpty());
    // The last byte sits at hex offset 100000063, and the last row is expected to start at
    // 100000060.
    EXPECT_TRUE(last.last().startsWith(QStringLiteral("0100000060"))) << last.last().toStdString();

    // Switching to text mode keeps the same file; Ctrl+Home goes back to the top.
    s.w.setMode(cViewerWidget::Mode::Text);
    QTest::keyClick(s.w.textView(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(s.w.textView()->visibleLines().value(0), QStringLiteral("first line"));
    QTest::keyClick(s.w.textView(), Qt::Key_End);
    EXPECT_EQ(s.w.textView()->visibleLines().last(), QStringLiteral("last line"));
    // Back from the end finds the line just before without reading the whole file.
    EXPECT_TRUE(findAndWait(s.w, {QStringLiteral("NEEDLE"), false, false}, false));
    // The tail is 31 bytes starting with a newline, so "needle" begins at size − 30.
    EXPECT_EQ(s.w.lastHit().pos, size - 30);
    EXPECT_EQ(s.w.textView()->visibleLines().value(0), QStringLiteral("needle near the end"));
}

TEST(Viewer, SearchForwardBackCaseRegex) {
    // "é" takes two bytes: positions are bytes of the file.
    const QByteArray data = "alpha Beta\nr\xC3\xA9sum\xC3\xA9 beta gamma\nBETA 42\nend\n";
    ASSERT_TRUE(writeFile(work("s.txt"), data));
    Shown s;
    ASSERT_TRUE(openNow(s.w, work("s.txt")));
    const struct {
        TextSearchOptions o;
        bool forward;
        QList<qint64> hits; // in order of repeated finds
    } cases[] = {
        {{QStringLiteral("beta"), false, false}, true, {6, 20, 31}},
        {{QStringLiteral("beta"), true, false}, true, {20}},
        {{QStringLiteral("beta"), false, false}, false, {31, 20, 6}},
        {{QStringLiteral("[0-9]+"), false, true}, true, {36}},
        {{QStringLiteral("sum\u00E9 b"), false, false}, true, {14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.o.pattern.toStdString());
        // After a fresh open a forward search starts at the top and a backward one at the end,
        // hence 31 first going back.
        ASSERT_TRUE(openNow(s.w, work("s.txt"))); // forgets the last hit
        for (qint64 want : c.hits) {
            ASSERT_TRUE(findAndWait(s.w, c.o, c.forward));
            EXPECT_EQ(s.w.lastHit().pos, want);
        }
        // Once past the last match the search does not wrap round.
        EXPECT_FALSE(findAndWait(s.w, c.o, c.forward)); // no more
    }
    // A regular expression that does not compile says so and moves nothing.
    ASSERT_TRUE(openNow(s.w, work("s.txt")));
    EXPECT_FALSE(findAndWait(s.w, {QStringLiteral("(unclosed"), false, true}, true));
    // A failed expression leaves the view at the top and no hit recorded.
    EXPECT_EQ(s.w.textView()->topByte(), 0);
    EXPECT_EQ(s.w.lastHit().pos, -1);
}

TEST(Viewer, SearchUtf16) {
    ASSERT_TRUE(writeFile(work("u.txt"), utf16(QStringLiteral("one\ntwo \u00FCber\nthree\n"), true)));
    Shown s;
    ASSERT_TRUE(openNow(s.w, work("u.txt")));
    ASSERT_TRUE(findAndWait(s.w, {QStringLiteral("\u00DCBER"), false, false}, true));
    // Two BOM bytes plus "one\ntwo ", eight characters of two bytes each, give 18; "über" spans 4
    // × 2 = 8 bytes, and the search ignores case.
    EXPECT_EQ(s.w.lastHit().pos, 2 + 2 * 8);
    EXPECT_EQ(s.w.lastHit().length, 8);
    EXPECT_EQ(s.w.textView()->visibleLines().value(0), QStringLiteral("two \u00FCber"));
}

TEST(Viewer, ReloadsAChangedFile) {
    const QString path = work("log.txt");
    QByteArray data;
    for (int i = 0; i < 200; ++i)
        data += "line " + QByteArray::number(i) + '\n';
    ASSERT_TRUE(writeFile(path, data));
    Shown s;
    ASSERT_TRUE(openNow(s.w, path));
    s.w.textView()->scrollLines(150);
    EXPECT_EQ(s.w.textView()->visibleLines().value(0), QStringLiteral("line 150"));
    // Appended: the place is kept, the new lines are there.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("appended\n");
    }
    // The change is only flagged; the status text points to F5 and nothing is reread until reload.
    EXPECT_TRUE(waitUntil([&] { return s.w.isChangedOnDisk(); }));
    EXPECT_TRUE(s.w.statusText().contains(QStringLiteral("F5")));
    s.w.reload();
    EXPECT_FALSE(s.w.isChangedOnDisk());
    ASSERT_TRUE(waitUntil([&] { return !s.w.isLoading(); }));
    EXPECT_EQ(s.w.textView()->visibleLines().value(0), QStringLiteral("line 150"));
    QTest::keyClick(s.w.textView(), Qt::Key_End);
    EXPECT_EQ(s.w.textView()->visibleLines().last(), QStringLiteral("appended"));
    // Replaced by a shorter file: back to the top, nothing read past the end.
    ASSERT_TRUE(writeFile(path + ".new", "short\n"));
    ASSERT_TRUE(QFile::remove(path));
    // Removing and renaming puts a new, shorter file in place; the old position is past its end,
    // so the reload starts at the top.
    ASSERT_TRUE(QFile::rename(path + ".new", path));
    EXPECT_TRUE(waitUntil([&] { return s.w.isChangedOnDisk(); }));
    s.w.reload();
    ASSERT_TRUE(waitUntil([&] { return !s.w.isLoading(); }));
    EXPECT_EQ(s.w.textView()->visibleLines(), QStringList{QStringLiteral("short")});
}

TEST(Viewer, LongLinesAreCutAndScroll) {
    QByteArray data(100 * 1024, 'x');
    data += "\ntail\n";
    ASSERT_TRUE(writeFile(work("long.txt"), data));
    Shown s;
    ASSERT_TRUE(openNow(s.w, work("long.txt")));
    const QStringList lines = s.w.textView()->visibleLines();
    ASSERT_GE(lines.size(), 2);
    // The 100 KiB line is shown cut at MaxLineBytes, and the next line is still reached.
    EXPECT_EQ(lines[0].size(), cLineMap::MaxLineBytes);
    QTest::keyClick(s.w.textView(), Qt::Key_End);
    EXPECT_EQ(s.w.textView()->visibleLines().last(), QStringLiteral("tail"));
    s.w.textView()->setWrap(false);
    s.w.textView()->scrollLines(-100);
    // With wrap off, scrolling up past the start stops at byte 0.
    EXPECT_EQ(s.w.textView()->topByte(), 0);
}

TEST(Viewer, ImagesZoomAndFit) {
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    ASSERT_TRUE(img.save(work("pic.png")));
    ASSERT_TRUE(writeFile(work("fake.png"), "not really a picture\n"));
    Shown s;
    s.w.resize(220, 200);
    ASSERT_TRUE(openNow(s.w, work("pic.png")));
    EXPECT_EQ(s.w.mode(), cViewerWidget::Mode::Image);
    EXPECT_TRUE(s.w.fit());
    const QSize fitted = s.w.shownImageSize();
    EXPECT_LE(fitted.width(), 220);
    EXPECT_LE(fitted.height(), 200);
    // 400 × 300 fitted into 220 × 200 must keep 4:3; 220 × 165, for example, passes since 220 × 3
    // = 165 × 4.
    EXPECT_EQ(fitted.width() * 3, fitted.height() * 4); // the aspect is kept
    s.w.setZoom(2.0);
    // The zoom factor applies to the image's own size, not to the fitted one.
    EXPECT_EQ(s.w.shownImageSize(), QSize(800, 600));
    s.w.setMode(cViewerWidget::Mode::Hex);
    // Hex mode shows the image file's own bytes.
    EXPECT_TRUE(
        s.w.textView()->visibleLines().value(0).startsWith(QStringLiteral("0000000000  89 50 4E 47")));
    // A name is not content: text stays text.
    ASSERT_TRUE(openNow(s.w, work("fake.png")));
    // The content is not an image, so the viewer stays in text and cannot switch to image mode.
    EXPECT_EQ(s.w.mode(), cViewerWidget::Mode::Text);
    EXPECT_FALSE(s.w.canShowImage());
}

TEST(Viewer, WindowSearchesByKeys) {
    ASSERT_TRUE(writeFile(work("k.txt"), "one\ntwo\nthree two\n"));
    // A QPointer becomes null when the window is deleted, which is how the Escape close is
    // checked.
    fViewer* v = fViewer::view(work("k.txt"));
    QPointer<fViewer> guard = v;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    ASSERT_TRUE(waitUntil([&] { return !v->viewer()->isLoading(); }));
    // Ctrl+F shows the search line edit and Return runs a forward search; "two" is at 4 and again
    // at 14.
    QTest::keyClick(v, Qt::Key_F, Qt::ControlModifier);
    auto* edit = v->findChild<QLineEdit*>();
    ASSERT_TRUE(edit && edit->isVisible());
    QTest::keyClicks(edit, QStringLiteral("two"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return v->viewer()->lastHit().pos == 4; }));
    QTest::keyClick(v, Qt::Key_F3);
    EXPECT_TRUE(waitUntil([&] { return v->viewer()->lastHit().pos == 14; }));
    // F3 goes to the next match and Shift+F3 to the previous one, back to 4.
    QTest::keyClick(v, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return v->viewer()->lastHit().pos == 4; }));
    v->viewer()->textView()->setFocus();
    // With the text view focused, the key 2 switches to hex mode.
    QTest::keyClick(v, Qt::Key_2);
    EXPECT_EQ(v->viewer()->mode(), cViewerWidget::Mode::Hex);
    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST(QuickView, FollowsTheActivePanelsCursor) {
    const QString dir = biv::test::TestHome::current()->work() + QStringLiteral("/qv");
    ASSERT_TRUE(writeFile(dir + "/a.txt", "alpha text\n"));
    ASSERT_TRUE(writeFile(dir + "/b.txt", "beta text\n"));
    QMainWindow main;
    auto* left = new BivFolderBrowser;
    auto* right = new BivFolderBrowser;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->addWidget(left);
    row->addWidget(right);
    main.setCentralWidget(central);
    main.resize(1000, 600);
    main.show();
    int active = 0;
    // The lambda tells which panel is active; 0 means the left one.
    cQuickView quick(&main, left, right, [&] { return active; });
    left->NavigateTV(dir + QLatin1Char('/'));
    ASSERT_TRUE(
        waitUntil([&] { return !left->IsBusy() && left->SelFolder_URL() == dir + QLatin1Char('/'); }));
    quick.toggle();
    EXPECT_TRUE(quick.isVisible());
    // The quick view docks on the right, across from the active left panel.
    EXPECT_EQ(main.dockWidgetArea(&quick), Qt::RightDockWidgetArea);
    ASSERT_TRUE(waitUntil([&] { return left->folderView()->itemCount() == 2; }));
    QAbstractItemView* list = left->folderView()->currentView();
    list->setFocus();
    // Home makes a.txt current, and the quick view shows the current file.
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_TRUE(waitUntil([&] { return quick.viewer()->path() == dir + QStringLiteral("/a.txt"); }));
    EXPECT_TRUE(waitUntil(
        [&] { return quick.viewer()->textView()->visibleLines().value(0) == QStringLiteral("alpha text"); }));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(waitUntil([&] { return quick.viewer()->path() == dir + QStringLiteral("/b.txt"); }));
    EXPECT_TRUE(waitUntil(
        [&] { return quick.viewer()->textView()->visibleLines().value(0) == QStringLiteral("beta text"); }));
    // Rewriting the shown file updates the quick view with no key pressed.
    ASSERT_TRUE(writeFile(dir + "/b.txt", "beta changed\n"));
    EXPECT_TRUE(waitUntil([&] {
        return quick.viewer()->textView()->visibleLines().value(0) == QStringLiteral("beta changed");
    }));
    quick.toggle();
    EXPECT_FALSE(quick.isVisible());
}

TEST(ToolCommands, KeysOpenTheViewerAndTheQuickView) {
    const QString dir = biv::test::TestHome::current()->work() + QStringLiteral("/cmd");
    ASSERT_TRUE(writeFile(dir + "/only.txt", "the only file\n"));
    QMainWindow main;
    auto* left = new BivFolderBrowser;
    auto* right = new BivFolderBrowser;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->addWidget(left);
    row->addWidget(right);
    main.setCentralWidget(central);
    QMenu* menu = main.menuBar()->addMenu(QStringLiteral("&Command"));
    main.resize(1000, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // The lambda returns 1, so the right panel is active.
    installToolCommands(&main, menu, left, right, [] { return 1; }); // the right panel is active
    right->NavigateTV(dir + QLatin1Char('/'));
    ASSERT_TRUE(waitUntil([&] { return right->folderView()->itemCount() == 1; }));
    // The selection is given as names, each ended by CRLF.
    right->SetSelectedFiles(QStringLiteral("only.txt\r\n"));
    // Shift+F3 opens the viewer window on the active panel's selected file.
    QTest::keyClick(&main, Qt::Key_F3, Qt::ShiftModifier);
    fViewer* viewer = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        viewer = main.findChild<fViewer*>();
        return viewer && viewer->isVisible();
    }));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->viewer()->path(), dir + QStringLiteral("/only.txt"));
    EXPECT_TRUE(waitUntil([&] {
        return viewer->viewer()->textView()->visibleLines().value(0) == QStringLiteral("the only file");
    }));
    viewer->close();
    main.activateWindow();
    // Ctrl+Q shows the quick view, created as a child of the main window.
    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
    auto* quick = main.findChild<cQuickView*>();
    ASSERT_TRUE(quick);
    EXPECT_TRUE(waitUntil([&] { return quick->isVisible(); }));
    EXPECT_EQ(main.dockWidgetArea(quick), Qt::LeftDockWidgetArea); // beside the active right panel
    EXPECT_TRUE(waitUntil([&] { return quick->viewer()->path() == dir + QStringLiteral("/only.txt"); }));
}
