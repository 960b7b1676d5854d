#pragma once
// The recognition languages of the language list, in list order: the name shown, the
// language value the list hands to the recogniser, and the recogniser's data name.
#include <QLocale>
#include <QString>
#include <QStringList>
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

// The languages read together: the first code, then the others in their order, each once,
// joined as tesseract takes them ("eng+por"). Empty codes are left out.
QString CombinedCode(const QStringList& codes);
// The list name of a tesseract language ("por" -> "Portuguese"); the code when the list has none.
QString LanguageNameOfCode(const QString& code);
// The names of the languages of a combined code, for messages ("English + Portuguese").
QString LanguageNamesOfCode(const QString& combined);
