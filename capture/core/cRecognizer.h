#pragma once
// Character recognition of a picture held in memory, through tesseract. One call is
// one recognition; it may run on any thread and touches no window.
#include <QImage>
#include <QString>
#include <atomic>
#include <optional>

// What a recognition may also write: plain text, hOCR or a PDF with the picture and
// its text laid over it (searchable), each by tesseract's own renderer.
enum class OcrFormat { Text, Hocr, Pdf };

struct OcrFile {
    OcrFormat format = OcrFormat::Text;
    // The renderer writes outputBase + "." + the format's extension.
    QString outputBase;
};

struct RecognizeResult {
    bool ok = false;
    QString text;      // the recognised text, lines ended by "\n"
    int charCount = 0; // characters of text
    QString firstWord;
    QString error; // the description of a failure
    bool cancelled = false;
    QString file; // the file written for an OcrFile request
};

class cRecognizer {
public:
    // progress (0-100) and cancel may be watched and set from another thread.
    explicit cRecognizer(std::atomic<int>* progress = nullptr, std::atomic<bool>* cancel = nullptr)
        : m_progress(progress), m_cancel(cancel) {}

    // Recognises the text of image in the tesseract language code ("eng", or several
    // read together: "eng+por"); languageName is the name the user chose, used in
    // messages. With file, the renderer of its format also writes the result there.
    // With a cancel flag the recognition runs on a thread of its own and a cancel returns
    // within a few tens of milliseconds: tesseract's layout pass has no cancel check, so
    // the thread is left to end by itself at its next check and its result is dropped.
    RecognizeResult Recognize(const QImage& image, const QString& code, const QString& languageName,
                              const OcrFile* file = nullptr) const;

    // Recognitions left to end by themselves after a cancel, still running.
    static int Abandoned();
    // Waits up to ms for them to end (when the program ends); true when none is left.
    static bool WaitForAbandoned(int ms);

    // "txt", "hocr", "pdf".
    static QString Extension(OcrFormat format);
    // The format a file name asks for by its extension (".txt", ".hocr"/".html", ".pdf").
    static std::optional<OcrFormat> FormatForName(const QString& path);

private:
    bool cancelled() const { return m_cancel && m_cancel->load(); }
    RecognizeResult RecognizeHere(const QImage& image, const QString& code, const QString& languageName,
                                  const OcrFile* file) const;

    std::atomic<int>* m_progress;
    std::atomic<bool>* m_cancel;
};
