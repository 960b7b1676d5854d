#pragma once
// Pieces of the FTP protocol that read outside data: reply lines, the PASV reply,
// the size announced with a transfer, and the checks on names and arguments.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <memory>

// How one server spells names and texts in bytes: UTF-8 (the default), a set of one byte
// per character (ISO-8859-1, windows-1252, KOI8-R, ...), or another set the system knows.
// A byte that does not decode stays in the text as one code unit U+DC80..U+DCFF (a lone
// surrogate, never part of a real character) and goes back to the server as that same
// byte, so a name that does not decode can still be named in commands, byte for byte.
class cFTPCharset {
public:
    // False (and the set left as it was) for a name the system does not know.
    bool Set(const QString& name);
    // "UTF-8", or the name given to Set.
    QString Name() const { return m_name; }
    bool IsUtf8() const { return m_kind == Utf8; }
    QString Decode(QByteArrayView bytes) const;
    QByteArray Encode(QStringView text) const;

private:
    enum Kind { Utf8, SingleByte, Other };
    Kind m_kind = Utf8;
    QString m_name = QStringLiteral("UTF-8");
    std::array<char16_t, 256> m_decode{};
    QHash<char16_t, uchar> m_encode;
    QByteArray m_otherName; // a set of several bytes per character, through the system's converter
};

// A text with its undecodable bytes kept (see cFTPCharset) as it can be shown or become a
// local file name: each kept byte becomes U+FFFD.
QString DisplayName(const QString& name);
// Whether the text holds bytes that did not decode.
bool HasRawBytes(QStringView name);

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
    // The replies' texts are decoded with this set (UTF-8 when none); it must outlive the reader.
    void SetCharset(const cFTPCharset* charset) { m_charset = charset; }
    bool InMultiLine() const { return !m_multiCode.isEmpty(); }

private:
    Line classify(const QByteArray& raw);
    QByteArray m_buffer;
    QString m_multiCode;
    const cFTPCharset* m_charset = nullptr;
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

// How an operation over many items ended, for the status bar: "Done", "Done - cancelled after
// N <doneWord>", or "Done - N failed: 'a', 'b', ..." naming the first five that failed.
QString OperationSummaryText(bool cancelled, int done, const QStringList& failures, const QString& doneWord);
