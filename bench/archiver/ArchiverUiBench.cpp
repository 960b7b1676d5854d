// Listing a ZIP of 100 000 entries in the archive browser window and in a panel, against
// bsdtar -tf on the same archive in the same run: the time until the entries are shown, and the
// longest stall of the user-interface thread meanwhile (the longest gap between ticks of a 1 ms
// timer, less the time the thread only waited for a free core: on a loaded machine that is most
// of the wall clock). `archiver_ui_bench [rounds]` (default 5) prints the medians of the rounds.
// Then it sorts one folder of 100 000 files of many kinds by their type in the browser window,
// against one lookup of the type per name (as the column was sorted before).
#include "../BenchRow.h"
#include "ArchiveFolder.h"
#include "fArcMain.h"
#include "mArcMain.h"
#include "mArcUi.h"
#include "mTypeNames.h"

#include "jobs/JobRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty()    ? 0
           : v.size() % 2 ? v.at(v.size() / 2)
                          : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// Each figure's median over the rounds.
Measure medianOf(const QList<Measure>& runs) {
    QList<double> s, stall, own;
    for (const Measure& m : runs) {
        s << m.seconds;
        stall << m.longestStallMs;
        own << m.longestOwnMs;
    }
    return {median(s), median(stall), median(own)};
}

double worstOwn(const QList<Measure>& runs) {
    double w = 0;
    for (const Measure& m : runs)
        w = qMax(w, m.longestOwnMs);
    return w;
}

void rows(const char* where, const Measure& timed, const Measure& m, double worst, double bsdList) {
    std::printf("%s: listed in %.3f s (%.3f s with the stall probe), longest UI stall %.1f ms (%.1f ms less "
                "waits for a core, %.1f ms in the worst round); bsdtar -tf %.3f s (medians)\n",
                where, timed.seconds, m.seconds, m.longestStallMs, m.longestOwnMs, worst, bsdList);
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

    // Rounds take turns with the peer, so that the load of the shared machine falls on both alike;
    // each figure is the median of its rounds.
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    auto* registry = biv::cJobRegistry::instance();
    cArchiveFolder panel;
    panel.resize(600, 400);
    panel.show();
    QList<double> bsdTimes;
    QList<Measure> browser[2], inPanel[2];
    // The browser has shown the listing once its list has rows (the root holds the 100 folders).
    const auto shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<fArcMain*>(w); b && b->isVisible() && b->LV1->model()->rowCount() > 0)
                return true;
        return false;
    };
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer bt;
        bt.start();
        QProcess bsd;
        bsd.setStandardOutputFile(QProcess::nullDevice());
        bsd.start(QStandardPaths::findExecutable(QStringLiteral("bsdtar")), {QStringLiteral("-tf"), zip});
        bsd.waitForFinished(-1);
        bsdTimes << bt.nsecsElapsed() / 1e9;
        for (int ticks = 0; ticks < 2; ++ticks) {
            browser[ticks] << measure([&] { mArcUi::OpenArchiveWindow(zip, work.path(), nullptr); }, shown,
                                      ticks);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("fArcMain") && w->isVisible())
                    w->close(); // deletes itself
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        for (int ticks = 0; ticks < 2; ++ticks)
            inPanel[ticks] << measure([&] { panel.open(zip); }, [&] { return !panel.isListing(); }, ticks);
    }
    const double bsdList = median(bsdTimes);
    rows("the browser window", medianOf(browser[0]), medianOf(browser[1]), worstOwn(browser[1]), bsdList);
    rows("a panel", medianOf(inPanel[0]), medianOf(inPanel[1]), worstOwn(inPanel[1]), bsdList);

    // One folder of 100 000 files of the kinds a source or photo archive holds, some of them
    // named whole by the MIME globs (README, CMakeLists.txt, Makefile.am, backups).
    const QString flat = work.path() + QStringLiteral("/flat.zip");
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral(
                  "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                  "kinds = ['.c', '.h', '.cpp', '.txt', '.md', '.png', '.jpg', '.JPG', '.tar.gz', '.so.1',"
                  " '', '.py', '.json', '.xml', '.html', '.pdf', '.o', '.txt~', '.1', '.desktop']\n"
                  "whole = ['README', 'CMakeLists.txt', 'Makefile.am', 'ChangeLog', 'core']\n"
                  "for i in range(100000):\n"
                  "    n = whole[i % 5] if i % 50 == 0 else 'f%06d' % i + kinds[i % len(kinds)]\n"
                  "    z.writestr('big/%06d-%s' % (i, n) if i % 50 == 0 else 'big/' + n, 'x')\n"
                  "z.close()\n"),
              flat});
    py.waitForFinished(-1);
    QList<double> sortTimes, lookupTimes;
    for (int round = 0; round < qMin(rounds, 3); ++round) {
        measure([&] { mArcUi::OpenArchiveWindow(flat, work.path(), nullptr); }, shown, false);
        fArcMain* b = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<fArcMain*>(w); a && a->isVisible())
                b = a;
        if (!b)
            break;
        b->OpenItem(QStringLiteral("\\big\\"));
        const QStringList names = b->ListTexts();
        const int typeColumn = b->ColumnHeadings().indexOf(QStringLiteral("File Type"));
        QElapsedTimer t;
        t.start();
        b->SortBy(typeColumn);
        sortTimes << t.nsecsElapsed() / 1e9;
        t.restart();
        for (const QString& n : names)
            (void)cTypeNames::Lookup(n);
        lookupTimes << t.nsecsElapsed() / 1e9;
        if (round == 0)
            std::printf("sorted %lld rows by File Type (column %d)\n", (long long)names.size(), typeColumn);
        b->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf(
        "sort a folder of 100 000 entries by File Type: %.3f s; one type lookup per name alone: %.3f s "
        "(medians)\n",
        median(sortTimes), median(lookupTimes));
    char sorted[32];
    std::snprintf(sorted, sizeof sorted, "%.3f s", median(sortTimes));
    benchRow("sort a 100 000-file archive folder by File Type", "-", "-", sorted, 0, "< 0.5 s");
    registry->shutdown(5000);
    return 0;
}
