/*
 * A fixed table of 22 recognition languages, built once on first use, ties each list value to a
 * tesseract data name, and lookups scan it in order. The Sysdefault value has no code of its own
 * and is resolved from a locale instead. The string helpers turn codes into package names,
 * '+'-joined combinations and readable names.
 */
#include "OcrLanguages.h"

namespace {
// The value of the one entry with an empty code; TesseractCode tests for it before the table
// lookup, which would otherwise return that empty code.
constexpr int kSysDefault = 2048;
}

const std::array<OcrLanguage, 22>& OcrLanguages() {
    // A function-local static, so the pointers OcrLanguageByValue returns stay valid for the rest
    // of the program.
    static const std::array<OcrLanguage, 22> list = {{
        {"English", 9, "eng"},
        {"Korean", 18, "kor"},
        {"Japanese", 17, "jpn"},
        {"Spanish", 10, "spa"},
        {"French", 12, "fra"},
        {"German", 7, "deu"},
        {"Russian", 25, "rus"},
        {"Chinese_simplified", 2052, "chi_sim"},
        {"Chinese_traditional", 1028, "chi_tra"},
        {"Czech", 5, "ces"},
        {"Danish", 6, "dan"},
        {"Dutch", 19, "nld"},
        {"Finnish", 11, "fin"},
        {"Greek", 8, "ell"},
        {"Hungarian", 14, "hun"},
        {"Italian", 16, "ita"},
        {"Norwegian", 20, "nor"},
        {"Polish", 21, "pol"},
        {"Portuguese", 22, "por"},
        {"Swedish", 29, "swe"},
        {"Turkish", 31, "tur"},
        {"Sysdefault", kSysDefault, ""},
    }};
    return list;
}

const OcrLanguage* OcrLanguageByValue(int value) {
    for (const OcrLanguage& l : OcrLanguages())
        if (l.value == value)
            return &l;
    return nullptr;
}

static QString codeForLocale(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Korean:
        return "kor";
    case QLocale::Japanese:
        return "jpn";
    case QLocale::Spanish:
        return "spa";
    case QLocale::French:
        return "fra";
    case QLocale::German:
        return "deu";
    case QLocale::Russian:
        return "rus";
    case QLocale::Chinese:
        // Chinese splits by script or territory: a Traditional-script locale, or one in Taiwan or
        // Hong Kong, gives chi_tra, and every other Chinese locale gives chi_sim.
        return locale.script() == QLocale::TraditionalChineseScript ||
                       locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
                   ? "chi_tra"
                   : "chi_sim";
    case QLocale::Czech:
        return "ces";
    case QLocale::Danish:
        return "dan";
    case QLocale::Dutch:
        return "nld";
    case QLocale::Finnish:
        return "fin";
    case QLocale::Greek:
        return "ell";
    case QLocale::Hungarian:
        return "hun";
    case QLocale::Italian:
        return "ita";
    case QLocale::NorwegianBokmal:
    case QLocale::NorwegianNynorsk:
        return "nor";
    case QLocale::Polish:
        return "pol";
    case QLocale::Portuguese:
        return "por";
    case QLocale::Swedish:
        return "swe";
    case QLocale::Turkish:
        return "tur";
    // English and every language without a case of its own fall to eng.
    default:
        return "eng";
    }
}

QString TesseractCode(int value, const QLocale& system) {
    if (value == kSysDefault)
        return codeForLocale(system);
    const OcrLanguage* l = OcrLanguageByValue(value);
    return l ? QString::fromLatin1(l->code) : QString();
}

QString TesseractPackage(const QString& code) {
    return QStringLiteral("tesseract-ocr-") + code.toLower().replace('_', '-');
}

QString CombinedCode(const QStringList& codes) {
    QStringList out;
    for (const QString& c : codes)
        for (const QString& part : c.split('+', Qt::SkipEmptyParts))
            if (!out.contains(part))
                out << part;
    return out.join('+');
}

QString LanguageNameOfCode(const QString& code) {
    for (const OcrLanguage& l : OcrLanguages())
        if (code == QLatin1String(l.code) && *l.code)
            return QString::fromLatin1(l.name);
    return code;
}

QString LanguageNamesOfCode(const QString& combined) {
    QStringList names;
    for (const QString& part : combined.split('+', Qt::SkipEmptyParts))
        names << LanguageNameOfCode(part);
    return names.join(QStringLiteral(" + "));
}
