#include "encode/mmEncrypt.h"

#include "encode/cEncode.h"

#include <QCoreApplication>

namespace {

// Only the digits 0, 1, 6 and 7 are used: XOR with any Base64 character then never
// gives CR or LF, so a scrambled password never holds a line end.
const char kBuiltInKey[] = "1706107-716017";

// The characters a scrambled text is made of before the key step: Base64 of the
// escaped password, where every byte is "=" and two upper-case hexadecimal digits.
const QString& scrambledAlphabet() {
    static const QString alphabet = [] {
        QString chars;
        for (int b = 0; b < 256; ++b)
            for (char c :
                 QByteArray("=" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0')).toBase64())
                if (!chars.contains(QLatin1Char(c)))
                    chars += QLatin1Char(c);
        return chars;
    }();
    return alphabet;
}

QString tr(const char* text) {
    return QCoreApplication::translate("mmEncrypt", text);
}

} // namespace

QString DefaultScrambleKey() {
    return QString::fromLatin1(kBuiltInKey);
}

QString ScrambleKeyProblem(const QString& key) {
    if (key.isEmpty())
        return tr("The scramble key is empty.");
    for (QChar ch : key) {
        const char16_t k = ch.unicode();
        if (k < 0x20 || k > 0x7e)
            return tr("The scramble key may hold only printable ASCII characters.");
        // A character c of the scrambled text becomes c XOR k (c itself when c == k): it is
        // CR or LF exactly when c is k XOR CR or k XOR LF; NUL never arises (c == k stays).
        for (char16_t bad : {u'\r', u'\n'})
            if (scrambledAlphabet().contains(QChar(char16_t(k ^ bad))))
                return tr("The scramble key holds '%1', which turns some characters of a stored "
                          "password into a line end.")
                    .arg(ch);
    }
    return {};
}

QString ApplyKey(const QString& text, const QString& keyText) {
    if (keyText.isEmpty())
        return text;
    QString out = text;
    const qsizetype l = keyText.size();
    for (qsizetype i = 1; i <= out.size(); ++i) {
        const char16_t c = out[i - 1].unicode();
        const char16_t k = keyText[(i % l)].unicode(); // key character (i mod L) + 1, 1-based
        if (c != k)
            out[i - 1] = QChar(char16_t(c ^ k));
    }
    return out;
}

QString ScramblePassword(const QString& password, const QString& key) {
    cEncode enc;
    const QString t1 = enc.ConvText(password, cEncode::EscapeEncode);
    const QString t2 = enc.ConvText(t1, cEncode::Base64Encode);
    return ApplyKey(t2, key);
}

QString UnscramblePassword(const QString& stored, const QString& key) {
    cEncode enc;
    const QString t2 = ApplyKey(stored, key);
    const QString t1 = enc.ConvText(t2, cEncode::Base64Decode);
    return enc.ConvText(t1, cEncode::EscapeDecode);
}

QString ScramblePassword(const QString& password) {
    return ScramblePassword(password, DefaultScrambleKey());
}

QString UnscramblePassword(const QString& stored) {
    return UnscramblePassword(stored, DefaultScrambleKey());
}
