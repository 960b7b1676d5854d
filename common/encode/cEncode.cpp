/*
 * Converts text and bytes for Conv, which picks one conversion by number: case changes that follow
 * a locale, full and half width, hiragana and katakana, 16-bit byte packing, quoted-printable
 * style escapes, base64, uuencode, EBCDIC, reversal and raw arrays. Conv feeds the byte codecs the
 * text's UTF-8 bytes and reads their output back as UTF-8 or Latin-1. Most text results then pass
 * through NormaliseLineEnds. ByteArray, CodeUnitArray, ToAnsiBytes and AsciiToEbcdic return early
 * and keep their line ends. The tables built from Unicode data and the EBCDIC inverse are built
 * once, on first use.
 */
#include "encode/cEncode.h"

#include <QHash>
#include <QList>
#include <QLocale>

namespace {

// ASCII to EBCDIC as the POSIX dd utility's "ebcdic" conversion gives it.
const unsigned char kAsciiToEbcdic[256] = {
    0,   1,   2,   3,   55,  45,  46,  47,  22,  5,   37,  11,  12,  13,  14,  15,  16,  17,  18,  19,
    60,  61,  50,  38,  24,  25,  63,  39,  28,  29,  30,  31,  64,  79,  127, 123, 91,  108, 80,  125,
    77,  93,  92,  78,  107, 96,  75,  97,  240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 122, 94,
    76,  126, 110, 111, 124, 193, 194, 195, 196, 197, 198, 199, 200, 201, 209, 210, 211, 212, 213, 214,
    215, 216, 217, 226, 227, 228, 229, 230, 231, 232, 233, 74,  224, 90,  95,  109, 121, 129, 130, 131,
    132, 133, 134, 135, 136, 137, 145, 146, 147, 148, 149, 150, 151, 152, 153, 162, 163, 164, 165, 166,
    167, 168, 169, 192, 106, 208, 161, 7,   32,  33,  34,  35,  36,  21,  6,   23,  40,  41,  42,  43,
    44,  9,   10,  27,  48,  49,  26,  51,  52,  53,  54,  8,   56,  57,  58,  59,  4,   20,  62,  225,
    65,  66,  67,  68,  69,  70,  71,  72,  73,  81,  82,  83,  84,  85,  86,  87,  88,  89,  98,  99,
    100, 101, 102, 103, 104, 105, 112, 113, 114, 115, 116, 117, 118, 119, 120, 128, 138, 139, 140, 141,
    142, 143, 144, 154, 155, 156, 157, 158, 159, 160, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179,
    180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 202, 203, 204, 205, 206, 207, 218, 219,
    220, 221, 222, 223, 234, 235, 236, 237, 238, 239, 250, 251, 252, 253, 254, 255};

// Inverts kAsciiToEbcdic once, on the first call; a byte value the forward table never gives stays
// 0, and one given twice keeps the higher ASCII index.
const unsigned char* ebcdicToAscii() {
    static unsigned char table[256];
    static const bool built = [] {
        for (int i = 0; i < 256; ++i)
            table[kAsciiToEbcdic[i]] = static_cast<unsigned char>(i);
        return true;
    }();
    (void)built;
    return table;
}

// Standard base64 alphabet: index 0 is 'A', 63 is '/'.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a base64 character to its 6-bit value.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // Any other character, '=' included, counts as 0.
    return 0;
}

// The -1 for a non-hex character is what EscapeDecodeBytes uses to keep an '=' that starts no
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Trims blanks (not other white space) at both ends.
QByteArray trimBlanks(const QByteArray& in) {
    qsizetype b = 0, e = in.size();
    while (b < e && in[b] == ' ')
        ++b;
    while (e > b && in[e - 1] == ' ')
        --e;
    return in.mid(b, e - b);
}

// Appends NUL bytes up to a multiple of three, so 4 bytes become 6; the encoders always see whole
// groups.
QByteArray padToThree(QByteArray bytes) {
    while (bytes.size() % 3)
        bytes.append('\0');
    return bytes;
}

// Each numeric ID listed maps to one Qt locale; both 1034 and 3082 give Spanish (Spain), and any
// other number, 0 included, gives the system locale.
QLocale localeOf(int lcid) {
    switch (lcid) {
    case 1033:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    case 2057:
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    case 1046:
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    case 2070:
        return QLocale(QLocale::Portuguese, QLocale::Portugal);
    case 1031:
        return QLocale(QLocale::German, QLocale::Germany);
    case 1036:
        return QLocale(QLocale::French, QLocale::France);
    case 1034:
    case 3082:
        return QLocale(QLocale::Spanish, QLocale::Spain);
    case 1040:
        return QLocale(QLocale::Italian, QLocale::Italy);
    case 1041:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    case 1042:
        return QLocale(QLocale::Korean, QLocale::SouthKorea);
    case 2052:
        return QLocale(QLocale::Chinese, QLocale::China);
    case 1028:
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    case 1049:
        return QLocale(QLocale::Russian, QLocale::Russia);
    case 1055:
        return QLocale(QLocale::Turkish, QLocale::Turkey);
    default:
        return QLocale::system();
    }
}

// Lowercases the whole string in the locale, then uppercases each letter at the start or after
// white space; "hELLO wORLD" gives "Hello World".
QString properCase(const QString& s, const QLocale& loc) {
    const QString lower = loc.toLower(s);
    QString out;
    out.reserve(lower.size());
    bool wordStart = true;
    for (QChar c : lower) {
        if (wordStart && c.isLetter())
            out += loc.toUpper(QString(c));
        else
            out += c;
        // Only white space starts a word, so "o'neil" gives "O'neil" and in "1abc" the letters
        // stay lowercase.
        wordStart = c.isSpace() || c.isNull();
    }
    return out;
}

// Half-width katakana (U+FF61..U+FF9F) and their full-width forms, from the
// compatibility decompositions of the half-width block.
const QHash<char16_t, char16_t>& halfToFull() {
    // Half-width characters whose decomposition is not exactly one character are left out of the
    // map.
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> m;
        for (char16_t c = 0xFF61; c <= 0xFF9F; ++c) {
            const QString d = QChar(c).decomposition();
            if (d.size() == 1)
                m.insert(c, d[0].unicode());
        }
        return m;
    }();
    return map;
}

// The exact inverse of halfToFull, plus the two spacing sound marks.
const QHash<char16_t, char16_t>& fullToHalf() {
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> m;
        const auto& h = halfToFull();
        for (auto it = h.begin(); it != h.end(); ++it)
            m.insert(it.value(), it.key());
        // The combining sound marks and their spacing forms both narrow to the half-width marks.
        m.insert(0x309B, 0xFF9E);
        m.insert(0x309C, 0xFF9F);
        return m;
    }();
    return map;
}

// Widens printable ASCII and half-width katakana; other characters are copied unchanged.
QString toWide(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // A space becomes the ideographic space U+3000.
        if (c == 0x20) {
            out += QChar(0x3000);
        } else if (c >= 0x21 && c <= 0x7E) {
            out += QChar(char16_t(c - 0x21 + 0xFF01));
        } else if (halfToFull().contains(c)) {
            char16_t full = halfToFull().value(c);
            // A base kana followed by a half-width sound mark becomes one voiced kana.
            if (i + 1 < s.size() && (s[i + 1].unicode() == 0xFF9E || s[i + 1].unicode() == 0xFF9F) &&
                c != 0xFF9E && c != 0xFF9F) {
                // The half-width voiced mark maps to the combining mark U+3099 and the semi-voiced
                // one to U+309A; NFC composition joins the pair only where Unicode has one
                // precomposed kana.
                const QChar mark(s[i + 1].unicode() == 0xFF9E ? 0x3099 : 0x309A);
                const QString composed =
                    (QString(QChar(full)) + mark).normalized(QString::NormalizationForm_C);
                if (composed.size() == 1) {
                    out += composed;
                    ++i;
                    continue;
                }
            }
            // A sound mark that was not joined is shown in its spacing form, not the combining
            // one.
            if (full == 0x3099)
                full = 0x309B;
            else if (full == 0x309A)
                full = 0x309C;
            out += QChar(full);
        } else {
            out += s[i];
        }
    }
    return out;
}

// Undoes toWide: the ideographic space, full-width ASCII and full-width katakana get their narrow
// forms.
QString toNarrow(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == 0x3000) {
            out += QChar(' ');
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            // Full-width katakana are first split into base and combining mark; each part goes to
            // its half-width form, so a voiced kana becomes two characters.
            out += QChar(char16_t(c - 0xFF01 + 0x21));
        } else if (c >= 0x30A1 && c <= 0x30FC) {
            // Voiced kana split into base and sound mark, each narrowed.
            const QString d = QString(ch).normalized(QString::NormalizationForm_D);
            QString narrowed;
            bool all = true;
            for (QChar p : d) {
                char16_t pc = p.unicode();
                if (pc == 0x3099)
                    pc = 0x309B;
                else if (pc == 0x309A)
                    pc = 0x309C;
                if (!fullToHalf().contains(pc)) {
                    all = false;
                    break;
                }
                narrowed += QChar(fullToHalf().value(pc));
            }
            // If any part has no half-width form, the original character is kept whole.
            out += all ? narrowed : QString(ch);
        } else if (fullToHalf().contains(c)) {
            out += QChar(fullToHalf().value(c));
        } else {
            out += ch;
        }
    }
    return out;
}

// Hiragana and katakana lie 0x60 apart, so U+3042 and U+30A2 map to each other; only the ranges
// tested move, and everything else is unchanged.
QString kanaShift(const QString& s, bool toKatakana) {
    QString out = s;
    for (QChar& ch : out) {
        const char16_t c = ch.unicode();
        if (toKatakana && ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E))
            ch = QChar(char16_t(c + 0x60));
        else if (!toKatakana && ((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE))
            ch = QChar(char16_t(c - 0x60));
    }
    return out;
}

QString reversed(const QString& s) {
    // Reverses by code point so that surrogate pairs stay whole.
    const QList<uint> cps = s.toUcs4();
    QString out;
    out.reserve(s.size());
    for (auto it = cps.rbegin(); it != cps.rend(); ++it) {
        const char32_t cp = *it;
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

} // namespace

// Turns each lone CR or LF into CRLF; "a\nb" gives "a\r\nb".
QString cEncode::NormaliseLineEnds(const QString& s) {
    // Text holding any CRLF is returned unchanged, even if it also has lone CRs or LFs.
    if (s.contains(QLatin1String("\r\n")))
        return s;
    // Text with no line ends at all is returned without copying.
    if (!s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')))
        return s;
    QString out;
    out.reserve(s.size() + 16);
    for (QChar c : s) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            out += QLatin1String("\r\n");
        else
            out += c;
    }
    return out;
}

// Escapes every byte, printable ones too, as '=' and two uppercase hex digits; "A" gives "=41".
QByteArray cEncode::EscapeEncodeBytes(const QByteArray& in) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(in.size() * 3);
    for (char ch : in) {
        const auto b = static_cast<unsigned char>(ch);
        out += '=';
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
    return out;
}

// Decodes the escapes: '_' becomes a space, '=' with two hex digits gives that byte, and '='
// before CRLF or LF is a soft break and is dropped.
QByteArray cEncode::EscapeDecodeBytes(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in[i];
        if (c == '_') {
            out += ' ';
        } else if (c != '=') {
            out += c;
        } else if (i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 2; // soft line break of quoted-printable text
        } else if (i + 1 < n && in[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < n && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            // An '=' that starts no escape is kept; so is '=' with only one character after it,
            // even a hex digit.
            out += '='; // not an escape: kept as written
        }
    }
    return out;
}

// Encodes three bytes into four characters; a one-byte input "M" is padded to "M\0\0" and gives
// "TQAA".
QByteArray cEncode::Base64EncodeBytes(const QByteArray& in) {
    // No "=" padding: the input is filled with NUL bytes to whole groups.
    const QByteArray bytes = padToThree(in);
    QByteArray out;
    out.reserve(bytes.size() / 3 * 4);
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const auto b1 = static_cast<unsigned char>(bytes[i]);
        const auto b2 = static_cast<unsigned char>(bytes[i + 1]);
        const auto b3 = static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[b1 >> 2];
        out += kBase64[((b1 & 0x03) << 4) | (b2 >> 4)];
        out += kBase64[((b2 & 0x0F) << 2) | (b3 >> 6)];
        out += kBase64[b3 & 0x3F];
    }
    return out;
}

// Decodes base64 after trimming blanks and removing CRLF pairs; lone LFs stay and read as value 0.
QByteArray cEncode::Base64DecodeBytes(const QByteArray& in) {
    QByteArray t = trimBlanks(in);
    t.replace("\r\n", "");
    // A length that is not a multiple of four is either cut back, when it ends in that many '=',
    // or filled with '='.
    const qsizetype r = t.size() % 4;
    if (r) {
        if (t.endsWith(QByteArray(r, '=')))
            t.chop(r);
        else
            t.append(QByteArray(4 - r, '='));
    }
    QByteArray out;
    out.reserve(t.size() / 4 * 3);
    // Only the last group is shortened by '=': "TQ==" gives bytes 0x4D, 0, 0, of which the "=="
    // case keeps 1, giving "M".
    const bool partial = t.endsWith('=');
    const int lastBytes = t.endsWith("==") ? 1 : 2;
    for (qsizetype i = 0; i + 4 <= t.size(); i += 4) {
        const int v1 = base64Value(t[i]), v2 = base64Value(t[i + 1]);
        const int v3 = base64Value(t[i + 2]), v4 = base64Value(t[i + 3]);
        const char o[3] = {static_cast<char>((v1 << 2) | (v2 >> 4)),
                           static_cast<char>(((v2 & 0x0F) << 4) | (v3 >> 2)),
                           static_cast<char>(((v3 & 0x03) << 6) | v4)};
        const bool last = i + 4 == t.size();
        out.append(o, last && partial ? lastBytes : 3);
    }
    return out;
}

// Same grouping as Base64EncodeBytes, but with uuencode characters and no length character or line
// breaks.
QByteArray cEncode::UUEncodeBytes(const QByteArray& in) {
    const QByteArray bytes = padToThree(in);
    QByteArray out;
    out.reserve(bytes.size() / 3 * 4);
    // Value 0 is written as a backtick rather than a space; others add 32, so 1 is '!'.
    auto enc = [](int v) { return static_cast<char>(v ? v + 32 : '`'); };
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const auto b1 = static_cast<unsigned char>(bytes[i]);
        const auto b2 = static_cast<unsigned char>(bytes[i + 1]);
        const auto b3 = static_cast<unsigned char>(bytes[i + 2]);
        out += enc(b1 >> 2);
        out += enc(((b1 & 0x03) << 4) | (b2 >> 4));
        out += enc(((b2 & 0x0F) << 2) | (b3 >> 6));
        out += enc(b3 & 0x3F);
    }
    return out;
}

// Decodes uuencode characters four at a time into three bytes.
QByteArray cEncode::UUDecodeBytes(const QByteArray& in) {
    QByteArray t = trimBlanks(in);
    t.replace("\r\n", "");
    // A backtick and a space both stand for 0, so both encoder styles decode.
    t.replace('`', ' ');
    // Each character is 32 below its value, kept to 6 bits; positions past the end read as 0.
    auto val = [&](qsizetype i) { return i < t.size() ? (static_cast<unsigned char>(t[i]) - 32) & 0x3F : 0; };
    QByteArray out;
    out.reserve(t.size() / 4 * 3 + 3);
    for (qsizetype i = 0; i < t.size(); i += 4) {
        const int v1 = val(i), v2 = val(i + 1), v3 = val(i + 2), v4 = val(i + 3);
        const char o[3] = {static_cast<char>((v1 << 2) | (v2 >> 4)),
                           static_cast<char>(((v2 & 0x0F) << 4) | (v3 >> 2)),
                           static_cast<char>(((v3 & 0x03) << 6) | v4)};
        // A short last group yields only the bytes its characters fully cover.
        const qsizetype have = std::min<qsizetype>(4, t.size() - i);
        // A short last group keeps only whole bytes: 2 characters give 1 byte, 3 give 2, and 1
        // gives none.
        out.append(o, have == 4 ? 3 : (have * 6) / 8);
    }
    return out;
}

// Looks each byte up in kAsciiToEbcdic; the output is the same length as the input.
QByteArray cEncode::EbcdicBytes(const QByteArray& ascii) {
    QByteArray out(ascii.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < ascii.size(); ++i)
        out[i] = static_cast<char>(kAsciiToEbcdic[static_cast<unsigned char>(ascii[i])]);
    return out;
}

// Looks each byte up in the inverse table; the output is the same length as the input.
QByteArray cEncode::AsciiBytes(const QByteArray& ebcdic) {
    const unsigned char* table = ebcdicToAscii();
    QByteArray out(ebcdic.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < ebcdic.size(); ++i)
        out[i] = static_cast<char>(table[static_cast<unsigned char>(ebcdic[i])]);
    return out;
}

// True when any character is outside ASCII, since only those produce UTF-8 bytes of 128 or more;
// "é" gives true.
bool cEncode::IsBinary(const QString& String1) {
    const QByteArray b = String1.toUtf8();
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 128)
            return true;
    return false;
}

// Trims blanks first, then any number of double quotes at each end, balanced or not.
QString cEncode::TrimQuotes(const QString& String1) {
    qsizetype b = 0, e = String1.size();
    while (b < e && String1[b] == QLatin1Char(' '))
        ++b;
    while (e > b && String1[e - 1] == QLatin1Char(' '))
        --e;
    // Blanks inside the quotes stay, so ' " a " ' gives ' a '.
    while (b < e && String1[b] == QLatin1Char('"'))
        ++b;
    while (e > b && String1[e - 1] == QLatin1Char('"'))
        --e;
    return String1.mid(b, e - b);
}

// Gives the uuencode character of the low 6 bits of c, so 64 gives the backtick, like 0.
QString cEncode::ENC(int c) {
    c &= 0x3F;
    return c ? QString(QChar(c + 32)) : QStringLiteral("`");
}

// Conv's result as text; CodeUnitArray results convert through QVariant.
QString cEncode::ConvText(const QString& String1, int Conversion, int LocaleID) const {
    return Conv(String1, Conversion, LocaleID).toString();
}

// The input is read as a string; the conversion number picks the case, and an unknown number gives
// an empty string.
QVariant cEncode::Conv(const QVariant& String1, int Conversion, int LocaleID) const {
    const QString s = String1.toString();
    // Empty input gives an empty string whatever the conversion.
    if (s.isEmpty())
        return QString();
    QString r;
    switch (Conversion) {
    case UpperCase:
        r = localeOf(LocaleID).toUpper(s);
        break;
    case LowerCase:
        r = localeOf(LocaleID).toLower(s);
        break;
    case ProperCase:
        r = properCase(s, localeOf(LocaleID));
        break;
    case Wide:
        r = toWide(s);
        break;
    case Narrow:
        r = toNarrow(s);
        break;
    case Katakana:
        r = kanaShift(s, true);
        break;
    case Hiragana:
        r = kanaShift(s, false);
        break;
    // Spreads each character into its low byte then its high byte, and reads the bytes as UTF-8;
    // the reverse of ToAnsiBytes.
    case FromAnsiBytes: {
        QByteArray bytes;
        bytes.reserve(s.size() * 2);
        for (QChar c : s) {
            bytes += static_cast<char>(c.unicode() & 0xFF);
            bytes += static_cast<char>(c.unicode() >> 8);
        }
        // An odd byte count was packed with a zero high byte in the last unit.
        if (bytes.endsWith('\0'))
            bytes.chop(1);
        r = QString::fromUtf8(bytes);
        break;
    }
    case ToAnsiBytes: {
        // Packed bytes are binary: no line-end normalisation.
        const QByteArray bytes = s.toUtf8();
        QString packed;
        packed.reserve((bytes.size() + 1) / 2);
        // Packs two UTF-8 bytes into each 16-bit unit, low byte first; "abc" gives units 0x6261
        // and 0x0063.
        for (qsizetype i = 0; i < bytes.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(bytes[i]);
            const auto hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            packed += QChar(char16_t(lo | (hi << 8)));
        }
        return packed;
    }
    // Clears the top bit of every UTF-8 byte, so non-ASCII characters turn into ASCII bytes and
    // not into their unaccented letters.
    case SevenBit: {
        QByteArray bytes = s.toUtf8();
        for (char& c : bytes)
            c = static_cast<char>(c & 0x7F);
        r = QString::fromUtf8(bytes);
        break;
    }
    // Encodes to UTF-8 and decodes back.
    case CodePageRoundTrip:
        r = QString::fromUtf8(s.toUtf8());
        break;
    // The escape, base64 and uuencode results are ASCII, read as Latin-1; their decoders read
    // their bytes back as UTF-8.
    case EscapeEncode:
        r = QString::fromLatin1(EscapeEncodeBytes(s.toUtf8()));
        break;
    case EscapeDecode:
        r = QString::fromUtf8(EscapeDecodeBytes(s.toUtf8()));
        break;
    case Base64Encode:
        r = QString::fromLatin1(Base64EncodeBytes(s.toUtf8()));
        break;
    case Base64Decode:
        r = QString::fromUtf8(Base64DecodeBytes(s.toUtf8()));
        break;
    case UUEncode:
        r = QString::fromLatin1(UUEncodeBytes(s.toUtf8()));
        break;
    case UUDecode:
        r = QString::fromUtf8(UUDecodeBytes(s.toUtf8()));
        break;
    case Reverse:
        r = reversed(s);
        break;
    case ByteArray:
        return s.toUtf8();
    case CodeUnitArray: {
        QList<quint16> units;
        units.reserve(s.size());
        for (QChar c : s)
            units.append(c.unicode());
        return QVariant::fromValue(units);
    }
    case AsciiToEbcdic:
        // EBCDIC bytes are not UTF-8: each becomes one character (U+0000..U+00FF) so
        // that nothing is lost and 268 can take them back. They are not ASCII lines
        // either, so their line ends are not touched.
        return QString::fromLatin1(EbcdicBytes(s.toUtf8()));
    // Text whose characters all fit in one byte, such as AsciiToEbcdic's output, is taken as those
    // bytes; any wider character makes it use the UTF-8 bytes instead.
    case EbcdicToAscii: {
        bool singleByte = true;
        for (QChar c : s)
            if (c.unicode() > 0xFF) {
                singleByte = false;
                break;
            }
        r = QString::fromUtf8(AsciiBytes(singleByte ? s.toLatin1() : s.toUtf8()));
        break;
    }
    default:
        return QString();
    }
    // Every text result that reaches here gets CRLF line ends.
    return NormaliseLineEnds(r);
}
