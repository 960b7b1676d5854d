/*
 * Turns the bytes of an FTP control connection into text and back, and reads the fields of its
 * replies. cFTPCharset picks UTF-8, a table-driven set of one byte per character, or the system's
 * converter when Set is called, and Decode and Encode then follow that choice. Bytes that do not
 * decode travel as code units kRawBase+byte, so Encode can give them back unchanged.
 * cFTPReplyReader buffers incoming bytes across Feed calls, cuts them into lines, decodes each
 * through the charset it was given and tracks multi-line replies. The free functions parse PASV,
 * EPSV, size and PWD replies, build PORT and EPRT arguments and check names before they go into
 * commands.
 */
#include "FTPProto.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr char16_t kRawBase = 0xDC00; // a byte b that did not decode is kept as kRawBase + b

// Only kRawBase+0x80..kRawBase+0xFF count, since bytes below 0x80 always decode as ASCII; e.g. the
// byte 0xE9 is kept as U+DCE9.
bool isRaw(char16_t c) {
    return c >= kRawBase + 0x80 && c <= kRawBase + 0xFF;
}

// UTF-8 with every byte that is not part of a well-formed sequence kept as a raw byte.
QString decodeUtf8(QByteArrayView bytes) {
    // Nearly always the text is well formed: the system's decoder, checked for NULs.
    QStringDecoder fast(QStringConverter::Utf8,
                        QStringConverter::Flag::ConvertInvalidToNull | QStringConverter::Flag::Stateless);
    // ConvertInvalidToNull turns each invalid sequence into NUL, so a NUL or U+FFFD in the result
    // sends the text to the byte-by-byte loop below; a real NUL byte in the input takes that path
    // too and comes out the same there.
    QString s = fast.decode(bytes);
    // (A sequence cut short at the end comes out as U+FFFD.)
    if (!s.contains(QChar(0)) && !s.contains(QChar::ReplacementCharacter))
        return s;
    // Slow path: the whole input is decoded again from its start, one sequence at a time.
    s.clear();
    s.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar b = p[i];
        if (b < 0x80) {
            s += QChar(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        uchar lo = 0x80, hi = 0xBF; // the allowed range of the second byte
        // Lead bytes 0xC0, 0xC1, 0xF5..0xFF and stray continuation bytes 0x80..0xBF leave len at
        // 0, so they are kept raw.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            // Narrowing the second byte's range refuses overlong forms: after E0 only A0..BF pass,
            // so E0 80 80 is kept as three raw bytes.
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            // After F0 only 90..BF pass (no overlong forms); after F4 at most 8F, so nothing
            // beyond U+10FFFF decodes.
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        }
        // A sequence cut short by the end of the input fails here, and each of its bytes is then
        // kept raw in turn.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            const uchar c = p[i + k];
            ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            cp = (cp << 6) | (c & 0x3F);
        }
        // On failure only the lead byte is kept and decoding goes on at the next byte, so a good
        // sequence right after a broken one still decodes; e.g. C3 41 gives U+DCC3 then 'A'.
        if (!ok) {
            s += QChar(char16_t(kRawBase + b));
            ++i;
            continue;
        }
        // Code points above U+FFFF take two UTF-16 units; e.g. F0 9F 98 80 is U+1F600, written as
        // a surrogate pair.
        if (QChar::requiresSurrogates(cp)) {
            s += QChar(QChar::highSurrogate(cp));
            s += QChar(QChar::lowSurrogate(cp));
        } else {
            s += QChar(char16_t(cp));
        }
        i += len;
    }
    return s;
}

} // namespace

// Empty, "UTF-8" and "UTF8" in any case select the built-in decoder without asking the system, and
// the name is stored as "UTF-8".
bool cFTPCharset::Set(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty() || n.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
        n.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0) {
        m_kind = Utf8;
        m_name = QStringLiteral("UTF-8");
        return true;
    }
    const QByteArray id = n.toLatin1();
    QStringDecoder probe(id.constData());
    QStringEncoder back(id.constData());
    // Both directions must exist, or Set fails before any member has changed.
    if (!probe.isValid() || !back.isValid())
        return false;
    // A set of one byte per character is read through a table, so that every byte the set
    // does not define is kept.
    std::array<char16_t, 256> table{};
    QHash<char16_t, uchar> reverse;
    bool single = true;
    // Each byte is probed to fill a 256-entry table and its reverse map; the loop stops early once
    // the set proves to use several bytes per character.
    for (int b = 0; b < 256 && single; ++b) {
        const char c = char(b);
        // A fresh stateless decoder for each probe, so one probe's leftover state never affects
        // the next; any error gives an empty string.
        const auto decode = [&id](QByteArrayView bytes) {
            QStringDecoder d(id.constData(), QStringConverter::Flag::Stateless);
            QString s = d.decode(bytes);
            return d.hasError() ? QString() : s;
        };
        const QString one = decode(QByteArrayView(&c, 1));
        if (b < 0x80) {
            single = one == QChar(b); // ASCII as it is, else not such a set (UTF-16, EBCDIC...)
            table[b] = char16_t(b);
            continue;
        }
        // A byte that starts a character of two bytes: a set of several bytes per character.
        const char pair[] = {c, char(0xA1), c, 'A'};
        // If the byte followed by 0xA1 or by 'A' decodes to a single character, the byte starts a
        // two-byte character and the whole set is treated as Other.
        if (decode(QByteArrayView(pair, 2)).size() == 1 || decode(QByteArrayView(pair + 2, 2)).size() == 1) {
            single = false;
            continue;
        }
        QStringEncoder e(id.constData(), QStringConverter::Flag::Stateless);
        // A byte counts as defined only if it decodes to one character other than U+FFFD and that
        // character encodes back to exactly this byte.
        if (one.size() != 1 || one.at(0) == QChar::ReplacementCharacter ||
            e.encode(one) != QByteArray(1, c)) {
            table[b] = char16_t(kRawBase + b); // not defined in the set: kept as the byte
            continue;
        }
        table[b] = one.at(0).unicode();
        // Only defined bytes enter the reverse map, so Encode writes '?' for a character the set
        // lacks.
        reverse.insert(one.at(0).unicode(), uchar(b));
    }
    // Members change only here, after every check has passed; a single-byte set keeps its tables,
    // any other set keeps only its name for the converters made later.
    m_name = n;
    if (single) {
        m_kind = SingleByte;
        m_decode = table;
        m_encode = std::move(reverse);
    } else {
        m_kind = Other;
        m_otherName = id;
    }
    return true;
}

// UTF-8 and single-byte sets keep undecodable bytes as raw units; an Other set goes through the
// system's decoder instead.
QString cFTPCharset::Decode(QByteArrayView bytes) const {
    switch (m_kind) {
    case Utf8:
        return decodeUtf8(bytes);
    case SingleByte: {
        // One byte gives exactly one UTF-16 unit, so the result has the input's length and is
        // filled by index.
        QString s(bytes.size(), Qt::Uninitialized);
        QChar* out = s.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = QChar(m_decode[uchar(bytes[i])]);
        return s;
    }
    case Other:
        break;
    }
    // A new decoder for each call, so no state carries over between calls.
    QStringDecoder d(m_otherName.constData());
    return d.decode(bytes);
}

QByteArray cFTPCharset::Encode(QStringView text) const {
    // Other sets go straight to the system's encoder; raw units are not turned back into bytes on
    // this path.
    if (m_kind == Other) {
        QStringEncoder e(m_otherName.constData());
        return e.encode(text);
    }
    // UTF-8 text with no raw units takes the library's conversion whole.
    if (m_kind == Utf8 && !HasRawBytes(text))
        return text.toUtf8();
    QByteArray out;
    out.reserve(text.size() * (m_kind == Utf8 ? 3 : 1));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // A unit in the raw range right after a high surrogate is the low half of a real pair, not
        // a kept byte; e.g. U+DCE9 standing alone becomes the byte 0xE9.
        if (isRaw(c) && !(i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()))) {
            out += char(c - kRawBase);
            continue;
        }
        // Single-byte sets write ASCII as it is and look up everything else in the reverse map.
        if (m_kind == SingleByte) {
            if (c < 0x80)
                out += char(c);
            else
                out += char(m_encode.value(c, uchar('?')));
            continue;
        }
        // UTF-8: a surrogate pair is one character; a lone surrogate has no spelling.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text.mid(i, 2).toUtf8();
            ++i;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            out += text.mid(i, 1).toUtf8();
        }
    }
    return out;
}

// Uses the same pair rule as Encode: only raw units not preceded by a high surrogate become
// U+FFFD, so real characters above U+FFFF are left as they are.
QString DisplayName(const QString& name) {
    if (!HasRawBytes(name))
        return name;
    QString s = name;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (isRaw(s[i].unicode()) && !(i > 0 && s[i - 1].isHighSurrogate()))
            s[i] = QChar::ReplacementCharacter;
    return s;
}

bool HasRawBytes(QStringView name) {
    for (qsizetype i = 0; i < name.size(); ++i)
        if (isRaw(name[i].unicode()) && !(i > 0 && name[i - 1].isHighSurrogate()))
            return true;
    return false;
}

void cFTPReplyReader::Reset() {
    m_buffer.clear();
    m_multiCode.clear();
}

// Appends to the buffer, returns every complete line (through its LF) with its line end, and keeps
// the unfinished tail for the next call.
QList<cFTPReplyReader::Line> cFTPReplyReader::Feed(QByteArrayView data) {
    QList<Line> out;
    m_buffer.append(data);
    qsizetype start = 0;
    for (;;) {
        qsizetype lf = m_buffer.indexOf('\n', start);
        if (lf < 0) {
            // With no LF in sight, more than kMaxLine waiting bytes are cut into kMaxLine pieces,
            // each classified as a line; e.g. 150 KiB without LF gives two 64 KiB pieces and keeps
            // 22 KiB.
            if (m_buffer.size() - start > kMaxLine) {
                out.append(classify(m_buffer.mid(start, kMaxLine)));
                start += kMaxLine;
                continue;
            }
            break;
        }
        out.append(classify(m_buffer.mid(start, lf + 1 - start)));
        start = lf + 1;
    }
    // The consumed prefix is removed once, after the loop, rather than once per line.
    m_buffer.remove(0, start);
    return out;
}

cFTPReplyReader::Line cFTPReplyReader::classify(const QByteArray& raw) {
    Line line;
    line.text = m_charset ? m_charset->Decode(raw) : cFTPCharset().Decode(raw);
    // A line has a code only if its first three bytes are digits; the fourth byte then decides:
    // '-' opens a multi-line reply, while a blank, CR or LF ends one.
    bool hasCode = raw.size() >= 3 && isDigit(raw[0]) && isDigit(raw[1]) && isDigit(raw[2]);
    // A three-byte line with nothing after it counts as ending with LF, so "220" alone is final.
    char fourth = raw.size() > 3 ? raw[3] : '\n';
    bool endsReply = fourth == ' ' || fourth == '\r' || fourth == '\n';
    QString code = hasCode ? QString::fromLatin1(raw.left(3)) : QString();
    // Inside a multi-line reply only a line with the same code and an ending fourth byte closes
    // it; every other line, with any other code too, is plain text.
    if (!m_multiCode.isEmpty()) {
        if (hasCode && endsReply && code == m_multiCode) {
            m_multiCode.clear();
            line.code = code;
            line.isFinal = true;
        }
        return line;
    }
    // The opening line of a multi-line reply is returned with no code and not final.
    if (hasCode && fourth == '-') {
        m_multiCode = code;
        return line;
    }
    if (hasCode && endsReply) {
        line.code = code;
        line.isFinal = true;
    }
    return line;
}

// The first four numbers form the announced address and the last two the port as high*256+low;
// e.g. "(192,168,1,2,19,137)" gives port 19*256+137 = 5001. Numbers after the sixth are ignored.
bool ParsePasvReply(const QString& reply, quint16* port, QString* announcedAddress) {
    int open = reply.indexOf(u'('), close = reply.indexOf(u')');
    if (open < 0 || close < 0 || close < open)
        return false;
    QStringList parts = reply.mid(open + 1, close - open - 1).split(u',');
    if (parts.size() < 6)
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || v[i] < 0 || v[i] > 255)
            return false;
    }
    int p = v[4] * 256 + v[5];
    if (p == 0)
        return false;
    if (port)
        *port = quint16(p);
    if (announcedAddress)
        *announcedAddress = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    return true;
}

bool ParseEpsvReply(const QString& reply, quint16* port) {
    // The ')' is searched for only after the '(', so one that stands earlier is not taken.
    const int open = reply.indexOf(u'('), close = reply.indexOf(u')', open + 1);
    if (open < 0 || close < 0)
        return false;
    const QString inner = reply.mid(open + 1, close - open - 1);
    // Three delimiters, at least one digit and the closing delimiter: "|||1|" is the shortest, at
    // 5 characters.
    if (inner.size() < 5)
        return false;
    const QChar d = inner.at(0);
    // The delimiter must be printable ASCII (33..126) and stand at positions 0, 1, 2 and last; the
    // port is what lies between position 3 and the last.
    if (d.unicode() < 33 || d.unicode() > 126 || inner.at(1) != d || inner.at(2) != d || !inner.endsWith(d))
        return false;
    bool ok = false;
    const uint p = inner.mid(3, inner.size() - 4).toUInt(&ok);
    if (!ok || p == 0 || p > 65535)
        return false;
    if (port)
        *port = quint16(p);
    return true;
}

qint64 ParseAnnouncedSize(const QString& reply) {
    // The last parentheses are taken, so a parenthesised name earlier in the reply does not count;
    // at least two characters must stand inside them.
    int open = reply.lastIndexOf(u'('), close = reply.lastIndexOf(u')');
    if (open < 0 || close < 0 || close - open - 1 < 2)
        return -1;
    QString inner = reply.mid(open + 1, close - open - 1);
    // Only the part before the first blank counts, e.g. "1234 bytes" gives 1234.
    int blank = inner.indexOf(u' ');
    if (blank >= 0)
        inner.truncate(blank);
    // At most 18 digits, so the value fits a qint64; non-ASCII digits are refused.
    if (inner.isEmpty() || inner.size() > 18)
        return -1;
    for (QChar c : std::as_const(inner))
        if (!c.isDigit() || c.unicode() > 127)
            return -1;
    return inner.toLongLong();
}

// Scans from the first quote; a doubled quote adds one quote, e.g. "/a""b" gives /a"b. With no
// closing quote the result is empty.
QString ParsePwdReply(const QString& reply) {
    int q = reply.indexOf(u'"');
    if (q < 0)
        return {};
    QString out;
    for (int i = q + 1; i < reply.size(); ++i) {
        if (reply[i] == u'"') {
            if (i + 1 < reply.size() && reply[i + 1] == u'"') {
                out += u'"';
                ++i;
                continue;
            }
            return out;
        }
        out += reply[i];
    }
    return {};
}

QString PortArgument(const QHostAddress& address, quint16 port) {
    bool ok = false;
    quint32 a = address.toIPv4Address(&ok);
    if (!ok || port == 0)
        return {};
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg((a >> 24) & 255)
        .arg((a >> 16) & 255)
        .arg((a >> 8) & 255)
        .arg(a & 255)
        .arg(port >> 8)
        .arg(port & 255);
}

// An address that converts to IPv4 is written in dotted form as family 1; any other is written as
// family 2, without its scope.
QString EprtArgument(const QHostAddress& address, quint16 port) {
    if (address.isNull() || port == 0)
        return {};
    bool v4 = false;
    const quint32 a = address.toIPv4Address(&v4);
    if (v4)
        return QStringLiteral("|1|%1|%2|").arg(QHostAddress(a).toString()).arg(port);
    QHostAddress plain = address;
    plain.setScopeId(QString()); // the scope means nothing to the server
    return QStringLiteral("|2|%1|%2|").arg(plain.toString()).arg(port);
}

// The whole line is replaced: "PASS " and one '*' per character after the fifth, e.g. "PASS
// secret" (11 characters) gives "PASS ******".
QString MaskPassword(const QString& text) {
    if (!text.contains(QLatin1String("PASS")))
        return text;
    return QStringLiteral("PASS ") + QString(qMax(0, int(text.size()) - 5), u'*');
}

bool IsSafeArgument(const QString& text) {
    for (QChar c : text)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    return true;
}

// Stricter than IsRemoteName: a backslash is refused too, since the name is to become a local one.
bool IsSingleComponent(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u'\0' || c == u'\r' || c == u'\n')
            return false;
    return true;
}

bool IsRemoteName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\0' || c == u'\r' || c == u'\n')
            return false;
    return true;
}

// Separators are dropped wherever they stand, e.g. "1.234.567" and "1 234 567" both give 1234567;
// any other character, no digits or more than 18 digits give -1.
qint64 ParseGroupedSize(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (c == u',' || c == u'.' || c == u' ' || c == u'\'' || c == QChar(0xA0) || c == QChar(0x202F))
            continue;
        else
            return -1;
    }
    if (digits.isEmpty() || digits.size() > 18)
        return -1;
    return digits.toLongLong();
}

// A cancel wins over failures. At most five names are quoted, with ", ..." added when more failed;
// e.g. 7 failures name 5 of them.
QString OperationSummaryText(bool cancelled, int done, const QStringList& failures, const QString& doneWord) {
    if (cancelled)
        return QStringLiteral("Done - cancelled after %1 %2").arg(done).arg(doneWord);
    if (failures.isEmpty())
        return QStringLiteral("Done");
    QStringList names;
    for (const QString& n : failures.mid(0, 5))
        names << u'\'' + n + u'\'';
    return QStringLiteral("Done - %1 failed: %2%3")
        .arg(failures.size())
        .arg(names.join(QStringLiteral(", ")))
        .arg(failures.size() > 5 ? QStringLiteral(", ...") : QString());
}
