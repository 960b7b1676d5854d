/*
 * Detects a file's encoding from its first bytes, decodes bytes to text, and finds line boundaries
 * in a cFileWindow by reading at most MaxLineBytes around a position. detectEncoding gives a
 * DetectedText whose encoding and BOM length set up a cLineMap. The map aligns every position to
 * the encoding's code unit from firstByte, finds line feeds with findNewline, and builds line text
 * with decodeText. All positions are absolute byte offsets in the file, never before firstByte.
 */
#include "TextCodec.h"

#include "FileWindow.h"

#include <QStringDecoder>

#include <cstring>

namespace biv {

namespace {
// Windows-1252 0x80..0x9F (0 where the code page leaves the byte undefined: shown as Latin-1).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A lead byte C2-DF takes one continuation byte, E0-EF two and F0-F4 three; any other byte at a
// lead position (C0, C1, F5-FF or a stray 80-BF) fails the check.
bool validUtf8(const QByteArray& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData());
    const qsizetype n = b.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int more = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
        } else {
            return false;
        }
        // The head may end mid-character: with 10 bytes and a three-byte lead at index 8, 8 + 2 >=
        // 10, so the text is accepted rather than demoted to Windows-1252.
        if (i + more >= n)
            return true; // a sequence cut by the end of the sample
        for (int k = 1; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}
} // namespace

QString encodingName(TextEncoding e) {
    switch (e) {
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case TextEncoding::Latin1:
        return QStringLiteral("ISO-8859-1");
    case TextEncoding::Cp1252:
        return QStringLiteral("Windows-1252");
    }
    return {};
}

int encodingUnit(TextEncoding e) {
    return e == TextEncoding::Utf16LE || e == TextEncoding::Utf16BE ? 2 : 1;
}

// The UTF-8 mark leaves the default Utf8 encoding and only sets bomLength 3. Without a mark, a NUL
// in the first 8192 bytes flags binary while the encoding is still chosen; pure ASCII and an empty
// head come out as UTF-8.
DetectedText detectEncoding(const QByteArray& head) {
    DetectedText d;
    if (head.startsWith("\xEF\xBB\xBF")) {
        d.bomLength = 3;
        return d;
    }
    if (head.startsWith("\xFF\xFE")) {
        d.encoding = TextEncoding::Utf16LE;
        d.bomLength = 2;
        return d;
    }
    if (head.startsWith("\xFE\xFF")) {
        d.encoding = TextEncoding::Utf16BE;
        d.bomLength = 2;
        return d;
    }
    d.binary = head.left(8192).contains('\0');
    d.encoding = validUtf8(head) ? TextEncoding::Utf8 : TextEncoding::Cp1252;
    return d;
}

QString decodeText(const QByteArray& bytes, TextEncoding e) {
    switch (e) {
    case TextEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TextEncoding::Utf16LE: {
        QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return dec(bytes);
    }
    case TextEncoding::Utf16BE: {
        QStringDecoder dec(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return dec(bytes);
    }
    case TextEncoding::Latin1:
        return QString::fromLatin1(bytes);
    case TextEncoding::Cp1252: {
        // One QChar per byte, so characters and bytes line up one to one, as encodedLength assumes
        // for this encoding.
        QString s(bytes.size(), Qt::Uninitialized);
        QChar* out = s.data();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            // Only bytes 0x80-0x9F consult the table; a zero entry, and every byte outside that
            // range, becomes the code point equal to the byte.
            const char16_t m = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : 0;
            out[i] = QChar(m ? m : char16_t(c));
        }
        return s;
    }
    }
    return {};
}

// chars is clamped to the text first. UTF-8 re-encodes the prefix ("é" takes 2 bytes); UTF-16
// takes 2 bytes per QChar, each half of a surrogate pair included; Latin-1 and Windows-1252 take
// one byte per character.
qint64 encodedLength(const QString& text, qsizetype chars, TextEncoding e) {
    chars = qBound<qsizetype>(0, chars, text.size());
    switch (e) {
    case TextEncoding::Utf8:
        return QStringView(text).left(chars).toUtf8().size();
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return qint64(chars) * 2;
    default:
        return chars;
    }
}

cLineMap::cLineMap(cFileWindow& file, TextEncoding e, qint64 firstByte)
    : m_file(file), m_enc(e), m_first(firstByte), m_unit(encodingUnit(e)) {}

// Rounds down to a whole code unit counted from m_first, and clamps earlier positions to m_first.
// With a 2-byte UTF-16 mark, position 7 gives 2 + 5 / 2 * 2 = 6.
qint64 cLineMap::align(qint64 pos) const {
    pos = qMax(pos, m_first);
    return m_first + (pos - m_first) / m_unit * m_unit;
}

// Returns the offset in buf of the line-feed unit, or -1. n drops a trailing odd byte in UTF-16.
// In UTF-16 a line feed is the byte 0x0A paired with a zero byte, and lo is the position of the
// 0x0A byte within the pair (0 little-endian, 1 big-endian).
static qint64 findNewline(const QByteArray& buf, int unit, TextEncoding e, qint64 from, bool forward) {
    const char* p = buf.constData();
    const qint64 n = buf.size() / unit * unit;
    if (unit == 1) {
        if (forward) {
            const void* hit = from < n ? std::memchr(p + from, '\n', size_t(n - from)) : nullptr;
            return hit ? static_cast<const char*>(hit) - p : -1;
        }
        for (qint64 i = qMin(from, n - 1); i >= 0; --i)
            if (p[i] == '\n')
                return i;
        return -1;
    }
    const int lo = e == TextEncoding::Utf16LE ? 0 : 1;
    auto isNl = [&](qint64 i) { return p[i + lo] == '\n' && p[i + 1 - lo] == '\0'; };
    if (forward) {
        for (qint64 i = from; i + 1 < n; i += 2)
            if (isNl(i))
                return i;
    } else {
        for (qint64 i = qMin(from, n - 2); i >= 0; i -= 2)
            if (isNl(i))
                return i;
    }
    return -1;
}

// Reads at most MaxLineBytes; with no line feed in them the line is cut at the end of what was
// read.
qint64 cLineMap::nextLine(qint64 pos) const {
    pos = align(pos);
    const qint64 size = m_file.size();
    if (pos >= size)
        return size;
    const QByteArray buf = m_file.read(pos, MaxLineBytes);
    const qint64 nl = findNewline(buf, m_unit, m_enc, 0, true);
    if (nl >= 0)
        return pos + nl + m_unit;
    qint64 end = pos + buf.size() / m_unit * m_unit;
    // A buffer ending in E2 82, a three-byte lead plus one continuation byte, backs k over 82 and
    // then over E2, so the partial character starts the next line.
    if (m_enc == TextEncoding::Utf8 && end < size) {
        // Do not cut a UTF-8 sequence in two.
        qint64 k = buf.size();
        while (k > 1 && (static_cast<unsigned char>(buf[k - 1]) & 0xC0) == 0x80 && buf.size() - k < 3)
            --k;
        if (k > 1 && static_cast<unsigned char>(buf[k - 1]) >= 0xC0)
            --k;
        end = pos + k;
    }
    // Always at least one unit past pos, even when the read returned nothing, so a caller stepping
    // with nextLine keeps moving.
    return end > pos ? end : pos + m_unit;
}

qint64 cLineMap::lineStart(qint64 pos) const {
    pos = align(pos);
    if (pos <= m_first)
        return m_first;
    // Only the bytes before pos are searched, so a pos just after a line feed is itself a line
    // start: in "ab\ncd", pos 3 finds the feed at index 2 and returns 3.
    const qint64 from = qMax(m_first, pos - MaxLineBytes);
    const QByteArray buf = m_file.read(from, pos - from);
    const qint64 nl = findNewline(buf, m_unit, m_enc, buf.size() - m_unit, false);
    if (nl >= 0)
        return from + nl + m_unit;
    if (from == m_first)
        return m_first;
    // A line longer than the limit: cut where the forward walk would cut it is not known
    // without reading from its start; the window start is a stable place.
    return align(from);
}

qint64 cLineMap::previousLine(qint64 pos) const {
    pos = align(pos);
    if (pos <= m_first)
        return m_first;
    // Stepping back one unit lands on the previous line's line feed, so lineStart returns that
    // line's start: in "ab\ncd", pos 3 gives lineStart(2) = 0.
    return lineStart(pos - m_unit);
}

QString cLineMap::lineText(qint64 start, qint64 end) const {
    QByteArray b = m_file.read(start, end - start);
    // One-byte encodings strip the line ending before decoding; in UTF-16 it is two bytes, so it
    // is stripped after decoding. Both a CRLF and a lone trailing CR are removed.
    if (m_unit == 1) {
        if (b.endsWith('\n'))
            b.chop(1);
        if (b.endsWith('\r'))
            b.chop(1);
    }
    QString s = decodeText(b, m_enc);
    if (m_unit == 2) {
        if (s.endsWith(QLatin1Char('\n')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('\r')))
            s.chop(1);
    }
    return s;
}

} // namespace biv
