// The viewer and the checksums, timed against the tools a user would pick instead
// (see README.md in this folder).
#include "../BenchRow.h"
#include "Checksum.h"
#include "FileFinder.h"
#include "ViewerWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Sorts a copy and takes the element at size/2, so an even count gives the upper of the two middle
// values: {4, 1, 3, 2} sorts to 1 2 3 4 and yields 3. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool makeRandomFile(const QString& path, qint64 size) {
    // A file already of the wanted size is reused as it stands, without checking its bytes, so
    // repeated runs skip the write.
    if (QFileInfo(path).size() == size)
        return true;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(8 << 20, Qt::Uninitialized);
    // The fixed seed refills each 8 MiB block with the same sequence on every run; for 1 GiB the
    // loop writes 128 whole blocks, and qMin trims only a size that is not a multiple of 8 MiB.
    QRandomGenerator gen(42);
    for (qint64 done = 0; done < size; done += block.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (f.write(block.constData(), qMin<qint64>(block.size(), size - done)) < 0)
            return false;
    }
    return true;
}

bool makeSparseText(const QString& path, qint64 size) {
    if (QFileInfo(path).size() == size)
        return true;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray head;
    for (int i = 0; head.size() < (1 << 20); ++i)
        head += "line " + QByteArray::number(i) + " of the text at the start of a very large file\n";
    f.write(head);
    const QByteArray tail = "\nthe end of the file\n";
    // Growing the file by resize leaves the span between head and tail unwritten, read back as
    // zero bytes, so a 4 GiB file costs about 1 MiB of writes and the tail ends exactly at size.
    f.resize(size - tail.size());
    f.seek(size - tail.size());
    f.write(tail);
    return f.size() == size;
}

// A tree of about 1 GiB: 64 folders of 64 files of 256 KiB of text lines; one file in
// 97 holds the pattern.
bool makeTextTree(const QString& root) {
    // The marker is written only after all 4096 files, so a run stopped halfway finds none and the
    // tree is removed and rebuilt.
    const QString marker = root + QStringLiteral("/.ready");
    if (QFile::exists(marker))
        return true;
    QDir(root).removeRecursively();
    QByteArray block;
    for (int i = 0; block.size() < 256 * 1024; ++i)
        block += "some ordinary text of line " + QByteArray::number(i) + " in a file of the tree\n";
    block.truncate(256 * 1024);
    int n = 0;
    for (int d = 0; d < 64; ++d) {
        const QString dir = root + QStringLiteral("/d%1").arg(d);
        if (!QDir().mkpath(dir))
            return false;
        for (int f = 0; f < 64; ++f, ++n) {
            QFile file(dir + QStringLiteral("/f%1.txt").arg(f));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            QByteArray data = block;
            // n counts files across all folders, so the needle goes into files 0, 97, 194 and on
            // up to 4074, 43 files in all; replace overwrites 14 bytes in the middle, keeping each
            // file at 256 KiB.
            if (n % 97 == 0)
                data.replace(data.size() / 2, 14, "rare-needle-42");
            file.write(data);
        }
    }
    QFile m(marker);
    return m.open(QIODevice::WriteOnly);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString dir =
        qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")) + QStringLiteral("/biv-utilities-bench");
    int rounds = 3;
    // The bound i + 1 < argc ignores a flag given last without a value; a rounds value that does
    // not parse gives 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--dir")
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]) == "--rounds")
            rounds = qMax(1, atoi(argv[++i]));
    }
    QDir().mkpath(dir);

    // Checksum of 1 GiB.
    const QString big = dir + QStringLiteral("/random-1g.bin");
    if (!makeRandomFile(big, qint64(1) << 30)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(big));
        return 1;
    }
    {
        // Warm the page cache so both sides read from memory.
        QProcess warm;
        warm.setStandardOutputFile(QProcess::nullDevice());
        warm.start(QStringLiteral("cat"), {big});
        warm.waitForFinished(-1);
    }
    std::vector<double> peer, ours;
    QByteArray peerDigest, ourDigest;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        QProcess p;
        t.start();
        p.start(QStringLiteral("sha256sum"), {big});
        p.waitForFinished(-1);
        peer.push_back(t.nsecsElapsed() / 1e9);
        // sha256sum prints the 64 hex digits before the file name; only the last round's two
        // digests are compared below.
        peerDigest = p.readAllStandardOutput().left(64);
        t.restart();
        ourDigest = biv::hashFile(big, biv::HashAlgorithm::Sha256);
        ours.push_back(t.nsecsElapsed() / 1e9);
    }
    if (peerDigest != ourDigest) {
        std::fprintf(stderr, "digests differ: %s / %s\n", peerDigest.constData(), ourDigest.constData());
        return 1;
    }
    benchTimeRow("SHA-256 of a 1 GiB file", "sha256sum", median(peer), median(ours), "<= 1.05");

    // Find by content over a 1 GiB tree.
    const QString tree = dir + QStringLiteral("/tree");
    if (!makeTextTree(tree)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(tree));
        return 1;
    }
    {
        QProcess warm; // both sides read from the page cache
        warm.setStandardOutputFile(QProcess::nullDevice());
        // grep reads every file in full looking for a pattern the tree does not contain, which
        // pulls the whole tree into the page cache.
        warm.start(QStringLiteral("grep"), {QStringLiteral("-rl"), QStringLiteral("warm-up"), tree});
        warm.waitForFinished(-1);
    }
    std::vector<double> grepTimes, findTimes;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        QProcess p;
        t.start();
        p.start(QStringLiteral("grep"), {QStringLiteral("-rl"), QStringLiteral("rare-needle-42"), tree});
        p.waitForFinished(-1);
        grepTimes.push_back(t.nsecsElapsed() / 1e9);
        // grep -rl lists each matching file once per line, so the newline count is the number of
        // files our search must also report, 43 here.
        const int grepCount = p.readAllStandardOutput().count('\n');
        biv::FindOptions o;
        o.root = tree;
        o.text = QStringLiteral("rare-needle-42");
        int ourCount = 0;
        t.restart();
        biv::findFiles(o, {}, [&](const QString&) { ++ourCount; });
        findTimes.push_back(t.nsecsElapsed() / 1e9);
        if (ourCount != grepCount) {
            std::fprintf(stderr, "find counts differ: grep %d, ours %d\n", grepCount, ourCount);
            return 1;
        }
    }
    benchTimeRow("find by content, 1 GiB tree", "grep -rl", median(grepTimes), median(findTimes), "<= 1.0");

    // Viewer, 4 GiB sparse file.
    const QString huge = dir + QStringLiteral("/sparse-4g.txt");
    if (!makeSparseText(huge, qint64(4) << 30)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(huge));
        return 1;
    }
    std::vector<double> first, end;
    // At least five rounds whatever --rounds says, each with a fresh widget.
    for (int r = 0; r < qMax(5, rounds); ++r) {
        biv::cViewerWidget w;
        w.resize(1000, 700);
        w.show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        w.openFile(huge);
        // grab() renders the widget at once, so the time covers opening and painting the first
        // screen.
        w.grab(); // paints the first screen
        first.push_back(t.nsecsElapsed() / 1e6);
        if (w.textView()->visibleLines().value(0) !=
            QLatin1String("line 0 of the text at the start of a very large file")) {
            std::fprintf(stderr, "first screen wrong\n");
            return 1;
        }
        t.restart();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        // sendEvent delivers the key press synchronously to the text view, so the timer covers the
        // jump and the repaint by grab() below.
        QCoreApplication::sendEvent(w.textView(), &key);
        w.grab();
        end.push_back(t.nsecsElapsed() / 1e6);
        if (w.textView()->visibleLines().last() != QLatin1String("the end of the file")) {
            std::fprintf(stderr, "last screen wrong\n");
            return 1;
        }
    }
    char fig[32];
    std::snprintf(fig, sizeof fig, "%.1f ms", median(first));
    // No peer is timed for the viewer: the peer columns are dashes and the ratio 0.
    benchRow("viewer: first screen of a 4 GiB file", "-", "-", fig, 0, "< 100 ms");
    std::snprintf(fig, sizeof fig, "%.1f ms", median(end));
    benchRow("viewer: jump to the end of a 4 GiB file", "-", "-", fig, 0, "< 100 ms");
    return 0;
}
