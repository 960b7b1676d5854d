/*
 * Buffers incoming bytes and hands out whole lines from a read position. Next builds one reply at
 * a time from those lines. A multi-line body cut off between reads is kept in m_inBody, m_status
 * and m_body until its closing "." arrives.
 */
#include "cPop3Reader.h"

void cPop3Reader::Append(const QByteArray& data) {
    // Consumed bytes are dropped only once they are at least half the buffer. For example, with
    // 100 bytes and m_pos 60, the first 60 go and m_pos becomes 0.
    if (m_pos > 0 && m_pos >= m_buf.size() / 2) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    m_buf.append(data);
}

void cPop3Reader::Clear() {
    m_buf.clear();
    m_pos = 0;
    m_inBody = false;
    m_status.clear();
    m_body.clear();
}

bool cPop3Reader::takeLine(QByteArray& line) {
    const qsizetype nl = m_buf.indexOf('\n', m_pos);
    if (nl < 0)
        return false;
    qsizetype end = nl;
    if (end > m_pos && m_buf[end - 1] == '\r')
        --end;
    // A doubled CR before the line end (CR CR LF) counts as one line end.
    if (end > m_pos && m_buf[end - 1] == '\r')
        --end;
    line = m_buf.mid(m_pos, end - m_pos);
    // A last line without its LF stays in the buffer until more bytes come.
    m_pos = nl + 1;
    return true;
}

cPop3Reader::Result cPop3Reader::Next(bool multiline, QByteArray& statusLine, QByteArray& body) {
    QByteArray line;
    if (!m_inBody) {
        if (!takeLine(line))
            return Result::Incomplete;
        // Only "+" marks success. A refusal is one line even where a multi-line reply was asked
        // for.
        const bool ok = line.startsWith('+');
        if (!ok || !multiline) {
            statusLine = line;
            body.clear();
            return ok ? Result::Ok : Result::Err;
        }
        m_status = line;
        m_body.clear();
        m_inBody = true;
    }
    while (takeLine(line)) {
        if (line == ".") {
            m_inBody = false;
            statusLine = m_status;
            body = m_body;
            m_status.clear();
            m_body.clear();
            return Result::Ok;
        }
        // Undoes dot-stuffing, so "..x" becomes ".x".
        if (line.startsWith('.'))
            m_body.append(line.constData() + 1, line.size() - 1);
        else
            m_body.append(line);
        m_body.append("\r\n", 2);
    }
    return Result::Incomplete;
}
