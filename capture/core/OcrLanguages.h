#pragma once
// The recognition languages of the language list, in list order: the name shown, the
// language value the list hands to the recogniser, and the recogniser's data name.
#include <QLocale>
#include <QString>
#include <array>

struct OcrLanguage {
    const char* name;
    int value;
    const char* code; // tesseract's language data name; empty for the system's language
};

const std::array<OcrLanguage, 22>& OcrLanguages();

// The list entry of a language value (nullptr when no entry has it).
const OcrLanguage* OcrLanguageByValue(int value);

// The tesseract language of a list value. "Sysdefault" (2048) follows the given locale
// and falls back to English for languages the list does not know; unknown values give "".
QString TesseractCode(int value, const QLocale& system = QLocale::system());

// The Debian package that installs a tesseract language ("chi_sim" -> "tesseract-ocr-chi-sim").
QString TesseractPackage(const QString& code);
