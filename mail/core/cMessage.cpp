/*
 * Parses raw message text into header fields and a decoded body, decodes encoded words in headers,
 * and turns Date headers into local short dates. CreateFromText splits at the first blank line,
 * unfolds the headers and passes each known field through DecodeHeader, which uses decodeWords
 * and, for dates, ReformatDate and DateOf. DecodeMessage walks the MIME part headers and decodes
 * each body with cEncode. Key names a message by its account plus its UIDL, its Message-ID or a
 * SHA-1 of its headers, in that order of preference.
 */
#include "cMessage.h"

#include "encode/cEncode.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QTime>

namespace {

// Bytes in the named charset; unknown charsets are read as UTF-8 when valid, else Latin-1.
QString decodeCharset(const QByteArray& bytes, QString charset) {
    const qsizetype star = charset.indexOf(QLatin1Char('*')); // RFC 2231 language suffix
    if (star >= 0)
        charset.truncate(star);
    // When Qt does not know the name or decoding reports an error, the bytes are read as UTF-8 if
    // valid, else as Latin-1, which cannot fail.
    QStringDecoder dec(charset.toLatin1().constData());
    if (dec.isValid()) {
        QString s = dec.decode(bytes);
        if (!dec.hasError())
            return s;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

const QRegularExpression& encodedWord() {
    // Matches =?charset?B or Q?text?=; neither charset nor text may hold '?' or whitespace, so a
    // word with blanks inside is left as written.
    static const QRegularExpression re(QStringLiteral(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)"));
    return re;
}

// Decodes every encoded word; blanks between two adjacent encoded words are dropped.
QString decodeWords(const QString& value) {
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    auto it = encodedWord().globalMatch(value);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = value.mid(pos, m.capturedStart() - pos);
        // Example: "=?a?Q?x?= =?a?Q?y?=" gives "xy"; text before the first word, and any non-blank
        // text between words, is kept.
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += between;
        const QByteArray text = m.captured(3).toLatin1();
        const bool base64 = m.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0;
        const QByteArray bytes = base64 ? cEncode::Base64DecodeBytes(text) : cEncode::EscapeDecodeBytes(text);
        out += decodeCharset(bytes, m.captured(1));
        pos = m.capturedEnd();
        lastWasWord = true;
    }
    out += value.mid(pos);
    return out;
}

// Only the first three letters count, case-insensitively, so "March" and "MAR" both give 3; 0
// means unknown and makes DateOf fail.
int monthOf(const QString& name) {
    static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString n = name.left(3).toLower();
    for (int i = 0; i < 12; ++i)
        if (n == QLatin1String(names[i]))
            return i + 1;
    return 0;
}

} // namespace

// The server is lowercased but the user is not, so "Mail.X" and "mail.x" share a key while user
// names differing in case do not.
QString cMessage::AccountKey(const QString& server, quint16 port, const QString& user) {
    return server.toLower() + QLatin1Char(':') + QString::number(port) + QLatin1Char(':') + user;
}

// The account prefix keeps equal IDs from different accounts apart; the newline separates the
// account from the id.
QString cMessage::Key() const {
    QString id;
    if (!Uidl.isEmpty())
        id = QStringLiteral("uidl:") + Uidl;
    else if (!MessageID.isEmpty())
        id = QStringLiteral("id:") + MessageID;
    else
        id =
            QStringLiteral("hdr:") +
            QString::fromLatin1(QCryptographicHash::hash(Headers.toUtf8(), QCryptographicHash::Sha1).toHex());
    return AccountKey(Server, Port, User) + QLatin1Char('\n') + id;
}

QString cMessage::ReformatDate(const QString& value) {
    QString text;
    const QDateTime when = DateOf(value, &text);
    // An unparsable date gives back the normalized text DateOf produced, not the original value.
    if (!when.isValid())
        return text;
    const QLocale loc;
    return loc.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           when.time().toString(QStringLiteral("HH:mm"));
}

QDateTime cMessage::DateOf(const QString& value, QString* normalized) {
    QString dummy;
    // dummy lets the rest write through one reference when the caller passes no normalized string.
    QString& text = normalized ? *normalized : dummy;
    text = value;
    // Drops a leading weekday: "Tue, 3 Mar 98 10:00" becomes "3 Mar 98 10:00".
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text = text.mid(comma + 1);
    text = text.trimmed();
    QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Two-digit years 00 to 90 become 20xx and 91 to 99 become 19xx: "98" gives 1998, "05" gives
    // 2005.
    if (parts.size() > 2 && parts[2].size() == 2)
        parts[2] = (parts[2].toInt() <= 90 ? QStringLiteral("20") : QStringLiteral("19")) + parts[2];
    // AM or PM as the fifth word is folded into a 24-hour clock: "3 Mar 2005 1:30 PM" becomes "3
    // Mar 2005 13:30 PM", and the cut below then drops "PM".
    if (parts.size() > 4) {
        const QString half = parts[4].toUpper();
        if (half == QLatin1String("PM") || half == QLatin1String("AM")) {
            QStringList hms = parts[3].split(QLatin1Char(':'));
            bool ok = false;
            int h = hms[0].toInt(&ok);
            if (ok) {
                // 12 PM is noon and 12 AM midnight.
                if (half == QLatin1String("PM") && h < 12)
                    h += 12;
                else if (half == QLatin1String("AM") && h == 12)
                    h = 0;
                hms[0] = QString::number(h);
                parts[3] = hms.join(QLatin1Char(':'));
            }
        }
    }
    text = parts.join(QLatin1Char(' '));
    // The time ends the text: the zone and anything after it are dropped (not applied).
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The first colon is taken to be in the time, so a colon in an earlier word cuts the text
    // earlier.
    if (colon >= 0) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '), colon);
        if (blank >= 0)
            text.truncate(blank);
    }
    parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return {};
    bool okDay = false, okYear = false;
    const int day = parts[0].toInt(&okDay);
    const int month = monthOf(parts[1]);
    const int year = parts[2].toInt(&okYear);
    // QDate rejects impossible days such as 31 Feb, and day 0 stands in when the day is not a
    // number, so both end as an invalid QDateTime.
    const QDate date(year, month, okDay ? day : 0);
    if (!okDay || !okYear || !month || !date.isValid())
        return {};
    QTime time(0, 0);
    if (parts.size() > 3) {
        const QStringList hms = parts[3].split(QLatin1Char(':'));
        // Hours and minutes are required and seconds are optional; seconds that are not a number
        // count as 0, so "13:30" gives 13:30:00 and "13" fails.
        bool okH = false, okM = hms.size() > 1;
        const int h = hms[0].toInt(&okH);
        const int mi = okM ? hms[1].toInt(&okM) : 0;
        const int s = hms.size() > 2 ? hms[2].toInt() : 0;
        time = QTime(h, mi, s);
        if (!okH || !okM || !time.isValid())
            return {};
    }
    // The zone is not applied: the time stays as written.
    return QDateTime(date, time);
}

QString cMessage::DecodeHeader(const QString& sBuff, const QString& sHead) {
    QString value = sBuff;
    // CRLF pairs are removed, not replaced by a blank, so folded pieces join directly.
    value.remove(QStringLiteral("\r\n"));
    QString decoded = decodeWords(value);
    const QString head = sHead.toLower();
    // Address headers lose every double quote, display names included.
    if (head == QLatin1String("from") || head == QLatin1String("to") || head == QLatin1String("cc") ||
        head == QLatin1String("bcc") || head == QLatin1String("reply-to"))
        decoded.remove(QLatin1Char('"'));
    else if (head == QLatin1String("date"))
        decoded = ReformatDate(decoded);
    // A trailing blank is always added; To, Cc, Bcc, Reply-To and Subject are appended across
    // repeated headers, so the blank separates them, while From is trimmed.
    return decoded + QLatin1Char(' ');
}

void cMessage::CreateFromText(const QString& sMsg, bool bParseBody) {
    // m_size is twice the text's UTF-16 length: 10 characters give 20.
    m_size = 2 * static_cast<qint64>(sMsg.size());
    m_raw = sMsg;
    // Headers end at the first CRLF CRLF; with none, the whole text serves as both header and
    // body. DecodeMessage is given the whole message, not just the part after the split.
    const qsizetype split = sMsg.indexOf(QStringLiteral("\r\n\r\n"));
    if (split >= 0) {
        Headers = sMsg.left(split);
        if (bParseBody)
            MessageBody = DecodeMessage(sMsg);
    } else {
        Headers = sMsg;
        if (bParseBody)
            MessageBody = sMsg;
    }

    // Unfold first: a line that begins with a blank or a tab continues the header
    // above it, whatever it holds. Pieces are joined by one blank.
    struct Field {
        QString name, value;
    };
    QList<Field> fields;
    bool open = false;
    // Splitting on LF and dropping a trailing CR reads both CRLF and LF line ends.
    for (QString line : Headers.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        // Continuation lines before any field, or after a line without a colon, are dropped
        // because open is false.
        if (line.startsWith(QLatin1Char(' '))) {
            const QString piece = line.trimmed();
            if (open && !piece.isEmpty())
                fields.last().value +=
                    (fields.last().value.isEmpty() ? QString() : QStringLiteral(" ")) + piece;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // colon > 0 means a line starting with ':' is not a field and also closes the field above.
        open = colon > 0;
        if (open)
            fields.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    for (const Field& f : fields) {
        const QString& n = f.name;
        const QString& v = f.value;
        if (n == QLatin1String("return-path"))
            ReturnPath = v;
        else if (n == QLatin1String("received"))
            Received = v;
        else if (n == QLatin1String("from"))
            From = DecodeHeader(v, n).trimmed();
        else if (n == QLatin1String("sender"))
            Sender = v;
        else if (n == QLatin1String("reply-to"))
            ReplyTo += DecodeHeader(v, n);
        else if (n == QLatin1String("to"))
            MessageTo += DecodeHeader(v, n);
        else if (n == QLatin1String("cc"))
            CC += DecodeHeader(v, n);
        else if (n == QLatin1String("bcc"))
            BCC += DecodeHeader(v, n);
        else if (n == QLatin1String("message-id"))
            MessageID = v;
        else if (n == QLatin1String("in-reply-to"))
            InReplyTo = v;
        else if (n == QLatin1String("references"))
            References = v;
        else if (n == QLatin1String("keywords"))
            Keywords = v;
        else if (n == QLatin1String("subject"))
            Subject += DecodeHeader(v, n);
        else if (n == QLatin1String("comments"))
            Comments = v;
        else if (n == QLatin1String("encrypted"))
            Encrypted = v;
        else if (n == QLatin1String("date")) {
            // SendDate holds the reformatted text for display; SendDateTime is parsed from the raw
            // value.
            SendDate = DecodeHeader(v, n);
            SendDateTime = DateOf(v);
        }
    }
}

namespace {

// Looks for a line beginning with "Content-" in any case, skipping the block's first line, so a
// block whose only such line is its first is not a part header.
bool isPartHeader(const QString& block) {
    const QStringList lines = block.split(QStringLiteral("\r\n"));
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("CONTENT-"), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

// Each pass splits the remaining text at blank lines and finds the first part header. It takes the
// blocks after it up to the next part header as the body and queues the rest for the next pass.
// The next header is searched from h + 2, so the block right after a header is always body.
QString cMessage::DecodeMessage(const QString& sMsg) {
    static const QString sep = QStringLiteral("\r\n\r\n");
    cEncode enc;
    QString result;
    QString rest = sMsg;
    while (!rest.isEmpty()) {
        const QStringList blocks = rest.split(sep);
        qsizetype h = -1;
        for (qsizetype i = 0; i < blocks.size() && h < 0; ++i)
            if (isPartHeader(blocks[i]))
                h = i;
        QString header, body;
        rest.clear();
        if (h < 0) {
            // With no part header, everything left becomes one plain body and rest stays empty, so
            // this is the last pass.
            body = blocks.join(sep);
        } else {
            header = blocks[h];
            qsizetype k = -1;
            for (qsizetype i = h + 2; i < blocks.size() && k < 0; ++i)
                if (isPartHeader(blocks[i]))
                    k = i;
            const qsizetype bodyEnd = k < 0 ? blocks.size() : k;
            for (qsizetype i = h + 1; i < bodyEnd; ++i)
                body += blocks[i] + sep;
            if (k >= 0)
                for (qsizetype i = k; i < blocks.size(); ++i)
                    rest += blocks[i] + sep;
        }
        // With a header found, the body is empty only when the header was the last block, and rest
        // is then empty too.
        if (body.isEmpty())
            break;
        const QString upper = header.toUpper();
        // An attachment's body is not added; the loop goes on with rest.
        if (upper.contains(QLatin1String("CONTENT-DISPOSITION: ATTACHMENT")))
            continue;
        // The encoding is picked by a substring anywhere in the upper-cased header, so BASE64 wins
        // when both names appear; other parts are copied as they are.
        if (upper.contains(QLatin1String("BASE64")))
            result += enc.ConvText(body, cEncode::Base64Decode);
        else if (upper.contains(QLatin1String("QUOTED-PRINTABLE")))
            result += enc.ConvText(body, cEncode::EscapeDecode);
        else
            result += body;
        // Each part ends with CRLF, after the separators its body blocks already carry.
        result += QStringLiteral("\r\n");
    }
    return result;
}
