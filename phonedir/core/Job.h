#pragma once
// Long work of the phone directory (update, export, compaction) on a thread of its own, so
// that the windows keep answering. A job reports its progress and its status lines by
// signals that arrive on the thread that made it, stops soon after cancel(), and is never
// left running under a window that goes away: its destructor, and cancelAll() at exit,
// cancel it and wait for it.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class QThread;

namespace fonaro {

class Job : public QObject {
    Q_OBJECT
public:
    // The work runs on the job's thread; it returns false with a reason on failure.
    using Work = std::function<bool(Job& job, QString* error)>;

    explicit Job(Work work, QObject* parent = nullptr);
    ~Job() override;

    void start();
    // Asks the work to stop; database statements of the work end within a fraction of a second.
    void cancel();
    bool isRunning() const { return m_running; }
    bool isCancelled() const { return m_stop.load(std::memory_order_relaxed); }
    const std::atomic_bool* stopFlag() const { return &m_stop; }
    // Waits for the work to end (ms < 0: as long as it takes); true when it has ended.
    bool wait(int ms = -1);

    // From the work: progress from 0 to 100, and a line for the user.
    void setProgress(int percent);
    void say(const QString& line);

    // Jobs not yet finished, in the order they started.
    static QList<Job*> running();
    // Cancels every running job and waits for each to end (at exit).
    static void cancelAll();

signals:
    void progressChanged(int percent);
    void said(const QString& line);
    // On the thread that made the job, once the work has returned.
    void finished(bool ok, const QString& error);

private:
    Work m_work;
    QThread* m_thread = nullptr;
    std::atomic_bool m_stop{false};
    std::atomic_int m_lastProgress{-1};
    bool m_running = false;
    bool m_ok = false;
    QString m_error;
};

} // namespace fonaro
