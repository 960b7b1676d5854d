#pragma once
// One piece of long work: a copy, an extraction, a transfer, a mount. A job is owned by
// the job registry (JobRegistry.h), never by the window that started it; windows observe
// it through its signals. It has a title, a queue (jobs of the same non-empty queue run
// one after another), a state, progress and, once it has ended, a result.
//
// Controls (cancel, pause, resume) may be called from any thread. Work that runs on a
// worker thread (cWorkerJob) calls checkpoint() often: it blocks while the job is paused
// and gives false once it is cancelled. Blocking waits inside a job use waitFor() or the
// cancel hook, never fixed sleeps, so that a cancel takes effect within half a second.
//
// Questions: ask() from the worker shows a window on the UI thread, window-modal with
// open() on the job's observer window (or, when that is gone, on the program's main
// window), and waits for its answer or for a cancel. Asynchronous jobs, which run on the
// UI thread, use askAsync() instead.
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWaitCondition>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class QDialog;
class QThread;

namespace biv {

enum class JobState { Queued, Running, Paused, Done, Failed, Cancelled };

// The word for a state, as the Jobs window shows it.
QString jobStateText(JobState s);

struct JobProgress {
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0; // 0 when unknown
    int itemsDone = 0;
    int itemsTotal = 0; // 0 when unknown
    QString currentItem;
    double bytesPerSecond = 0; // over the last few seconds (filled in by the job)
};

struct JobResult {
    bool ok = false;
    bool cancelled = false;
    QString errorText; // a sentence for the user: what failed and why
    QString errorPath; // the item that failed
    int itemsDone = 0; // what was done before the end (or the cancel)
    qint64 bytesDone = 0;
};

class cJob : public QObject {
    Q_OBJECT
public:
    // The answer of ask() when nobody answered: the job was cancelled, or no window
    // could show the question.
    static constexpr int NoAnswer = -1;

    explicit cJob(const QString& title, const QString& queue = QString(), QObject* parent = nullptr);
    ~cJob() override;

    QString title() const;
    void setTitle(const QString& title);
    QString queueName() const { return m_queue; }
    // Whether pause() has an effect (worker jobs that call checkpoint(): yes).
    virtual bool canPause() const { return true; }

    JobState state() const;
    bool isFinished() const; // Done, Failed or Cancelled
    JobProgress progress() const;
    JobResult result() const; // meaningful once finished
    QDateTime startedAt() const;

    // The window whose questions and errors are shown on it; it never owns the job.
    void setObserver(QWidget* w);
    QWidget* observer() const;
    // Where questions go now: the observer, else the main window, else the active window.
    QWidget* questionParent() const;

    // Thread-safe controls. A queued job paused stays paused when its turn comes.
    void cancel();
    void pause();
    void resume();
    bool isCancelled() const;
    bool isPaused() const;

    // Worker side (any thread). Blocks while paused; false once cancelled.
    bool checkpoint();
    // Waits up to ms, or until the job is cancelled; false when it was cancelled.
    bool waitFor(int ms);
    // Called (on the thread that cancels) when the job is cancelled: for work blocked in
    // something else's wait (a process, a socket, an engine with its own cancel flag).
    // Setting another hook (or none) waits for a call of the old one to end, so the worker
    // may drop what the hook reaches once it has set the hook to nullptr.
    void setCancelHook(std::function<void()> hook);
    // Progress: stored at once, signalled to the UI thread at most every 100 ms.
    void setProgress(const JobProgress& p);
    void setProgress(qint64 bytesDone, qint64 bytesTotal, int itemsDone, int itemsTotal,
                     const QString& currentItem = QString());
    // Marks the job failed; the result is kept when it ends.
    void fail(const QString& errorText, const QString& errorPath = QString());

    // A question from a worker thread. make builds the window (on the UI thread, with the
    // parent it is given); read turns the finished window into the answer (by default the
    // code QDialog::finished gives). Gives NoAnswer when the job is cancelled meanwhile.
    using QuestionMaker = std::function<QDialog*(QWidget* parent)>;
    using AnswerReader = std::function<int(QDialog* dialog, int code)>;
    int ask(QuestionMaker make, AnswerReader read = nullptr);
    // The same for any thread without waiting: done(answer) runs on the UI thread.
    void askAsync(QuestionMaker make, AnswerReader read, std::function<void(int)> done);
    // A message box with these buttons; gives the index of the button clicked.
    int askMessage(int icon, const QString& title, const QString& text, const QStringList& buttons,
                   int defaultButton = 0, int escapeButton = -1);
    // Whether a question of this job is on screen now.
    bool isAsking() const;

    // Starts the work (the registry calls this when the job's turn comes).
    void start();

signals:
    void stateChanged(biv::JobState state);
    void progressChanged();
    void finished(const biv::JobResult& result);
    // Emitted on the UI thread after cancel() (asynchronous jobs stop their work on it).
    void cancelRequested();

protected:
    // Begins the work on the UI thread.
    virtual void begin() = 0;
    // Ends the job (UI thread): Cancelled when cancelled, Failed when fail() was called or
    // r.ok is false, else Done. Further calls do nothing.
    void finish(JobResult r);
    void setState(JobState s);

private:
    struct Question;
    void showQuestion(std::shared_ptr<Question> q);
    void closeQuestions(bool answer = true);
    void postProgress();

    const QString m_queue;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QString m_title;
    JobState m_state = JobState::Queued;
    bool m_cancelled = false;
    bool m_paused = false;
    bool m_failed = false;
    bool m_ended = false;
    JobProgress m_progress;
    JobResult m_result;
    QDateTime m_started;
    QMutex m_hookMutex; // guards m_cancelHook and its calls
    std::function<void()> m_cancelHook;
    std::deque<std::pair<qint64, qint64>> m_samples; // ms, bytes
    qint64 m_lastPostMs = -1000;
    bool m_progressPosted = false;
    QPointer<QWidget> m_observer;
    QList<std::shared_ptr<Question>> m_questions;
};

// A job whose work() runs on a thread of its own (never a shared pool that stuck work
// could starve). work() ends the job by returning; a cancel makes it Cancelled, fail()
// or a false return makes it Failed.
class cWorkerJob : public cJob {
    Q_OBJECT
public:
    using cJob::cJob;
    ~cWorkerJob() override; // waits for the worker (the registry never deletes a running job)
    // Waits for the worker thread to end; false when it did not within ms (< 0: no limit).
    bool waitForThread(int ms = -1);
    bool isThreadRunning() const;

protected:
    // Runs on the worker thread; false when it failed.
    virtual bool work() = 0;
    // The result reported when the work ends (items and bytes done come from progress).
    void begin() override;

private:
    QThread* m_thread = nullptr;
};

// A worker job made of a function.
class cFunctionJob : public cWorkerJob {
    Q_OBJECT
public:
    using Work = std::function<bool(cFunctionJob& job)>;
    cFunctionJob(const QString& title, const QString& queue, Work work, QObject* parent = nullptr);

protected:
    bool work() override;

private:
    Work m_work;
};

// A job driven on the UI thread by sockets, timers or processes: started() begins the
// work, which calls finish() itself and stops on cancelRequested().
class cAsyncJob : public cJob {
    Q_OBJECT
public:
    using Begin = std::function<void(cAsyncJob& job)>;
    // With a function, begin() calls it; else a subclass overrides begin().
    cAsyncJob(const QString& title, const QString& queue = QString(), Begin begin = nullptr,
              QObject* parent = nullptr);
    bool canPause() const override { return m_pausable; }
    void setPausable(bool on) { m_pausable = on; }
    using cJob::finish;

protected:
    void begin() override;

private:
    Begin m_begin;
    bool m_pausable = false;
};

} // namespace biv

Q_DECLARE_METATYPE(biv::JobResult)
Q_DECLARE_METATYPE(biv::JobState)
