#pragma once
// One message found on a POP3 server: the header fields shown in the mail list, the
// flags the user sets, and where it was found. Parsed from the raw message text.
#include <QDateTime>
#include <QString>

class cMessage {
public:
    // Fills the message from its raw text (header fields always; the decoded body
    // only when bParseBody is set).
    void CreateFromText(const QString& sMsg, bool bParseBody);
    // Decodes one header value: every encoded word (=?charset?B|Q?text?=) in its own
    // charset, the text around them kept; double quotes dropped from address fields
    // (sHead from, to, cc, bcc, reply-to); a date reformatted (sHead date). The
    // result ends with one blank, so that appended pieces stay apart.
    static QString DecodeHeader(const QString& sBuff, const QString& sHead);
    // Decodes the body parts of a message: Base64 and quoted-printable parts decoded,
    // attachments skipped, each part followed by CR LF.
    static QString DecodeMessage(const QString& sMsg);
    // A Date header value as the locale's short date and a 24-hour time; a text that
    // does not read as a date is returned as it stands.
    static QString ReformatDate(const QString& value);
    // The date and time a Date header value names (the zone not applied); invalid when
    // it does not read as a date. normalized receives the text the date was read from.
    static QDateTime DateOf(const QString& value, QString* normalized = nullptr);

    // The account the message was found in (server, port, user name) and its unique
    // id there (empty when the server has no UIDL).
    QString Server;
    quint16 Port = 0;
    QString User;
    QString Uidl;
    // Message number on the server in the last check.
    int Index = 0;

    QString Headers;
    QString MessageBody;
    QString ReturnPath, Received, Sender, MessageID, InReplyTo, References, Keywords, Comments, Encrypted;
    QString From, ReplyTo, MessageTo, CC, BCC, Subject;
    QString SendDate;
    QDateTime SendDateTime; // SendDate as a date, for sorting; invalid when unreadable
    bool Read = false;
    bool Delete = false;
    bool Spam = false;

    // Twice the character count of the raw text (its size as 16-bit characters).
    qint64 Size() const { return m_size; }
    const QString& MessageRaw() const { return m_raw; }
    // The message's bytes as the server sent them (its line ends as CR LF, the transfer's
    // dot-stuffing undone), in whatever character set they are: what viewing writes out.
    // Empty for a message made from text alone.
    const QByteArray& RawBytes() const { return m_bytes; }
    void SetRawBytes(const QByteArray& bytes) { m_bytes = bytes; }
    // True when the whole message was fetched, not only its header and first line.
    bool Whole = false;

    // The key that identifies the message among all accounts: the account, then the
    // UIDL, else the Message-ID, else a digest of the header text.
    QString Key() const;
    static QString AccountKey(const QString& server, quint16 port, const QString& user);

private:
    qint64 m_size = 0;
    QString m_raw;
    QByteArray m_bytes;
};
