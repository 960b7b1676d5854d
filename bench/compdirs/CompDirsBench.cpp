// Comparing two trees of 100 000 files each in the comparison window, recursive,
// from pressing Compare to the final status with all six lists filled, against
//   rsync -rn --itemize-changes LEFT/ RIGHT/
// on the same trees in the same run. Also measures how long the window takes to
// answer Stop (Esc posted at points through the search and the merge) and the
// longest stall of the UI thread during a comparison (a 2 ms timer probe).
//
//   compdirs_bench [--dir DIR] [--files N] [--rounds R]
// Without --dir two trees under $TMPDIR (or /tmp) are made once and reused: nested
// folders of 100 files; half the files identical, a quarter newer on the right, a
// quarter on one side only (half of them left, half right).
#include "../BenchRow.h"
#include "fCompDirs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool writeFile(const QByteArray& path, qint64 mtime, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd, times);
    ::close(fd);
    return ok;
}

// Trees of files per side in folders dNN/eNN of 100 files each.
bool makeTrees(const QString& root, int files) {
    const QString marker = root + QStringLiteral("/ready-%1").arg(files);
    if (QFile::exists(marker))
        return true;
    QDir(root).removeRecursively();
    std::printf("making two trees of %d files in %s ...\n", files, qPrintable(root));
    std::fflush(stdout);
    const qint64 base = 1700000000;
    const int perFolder = 100, perTop = 20;
    for (int i = 0; i < files; ++i) {
        const int folder = i / perFolder;
        const QString rel = QStringLiteral("d%1/e%2/")
                                .arg(folder / perTop, 3, 10, QChar('0'))
                                .arg(folder % perTop, 2, 10, QChar('0'));
        if (i % perFolder == 0) {
            QDir().mkpath(root + "/left/" + rel);
            QDir().mkpath(root + "/right/" + rel);
        }
        const QByteArray l = QFile::encodeName(root + "/left/" + rel);
        const QByteArray r = QFile::encodeName(root + "/right/" + rel);
        const QByteArray name = "file" + QByteArray::number(i) + ".dat";
        const QByteArray content = "content of " + name + "\n";
        bool ok = true;
        switch (i % 4) {
        case 0:
        case 1: // identical
            ok = writeFile(l + name, base + i, content) && writeFile(r + name, base + i, content);
            break;
        case 2: // newer on the right
            ok =
                writeFile(l + name, base + i, content) && writeFile(r + name, base + i + 3600, content + "x");
            break;
        case 3: // on one side only: each tree holds its own
            ok = writeFile(l + "L" + name, base + i, content) && writeFile(r + "R" + name, base + i, content);
            break;
        }
        if (!ok) {
            std::fprintf(stderr, "cannot write under %s\n", qPrintable(root));
            return false;
        }
    }
    return writeFile(QFile::encodeName(marker), base, "");
}

// CPU time (user + system) of this process's threads, or of its waited-for children.
double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double runRsync(const QString& left, const QString& right, double* cpu = nullptr) {
    const double cpu0 = cpuMs(RUSAGE_CHILDREN);
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("rsync"),
            {QStringLiteral("-rn"), QStringLiteral("--itemize-changes"), left + "/", right + "/"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "rsync failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (cpu)
        *cpu = cpuMs(RUSAGE_CHILDREN) - cpu0;
    return ms;
}

qint64 threadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct RunResult {
    double ms = 0;
    double cpuMs = 0;      // CPU time of all our threads
    double searchedMs = 0; // when the search ended (the merge began)
    double mergedMs = 0;   // when the merge ended
    double maxStallMs = 0;
    double maxStallCpuMs = 0; // UI-thread CPU time inside the longest stall
    std::array<qsizetype, 6> counts{};
    QString status;
};

fCompDirs* openWindow(const QString& left, const QString& right) {
    auto* w = new fCompDirs;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->FirstDir(left);
    w->SecondDir(right);
    w->chkSubDir->setChecked(true);
    w->show();
    QApplication::processEvents();
    return w;
}

RunResult runWindow(fCompDirs* w) {
    RunResult r;
    QElapsedTimer probe;
    double maxGap = 0, maxGapCpu = 0;
    qint64 lastCpu = threadCpuNs();
    QTimer tick;
    tick.setInterval(2);
    QElapsedTimer t;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int phase = w->ComparePhase();
        if (phase >= cCompareJob::Loading && r.searchedMs == 0)
            r.searchedMs = double(t.nsecsElapsed()) / 1e6;
        if (phase >= cCompareJob::Finished && r.mergedMs == 0)
            r.mergedMs = double(t.nsecsElapsed()) / 1e6;
        const double gap = double(probe.nsecsElapsed()) / 1e6;
        const qint64 cpu = threadCpuNs();
        if (gap > maxGap) {
            maxGap = gap;
            maxGapCpu = double(cpu - lastCpu) / 1e6;
        }
        lastCpu = cpu;
        probe.restart();
    });
    QEventLoop loop;
    QObject::connect(w, &fCompDirs::ComparisonEnded, &loop, &QEventLoop::quit);
    const double cpu0 = cpuMs(RUSAGE_SELF);
    t.start();
    probe.start(); // the click's own work counts as a stall too
    lastCpu = threadCpuNs();
    tick.start();
    w->cmdCompare->click();
    if (w->IsComparing())
        loop.exec();
    QApplication::processEvents(); // the lists draw their first rows
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.cpuMs = cpuMs(RUSAGE_SELF) - cpu0;
    tick.stop();
    r.maxStallMs = maxGap;
    r.maxStallCpuMs = maxGapCpu;
    for (int k = 0; k < 6; ++k)
        r.counts[size_t(k)] = w->Model(k)->Count();
    r.status = w->StatusText();
    return r;
}

const char* phaseName(int phase) {
    switch (phase) {
    case cCompareJob::Searching:
        return "searching";
    case cCompareJob::Loading:
    case cCompareJob::Merging:
        return "merging";
    case cCompareJob::Finished:
        return "finished, not yet shown";
    default:
        return "stopped";
    }
}

// Presses Esc (on the focused list, as a user would) once the comparison has run
// delayMs, or, with delayMs < 0, as soon as it is merging; gives the time from the
// key to the window showing it stopped, -1 when it had finished first.
double stopAfter(fCompDirs* w, int delayMs, QString* phase) {
    w->List(0)->setFocus();
    QEventLoop loop;
    QObject::connect(w, &fCompDirs::ComparisonEnded, &loop, &QEventLoop::quit);
    QElapsedTimer t, s;
    bool pressed = false;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const int ph = w->ComparePhase();
        if (pressed || ph < 0)
            return;
        if (delayMs >= 0 ? t.elapsed() >= delayMs : ph == cCompareJob::Merging) {
            *phase = QString::fromLatin1(phaseName(ph));
            pressed = true;
            s.start();
            QTest::keyClick(w->List(0), Qt::Key_Escape);
        }
    });
    t.start();
    probe.start();
    w->cmdCompare->click();
    if (w->IsComparing())
        loop.exec();
    probe.stop();
    if (!pressed || !w->StatusText().startsWith(QStringLiteral("USER STOPPED"))) {
        *phase = QStringLiteral("finished before the key");
        return -1;
    }
    return double(s.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString root;
    int files = 100000, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--dir")
            root = args[++i];
        else if (args[i] == "--files")
            files = args[++i].toInt();
        else if (args[i] == "--rounds")
            rounds = args[++i].toInt();
    }
    if (root.isEmpty())
        root = (qEnvironmentVariableIsEmpty("TMPDIR") ? QStringLiteral("/tmp")
                                                      : qEnvironmentVariable("TMPDIR")) +
               QStringLiteral("/bivantrol-compdirs-bench");
    if (!makeTrees(root, files))
        return 1;
    const QString left = root + "/left", right = root + "/right";
    if (args.contains(QStringLiteral("--engine"))) {
        // The search and merge alone, by the number of search threads.
        for (int round = 0; round < rounds; ++round) {
            for (int threads : {1, 2, 4, 8}) {
                std::atomic_bool go{true};
                const double cpu0 = cpuMs(RUSAGE_SELF);
                QElapsedTimer t;
                t.start();
                auto store = SearchCompareTrees(left, right, QStringLiteral("*.*"), true, go, {}, threads);
                const double searched = double(t.nsecsElapsed()) / 1e6;
                const double cpu1 = cpuMs(RUSAGE_SELF);
                CompareLists lists;
                MergeCompareStore(*store, lists);
                std::printf("%d threads: search %.0f ms (CPU %.0f ms), merge %.0f ms (CPU %.0f ms)\n",
                            threads, searched, cpu1 - cpu0, double(t.nsecsElapsed()) / 1e6 - searched,
                            cpuMs(RUSAGE_SELF) - cpu1);
            }
            double rcpu = 0;
            const double r = runRsync(left, right, &rcpu);
            std::printf("rsync %.0f ms (CPU %.0f ms)\n", r, rcpu);
        }
        return 0;
    }

    fCompDirs* w = openWindow(left, right);
    // Warm the caches for both.
    runRsync(left, right);
    runWindow(w);

    std::vector<double> rs, ws, stalls, stallCpus, ratios, rcpus, wcpus;
    RunResult last;
    for (int i = 0; i < rounds; ++i) {
        double rcpu = 0;
        const double a = runRsync(left, right, &rcpu);
        last = runWindow(w);
        rcpus.push_back(rcpu);
        wcpus.push_back(last.cpuMs);
        if (a <= 0)
            return 1;
        rs.push_back(a);
        ws.push_back(last.ms);
        stalls.push_back(last.maxStallMs);
        stallCpus.push_back(last.maxStallCpuMs);
        ratios.push_back(last.ms / a);
        std::printf("round %d: rsync %.0f ms, window %.0f ms (searched at %.0f, merged at %.0f), ratio %.2f, "
                    "longest UI "
                    "stall %.1f ms (UI thread busy %.1f ms of it); CPU time rsync %.0f ms, ours %.0f ms\n",
                    i + 1, a, last.ms, last.searchedMs, last.mergedMs, last.ms / a, last.maxStallMs,
                    last.maxStallCpuMs, rcpu, last.cpuMs);
        std::fflush(stdout);
    }
    std::printf("lists: %lld/%lld missing, %lld/%lld newer, %lld/%lld identical\nstatus: %s\n",
                (long long)last.counts[0], (long long)last.counts[1], (long long)last.counts[2],
                (long long)last.counts[3], (long long)last.counts[4], (long long)last.counts[5],
                qPrintable(last.status));
    const qsizetype q = files / 4;
    const bool right4 = last.counts[0] == q && last.counts[1] == q && last.counts[2] == 0 &&
                        last.counts[3] == q && last.counts[4] == 2 * q && last.counts[5] == 2 * q;
    std::printf("lists as expected: %s\n", right4 ? "yes" : "NO");

    // A column sort of the biggest list, by name and by size, with every row selected.
    w->SSTab1->setCurrentIndex(2);
    w->List(4)->setFocus();
    QTest::keyClick(w->List(4), Qt::Key_A, Qt::ControlModifier);
    for (int column : {0, 2, 0}) {
        QHeaderView* h = w->List(4)->header();
        const int x = h->sectionViewportPosition(column) + h->sectionSize(column) / 2;
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, h->height() / 2));
        QApplication::processEvents();
        std::printf("sorting %lld rows by column %d (all selected): %.0f ms\n",
                    (long long)w->Model(4)->Count(), column + 1, double(t.nsecsElapsed()) / 1e6);
    }
    // A list of files without a twin by size: their sizes are read first, off the UI thread.
    w->SSTab1->setCurrentIndex(0);
    {
        QHeaderView* h = w->List(0)->header();
        const int x = h->sectionViewportPosition(2) + h->sectionSize(2) / 2;
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, h->height() / 2));
        while (!w->StatusText().startsWith(QStringLiteral("SORTED")) && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        std::printf("sorting %lld rows without a twin by size (their sizes read first): %.0f ms\n",
                    (long long)w->Model(0)->Count(), double(t.nsecsElapsed()) / 1e6);
    }

    std::vector<double> stops;
    double worstStop = 0;
    for (int delay : {2, 20, 60, 120, 200, 300, 400, -1, -1, -1}) {
        QString phase;
        const double ms = stopAfter(w, delay, &phase);
        const QString when =
            delay >= 0 ? QStringLiteral("after %1 ms").arg(delay) : QStringLiteral("while merging");
        if (ms < 0) {
            std::printf("Esc %s: %s\n", qPrintable(when), qPrintable(phase));
            continue;
        }
        stops.push_back(ms);
        worstStop = std::max(worstStop, ms);
        std::printf("Esc %s (%s): stopped in %.2f ms\n", qPrintable(when), qPrintable(phase), ms);
    }
    std::printf("\nrsync median %.0f ms, window median %.0f ms\n", median(rs), median(ws));
    std::printf("ratio window / rsync: median %.2f (target <= 0.5)\n", median(ratios));
    std::printf("CPU time (all threads and processes): rsync median %.0f ms, ours median %.0f ms\n",
                median(rcpus), median(wcpus));
    benchTimeRow("compare 2 x 100 000 files", "rsync -rn", median(rs) / 1000, median(ws) / 1000, "<= 0.5");
    std::printf(
        "longest UI stall while comparing: median %.1f ms, the UI thread busy for a median %.1f ms of it\n",
        median(stalls), median(stallCpus));
    std::printf("stop answered in at most %.2f ms (target < 100)\n", worstStop);
    w->close();
    delete w;
    return right4 ? 0 : 2;
}
