// BivOCR: captures a region, a window or the desktop and recognises its text.
#include "cOcrJob.h"
#include "fMain.h"
#include "sanitizer/SanitizerDefaults.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[0], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program from its event loop: a running recognition
// is cancelled and every loop, a message box's included, returns before anything goes.
void endOnSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[1], &c, 1);
        cOcrJobs::Instance()->CancelAll();
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BivOCR"));
    QApplication::setOrganizationName(QStringLiteral("bivantrol"));
    QApplication::setDesktopFileName(QStringLiteral("org.bivantrol.BivOCR"));
    // The recogniser reads its data files with the C library's number format.
    std::setlocale(LC_NUMERIC, "C");
    endOnSignals();
    QPointer<fMain> main = new fMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->Load();
    main->show();
    const int rc = app.exec();
    // Out of every loop now: the window can go, then the workers are stopped and waited for.
    delete main.data();
    cOcrJobs::Instance()->Shutdown();
    return rc;
}
