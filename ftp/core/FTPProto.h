#pragma once
// Pieces of the FTP protocol that read outside data: reply lines, the PASV reply,
// the size announced with a transfer, and the checks on names and arguments.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// Splits the control connection's bytes into reply lines and tells which line ends
// a reply. A multi-line reply ("123-" ... "123 ") ends only at the line that repeats
// its code followed by a blank.
class cFTPReplyReader {
public:
    struct Line {
        QString text; // the line with its line end, as received
        QString code; // three digits for the line that ends a reply, else empty
        bool isFinal = false;
    };
    // Lines longer than this are cut into pieces so a server cannot grow the buffer without end.
    static constexpr int kMaxLine = 64 * 1024;

    QList<Line> Feed(QByteArrayView data);
    void Reset();
    bool InMultiLine() const { return !m_multiCode.isEmpty(); }

private:
    Line classify(const QByteArray& raw);
    QByteArray m_buffer;
    QString m_multiCode;
};

// The port of a 227 reply: the six numbers between its first "(" and first ")". The
// address part is read but never used to connect (the caller connects to the control
// connection's peer). False when the parentheses or the numbers are missing.
bool ParsePasvReply(const QString& reply, quint16* port, QString* announcedAddress = nullptr);

// The port of a 229 reply to EPSV (RFC 2428): "(|||port|)", any printable delimiter in
// place of "|". False when it is missing or not a port.
bool ParseEpsvReply(const QString& reply, quint16* port);

// The byte count of a 150/125 reply such as "150 Opening ... (1234 bytes).", or -1.
qint64 ParseAnnouncedSize(const QString& reply);

// The folder of a 257 reply: the text between the first quote and its closing quote,
// with a doubled quote standing for one. Empty when there is none.
QString ParsePwdReply(const QString& reply);

// The argument of PORT for an IPv4 address and port: "h1,h2,h3,h4,p1,p2"; empty for
// other addresses.
QString PortArgument(const QHostAddress& address, quint16 port);

// The argument of EPRT (RFC 2428) for an address and port: "|1|a.b.c.d|port|" or
// "|2|ipv6|port|"; empty for a null address or port.
QString EprtArgument(const QHostAddress& address, quint16 port);

// A line as it may appear in the session log: a line holding "PASS" is shown as
// "PASS " and one "*" for each character after the fifth.
QString MaskPassword(const QString& text);

// Protocol arguments may not hold CR, LF or NUL: they would end the command early.
bool IsSafeArgument(const QString& text);

// A name from a listing that may become one local file or folder name.
bool IsSingleComponent(const QString& name);

// A name from a listing that a command may name on the server (delete, rename): any
// text but a separator, a line break, NUL, "." and "..". Names holding "\" and other
// characters no local file may carry are still the server's to delete.
bool IsRemoteName(const QString& name);

// A size from a transfer list: digits, possibly with group separators; -1 otherwise.
qint64 ParseGroupedSize(const QString& text);
