/*
 * Drives the capture program's windows through real Qt events under GoogleTest and checks what a
 * user would see: layout, scrolling, region capture, printing, recognition, cancelling, extra
 * languages, editor launching and saving. Each test builds its own fMain with loadedMain, or an
 * fCapture directly, and acts on it with clicks, key clicks and mouse events. It waits for
 * asynchronous results with waitUntil and pump, answers modal dialogs through onNextModal, and
 * records message boxes with MessageAnswerer. Recognition tests point VISUAL at a scripted editor,
 * check the text file at fMain::TextFilePath, the clipboard and the messages, and unset VISUAL at
 * their end.
 */
#include "CaptureTestUtil.h"
#include "cScroll.h"
#include "fAbout.h"
#include "fCapture.h"
#include "fMain.h"
#include "mEditor.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace biv::test;
using namespace capturetest;

namespace {

// Thirty identical lines at 30 pixels make a page large enough that recognition is still running
// when a test looks at its progress or cancels it.
QImage longPage() {
    return textPicture(QStringList(30, "A long page of words to keep the recogniser busy"), 30);
}

// Builds the main window, calls Load, then shows it and waits for it, recording a failure if it
// never appears. The unique_ptr deletes the window when the test ends unless the test releases it,
// as the closing test does.
std::unique_ptr<fMain> loadedMain() {
    auto w = std::make_unique<fMain>();
    w->Load();
    EXPECT_TRUE(showAndWait(w.get()));
    return w;
}

// The end of the recognition warning: the package that holds the language's data.
QString warningTail(const QString& names, const QString& packages) {
    // Builds the expected end of the recognition warning. A space in packages means several
    // packages, which selects the plural: "tesseract-ocr-eng" gives "the package
    // tesseract-ocr-eng", while three space-separated names give "the packages ...". The same list
    // also appears in the install command.
    return "\n\nIs it proper string image?\nOr, confirm your available language: the recognition data of " +
           names + " comes in the package" + (packages.contains(' ') ? "s " : " ") + packages +
           ",\ninstalled by your package manager (sudo apt install " + packages + ").";
}

} // namespace

// Checks the fixed captions, the order of the buttons down the column, the language list's
// defaults, the timer's settings and where the picture view goes after a resize.
TEST(CaptureUi, MainWindowHasItsControlsAndKeepsTheViewBesideTheColumn) {
    auto w = loadedMain();
    EXPECT_EQ(w->windowTitle(), "BivOCR (Image capture and character recognition)");
    EXPECT_EQ(w->Frame1->title(), "Image");
    EXPECT_EQ(w->Frame2->title(), "Character");
    const std::vector<std::pair<QPushButton*, QString>> buttons = {{w->Command1, "Capture &Region"},
                                                                   {w->Command2[0], "Capture &Desktop"},
                                                                   {w->Command2[1], "Capture &Window"},
                                                                   {w->Command4, "Copy to &Clipboard"},
                                                                   {w->Command3, "&Print Picture"},
                                                                   {w->cmdRecognize, "&Recognize"},
                                                                   {w->Command5, "&About"}};
    // Starting below zero lets the first button sit at y 0. Each later button must be strictly
    // lower, so the vector's order is the expected top-to-bottom order.
    int lastY = -1;
    for (const auto& [b, caption] : buttons) {
        EXPECT_EQ(b->text(), caption);
        // The buttons sit in different frames, so each position is mapped to the main window's
        // coordinates before the positions are compared.
        const int y = b->mapTo(w.get(), QPoint()).y();
        EXPECT_GT(y, lastY) << caption.toStdString(); // in column order
        lastY = y;
    }
    EXPECT_EQ(w->Combo1->count(), 22);
    EXPECT_EQ(w->Combo1->currentText(), "English");
    // The language list must sit below the Character frame and not inside it.
    EXPECT_GT(w->Combo1->y(), w->Frame2->geometry().bottom());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->Timer1->interval(), 50);

    // At each size the view fills the space to the right of Frame1, after a 5-pixel gap, with 5
    // pixels above and below. A 700x500 window therefore gives a view 490 high, reaching the
    // window's right edge.
    for (QSize size : {QSize(700, 500), QSize(900, 640)}) {
        w->resize(size);
        // A resize reaches a shown window asynchronously, so the geometry is read only after the
        // new size has arrived.
        ASSERT_TRUE(waitUntil([&] { return w->size() == size; }));
        EXPECT_EQ(w->Picture2->geometry(),
                  QRect(w->Frame1->x() + w->Frame1->width() + 5, 5,
                        size.width() - (w->Frame1->x() + w->Frame1->width() + 5), size.height() - 10));
    }
    // No picture: both bars shown, but disabled.
    EXPECT_TRUE(w->Picture2->verticalScrollBar()->isVisible());
    // With no picture the vertical bar stays visible but disabled, so the view does not change
    // width when a picture arrives.
    EXPECT_FALSE(w->Picture2->verticalScrollBar()->isEnabled());
    EXPECT_EQ(w->m_cScroll->VMin(), 3);
    EXPECT_EQ(w->m_cScroll->HSmallChange(), 10);
}

// Checks how the scroll helper's ranges follow the picture and the view size, and how the wheel,
// the keys, the bar's arrow and dragging the thumb move the picture.
TEST(CaptureUi, ScrollBarsFollowThePictureAndTheView) {
    auto w = loadedMain();
    w->resize(700, 500);
    // The range formulas below depend on the view height, so the test waits until the 500-pixel
    // window has laid the view out at 490.
    ASSERT_TRUE(waitUntil([&] { return w->Picture2->height() == 490; }));
    QImage big(1200, 1000, QImage::Format_RGB32);
    big.fill(Qt::gray);
    w->SetPicture(big);
    cScroll* s = w->m_cScroll;
    const int viewW = w->Picture2->width();
    // The range is the picture's excess over the view plus 260: 1000 - 490 + 60 + 200 = 770. One
    // page is a tenth of that, rounded, which is 77.
    EXPECT_EQ(s->VMax(), 1000 - 490 + 60 + 200);
    EXPECT_EQ(s->VPage(), qRound(s->VMax() / 10.0));
    // Same formula across: the picture's width less the view's width, plus 260.
    EXPECT_EQ(s->HMax(), 1200 - viewW + 60 + 200);
    EXPECT_TRUE(w->Picture2->verticalScrollBar()->isEnabled());

    // One forward wheel notch moves the position up by 10 x 3 lines.
    s->SetVPos(100);
    // An angle delta of 120 is one forward notch. It moves the position from 100 down by 10 x 3 to
    // 70.
    QWheelEvent wheel(QPointF(50, 50), w->Picture2->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The spy is made after SetVPos, so it counts only the change caused by the wheel.
    QSignalSpy vchange(s, &cScroll::VChange);
    QApplication::sendEvent(w->Picture2->viewport(), &wheel);
    // The expected 70 holds only with 3 lines per notch, so that count is asserted first.
    ASSERT_EQ(s->LinesPerNotch(), 3);
    EXPECT_EQ(s->VPos(), 70);
    // The picture widget moves opposite to the position, so it stays at minus the scroll offset.
    EXPECT_EQ(w->Picture1->y(), -70);
    EXPECT_EQ(vchange.count(), 1);

    // Keys and the bar's arrow: a page, a small change, the end.
    w->Picture2->setFocus();
    // Page Down adds one page to the position. With the numbers above that is 70 + 77 = 147.
    QTest::keyClick(w->Picture2, Qt::Key_PageDown);
    EXPECT_EQ(s->VPos(), 70 + s->VPage());
    QScrollBar* hbar = w->Picture2->horizontalScrollBar();
    s->SetHPos(3);
    // The click lands 3 pixels from the right end of the bar, where the forward arrow is, and adds
    // one small change of 10: 3 becomes 13.
    QTest::mouseClick(hbar, Qt::LeftButton, {}, QPoint(hbar->width() - 3, hbar->height() / 2));
    EXPECT_EQ(s->HPos(), 13);
    EXPECT_EQ(w->Picture1->x(), -13);
    QTest::keyClick(w->Picture2, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(hbar, Qt::Key_End);
    // After End the horizontal position is the last one that still shows a full page, HMax - HPage
    // + 1.
    EXPECT_EQ(s->HPos(), s->HMax() - s->HPage() + 1);

    // Dragging the thumb is a scroll of its own kind.
    QScrollBar* vbar = w->Picture2->verticalScrollBar();
    // The style option is filled from the bar's own state, so the style returns the thumb
    // rectangle where the bar actually draws it.
    QStyleOptionSlider opt;
    opt.initFrom(vbar);
    opt.orientation = Qt::Vertical;
    opt.minimum = vbar->minimum();
    opt.maximum = vbar->maximum();
    opt.sliderPosition = opt.sliderValue = vbar->value();
    opt.pageStep = vbar->pageStep();
    opt.singleStep = vbar->singleStep();
    const QPoint thumb =
        vbar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, vbar).center();
    // A thumb drag reports VScroll, which is counted separately from the VChange seen above.
    QSignalSpy vscroll(s, &cScroll::VScroll);
    const int beforeDrag = s->VPos();
    // Pressing on the thumb centre, moving 40 pixels down and releasing must raise the position,
    // with the picture following it.
    QTest::mousePress(vbar, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(vbar, thumb + QPoint(0, 40));
    QTest::mouseRelease(vbar, Qt::LeftButton, {}, thumb + QPoint(0, 40));
    EXPECT_GE(vscroll.count(), 1);
    EXPECT_GT(s->VPos(), beforeDrag);
    EXPECT_EQ(w->Picture1->y(), -s->VPos());

    // One helper per view: a second one leaves it alone, also when it goes.
    {
        // A second helper on the same view is built and destroyed in this scope. The view's
        // "nvStdScroll" property must survive, so the first helper still owns the view.
        cScroll second;
        second.SubClass(w->Picture2);
    }
    EXPECT_TRUE(w->Picture2->property("nvStdScroll").isValid());

    // A wide picture that fits in height: only the horizontal bar has a range.
    QImage wide(1500, 200, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    // A picture 200 high fits the 490-high view, so only the horizontal bar gets a range. Setting
    // a new picture also puts it back at the origin.
    w->SetPicture(wide);
    EXPECT_EQ(s->HMax(), 1500 - viewW + 60 + 200);
    EXPECT_FALSE(w->Picture2->verticalScrollBar()->isEnabled());
    EXPECT_TRUE(hbar->isEnabled());
    EXPECT_EQ(w->Picture1->pos(), QPoint(0, 0));

    // A larger view recomputes the ranges.
    w->resize(900, 500);
    // The view reaches the window's right edge, so widening the window by 200 widens the view by
    // 200 and lowers HMax by the same amount.
    ASSERT_TRUE(waitUntil([&] { return w->Picture2->width() == viewW + 200; }));
    EXPECT_EQ(s->HMax(), 1500 - (viewW + 200) + 60 + 200);
}

// Draws rectangles on a capture overlay in both directions, at and just over the smallest size,
// and once cancelled with Esc. It checks the rubber band, its label, the signals and the captured
// pixels.
TEST(CaptureUi, TheOverlayCapturesTheDrawnRectangle) {
    // Colours come from x, y and x + y modulo 256, so a captured rectangle matches the screen only
    // if it was cut from the right place.
    QImage screen(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    const struct {
        const char* what;
        QPoint from, to;
        // Dragging from 100 to 110 makes a rectangle 10 wide and captures nothing, while 111 gives
        // 11 wide and captures (100, 100, 11, 100). A reversed drag gives the same rectangle as a
        // forward one.
        QRect captured; // empty: nothing captured
        bool escape;
    } rows[] = {
        {"right to left, bottom to top", {250, 140}, {50, 40}, {50, 40, 200, 100}, false},
        {"left to right", {50, 40}, {250, 140}, {50, 40, 200, 100}, false},
        {"10 pixels wide", {100, 100}, {110, 200}, {}, false},
        {"11 pixels wide", {100, 100}, {111, 200}, {100, 100, 11, 100}, false},
        {"Esc while drawing", {10, 10}, {300, 300}, {}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The overlay deletes itself after it finishes, so a QPointer is used, and the row ends by
        // waiting for it to become null.
        QPointer<fCapture> overlay = new fCapture(QPixmap::fromImage(screen));
        overlay->setGeometry(0, 0, 600, 400);
        QSignalSpy captured(overlay.data(), &fCapture::Captured);
        QSignalSpy finished(overlay.data(), &fCapture::Finished);
        ASSERT_TRUE(showAndWait(overlay));
        overlay->resize(600, 400);
        // Before any press, neither the drawn rectangle nor its size label is shown.
        EXPECT_FALSE(overlay->Shape1->isVisible());
        EXPECT_FALSE(overlay->Label1->isVisible());
        QTest::mousePress(overlay, Qt::LeftButton, {}, r.from);
        QTest::mouseMove(overlay, (r.from + r.to) / 2);
        QTest::mouseMove(overlay, r.to);
        // The rectangle comes from DragRect, the helper shared with the overlay. The label shows
        // DragLabel's text and is centred on the rectangle to within one pixel.
        const QRect drawn = DragRect(r.from, r.to);
        EXPECT_TRUE(overlay->Shape1->isVisible());
        EXPECT_EQ(overlay->Shape1->geometry(), drawn);
        EXPECT_EQ(overlay->Label1->text(), DragLabel(drawn));
        EXPECT_LE(std::abs(overlay->Label1->geometry().center().x() - drawn.center().x()), 1);
        EXPECT_LE(std::abs(overlay->Label1->geometry().center().y() - drawn.center().y()), 1);
        if (r.escape)
            QTest::keyClick(overlay, Qt::Key_Escape);
        else
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, r.to);
        // Finished comes exactly once, whether the drag is released or cancelled. Captured comes
        // only for a row with an expected rectangle, and it carries those screen pixels.
        EXPECT_EQ(finished.count(), 1);
        ASSERT_EQ(captured.count(), r.captured.isEmpty() ? 0 : 1);
        if (!r.captured.isEmpty()) {
            EXPECT_EQ(captured.first().first().value<QImage>().convertToFormat(QImage::Format_RGB32),
                      screen.copy(r.captured));
        }
        EXPECT_TRUE(waitUntil([&] { return overlay.isNull(); }));
    }
}

// Checks that Capture Region hides the main window, shows the overlay and turns the drawn part
// into the picture, and that copying puts the picture on the clipboard.
TEST(CaptureUi, CaptureRegionHidesTheWindowAndShowsTheDrawnPart) {
    auto w = loadedMain();
    click(w->Command1);
    fCapture* overlay = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The overlay may not become the active window, so any visible top-level fCapture is also
        // accepted.
        overlay = qobject_cast<fCapture*>(QApplication::activeWindow());
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<fCapture*>(t); c && c->isVisible())
                overlay = c;
        return overlay != nullptr;
    }));
    EXPECT_FALSE(w->isVisible());
    QTest::mousePress(overlay, Qt::LeftButton, {}, {20, 30});
    QTest::mouseMove(overlay, {120, 100});
    // Pressing at (20, 30) and releasing at (220, 130) draws a 200x100 rectangle, which must
    // become the picture, shown at the origin.
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, {220, 130});
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
    EXPECT_EQ(w->Picture().size(), QSize(200, 100));
    EXPECT_EQ(w->Picture1->size(), QSize(200, 100));
    EXPECT_EQ(w->Picture1->pos(), QPoint(0, 0));

    // Copy to Clipboard puts that picture there.
    QGuiApplication::clipboard()->setText("old");
    click(w->Command4);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              w->Picture().convertToFormat(QImage::Format_RGB32));
}

namespace {

// The bounding box of the dark pixels of the first page of a PDF, and the page size, in
// pixels of a rendering at 36 dpi.
bool renderPdf(const QString& pdf, QSize* page, QRect* ink) {
    // Without pdftoppm the helper returns false, and the calling test is skipped instead of
    // failed.
    const QString pdftoppm = findProgram("pdftoppm");
    if (pdftoppm.isEmpty())
        return false;
    const QString out = TestHome::current()->work() + "/page";
    QProcess p;
    // Renders only page 1 at 36 dpi. -singlefile makes the output exactly out + ".png" with no
    // page-number suffix.
    p.start(pdftoppm, {"-r", "36", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, out});
    // A timeout or a nonzero exit counts as failure. waitForFinished takes milliseconds, so this
    // waits up to 20 seconds.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return false;
    const QImage img(out + ".png");
    *page = img.size();
    *ink = QRect();
    // Joining a 1x1 rectangle for every pixel with grey below 100 yields their bounding box. The
    // box starts empty, so a blank page leaves it empty.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 100)
                *ink |= QRect(x, y, 1, 1);
    // An unreadable PNG makes the helper return false, so the test skips instead of measuring
    // nothing.
    return !img.isNull();
}

} // namespace

// Checks the message shown when there is nothing to print, then prints a 4:1 black picture to a
// PDF file through the print dialog and measures the rendered page.
TEST(CaptureUi, PrintFitsTheWidePictureToALandscapePage) {
    auto w = loadedMain();
    MessageAnswerer messages;
    // No picture: the printer message.
    click(w->Command3);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "Default printer is not ready");
    EXPECT_EQ(messages.seen[0].icon, QMessageBox::Critical);

    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::black);
    w->SetPicture(wide);
    const QString pdf = TestHome::current()->work() + "/print.pdf";
    bool dialogSeen = false;
    // Answers only a print dialog that has the "filename" line edit and a button box. It types the
    // PDF path and presses OK.
    onNextModal(
        [&](QWidget* m) {
            auto* dialog = qobject_cast<QPrintDialog*>(m);
            if (!dialog)
                return false;
            dialogSeen = true;
            auto* file = dialog->findChild<QLineEdit*>("filename");
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (!file || !buttons)
                return false;
            file->setText(pdf);
            click(buttons->button(QDialogButtonBox::Ok));
            return true;
        },
        30000);
    click(w->Command3);
    EXPECT_TRUE(dialogSeen);
    // A successful print adds no message to the one seen earlier.
    EXPECT_EQ(messages.seen.size(), 1u);
    ASSERT_TRUE(QFile::exists(pdf));
    QSize page;
    QRect ink;
    if (!renderPdf(pdf, &page, &ink))
        GTEST_SKIP() << "pdftoppm is needed to look at the page";
    EXPECT_GT(page.width(), page.height()); // landscape
    // The whole printable width (the page less its margins), in the picture's proportions.
    EXPECT_GT(ink.width(), page.width() * 0.8);
    EXPECT_NEAR(double(ink.width()) / ink.height(), 4.0, 0.2);
}

// Checks the full success path: the recognised text reaches the file and the clipboard, the editor
// is started on that file, one message is shown and the window goes back to idle.
TEST(CaptureUi, RecognizeCopiesTheTextWritesTheFileAndOpensTheEditor) {
    const QString marker = TestHome::current()->work() + "/edited";
    // The fake editor writes the path it was started with into the marker, so the marker's content
    // shows which file was opened.
    qputenv("VISUAL", fakeEditor(marker).toUtf8());
    auto w = loadedMain();
    w->SetPicture(textPicture({"Recognize these plain words"}, 14));
    MessageAnswerer messages;
    click(w->cmdRecognize);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 20000));
    EXPECT_EQ(QString::fromUtf8(readFile(marker)), fMain::TextFilePath());
    const QString text = QString::fromUtf8(readFile(fMain::TextFilePath()));
    // Words are compared because the recogniser may break lines or add trailing newlines.
    EXPECT_EQ(wordsOf(text), (QStringList{"Recognize", "these", "plain", "words"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    ASSERT_EQ(messages.seen.size(), 1u);
    // The count is the trimmed text's length. "Recognize these plain words" gives 27.
    EXPECT_EQ(messages.seen[0].text, QString::number(text.trimmed().size()) +
                                         " characters are recognized and stored at the clipboard!");
    EXPECT_EQ(messages.seen[0].icon, QMessageBox::Information);
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->windowTitle(), fMain::Caption());
    EXPECT_TRUE(w->cmdRecognize->isEnabled());
    qunsetenv("VISUAL");
}

TEST(CaptureUi, RecognizeFailuresWarnAndLeaveClipboardAndFileAlone) {
    const QString marker = TestHome::current()->work() + "/edited";
    qputenv("VISUAL", fakeEditor(marker).toUtf8());
    // A known earlier file and clipboard text must both survive every failure below.
    writeFile(fMain::TextFilePath(), "earlier text\n");
    auto w = loadedMain();
    QGuiApplication::clipboard()->setText("kept");
    MessageAnswerer messages;

    // An empty picture.
    click(w->cmdRecognize);
    // The message can appear before recognition has finished, so the test waits for both
    // conditions.
    ASSERT_TRUE(waitUntil([&] { return !messages.seen.empty() && !w->Recognizing(); }, 10000));
    EXPECT_EQ(messages.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages.seen[0].text, "The error message is There is no picture to recognize." +
                                         warningTail("English", "tesseract-ocr-eng"));
    EXPECT_FALSE(messages.seen[0].text.contains("Office"));

    // Korean, chosen with the keyboard, whose data is not installed here.
    w->SetPicture(textPicture({"Hello"}, 40));
    w->Combo1->setFocus();
    // One step down from English selects Korean, whose item data must be 18.
    QTest::keyClick(w->Combo1, Qt::Key_Down);
    ASSERT_EQ(w->Combo1->currentText(), "Korean");
    EXPECT_EQ(w->Combo1->currentData().toInt(), 18);
    click(w->cmdRecognize);
    ASSERT_TRUE(waitUntil([&] { return messages.seen.size() == 2 && !w->Recognizing(); }, 10000));
    EXPECT_TRUE(
        messages.seen[1].text.startsWith("The error message is The recognition data for Korean (kor) is not "
                                         "installed. Install the package tesseract-ocr-kor."));
    EXPECT_TRUE(messages.seen[1].text.endsWith(warningTail("Korean", "tesseract-ocr-kor")))
        << messages.seen[1].text.toStdString();

    // Neither failure touched the clipboard or the file, and the editor was never started, so no
    // marker exists.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(readFile(fMain::TextFilePath()), "earlier text\n");
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(w->Timer1->isActive());
    qunsetenv("VISUAL");
}

// Checks that closing the window during recognition cancels the job, with no message, no text file
// and no busy cursor left behind.
TEST(CaptureUi, ClosingDuringRecognitionStopsItQuietly) {
    auto w = loadedMain();
    w->setAttribute(Qt::WA_DeleteOnClose);
    // With WA_DeleteOnClose set, closing deletes the window. The unique_ptr releases it, and a
    // QPointer tracks it instead.
    QPointer<fMain> main = w.release();
    main->SetPicture(longPage());
    MessageAnswerer messages;
    click(main->cmdRecognize);
    ASSERT_TRUE(main->Recognizing());
    QPointer<cOcrJob> job = main->Job();
    ASSERT_TRUE(job);
    // Waiting for progress makes sure the worker has actually started reading before the window
    // closes.
    ASSERT_TRUE(waitUntil([&] { return job->Progress() > 0; }, 30000));
    // The window goes at once; the job it watched ends without it.
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(waitUntil([&] { return main.isNull(); }));
    EXPECT_EQ(job->state(), cOcrJob::State::Cancelled);
    EXPECT_TRUE(waitUntil([&] { return job.isNull(); }, 30000));
    // The pause gives any late signal from the job a chance to show a message or write the file;
    // none may do either.
    pump(200);
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_FALSE(QFile::exists(fMain::TextFilePath()));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Checks that recognition leaves the window responsive and that Esc and the Cancel button both
// stop it at once, with nothing written, copied or opened.
TEST(CaptureUi, CancelStopsTheRecognitionAndTheWindowKeepsAnswering) {
    const QString marker = TestHome::current()->work() + "/edited";
    qputenv("VISUAL", fakeEditor(marker).toUtf8());
    writeFile(fMain::TextFilePath(), "earlier text\n");
    auto w = loadedMain();
    w->SetPicture(longPage());
    MessageAnswerer messages;
    QGuiApplication::clipboard()->setText("kept");
    EXPECT_FALSE(w->cmdCancel->isVisible());
    click(w->cmdRecognize);
    EXPECT_TRUE(w->cmdCancel->isVisible());
    EXPECT_FALSE(w->cmdRecognize->isEnabled());
    QPointer<cOcrJob> job = w->Job();
    ASSERT_TRUE(job);

    // The window answers while the recogniser works: timers fire, a resize is laid out,
    // and the title follows the progress.
    int ticks = 0;
    // A 10 ms timer counts event-loop turns. More than 5 ticks by the first progress shows the
    // loop kept running during recognition.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    w->resize(760, 520);
    ASSERT_TRUE(waitUntil([&] { return job->Progress() > 0; }, 30000));
    EXPECT_TRUE(job->IsRunning());
    EXPECT_GT(ticks, 5);
    // The resize was laid out during recognition: the view again reaches the new 760-pixel right
    // edge.
    EXPECT_EQ(w->Picture2->width(), 760 - w->Picture2->x());
    EXPECT_TRUE(waitUntil([&] { return w->windowTitle().endsWith('%'); }));

    // Esc cancels: the window is ready again before any event has run.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->Recognizing());
    EXPECT_TRUE(w->cmdRecognize->isEnabled());
    EXPECT_FALSE(w->cmdCancel->isVisible());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->windowTitle(), fMain::Caption());
    EXPECT_EQ(job->state(), cOcrJob::State::Cancelled);
    // The worker stops at its next check, long before the page is read.
    EXPECT_TRUE(waitUntil([&] { return job.isNull(); }, 30000));
    EXPECT_LT(ticks, 1000);

    // Again, with the button.
    click(w->cmdRecognize);
    // Each recognition has its own job, so the pointer is taken again.
    job = w->Job();
    ASSERT_TRUE(waitUntil([&] { return job->Progress() > 0; }, 30000));
    click(w->cmdCancel);
    EXPECT_FALSE(w->Recognizing());
    EXPECT_TRUE(waitUntil([&] { return job.isNull(); }, 30000));

    pump(200);
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(readFile(fMain::TextFilePath()), "earlier text\n");
    EXPECT_FALSE(QFile::exists(marker));
    qunsetenv("VISUAL");
}

// Checks that a language from the list and one from the extra-languages menu are sent together and
// named together, and that a missing one is named in the warning's package list.
TEST(CaptureUi, LanguagesChosenTogetherAreReadTogether) {
    auto w = loadedMain();
    // Portuguese in the list, English added from the button's menu.
    w->Combo1->setCurrentIndex(w->Combo1->findText("Portuguese"));
    EXPECT_EQ(w->cmdMoreLanguages->text(), "+ &Languages...");
    QAction* english = w->findChild<QAction*>("mnuMoreLanguages(eng)");
    ASSERT_TRUE(english);
    // The timer is set before the click because the menu opens inside it. After 300 ms it clicks
    // the English item in whatever popup is active.
    QTimer::singleShot(300, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(english).center());
    });
    click(w->cmdMoreLanguages);
    ASSERT_TRUE(english->isChecked());
    EXPECT_EQ(w->cmdMoreLanguages->text(), "+ English");
    // The list's language comes first and the added one follows: "por+eng", shown as "Portuguese +
    // English".
    EXPECT_EQ(w->RecognitionCode(), "por+eng");
    EXPECT_EQ(w->RecognitionLanguageNames(), "Portuguese + English");

    const QString marker = TestHome::current()->work() + "/edited";
    qputenv("VISUAL", fakeEditor(marker).toUtf8());
    w->SetPicture(textPicture({"The invoice said: ligação não é fácil"}, 40));
    MessageAnswerer messages;
    click(w->cmdRecognize);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 30000));
    EXPECT_EQ(wordsOf(QString::fromUtf8(readFile(fMain::TextFilePath()))),
              (QStringList{"The", "invoice", "said:", "ligação", "não", "é", "fácil"}));

    // A language without data among them: the warning names its package too.
    w->findChild<QAction*>("mnuMoreLanguages(kor)")->setChecked(true);
    click(w->cmdRecognize);
    ASSERT_TRUE(waitUntil([&] { return messages.seen.size() == 2 && !w->Recognizing(); }, 30000));
    EXPECT_TRUE(messages.seen[1].text.endsWith(warningTail(
        "Portuguese + English + Korean", "tesseract-ocr-por tesseract-ocr-eng tesseract-ocr-kor")))
        << messages.seen[1].text.toStdString();
    qunsetenv("VISUAL");
}

namespace {

// An editor that stays open, as a user's does, and notes every start in log.
QString lingeringEditor(const QString& name, const QString& log) {
    const QString dir = TestHome::current()->work() + "/editors";
    const QString script = dir + "/" + name;
    // The script logs "pid path" on each start and keeps a background sleep running. On TERM it
    // kills the sleep and exits, otherwise it waits, so it stays alive like an editor left open.
    writeFile(
        script,
        "#!/bin/sh\necho \"$$ $1\" >> '" + log.toUtf8() +
            "'\nsleep 60 </dev/null >/dev/null 2>&1 &\ntrap 'kill $! 2>/dev/null; exit 0' TERM\nwait\n");
    // Only the owner may read, write and run the script.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// Each line of the log is one editor start.
QStringList logLines(const QString& log) {
    return QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
}

// The first field of each line is the script's process id, which receives SIGTERM.
void stopEditors(const QString& log) {
    for (const QString& line : logLines(log))
        ::kill(pid_t(line.section(' ', 0, 0).toLongLong()), SIGTERM);
}

} // namespace

// Runs recognition twice with an editor left open and counts editor starts. Per row, the script's
// name alone decides whether the window leaves the editor alone and shows a notice or starts it
// again.
TEST(CaptureUi, RecognizeAgainNeverOpensASecondEditorOnTheText) {
    const struct {
        const char* editor;
        int startsAfterTwo; // editors started after two recognitions
        bool saysUpdated;
    } rows[] = {
        {"leafpad", 1, true}, // left alone; the user is told that the text changed
        {"gedit", 2, false},  // hands the file to its open window
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.editor);
        const QString log = TestHome::current()->work() + "/" + r.editor + ".log";
        // The script file is named after the row's editor, so the window sees that name in VISUAL.
        qputenv("VISUAL", lingeringEditor(r.editor, log).toUtf8());
        auto w = loadedMain();
        MessageAnswerer messages;
        w->SetPicture(textPicture({"First text"}, 40));
        click(w->cmdRecognize);
        ASSERT_TRUE(waitUntil([&] { return logLines(log).size() == 1; }, 30000));
        ASSERT_EQ(messages.seen.size(), 1u);

        w->SetPicture(textPicture({"Second text"}, 40));
        click(w->cmdRecognize);
        // A row that shows the notice has three messages after two recognitions, two count
        // messages and the notice. The other row has two.
        ASSERT_TRUE(waitUntil([&] { return messages.seen.size() == (r.saysUpdated ? 3u : 2u); }, 30000));
        // The pause lets a late editor start reach the log before the starts are counted.
        pump(500);
        EXPECT_EQ(logLines(log).size(), r.startsAfterTwo);
        EXPECT_EQ(wordsOf(QString::fromUtf8(readFile(fMain::TextFilePath()))),
                  (QStringList{"Second", "text"}));
        if (r.saysUpdated) {
            EXPECT_EQ(messages.seen[2].text,
                      "The text in " + fMain::TextFilePath() +
                          " was updated. It is already open in leafpad: reload it there to see "
                          "the new text.");
        }
        stopEditors(log);
        // The next row starts only once no process has the text file open.
        ASSERT_TRUE(waitUntil([&] { return mEditor::ProcessesOn(fMain::TextFilePath()).isEmpty(); }));
    }
    qunsetenv("VISUAL");
}

// Uses Ctrl+Shift+S to save the recognised text under three names. The file name alone decides
// whether plain text, hOCR or PDF is written, and the text is also copied each time.
TEST(CaptureUi, SaveTextWritesPlainTextHocrOrSearchablePdf) {
    auto w = loadedMain();
    w->SetPicture(textPicture({"Text saved as asked"}, 30));
    const QString dir = TestHome::current()->work() + "/saved";
    QDir().mkpath(dir);
    const struct {
        const char* file;
        const char* starts;
    } rows[] = {
        {"plain.txt", "Text saved"},
        {"page.hocr", "<?xml"},
        {"page.pdf", "%PDF-"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        // Resetting the clipboard each round shows that every save copies the text again.
        QGuiApplication::clipboard()->setText("old");
        MessageAnswerer messages;
        onNextModal(
            [&](QWidget* m) {
                auto* dialog = qobject_cast<QFileDialog*>(m);
                if (!dialog)
                    return false;
                QString why;
                EXPECT_TRUE(chooseInFileDialog(dialog, {dir + "/" + r.file}, &why)) << why.toStdString();
                return true;
            },
            30000);
        // The shortcut reaches the window only when it is active.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return !w->Recognizing() && !messages.seen.empty(); }, 30000));
        EXPECT_TRUE(readFile(dir + "/" + r.file).startsWith(r.starts))
            << readFile(dir + "/" + r.file).left(40).toStdString();
        EXPECT_EQ(wordsOf(QGuiApplication::clipboard()->text()),
                  (QStringList{"Text", "saved", "as", "asked"}));
    }
    // Hidden entries are listed too, so the folder must hold exactly the three chosen files and
    // nothing else.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"page.hocr", "page.pdf", "plain.txt"}));
}

// Checks that About opens a modeless child window showing the title, a four-part version, the home
// page and the mail link, and that OK deletes it.
TEST(CaptureUi, AboutBoxShowsVersionAndCloses) {
    auto w = loadedMain();
    click(w->Command5);
    fAbout* about = w->findChild<fAbout*>();
    ASSERT_TRUE(about);
    ASSERT_TRUE(waitUntil([&] { return about->isVisible(); }));
    EXPECT_FALSE(about->isModal());
    EXPECT_TRUE(about->lblVersion->text().startsWith("Version "));
    EXPECT_EQ(about->lblVersion->text().count('.'), 3);
    EXPECT_EQ(about->lblTitle->text(), "BivOCR (Image capture and character recognition)");
    EXPECT_TRUE(about->lblHome->text().contains(fAbout::HomePage()));
    EXPECT_TRUE(about->lblMail->text().contains("mailto:" + fAbout::MailAddress()));
    QPointer<fAbout> gone = about;
    click(about->cmdOK);
    EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
}

// Checks that Ctrl+S writes the picture to the file typed into the save dialog, pixel for pixel.
TEST(CaptureUi, SavePictureWritesTheChosenFile) {
    auto w = loadedMain();
    w->SetPicture(textPicture({"Save me"}, 30));
    const QString path = TestHome::current()->work() + "/saved.tif";
    onNextModal(
        [&](QWidget* m) {
            auto* dialog = qobject_cast<QFileDialog*>(m);
            if (!dialog)
                return false;
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (!name || !buttons)
                return false;
            name->setText(path);
            click(buttons->button(QDialogButtonBox::Save));
            return true;
        },
        30000);
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    // The file is checked right after the key click with no waiting, so the save must finish
    // before the shortcut's handler returns.
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32),
              w->Picture().convertToFormat(QImage::Format_RGB32));
}
