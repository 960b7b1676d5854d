#pragma once
// One POP3 session with one account, in check mode (list what the mailbox holds into
// the mail list) or delete mode (delete the messages marked for deletion). Driven by
// the socket's signals; it never blocks and never opens a window. The session ends
// with finished(), posted to the event loop, after which Result() tells how it went.
#include "cMailList.h"
#include "cPop3Account.h"
#include "cPop3Reader.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <deque>

class QSslSocket;

class cPop3Session : public QObject {
    Q_OBJECT
public:
    // The dialogue's state (the numbers are the ones the checking window knows).
    enum State {
        Greeting = 0,
        UserSent = 1,
        PassSent = 2,
        StatSent = 3,
        Fetching = 4,
        Deleting = 5,
        QuitSent = 6,
        Unloading = 7,
    };
    enum class Mode { Check, Delete };
    enum class Outcome {
        Running,
        Done,        // QUIT was answered with +OK
        Skipped,     // the user moved on before the session was under way
        AuthRefused, // USER or PASS refused
        ServerError, // any other negative reply
        HostNotFound,
        SocketError,
        TlsError,
        Timeout,
        Closed, // the server closed the connection before QUIT was answered
        Cancelled,
        BadInput, // a value that cannot be sent (CR, LF or NUL in it)
    };

    explicit cPop3Session(cMailList* mailList, QObject* parent = nullptr);
    ~cPop3Session() override;

    // Starts the session. In delete mode deleteKeys are the keys (cMessage::Key) of
    // the messages of this account to delete.
    void Start(const Pop3SessionConfig& config, Mode mode, const QStringList& deleteKeys = {});
    // Ends the account: QUIT when the dialogue is under way (the account counts as
    // done), otherwise the connection is dropped and the session is skipped.
    void NextAccount();
    // Ends the session at once. In check mode a logged-in session still says QUIT;
    // in delete mode the connection is dropped so that the server deletes nothing.
    void Cancel();

    int Pop3State() const { return m_state; }
    Outcome Result() const { return m_outcome; }
    bool Succeeded() const { return m_outcome == Outcome::Done; }
    // The server's reply or the socket's error text of a failed session.
    QString ErrorText() const { return m_errorText; }
    // The socket's error of a session that failed on it.
    QAbstractSocket::SocketError SocketErrorKind() const { return m_socketError; }
    // The last command line sent, masked (see Mask); empty before the first one.
    QString LastCommand() const { return m_lastCommand; }
    qint64 MessageTotal() const { return m_total; }
    qint64 MessageCurrent() const { return m_current; }
    const Pop3SessionConfig& Config() const { return m_cfg; }
    Mode SessionMode() const { return m_mode; }
    QAbstractSocket::SocketState SocketState() const;
    // Whole seconds since data last arrived (or since the connection was started).
    qint64 SecondsSinceActivity() const { return m_lastActivity.elapsed() / 1000; }

    // Delete mode: keys of the messages the server deleted (QUIT answered), and of
    // those that were no longer on the server.
    const QStringList& DeletedKeys() const { return m_deleted; }
    const QStringList& GoneKeys() const { return m_gone; }
    // Check mode: messages requested from the server (known ones are not fetched again).
    qint64 FetchedCount() const { return m_fetched; }

    // A command line as it may be shown: a line holding "PASS" becomes "PASS " and one
    // "*" per character beyond the fifth.
    static QString Mask(const QString& line);

signals:
    void commandSent(const QString& maskedLine);
    void progressText(const QString& text);
    void progressRange(int maximum);
    void progressValue(int value);
    void socketStateChanged(QAbstractSocket::SocketState state);
    void dataArrived();
    void finished();

private:
    enum class Kind { Greeting, Stls, User, Pass, Stat, Capa, Uidl, Fetch, Verify, Dele, Quit };
    struct Pending {
        Kind kind;
        qint64 number = 0;
        qsizetype item = -1; // delete mode: position in m_deleteList
    };

    void send(const QString& line, Kind kind, qint64 number = 0, qsizetype item = -1);
    void onReadyRead();
    void onReply(const Pending& p, bool ok, const QByteArray& status, const QByteArray& body);
    void onEncrypted();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onTick();
    void afterLogin();
    void fillFetches();
    void nextDelete();
    void sendQuit();
    void fail(Outcome outcome, const QString& text,
              QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError);
    void finish(Outcome outcome);
    void dropSocket(bool graceful);
    bool multilineFor(Kind kind) const;
    static QString decodeText(const QByteArray& bytes);

    cMailList* m_list;
    QPointer<QSslSocket> m_sock;
    cPop3Reader m_reader;
    std::deque<Pending> m_pending;
    QTimer m_tick;
    QElapsedTimer m_lastActivity;

    Pop3SessionConfig m_cfg;
    Mode m_mode = Mode::Check;
    int m_state = Greeting;
    Outcome m_outcome = Outcome::Running;
    QString m_errorText;
    QAbstractSocket::SocketError m_socketError = QAbstractSocket::UnknownSocketError;
    QString m_lastCommand;
    QStringList m_sslErrors;
    bool m_loggedIn = false;
    bool m_stopping = false; // QUIT asked for by the user: no further requests
    bool m_finishPosted = false;

    qint64 m_total = 0;
    qint64 m_current = 0;
    qint64 m_next = 1;
    qint64 m_fetched = 0;
    qint64 m_serverCount = 0; // messages on the server (delete mode)
    int m_window = 1;         // requests in flight (more than one only when the server pipelines)
    int m_inFlight = 0;
    bool m_pipelining = false;
    bool m_hasUidl = false;
    QHash<qint64, QString> m_uidlOf;   // message number -> unique id
    QHash<QString, qint64> m_numberOf; // unique id -> message number

    QList<cMailList::Ptr> m_deleteList;
    qsizetype m_deleteItem = 0;
    QStringList m_deleted;
    QStringList m_deleteSent;
    QStringList m_gone;
};
