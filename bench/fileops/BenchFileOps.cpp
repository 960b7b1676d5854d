// Copies a tree of 10 000 small files and one 1 GiB file with the file operations
// engine and with `cp -a`, on the same data in the same run, and prints the ratios.
//   bench_fileops [folder]      (default: $TMPDIR or /tmp; needs about 3.5 GiB free)
// BENCH_BIG_MB changes the size of the big file, BENCH_FILES the number of small files,
// BENCH_ROUNDS the number of rounds (the median is reported).
//   bench_fileops --copy SOURCE TARGET-FOLDER   one copy with the engine, for strace/perf
#include "../BenchRow.h"
#include "platform/FileOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// An unset or empty variable gives def; a value atoi cannot read gives 0, and BENCH_ROUNDS is
// clamped to at least 1 by the caller.
int envInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : def;
}

// Fills at most one 8 MiB buffer with seeded pseudo-random bytes and writes it repeatedly until
// size bytes are out. For example, 1 GiB writes the same 8 MiB pattern 128 times. Returns false if
// open fails, if a write returns zero or an error, or if close fails.
bool writeData(const QString& path, qint64 size, unsigned seed) {
    int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> buf(std::min<qint64>(size, 8 << 20));
    // Each seed starts its own sequence, so the small files differ from one another; each byte
    // takes bits 16 to 23 of a linear congruential step.
    unsigned x = seed * 2654435761u + 1;
    for (char& c : buf) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    qint64 left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, buf.data(), size_t(std::min<qint64>(left, qint64(buf.size()))));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        left -= n;
    }
    return ::close(fd) == 0;
}

double timeCp(const QString& src, const QString& dst) {
    ::sync();
    QElapsedTimer t;
    t.start();
    // A non-zero exit ends the whole benchmark, so no ratio is ever printed from a failed copy.
    int rc = QProcess::execute("cp", {"-a", src, dst});
    double s = t.nsecsElapsed() / 1e9;
    if (rc != 0) {
        std::fprintf(stderr, "cp -a failed\n");
        std::exit(1);
    }
    return s;
}

double timeEngine(const QString& src, const QString& dstFolder) {
    ::sync();
    QElapsedTimer t;
    t.start();
    // The trailing slash makes the destination a folder that the source is copied into.
    biv::FileOperation op({biv::FileOpKind::Copy, {src}, {dstFolder + "/"}, 0x214});
    biv::FileOpResult r = op.run();
    double s = t.nsecsElapsed() / 1e9;
    if (!r.ok) {
        std::fprintf(stderr, "engine copy failed: %s\n", qPrintable(r.errorText));
        std::exit(1);
    }
    return s;
}

// User plus system processor time of this process; seconds and microseconds are summed separately
// before they are combined.
double cpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Sorts a copy and takes the upper middle value, so with 2 rounds the slower one counts. Callers
// always pass at least one value because rounds is at least 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void compare(const char* what, const QString& src, const QString& base, int rounds) {
    std::vector<double> cp, eng;
    for (int i = 0; i < rounds; ++i) {
        // Both outputs are removed after each round, because `cp -a` into an existing folder would
        // nest the copy inside it.
        const QString cpDst = base + "/cp-out", engDst = base + "/biv-out";
        // Alternate who goes first so that neither always meets a warmer cache.
        if (i % 2 == 0) {
            cp.push_back(timeCp(src, cpDst));
            eng.push_back(timeEngine(src, engDst));
        } else {
            eng.push_back(timeEngine(src, engDst));
            cp.push_back(timeCp(src, cpDst));
        }
        QDir(cpDst).removeRecursively();
        // When the source is a single file, `cp -a` leaves a file at cpDst, which
        // removeRecursively does not delete.
        QFile::remove(cpDst);
        QDir(engDst).removeRecursively();
    }
    const double c = median(cp), e = median(eng);
    // The ratio is engine time over cp time, so below 1 means the engine was faster; for example,
    // cp 2.0 s and engine 1.5 s gives 0.75.
    std::printf("%-28s cp -a %8.3f s   engine %8.3f s   ratio %.2f\n", what, c, e, e / c);
    benchTimeRow(what, "cp -a", c, e, "<= 1.0");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // This mode times one engine copy of arbitrary paths, with no generated data and no
    // comparison, and prints wall and processor time.
    if (argc == 4 && QByteArray(argv[1]) == "--copy") {
        const double c0 = cpuSeconds();
        const double s = timeEngine(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        std::printf("engine %.3f s, processor %.3f s\n", s, cpuSeconds() - c0);
        return 0;
    }
    QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("TMPDIR", "/tmp");
    QByteArray tmpl = QFile::encodeName(root) + "/bivbench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the new folder's path.
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const QString base = QFile::decodeName(tmpl);
    const int files = envInt("BENCH_FILES", 10000);
    const int bigMb = envInt("BENCH_BIG_MB", 1024);
    const int rounds = std::max(1, envInt("BENCH_ROUNDS", 3));

    std::printf("data in %s\n", qPrintable(base));
    const QString small = base + "/small";
    for (int i = 0; i < files; ++i) {
        // Files are grouped 100 per subfolder (d000, d001, …), and each subfolder is created at
        // the first file of its hundred.
        const QString dir = QString("%1/d%2").arg(small).arg(i / 100, 3, 10, QChar('0'));
        if (i % 100 == 0)
            QDir().mkpath(dir);
        // Sizes range from 512 to 8703 bytes; for example, i = 10 gives 512 + 9770 % 8192 = 2090
        // bytes.
        writeData(QString("%1/f%2.dat").arg(dir).arg(i, 5, 10, QChar('0')), 512 + (i * 977) % 8192,
                  unsigned(i));
    }
    compare(qPrintable(QString("%1 small files").arg(files)), small, base, rounds);
    // The small tree is removed before the big file is written, which keeps the peak disk use
    // down.
    QDir(small).removeRecursively();

    const QString big = base + "/big";
    QDir().mkpath(big);
    // Converts MiB to bytes by shifting left by 20; seed 7 fixes the content.
    writeData(big + "/one.bin", qint64(bigMb) << 20, 7);
    compare(qPrintable(QString("one %1 MiB file").arg(bigMb)), big + "/one.bin", base, rounds);
    QDir(base).removeRecursively();
    return 0;
}
