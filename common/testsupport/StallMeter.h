#pragma once
// How long a test's event loop went without running: a 10 ms timer's gaps, less the time the
// UI thread only waited for a free core (on a loaded machine that is most of the wall clock,
// and no program's doing). Tests of slow file systems assert on it.
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <string>

namespace biv::test {

// Nanoseconds the calling thread has waited on a run queue (ready, but no core free).
inline qint64 runQueueWaitNs() {
    QFile f("/proc/thread-self/schedstat");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong();
}

// The longest stall, and where the test was when it came; the wall-clock figure is kept to be shown.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_lastWait = runQueueWaitNs();
        m_timer.start();
    }
    qint64 longestMs() {
        tick();
        return m_longest;
    }
    qint64 longestWallMs() {
        tick();
        return m_longestWall;
    }
    // The step the test is at, so that the longest stall can be told where it was.
    void at(const char* step) {
        tick();
        m_step = step;
    }
    std::string where() const { return m_where; }

private:
    void tick() {
        const qint64 now = m_clock.elapsed();
        const qint64 wait = runQueueWaitNs();
        const qint64 own = now - m_last - (wait - m_lastWait) / 1000000;
        if (own > m_longest) {
            m_longest = own;
            m_where = m_step;
        }
        m_longestWall = std::max(m_longestWall, now - m_last);
        m_last = now;
        m_lastWait = wait;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0, m_longestWall = 0, m_lastWait = 0;
    const char* m_step = "start";
    std::string m_where;
};

} // namespace biv::test
