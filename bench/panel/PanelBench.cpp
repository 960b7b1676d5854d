// Showing a folder of 100 000 files in the panel's details view, against
//   find DIR -maxdepth 1 -printf '%s %T@ %f\n'
// on the same folder in the same run. Prints the times and their ratio, the longest
// stall of the UI thread while the folder loads (a 2 ms timer probe), and the memory
// the view takes for the folder (resident size and heap in use, before and after).
//
//   panel_bench [--dir DIR] [--files N] [--rounds R] [--view-style 0..4]
// Without --dir a folder under $TMPDIR (or /tmp) is made once and reused.
#include "../BenchRow.h"
#include "FolderView.h"

#include "PanelBenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace panelbench;

double heapMiB() {
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

struct Run {
    double ms = 0;         // navigation to the last row in the model
    double cpuMs = 0;      // CPU time of the process (all threads) meanwhile
    double uiCpuMs = 0;    // of it, on the UI thread
    double stallMs = 0;    // longest gap between probe ticks, loading and drawing included
    double stallCpuMs = 0; // CPU time the UI thread spent within that gap (the rest is waiting for a core)
    double maxCpuMs = 0;   // longest CPU time the UI thread spent between two ticks
    int rows = 0;
    long rssDeltaKiB = 0;
    double heapDeltaMiB = 0;
};

bool loaded = false;
double leaveMs = 0; // the UI thread's time to leave the folder shown before

Run timeView(cFolderView& view, const QString& dir, const QString& empty) {
    // Start from an empty folder so that the figures are the big folder's own.
    auto waitLoaded = [&] {
        while (!loaded)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    loaded = false;
    QElapsedTimer leave;
    leave.start();
    view.navigate(empty);
    leaveMs = double(leave.nsecsElapsed()) / 1e6;
    waitLoaded();
    // The rows left behind are freed in the background; let that end first.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    malloc_trim(0);
    const long rss0 = rssKiB();
    const double heap0 = heapMiB();

    QElapsedTimer probeClock;
    qint64 lastTick = 0, maxGap = 0, lastCpu = 0, maxGapCpu = 0, maxCpu = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - lastTick > maxGap) {
            maxGap = now - lastTick;
            maxGapCpu = cpu - lastCpu;
        }
        maxCpu = std::max(maxCpu, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
    });
    probeClock.start();
    lastCpu = threadCpuNs();
    probe.start();
    QApplication::processEvents();

    Run run;
    loaded = false;
    QElapsedTimer t;
    lastTick = probeClock.nsecsElapsed();
    lastCpu = threadCpuNs();
    maxGap = maxGapCpu = maxCpu = 0;
    const double cpu0 = processCpuMs();
    const qint64 ui0 = threadCpuNs();
    t.start();
    view.navigate(dir);
    waitLoaded();
    run.ms = double(t.nsecsElapsed()) / 1e6;
    run.cpuMs = processCpuMs() - cpu0;
    run.uiCpuMs = double(threadCpuNs() - ui0) / 1e6;
    run.rows = view.model()->rowCount();
    // Let the view lay out and draw the folder, still under the probe.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    {
        const qint64 now = probeClock.nsecsElapsed();
        maxGap = std::max(maxGap, now - lastTick);
    }
    run.stallMs = double(maxGap) / 1e6;
    run.stallCpuMs = double(maxGapCpu) / 1e6;
    run.maxCpuMs = double(maxCpu) / 1e6;
    run.rssDeltaKiB = rssKiB() - rss0;
    run.heapDeltaMiB = heapMiB() - heap0;
    return run;
}

// Times every event delivered at the top level, to name the longest piece of UI work.
class cTimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0 || !m_timing) {
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        const qint64 cpu0 = threadCpuNs();
        const int type = int(event->type());
        const QByteArray cls = receiver->metaObject()->className();
        const bool r = QApplication::notify(receiver, event);
        const qint64 cpu = threadCpuNs() - cpu0;
        if (cpu > m_longestNs) {
            m_longestNs = cpu;
            m_longest = cls + " event " + QByteArray::number(type);
        }
        --m_depth;
        return r;
    }
    void startTiming() {
        m_timing = true;
        m_longestNs = 0;
        m_longest.clear();
    }
    void stopTiming() { m_timing = false; }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    QByteArray longest() const { return m_longest; }

private:
    int m_depth = 0;
    bool m_timing = false;
    qint64 m_longestNs = 0;
    QByteArray m_longest;
};

} // namespace

int main(int argc, char** argv) {
    cTimedApp app(argc, argv);
    QString dir;
    int files = 100000;
    int rounds = 5;
    int style = cFolderView::Details;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--dir")
            dir = args[++i];
        else if (args[i] == "--files")
            files = args[++i].toInt();
        else if (args[i] == "--view-style")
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
    QTemporaryDir empty;

    cFolderView view;
    QObject::connect(&view, &cFolderView::folderLoaded, &view, [] { loaded = true; });
    view.resize(1000, 700);
    view.SwitchView(style);
    view.show();
    QApplication::processEvents();

    // Warm the file system caches for both sides.
    timeFind(dir);
    timeView(view, dir, empty.path());

    std::vector<double> findCpu, findMs, viewMs, stalls, cpuStalls, cpuMs;
    Run first;
    for (int r = 0; r < rounds; ++r) {
        findMs.push_back(timeFind(dir));
        findCpu.push_back(lastFindCpuMs);
        app.startTiming();
        const Run run = timeView(view, dir, empty.path());
        app.stopTiming();
        std::printf("  longest single event on the UI thread (CPU): %.1f ms, %s\n", app.longestMs(),
                    app.longest().constData());
        if (r == 0)
            first = run;
        viewMs.push_back(run.ms);
        cpuMs.push_back(run.cpuMs);
        stalls.push_back(run.stallMs);
        cpuStalls.push_back(run.maxCpuMs);
        std::fflush(stdout);
        std::printf("round %d: find %.0f ms, view %.0f ms (%d rows, CPU %.0f ms, %.0f ms of it UI), longest "
                    "UI stall %.1f ms "
                    "(UI thread "
                    "busy %.1f ms of it; "
                    "longest busy stretch %.1f ms), heap +%.1f MiB\n",
                    r + 1, findMs.back(), run.ms, run.rows, run.cpuMs, run.uiCpuMs, run.stallMs,
                    run.stallCpuMs, run.maxCpuMs, run.heapDeltaMiB);
    }
    timeView(view, dir, empty.path());
    std::printf("leaving the big folder for another (UI thread): %.1f ms\n", leaveMs);
    // Sorting the shown folder again, as a click on a column title does: the UI thread
    // only starts it and applies the new order.
    for (int column : {1, 3, 2, 0}) {
        bool sorted = false;
        auto c = QObject::connect(view.model(), &QAbstractItemModel::layoutChanged, [&] { sorted = true; });
        QElapsedTimer st;
        st.start();
        view.model()->sort(column, Qt::AscendingOrder);
        const double ui = double(st.nsecsElapsed()) / 1e6;
        while (!sorted)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(c);
        std::printf("sort by column %d: %.0f ms in all, %.1f ms of it on the UI thread to start\n", column,
                    double(st.nsecsElapsed()) / 1e6, ui);
    }
    const double f = median(findMs), v = median(viewMs);
    const double worstStall = *std::max_element(stalls.begin(), stalls.end());
    const double worstBusy = *std::max_element(cpuStalls.begin(), cpuStalls.end());
    std::printf("\nfolder: %s (%d files), platform %s\n", qPrintable(dir), files,
                qPrintable(app.platformName()));
    std::printf("find -printf (median of %d): %.0f ms\n", rounds, f);
    std::printf("panel view in style %d, navigation to last row (median): %.0f ms\n", style, v);
    std::printf("time ratio view/find: %.2f (target <= 2)\n", v / f);
    std::printf("CPU time of all the view's threads while loading (median): %.0f ms, find's %.0f ms\n",
                median(cpuMs), median(findCpu));
    benchTimeRow("show a 100 000-file folder", "find -printf", f / 1000, v / 1000, "<= 1.0");
    {
        char o[32];
        std::snprintf(o, sizeof o, "%.1f ms", worstStall);
        benchRow("longest UI stall while showing it", "-", "-", o, 0, "< 50 ms");
    }
    std::printf(
        "longest UI-thread stall while loading: %.1f ms wall, median of rounds %.1f ms (target < 50)\n",
        worstStall, median(stalls));
    std::printf("longest stretch of UI-thread work between two probe ticks: %.1f ms\n", worstBusy);
    std::printf("memory for the folder: resident +%.1f MiB, heap in use +%.1f MiB (target < 60)\n",
                double(first.rssDeltaKiB) / 1024.0, first.heapDeltaMiB);
    return 0;
}
