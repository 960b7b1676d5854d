#include "encode/mmEncrypt.h"

#include "encode/cEncode.h"

#include <QMutex>

namespace {

// Seven digits, a hyphen, six digits. Only the digits 0, 1, 6 and 7 are used: XOR
// with any Base64 character then never gives CR or LF, so a scrambled password
// never holds a line end and can sit in line-based records.
const char kBuiltInKey[] = "1706107-716017";

// Never destroyed: plug-ins may scramble while the program exits.
QMutex& keyMutex() {
    static auto* m = new QMutex;
    return *m;
}

QString& key() {
    static auto* k = new QString(QString::fromLatin1(kBuiltInKey));
    return *k;
}

} // namespace

QString DefaultScrambleKey() {
    return QString::fromLatin1(kBuiltInKey);
}

QString ScrambleKey() {
    QMutexLocker lock(&keyMutex());
    return key();
}

bool SetScrambleKey(const QString& newKey) {
    if (newKey.isEmpty()) {
        QMutexLocker lock(&keyMutex());
        key() = DefaultScrambleKey();
        return true;
    }
    for (QChar c : newKey)
        if (c.unicode() == 0 || c.unicode() > 127)
            return false;
    QMutexLocker lock(&keyMutex());
    key() = newKey;
    return true;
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

QString ScramblePassword(const QString& password) {
    cEncode enc;
    const QString t1 = enc.ConvText(password, cEncode::EscapeEncode);
    const QString t2 = enc.ConvText(t1, cEncode::Base64Encode);
    return ApplyKey(t2, ScrambleKey());
}

QString UnscramblePassword(const QString& stored) {
    cEncode enc;
    const QString t2 = ApplyKey(stored, ScrambleKey());
    const QString t1 = enc.ConvText(t2, cEncode::Base64Decode);
    return enc.ConvText(t1, cEncode::EscapeDecode);
}
