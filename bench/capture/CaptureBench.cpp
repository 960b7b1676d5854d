// Recognition of a screen full of small text: BivOCR's in-memory path against the
// tesseract program run on the same picture saved as a TIFF file (what a user would do
// with a screenshot tool). Prints the times, their ratio, and how many words each got right.
//
//   QT_QPA_PLATFORM=offscreen build/bench/capture_bench [--runs N] [--pixel-size P]
#include "../BenchRow.h"
#include "cRecognizer.h"
#include "mImage.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

const QStringList kWords = {"capture", "region",   "window",  "desktop", "picture", "recognize", "clipboard",
                            "print",   "language", "English", "scroll",  "view",    "text",      "file",
                            "editor",  "screen",   "words",   "plain",   "letters", "folder"};

QStringList pageWords(int lines, int perLine) {
    QStringList out;
    for (int i = 0; i < lines * perLine; ++i)
        out << kWords[(i * 7 + i / 5) % kWords.size()];
    return out;
}

QImage screenPage(const QStringList& words, int perLine, int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    QImage image(1024, 768, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    for (int line = 0; line * perLine < words.size(); ++line)
        p.drawText(20, 20 + line * fm.lineSpacing() + fm.ascent(),
                   words.mid(line * perLine, perLine).join(' '));
    return image;
}

// Words of the truth found in order in the result (a longest common subsequence).
int wordsRight(const QStringList& truth, const QString& text) {
    const QStringList got = text.simplified().split(' ', Qt::SkipEmptyParts);
    std::vector<int> prev(got.size() + 1, 0), cur(got.size() + 1, 0);
    for (const QString& t : truth) {
        for (int j = 1; j <= got.size(); ++j)
            cur[j] = t == got[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return prev[got.size()];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({"runs", "rounds of each side", "N", "3"});
    args.addOption({"pixel-size", "text height in pixels", "P", "13"});
    args.process(app);
    const int runs = std::max(1, args.value("runs").toInt());
    const int pixelSize = std::max(6, args.value("pixel-size").toInt());

    const QString tesseract = QStandardPaths::findExecutable("tesseract");
    if (tesseract.isEmpty()) {
        std::fprintf(stderr, "the tesseract program is needed (Debian package tesseract-ocr)\n");
        return 1;
    }
    const int perLine = 9;
    const int lines = std::min(40, 700 / (pixelSize * 3 / 2));
    const QStringList truth = pageWords(lines, perLine);
    const QImage page = screenPage(truth, perLine, pixelSize);
    QTemporaryDir dir;
    const QString tif = dir.path() + "/page.tif";
    QString error;
    if (!mImage::SaveImage(page, tif, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    std::vector<double> ours, peer;
    int oursRight = 0, peerRight = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const RecognizeResult r = cRecognizer().Recognize(page, "eng", "English");
        ours.push_back(t.nsecsElapsed() / 1e9);
        oursRight = wordsRight(truth, r.text);

        t.restart();
        QProcess p;
        p.start(tesseract, {tif, "stdout", "-l", "eng"});
        p.waitForFinished(-1);
        peer.push_back(t.nsecsElapsed() / 1e9);
        peerRight = wordsRight(truth, QString::fromUtf8(p.readAllStandardOutput()));
    }
    const double o = median(ours), q = median(peer);
    std::printf("page: 1024x768, %d lines of %d-pixel text, %lld words, %d runs (median)\n", lines, pixelSize,
                qlonglong(truth.size()), runs);
    std::printf("BivOCR recogniser : %7.3f s  words right %d/%lld\n", o, oursRight, qlonglong(truth.size()));
    std::printf("tesseract program : %7.3f s  words right %d/%lld\n", q, peerRight, qlonglong(truth.size()));
    std::printf("time ratio BivOCR/tesseract: %.2f\n", o / q);
    // The rows of the benchmark table: time, and the words the program got right that we missed.
    benchTimeRow("OCR one screen", "tesseract", q, o, "<= 1.0");
    char peerWords[32], ourWords[32];
    std::snprintf(peerWords, sizeof peerWords, "%d words", peerRight);
    std::snprintf(ourWords, sizeof ourWords, "%d words", oursRight);
    benchRow("OCR one screen, words read right", "tesseract", peerWords, ourWords,
             oursRight > 0 ? double(peerRight) / oursRight : 0, "<= 1.0");

    // Cancel at points spread over a recognition: how long the call takes to return. The
    // window is free at once; the call gives the recognition up (it ends by itself at
    // tesseract's next check, which the layout pass lacks).
    double longest = 0;
    for (double at = 0.05; at < o; at += std::max(0.1, o / 12)) {
        std::atomic<bool> cancel{false};
        std::thread worker([&] { cRecognizer(nullptr, &cancel).Recognize(page, "eng", "English"); });
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        QElapsedTimer t;
        t.start();
        cancel = true;
        worker.join();
        longest = std::max(longest, t.nsecsElapsed() / 1e6);
    }
    std::printf("longest stop after a cancel: %.0f ms\n", longest);
    QElapsedTimer drain;
    drain.start();
    cRecognizer::WaitForAbandoned(60000);
    std::printf("given-up recognitions ended %.0f ms after the last cancel\n", drain.nsecsElapsed() / 1e6);
    char stop[32];
    std::snprintf(stop, sizeof stop, "%.0f ms", longest);
    benchRow("OCR cancel, longest worker stop", "-", "-", stop, 0, "< 500 ms");
    return 0;
}
