// Quick filter and quick search over a folder of 100 000 entries in the panel's details
// view: the time from each key to the list answering it (the filter's rows in place, the
// search's row current), against the 50 ms a key may take. And the total size of a tree
// of 100 000 files against `du -sb --one-file-system` on the same tree in the same run.
//
//   panel20_bench [--entries N] [--tree-files N] [--rounds R] [--base DIR]
// The folders are made once under $TMPDIR (or /tmp) and reused.
#include "../BenchRow.h"
#include "FolderSizes.h"
#include "FolderView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

int countEntries(const QString& dir) {
    return int(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size());
}

void makeFlat(const QString& dir, int n) {
    if (countEntries(dir) == n)
        return;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const char* words[] = {"report", "photo", "Invoice", "draft", "notes", "backup", "song", "data"};
    const char* exts[] = {".txt", ".jpg", ".pdf", ".dat", ".log"};
    for (int i = 0; i < n; ++i) {
        const QByteArray name =
            QFile::encodeName(dir) + "/" + words[i % 8] + "-" + QByteArray::number(i) + exts[(i / 8) % 5];
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

void makeTree(const QString& dir, int files) {
    const QString done = dir + ".complete";
    if (QFile::exists(done))
        return;
    QDir(dir).removeRecursively();
    const int perFolder = 100;
    for (int i = 0; i < files; ++i) {
        const QString sub = dir + QString("/g%1/f%2").arg(i / 10000).arg(i / perFolder);
        if (i % perFolder == 0)
            QDir().mkpath(sub);
        QFile f(sub + QString("/file%1.bin").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(i % 300, 'x'));
    }
    QFile(done).open(QIODevice::WriteOnly);
}

double childrenCpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double g_duCpu = 0; // processor time of the last du run

double duSeconds(const QString& dir, qint64* bytes) {
    const double cpu0 = childrenCpuSeconds();
    QElapsedTimer t;
    t.start();
    QProcess du;
    du.start("du", {"-sb", "--one-file-system", dir});
    du.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    g_duCpu = childrenCpuSeconds() - cpu0;
    *bytes = QString::fromLatin1(du.readAllStandardOutput()).section('\t', 0, 0).toLongLong();
    return s;
}

double processCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The processor time of the last key (UI thread and matching thread together): on a
// machine whose cores are shared the wall time also holds the time spent waiting for one.
double g_lastKeyCpuMs = 0;

// Presses one key and waits until the list has answered it; milliseconds.
double keyLatency(cFolderView& view, Qt::Key key, Qt::KeyboardModifiers mods,
                  const std::function<bool()>& answered) {
    QElapsedTimer t;
    t.start();
    const double cpu0 = processCpuMs();
    QTest::keyClick(view.currentView(), key, mods);
    while (!answered())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents(); // the view lays out and paints what changed
    g_lastKeyCpuMs = processCpuMs() - cpu0;
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int entries = 100000, treeFiles = 100000, rounds = 3;
    QString base = QDir::tempPath() + "/panel20-bench";
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--entries")
            entries = args[++i].toInt();
        else if (args[i] == "--tree-files")
            treeFiles = args[++i].toInt();
        else if (args[i] == "--rounds")
            rounds = args[++i].toInt();
        else if (args[i] == "--base")
            base = args[++i];
    }
    const QString flat = base + QString("/flat%1").arg(entries);
    const QString tree = base + QString("/tree%1").arg(treeFiles);
    std::printf("making %s and %s (once)\n", qPrintable(flat), qPrintable(tree));
    std::fflush(stdout);
    makeFlat(flat, entries);
    makeTree(tree, treeFiles);

    // --- quick filter and search ---
    cFolderView view;
    view.resize(1000, 700);
    view.SwitchView(cFolderView::Details);
    view.show();
    QSignalSpy loaded(&view, &cFolderView::folderLoaded);
    view.navigate(flat);
    while (loaded.isEmpty() || view.model()->isLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    view.currentView()->setFocus();
    std::printf("listed %d entries\n", view.model()->rowCount());
    // The user looks at the listed folder before typing: its names are made ready meanwhile.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> filterMs, searchMs, filterCpu, searchCpu;
    QString last;
    QObject::connect(view.model(), &cFolderModel::filterApplied,
                     [&](const QString& t, int, int) { last = t; });
    for (int r = 0; r < rounds; ++r) {
        last = "?";
        filterMs.push_back(keyLatency(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier,
                                      [&] { return view.quickFilterActive(); }));
        const QString typed = "*port-4*";
        QString sofar;
        for (const QChar c : typed) {
            sofar += c;
            const Qt::Key key = c == u'*'   ? Qt::Key_Asterisk
                                : c == u'-' ? Qt::Key_Minus
                                            : Qt::Key(c.toUpper().unicode());
            filterMs.push_back(keyLatency(view, key, {}, [&] { return last == sofar; }));
            filterCpu.push_back(g_lastKeyCpuMs);
            std::printf("        filter '%s': %.1f ms, %d rows\n", qPrintable(sofar), filterMs.back(),
                        view.model()->rowCount());
        }
        std::printf("round %d: '%s' leaves %d rows\n", r, qPrintable(sofar), view.model()->rowCount());
        // Every row comes back at once.
        filterMs.push_back(keyLatency(view, Qt::Key_Escape, {}, [&] { return last.isEmpty(); }));
        filterCpu.push_back(g_lastKeyCpuMs);
        std::printf("        Esc: %.1f ms, %d rows\n", filterMs.back(), view.model()->rowCount());

        QSignalSpy found(&view, &cFolderView::quickSearchDone);
        for (const QChar c : QString("data-9999")) {
            const int before = int(found.count());
            const Qt::Key key = c == u'-' ? Qt::Key_Minus : Qt::Key(c.toUpper().unicode());
            searchMs.push_back(keyLatency(view, key, {}, [&] { return found.count() > before; }));
            searchCpu.push_back(g_lastKeyCpuMs);
            std::printf("        search key: %.1f ms\n", searchMs.back());
        }
        std::printf("        search found row %d\n", found.last().at(1).toInt());
        QTest::keyClick(view.currentView(), Qt::Key_Escape);
    }
    auto report = [](const char* work, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms)
            sum += v;
        char ours[64];
        std::snprintf(ours, sizeof ours, "%.1f ms", ms.back());
        std::printf("%s: %zu keys, mean %.1f ms, median %.1f ms, slowest %.1f ms\n", work, ms.size(),
                    sum / double(ms.size()), ms[ms.size() / 2], ms.back());
        benchRow(work, "-", "-", ours, 0, "< 50 ms");
    };
    report("quick filter, 100 000 entries, slowest key", filterMs);
    report("quick search, 100 000 entries, slowest key", searchMs);
    std::sort(filterCpu.begin(), filterCpu.end());
    std::sort(searchCpu.begin(), searchCpu.end());
    std::printf("processor time of the slowest key: filter %.1f ms, search %.1f ms \n", filterCpu.back(),
                searchCpu.back());

    // --- folder size against du ---
    qint64 duBytes = 0;
    duSeconds(tree, &duBytes); // the same warm cache for both
    double bestDu = 1e9, bestOurs = 1e9, bestDuCpu = 1e9, bestOursCpu = 1e9;
    qint64 ourBytes = 0;
    // The best of several runs each: a shared machine makes single runs noisy.
    for (int r = 0; r < std::max(rounds, 7); ++r) {
        bestDu = std::min(bestDu, duSeconds(tree, &duBytes));
        bestDuCpu = std::min(bestDuCpu, g_duCpu);
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuSeconds();
        const cTreeSize s = measureTree(tree);
        bestOurs = std::min(bestOurs, double(t.nsecsElapsed()) / 1e9);
        bestOursCpu = std::min(bestOursCpu, threadCpuSeconds() - cpu0);
        ourBytes = s.bytes;
    }
    std::printf("folder size: du %lld bytes in %.3f s, ours %lld bytes in %.3f s\n", (long long)duBytes,
                bestDu, (long long)ourBytes, bestOurs);
    std::printf("folder size, processor time: du %.3f s, ours %.3f s, ratio %.3f\n", bestDuCpu, bestOursCpu,
                bestDuCpu > 0 ? bestOursCpu / bestDuCpu : 0);
    if (ourBytes != duBytes)
        std::printf("SIZES DIFFER\n");
    benchTimeRow("folder size, 100 000-file tree", "du -sb -x", bestDu, bestOurs, "<= 1.1");
    return 0;
}
