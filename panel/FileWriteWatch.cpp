/*
 * Reports writes to the files of one folder through a non-blocking inotify descriptor that a
 * socket notifier hands to the Qt event loop. watch replaces the single watch when the folder
 * changes, and drain reads every queued event. After a read it emits written at most once, and
 * only when some event came from the current watch. When inotify cannot be opened, m_fd stays
 * negative and every call does nothing.
 */
#include "FileWriteWatch.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

cFileWriteWatch::cFileWriteWatch(QObject* parent) : QObject(parent) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &cFileWriteWatch::drain);
}

cFileWriteWatch::~cFileWriteWatch() {
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
}

void cFileWriteWatch::watch(const QString& folder) {
    if (m_fd < 0 || folder == m_folder)
        return;
    if (m_wd >= 0)
        inotify_rm_watch(m_fd, m_wd);
    m_wd = -1;
    m_folder = folder;
    if (!folder.isEmpty())
        m_wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                 IN_MODIFY | IN_CLOSE_WRITE | IN_ONLYDIR);
}

void cFileWriteWatch::drain() {
    // The buffer is aligned for inotify_event because events are read in place through a cast; the
    // loop keeps reading until read returns 0 or -1, which on this non-blocking descriptor means
    // the queue is empty.
    alignas(struct inotify_event) char buf[8192];
    bool seen = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (ev->wd == m_wd && (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE)))
                seen = true;
            if (ev->mask & IN_IGNORED && ev->wd == m_wd) {
                m_wd = -1; // the folder went away
                m_folder.clear();
            }
            // Each event is followed by len bytes of name, so the next one starts after both.
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(ev->len);
        }
    }
    if (seen)
        emit written();
}
