#pragma once
// What the two panel benchmarks share: the test folder they make once and reuse,
// the peer they are measured against (find), and the figures they read.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace panelbench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline qint64 threadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of the whole process (every thread, user and system), in milliseconds: on a
// machine whose cores are shared with other work this says what the work costs better
// than the wall clock does.
inline double processCpuMs() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

inline bool makeFolder(const QString& dir, int files) {
    if (QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot).size() == files)
        return true;
    QDir().mkpath(dir);
    static const char* exts[] = {"txt", "png", "cpp", "h", "pdf", "zip", "md", "jpg", "html", "log"};
    std::printf("making %d files in %s ...\n", files, qPrintable(dir));
    std::fflush(stdout);
    for (int i = 0; i < files; ++i) {
        const QByteArray path = QFile::encodeName(dir + QString::asprintf("/file%06d.%s", i, exts[i % 10]));
        const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // Sparse files: real sizes without the disk space.
        if (ftruncate(fd, off_t((i * 7919) % 5000000)) != 0) {
            close(fd);
            return false;
        }
        close(fd);
    }
    return true;
}

inline double childrenCpuMs() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

inline double lastFindCpuMs = 0; // CPU time of the last find run

inline double timeFind(const QString& dir) {
    const double cpu0 = childrenCpuMs();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("find"), {dir, "-maxdepth", "1", "-printf", "%s %T@ %f\n"});
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    lastFindCpuMs = childrenCpuMs() - cpu0;
    return ms;
}

} // namespace panelbench
