/*
 * Owns every job, starts them, and keeps the jobs of one non-empty queue running one at a time. A
 * finished job triggers startNext for its queue and trims old finished jobs, and countChanged
 * reports changes in the number of active jobs. jobQueueForPath gives each filesystem its own
 * queue name, taken from its mount point. waitForJob and waitForDialog run a nested event loop
 * until a job or dialog ends. Meanwhile cWindowGuard holds back the closes and deferred deletes of
 * the caller's windows and replays them afterwards.
 */
#include "JobRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace biv {

namespace {

// Set by the first registry built and cleared when that one is destroyed. Later registries never
// become the global one.
cJobRegistry* g_registry = nullptr;
// Most finished jobs kept for the Jobs window; older ones are removed.
constexpr int kKeepFinished = 50;

// A mount table field: spaces, tabs, newlines and backslashes come octal-escaped.
QString unescapeMountField(const QByteArray& f) {
    QByteArray out;
    out.reserve(f.size());
    for (int i = 0; i < f.size(); ++i) {
        if (f[i] == '\\' && i + 3 < f.size() + 0 && f[i + 1] >= '0' && f[i + 1] <= '7') {
            // A backslash and three octal digits form one byte. Example: "/mnt/my\040disk" becomes
            // "/mnt/my disk", since octal 040 is the space.
            out.append(char(((f[i + 1] - '0') << 6) | ((f[i + 2] - '0') << 3) | (f[i + 3] - '0')));
            i += 3;
        } else {
            out.append(f[i]);
        }
    }
    return QFile::decodeName(out);
}

} // namespace

cJobRegistry::cJobRegistry(QObject* parent) : QObject(parent) {
    if (!g_registry)
        g_registry = this;
}

cJobRegistry::~cJobRegistry() {
    // Waits with no time limit for every job to end and every worker thread to stop. The jobs are
    // then deleted directly, which runs each worker's join.
    shutdown(-1);
    if (g_registry == this)
        g_registry = nullptr;
    const auto all = m_jobs;
    m_jobs.clear();
    for (cJob* j : all)
        delete j;
}

cJobRegistry* cJobRegistry::instance() {
    // Created on first use as a child of the application object. The constructor stores it in
    // g_registry.
    if (!g_registry)
        new cJobRegistry(QCoreApplication::instance());
    return g_registry;
}

cJobRegistry* cJobRegistry::existing() {
    return g_registry;
}

cJob* cJobRegistry::add(cJob* job, bool atOnce) {
    // A null pointer or a job already held is returned unchanged.
    if (!job || m_jobs.contains(job))
        return job;
    job->setParent(this);
    m_jobs.append(job);
    connect(job, &cJob::finished, this, [this, job] { onFinished(job); });
    connect(job, &cJob::stateChanged, this, [this] { countChanged(); });
    emit jobAdded(job);
    // A job added during shutdown is cancelled at once. Since it is still Queued, this ends it as
    // Cancelled.
    if (m_shuttingDown) {
        job->cancel();
    } else {
        bool busy = false;
        // busy: another job of the same queue has started and not yet finished.
        if (!job->queueName().isEmpty())
            for (cJob* j : m_jobs)
                if (j != job && j->queueName() == job->queueName() && !j->isFinished() &&
                    j->state() != JobState::Queued)
                    busy = true;
        bool earlier = false; // an older job of the queue still waits: keep the order
        if (!job->queueName().isEmpty())
            for (cJob* j : queuedJobs(job->queueName()))
                if (j != job)
                    earlier = true;
        // Jobs without a queue always start at once. Example: if a copy in "drive:/" is running, a
        // new job there stays Queued until onFinished starts it.
        if (atOnce || (!busy && !earlier))
            job->start();
    }
    countChanged();
    return job;
}

QList<cJob*> cJobRegistry::jobs() const {
    return m_jobs;
}

QList<cJob*> cJobRegistry::activeJobs() const {
    QList<cJob*> out;
    for (cJob* j : m_jobs)
        if (!j->isFinished())
            out.append(j);
    return out;
}

int cJobRegistry::activeCount() const {
    return int(activeJobs().size());
}

QList<cJob*> cJobRegistry::queuedJobs(const QString& queue) const {
    QList<cJob*> out;
    for (cJob* j : m_jobs)
        if (j->queueName() == queue && j->state() == JobState::Queued && !j->isFinished())
            out.append(j);
    return out;
}

void cJobRegistry::remove(cJob* job) {
    // Only finished jobs are removed. deleteLater is needed because this is reached from inside
    // the job's finished signal (through trimFinished).
    if (!job || !job->isFinished() || !m_jobs.removeOne(job))
        return;
    emit jobRemoved(job);
    job->deleteLater();
}

void cJobRegistry::removeFinished() {
    const auto all = m_jobs;
    for (cJob* j : all)
        if (j->isFinished())
            remove(j);
}

void cJobRegistry::cancelAll() {
    // Queued ones first, so that none starts when the running one of its queue ends.
    const auto all = m_jobs;
    for (cJob* j : all)
        if (j->state() == JobState::Queued)
            j->cancel();
    // The second pass also reaches running and paused jobs. Jobs already cancelled or ended ignore
    // the call.
    for (cJob* j : all)
        j->cancel();
}

bool cJobRegistry::shutdown(int timeoutMs) {
    m_shuttingDown = true;
    cancelAll();
    QElapsedTimer clock;
    clock.start();
    // Time left in the budget, or -1 for no limit, which waitForThread treats as waiting forever.
    auto left = [&] { return timeoutMs < 0 ? -1 : qMax<qint64>(0, timeoutMs - clock.elapsed()); };
    // Jobs end on this thread (their finish is queued to it): let those events through.
    while (activeCount() > 0 && (timeoutMs < 0 || clock.elapsed() < timeoutMs) &&
           QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(20);
        for (cJob* j : activeJobs())
            connect(j, &cJob::finished, &loop, &QEventLoop::quit);
        // Each pass ends after 20 ms or when any job finishes. User input is kept out while
        // waiting.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    bool all = activeCount() == 0;
    // A finished worker job may still have its thread winding down, so every worker thread is
    // joined within the remaining time.
    for (cJob* j : m_jobs)
        if (auto* w = qobject_cast<cWorkerJob*>(j))
            if (!w->waitForThread(int(left())))
                all = false;
    // True only if no job is active and every worker thread has ended.
    return all;
}

void cJobRegistry::setMainWindow(QWidget* w) {
    m_main = w;
}

QWidget* cJobRegistry::mainWindow() const {
    return m_main.data();
}

void cJobRegistry::onFinished(cJob* job) {
    // During shutdown no queued job is started.
    if (!m_shuttingDown)
        startNext(job->queueName());
    trimFinished();
    countChanged();
}

void cJobRegistry::startNext(const QString& queue) {
    if (queue.isEmpty())
        return;
    for (cJob* j : m_jobs)
        if (j->queueName() == queue && !j->isFinished() && j->state() != JobState::Queued)
            return; // one still runs
    const auto waiting = queuedJobs(queue);
    if (!waiting.isEmpty())
        waiting.first()->start();
}

void cJobRegistry::trimFinished() {
    int finished = 0;
    for (cJob* j : m_jobs)
        finished += j->isFinished();
    const auto all = m_jobs;
    for (cJob* j : all) {
        // Removes the oldest finished jobs first, in the order they were added. Example: with 52
        // finished jobs, the first two finished ones in the list go.
        if (finished <= kKeepFinished)
            break;
        if (j->isFinished()) {
            remove(j);
            --finished;
        }
    }
}

void cJobRegistry::countChanged() {
    const int n = activeCount();
    if (n != m_lastActive) {
        m_lastActive = n;
        emit activeCountChanged(n);
    }
}

// --- queues --------------------------------------------------------------------------

QString jobQueueForPath(const QString& path) {
    const QString p = QDir::cleanPath(path);
    QFile f(QStringLiteral("/proc/self/mounts"));
    QString best = QStringLiteral("/");
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 2)
                continue;
            const QString mp = unescapeMountField(fields[1]);
            // The added '/' keeps "/media/usb2/x" from matching the mount point "/media/usb". The
            // longest matching mount point wins.
            const bool under = mp == QLatin1String("/") || p == mp || p.startsWith(mp + '/');
            if (under && mp.size() > best.size())
                best = mp;
        }
    }
    // If /proc/self/mounts cannot be read, every path falls into "drive:/".
    return QStringLiteral("drive:") + best;
}

// --- waitForJob ----------------------------------------------------------------------

namespace {

// Holds back closes and deferred deletes of the windows a waiting call stands in.
class cWindowGuard : public QObject {
public:
    cWindowGuard(const QList<QWidget*>& windows, cJob* job) : m_job(job) {
        // Null and duplicate windows are skipped. A window destroyed meanwhile becomes null in
        // m_windows and is passed over later.
        for (QWidget* w : windows)
            if (w && !m_windows.contains(w)) {
                m_windows.append(w);
                m_state.append(Held{});
                w->installEventFilter(this);
            }
    }
    ~cWindowGuard() override {
        for (int i = 0; i < m_windows.size(); ++i) {
            QWidget* w = m_windows[i];
            if (!w)
                continue;
            w->removeEventFilter(this);
            // Replayed from the event loop, once the waiting call has returned.
            if (m_state[i].deleteLater)
                w->deleteLater();
            else if (m_state[i].close)
                QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        }
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const int i = indexOf(o);
        if (i < 0)
            return false;
        // Swallowed so that the window survives while a nested event loop still runs code that
        // uses it.
        if (e->type() == QEvent::DeferredDelete) {
            m_state[i].deleteLater = true;
            return true;
        }
        if (e->type() == QEvent::Close) {
            m_state[i].close = true;
            // The close is refused but remembered. If a job is being waited for, it is cancelled,
            // so the wait ends and the close is then replayed.
            e->ignore();
            if (m_job)
                m_job->cancel();
            return true;
        }
        return false;
    }

public:
    bool closeHeld() const {
        for (const Held& h : m_state)
            if (h.close)
                return true;
        return false;
    }

private:
    int indexOf(QObject* o) const {
        for (int i = 0; i < m_windows.size(); ++i)
            if (m_windows[i] == o)
                return i;
        return -1;
    }
    struct Held {
        bool close = false;
        bool deleteLater = false;
    };
    QList<QPointer<QWidget>> m_windows;
    QList<Held> m_state;
    QPointer<cJob> m_job;
};

QList<QWidget*> guardedWindows(QWidget* caller) {
    QList<QWidget*> windows;
    // Walks from the caller's top-level window through each top-level ancestor.
    for (QWidget* w = caller ? caller->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        windows.append(w);
    if (cJobRegistry* r = cJobRegistry::existing())
        windows.append(r->mainWindow());
    return windows;
}

} // namespace

JobResult waitForJob(cJob* job, QWidget* caller) {
    if (!job)
        return {};
    if (job->isFinished())
        return job->result();
    const QList<QWidget*> windows = guardedWindows(caller);
    JobResult result;
    bool ended = false;
    {
        cWindowGuard guard(windows, job);
        QEventLoop loop;
        QObject::connect(job, &cJob::finished, &loop, [&](const JobResult& r) {
            result = r;
            ended = true;
            loop.quit();
        });
        // If the job is deleted without finishing, the loop ends with ended false, and the result
        // is reported as cancelled.
        QObject::connect(job, &QObject::destroyed, &loop, [&] { loop.quit(); });
        // Rechecked after the connections are made, so a finish is not missed.
        if (!job->isFinished())
            loop.exec();
        else {
            result = job->result();
            ended = true;
        }
    }
    if (!ended)
        result.cancelled = true;
    return result;
}

cCallerGuard::cCallerGuard(QWidget* caller, cJob* cancelOnClose)
    : d(std::make_unique<cWindowGuard>(guardedWindows(caller), cancelOnClose)) {}

cCallerGuard::~cCallerGuard() = default;

bool cCallerGuard::closeRequested() const {
    return static_cast<const cWindowGuard*>(d.get())->closeHeld();
}

int waitForDialog(QDialog* dialog, QWidget* caller) {
    if (!dialog)
        return QDialog::Rejected;
    QPointer<QDialog> d = dialog;
    // A dialog destroyed without finishing leaves the code at Rejected.
    int code = QDialog::Rejected;
    QList<QWidget*> windows = guardedWindows(caller);
    if (QWidget* p = dialog->parentWidget())
        windows += guardedWindows(p);
    cWindowGuard guard(windows, nullptr);
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, [&](int c) {
        code = c;
        loop.quit();
    });
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!dialog->isModal())
        dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    loop.exec();
    return code;
}

} // namespace biv
