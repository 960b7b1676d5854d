// Listing a ZIP of 100 000 entries in the archive browser window and in a panel, against
// bsdtar -tf on the same archive in the same run: the time until the entries are shown, and the
// longest stall of the user-interface thread meanwhile (a 1 ms timer's longest gap).
#include "../BenchRow.h"
#include "ArchiveFolder.h"
#include "mArcMain.h"
#include "mArcUi.h"

#include "jobs/JobRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

struct Measure {
    double seconds = 0;
    double longestStallMs = 0;
};

// Runs start() on the UI thread, then the event loop until done() says so, timing both and
// noting the longest gap between ticks of a 1 ms timer (start() itself counts as one).
Measure measure(const std::function<void()>& start, const std::function<bool()>& done) {
    Measure m;
    QElapsedTimer clock;
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        m.longestStallMs = qMax(m.longestStallMs, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    clock.start();
    gap.start();
    start();
    m.longestStallMs = gap.nsecsElapsed() / 1e6;
    gap.restart();
    tick.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    tick.stop();
    m.seconds = clock.nsecsElapsed() / 1e9;
    return m;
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
    const Measure browser = measure([&] { mArcUi::OpenArchiveWindow(zip, work.path(), nullptr); },
                                    [&] { return registry->activeCount() == 0 && mArcUi::AnyBrowserOpen(); });
    std::printf("browser: listed in %.3f s, longest UI stall %.1f ms; bsdtar -tf %.3f s\n", browser.seconds,
                browser.longestStallMs, bsdList);
    benchTimeRow("list a 100 000-entry .zip in the browser window", "bsdtar -tf", bsdList, browser.seconds,
                 "<= 1.2");
    char stall[32];
    std::snprintf(stall, sizeof stall, "%.1f ms", browser.longestStallMs);
    benchRow("longest UI stall, browser listing 100 000 entries", "-", "-", stall, 0, "< 50 ms");

    cArchiveFolder panel;
    panel.resize(600, 400);
    panel.show();
    const Measure inPanel = measure([&] { panel.open(zip); }, [&] { return !panel.isListing(); });
    std::printf("panel: listed in %.3f s (%lld names at the root), longest UI stall %.1f ms\n",
                inPanel.seconds, static_cast<long long>(panel.shownNames().size()), inPanel.longestStallMs);
    benchTimeRow("list a 100 000-entry .zip in a panel", "bsdtar -tf", bsdList, inPanel.seconds, "<= 1.2");
    std::snprintf(stall, sizeof stall, "%.1f ms", inPanel.longestStallMs);
    benchRow("longest UI stall, panel listing 100 000 entries", "-", "-", stall, 0, "< 50 ms");
    registry->shutdown(5000);
    return 0;
}
