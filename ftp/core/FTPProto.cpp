#include "FTPProto.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void cFTPReplyReader::Reset() {
    m_buffer.clear();
    m_multiCode.clear();
}

QList<cFTPReplyReader::Line> cFTPReplyReader::Feed(QByteArrayView data) {
    QList<Line> out;
    m_buffer.append(data);
    qsizetype start = 0;
    for (;;) {
        qsizetype lf = m_buffer.indexOf('\n', start);
        if (lf < 0) {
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
    m_buffer.remove(0, start);
    return out;
}

cFTPReplyReader::Line cFTPReplyReader::classify(const QByteArray& raw) {
    Line line;
    line.text = QString::fromUtf8(raw);
    bool hasCode = raw.size() >= 3 && isDigit(raw[0]) && isDigit(raw[1]) && isDigit(raw[2]);
    char fourth = raw.size() > 3 ? raw[3] : '\n';
    bool endsReply = fourth == ' ' || fourth == '\r' || fourth == '\n';
    QString code = hasCode ? QString::fromLatin1(raw.left(3)) : QString();
    if (!m_multiCode.isEmpty()) {
        if (hasCode && endsReply && code == m_multiCode) {
            m_multiCode.clear();
            line.code = code;
            line.isFinal = true;
        }
        return line;
    }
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
    const int open = reply.indexOf(u'('), close = reply.indexOf(u')', open + 1);
    if (open < 0 || close < 0)
        return false;
    const QString inner = reply.mid(open + 1, close - open - 1);
    if (inner.size() < 5)
        return false;
    const QChar d = inner.at(0);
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
    int open = reply.lastIndexOf(u'('), close = reply.lastIndexOf(u')');
    if (open < 0 || close < 0 || close - open - 1 < 2)
        return -1;
    QString inner = reply.mid(open + 1, close - open - 1);
    int blank = inner.indexOf(u' ');
    if (blank >= 0)
        inner.truncate(blank);
    if (inner.isEmpty() || inner.size() > 18)
        return -1;
    for (QChar c : std::as_const(inner))
        if (!c.isDigit() || c.unicode() > 127)
            return -1;
    return inner.toLongLong();
}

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
