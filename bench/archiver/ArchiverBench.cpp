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
#include <atomic>
#include <cstdio>

namespace {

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
    for (qint64 done = 0; done < bigBytes; done += block.size()) {
        for (int k = 0; k < block.size(); k += 4)
            *reinterpret_cast<quint32*>(block.data() + k) = k % 64 == 0 ? gen.generate() : 0x41424344u;
        big.write(block);
    }
}

bool tool(const QString& program, const QStringList& args, const QString& dir = {}) {
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(QStandardPaths::findExecutable(program), args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double timeTool(const QString& program, const QStringList& args, const QString& dir) {
    QDir().mkpath(dir);
    QElapsedTimer t;
    t.start();
    if (!tool(program, args, dir))
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return t.nsecsElapsed() / 1e9;
}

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
    const int smallFiles = argc > 1 ? atoi(argv[1]) : 10000;
    const qint64 bigMb = argc > 2 ? atoll(argv[2]) : 20;
    QTemporaryDir work;
    const QString src = work.path() + QStringLiteral("/src");
    makeTree(src, smallFiles, bigMb << 20);
    biv::arc::SetWorkFolder(work.path() + QStringLiteral("/tmp"));
    std::printf("data: %d small files and one %lld MiB file\n", smallFiles, static_cast<long long>(bigMb));

    const QString tgz = work.path() + QStringLiteral("/t.tar.gz");
    const QString zip = work.path() + QStringLiteral("/t.zip");
    tool(QStringLiteral("bsdtar"),
         {QStringLiteral("-czf"), tgz, QStringLiteral("-C"), src, QStringLiteral(".")});
    tool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral(".")}, src);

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
    benchTimeRow("extract a .tar of small files", "bsdtar -xf", bsdtarPlain, oursTar, "<= 1.1");
    const double oursZip = timeOurs(biv::arc::KindZip, zip, work.path() + QStringLiteral("/o2"));
    const double unzip = timeTool(QStringLiteral("unzip"), {QStringLiteral("-q"), zip}, work.path() + "/u2");
    std::printf("zip     ours %.3f s  unzip  %.3f s  ratio %.2f\n", oursZip, unzip, oursZip / unzip);
    benchTimeRow("extract a .zip of small files", "unzip -q", unzip, oursZip, "<= 1.1");

    // Listing a ZIP of 100 000 entries through the archive layer against bsdtar -tf.
    {
        const QString many = work.path() + QStringLiteral("/many.zip");
        QProcess py;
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
        biv::arc::ListArchive(biv::arc::KindZip, many, &entries, &error, &message);
        const double oursList = lt.nsecsElapsed() / 1e9;
        QElapsedTimer bt;
        bt.start();
        tool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), many});
        const double bsdList = bt.nsecsElapsed() / 1e9;
        std::printf("list 100000-entry zip  ours %.3f s (%lld entries)  bsdtar -tf %.3f s  ratio %.2f\n",
                    oursList, static_cast<long long>(entries.size()), bsdList, oursList / bsdList);
        benchTimeRow("list a 100 000-entry .zip (archive layer)", "bsdtar -tf", bsdList, oursList, "<= 1.2");
    }

    // Packing the tree into a .tar.zst and a .7z at the tools' default levels (zstd 3; LZMA at 6
    // for us, 7z's own default -mx5 LZMA2 on every core for it).
    {
        const QStringList top = QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const auto packOurs = [&](int kind, const QString& archive) {
            biv::arc::PackRequest req;
            req.kind = kind;
            req.archive = archive;
            req.base = src;
            req.names = top;
            req.recurse = true;
            QString output;
            QElapsedTimer t;
            t.start();
            if (biv::arc::Pack(req, &output) != 0)
                std::fprintf(stderr, "packing failed: %s\n", qPrintable(output));
            return t.nsecsElapsed() / 1e9;
        };
        const double oursZst = packOurs(biv::arc::KindTar, work.path() + QStringLiteral("/ours.tar.zst"));
        const double bsdZst = timeTool(QStringLiteral("bsdtar"),
                                       QStringList{QStringLiteral("-a"), QStringLiteral("-cf"),
                                                   work.path() + QStringLiteral("/theirs.tar.zst")} +
                                           top,
                                       src);
        std::printf(
            "tar.zst ours %.3f s (%lld bytes)  bsdtar %.3f s (%lld bytes)\n", oursZst,
            static_cast<long long>(QFileInfo(work.path() + QStringLiteral("/ours.tar.zst")).size()), bsdZst,
            static_cast<long long>(QFileInfo(work.path() + QStringLiteral("/theirs.tar.zst")).size()));
        benchTimeRow("pack a .tar.zst (zstd 3)", "bsdtar -a -cf", bsdZst, oursZst, "<= 1.1");
        if (!QStandardPaths::findExecutable(QStringLiteral("7z")).isEmpty()) {
            const double ours7z = packOurs(biv::arc::Kind7z, work.path() + QStringLiteral("/ours.7z"));
            const double their7z = timeTool(QStringLiteral("7z"),
                                            QStringList{QStringLiteral("a"), QStringLiteral("-bd"),
                                                        work.path() + QStringLiteral("/theirs.7z")} +
                                                top,
                                            src);
            std::printf("7z      ours %.3f s (%lld bytes)  7z a %.3f s (%lld bytes)\n", ours7z,
                        static_cast<long long>(QFileInfo(work.path() + QStringLiteral("/ours.7z")).size()),
                        their7z,
                        static_cast<long long>(QFileInfo(work.path() + QStringLiteral("/theirs.7z")).size()));
            benchTimeRow("pack a .7z (LZMA, default level)", "7z a", their7z, ours7z, "<= 1.1");
        }
    }

    // Packing: every top-level name of the tree into a new .lzh.
    const QStringList names = QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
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
    benchTimeRow("pack an .lzh (-lh5-)", "jlha a", jlha, oursLzh, "<= 1.0");
    return 0;
}
