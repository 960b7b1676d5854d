/*
 * Runs a Job's work function on a fresh QThread and keeps every started, unfinished job in a
 * process-wide list. The thread stores the work's result in m_ok and m_error. The
 * QThread::finished connection then runs in this object's thread, clears m_running, drops the job
 * from the list and emits finished(). The destructor and cancelAll() only raise the stop flag and
 * block in wait(), so the work itself must watch the flag to end early.
 */
#include "Job.h"

#include <QList>
#include <QThread>
#include <algorithm>

namespace fonaro {

static QList<Job*>& registry() {
    static QList<Job*> jobs;
    return jobs;
}

Job::Job(Work work, QObject* parent) : QObject(parent), m_work(std::move(work)) {}

Job::~Job() {
    cancel();
    wait();
    registry().removeAll(this);
    delete m_thread;
}

void Job::start() {
    // A second start() while the work runs is ignored.
    if (m_running)
        return;
    m_stop = false;
    m_lastProgress = -1;
    m_ok = false;
    m_error.clear();
    delete m_thread;
    m_thread = QThread::create([this] {
        QString error;
        const bool ok = m_work(*this, &error);
        m_ok = ok;
        m_error = error;
    });
    m_thread->setObjectName("fonaro-job");
    // Delivered through this object's event loop, after the thread has ended.
    connect(m_thread, &QThread::finished, this, [this] {
        if (!m_running)
            return;
        m_running = false;
        registry().removeAll(this);
        emit finished(m_ok, m_error);
    });
    m_running = true;
    registry().append(this);
    m_thread->start();
}

void Job::cancel() {
    m_stop = true;
}

bool Job::wait(int ms) {
    if (!m_thread)
        return true;
    return ms < 0 ? m_thread->wait() : m_thread->wait(QDeadlineTimer(ms));
}

void Job::setProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    // exchange() emits only on a change: setting 40 twice emits once.
    if (m_lastProgress.exchange(percent) != percent)
        emit progressChanged(percent);
}

void Job::say(const QString& line) {
    emit said(line);
}

QList<Job*> Job::running() {
    return registry();
}

void Job::cancelAll() {
    // Walks a copy, so the loop is not disturbed if jobs leave the list meanwhile.
    const QList<Job*> jobs = registry();
    for (Job* j : jobs)
        j->cancel();
    for (Job* j : jobs)
        j->wait();
}

} // namespace fonaro
