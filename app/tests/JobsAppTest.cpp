// Long work as jobs in the running program: closing the main window or the compare
// window at the worst moment (a copy waiting on its question, a mount that never
// answers), the Jobs window's queue, Pause, Resume and Cancel, on real files.
#include "AppTestUtil.h"
#include "BivFolderBrowser.h"
#include "fCompDirs.h"
#include "fMain.h"
#include "jobs/JobsWindow.h"
#include "mCompare.h"
#include "mMain.h"
#include "mSettings.h"
#include "shell/FileOpWindow.h"
#include "shell/mmFileOper.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

using namespace biv::test;

namespace {

QString work() {
    return TestHome::current()->work();
}

// The program started as a user starts it, its panels on two folders.
fMain* startProgram(const QString& left, const QString& right) {
    const QString app = work() + "/app";
    apptest::MakeProgramFolder(app);
    apptest::MarkStartedBefore();
    cRegistry reg;
    const QString panels = kSettingsKey + "Panels";
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, left);
    WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, right);
    if (!MainWith({app, {}}))
        return nullptr;
    fMain* main = MainForm();
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main);
    waitUntil([&] { return main->StartupFinished(); }); // the plug-ins and the User menu are there
    return main;
}

// The modal window on top now, when it has this object name.
template <class T = QWidget> T* modalNamed(const QString& name) {
    QWidget* w = QApplication::activeModalWidget();
    return w && w->objectName() == name && w->isVisible() ? qobject_cast<T*>(w) : nullptr;
}

void clickButton(QWidget* w, const QString& name) {
    auto* b = w->findChild<QAbstractButton*>(name);
    ASSERT_TRUE(b) << name.toStdString();
    click(b);
}

// Files the engine is still writing (temporary names) under folder.
QStringList partFiles(const QString& folder) {
    QStringList out;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (fi.fileName().endsWith(".part"))
            out << fi.fileName();
    return out;
}

// The program's window has gone and the program's close has run to its end.
bool programClosed() {
    return waitUntil([] { return MainForm() == nullptr && IsShuttingDown(); }, 15000);
}

QByteArray bytes(int n, char seed) {
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i * 7 % 251);
    return b;
}

} // namespace

// The worst moment: a paste waits on its question (a file with the same name) when the
// main window is closed. The close asks whether to cancel; Yes cancels the copy, the
// question goes away, nothing half-written stays, and the program closes.
TEST(ProgramJobs, ClosingTheMainWindowWhileACopyAsksCancelsItCleanly) {
    const QString left = work() + "/left/", right = work() + "/right/";
    writeFile(left + "a.bin", bytes(100000, 'a'));
    writeFile(left + "b.bin", bytes(200000, 'b'));
    writeFile(right + "a.bin", "old a");
    fMain* main = startProgram(left, right);
    ASSERT_TRUE(main);
    QPointer<fMain> guard = main;
    // A paste into the right panel, as its Edit > Paste does.
    StartFileOperation(main->GetBivBR(1),
                       {biv::FileOpKind::Copy, {left + "a.bin", left + "b.bin"}, {right}, 0});
    ASSERT_TRUE(waitUntil([] { return modalNamed("fFileOpQuestion") != nullptr; }));
    EXPECT_EQ(modalNamed("fFileOpQuestion")->windowModality(), Qt::WindowModal);
    EXPECT_EQ(biv::cJobRegistry::instance()->activeCount(), 1);

    main->close();
    ASSERT_TRUE(guard) << "the window went while its copy ran";
    ASSERT_TRUE(waitUntil([] { return modalNamed<QMessageBox>("fCloseJobs") != nullptr; }));
    EXPECT_EQ(modalNamed<QMessageBox>("fCloseJobs")->text(),
              "An operation is still running.\n\nCancel it and close?");
    QElapsedTimer t;
    t.start();
    click(modalNamed<QMessageBox>("fCloseJobs")->button(QMessageBox::Yes));
    ASSERT_TRUE(programClosed());
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(readFile(right + "a.bin"), "old a");
    EXPECT_FALSE(QFileInfo::exists(right + "b.bin"));
    EXPECT_EQ(partFiles(right), QStringList());
    EXPECT_EQ(biv::cJobRegistry::instance()->activeCount(), 0);
}

// The compare window's copy is a job of the program: closing that window while the copy
// waits on its question moves the question to the main window; closing the main window
// then cancels the copy and the program closes cleanly.
TEST(ProgramJobs, CompareCopyOutlivesItsWindowAndEndsWithTheProgram) {
    const QString left = work() + "/L/", right = work() + "/R/";
    writeFile(left + "doc.txt", "new text");
    writeFile(right + "doc.txt", "old text");
    const timespec older[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(right + "doc.txt").constData(), older, 0), 0);
    fMain* main = startProgram(left, right);
    ASSERT_TRUE(main);
    ShowCompareDirs(main, left, right);
    fCompDirs* cmp = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<fCompDirs*>(w); c && c->isVisible())
                cmp = c;
        return cmp != nullptr;
    }));
    QPointer<fCompDirs> cmpGuard = cmp;
    click(cmp->cmdCompare);
    ASSERT_TRUE(waitUntil([&] { return !cmp->IsComparing() && cmp->Model(2)->Count() == 1; }, 20000));
    ASSERT_EQ(cmp->SSTab1->currentIndex(), 1);
    cmp->List(2)->setFocus();
    QTest::keyClick(cmp->List(2), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(cmp->cmdCopy[0]->isEnabled());
    onNextModal([](QWidget* w) {
        if (w->objectName() != "BivMsgBox")
            return false;
        w->findChild<QAbstractButton*>("cmdButton0")->click();
        return true;
    });
    click(cmp->cmdCopy[0]); // Update >>
    ASSERT_TRUE(waitUntil([] { return modalNamed("fFileOpQuestion") != nullptr; }));
    EXPECT_EQ(modalNamed("fFileOpQuestion")->parentWidget(), cmp);

    // The compare window goes; its copy does not.
    cmp->close();
    ASSERT_TRUE(waitUntil([&] { return cmpGuard.isNull(); }));
    ASSERT_TRUE(waitUntil([&] {
        QWidget* q = modalNamed("fFileOpQuestion");
        return q && q->parentWidget() == main;
    }));
    EXPECT_EQ(biv::cJobRegistry::instance()->activeCount(), 1);

    // Now the main window, with the question still open: cancel and close.
    main->close();
    ASSERT_TRUE(waitUntil([] { return modalNamed<QMessageBox>("fCloseJobs") != nullptr; }));
    click(modalNamed<QMessageBox>("fCloseJobs")->button(QMessageBox::Yes));
    ASSERT_TRUE(programClosed());
    EXPECT_EQ(readFile(right + "doc.txt"), "old text");
    EXPECT_EQ(partFiles(right), QStringList());
}

// Connect Network Drive with a mount that never answers: the window stays usable, the
// Jobs window lists the mount, and closing the program stops it without waiting a minute.
TEST(ProgramJobs, AMountThatNeverAnswersNeitherFreezesNorHoldsTheClose) {
    const QString bin = work() + "/bin/";
    const QString started = work() + "/gio.started";
    // The note appears whole (renamed into place): a file that is there but not yet written
    // would read as empty.
    writeFile(bin + "gio", ("#!/bin/sh\necho \"$*\" > '" + started + ".new' && mv '" + started + ".new' '" +
                            started + "'\nexec sleep 600\n")
                               .toUtf8());
    QFile::setPermissions(bin + "gio", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());
    QDir().mkpath(work() + "/l");
    fMain* main = startProgram(work() + "/l/", work() + "/l/");
    ASSERT_TRUE(main);
    onNextModal([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>();
        if (!edit)
            return false;
        QTest::keyClicks(edit, "smb://server/share");
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
    QAction* net = main->ToolbarButton("DrvNet");
    ASSERT_TRUE(net);
    click(main->tBarCmd->widgetForAction(net));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }));
    EXPECT_EQ(readFile(started), "mount -- smb://server/share\n");
    EXPECT_EQ(biv::cJobRegistry::instance()->activeCount(), 1);

    // The window answers while the mount runs: its status bar counts the job, and the
    // Jobs window opens from it.
    auto* indicator = main->statusBar()->findChild<QToolButton*>("cmdJobs");
    ASSERT_TRUE(indicator);
    ASSERT_TRUE(waitUntil([&] { return indicator->text() == "1 job running"; }));
    click(indicator);
    QTreeWidget* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "fJobs" && w->isVisible())
                list = w->findChild<QTreeWidget*>("lstJobs");
        return list && list->topLevelItemCount() == 1;
    }));
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Connecting smb://server/share");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Running");

    QElapsedTimer t;
    t.start();
    main->close();
    ASSERT_TRUE(waitUntil([] { return modalNamed<QMessageBox>("fCloseJobs") != nullptr; }));
    click(modalNamed<QMessageBox>("fCloseJobs")->button(QMessageBox::Yes));
    ASSERT_TRUE(programClosed());
    EXPECT_LT(t.elapsed(), 5000);
}

// Two copies queued on one drive run one after another; Pause in the Jobs window holds
// the running one, Resume lets it go on, Cancel stops the next within half a second and
// says truly how far it got; every file that arrived is whole and byte for byte the same.
TEST(ProgramJobs, QueuedCopiesRunInTurnAndObeyTheJobsWindow) {
    const QString src = work() + "/src/", dst1 = work() + "/dst1/", dst2 = work() + "/dst2/";
    const int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        writeFile(src + QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0')), bytes(4000 + i, char(i)));
    QDir().mkpath(dst1);
    QDir().mkpath(dst2);
    writeFile(dst1 + "f000.bin", "old"); // the first copy asks about this one first
    fMain* main = startProgram(src, dst1);
    ASSERT_TRUE(main);
    biv::cJobRegistry* reg = biv::cJobRegistry::instance();

    // "Copy following files and folders ? " answered with Queue, twice.
    QStringList names;
    for (int i = 0; i < kFiles; ++i)
        names << QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
    for (const QString& dst : {dst1, dst2}) {
        // The first copy's question may be on top already: look for the confirmation itself.
        auto* timer = new QTimer(main);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "fConfirm" && w->isVisible()) {
                    EXPECT_TRUE(static_cast<QMessageBox*>(w)->text().startsWith(
                        "Copy following files and folders ? "));
                    click(w->findChild<QAbstractButton*>("cmdQueue"));
                    timer->deleteLater();
                    return;
                }
        });
        timer->start(20);
        EXPECT_TRUE(mmFileOper::ConfirmCopyItems(main, src, dst, names));
    }
    ASSERT_EQ(reg->activeCount(), 2);
    QList<biv::cJob*> jobs = reg->activeJobs();
    biv::cJob* first = jobs[0];
    biv::cJob* second = jobs[1];
    EXPECT_EQ(first->queueName(), second->queueName());
    ASSERT_TRUE(waitUntil([] { return modalNamed("fFileOpQuestion") != nullptr; }));
    EXPECT_EQ(second->state(), biv::JobState::Queued);

    biv::cJobsWindow* win = biv::cJobsWindow::showJobs(main);
    ASSERT_TRUE(showAndWait(win));
    QTreeWidget* list = win->list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(win->rowOf(second)->text(1), "Queued");
    // Pause the first while it asks; once answered it holds.
    list->clearSelection();
    win->rowOf(first)->setSelected(true);
    auto* pause = win->findChild<QPushButton*>("cmdPause");
    click(pause);
    EXPECT_EQ(first->state(), biv::JobState::Paused);
    second->pause(); // held when its turn comes
    EXPECT_TRUE(waitUntil([&] { return win->rowOf(second)->text(1) == "Queued, paused"; }));
    clickButton(modalNamed("fFileOpQuestion"), "cmdYes");
    pump(100);
    const int held = int(QDir(dst1).entryList(QDir::Files).size());
    pump(400);
    EXPECT_EQ(int(QDir(dst1).entryList(QDir::Files).size()), held) << "a paused copy went on";
    EXPECT_LT(held, kFiles);
    EXPECT_EQ(win->rowOf(first)->text(1), "Paused");
    EXPECT_EQ(pause->text(), "&Resume");
    EXPECT_EQ(second->state(), biv::JobState::Queued);
    click(pause);
    ASSERT_TRUE(waitUntil([&] { return first->isFinished(); }, 20000));
    EXPECT_EQ(first->state(), biv::JobState::Done);
    for (const QString& n : names)
        ASSERT_EQ(readFile(dst1 + n), readFile(src + n)) << n.toStdString();

    // The second, paused while it waited, holds when its turn comes; resumed, it runs, and
    // Cancel in the window stops it midway.
    list->clearSelection();
    win->rowOf(second)->setSelected(true);
    EXPECT_EQ(pause->text(), "&Resume");
    pump(300);
    EXPECT_EQ(second->state(), biv::JobState::Paused);
    EXPECT_TRUE(QDir(dst2).entryList(QDir::Files).isEmpty());
    click(pause);
    // The whole copy takes a tenth of a second here: on a loaded machine it may be through
    // before the click lands. Then a fresh copy is cancelled instead, so that the check is
    // made on one still under way.
    biv::cJob* victim = second;
    QString into = dst2;
    for (int attempt = 1;; ++attempt) {
        ASSERT_TRUE(waitUntil(
            [&] { return !QDir(into).entryList(QDir::Files).isEmpty() || victim->isFinished(); }));
        if (!victim->isFinished())
            break;
        EXPECT_EQ(victim->state(), biv::JobState::Done);
        ASSERT_LT(attempt, 5) << "no copy was still under way when its Cancel came";
        into = work() + QStringLiteral("/again%1/").arg(attempt);
        QDir().mkpath(into);
        QStringList all;
        for (const QString& n : names)
            all << src + n;
        victim = StartFileOperation(main, {biv::FileOpKind::Copy, all, {into}, biv::FileOpFlag::NoConfirmation});
        ASSERT_TRUE(victim);
    }
    list->clearSelection();
    win->rowOf(victim)->setSelected(true);
    QElapsedTimer t;
    t.start();
    click(win->findChild<QPushButton*>("cmdCancel"));
    ASSERT_TRUE(waitUntil([&] { return victim->isFinished(); }, 2000));
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_EQ(victim->state(), biv::JobState::Cancelled);
    const QStringList arrived = QDir(into).entryList(QDir::Files);
    EXPECT_EQ(victim->result().itemsDone, arrived.size()) << "the report says what was done";
    for (const QString& n : arrived)
        EXPECT_EQ(readFile(into + n), readFile(src + n)) << n.toStdString();
    EXPECT_EQ(partFiles(into), QStringList());
    ASSERT_TRUE(waitUntil([&] { return win->rowOf(victim)->text(1) == "Cancelled"; }));
    main->close();
    ASSERT_TRUE(programClosed());
}

// A copy that fails says which file and why, in its error box and in the Jobs window.
TEST(ProgramJobs, AFailedJobSaysWhichFileAndWhy) {
    const QString src = work() + "/src/", dst = work() + "/dst/";
    writeFile(src + "a.txt", "a");
    QDir().mkpath(dst + "a.txt"); // a folder where the file should go
    fMain* main = startProgram(src, dst);
    ASSERT_TRUE(main);
    biv::cJob* job = StartFileOperation(
        main, {biv::FileOpKind::Copy, {src + "a.txt"}, {dst}, biv::FileOpFlag::NoConfirmation});
    ASSERT_TRUE(waitUntil([] { return modalNamed<QMessageBox>("fFileOpError") != nullptr; }));
    const QString shown = modalNamed<QMessageBox>("fFileOpError")->text();
    EXPECT_TRUE(shown.startsWith("Cannot copy 'a.txt': ")) << shown.toStdString();
    click(modalNamed<QMessageBox>("fFileOpError")->button(QMessageBox::Ok));
    EXPECT_EQ(job->state(), biv::JobState::Failed);
    EXPECT_EQ(job->result().errorPath, dst + "a.txt");
    biv::cJobsWindow* win = biv::cJobsWindow::showJobs(main);
    ASSERT_TRUE(win->rowOf(job));
    EXPECT_EQ(win->rowOf(job)->text(1), "Failed");
    EXPECT_EQ(win->rowOf(job)->text(4), shown);
    main->close();
    ASSERT_TRUE(programClosed());
}

namespace {

// A program run on a private X display, driven from outside with xdotool.
struct XSession {
    QProcess xvfb;
    QString display;
    XSession() {
        xvfb.setProgram("Xvfb");
        // -noreset: a server that resets when its last client (an xdotool call) leaves turns
        // away the program connecting at that moment.
        xvfb.setArguments({"-displayfd", "1", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        xvfb.start();
        if (xvfb.waitForStarted(5000) &&
            waitUntil([&] { return xvfb.canReadLine() || xvfb.state() != QProcess::Running; }, 10000))
            display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
    }
    ~XSession() {
        xvfb.terminate();
        if (!xvfb.waitForFinished(3000))
            xvfb.kill();
        xvfb.waitForFinished(3000);
    }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        e.insert("QT_QPA_PLATFORM", "xcb");
        return e;
    }
    // Runs xdotool; its output.
    QString tool(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    // True while the window id with this title is shown.
    bool shown(const QString& id, const QString& title) const {
        return tool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
            .split('\n')
            .contains(id);
    }
    // The first window whose title is title, once it shows.
    QString window(const QString& title, int ms = 15000) const {
        QString id;
        waitUntil(
            [&] {
                id =
                    tool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
                        .section('\n', 0, 0);
                return !id.isEmpty();
            },
            ms);
        return id;
    }
};

} // namespace

// The real program, mid-copy with its question open, gets SIGTERM: it ends as a close of
// its window does (the copy cancelled, settings saved), with no partial file anywhere.
TEST(ProgramJobs, SigtermMidCopyEndsTheRealProgramCleanly) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    const QString src = work() + "/src/", dst = work() + "/dst/";
    for (int i = 0; i < 20; ++i)
        writeFile(src + QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0')), bytes(50000 + i, char(i)));
    writeFile(dst + "f00.bin", "old");
    apptest::MarkStartedBefore();
    {
        cRegistry reg;
        const QString panels = kSettingsKey + "Panels";
        WriteRegValue(reg, HKEY_CURRENT_USER, panels, "LFolder", REG_SZ, src);
        WriteRegValue(reg, HKEY_CURRENT_USER, panels, "RFolder", REG_SZ, dst);
    }
    XSession x;
    ASSERT_FALSE(x.display.isEmpty());
    QProcess program;
    program.setProcessEnvironment(x.env());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(BIV_BIN_DIR) + "/Bivantrol", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString main = x.window("Bivantrol", 30000);
    ASSERT_FALSE(main.isEmpty());
    pump(1500); // the panels list their folders
    x.tool({"windowfocus", "--sync", main});
    // Select everything in the left panel, F6 copies it to the right one after asking.
    QString confirm;
    for (int tries = 0; tries < 5 && confirm.isEmpty(); ++tries) {
        x.tool({"key", "--window", main, "ctrl+a"});
        pump(300);
        x.tool({"key", "--window", main, "F6"});
        confirm = x.window("Copying...", 3000);
    }
    ASSERT_FALSE(confirm.isEmpty()) << "no copy question";
    // The question is answered once it is gone: a key that came before its window took keys
    // is sent again.
    QString replace;
    for (int tries = 0; tries < 10 && replace.isEmpty(); ++tries) {
        if (x.shown(confirm, "Copying..."))
            x.tool({"key", "--window", confirm, "Return"});
        replace = x.window("Confirm File Replace", 2000);
    }
    ASSERT_FALSE(replace.isEmpty()) << "the copy did not ask about f00.bin";

    QElapsedTimer t;
    t.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000)) << "still running after SIGTERM";
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(readFile(dst + "f00.bin"), "old");
    EXPECT_EQ(partFiles(dst), QStringList());
    for (const QString& n : QDir(dst).entryList(QDir::Files))
        if (n != "f00.bin") {
            EXPECT_EQ(readFile(dst + n), readFile(src + n)) << n.toStdString();
        }
}
