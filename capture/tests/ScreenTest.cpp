// Captures of a real screen. Each test starts an X server of its own and runs again
// there, alone, on the X11 platform; the copy that runs on the server does the work.
#include "CaptureTestUtil.h"
#include "fCapture.h"
#include "fMain.h"
#include "mScreen.h"
#include "testsupport/TestServers.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace biv::test;
using namespace capturetest;

namespace {

// Set to "1" only in the child process that runs on its own X server. There ON_OWN_SCREEN lets the
// test body run instead of starting yet another child, so the test runs again once and not without
// end.
const char* const kOnScreen = "BIVOCR_ON_OWN_SCREEN";

bool onOwnScreen() {
    return qEnvironmentVariable(kOnScreen) == "1";
}

// Starts Xvfb on a display it picks itself and runs the current test again there.
void runOnOwnScreen() {
    // GTEST_SKIP returns only from this helper. The ON_OWN_SCREEN macro then returns from the
    // test, so a skipped test never reaches its body in the parent.
    if (findProgram("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb is needed";
    // The display is held until this function returns, so the X server stays up for the whole
    // child run that waits below.
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the Xvfb display and the xcb platform. It inherits neither WAYLAND_DISPLAY
    // nor XAUTHORITY, so nothing in it is led to the parent's Wayland session or the parent's X
    // authority file.
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kOnScreen, "1");
    env.remove("WAYLAND_DISPLAY");
    env.remove("XAUTHORITY");
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    // The filter "Suite.Name" runs only the current test in the child, and kOnScreen makes its
    // macro fall through to the body.
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    // The child's verdict reaches the parent only through its exit status and code. A hung child
    // fails the parent after 90 seconds.
    ASSERT_TRUE(run.waitForFinished(90000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
}

// In the parent, the macro hands the test to a child on a fresh screen and returns, so the lines
// after it run only in the child.
#define ON_OWN_SCREEN()                                                                                      \
    if (!onOwnScreen()) {                                                                                    \
        runOnOwnScreen();                                                                                    \
        return;                                                                                              \
    }

// A window of plain words at a known place on the screen.
std::unique_ptr<QLabel> poster(const QString& text, QRect where) {
    auto label = std::make_unique<QLabel>(text);
    // Without a frame, the label's geometry is its whole picture on screen. That is what lets
    // picture.copy(words->geometry()) line up with words->grab().
    label->setWindowFlag(Qt::FramelessWindowHint);
    label->setFont(plainFont(30));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("QLabel { background: white; color: black; }");
    label->setGeometry(where);
    EXPECT_TRUE(showAndWait(label.get()));
    // Showing is not enough. The test waits until the window really stands at the asked top-left,
    // because later checks cut the screen at these coordinates. EXPECT is used because the
    // function must still return the label.
    EXPECT_TRUE(waitUntil([&] { return label->pos() == where.topLeft(); }));
    return label;
}

std::unique_ptr<fMain> mainAt(QPoint where) {
    auto w = std::make_unique<fMain>();
    w->Load();
    // Moved before it is shown, so it first appears at the given place.
    w->move(where);
    EXPECT_TRUE(showAndWait(w.get()));
    return w;
}

// The share of pixels that differ between two pictures of the same size.
double difference(const QImage& a, const QImage& b) {
    // Pictures of different sizes count as wholly different, 1.0. Both are converted to RGB32 so
    // that a format difference alone does not make pixels differ.
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differ = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            differ += x.pixel(c, r) != y.pixel(c, r);
    // For example, a 640 by 100 cut has 64000 pixels, so a limit of 0.01 lets at most 639 of them
    // differ.
    return double(differ) / (qint64(x.width()) * x.height());
}

} // namespace

TEST(CaptureScreen, DesktopCaptureLeavesOutTheWindowAndIsRecognized) {
    ON_OWN_SCREEN();
    const QString marker = TestHome::current()->work() + "/edited";
    qputenv("VISUAL", fakeEditor(marker).toUtf8());
    auto words = poster("Words shown on the desktop", {40, 40, 640, 100});
    auto w = mainAt({300, 300});
    // Grabbed while the main window is still shown. Comparing its frame area with the capture
    // shows that the window was out of the way during the capture.
    const QImage withWindow = mScreen::GrabDesktop();
    click(w->Command2[0]);
    ASSERT_TRUE(w->isVisible());
    const QImage picture = w->Picture();
    // The desktop capture is expected to be the whole screen, which these tests take to be 1024 by
    // 768.
    ASSERT_EQ(picture.size(), QSize(1024, 768));
    // The words are there; where the window stood, the desktop shows.
    EXPECT_LT(difference(picture.copy(words->geometry()), words->grab().toImage()), 0.01);
    // More than a fifth of the pixels under the window's frame must differ from the grab with the
    // window, showing the desktop behind it was copied.
    EXPECT_GT(difference(picture.copy(w->frameGeometry()), withWindow.copy(w->frameGeometry())), 0.2);
    EXPECT_EQ(w->Picture1->size(), picture.size());
    // A 768 pixel high picture does not fit in the view, so its scroll bar is on.
    EXPECT_TRUE(w->Picture2->verticalScrollBar()->isEnabled()); // bigger than the view

    MessageAnswerer messages;
    click(w->cmdRecognize);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 30000));
    EXPECT_EQ(wordsOf(QString::fromUtf8(readFile(fMain::TextFilePath()))),
              (QStringList{"Words", "shown", "on", "the", "desktop"}));
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.endsWith(" characters are recognized and stored at the clipboard!"));
}

TEST(CaptureScreen, WindowCaptureTakesTheWindowTheUserActivated) {
    ON_OWN_SCREEN();
    auto words = poster("The active window", {60, 80, 420, 90});
    auto w = mainAt({500, 300});
    QString hurry;
    // The handler answers only a QMessageBox: it records the hurry text and clicks the first
    // button. Half a second later it activates the poster, well within the three seconds. A timer
    // owned by the poster cannot fire after the poster is gone.
    onNextModal(
        [&](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            if (!box)
                return false;
            hurry = box->text();
            click(box->buttons().value(0));
            // The user picks the window to capture within the three seconds.
            QTimer::singleShot(500, words.get(), [&] { words->activateWindow(); });
            return true;
        },
        30000);
    click(w->Command2[1]);
    EXPECT_EQ(hurry, "Hurry, you have 3 seconds to select your active window !");
    ASSERT_TRUE(w->isVisible());
    // The captured window is the frameless poster, so its size is exactly the label's size.
    ASSERT_EQ(w->Picture().size(), words->size());
    EXPECT_LT(difference(w->Picture(), words->grab().toImage()), 0.01);

    // No window active: the picture stays empty.
    onNextModal(
        [&](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            if (box)
                click(box->buttons().value(0));
            return box != nullptr;
        },
        30000);
    // With the poster hidden, the window the user would have picked is gone, and the capture is
    // expected to give no picture.
    words->hide();
    click(w->Command2[1]);
    EXPECT_TRUE(w->Picture().isNull());
}

TEST(CaptureScreen, RegionIsDrawnWithTheMouse) {
    ON_OWN_SCREEN();
    if (findProgram("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is needed";
    auto words = poster("Region", {100, 100, 300, 200});
    auto w = mainAt({560, 400});
    const QImage before = mScreen::GrabDesktop();

    // In the first row, the drag goes from (400,300) to (150,120). The rectangle from 150,120 to
    // 400,300 is 250 by 180, so a drag up and to the left still gives a normal rectangle. That
    // area lies clear of the main window at (560,400), so "before" holds the same pixels there. In
    // the second row, Escape during the drag expects an empty rectangle and no picture.
    const struct {
        const char* what;
        QStringList mouse;
        QRect expected;
    } rows[] = {
        {"drawn up and to the left",
         {"mousemove", "--sync", "400", "300", "mousedown", "1", "mousemove", "--sync", "300", "200",
          "mousemove", "--sync", "150", "120", "mouseup", "1"},
         {150, 120, 250, 180}},
        {"Esc while drawing",
         {"mousemove", "--sync", "100", "100", "mousedown", "1", "mousemove", "--sync", "200", "200", "key",
          "Escape", "mouseup", "1"},
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        click(w->Command1);
        fCapture* overlay = nullptr;
        // Polls the top-level widgets for the visible overlay and waits until it is exposed, so
        // the mouse events go to it.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* c = qobject_cast<fCapture*>(t); c && c->isVisible())
                    overlay = c;
            return overlay && QTest::qWaitForWindowExposed(overlay, 100);
        }));
        EXPECT_FALSE(w->isVisible());
        // Gives the overlay time to settle before xdotool moves the mouse.
        pump(200);
        ASSERT_TRUE(runXdotoolOnce(r.mouse));
        // The main window comes back once drawing ends, whether with a rectangle or with Escape.
        ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
        if (r.expected.isEmpty()) {
            EXPECT_TRUE(w->Picture().isNull());
        } else {
            ASSERT_EQ(w->Picture().size(), r.expected.size());
            EXPECT_LT(difference(w->Picture(), before.copy(r.expected)), 0.01);
        }
    }
}

TEST(CaptureScreen, TheProgramCapturesAndRecognizesFromItsKeys) {
    ON_OWN_SCREEN();
    if (findProgram("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is needed";
    const QString marker = TestHome::current()->work() + "/edited";
    auto words = poster("Typed keys capture words", {40, 500, 640, 100});
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VISUAL", fakeEditor(marker));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // The real program is run as its own process, so its keys and windows are driven only from
    // outside, through xdotool.
    program.start(QString(BIV_BIN_DIR) + "/BivOCR", {});
    ASSERT_TRUE(program.waitForStarted());
    // Matches the main window by a title that begins with "BivOCR (Image".
    const QStringList window = {"search", "--sync", "--onlyvisible", "--name", "^BivOCR \\(Image"};
    // Alt+D captures the desktop; a click on Recognize reads it; Return answers its message.
    ASSERT_TRUE(runXdotool(window + QStringList{"windowfocus", "--sync", "key", "alt+d"}));
    pump(1000);
    QProcess geometry;
    // "--shell" prints lines such as "X=10" and "Y=20", which the expression below reads as the
    // window's place on screen.
    geometry.start(findProgram("xdotool"), window + QStringList{"getwindowgeometry", "--shell"});
    ASSERT_TRUE(geometry.waitForFinished(15000));
    const QString shell = QString::fromUtf8(geometry.readAllStandardOutput());
    static const QRegularExpression xy("X=(\\d+)\\nY=(\\d+)");
    const QRegularExpressionMatch at = xy.match(shell);
    ASSERT_TRUE(at.hasMatch()) << shell.toStdString();
    fMain layout; // the same window, to know where its button is
    layout.Load();
    // The button's centre in a fresh window built the same way is added to the window's place.
    // With X=10, Y=20 and a centre at (300,50), the click goes to (310,70).
    const QPoint button = QPoint(at.captured(1).toInt(), at.captured(2).toInt()) +
                          layout.cmdRecognize->mapTo(&layout, layout.cmdRecognize->rect().center());
    ASSERT_TRUE(runXdotoolOnce(
        {"mousemove", "--sync", QString::number(button.x()), QString::number(button.y()), "click", "1"}));
    // Return is sent again on each poll to a window titled exactly "BivOCR", because the time the
    // message appears is not known. The loop ends once the editor has left its marker.
    ASSERT_TRUE(waitUntil(
        [&] {
            runXdotoolOnce({"search", "--onlyvisible", "--name", "^BivOCR$", "windowfocus", "key", "Return"});
            return QFile::exists(marker);
        },
        30000));
    EXPECT_EQ(QString::fromUtf8(readFile(marker)), fMain::TextFilePath());
    const QStringList read = wordsOf(QString::fromUtf8(readFile(fMain::TextFilePath())));
    // The check is "contains" and not "equals", because a real screen may give the recogniser
    // other text besides the poster.
    EXPECT_TRUE(read.join(' ').contains("Typed keys capture words")) << read.join(' ').toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
}

namespace {

// The window title of the program while it recognises, once the recogniser has begun.
bool titleShowsProgress() {
    QProcess p;
    // The title must end in " - N%" with N at least 1, so 0% does not count as begun. xdotool
    // search exits with 0 only when a window matches.
    p.start(findProgram("xdotool"),
            {"search", "--onlyvisible", "--name", "^BivOCR \\(Image.* - [1-9][0-9]*%$"});
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

} // namespace

TEST(CaptureScreen, SigtermDuringRecognitionEndsCleanlyAndWritesNothing) {
    ON_OWN_SCREEN();
    if (findProgram("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is needed";
    // A screen full of words, so that the recogniser is busy for a while.
    auto words = poster(QStringList(16, "Many words on a busy screen to read").join('\n'), {0, 0, 1024, 768});
    words->setFont(plainFont(24));
    // The folder that holds the text file. It must be left empty, with no hidden or half-written
    // files.
    const QString dataDir = QFileInfo(fMain::TextFilePath()).absolutePath();
    // The folder the Save Text As dialog opens in, so that only the name is typed.
    const QString outDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(outDir);
    const QString marker = TestHome::current()->work() + "/edited";
    const struct {
        const char* what;
        bool toFile;
    } rows[] = {{"Recognize", false}, {"Save Text As a PDF", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VISUAL", fakeEditor(marker));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QString(BIV_BIN_DIR) + "/BivOCR", {});
        ASSERT_TRUE(program.waitForStarted());
        const QStringList window = {"search", "--sync", "--onlyvisible", "--name", "^BivOCR \\(Image"};
        ASSERT_TRUE(runXdotool(window + QStringList{"windowfocus", "--sync", "key", "alt+d"}));
        pump(1000);
        if (r.toFile) {
            ASSERT_TRUE(runXdotool(window + QStringList{"windowfocus", "--sync", "key", "ctrl+shift+s"}));
            ASSERT_TRUE(runXdotool(
                {"search", "--sync", "--onlyvisible", "--name", "^Save Text As$", "windowfocus", "--sync"}));
            pump(500);
            // Ctrl+A selects whatever name the dialog offers, so only "page.pdf" remains. The name
            // is typed with a 20 ms pause between keys.
            ASSERT_TRUE(runXdotoolOnce({"key", "ctrl+a", "type", "--delay", "20", "page.pdf"}));
            ASSERT_TRUE(runXdotoolOnce({"key", "Return"}));
        } else {
            QProcess geometry;
            geometry.start(findProgram("xdotool"), window + QStringList{"getwindowgeometry", "--shell"});
            ASSERT_TRUE(geometry.waitForFinished(15000));
            static const QRegularExpression xy("X=(\\d+)\\nY=(\\d+)");
            const QRegularExpressionMatch at = xy.match(QString::fromUtf8(geometry.readAllStandardOutput()));
            ASSERT_TRUE(at.hasMatch());
            fMain layout;
            layout.Load();
            const QPoint button = QPoint(at.captured(1).toInt(), at.captured(2).toInt()) +
                                  layout.cmdRecognize->mapTo(&layout, layout.cmdRecognize->rect().center());
            ASSERT_TRUE(runXdotoolOnce({"mousemove", "--sync", QString::number(button.x()),
                                        QString::number(button.y()), "click", "1"}));
        }
        ASSERT_TRUE(waitUntil(titleShowsProgress, 30000));
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        // A process killed by the signal's default action would end with CrashExit. NormalExit
        // with code 0 shows the program handled SIGTERM and shut down itself.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // Nothing may be left behind: no text file, no entries in the data folder, no PDF in the
        // documents folder, and no editor started.
        EXPECT_FALSE(QFile::exists(fMain::TextFilePath()));
        EXPECT_TRUE(
            QDir(dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_TRUE(QDir(outDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QFile::exists(marker));
    }
}
