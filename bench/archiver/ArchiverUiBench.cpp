// Listing a ZIP of 100 000 entries in the archive browser window and in a panel, against
// bsdtar -tf on the same archive in the same run: the time until the entries are shown, and the
// longest stall of the user-interface thread meanwhile (the longest gap between ticks of a 1 ms
// timer, less the time the thread only waited for a free core: on a loaded machine that is most
// of the wall clock).
#include "../BenchRow.h"
#include "ArchiveFolder.h"
#include "mArcMain.h"
#include "mArcUi.h"

#include "jobs/JobRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {

struct Measure {
    double seconds = 0;
    double longestStallMs = 0; // the longest gap between ticks, wall clock
    double longestOwnMs = 0;   // the same less the time the UI thread waited for a free core
};

// Nanoseconds the calling thread has waited on a run queue (ready, but no core free).
qint64 runQueueWaitNs() {
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong();
}

// Runs start() on the UI thread, then the event loop until done() says so, timing both; with
// ticks, notes the longest gap between them (start() itself counts as one). The ticks wake the UI
// thread a thousand times a second, which on two cores slows the listing: the time is taken
// from a run without them.
Measure measure(const std::function<void()>& start, const std::function<bool()>& done, bool ticks) {
    Measure m;
    QElapsedTimer clock;
    QElapsedTimer gap;
    qint64 lastWait = 0;
    const auto note = [&] {
        const qint64 wait = runQueueWaitNs();
        const qint64 ns = gap.nsecsElapsed();
        m.longestStallMs = qMax(m.longestStallMs, ns / 1e6);
        m.longestOwnMs = qMax(m.longestOwnMs, (ns - (wait - lastWait)) / 1e6);
        lastWait = wait;
        gap.restart();
    };
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, note);
    clock.start();
    lastWait = runQueueWaitNs();
    gap.start();
    start();
    note();
    if (ticks)
        tick.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, ticks ? 5 : 50);
    tick.stop();
    m.seconds = clock.nsecsElapsed() / 1e9;
    return m;
}

void rows(const char* where, const Measure& timed, const Measure& m, double bsdList) {
    std::printf("%s: listed in %.3f s (%.3f s with the stall probe), longest UI stall %.1f ms (%.1f ms less "
                "waits for a core); bsdtar -tf %.3f s\n",
                where, timed.seconds, m.seconds, m.longestStallMs, m.longestOwnMs, bsdList);
    char work[96], stall[32];
    std::snprintf(work, sizeof work, "list a 100 000-entry .zip in %s", where);
    benchTimeRow(work, "bsdtar -tf", bsdList, timed.seconds, "<= 1.2");
    std::snprintf(work, sizeof work, "longest UI stall (less core waits), %s listing", where);
    std::snprintf(stall, sizeof stall, "%.1f ms", m.longestOwnMs);
    benchRow(work, "-", "-", stall, 0, "< 50 ms");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    const QString zip = work.path() + QStringLiteral("/many.zip");
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                        "for i in range(100000):\n    z.writestr('d%03d/f%06d.txt' % (i // 1000, i), 'x')\n"
                        "z.close()\n"),
         zip});
    py.waitForFinished(-1);
    mArcMain::Initialise();
    mArcMain::SetTempDir(work.path() + QStringLiteral("/tmp"));

    QElapsedTimer bt;
    bt.start();
    QProcess bsd;
    bsd.setStandardOutputFile(QProcess::nullDevice());
    bsd.start(QStandardPaths::findExecutable(QStringLiteral("bsdtar")), {QStringLiteral("-tf"), zip});
    bsd.waitForFinished(-1);
    const double bsdList = bt.nsecsElapsed() / 1e9;

    auto* registry = biv::cJobRegistry::instance();
    Measure browser[2];
    for (int ticks = 0; ticks < 2; ++ticks) {
        browser[ticks] =
            measure([&] { mArcUi::OpenArchiveWindow(zip, work.path(), nullptr); },
                    [&] { return registry->activeCount() == 0 && mArcUi::AnyBrowserOpen(); }, ticks);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("fArcMain") && w->isVisible())
                w->close(); // deletes itself
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    rows("the browser window", browser[0], browser[1], bsdList);

    cArchiveFolder panel;
    panel.resize(600, 400);
    panel.show();
    Measure inPanel[2];
    for (int ticks = 0; ticks < 2; ++ticks)
        inPanel[ticks] = measure([&] { panel.open(zip); }, [&] { return !panel.isListing(); }, ticks);
    rows("a panel", inPanel[0], inPanel[1], bsdList);
    registry->shutdown(5000);
    return 0;
}
