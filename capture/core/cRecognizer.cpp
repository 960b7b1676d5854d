/*
 * Recognises the text of a QImage through tesseract, either on the calling thread or, when a
 * cancel flag is given, on a detached thread that the caller polls. RecognizeHere does the work in
 * order: it checks the picture and the languages, converts the picture to a leptonica Pix, loads
 * the languages and names every missing one, measures the text lines to choose an enlargement,
 * recognises through a progress and cancel hook, trims the text and may render a file. Recognize
 * wraps it in a shared Run, so a caller that gives up after a cancel returns at once while the
 * thread ends alone. Those threads are counted globally, so the program can wait for them at its
 * end.
 */
#include "cRecognizer.h"

#include "OcrLanguages.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <leptonica/allheaders.h>
#include <memory>
#include <mutex>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/pageiterator.h>
#include <tesseract/renderer.h>
#include <thread>
#include <vector>

namespace {

// Screen text is small for the recogniser, which reads best at about 30 pixels per
// line: pictures are enlarged up to twice, as far as a budget of pixels allows.
constexpr double kPixelBudget = 24e6;
constexpr int kMaxScale = 2;

// This is the largest whole factor whose squared area stays within the budget, clamped to 1..2. A
// 1920×1080 picture has about 2.07 million pixels, and sqrt(24e6 / 2.07e6) ≈ 3.4 is clamped to 2.
// A 4000×4000 picture has 16 million, and sqrt(1.5) ≈ 1.22 truncates to 1.
int enlargement(QSize size) {
    const double pixels = double(size.width()) * size.height();
    return std::clamp(int(std::sqrt(kPixelBudget / pixels)), 1, kMaxScale);
}

// Text lines at least this high (in pixels, descenders included) are read as they are.
constexpr int kSmallLine = 12;

// The median height of the text lines the recogniser finds on its image (0 for none).
int MedianLineHeight(tesseract::TessBaseAPI* api) {
    // The iterator comes from layout analysis of the image last given to SetImage; the null check
    // covers a layout that yields no iterator.
    std::unique_ptr<tesseract::PageIterator> it(api->AnalyseLayout());
    std::vector<int> heights;
    if (it) {
        do {
            int left, top, right, bottom;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                heights.push_back(bottom - top);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    if (heights.empty())
        return 0;
    // nth_element places only the middle element, with no full sort; with an even count it takes
    // the upper middle, so {10, 12, 14, 20} gives 14.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// This bundles tesseract's progress descriptor with the caller's atomics; cancel_this points at
// the whole Monitor so cancelHook can reach both.
struct Monitor {
    tesseract::ETEXT_DESC desc;
    std::atomic<int>* progress = nullptr;
    std::atomic<bool>* cancel = nullptr;
};

// Called by the recogniser between words, on its own thread.
bool cancelHook(void* self, int) {
    // Copies the descriptor's progress to the caller's counter. It returns true, which asks
    // tesseract to stop, once the cancel flag is set.
    auto* m = static_cast<Monitor*>(self);
    if (m->progress)
        m->progress->store(m->desc.progress);
    return m->cancel && m->cancel->load();
}

struct TessDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        // End releases the recogniser's loaded data before deletion. Held in a unique_ptr, this
        // runs on every early return of RecognizeHere.
        api->End();
        delete api;
    }
};

struct PixDeleter {
    // pixDestroy takes the pointer's address and clears it, so the Pix is freed on every return
    // path.
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The picture as the recogniser's 32-bit colour, transparency put on white.
PixPtr toPix(const QImage& image) {
    const QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A null Pix from here is reported by RecognizeHere as a picture too large to recognise.
    PixPtr pix(pixCreate(src.width(), src.height(), 32));
    if (!pix)
        return {};
    // Pixels stay 32-bit words but are marked as three samples, so the low byte is not read as
    // alpha.
    pixSetSpp(pix.get(), 3);
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        // Rows are wpl words apart; the qsizetype product keeps the offset wide on tall pictures.
        l_uint32* out = data + qsizetype(y) * wpl;
        for (int x = 0; x < src.width(); ++x) {
            const QRgb p = in[x];
            // Premultiplied channels never exceed alpha, so adding 255 − alpha composites onto
            // white without passing 255. Half-transparent black (alpha 128, colour 0) becomes 127
            // grey; opaque pixels are unchanged.
            const int white = 255 - qAlpha(p);
            // Leptonica's 32-bit layout holds red in the top byte, then green, then blue.
            out[x] = (l_uint32(qRed(p) + white) << 24) | (l_uint32(qGreen(p) + white) << 16) |
                     (l_uint32(qBlue(p) + white) << 8) | 0xff;
        }
    }
    return pix;
}

// The renderer appends its own extension to outputBase. The PDF renderer also gets the data path,
// and false keeps the picture under the text layer. An unlisted format returns no renderer, which
// Recognize reports as a write failure.
std::unique_ptr<tesseract::TessResultRenderer> rendererFor(const OcrFile& file, tesseract::TessBaseAPI* api) {
    const QByteArray base = QFile::encodeName(file.outputBase);
    switch (file.format) {
    case OcrFormat::Text:
        return std::make_unique<tesseract::TessTextRenderer>(base.constData());
    case OcrFormat::Hocr:
        return std::make_unique<tesseract::TessHOcrRenderer>(base.constData());
    case OcrFormat::Pdf:
        return std::make_unique<tesseract::TessPDFRenderer>(base.constData(), api->GetDatapath(), false);
    }
    return {};
}

// With one language the user's chosen name is used, otherwise each code's own name. Missing {kor,
// ell} gives "Korean (kor), Greek (ell)" and the plural "packages" followed by both package names.
QString missingLanguagesError(const QStringList& missing, const QString& languageName, bool single) {
    QStringList named, packages;
    for (const QString& code : missing) {
        named << QStringLiteral("%1 (%2)").arg(single ? languageName : LanguageNameOfCode(code), code);
        packages << TesseractPackage(code);
    }
    return QStringLiteral("The recognition data for %1 is not installed. Install the package%2 %3.")
        .arg(named.join(QStringLiteral(", ")), packages.size() > 1 ? QStringLiteral("s") : QString(),
             packages.join(' '));
}

} // namespace

QString cRecognizer::Extension(OcrFormat format) {
    // Text, and any value not listed, falls through to "txt".
    switch (format) {
    case OcrFormat::Hocr:
        return QStringLiteral("hocr");
    case OcrFormat::Pdf:
        return QStringLiteral("pdf");
    case OcrFormat::Text:
        break;
    }
    return QStringLiteral("txt");
}

std::optional<OcrFormat> cRecognizer::FormatForName(const QString& path) {
    // The suffix is lowered, so "A.PDF" is PDF; "html" and "htm" also ask for hOCR. Any other
    // suffix, such as "doc", gives nullopt.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "txt" || ext == "text")
        return OcrFormat::Text;
    if (ext == "hocr" || ext == "html" || ext == "htm")
        return OcrFormat::Hocr;
    if (ext == "pdf")
        return OcrFormat::Pdf;
    return std::nullopt;
}

namespace {

// What a caller and its recognition thread share; the thread holds it too, so a caller
// that has returned after a cancel leaves nothing dangling.
struct Run {
    // m guards finished, abandoned and result; progress and cancel are atomics read without it.
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false; // the caller returned without the result
    RecognizeResult result;
    std::atomic<int> progress{0};
    std::atomic<bool> cancel{false};
};

// Recognitions abandoned after a cancel and still running.
std::mutex g_abandonedMutex;
std::condition_variable g_abandonedEnded;
// The caller raises this while holding run->m, after setting abandoned. The thread lowers it only
// after seeing abandoned under the same lock, so every decrement follows its increment.
int g_abandoned = 0;

// How often a waiting caller looks at its cancel flag and passes the progress on.
constexpr auto kPoll = std::chrono::milliseconds(20);

} // namespace

int cRecognizer::Abandoned() {
    std::lock_guard lock(g_abandonedMutex);
    return g_abandoned;
}

bool cRecognizer::WaitForAbandoned(int ms) {
    std::unique_lock lock(g_abandonedMutex);
    // The predicate form returns its own value at the end: true as soon as the count is zero (at
    // once if none ran), false when ms pass first.
    return g_abandonedEnded.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_abandoned == 0; });
}

RecognizeResult cRecognizer::Recognize(const QImage& image, const QString& code, const QString& languageName,
                                       const OcrFile* file) const {
    // Without a cancel flag there is nothing to give up early, so the work runs on the calling
    // thread.
    if (!m_cancel)
        return RecognizeHere(image, code, languageName, file);
    auto run = std::make_shared<Run>();
    // The file is copied because a caller that returns after a cancel may take its OcrFile with it
    // while the detached thread still needs it.
    std::optional<OcrFile> ownFile;
    if (file)
        ownFile = *file;
    // The lambda holds run by shared_ptr and captures the other arguments by value. Its own
    // cRecognizer points at run's atomics, not the caller's, which may be gone before it ends.
    std::thread([run, image, code, languageName, ownFile] {
        RecognizeResult r = cRecognizer(&run->progress, &run->cancel)
                                .RecognizeHere(image, code, languageName, ownFile ? &*ownFile : nullptr);
        // The result and the abandoned check share run->m with the caller, so a late result is
        // either awaited or dropped, never half read.
        std::lock_guard lock(run->m);
        run->result = std::move(r);
        run->finished = true;
        run->done.notify_all();
        if (run->abandoned) {
            std::lock_guard count(g_abandonedMutex);
            --g_abandoned;
            g_abandonedEnded.notify_all();
        }
    }).detach();
    std::unique_lock lock(run->m);
    // wait_for returns false on each 20 ms timeout without a result; the body then forwards
    // progress and checks the caller's flag.
    while (!run->done.wait_for(lock, kPoll, [&] { return run->finished; })) {
        if (m_progress)
            m_progress->store(run->progress.load());
        // The thread's flag is set so tesseract's hook stops it. The call is then counted as
        // abandoned and returns at once, and the thread's later result is dropped.
        if (cancelled()) {
            run->cancel = true;
            run->abandoned = true;
            {
                std::lock_guard count(g_abandonedMutex);
                ++g_abandoned;
            }
            RecognizeResult r;
            r.cancelled = true;
            r.error = QStringLiteral("The recognition was cancelled.");
            return r;
        }
    }
    if (m_progress)
        m_progress->store(run->progress.load());
    return run->result;
}

RecognizeResult cRecognizer::RecognizeHere(const QImage& image, const QString& code,
                                           const QString& languageName, const OcrFile* file) const {
    RecognizeResult r;
    auto wasCancelled = [&] {
        r.cancelled = true;
        r.error = QStringLiteral("The recognition was cancelled.");
        return r;
    };
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        r.error = QStringLiteral("There is no picture to recognize.");
        return r;
    }
    // SkipEmptyParts makes "" and "+" give no codes, which is reported with languageName;
    // "eng++por" gives eng and por.
    const QStringList codes = code.split('+', Qt::SkipEmptyParts);
    if (codes.isEmpty()) {
        r.error = QStringLiteral("No recognition language is known for %1.").arg(languageName);
        return r;
    }
    // The hook only works inside Recognize, so the flag is checked between the steps around it as
    // well.
    if (cancelled())
        return wasCancelled();

    PixPtr pix = toPix(image);
    if (!pix) {
        r.error = QStringLiteral("The picture is too large to recognize.");
        return r;
    }
    if (cancelled())
        return wasCancelled();

    std::unique_ptr<tesseract::TessBaseAPI, TessDeleter> api(new tesseract::TessBaseAPI);
    // A null data path makes tesseract use its default data location; 0 means success.
    const int init = api->Init(nullptr, codes.join('+').toUtf8().constData());
    // A language whose data is missing is left out of a combination: name every one.
    QStringList missing = codes;
    // A failed Init leaves every code missing. Otherwise each loaded language is removed, so for
    // "eng+kor" without kor data only kor remains.
    if (init == 0) {
        std::vector<std::string> loaded;
        api->GetLoadedLanguagesAsVector(&loaded);
        for (const std::string& l : loaded)
            missing.removeAll(QString::fromStdString(l));
    }
    if (!missing.isEmpty()) {
        r.error = missingLanguagesError(missing, languageName, codes.size() == 1);
        return r;
    }
    if (cancelled())
        return wasCancelled();
    api->SetImage(pix.get());
    api->SetSourceResolution(96);
    // Small screen text is read far better enlarged; text of ordinary size is read as it
    // is, which is four times less work. The recogniser's own line finding tells them apart.
    int scale = enlargement(image.size());
    // Line finding runs on the unenlarged Pix set just above. A median of 15 pixels drops the
    // factor to 1, while 10, or 0 when no line is found, keeps it.
    if (scale > 1 && MedianLineHeight(api.get()) >= kSmallLine)
        scale = 1;
    if (cancelled())
        return wasCancelled();
    if (scale > 1) {
        // Scaling from the original picture by a whole factor turns 400×100 into 800×200.
        const QImage larger =
            image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pix = toPix(larger);
        if (!pix) {
            r.error = QStringLiteral("The picture is too large to recognize.");
            return r;
        }
        api->SetImage(pix.get());
        // The resolution grows with the factor, so the recogniser sees the same text size as at
        // scale 1.
        api->SetSourceResolution(96 * scale);
    }

    // monitor lives in this frame through the whole Recognize call, as the hook's cancel_this
    // pointer requires.
    Monitor monitor;
    monitor.progress = m_progress;
    monitor.cancel = m_cancel;
    monitor.desc.cancel = &cancelHook;
    monitor.desc.cancel_this = &monitor;
    const int rc = api->Recognize(&monitor.desc);
    // A stop through the hook is reported as a cancel, whatever rc says.
    if (cancelled())
        return wasCancelled();
    if (rc != 0) {
        r.error = QStringLiteral("The recognition failed.");
        return r;
    }
    // GetUTF8Text hands over a new[] array, owned here by unique_ptr<char[]>.
    std::unique_ptr<char[]> utf8(api->GetUTF8Text());
    QString text = utf8 ? QString::fromUtf8(utf8.get()) : QString();
    // Lines end in "\n"; the recogniser adds blank lines after blocks and a form feed
    // after the page, which are dropped at the end.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    // Built once; the words serve the empty check and firstWord.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        r.error = QStringLiteral("No character was recognized on the picture.");
        return r;
    }
    if (cancelled())
        return wasCancelled();
    if (file) {
        // This is the name the renderer writes, kept so it can be removed or returned.
        const QString path = file->outputBase + '.' + Extension(file->format);
        auto renderer = rendererFor(*file, api.get());
        // The chain stops at the first failure; happy() is checked before and after, since the
        // renderer reports open and write trouble through it.
        const bool written =
            renderer && renderer->happy() &&
            renderer->BeginDocument(QFileInfo(path).completeBaseName().toUtf8().constData()) &&
            renderer->AddImage(api.get()) && renderer->EndDocument() && renderer->happy();
        renderer.reset(); // closes the file
        if (cancelled()) {
            // Removing comes after reset, once the renderer has closed the file.
            QFile::remove(path);
            return wasCancelled();
        }
        if (!written) {
            QFile::remove(path);
            r.error = QStringLiteral("Cannot write the file ") + path;
            return r;
        }
        r.file = path;
    }
    r.ok = true;
    // Trailing whitespace was cut, so one "\n" ends the text. charCount omits that "\n", and
    // toUcs4 counts a character outside the BMP as one.
    r.text = text + '\n';
    r.charCount = int(text.toUcs4().size());
    r.firstWord = words.first();
    // Progress reaches 100 only on success.
    if (m_progress)
        m_progress->store(100);
    return r;
}
