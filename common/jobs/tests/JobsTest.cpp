/*
 * Drives cJobRegistry with real jobs while the tests pump the event loop, checking pause, resume
 * and cancel, a cancel ending a blocking wait, one job at a time per queue, worker questions shown
 * in window-modal boxes, shutdown, waitForJob keeping the caller's window alive, throttled
 * progress and mount-point queues. Timing limits are measured with QElapsedTimer, and the waits
 * poll with waitUntil so that work done on the worker threads becomes visible to the test.
 */
#include "jobs/JobRegistry.h"
#include "testsupport/WidgetDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace biv;
using biv::test::waitUntil;

namespace {

// A job that counts while it may, as fast as it can.
cFunctionJob* counter(std::atomic<int>& count, const QString& queue = {}) {
    // Counts as fast as it can until checkpoint gives false, reporting each count as progress; the
    // 200 µs sleep keeps the count growing steadily, and the job itself always ends with false.
    return new cFunctionJob("count", queue, [&count](cFunctionJob& j) {
        while (j.checkpoint()) {
            int n = ++count;
            j.setProgress(n, 0, n, 0, QString::number(n));
            QThread::usleep(200);
        }
        return false;
    });
}

QMessageBox* openQuestion() {
    // Gives null when there is no active modal widget or when it is not a message box.
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Matches a button's text exactly; a missing button is a non-fatal failure, so the test goes on.
void clickAnswer(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

} // namespace

TEST(Jobs, WorkerPausesResumesAndCancelsPromptly) {
    cJobRegistry reg;
    std::atomic<int> count{0};
    cJob* job = reg.add(counter(count));
    // A count above 20 shows that the worker thread is really running.
    ASSERT_TRUE(waitUntil([&] { return count > 20; }));
    EXPECT_EQ(job->state(), JobState::Running);

    job->pause();
    // The first pump lets the worker reach its checkpoint and stop; only then is the count
    // sampled, and it must stay the same for the next 300 ms.
    biv::test::pump(100); // the worker reaches its checkpoint
    const int held = count;
    biv::test::pump(300);
    EXPECT_EQ(count, held) << "a paused job went on working";
    EXPECT_EQ(job->state(), JobState::Paused);

    job->resume();
    ASSERT_TRUE(waitUntil([&] { return count > held + 20; }));
    EXPECT_EQ(job->state(), JobState::Running);

    // Cancel a paused job too: it must not stay blocked in its checkpoint.
    job->pause();
    // Cancelling a paused job must finish it within 500 ms, which shows the paused checkpoint is
    // released by the cancel.
    QElapsedTimer t;
    t.start();
    job->cancel();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }, 2000));
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_EQ(job->state(), JobState::Cancelled);
    const JobResult r = job->result();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.itemsDone, job->progress().itemsDone); // what was done, as reported
    // The count went on after the resume, so the final total exceeds the one held while paused.
    EXPECT_GT(r.itemsDone, held);
}

TEST(Jobs, BlockingWaitEndsOnCancel) {
    cJobRegistry reg;
    std::atomic<bool> waited{true}, entered{false};
    cJob* job = reg.add(new cFunctionJob("wait", {}, [&](cFunctionJob& j) {
        entered = true;
        // waitFor gives false when the wait is ended by cancel instead of its 60 s limit.
        waited = j.waitFor(60000);
        return waited.load();
    }));
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    // Gives the worker time to be inside waitFor before the cancel.
    biv::test::pump(20);
    QElapsedTimer t;
    t.start();
    job->cancel();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }, 2000));
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_FALSE(waited);
    EXPECT_EQ(job->state(), JobState::Cancelled);
}

TEST(Jobs, OneQueueRunsOneAfterAnother) {
    cJobRegistry reg;
    std::atomic<bool> release{false};
    std::atomic<int> running{0}, most{0};
    QStringList order;
    QMutex orderLock;
    auto make = [&](const QString& name, const QString& queue) {
        return new cFunctionJob(name, queue, [&, name](cFunctionJob& j) {
            int n = ++running;
            most = qMax(most.load(), n);
            {
                QMutexLocker l(&orderLock);
                order << name;
            }
            // Each job stays running until released or cancelled, polling every 5 ms.
            while (!release && j.checkpoint())
                j.waitFor(5);
            --running;
            return true;
        });
    };
    cJob* a = reg.add(make("a", "drive:/x"));
    cJob* b = reg.add(make("b", "drive:/x"));
    cJob* c = reg.add(make("c", "drive:/x"));
    cJob* other = reg.add(make("other", "drive:/y"));
    // a is the head of drive:/x and other has drive:/y to itself, so exactly two run while b and c
    // wait.
    ASSERT_TRUE(waitUntil([&] { return running == 2; })); // a and other
    biv::test::pump(100);
    EXPECT_EQ(b->state(), JobState::Queued);
    EXPECT_EQ(c->state(), JobState::Queued);
    EXPECT_EQ(other->state(), JobState::Running);
    EXPECT_EQ(reg.queuedJobs("drive:/x"), (QList<cJob*>{b, c}));
    // Four active jobs: two running plus two queued.
    EXPECT_EQ(reg.activeCount(), 4);

    // A queued job cancelled before its turn never runs.
    c->cancel();
    ASSERT_TRUE(waitUntil([&] { return c->isFinished(); }));
    EXPECT_EQ(c->state(), JobState::Cancelled);

    release = true;
    ASSERT_TRUE(waitUntil([&] { return a->isFinished() && b->isFinished() && other->isFinished(); }));
    EXPECT_EQ(b->state(), JobState::Done);
    // Keeps only the drive:/x jobs: a must run before b, and the cancelled c must never appear.
    QStringList ab = order;
    ab.removeAll("other");
    EXPECT_EQ(ab, (QStringList{"a", "b"}));
    EXPECT_EQ(reg.activeCount(), 0);
}

TEST(Jobs, QuestionFromWorkerIsAnsweredInWindowModalBox) {
    cJobRegistry reg;
    QWidget observer;
    observer.resize(300, 200);
    ASSERT_TRUE(biv::test::showAndWait(&observer));
    int answer = -2;
    auto* job = new cFunctionJob("ask", {}, [&](cFunctionJob& j) {
        answer = j.askMessage(QMessageBox::Question, "Replace", "Replace it?", {"Yes", "No", "Cancel"}, 0, 2);
        return answer == 1;
    });
    job->setObserver(&observer);
    reg.add(job);
    ASSERT_TRUE(waitUntil([] { return openQuestion() != nullptr; }));
    QMessageBox* box = openQuestion();
    EXPECT_EQ(box->text(), "Replace it?");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &observer);
    EXPECT_TRUE(job->isAsking());
    // The event loop is the program's own, not a nested one run by the question: a timer
    // of the caller still fires while the question is open.
    bool fired = false;
    // The timer firing while the box is open shows the question does not block the program's own
    // event loop.
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }));
    clickAnswer(box, "No");
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    // The answer is the index of the clicked button in the list, so "No" gives 1.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(job->state(), JobState::Done);
}

TEST(Jobs, ObserverGoneWhileAskingMovesQuestionToMainWindow) {
    cJobRegistry reg;
    QWidget mainWindow;
    ASSERT_TRUE(biv::test::showAndWait(&mainWindow));
    reg.setMainWindow(&mainWindow);
    auto* observer = new QWidget;
    observer->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_TRUE(biv::test::showAndWait(observer));
    int answer = -2;
    auto* job = new cFunctionJob("ask", {}, [&](cFunctionJob& j) {
        answer = j.askMessage(QMessageBox::Question, "Q", "Go on?", {"Yes", "No"});
        return true;
    });
    job->setObserver(observer);
    reg.add(job);
    ASSERT_TRUE(waitUntil([] { return openQuestion() != nullptr; }));
    EXPECT_EQ(openQuestion()->parentWidget(), observer);
    // The registry must re-ask the same question under the main window set with setMainWindow.
    observer->close(); // deletes it, and the question with it
    ASSERT_TRUE(waitUntil([&] { return openQuestion() && openQuestion()->parentWidget() == &mainWindow; }));
    clickAnswer(openQuestion(), "Yes");
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(answer, 0);

    // A cancel while asking takes the question away and the worker gets no answer.
    auto* job2 = new cFunctionJob("ask", {}, [&](cFunctionJob& j) {
        answer = j.askMessage(QMessageBox::Question, "Q", "Go on?", {"Yes", "No"});
        return answer == 0;
    });
    reg.add(job2);
    ASSERT_TRUE(waitUntil([] { return openQuestion() != nullptr; }));
    QPointer<QMessageBox> box = openQuestion();
    QElapsedTimer t;
    t.start();
    job2->cancel();
    // box goes null once the question is deleted, so the wait needs both the job ended and the box
    // gone.
    ASSERT_TRUE(waitUntil([&] { return job2->isFinished() && !box; }, 2000));
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_EQ(answer, cJob::NoAnswer);
    EXPECT_EQ(job2->state(), JobState::Cancelled);
}

TEST(Jobs, ShutdownCancelsEverythingAndWaits) {
    auto* reg = new cJobRegistry;
    std::atomic<int> count{0};
    std::atomic<bool> queuedRan{false};
    cJob* a = reg->add(counter(count, "drive:/a"));
    reg->add(new cFunctionJob("blocked", {}, [](cFunctionJob& j) { return j.waitFor(60000); }));
    // Shares drive:/a with the counter, so it waits behind it and shutdown must cancel it before
    // it ever runs.
    reg->add(new cFunctionJob("queued", "drive:/a", [&](cFunctionJob&) {
        queuedRan = true;
        return true;
    }));
    bool asyncStopped = false;
    // This job ends only through its cancelRequested handler, so shutdown must deliver the cancel
    // to it.
    reg->add(new cAsyncJob("async", {}, [&](cAsyncJob& j) {
        QObject::connect(&j, &cJob::cancelRequested, &j, [&j, &asyncStopped] {
            asyncStopped = true;
            j.finish(JobResult{});
        });
    }));
    ASSERT_TRUE(waitUntil([&] { return count > 5; }));
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(reg->shutdown(3000));
    // Every job stops on cancel, so the wait ends well under its 3000 ms limit.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(asyncStopped);
    EXPECT_FALSE(queuedRan);
    for (cJob* j : reg->jobs()) {
        EXPECT_TRUE(j->isFinished()) << j->title().toStdString();
        EXPECT_EQ(j->state(), JobState::Cancelled) << j->title().toStdString();
        if (auto* w = qobject_cast<cWorkerJob*>(j)) {
            EXPECT_FALSE(w->isThreadRunning());
        }
    }
    EXPECT_EQ(a->state(), JobState::Cancelled);
    // Added after the shutdown began: cancelled at once.
    cJob* late = reg->add(new cFunctionJob("late", {}, [&](cFunctionJob&) {
        queuedRan = true;
        return true;
    }));
    ASSERT_TRUE(waitUntil([&] { return late->isFinished(); }));
    EXPECT_FALSE(queuedRan);
    delete reg;
}

TEST(Jobs, WaitingCallKeepsItsWindowAliveAndReplaysClose) {
    cJobRegistry reg;
    QPointer<QWidget> caller = new QWidget;
    caller->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_TRUE(biv::test::showAndWait(caller));
    cJob* job = reg.add(new cFunctionJob("wait", {}, [](cFunctionJob& j) { return j.waitFor(60000); }));
    // A user closes the window while a call of it waits for the job.
    QTimer::singleShot(50, caller, [&] { caller->close(); });
    const JobResult r = waitForJob(job, caller);
    ASSERT_TRUE(caller) << "the window was deleted under the waiting call";
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(caller->isVisible());
    // Once the call has returned, the close goes through.
    ASSERT_TRUE(waitUntil([&] { return caller.isNull(); }));

    // A deferred delete is held back the same way.
    QPointer<QWidget> w2 = new QWidget;
    ASSERT_TRUE(biv::test::showAndWait(w2));
    std::atomic<bool> go{false};
    cJob* job2 = reg.add(new cFunctionJob("short", {}, [&](cFunctionJob& j) {
        while (!go && j.checkpoint())
            j.waitFor(5);
        return true;
    }));
    // The deferred delete at 30 ms lands during the wait and the job ends well at 150 ms, so w2
    // must still exist when waitForJob returns.
    QTimer::singleShot(30, w2, [&] { w2->deleteLater(); });
    QTimer::singleShot(150, [&] { go = true; });
    const JobResult r2 = waitForJob(job2, w2);
    EXPECT_TRUE(r2.ok);
    ASSERT_TRUE(w2);
    ASSERT_TRUE(waitUntil([&] { return w2.isNull(); }));
}

TEST(Jobs, ProgressReachesTheWindowWithSpeed) {
    cJobRegistry reg;
    std::atomic<bool> stop{false};
    cJob* job = reg.add(new cFunctionJob("bytes", {}, [&](cFunctionJob& j) {
        qint64 done = 0;
        while (!stop && j.checkpoint()) {
            done += 1000;
            // A total of 10,000,000 bytes is never reached, so the job runs until stop, adding
            // 1000 bytes about every 2 ms.
            j.setProgress(done, 10'000'000, 0, 0, "f");
            j.waitFor(2);
        }
        return true;
    }));
    int signals_ = 0;
    QObject::connect(job, &cJob::progressChanged, [&] { ++signals_; });
    biv::test::pump(700);
    const JobProgress p = job->progress();
    EXPECT_GT(p.bytesDone, 0);
    EXPECT_GT(p.bytesPerSecond, 0);
    // Hundreds of setProgress calls in 700 ms must give between 3 and 10 signals.
    EXPECT_LE(signals_, 10); // throttled, not one per call
    EXPECT_GE(signals_, 3);
    stop = true;
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(job->result().bytesDone, job->progress().bytesDone);
}

TEST(Jobs, QueueOfAPathIsItsMountPoint) {
    EXPECT_EQ(jobQueueForPath("/"), "drive:/");
    EXPECT_EQ(jobQueueForPath("/proc/self"), "drive:/proc");
    // /procfoo is not under /proc, so a plain string-prefix match must not pick /proc's queue.
    EXPECT_EQ(jobQueueForPath("/procfoo/x"), jobQueueForPath("/"));
}
