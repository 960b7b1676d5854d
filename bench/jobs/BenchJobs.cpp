// The window while 10 000 files are copied in the background as a job: the longest
// time the UI thread did not answer (a 1 ms timer's longest gap), against nothing (the
// target is absolute), and the copy's own time against `cp -a` on the same files.
//
//   QT_QPA_PLATFORM=offscreen build/bench/jobs_bench [files] [folder]
#include "BenchRow.h"
#include "jobs/JobRegistry.h"
#include "shell/FileOpWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Spreads n files over subfolders of 500 each (d0, d1, …), so file 1234 lands in d2/f1234.bin.
// Each file holds 1000 + i % 3000 bytes, giving sizes from 1000 to 3999; file 1234 has 2234.
void makeFiles(const QString& dir, int n) {
    QByteArray data(4096, 'x');
    for (int i = 0; i < n; ++i) {
        const QString sub = dir + QStringLiteral("/d%1").arg(i / 500);
        // Each subfolder is made once, at the first index of its block of 500.
        if (i % 500 == 0)
            QDir().mkpath(sub);
        QFile f(sub + QStringLiteral("/f%1.bin").arg(i));
        f.open(QIODevice::WriteOnly);
        // The first byte follows i, so files of the same size still differ in content.
        data[0] = char(i);
        f.write(data.left(1000 + i % 3000));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric argument gives 0 from toInt, so no files are made.
    const int files = argc > 1 ? QString(argv[1]).toInt() : 10000;
    QTemporaryDir tmp(argc > 2 ? QString(argv[2]) + "/jobs-bench-XXXXXX"
                               : QDir::tempPath() + "/jobs-bench-XXXXXX");
    const QString src = tmp.path() + "/src";
    makeFiles(src, files);
    std::printf("%d files in %s\n", files, qPrintable(src));

    // The peer: cp -a of the same tree.
    QElapsedTimer t;
    t.start();
    // This runs before the job, so its time is measured on its own.
    QProcess::execute("cp", {"-a", src, tmp.path() + "/peer"});
    const double peerSeconds = t.elapsed() / 1000.0;

    biv::cJobRegistry registry;
    QWidget window;
    window.resize(800, 600);
    window.show();
    QDir().mkpath(tmp.path() + "/ours");
    // A value of 0 in last means no tick has come yet, so the first tick only records its time.
    qint64 last = 0, longest = 0;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last)
            longest = qMax(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    // Restarting t here means ourSeconds covers only the job, not setting up the window and timer.
    t.restart();
    // The destination ends in '/', so the copy lands in ours/src, which is the folder diff
    // compares below.
    cFileOpJob* job = StartFileOperation(&window, {biv::FileOpKind::Copy, {src}, {tmp.path() + "/ours/"}, 0});
    bool done = false;
    QObject::connect(job, &biv::cJob::finished, [&] { done = true; });
    // Waiting on events keeps the 1 ms timer firing, so any stall caused by the job shows as a
    // long gap.
    while (!done)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double ourSeconds = t.elapsed() / 1000.0;
    tick.stop();
    const bool ok = job->result().ok;
    // diff returns 0 only when the trees match.
    const int same = QProcess::execute("diff", {"-r", "-q", src, tmp.path() + "/ours/src"});
    std::printf("copy %s, trees %s; longest gap of a 1 ms timer: %.1f ms\n", ok ? "ok" : "FAILED",
                same == 0 ? "equal" : "DIFFER", longest / 1e6);

    char work[96], ours[32];
    std::snprintf(work, sizeof work, "longest UI stall while %d files copy in the background", files);
    std::snprintf(ours, sizeof ours, "%.1f ms", longest / 1e6);
    benchRow(work, "-", "-", ours, 0, "< 50 ms");
    std::snprintf(work, sizeof work, "copy %d files as a job (progress window shown)", files);
    benchTimeRow(work, "cp -a", peerSeconds, ourSeconds, "<= 1.5");
    return ok && same == 0 ? 0 : 1;
}
