// A whole panel going to a folder of 100 000 files the way a user sends it there (the
// path typed into its address box, through the folder tree, into the details view),
// against
//   find DIR -maxdepth 1 -printf '%s %T@ %f\n'
// on the same folder in the same run, alternating, medians. Prints both times and
// their ratio, the longest stall of the UI thread meanwhile (a 2 ms timer probe,
// laying out and drawing included), and the memory the panel takes for the folder.
//
//   panelctl_bench [--dir DIR] [--files N] [--rounds R] [--style 0..4]
// Without --dir a folder under $TMPDIR (or /tmp) is made once and reused.
#include "../BenchRow.h"
#include "BivFolderBrowser.h"
#include "FolderView.h"
#include "PanelBenchSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace panelbench;

void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Run {
    double ms = 0;
    double cpuMs = 0;   // CPU time of the process (all threads) meanwhile
    double uiCpuMs = 0; // of it, on the UI thread
    double stallMs = 0; // longest gap between probe ticks (wall clock)
    double busyMs = 0;  // longest UI-thread CPU time between two ticks: the panel's own work
    int rows = 0;
    long rssDeltaKiB = 0;
    double heapDeltaMiB = 0;
};

// Types the path into the panel's address box and presses Enter.
void typeInto(BivFolderBrowser& panel, const QString& path) {
    auto* box = panel.findChild<QComboBox*>(QStringLiteral("cmbURL"));
    box->lineEdit()->setText(path);
    QTest::keyClick(box, Qt::Key_Return);
}

Run timePanel(BivFolderBrowser& panel, const QString& dir, const QString& empty, int files) {
    cFolderView* view = panel.folderView();
    auto settled = [&] { return !view->isLoading(); };
    typeInto(panel, empty);
    while (!settled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    pumpFor(300); // the big folder's rows are freed in the background
    malloc_trim(0);
    const long rss0 = rssKiB();
    const double heap0 = double(mallinfo2().uordblks) / (1024.0 * 1024.0);

    QElapsedTimer clock;
    qint64 last = 0, maxGap = 0, lastCpu = 0, maxBusy = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        maxGap = std::max(maxGap, now - last);
        maxBusy = std::max(maxBusy, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    probe.start();
    QApplication::processEvents();

    Run run;
    clock.start();
    // Ticks before this moment measured nothing of the navigation (and the first of them
    // counted the thread's whole life as one stretch of work).
    last = 0;
    maxGap = maxBusy = 0;
    lastCpu = threadCpuNs();
    const double cpu0 = processCpuMs();
    const qint64 ui0 = threadCpuNs();
    typeInto(panel, dir);
    while (view->isLoading() || view->model()->rowCount() < files)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    run.cpuMs = processCpuMs() - cpu0;
    run.uiCpuMs = double(threadCpuNs() - ui0) / 1e6;
    run.rows = view->model()->rowCount();
    pumpFor(400); // layout and drawing, still under the probe
    probe.stop();
    maxGap = std::max(maxGap, clock.nsecsElapsed() - last);
    run.stallMs = double(maxGap) / 1e6;
    run.busyMs = double(std::max(maxBusy, threadCpuNs() - lastCpu)) / 1e6;
    run.rssDeltaKiB = rssKiB() - rss0;
    run.heapDeltaMiB = double(mallinfo2().uordblks) / (1024.0 * 1024.0) - heap0;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString dir;
    int files = 100000;
    int rounds = 5;
    int style = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--dir")
            dir = args[++i];
        else if (args[i] == "--files")
            files = args[++i].toInt();
        else if (args[i] == "--style")
            style = args[++i].toInt();
        else if (args[i] == "--rounds")
            rounds = std::max(1, args[++i].toInt());
    }
    if (dir.isEmpty())
        dir = QDir::tempPath() + QString("/bivantrol-panel-bench-%1").arg(files);
    if (!makeFolder(dir, files)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(dir));
        return 1;
    }
    files = int(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size());
    QTemporaryDir empty;

    BivFolderBrowser panel;
    panel.setStyle_(style);
    panel.resize(900, 700);
    panel.show();
    QApplication::processEvents();

    timeFind(dir); // warm the caches for both sides
    timePanel(panel, dir, empty.path(), files);

    std::vector<double> findCpu, findMs, panelMs, stalls, busy, cpuMs;
    Run first;
    for (int r = 0; r < rounds; ++r) {
        findMs.push_back(timeFind(dir));
        findCpu.push_back(lastFindCpuMs);
        const Run run = timePanel(panel, dir, empty.path(), files);
        if (r == 0)
            first = run;
        panelMs.push_back(run.ms);
        cpuMs.push_back(run.cpuMs);
        stalls.push_back(run.stallMs);
        busy.push_back(run.busyMs);
        std::printf("round %d: find %.0f ms, panel %.0f ms (%d rows, CPU %.0f ms, %.0f ms of it UI), longest "
                    "UI stall %.1f ms, "
                    "longest UI "
                    "work %.1f ms\n",
                    r + 1, findMs.back(), run.ms, run.rows, run.cpuMs, run.uiCpuMs, run.stallMs, run.busyMs);
        std::fflush(stdout);
    }
    const double f = median(findMs), p = median(panelMs);
    std::printf("\nfolder: %s (%d entries), platform %s\n", qPrintable(dir), files,
                qPrintable(app.platformName()));
    std::printf("find -printf (median of %d): %.0f ms\n", rounds, f);
    std::printf("panel, typed path to last row in style %d (median): %.0f ms\n", style, p);
    std::printf("time ratio panel/find: %.2f (target <= 2)\n", p / f);
    std::printf("CPU time of all the panel's threads while loading (median): %.0f ms, find's %.0f ms\n",
                median(cpuMs), median(findCpu));
    benchTimeRow("whole panel into a 100 000-file folder", "find -printf", f / 1000, p / 1000, "<= 1.2");
    std::printf(
        "longest UI-thread stall (wall, waiting for a core included): %.1f ms worst, %.1f ms median\n",
        *std::max_element(stalls.begin(), stalls.end()), median(stalls));
    std::printf("longest UI-thread work between two probe ticks (CPU): %.1f ms worst, %.1f ms median "
                "(target < 50)\n",
                *std::max_element(busy.begin(), busy.end()), median(busy));
    std::printf("memory for the folder: resident +%.1f MiB, heap in use +%.1f MiB (target < 60)\n",
                double(first.rssDeltaKiB) / 1024.0, first.heapDeltaMiB);
    return 0;
}
