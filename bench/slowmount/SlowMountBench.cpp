// A panel sent into a folder of 100 000 files on a slow file system (the tests' FUSE
// fixture, every call delayed), the path typed into its address box: the longest stall
// of the UI thread until the last row is in (a 2 ms timer probe, laying out and drawing
// included; also without the time the thread waited for a core, from the kernel's
// scheduler figures, since on a loaded machine that dominates), against
//   find DIR -maxdepth 1 -printf '%s %T@ %f\n'
// on the same folder in the same run, alternating, medians. The kernel keeps what the
// file system said for a second: each run starts after that, so both sides ask it all.
//
//   slowmount_bench [--files N] [--delay-ms D] [--rounds R]
// Its row of bench/all's table is printed through bench/BenchRow.h.
#include "../BenchRow.h"
#include "BivFolderBrowser.h"
#include "FolderView.h"
#include "PanelBenchSupport.h"
#include "testsupport/FuseFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace panelbench;

constexpr double kTargetStallMs = 50;

void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Past the kernel's one second of remembered attributes and names.
void letCachesExpire() {
    pumpFor(1300);
}

double timeFindOn(const QString& dir) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("find"), {dir, QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                     QStringLiteral("-printf"), QStringLiteral("%s %T@ %f\\n")});
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e6;
}

struct Run {
    double ms = 0;
    double stallMs = 0; // longest gap between probe ticks (wall clock)
    double ownMs = 0;   // the same less the time the UI thread waited for a core
    double busyMs = 0;  // longest UI-thread CPU time between two ticks
    int rows = 0;
};

// Nanoseconds the calling thread has waited on a run queue (ready, but no core free).
qint64 runQueueWaitNs() {
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong();
}

void typeInto(BivFolderBrowser& panel, const QString& path) {
    auto* box = panel.findChild<QComboBox*>(QStringLiteral("cmbURL"));
    box->lineEdit()->setText(path);
    QTest::keyClick(box, Qt::Key_Return);
}

Run timePanel(BivFolderBrowser& panel, const QString& dir, const QString& away, int files) {
    cFolderView* view = panel.folderView();
    typeInto(panel, away);
    while (view->isLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    letCachesExpire();

    QElapsedTimer clock;
    qint64 last = 0, maxGap = 0, lastCpu = 0, maxBusy = 0, lastWait = 0, maxOwn = 0;
    QTimer probe;
    probe.setInterval(2);
    auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const qint64 wait = runQueueWaitNs();
        maxGap = std::max(maxGap, now - last);
        maxBusy = std::max(maxBusy, cpu - lastCpu);
        maxOwn = std::max(maxOwn, now - last - (wait - lastWait));
        last = now;
        lastCpu = cpu;
        lastWait = wait;
    };
    QObject::connect(&probe, &QTimer::timeout, tick);
    probe.start();
    QApplication::processEvents();
    Run run;
    clock.start();
    last = 0;
    lastCpu = threadCpuNs();
    lastWait = runQueueWaitNs();
    typeInto(panel, dir);
    while (view->isLoading() || view->model()->rowCount() < files)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    run.rows = view->model()->rowCount();
    pumpFor(300); // layout and drawing, still under the probe
    probe.stop();
    tick();
    run.stallMs = double(maxGap) / 1e6;
    run.ownMs = double(maxOwn) / 1e6;
    run.busyMs = double(maxBusy) / 1e6;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int files = 100000, rounds = 3;
    double delayMs = 0.1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--files")
            files = args[++i].toInt();
        else if (args[i] == "--delay-ms")
            delayMs = args[++i].toDouble();
        else if (args[i] == "--rounds")
            rounds = std::max(1, args[++i].toInt());
    }
    const QString why = biv::test::FuseFixture::unavailableReason();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "FUSE cannot be used here: %s\n", qPrintable(why));
        return 1;
    }
    QTemporaryDir base;
    biv::test::FuseFixture fs;
    biv::test::FuseFixture::Options o;
    o.files = files;
    o.delayMs = delayMs;
    const QString mount = base.path() + QStringLiteral("/slow");
    if (!fs.mount(mount, o)) {
        std::fprintf(stderr, "%s\n", qPrintable(fs.error()));
        return 1;
    }
    const QString dir = mount + QStringLiteral("/big");

    BivFolderBrowser panel;
    panel.setStyle_(1);
    panel.resize(900, 700);
    panel.show();
    QApplication::processEvents();

    std::vector<double> findMs, panelMs, stalls, own, busy;
    for (int r = 0; r < rounds; ++r) {
        letCachesExpire();
        findMs.push_back(timeFindOn(dir));
        const Run run = timePanel(panel, dir, base.path(), files);
        panelMs.push_back(run.ms);
        stalls.push_back(run.stallMs);
        own.push_back(run.ownMs);
        busy.push_back(run.busyMs);
        std::printf("round %d: find %.0f ms, panel %.0f ms (%d rows), longest UI stall %.1f ms (%.1f ms not "
                    "counting waits for a core), longest UI work %.1f ms\n",
                    r + 1, findMs.back(), run.ms, run.rows, run.stallMs, run.ownMs, run.busyMs);
        std::fflush(stdout);
    }
    const double f = median(findMs), p = median(panelMs), ownMedian = median(own);
    std::printf("\nfolder: %s (%d entries), every call of the file system delayed %.2f ms\n", qPrintable(dir),
                files, delayMs);
    std::printf("find -printf (median of %d): %.0f ms; panel, typed path to last row: %.0f ms; ratio %.2f\n",
                rounds, f, p, p / f);
    std::printf("longest UI-thread stall, wall clock: %.1f ms median, %.1f ms worst\n", median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("the same less the time the UI thread waited for a core (its own work and waits): %.1f ms "
                "median, %.1f ms worst (target < %.0f)\n",
                ownMedian, *std::max_element(own.begin(), own.end()), kTargetStallMs);
    std::printf("longest UI-thread CPU work between two ticks: %.1f ms median, %.1f ms worst\n", median(busy),
                *std::max_element(busy.begin(), busy.end()));
    {
        char peer[48], ours[96];
        std::snprintf(peer, sizeof peer, "%.0f ms", f);
        std::snprintf(ours, sizeof ours, "%.1f ms (wall %.1f ms; listing %.0f ms)", ownMedian, median(stalls), p);
        char target[32];
        std::snprintf(target, sizeof target, "< %.0f ms", kTargetStallMs);
        benchRow("longest UI stall, panel into 100 000 files on a slow FUSE mount", "find -printf", peer, ours,
                 p / f, target);
    }
    return 0;
}
