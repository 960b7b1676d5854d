/*
 * Converts remote names between raw bytes and QString so that a round trip gives back the same
 * bytes, and splits raw remote paths. SftpNameFromBytes decodes UTF-8 by hand, checking each
 * sequence with utf8Sequence. SftpNameToBytes encodes back, turning the low-surrogate byte range
 * into single bytes again. The path helpers work on bytes and ignore trailing slashes.
 */
#include "SftpNames.h"

namespace {
// Length of the valid UTF-8 sequence at p (0 when not valid), and its code point.
int utf8Sequence(const unsigned char* p, qsizetype left, char32_t* cp) {
    const unsigned char c = p[0];
    int n;
    char32_t v, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is not valid, so only its lead byte is mapped and
    // decoding resumes at the next byte.
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and encoded surrogates. Letting a surrogate through would collide with the byte mapping.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}
} // namespace

QString SftpNameFromBytes(const QByteArray& raw) {
    QString out;
    out.reserve(raw.size());
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    const qsizetype size = raw.size();
    for (qsizetype i = 0; i < size;) {
        char32_t cp = 0;
        const int n = utf8Sequence(p + i, size - i, &cp);
        if (n == 0) {
            // Only bytes 0x80..0xFF reach this point, because ASCII always decodes. The result
            // therefore lies in U+DC80..U+DCFF; e.g. a lone byte 0xE9 becomes U+DCE9.
            out += QChar(char16_t(0xDC00 + p[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += n;
    }
    return out;
}

QByteArray SftpNameToBytes(const QString& name) {
    QByteArray out;
    out.reserve(name.size());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = name.at(i).unicode();
        char32_t cp = u;
        // A valid surrogate pair is joined first, so the checks below only ever see lone
        // surrogates.
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            cp = QChar::surrogateToUcs4(u, name.at(i + 1).unicode());
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += char(u - 0xDC00); // a byte that was not UTF-8
            continue;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD; // a lone surrogate no server name can have made
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool SftpNameUsable(const QByteArray& raw) {
    return !raw.isEmpty() && raw != "." && raw != ".." && !raw.contains('/') && !raw.contains('\0');
}

// Examples: /a/b/ gives /a/, /a gives /, a name without a slash gives /, and / gives /.
QByteArray SftpParent(const QByteArray& path) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : p.left(slash + 1);
}

// /a/b/ gives b, a gives a, and / gives an empty name.
QByteArray SftpBaseName(const QByteArray& path) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p.mid(p.lastIndexOf('/') + 1);
}
