// Extraction through the archive layer against the tools a user would pick instead,
// on the same archives in the same run: bsdtar for a .tar.gz, unzip for a .zip; and
// packing an LHA archive against jlha (-lh5- both). Prints each time and the ratio
// (ours / theirs).
#include "../BenchRow.h"
#include "archive/ArcLibrary.h"
#include "archive/ArcWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

// Builds the test data. smallFiles text files go into folders of 100 each (d0, d1, ...), and each
// file holds 40 to 239 lines of random numbers; file 250, for example, lands in d2 with 90 lines.
// big.bin is then written in 1 MiB blocks. The fixed seed 7 gives the same tree on every run.
void makeTree(const QString& root, int smallFiles, qint64 bigBytes) {
    QRandomGenerator gen(7);
    for (int i = 0; i < smallFiles; ++i) {
        const QString dir = root + QStringLiteral("/d%1").arg(i / 100);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/file %1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
        QByteArray data;
        for (int k = 0; k < 40 + i % 200; ++k)
            data += "line " + QByteArray::number(gen.generate()) + '\n';
        f.write(data);
    }
    QFile big(root + QStringLiteral("/big.bin"));
    big.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Whole blocks only: 20 MiB gives 20 blocks, and a size that is not a whole number of MiB is
    // rounded up to the next block.
    for (qint64 done = 0; done < bigBytes; done += block.size()) {
        for (int k = 0; k < block.size(); k += 4)
            *reinterpret_cast<quint32*>(block.data() + k) = k % 64 == 0 ? gen.generate() : 0x41424344u;
        big.write(block);
    }
}

// Runs a program found on PATH, optionally in dir, and waits without a time limit. It is true only
// for a normal exit with code 0.
bool tool(const QString& program, const QStringList& args, const QString& dir = {}) {
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(QStandardPaths::findExecutable(program), args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The time includes process start-up. A failure is reported on stderr, but its time is still
// returned and used.
double timeTool(const QString& program, const QStringList& args, const QString& dir) {
    QDir().mkpath(dir);
    QElapsedTimer t;
    t.start();
    if (!tool(program, args, dir))
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return t.nsecsElapsed() / 1e9;
}

// The target folder is created before the clock starts, so only Extract is timed. Overwrite is set
// so an existing target does not stop the run.
double timeOurs(int kind, const QString& archive, const QString& target) {
    QDir().mkpath(target);
    biv::arc::ExtractRequest req;
    req.kind = kind;
    req.archive = archive;
    req.target = target;
    req.overwrite = true;
    // As an extraction job runs it: checked for cancel and reporting progress throughout.
    std::atomic<bool> cancel{false};
    std::atomic<qint64> reported{0};
    biv::arc::WorkControl control;
    control.cancelled = [&cancel] { return cancel.load(); };
    control.progress = [&reported](qint64 done, qint64, const QString&) { reported = done; };
    const biv::arc::ScopedWorkControl scope(&control);
    QElapsedTimer t;
    t.start();
    const biv::arc::ExtractResult r = biv::arc::Extract(req);
    const double s = t.nsecsElapsed() / 1e9;
    if (r.code != 0)
        std::fprintf(stderr, "extraction failed: %x %s\n", r.code, qPrintable(r.output));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // archiver_bench [small-files] [big-MiB] [--pack-only] [--rounds=N]
    QStringList numbers;
    bool packOnly = false;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--pack-only"))
            packOnly = true;
        else if (a.startsWith(QLatin1String("--rounds=")))
            rounds = qMax(1, a.mid(9).toInt());
        else
            numbers << a;
    }
    // Defaults: 10000 small files and a 20 MiB big file.
    const int smallFiles = numbers.size() > 0 ? numbers.at(0).toInt() : 10000;
    const qint64 bigMb = numbers.size() > 1 ? numbers.at(1).toLongLong() : 20;
    QTemporaryDir work;
    const QString src = work.path() + QStringLiteral("/src");
    // Shifting by 20 turns MiB into bytes, for example 20 into 20971520.
    makeTree(src, smallFiles, bigMb << 20);
    // The archive layer's scratch files also go inside the temporary folder, which is removed when
    // work goes out of scope.
    biv::arc::SetWorkFolder(work.path() + QStringLiteral("/tmp"));
    std::printf("data: %d small files and one %lld MiB file\n", smallFiles, static_cast<long long>(bigMb));

    if (!packOnly) {
        const QString tgz = work.path() + QStringLiteral("/t.tar.gz");
        const QString zip = work.path() + QStringLiteral("/t.zip");
        // The archives to extract are made by the peer tools and are not timed.
        tool(QStringLiteral("bsdtar"),
             {QStringLiteral("-czf"), tgz, QStringLiteral("-C"), src, QStringLiteral(".")});
        // zip runs inside src on ".", so the stored names are relative to the tree.
        tool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral(".")},
             src);

        // Each side extracts the same archive into its own empty folder, ours first and then the
        // peer.
        const double oursTgz = timeOurs(biv::arc::KindTar, tgz, work.path() + QStringLiteral("/o1"));
        const double bsdtar =
            timeTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), tgz}, work.path() + "/b1");
        std::printf("tar.gz  ours %.3f s  bsdtar %.3f s  ratio %.2f\n", oursTgz, bsdtar, oursTgz / bsdtar);
        benchTimeRow("extract a .tar.gz of small files", "bsdtar -xf", bsdtar, oursTgz, "<= 1.1");
        // The same files in a plain tar: the cost per file, without the inflating.
        const QString tarFile = work.path() + QStringLiteral("/t.tar");
        tool(QStringLiteral("bsdtar"),
             {QStringLiteral("-cf"), tarFile, QStringLiteral("-C"), src, QStringLiteral(".")});
        const double oursTar = timeOurs(biv::arc::KindTar, tarFile, work.path() + QStringLiteral("/o3"));
        const double bsdtarPlain =
            timeTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), tarFile}, work.path() + "/b3");
        // Recorded with the same target as the .tar.gz row.
        benchTimeRow("extract a .tar of small files", "bsdtar -xf", bsdtarPlain, oursTar, "<= 1.1");
        const double oursZip = timeOurs(biv::arc::KindZip, zip, work.path() + QStringLiteral("/o2"));
        const double unzip =
            timeTool(QStringLiteral("unzip"), {QStringLiteral("-q"), zip}, work.path() + "/u2");
        std::printf("zip     ours %.3f s  unzip  %.3f s  ratio %.2f\n", oursZip, unzip, oursZip / unzip);
        benchTimeRow("extract a .zip of small files", "unzip -q", unzip, oursZip, "<= 1.1");

        // Listing a ZIP of 100 000 entries through the archive layer against bsdtar -tf.
        {
            const QString many = work.path() + QStringLiteral("/many.zip");
            QProcess py;
            // Python writes 100000 one-byte entries into 100 folders of 1000 each, named
            // d000/f000000.txt onwards.
            py.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral(
                          "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                          "for i in range(100000):\n    z.writestr('d%03d/f%06d.txt' % (i // 1000, i), 'x')\n"
                          "z.close()\n"),
                      many});
            py.waitForFinished(-1);
            QList<biv::arc::ArcInfo> entries;
            int error = 0;
            QString message;
            QElapsedTimer lt;
            lt.start();
            // Only the listing call is timed; the entry count is printed with the result to show
            // that the whole archive was read.
            biv::arc::ListArchive(biv::arc::KindZip, many, &entries, &error, &message);
            const double oursList = lt.nsecsElapsed() / 1e9;
            QElapsedTimer bt;
            bt.start();
            tool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), many});
            const double bsdList = bt.nsecsElapsed() / 1e9;
            std::printf("list 100000-entry zip  ours %.3f s (%lld entries)  bsdtar -tf %.3f s  ratio %.2f\n",
                        oursList, static_cast<long long>(entries.size()), bsdList, oursList / bsdList);
            benchTimeRow("list a 100 000-entry .zip (archive layer)", "bsdtar -tf", bsdList, oursList,
                         "<= 1.2");
        }
    }

    // Packing the tree into a .tar.zst and a .7z, rounds in turn with the peer (who goes first
    // alternates), the median of each side: zstd at its default level 3 on one thread both (bsdtar
    // writes through the same libarchive); 7z at level 5 (7z's default), LZMA2 on every core both.
    {
        // Top-level names relative to src, passed the same way to both sides.
        const QStringList top = QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const auto packOurs = [&](int kind, const QString& archive, int level) {
            biv::arc::PackRequest req;
            req.kind = kind;
            req.archive = archive;
            req.base = src;
            req.names = top;
            req.recurse = true;
            req.level = level;
            // As a packing job runs it: checked for cancel, reporting progress.
            std::atomic<qint64> reported{0};
            biv::arc::WorkControl control;
            // Nothing cancels a packing run here; the check is still made so the cost of making it
            // is included.
            control.cancelled = [] { return false; };
            control.progress = [&reported](qint64 done, qint64, const QString&) { reported = done; };
            const biv::arc::ScopedWorkControl scope(&control);
            QString output;
            QElapsedTimer t;
            t.start();
            if (biv::arc::Pack(req, &output) != 0)
                std::fprintf(stderr, "packing failed: %s\n", qPrintable(output));
            return t.nsecsElapsed() / 1e9;
        };
        const auto size = [](const QString& path) { return static_cast<long long>(QFileInfo(path).size()); };
        // Sorts a copy. For example, {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and
        // an empty list gives 0.
        const auto median = [](QList<double> v) {
            std::sort(v.begin(), v.end());
            return v.isEmpty()    ? 0.0
                   : v.size() % 2 ? v.at(v.size() / 2)
                                  : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
        };
        const auto compare = [&](const char* label, const std::function<double()>& ours,
                                 const std::function<double()>& theirs, const QString& oursFile,
                                 const QString& theirsFile) {
            // CPU time (user + system, this process and its children) beside the wall time: on a
            // shared machine the wall time mostly measures the wait for a core.
            const auto cpu = [] {
                struct rusage self {
                }, kids{};
                ::getrusage(RUSAGE_SELF, &self);
                ::getrusage(RUSAGE_CHILDREN, &kids);
                // Converts a timeval to seconds, for example 1 s and 500000 us into 1.5.
                const auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
                // The children's share covers only children that have been waited for, which
                // QProcess does before timeTool returns.
                return sec(self.ru_utime) + sec(self.ru_stime) + sec(kids.ru_utime) + sec(kids.ru_stime);
            };
            QList<double> o, p, oc, pc;
            // Records one run: its wall time as returned by f, and the CPU time used across it as
            // the difference of two readings.
            const auto one = [&](const std::function<double()>& f, QList<double>& wall, QList<double>& used) {
                const double before = cpu();
                wall << f();
                used << cpu() - before;
            };
            for (int round = 0; round < rounds; ++round) {
                // Both outputs are removed before each round, so no run adds to an archive left by
                // the round before.
                QFile::remove(oursFile);
                QFile::remove(theirsFile);
                // Odd rounds let the peer go first, so neither side always runs on a warm cache.
                if (round % 2) {
                    one(theirs, p, pc);
                    one(ours, o, oc);
                } else {
                    one(ours, o, oc);
                    one(theirs, p, pc);
                }
                std::printf("%s round %d  ours %.3f s (CPU %.3f s)  peer %.3f s (CPU %.3f s)  ratio %.2f\n",
                            label, round + 1, o.last(), oc.last(), p.last(), pc.last(), o.last() / p.last());
            }
            std::printf(
                "%s median  ours %.3f s (CPU %.3f s, %lld bytes)  peer %.3f s (CPU %.3f s, %lld bytes)  "
                "ratio %.2f (CPU %.2f)\n",
                label, median(o), median(oc), size(oursFile), median(p), median(pc), size(theirsFile),
                median(o) / median(p), median(oc) / median(pc));
            // Only the median wall times are returned; the CPU medians are printed above and not
            // returned.
            return std::pair<double, double>(median(o), median(p));
        };
        const QString oursZst = work.path() + QStringLiteral("/ours.tar.zst");
        const QString theirsZst = work.path() + QStringLiteral("/theirs.tar.zst");
        const auto [zo, zp] = compare(
            "tar.zst", [&] { return packOurs(biv::arc::KindTar, oursZst, -1); },
            [&] {
                return timeTool(QStringLiteral("bsdtar"),
                                QStringList{QStringLiteral("-a"), QStringLiteral("-cf"), theirsZst} + top,
                                src);
            },
            oursZst, theirsZst);
        // The row's ratio is ours over the peer's median, zo / zp.
        benchTimeRow("pack a .tar.zst (zstd 3, 1 thread both)", "bsdtar -a -cf", zp, zo, "<= 1.1");
        // The .7z comparison runs only when a 7z program is installed.
        if (!QStandardPaths::findExecutable(QStringLiteral("7z")).isEmpty()) {
            const QString ours7z = work.path() + QStringLiteral("/ours.7z");
            const QString theirs7z = work.path() + QStringLiteral("/theirs.7z");
            const auto [so, sp] = compare(
                "7z", [&] { return packOurs(biv::arc::Kind7z, ours7z, 5); },
                [&] {
                    return timeTool(QStringLiteral("7z"),
                                    QStringList{QStringLiteral("a"), QStringLiteral("-bd"),
                                                QStringLiteral("-mx=5"), theirs7z} +
                                        top,
                                    src);
                },
                ours7z, theirs7z);
            benchTimeRow("pack a .7z (level 5, LZMA2 on every core both)", "7z a -mx=5", sp, so, "<= 1.1");
        }
    }
    // --pack-only ends here, before the LHA comparison.
    if (packOnly)
        return 0;

    // Packing: every top-level name of the tree into a new .lzh.
    const QStringList names = QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // No level is set for the LHA request, so the archive layer's default is used.
    biv::arc::PackRequest req;
    req.kind = biv::arc::KindLha;
    req.archive = work.path() + QStringLiteral("/ours.lzh");
    req.base = src;
    req.names = names;
    req.recurse = true;
    QString output;
    QElapsedTimer t;
    t.start();
    if (biv::arc::Pack(req, &output) != 0)
        std::fprintf(stderr, "packing failed: %s\n", qPrintable(output));
    const double oursLzh = t.nsecsElapsed() / 1e9;
    // Without jlha only our time is printed and no ROW line is written for this comparison.
    if (QStandardPaths::findExecutable(QStringLiteral("jlha")).isEmpty()) {
        std::printf("lzh     ours %.3f s  (jlha not installed)\n", oursLzh);
        return 0;
    }
    const QString theirs = work.path() + QStringLiteral("/jlha.lzh");
    const double jlha =
        timeTool(QStringLiteral("jlha"), QStringList{QStringLiteral("a"), theirs} + names, src);
    std::printf("lzh     ours %.3f s  jlha   %.3f s  ratio %.2f  (size ours %lld, jlha %lld bytes)\n",
                oursLzh, jlha, oursLzh / jlha, static_cast<long long>(QFileInfo(req.archive).size()),
                static_cast<long long>(QFileInfo(theirs).size()));
    // Compared against a stricter target (<= 1.0) than the other rows.
    benchTimeRow("pack an .lzh (-lh5-)", "jlha a", jlha, oursLzh, "<= 1.0");
    return 0;
}
