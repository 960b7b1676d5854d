/*
 * Holds the state, progress, result and questions of one long job, and defines three ways to run
 * one: a thread of its own (cWorkerJob), a function on such a thread (cFunctionJob), or work
 * driven on the job's own thread (cAsyncJob). Controls and progress updates may come from any
 * thread. They take m_mutex, wake waiters through m_wake, and hand their signals to the job's
 * thread by queued invocation, so every signal is emitted there. start() runs begin() once, and
 * finish() ends the job exactly once and fixes its state from the cancel and fail flags. Questions
 * are built and answered on the job's thread; ask() blocks a worker on m_wake until the answer or
 * a cancel arrives.
 */
#include "Job.h"

#include "JobRegistry.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace biv {

namespace {

// Shortest gap between two progressChanged signals.
constexpr qint64 kProgressEveryMs = 100;
// Age of the oldest progress sample kept for the speed estimate.
constexpr qint64 kSpeedWindowMs = 3000;
// Most times one question is shown, counting the re-shows after its window was destroyed
// unanswered.
constexpr int kMaxReshows = 3;

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// This code treats the job's own thread as the UI thread. Calls from any other thread are
// marshalled to it.
bool onThreadOf(const QObject* o) {
    return QThread::currentThread() == o->thread();
}

} // namespace

QString jobStateText(JobState s) {
    switch (s) {
    case JobState::Queued:
        return QStringLiteral("Queued");
    case JobState::Running:
        return QStringLiteral("Running");
    case JobState::Paused:
        return QStringLiteral("Paused");
    case JobState::Done:
        return QStringLiteral("Done");
    case JobState::Failed:
        return QStringLiteral("Failed");
    case JobState::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

// The shared state of one question. delivered ensures done runs at most once, whether the dialog
// was answered, it was closed, or the job ended.
struct cJob::Question {
    QuestionMaker make;
    AnswerReader read;
    std::function<void(int)> done; // runs on the UI thread
    QPointer<QDialog> dialog;
    bool delivered = false;
    int shown = 0;
};

cJob::cJob(const QString& title, const QString& queue, QObject* parent)
    : QObject(parent), m_queue(queue), m_title(title) {
    // Needed so that these types can travel in queued signal connections between threads.
    qRegisterMetaType<biv::JobResult>();
    qRegisterMetaType<biv::JobState>();
}

cJob::~cJob() {
    // Pending questions are dismissed without calling their done callbacks, since the job is going
    // away.
    closeQuestions(false);
}

QString cJob::title() const {
    QMutexLocker l(&m_mutex);
    return m_title;
}

void cJob::setTitle(const QString& title) {
    {
        QMutexLocker l(&m_mutex);
        m_title = title;
    }
    // Observers refresh the title through progressChanged.
    postProgress();
}

JobState cJob::state() const {
    QMutexLocker l(&m_mutex);
    return m_state;
}

bool cJob::isFinished() const {
    QMutexLocker l(&m_mutex);
    return m_ended;
}

JobProgress cJob::progress() const {
    QMutexLocker l(&m_mutex);
    return m_progress;
}

JobResult cJob::result() const {
    QMutexLocker l(&m_mutex);
    return m_result;
}

QDateTime cJob::startedAt() const {
    QMutexLocker l(&m_mutex);
    return m_started;
}

void cJob::setObserver(QWidget* w) {
    m_observer = w;
}

QWidget* cJob::observer() const {
    return m_observer.data();
}

QWidget* cJob::questionParent() const {
    if (m_observer)
        return m_observer->window();
    if (cJobRegistry* r = cJobRegistry::existing())
        if (QWidget* m = r->mainWindow())
            return m;
    return QApplication::activeWindow();
}

void cJob::setState(JobState s) {
    // Requeued to the job's thread, so stateChanged is always emitted there.
    if (!onThreadOf(this)) {
        QMetaObject::invokeMethod(
            this, [this, s] { setState(s); }, Qt::QueuedConnection);
        return;
    }
    {
        QMutexLocker l(&m_mutex);
        // After finish() the state is final, so a setState queued before the end is dropped here.
        if (m_ended || m_state == s)
            return;
        m_state = s;
    }
    emit stateChanged(s);
}

void cJob::start() {
    {
        QMutexLocker l(&m_mutex);
        // Only a Queued job that has not ended can start, so a second call does nothing.
        if (m_ended || m_state != JobState::Queued)
            return;
        m_started = QDateTime::currentDateTime();
    }
    // A job cancelled while queued ends at once. Its empty result has no error text, so finish()
    // makes it Cancelled.
    if (isCancelled()) {
        finish(JobResult{});
        return;
    }
    // A job paused while queued still begins, but its state shows Paused. A worker then blocks in
    // its first checkpoint().
    setState(isPaused() ? JobState::Paused : JobState::Running);
    begin();
}

void cJob::cancel() {
    {
        QMutexLocker l(&m_mutex);
        if (m_cancelled || m_ended)
            return;
        m_cancelled = true;
        m_paused = false;
        // Wakes threads blocked in checkpoint(), waitFor() and ask(); each sees the cancel flag
        // and returns.
        m_wake.wakeAll();
    }
    {
        // Held while the hook runs: the worker cannot drop what the hook reaches meanwhile.
        QMutexLocker h(&m_hookMutex);
        if (m_cancelHook)
            m_cancelHook();
    }
    // Open questions are answered NoAnswer and cancelRequested is emitted. A job never started
    // ends here as Cancelled, because no begin() will ever call finish().
    auto onUi = [this] {
        closeQuestions();
        emit cancelRequested();
        if (state() == JobState::Queued)
            finish(JobResult{});
    };
    if (onThreadOf(this))
        onUi();
    else
        QMetaObject::invokeMethod(this, onUi, Qt::QueuedConnection);
}

void cJob::pause() {
    if (!canPause())
        return;
    {
        QMutexLocker l(&m_mutex);
        if (m_cancelled || m_ended || m_paused)
            return;
        m_paused = true;
        // The state stays Queued. start() reads m_paused and goes straight to Paused.
        if (m_state == JobState::Queued)
            return; // held when its turn comes
    }
    setState(JobState::Paused);
}

void cJob::resume() {
    {
        QMutexLocker l(&m_mutex);
        if (!m_paused)
            return;
        m_paused = false;
        m_wake.wakeAll();
        if (m_state == JobState::Queued)
            return;
    }
    setState(JobState::Running);
}

bool cJob::isCancelled() const {
    QMutexLocker l(&m_mutex);
    return m_cancelled;
}

bool cJob::isPaused() const {
    QMutexLocker l(&m_mutex);
    return m_paused;
}

bool cJob::checkpoint() {
    QMutexLocker l(&m_mutex);
    // Loops because the wait can wake spuriously. cancel() clears m_paused, so a cancel also ends
    // the wait.
    while (m_paused && !m_cancelled)
        m_wake.wait(&m_mutex);
    return !m_cancelled;
}

bool cJob::waitFor(int ms) {
    QMutexLocker l(&m_mutex);
    QDeadlineTimer deadline(ms);
    // Returns only after the full wait when not cancelled. Being woken early by resume() or
    // finish() does not cut the wait short.
    while (!m_cancelled && !deadline.hasExpired())
        m_wake.wait(&m_mutex, deadline);
    return !m_cancelled;
}

void cJob::setCancelHook(std::function<void()> hook) {
    QMutexLocker h(&m_hookMutex);
    m_cancelHook = std::move(hook);
    // A cancel that came before the hook was set still reaches it. cancel() releases m_mutex
    // before it takes m_hookMutex, so taking m_mutex here inside m_hookMutex cannot deadlock with
    // it.
    if (m_cancelHook && isCancelled())
        m_cancelHook();
}

void cJob::setProgress(qint64 bytesDone, qint64 bytesTotal, int itemsDone, int itemsTotal,
                       const QString& currentItem) {
    JobProgress p;
    p.bytesDone = bytesDone;
    p.bytesTotal = bytesTotal;
    p.itemsDone = itemsDone;
    p.itemsTotal = itemsTotal;
    p.currentItem = currentItem;
    setProgress(p);
}

void cJob::setProgress(const JobProgress& p) {
    {
        QMutexLocker l(&m_mutex);
        const qint64 now = nowMs();
        m_samples.emplace_back(now, p.bytesDone);
        // Samples older than three seconds are dropped, but at least two are always kept. The
        // speed is then measured from the oldest sample left.
        while (m_samples.size() > 2 && now - m_samples.front().first > kSpeedWindowMs)
            m_samples.pop_front();
        m_progress = p;
        const auto& first = m_samples.front();
        const qint64 dt = now - first.first;
        // Example: the oldest sample is 5,000,000 bytes at t=0 and this one is 8,000,000 bytes at
        // t=1500 ms, giving 3,000,000 × 1000 / 1500 = 2,000,000 bytes per second. Spans of 200 ms
        // or less give 0.
        m_progress.bytesPerSecond = dt > 200 ? double(p.bytesDone - first.second) * 1000.0 / double(dt) : 0;
        // The byte count may go down, for example when a caller restarts it for a new item, and
        // that would give a negative speed.
        if (m_progress.bytesPerSecond < 0)
            m_progress.bytesPerSecond = 0;
    }
    postProgress();
}

void cJob::postProgress() {
    qint64 delay;
    {
        QMutexLocker l(&m_mutex);
        // Only one post is pending at a time. Further updates are folded into it, since it reads
        // the latest stored progress.
        if (m_progressPosted)
            return;
        m_progressPosted = true;
        // Example: if the last signal went out 30 ms ago, the delay is 70 ms. The initial
        // m_lastPostMs of -1000 makes the first delay 0.
        delay = qMax<qint64>(0, kProgressEveryMs - (nowMs() - m_lastPostMs));
    }
    auto emitIt = [this] {
        {
            QMutexLocker l(&m_mutex);
            // Cleared before emitting, so an update made by a handler of this signal schedules a
            // new post.
            m_progressPosted = false;
            m_lastPostMs = nowMs();
        }
        emit progressChanged();
    };
    // The timer is created on the job's thread so that it fires in that thread's event loop,
    // whatever thread called.
    QMetaObject::invokeMethod(
        this, [this, delay, emitIt] { QTimer::singleShot(int(delay), this, emitIt); }, Qt::QueuedConnection);
}

void cJob::fail(const QString& errorText, const QString& errorPath) {
    QMutexLocker l(&m_mutex);
    // Only records the failure. The job keeps running until its work ends and finish() applies the
    // failure.
    if (m_failed)
        return; // the first failure is the one the user needs
    m_failed = true;
    m_result.errorText = errorText;
    m_result.errorPath = errorPath;
}

void cJob::finish(JobResult r) {
    JobState st;
    {
        QMutexLocker l(&m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        // An earlier fail() turns even an ok result into a failure and supplies its text when the
        // result has none.
        if (m_failed) {
            r.ok = false;
            if (r.errorText.isEmpty()) {
                r.errorText = m_result.errorText;
                r.errorPath = m_result.errorPath;
            }
        }
        if (r.ok) {
            st = JobState::Done;
        } else if (m_cancelled && r.errorText.isEmpty()) {
            r.cancelled = true;
            st = JobState::Cancelled;
        } else {
            st = JobState::Failed;
        }
        // A zero count in the result means it was not filled in, so the last reported progress is
        // used.
        if (r.itemsDone == 0)
            r.itemsDone = m_progress.itemsDone;
        if (r.bytesDone == 0)
            r.bytesDone = m_progress.bytesDone;
        m_result = r;
        m_state = st;
        m_paused = false;
        // Wakes any worker still blocked in checkpoint() or waitFor().
        m_wake.wakeAll();
    }
    // Runs outside the lock: done callbacks such as ask()'s take m_mutex. The three signals follow
    // in a fixed order: progress, then state, then result.
    closeQuestions();
    emit progressChanged();
    emit stateChanged(st);
    emit finished(r);
}

// --- questions ---------------------------------------------------------------------

void cJob::showQuestion(std::shared_ptr<Question> q) {
    // Runs on the job's thread, reached through askAsync's queued call or a re-show timer.
    if (q->delivered)
        return;
    cJobRegistry* reg = cJobRegistry::existing();
    // No window is shown when the job has ended or been cancelled, the registry is shutting down,
    // the question has already been shown kMaxReshows times, or there is no widget application.
    // The answer is then NoAnswer.
    if (isCancelled() || isFinished() || (reg && reg->isShuttingDown()) || q->shown >= kMaxReshows ||
        !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        q->delivered = true;
        m_questions.removeAll(q);
        q->done(NoAnswer);
        return;
    }
    ++q->shown;
    QWidget* parent = questionParent();
    QDialog* d = q->make(parent);
    if (!d) {
        q->delivered = true;
        m_questions.removeAll(q);
        q->done(NoAnswer);
        return;
    }
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal when the dialog has a parent window; otherwise it blocks the whole application.
    d->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    q->dialog = d;
    if (!m_questions.contains(q))
        m_questions.append(q);
    std::weak_ptr<Question> wq = q;
    // Holds the question weakly. Only the destroyed handler keeps it alive, and only until the
    // dialog is gone.
    connect(d, &QDialog::finished, this, [this, wq, d](int code) {
        auto q = wq.lock();
        if (!q || q->delivered)
            return;
        q->delivered = true;
        // Without a reader, the answer is the dialog's finished code.
        const int a = q->read ? q->read(d, code) : code;
        m_questions.removeAll(q);
        q->done(a);
        emit progressChanged(); // isAsking() changed
    });
    // The window went away unanswered (its parent was closed): ask again on the window
    // that stands in for the observer.
    connect(d, &QObject::destroyed, this, [this, q] {
        if (q->delivered)
            return;
        QTimer::singleShot(0, this, [this, q] { showQuestion(q); });
    });
    d->open();
    emit progressChanged();
}

void cJob::closeQuestions(bool answer) {
    // The list is copied and cleared first, so that done callbacks and showQuestion calls made
    // meanwhile do not change the loop.
    const auto questions = m_questions;
    m_questions.clear();
    for (const auto& q : questions) {
        if (QDialog* d = q->dialog) {
            // Disconnecting first keeps the finished and destroyed handlers from answering or
            // re-showing the question.
            d->disconnect(this);
            d->hide();
            d->deleteLater();
        }
        if (!q->delivered) {
            q->delivered = true;
            // With answer false (from the destructor), the question is only marked delivered, and
            // done is never called.
            if (answer)
                q->done(NoAnswer);
        }
    }
}

bool cJob::isAsking() const {
    for (const auto& q : m_questions)
        if (!q->delivered && q->dialog && q->dialog->isVisible())
            return true;
    return false;
}

void cJob::askAsync(QuestionMaker make, AnswerReader read, std::function<void(int)> done) {
    auto q = std::make_shared<Question>();
    q->make = std::move(make);
    q->read = std::move(read);
    q->done = std::move(done);
    // Always queued, even from the job's thread, so the dialog is built later in the event loop
    // rather than inside the caller.
    QMetaObject::invokeMethod(
        this, [this, q] { showQuestion(q); }, Qt::QueuedConnection);
}

int cJob::ask(QuestionMaker make, AnswerReader read) {
    // The question needs this thread's event loop, so blocking here would wait forever.
    if (onThreadOf(this)) {
        qWarning("cJob::ask on the UI thread; use askAsync");
        return NoAnswer;
    }
    struct Slot {
        bool answered = false;
        int answer = NoAnswer;
    };
    // Shared with the callback, which may run after ask() has returned because of a cancel.
    auto slot = std::make_shared<Slot>();
    askAsync(std::move(make), std::move(read), [this, slot](int a) {
        QMutexLocker l(&m_mutex);
        slot->answered = true;
        slot->answer = a;
        m_wake.wakeAll();
    });
    QMutexLocker l(&m_mutex);
    // The same condition as checkpoint(). cancel() wakes it, and so does the callback when it
    // stores the answer.
    while (!slot->answered && !m_cancelled)
        m_wake.wait(&m_mutex);
    // A cancel wins even over an answer that arrived at the same time.
    return m_cancelled ? NoAnswer : slot->answer;
}

int cJob::askMessage(int icon, const QString& title, const QString& text, const QStringList& buttons,
                     int defaultButton, int escapeButton) {
    return ask(
        [=](QWidget* parent) {
            auto* box = new QMessageBox(parent);
            box->setObjectName(QStringLiteral("fJobQuestion"));
            box->setIcon(QMessageBox::Icon(icon));
            box->setWindowTitle(title);
            box->setTextFormat(Qt::PlainText);
            box->setText(text);
            for (int i = 0; i < buttons.size(); ++i) {
                // Each button carries its index in the "jobAnswer" property, and the reader
                // returns that index.
                QPushButton* b = box->addButton(buttons[i], QMessageBox::ActionRole);
                b->setProperty("jobAnswer", i);
                if (i == defaultButton)
                    box->setDefaultButton(b);
                if (i == escapeButton)
                    box->setEscapeButton(b);
            }
            return box;
        },
        [escapeButton](QDialog* d, int) {
            auto* box = static_cast<QMessageBox*>(d);
            QAbstractButton* c = box->clickedButton();
            // No clicked button (for example the window was closed) gives escapeButton, which is
            // -1 by default, the same as NoAnswer.
            return c ? c->property("jobAnswer").toInt() : escapeButton;
        });
}

// --- cWorkerJob ----------------------------------------------------------------------

cWorkerJob::~cWorkerJob() {
    // Cancelling wakes a paused or waiting worker, so the join can finish.
    if (m_thread) {
        cancel();
        m_thread->wait();
        delete m_thread;
    }
}

bool cWorkerJob::waitForThread(int ms) {
    if (!m_thread)
        return true;
    // With no thread (never begun), there is nothing to wait for, so it reports true.
    return ms < 0 ? m_thread->wait() : m_thread->wait(QDeadlineTimer(ms));
}

bool cWorkerJob::isThreadRunning() const {
    return m_thread && m_thread->isRunning();
}

void cWorkerJob::begin() {
    // Only one worker thread is created, even if begin() is called again.
    if (m_thread)
        return;
    m_thread = QThread::create([this] {
        bool ok = false;
        // A job paused from the start blocks here before work(). A cancel skips work(), and the
        // false result then ends as Cancelled.
        if (checkpoint())
            ok = work();
        // finish() is queued to the job's thread, so results and signals come from there and never
        // from the worker.
        QMetaObject::invokeMethod(
            this,
            [this, ok] {
                JobResult r;
                r.ok = ok;
                finish(r);
            },
            Qt::QueuedConnection);
    });
    m_thread->setObjectName(QStringLiteral("job"));
    m_thread->start();
}

// --- cFunctionJob --------------------------------------------------------------------

cFunctionJob::cFunctionJob(const QString& title, const QString& queue, Work work, QObject* parent)
    : cWorkerJob(title, queue, parent), m_work(std::move(work)) {}

bool cFunctionJob::work() {
    // A job without a function succeeds at once.
    return m_work ? m_work(*this) : true;
}

// --- cAsyncJob -----------------------------------------------------------------------

cAsyncJob::cAsyncJob(const QString& title, const QString& queue, Begin begin, QObject* parent)
    : cJob(title, queue, parent), m_begin(std::move(begin)) {}

void cAsyncJob::begin() {
    // Without a function nothing is begun. The job then stays Running until something calls
    // finish().
    if (m_begin)
        m_begin(*this);
}

} // namespace biv
