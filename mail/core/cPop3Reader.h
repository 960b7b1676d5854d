#pragma once
// Assembles POP3 replies from the bytes as they arrive, whatever the pieces: a reply
// is read only once it is whole. Multi-line replies end with a line holding one "."
// and have their dot-stuffing removed.
#include <QByteArray>

class cPop3Reader {
public:
    enum class Result { Incomplete, Ok, Err };

    void Append(const QByteArray& data);
    void Clear();
    // Takes the next whole reply. multiline says whether a positive reply to the
    // command in question carries lines after its status line. statusLine gets the
    // first line without its line end; body the following lines, each ended by CR LF,
    // unstuffed. A reply whose status line does not begin with "+" is an error and
    // never has lines after it.
    Result Next(bool multiline, QByteArray& statusLine, QByteArray& body);
    // Bytes received and not yet taken.
    qsizetype Pending() const { return m_buf.size() - m_pos; }

private:
    bool takeLine(QByteArray& line);

    QByteArray m_buf;
    qsizetype m_pos = 0;
    bool m_inBody = false;
    QByteArray m_status;
    QByteArray m_body;
};
