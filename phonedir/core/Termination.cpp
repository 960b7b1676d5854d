/*
 * Turns SIGTERM and SIGINT into a call from the Qt event loop: the signal handler writes a byte
 * into a socket pair, and a QSocketNotifier on the other end drains it and runs the callback. The
 * pair is made once and reused by later calls; each call replaces the notifier.
 */
#include "Termination.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace fonaro {

namespace {

// [0] is written by the handler, [1] read by the notifier; both never block.
int g_pipe[2] = {-1, -1};
QPointer<QSocketNotifier> g_notifier;
constexpr int kSignals[] = {SIGTERM, SIGINT};

void wake(int) {
    // errno is kept because write may change it under the code the signal interrupted.
    const int saved = errno;
    const char c = 1;
    // On a full nonblocking socket the write fails and is ignored; the unread bytes already wake
    // the notifier.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[0], &c, 1);
    errno = saved;
}

void setHandler(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by these signals restart instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

} // namespace

bool installTerminationHandler(QObject* context, std::function<void()> onSignal) {
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    delete g_notifier;
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        // Signals that came together end the program once.
        char buf[64];
        while (::read(g_pipe[1], buf, sizeof buf) > 0) {
        }
        onSignal();
    });
    QObject::connect(notifier, &QObject::destroyed, [] { setHandler(SIG_DFL); });
    g_notifier = notifier;
    // Set after deleting the old notifier, whose destroyed handler resets both signals to their
    // default.
    setHandler(wake);
    return true;
}

} // namespace fonaro
