#pragma once
// Character recognition of a picture held in memory, through tesseract. One call is
// one recognition; it may run on any thread and touches no window.
#include <QImage>
#include <QString>
#include <atomic>

struct RecognizeResult {
    bool ok = false;
    QString text;      // the recognised text, lines ended by "\n"
    int charCount = 0; // characters of text
    QString firstWord;
    QString error; // the description of a failure
    bool cancelled = false;
};

class cRecognizer {
public:
    // progress (0-100) and cancel may be watched and set from another thread.
    explicit cRecognizer(std::atomic<int>* progress = nullptr, std::atomic<bool>* cancel = nullptr)
        : m_progress(progress), m_cancel(cancel) {}

    // Recognises the text of image in the tesseract language code; languageName is
    // the name the user chose, used in messages.
    RecognizeResult Recognize(const QImage& image, const QString& code, const QString& languageName) const;

private:
    std::atomic<int>* m_progress;
    std::atomic<bool>* m_cancel;
};
