/*
 * Tests the capture core with gtest: language tables, drag and scroll geometry, print fitting,
 * recognition of drawn text in one or several languages, failures, file output in three formats,
 * picture saving, and the job list's cancel and shutdown. Recognition tests draw known text with
 * textPicture and compare with wordsOf, so line breaks and spacing do not count. Job tests wait on
 * the Qt event loop with QSignalSpy and waitUntil, then list the output folder to prove nothing
 * partial stays behind.
 */
#include "CaptureTestUtil.h"
#include "OcrLanguages.h"
#include "ViewGeometry.h"
#include "cOcrJob.h"
#include "cRecognizer.h"
#include "mImage.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace biv::test;

TEST(CaptureCore, LanguageListMapsValuesToRecognizerLanguages) {
    QStringList names;
    for (const OcrLanguage& l : OcrLanguages())
        names << l.name;
    // The list is checked in full and in order, so index-based lookups such as [1] and [21] below
    // depend on it.
    EXPECT_EQ(names, (QStringList{"English",
                                  "Korean",
                                  "Japanese",
                                  "Spanish",
                                  "French",
                                  "German",
                                  "Russian",
                                  "Chinese_simplified",
                                  "Chinese_traditional",
                                  "Czech",
                                  "Danish",
                                  "Dutch",
                                  "Finnish",
                                  "Greek",
                                  "Hungarian",
                                  "Italian",
                                  "Norwegian",
                                  "Polish",
                                  "Portuguese",
                                  "Swedish",
                                  "Turkish",
                                  "Sysdefault"}));
    EXPECT_EQ(OcrLanguages()[1].value, 18);
    EXPECT_EQ(OcrLanguages()[21].value, 2048);
    // Value 2048 takes its code from the locale and falls back to eng where none is listed (sw_KE,
    // C). An unknown value such as 77 gives an empty code.
    const struct {
        int value;
        const char* locale;
        const char* code;
    } rows[] = {
        {9, "C", "eng"},
        {18, "C", "kor"},
        {2052, "C", "chi_sim"},
        {1028, "C", "chi_tra"},
        {8, "C", "ell"},
        {22, "C", "por"},
        {2048, "pt_BR", "por"},
        {2048, "zh_TW", "chi_tra"},
        {2048, "zh_CN", "chi_sim"},
        {2048, "nb_NO", "nor"},
        {2048, "sw_KE", "eng"},
        {2048, "C", "eng"},
        {77, "C", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TesseractCode(r.value, QLocale(r.locale)), r.code) << r.value << " " << r.locale;
    // Every listed language has a code, and a package name follows from it.
    for (const OcrLanguage& l : OcrLanguages())
        EXPECT_FALSE(TesseractCode(l.value, QLocale::c()).isEmpty()) << l.name;
    // The package is "tesseract-ocr-" and the code with "_" turned to "-".
    EXPECT_EQ(TesseractPackage("chi_sim"), "tesseract-ocr-chi-sim");
    EXPECT_EQ(TesseractPackage("kor"), "tesseract-ocr-kor");
}

TEST(CaptureCore, DragRectangleLabelAndMinimumSize) {
    // Any direction of the drag gives the same rectangle.
    const QRect r = DragRect({50, 40}, {250, 140});
    // All four drag directions are compared against this one rectangle.
    EXPECT_EQ(r, QRect(50, 40, 200, 100));
    EXPECT_EQ(DragRect({250, 140}, {50, 40}), r);
    EXPECT_EQ(DragRect({250, 40}, {50, 140}), r);
    EXPECT_EQ(DragRect({50, 140}, {250, 40}), r);
    EXPECT_EQ(DragLabel(r), "(200,100)");
    // A side of 10 pixels is refused and 11 accepted, whichever side it is.
    EXPECT_FALSE(IsCaptureSize(DragRect({0, 0}, {10, 50})));
    EXPECT_TRUE(IsCaptureSize(DragRect({0, 0}, {11, 50})));
    EXPECT_FALSE(IsCaptureSize(DragRect({0, 0}, {50, 10})));
    EXPECT_TRUE(IsCaptureSize(DragRect({0, 0}, {11, 11})));
}

TEST(CaptureCore, ScrollRangesAndPositions) {
    // A picture that fits with more than 60 pixels to spare has nothing to scroll.
    EXPECT_FALSE(ScrollRange(300, 400).has_value());
    EXPECT_FALSE(ScrollRange(339, 400).has_value());
    ASSERT_TRUE(ScrollRange(340, 400).has_value()); // exactly 60 to spare
    // A picture with exactly 60 pixels to spare does scroll, with these range values.
    EXPECT_EQ(ScrollRange(340, 400)->max, 200);
    EXPECT_EQ(ScrollRange(340, 400)->page, 20);
    EXPECT_EQ(ScrollRange(1024, 500)->max, 784);
    EXPECT_EQ(ScrollRange(1024, 500)->page, 78);
    EXPECT_EQ(ScrollRange(1029, 500)->page, 79); // 78.9 rounds up

    ScrollInfo s{3, 784, 78, 3};
    // setPos clamps into [3, maxPos]: 10000 becomes 707 and −5 becomes 3.
    EXPECT_EQ(s.maxPos(), 707);
    s.setPos(10000);
    EXPECT_EQ(s.pos, 707);
    s.setPos(-5);
    EXPECT_EQ(s.pos, 3);
    // These values leave no room to move, so setPos(40) stays at 3.
    ScrollInfo none{3, 3, 0, 3};
    none.setPos(40);
    EXPECT_EQ(none.pos, 3);
}

TEST(CaptureCore, PrintingFitsThePage) {
    // Only a picture wider than tall prints landscape; a square prints portrait.
    EXPECT_TRUE(PrintLandscape({400, 100}));
    EXPECT_FALSE(PrintLandscape({100, 400}));
    EXPECT_FALSE(PrintLandscape({100, 100}));
    // Wider than the page's proportions: the whole printable width.
    EXPECT_EQ(FitToPage({400, 100}, {1000, 700}), QSizeF(1000, 250));
    // Taller: the whole printable height.
    EXPECT_EQ(FitToPage({100, 400}, {700, 1000}), QSizeF(250, 1000));
    // An empty picture gives an empty size.
    EXPECT_TRUE(FitToPage({0, 0}, {700, 1000}).isEmpty());
}

TEST(CaptureCore, RecognizesTextOfLargeAndScreenSizedPictures) {
    const struct {
        QStringList lines;
        int size;
    } rows[] = {
        {{"Quick brown foxes jump", "over seven lazy dogs"}, 40},
        {{"Capture the region and recognize", "the words shown on the screen"}, 13},
        // Small screen text, read once enlarged.
        {{"Small letters of a crowded window", "are read after enlarging them"}, 9},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.size);
        std::atomic<int> progress{0};
        const RecognizeResult res =
            cRecognizer(&progress).Recognize(textPicture(r.lines, r.size), "eng", "English");
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(wordsOf(res.text), wordsOf(r.lines.join(' ')));
        EXPECT_EQ(res.firstWord, wordsOf(r.lines.first()).first());
        // The text is ASCII, so each character is one QString unit.
        EXPECT_EQ(res.charCount, res.text.size() - 1); // all but the final line end
        EXPECT_TRUE(res.text.endsWith('\n'));
        // Progress reaching 100 also shows the success path was taken.
        EXPECT_EQ(progress.load(), 100);
    }
}

TEST(CaptureCore, RecognizesPortugueseWithItsAccents) {
    // This needs the por data, and QString must keep the accents from UTF-8.
    const RecognizeResult res =
        cRecognizer().Recognize(textPicture({"A ligação não é fácil"}, 40), "por", "Portuguese");
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(wordsOf(res.text), (QStringList{"A", "ligação", "não", "é", "fácil"}));
}

TEST(CaptureCore, FailuresCarryADescription) {
    QImage blank(300, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const struct {
        const char* what;
        QImage image;
        QString code, name;
        QStringList inError;
    } rows[] = {
        {"no picture", QImage(), "eng", "English", {"no picture"}},
        {"blank picture", blank, "eng", "English", {"No character"}},
        {"language not installed",
         textPicture({"Hello"}, 40),
         "kor",
         "Korean",
         {"Korean", "tesseract-ocr-kor"}},
        {"no language", textPicture({"Hello"}, 40), "", "Klingon", {"Klingon"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const RecognizeResult res = cRecognizer().Recognize(r.image, r.code, r.name);
        EXPECT_FALSE(res.ok);
        // No failure carries text.
        EXPECT_TRUE(res.text.isEmpty());
        for (const QString& part : r.inError)
            EXPECT_TRUE(res.error.contains(part, Qt::CaseInsensitive)) << res.error.toStdString();
    }
}

TEST(CaptureCore, ACancelledRecognitionSaysSo) {
    // The flag is set before the call, so RecognizeHere stops at its first check. The call is
    // cancelled whether the thread or the polling caller sees it first.
    std::atomic<bool> cancel{true};
    const RecognizeResult res =
        cRecognizer(nullptr, &cancel).Recognize(textPicture({"Some words to read"}, 40), "eng", "English");
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.cancelled);
}

TEST(CaptureCore, SavesPicturesWholeOrNotAtAll) {
    const QString dir = TestHome::current()->work();
    QImage picture = textPicture({"Saved"}, 30);
    // One coloured pixel makes a greyscale save fail the comparison.
    picture.setPixel(0, 0, qRgb(200, 10, 30));
    // TIFF by default, 24-bit colour, read back the same.
    const QString tif = dir + "/shot.tif";
    QString error;
    ASSERT_TRUE(mImage::SaveImage(picture, tif, &error)) << error.toStdString();
    QImageReader reader(tif);
    EXPECT_EQ(reader.format(), "tiff");
    const QImage back = reader.read();
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);
    // Where ImageMagick is installed, identify confirms colour channels at 8 bits each.
    const QString identify = findProgram("identify");
    if (!identify.isEmpty()) {
        QProcess p;
        p.start(identify, {"-format", "%[channels] %z", tif});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "srgb 8");
    }
    EXPECT_EQ(mImage::FormatForName(dir + "/a.PNG"), "png");
    EXPECT_EQ(mImage::FormatForName(dir + "/a.jpeg"), "jpg");
    EXPECT_EQ(mImage::FormatForName(dir + "/noext"), "tiff");

    // No picture, or a folder that is not there: an error and no file.
    EXPECT_FALSE(mImage::SaveImage(QImage(), dir + "/none.tif", &error));
    EXPECT_TRUE(error.startsWith("Cannot save the image. "));
    EXPECT_FALSE(QFile::exists(dir + "/none.tif"));
    EXPECT_FALSE(mImage::SaveImage(picture, dir + "/missing/shot.tif", &error));
    EXPECT_TRUE(error.startsWith("Cannot save the image. "));
}

TEST(CaptureCore, LanguagesReadTogether) {
    // Combining drops duplicates and empties and splits codes that are already combined, keeping
    // first order.
    EXPECT_EQ(CombinedCode({"eng", "por"}), "eng+por");
    EXPECT_EQ(CombinedCode({"por", "eng", "por", ""}), "por+eng");
    EXPECT_EQ(CombinedCode({"eng+por", "por"}), "eng+por");
    EXPECT_EQ(LanguageNamesOfCode("eng+por"), "English + Portuguese");
    EXPECT_EQ(LanguageNameOfCode("xyz"), "xyz");

    // English words and Portuguese accents on one picture.
    const QImage page = textPicture({"The invoice said: ligação não é fácil"}, 40);
    const RecognizeResult both = cRecognizer().Recognize(page, "por+eng", "Portuguese + English");
    ASSERT_TRUE(both.ok) << both.error.toStdString();
    EXPECT_EQ(wordsOf(both.text), (QStringList{"The", "invoice", "said:", "ligação", "não", "é", "fácil"}));

    // A missing language in a combination is named with its package, not silently left out.
    const struct {
        const char* code;
        QStringList inError;
    } rows[] = {
        {"eng+kor", {"Korean (kor)", "package tesseract-ocr-kor."}},
        {"kor+eng", {"Korean (kor)", "package tesseract-ocr-kor."}},
        {"eng+kor+ell", {"Korean (kor), Greek (ell)", "packages tesseract-ocr-kor tesseract-ocr-ell."}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        const RecognizeResult res = cRecognizer().Recognize(page, r.code, LanguageNamesOfCode(r.code));
        EXPECT_FALSE(res.ok);
        for (const QString& part : r.inError)
            EXPECT_TRUE(res.error.contains(part)) << res.error.toStdString();
    }
}

namespace {

// Waits up to 30 seconds and returns whatever the tool printed, or nothing.
QString runTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(findProgram(tool), args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(CaptureCore, WritesPlainTextHocrAndSearchablePdf) {
    const QStringList lines = {"Searchable words in a file", "second line here"};
    const QImage page = textPicture(lines, 30);
    const QStringList expected = wordsOf(lines.join(' '));
    const QString dir = TestHome::current()->work();
    const struct {
        OcrFormat format;
        const char* extension;
    } rows[] = {{OcrFormat::Text, "txt"}, {OcrFormat::Hocr, "hocr"}, {OcrFormat::Pdf, "pdf"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.extension);
        const OcrFile file{r.format, dir + "/out-" + r.extension};
        const RecognizeResult res = cRecognizer().Recognize(page, "eng", "English", &file);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        // The written name is the base plus the format's extension, and FormatForName maps it
        // back.
        EXPECT_EQ(res.file, file.outputBase + "." + r.extension);
        EXPECT_EQ(cRecognizer::FormatForName(res.file), r.format);
        const QByteArray data = readFile(res.file);
        switch (r.format) {
        case OcrFormat::Text:
            EXPECT_EQ(wordsOf(QString::fromUtf8(data)), expected);
            break;
        case OcrFormat::Hocr: {
            // One element per word, carrying its box.
            const QString html = QString::fromUtf8(data);
            // The hOCR renderer marks each word with class='ocrx_word', so the count must equal
            // the words drawn.
            EXPECT_EQ(html.count("class='ocrx_word'"), expected.size());
            for (const QString& w : expected)
                EXPECT_TRUE(html.contains(">" + w + "<")) << w.toStdString();
            break;
        }
        case OcrFormat::Pdf: {
            EXPECT_TRUE(data.startsWith("%PDF-"));
            // The text layer is checked only where pdftotext is installed.
            if (findProgram("pdftotext").isEmpty())
                break;
            // The text layer, found where the words are drawn.
            EXPECT_EQ(wordsOf(runTool("pdftotext", {"-raw", res.file, "-"})), expected);
            const QString bbox = runTool("pdftotext", {"-bbox", res.file, "-"});
            // The -bbox output gives each word with its position, proving the text layer holds
            // positioned words.
            EXPECT_TRUE(bbox.contains(">Searchable</word>"));
            break;
        }
        }
    }
    EXPECT_FALSE(cRecognizer::FormatForName("a.doc").has_value());
    // A folder that is not there: an error, no file.
    const OcrFile nowhere{OcrFormat::Pdf, dir + "/missing/out"};
    const RecognizeResult res = cRecognizer().Recognize(page, "eng", "English", &nowhere);
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.error.startsWith("Cannot write the file")) << res.error.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere.outputBase + ".pdf"));
}

namespace {

QImage longPage() {
    // Thirty long lines keep the recogniser busy long enough for a cancel to land mid-work.
    return textPicture(QStringList(30, "A long page of words to keep the recogniser busy"), 30);
}

// The entries of a folder, hidden ones included.
QStringList entriesOf(const QString& dir) {
    // Hidden entries are listed so that dot-named leftovers would show.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(CaptureCore, AJobWritesItsFileWholeOrNotAtAll) {
    const QString dir = TestHome::current()->work() + "/out";
    QDir().mkpath(dir);
    // The older file must survive a cancel and be replaced by a completed job.
    writeFile(dir + "/result.pdf", "an older file\n");
    cOcrJobs* jobs = cOcrJobs::Instance();

    // Done: the file is there under its name, and nothing else is.
    cOcrJob::Request req{textPicture({"Whole file"}, 40), "eng", "English", dir + "/result.pdf",
                         OcrFormat::Pdf};
    cOcrJob* job = jobs->Create(req);
    QSignalSpy finished(job, &cOcrJob::Finished);
    job->Start();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(job->state(), cOcrJob::State::Done) << job->Result().error.toStdString();
    EXPECT_EQ(job->Result().file, dir + "/result.pdf");
    EXPECT_TRUE(readFile(dir + "/result.pdf").startsWith("%PDF-"));
    // An ended job removes itself from the list.
    EXPECT_TRUE(waitUntil([&] { return jobs->Jobs().isEmpty(); }));
    EXPECT_EQ(entriesOf(dir), QStringList{"result.pdf"});

    // Cancelled while it runs: at once for its watchers, the worker stops, the old file
    // stays as it was and nothing is left beside it.
    writeFile(dir + "/result.pdf", "an older file\n");
    req.image = longPage();
    std::vector<cOcrJob::State> seen;
    job = jobs->Create(req);
    QPointer<cOcrJob> watched = job;
    QObject::connect(job, &cOcrJob::Finished, [&] { seen.push_back(watched->state()); });
    job->Start();
    // Waiting for progress makes the cancel land during recognition, not before it.
    ASSERT_TRUE(waitUntil([&] { return job->Progress() > 0; }, 60000));
    job->Cancel();
    // Finished has been delivered from inside Cancel, with no event loop run in between.
    ASSERT_EQ(seen.size(), 1u); // before any event ran
    EXPECT_EQ(seen[0], cOcrJob::State::Cancelled);
    EXPECT_TRUE(job->Result().cancelled);
    // The QPointer clears when the job is deleted after its worker ended.
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }, 30000)); // the worker ended
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(readFile(dir + "/result.pdf"), "an older file\n");
    EXPECT_EQ(entriesOf(dir), QStringList{"result.pdf"});

    // A folder that cannot be written: failed before any work.
    req.outputPath = TestHome::current()->work() + "/missing/result.pdf";
    job = jobs->Create(req);
    QSignalSpy failed(job, &cOcrJob::Finished);
    job->Start();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(job->state(), cOcrJob::State::Failed);
    EXPECT_TRUE(job->Result().error.contains("missing/result.pdf"));
}

TEST(CaptureCore, ShuttingDownStopsRunningJobsAndLeavesNoFile) {
    const QString dir = TestHome::current()->work() + "/out";
    QDir().mkpath(dir);
    cOcrJobs* jobs = cOcrJobs::Instance();
    cOcrJob* job = jobs->Create({longPage(), "eng", "English", dir + "/page.hocr", OcrFormat::Hocr});
    QSignalSpy finished(job, &cOcrJob::Finished);
    job->Start();
    ASSERT_TRUE(waitUntil([&] { return job->Progress() > 0; }, 60000));
    // Shutdown cancels and waits, so Finished came once, the list is empty and no partial hOCR
    // file remains.
    jobs->Shutdown();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(jobs->Jobs().isEmpty());
    EXPECT_TRUE(entriesOf(dir).isEmpty());
    // Nothing new starts once the program ends.
    cOcrJob* late = jobs->Create({longPage(), "eng", "English", {}, OcrFormat::Text});
    // After shutdown, Create gives a job that is already cancelled.
    EXPECT_EQ(late->state(), cOcrJob::State::Cancelled);
}

TEST(CaptureCore, ACancelGivesUpTheRecognitionWhereverItIs) {
    // At its start (tesseract's page layout, which has no cancel check), in the middle and
    // late: each call returns as cancelled, with no text; the recognitions given up end
    // by themselves.
    const QImage page = longPage();
    // The delays range from the start (layout, with no cancel check) to late in recognition.
    for (int delayMs : {0, 30, 400, 1500}) {
        SCOPED_TRACE(delayMs);
        std::atomic<bool> cancel{false};
        std::atomic<int> progress{0};
        RecognizeResult r;
        // Recognize blocks, so it runs in a thread while this one sets the flag.
        std::thread worker([&] { r = cRecognizer(&progress, &cancel).Recognize(page, "eng", "English"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        cancel = true;
        // join returns within about one poll of the flag being set, even while tesseract runs on.
        worker.join();
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.text.isEmpty());
    }
    // The detached recognitions get up to two minutes to end, after which none is counted.
    EXPECT_TRUE(cRecognizer::WaitForAbandoned(120000));
    EXPECT_EQ(cRecognizer::Abandoned(), 0);
    // Not cancelled, the same call reads the page.
    std::atomic<bool> never{false};
    // A flag that is never set still takes the threaded path and must give the full text.
    const RecognizeResult whole =
        cRecognizer(nullptr, &never).Recognize(textPicture({"Words to read"}, 40), "eng", "English");
    EXPECT_TRUE(whole.ok) << whole.error.toStdString();
    EXPECT_EQ(whole.text, "Words to read\n");
}
