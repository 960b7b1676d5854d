#pragma once
// The one process-wide owner of jobs. The program makes it at start (main), windows add
// jobs to it and observe them; closing the program (the main window's close and SIGTERM
// alike) cancels what still runs and waits for it with shutdown().
#include "Job.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QDialog;

namespace biv {

class cJobRegistry : public QObject {
    Q_OBJECT
public:
    explicit cJobRegistry(QObject* parent = nullptr);
    ~cJobRegistry() override; // shutdown() with no limit for jobs that still run

    // The program's registry; made (owned by the application object) on first use when
    // the program made none.
    static cJobRegistry* instance();
    // The registry when there is one; never makes one.
    static cJobRegistry* existing();

    // Takes the job, then starts it, or queues it behind the jobs of its queue. atOnce:
    // starts it now even when its queue is busy (it still holds the queue while it runs,
    // so jobs queued later wait for it). During shutdown the job is cancelled before it starts.
    cJob* add(cJob* job, bool atOnce = false);
    // Every job listed: queued, running, and the last finished ones (most recent last).
    QList<cJob*> jobs() const;
    // Jobs not finished yet (queued, running, paused).
    QList<cJob*> activeJobs() const;
    int activeCount() const;
    // Jobs of the queue that wait for their turn, in order.
    QList<cJob*> queuedJobs(const QString& queue) const;
    // Drops a finished job from the list (deleted later); running jobs stay.
    void remove(cJob* job);
    void removeFinished();

    void cancelAll();
    // Cancels everything and waits up to timeoutMs (< 0: no limit) for every job to end
    // and every worker thread to stop; true when they did. New jobs are cancelled from now on.
    bool shutdown(int timeoutMs = 5000);
    bool isShuttingDown() const { return m_shuttingDown; }

    // The window that shows questions whose observer is gone.
    void setMainWindow(QWidget* w);
    QWidget* mainWindow() const;

signals:
    void jobAdded(biv::cJob* job);
    void jobRemoved(biv::cJob* job);
    void activeCountChanged(int count);

private:
    void onFinished(cJob* job);
    void startNext(const QString& queue);
    void trimFinished();
    void countChanged();

    QList<cJob*> m_jobs;
    QPointer<QWidget> m_main;
    bool m_shuttingDown = false;
    int m_lastActive = 0;
};

// The queue for work that writes under path: one queue per mount point ("/", "/home",
// "/media/usb"), read from the kernel's mount table without touching path itself.
QString jobQueueForPath(const QString& path);

// Waits for the job for a call whose contract returns its result at once. The event
// loop runs meanwhile, but the caller cannot be deleted under it: the caller's
// top-level window, the windows above it and the main window are guarded (a close or a
// deferred delete is held back and replayed when the wait is over; a close cancels the
// job). Gives the job's result. New code observes jobs through their signals instead.
JobResult waitForJob(cJob* job, QWidget* caller);

// Holds back closes and deferred deletes of the caller's top-level window, the windows
// above it and the main window while it lives, as waitForJob does, and replays them once
// it is gone: for a stack frame that must run a nested event loop of older code (a modal
// question) and use its window afterwards. A held close cancels cancelOnClose.
class cCallerGuard {
public:
    explicit cCallerGuard(QWidget* caller, cJob* cancelOnClose = nullptr);
    ~cCallerGuard();
    cCallerGuard(const cCallerGuard&) = delete;
    cCallerGuard& operator=(const cCallerGuard&) = delete;
    // Whether a close of a guarded window was held back.
    bool closeRequested() const;

private:
    std::unique_ptr<QObject> d;
};

// Shows the dialog window-modally with open() and waits until it is finished or gone,
// guarding the caller's windows as waitForJob does. Gives the code QDialog::finished
// gave (QDialog::Rejected when the dialog went away). The dialog is not deleted.
int waitForDialog(QDialog* dialog, QWidget* caller);

} // namespace biv
