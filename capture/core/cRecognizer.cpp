#include "cRecognizer.h"

#include "OcrLanguages.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

namespace {

// Screen text is small for the recogniser, which reads best at about 30 pixels per
// line: pictures are enlarged up to twice, as far as a budget of pixels allows.
constexpr double kPixelBudget = 24e6;
constexpr int kMaxScale = 2;

int enlargement(QSize size) {
    const double pixels = double(size.width()) * size.height();
    return std::clamp(int(std::sqrt(kPixelBudget / pixels)), 1, kMaxScale);
}

struct Monitor {
    tesseract::ETEXT_DESC desc;
    std::atomic<int>* progress = nullptr;
    std::atomic<bool>* cancel = nullptr;
};

// Called by the recogniser between words, on its own thread.
bool cancelHook(void* self, int) {
    auto* m = static_cast<Monitor*>(self);
    if (m->progress)
        m->progress->store(m->desc.progress);
    return m->cancel && m->cancel->load();
}

struct TessDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};

} // namespace

RecognizeResult cRecognizer::Recognize(const QImage& image, const QString& code,
                                       const QString& languageName) const {
    RecognizeResult r;
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        r.error = QStringLiteral("There is no picture to recognize.");
        return r;
    }
    if (code.isEmpty()) {
        r.error = QStringLiteral("No recognition language is known for %1.").arg(languageName);
        return r;
    }
    // The recogniser takes 24-bit colour; a picture with transparency is put on white.
    QImage rgb(image.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < src.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            uchar* out = rgb.scanLine(y);
            for (int x = 0; x < src.width(); ++x) {
                const QRgb p = in[x];
                const int a = qAlpha(p);
                out[3 * x] = uchar(qRed(p) + 255 - a);
                out[3 * x + 1] = uchar(qGreen(p) + 255 - a);
                out[3 * x + 2] = uchar(qBlue(p) + 255 - a);
            }
        }
    }
    const int scale = enlargement(rgb.size());
    if (scale > 1)
        rgb = rgb.scaled(rgb.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    std::unique_ptr<tesseract::TessBaseAPI, TessDeleter> api(new tesseract::TessBaseAPI);
    if (api->Init(nullptr, code.toUtf8().constData()) != 0) {
        r.error = QStringLiteral("The recognition data for %1 (%2) is not installed. "
                                 "Install the package %3.")
                      .arg(languageName, code, TesseractPackage(code));
        return r;
    }
    api->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    api->SetSourceResolution(96 * scale);

    Monitor monitor;
    monitor.progress = m_progress;
    monitor.cancel = m_cancel;
    monitor.desc.cancel = &cancelHook;
    monitor.desc.cancel_this = &monitor;
    const int rc = api->Recognize(&monitor.desc);
    if (m_cancel && m_cancel->load()) {
        r.cancelled = true;
        r.error = QStringLiteral("The recognition was cancelled.");
        return r;
    }
    if (rc != 0) {
        r.error = QStringLiteral("The recognition failed.");
        return r;
    }
    std::unique_ptr<char[]> utf8(api->GetUTF8Text());
    QString text = utf8 ? QString::fromUtf8(utf8.get()) : QString();
    // Lines end in "\n"; the recogniser adds blank lines after blocks and a form feed
    // after the page, which are dropped at the end.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        r.error = QStringLiteral("No character was recognized on the picture.");
        return r;
    }
    r.ok = true;
    r.text = text + '\n';
    r.charCount = int(text.toUcs4().size());
    r.firstWord = words.first();
    if (m_progress)
        m_progress->store(100);
    return r;
}
