/*
 * Times program start for benchmarks, and only when BIVANTROL_STARTUP_TRACE is set. A 2 ms timer
 * keeps calling the check held in g_check. That check prints "mapped" once, when the main window
 * is exposed. It prints "ready" once both folder panels have listed a folder, and then clears
 * g_check. All times are milliseconds since the process started. StartupStep prints marks along
 * the way, and CheckStartupTrace runs the same check at once instead of waiting for the next tick.
 */
#include "StartupTrace.h"

#include "BivFolderBrowser.h"
#include "FolderView.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Milliseconds since this process started (its start time from /proc, on the boot clock).
double sinceProcessStart() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name (which may hold spaces) begin after its ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The fields after ")" start at field 3, so field 22 (starttime, in clock ticks since boot) is
    // index 19.
    const double startTicks = fields.value(19).toDouble(); // field 22: starttime
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Boot clock minus start time. Example: the boot clock at 100 s and a start of 9500 ticks at
    // 100 ticks/s give 100000 − 95000 = 5000 ms. Returns -1 when stat cannot be opened.
    return (now.tv_sec + now.tv_nsec / 1e9) * 1000.0 - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Both panels of a shown, exposed main window have listed their folders.
bool panelsListed(bool* mapped) {
    // The window and panels found the first time are cached. QPointer turns null if the window is
    // destroyed, and the search then runs again.
    static QPointer<QWidget> main;
    static QList<QPointer<BivFolderBrowser>> panels;
    *mapped = false;
    if (!main) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            const QList<BivFolderBrowser*> found = w->findChildren<BivFolderBrowser*>();
            // The first visible top-level widget with at least two browser panels is taken as the
            // main window, and all of its panels are kept.
            if (found.size() >= 2) {
                main = w;
                for (BivFolderBrowser* p : found)
                    panels << p;
                break;
            }
        }
        if (!main)
            return false;
    }
    // Panels that have already listed their folders do not count until the native window is
    // exposed.
    if (!main->windowHandle() || !main->windowHandle()->isExposed())
        return false;
    *mapped = true;
    int listed = 0;
    // A panel counts when it shows a folder, is not busy, and its view has finished loading a
    // non-empty folder. Panels already deleted are skipped.
    for (const QPointer<BivFolderBrowser>& p : panels)
        if (p && p->shown() == BivFolderBrowser::Shown::Folder && !p->IsBusy() && p->folderView() &&
            !p->folderView()->isLoading() && !p->folderView()->folder().isEmpty())
            ++listed;
    return listed >= 2;
}

// Looks once; set while the trace waits for the window.
std::function<void()> g_check;

} // namespace

void StartupStep(const char* what) {
    // The environment is read once per process; later changes are not seen.
    static const bool on = !qEnvironmentVariableIsEmpty("BIVANTROL_STARTUP_TRACE");
    if (on)
        std::fprintf(stderr, "BIVANTROL_STARTUP step %.1f %s\n", sinceProcessStart(), what);
}

void StartStartupTrace() {
    if (qEnvironmentVariableIsEmpty("BIVANTROL_STARTUP_TRACE"))
        return;
    // Parented to qApp, so the timer lives until it deletes itself when the window is ready.
    auto* timer = new QTimer(qApp);
    timer->setInterval(2);
    // Shared between calls of the lambda, so "mapped" is printed on the first tick that sees it
    // and never again.
    auto mappedSaid = std::make_shared<bool>(false);
    g_check = [timer, mappedSaid] {
        bool mapped = false;
        const bool ready = panelsListed(&mapped);
        if (mapped && !*mappedSaid) {
            *mappedSaid = true;
            std::fprintf(stderr, "BIVANTROL_STARTUP mapped %.1f\n", sinceProcessStart());
        }
        // Once ready, the timer stops and g_check is cleared, so neither the timer nor
        // CheckStartupTrace prints anything more.
        if (ready) {
            std::fprintf(stderr, "BIVANTROL_STARTUP ready %.1f\n", sinceProcessStart());
            std::fflush(stderr);
            timer->stop();
            timer->deleteLater();
            g_check = nullptr;
        }
    };
    // The slot goes through g_check rather than holding the check itself, so clearing g_check also
    // silences any tick already queued.
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        if (g_check)
            g_check();
    });
    timer->start();
}

void CheckStartupTrace() {
    // Does nothing when tracing is off or the ready line has already been written.
    if (g_check)
        g_check();
}
