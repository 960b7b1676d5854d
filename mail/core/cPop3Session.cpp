/*
 * Runs one POP3 dialogue as a chain of replies. Each command sent is queued in m_pending with its
 * kind, and onReadyRead matches every whole reply from m_reader to the oldest entry, so onReply
 * can send the next command. Login goes greeting, optional STLS, USER, PASS, STAT. Check mode then
 * sends CAPA and UIDL and fetches through fillFetches; delete mode sends UIDL and deletes through
 * nextDelete. Every way out ends in finish, which stores the outcome once and posts finished().
 */
#include "cPop3Session.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <climits>

namespace {

// A CR, LF or NUL inside a value would end the command line early and send the rest as a further
// line.
bool sendable(const QString& s) {
    return !s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')) && !s.contains(QChar(0));
}

// Counts are qint64 but the progress signals take int, so counts above INT_MAX show as INT_MAX.
int clampInt(qint64 v) {
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Everything before the first empty line, or the whole text when there is none.
QString headerPart(const QString& text) {
    const qsizetype split = text.indexOf(QStringLiteral("\r\n\r\n"));
    return split >= 0 ? text.left(split) : text;
}

} // namespace

cPop3Session::cPop3Session(cMailList* mailList, QObject* parent) : QObject(parent), m_list(mailList) {
    // The timer only looks for silence four times a second; the limit itself is m_cfg.WaitTime.
    m_tick.setInterval(250);
    connect(&m_tick, &QTimer::timeout, this, &cPop3Session::onTick);
    m_lastActivity.start();
}

cPop3Session::~cPop3Session() {
    if (m_sock) {
        // Signals are cut first, so the abort's own signals do not reach an object being
        // destroyed.
        m_sock->disconnect(this);
        m_sock->abort();
        delete m_sock;
    }
}

QString cPop3Session::Mask(const QString& line) {
    if (!line.contains(QLatin1String("PASS")))
        return line;
    // The length is kept: "PASS secret" (11 characters) becomes "PASS " and 6 stars.
    return QStringLiteral("PASS ") + QString(qMax<qsizetype>(0, line.size() - 5), QLatin1Char('*'));
}

QString cPop3Session::decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    // Falls back on Latin-1, which maps every byte to a character.
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

QAbstractSocket::SocketState cPop3Session::SocketState() const {
    return m_sock ? m_sock->state() : QAbstractSocket::UnconnectedState;
}

bool cPop3Session::multilineFor(Kind kind) const {
    // The kind must match the server's reply shape. Otherwise the reader waits for a "." that
    // never comes, or takes body lines as later replies.
    return kind == Kind::Capa || kind == Kind::Uidl || kind == Kind::Fetch || kind == Kind::Verify;
}

// Start may be called again on the same object: the old socket is dropped and all state is reset.
void cPop3Session::Start(const Pop3SessionConfig& config, Mode mode, const QStringList& deleteKeys) {
    if (m_sock)
        dropSocket(false);
    m_cfg = config;
    m_mode = mode;
    m_state = Greeting;
    m_outcome = Outcome::Running;
    m_errorText.clear();
    m_socketError = QAbstractSocket::UnknownSocketError;
    m_lastCommand.clear();
    m_sslErrors.clear();
    m_loggedIn = m_stopping = m_finishPosted = false;
    m_total = m_current = m_fetched = m_serverCount = 0;
    m_next = 1;
    m_inFlight = 0;
    m_window = 1;
    m_pipelining = m_hasUidl = false;
    m_uidlOf.clear();
    m_numberOf.clear();
    m_deleteList.clear();
    m_deleteItem = 0;
    m_deleted.clear();
    m_deleteSent.clear();
    m_gone.clear();
    m_pending.clear();
    m_reader.Clear();
    m_lastActivity.restart();

    // Keys not found in the mail list are skipped.
    if (mode == Mode::Delete)
        for (const QString& key : deleteKeys)
            if (cMailList::Ptr m = m_list->Find(key))
                m_deleteList.append(m);

    // Checked before any socket exists, so fail only records the outcome and posts finished.
    if (!sendable(m_cfg.User) || !sendable(m_cfg.Password) || !sendable(m_cfg.Server)) {
        fail(Outcome::BadInput, tr("The user name or password holds a line break and cannot be sent."));
        return;
    }

    m_sock = new QSslSocket(this);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!m_cfg.CaCertificates.isEmpty())
        conf.addCaCertificates(m_cfg.CaCertificates);
    // The certificate must chain to a system or given CA and, through setPeerVerifyName, name this
    // server.
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_sock->setSslConfiguration(conf);
    m_sock->setPeerVerifyName(m_cfg.Server);
    connect(m_sock, &QSslSocket::readyRead, this, &cPop3Session::onReadyRead);
    connect(m_sock, &QSslSocket::encrypted, this, &cPop3Session::onEncrypted);
    connect(m_sock, &QSslSocket::errorOccurred, this, &cPop3Session::onSocketError);
    connect(m_sock, &QSslSocket::disconnected, this, &cPop3Session::onDisconnected);
    connect(m_sock, &QSslSocket::stateChanged, this, &cPop3Session::socketStateChanged);
    connect(m_sock, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            m_sslErrors << e.errorString();
    });

    // The greeting is the first reply, so its entry is queued before connecting.
    m_pending.push_back({Kind::Greeting});
    m_tick.start();
    if (m_cfg.Security == Pop3Security::Tls)
        m_sock->connectToHostEncrypted(m_cfg.Server, m_cfg.Port);
    else
        m_sock->connectToHost(m_cfg.Server, m_cfg.Port);
}

void cPop3Session::send(const QString& line, Kind kind, qint64 number, qsizetype item) {
    // Entries are queued in send order, which is the order the server answers in. number and item
    // carry the message number and m_deleteList position to the reply handler.
    m_lastCommand = Mask(line);
    emit commandSent(m_lastCommand);
    if (m_state == Fetching && kind == Kind::Fetch)
        emit progressText(tr("Checking mail %1/%2 ... ").arg(number).arg(m_total));
    else if (m_state == Deleting && (kind == Kind::Dele || kind == Kind::Verify))
        emit progressText(tr("Deleting mail %1/%2 ... ").arg(m_current).arg(m_total));
    m_pending.push_back({kind, number, item});
    m_sock->write(line.toUtf8() + "\r\n");
}

void cPop3Session::onReadyRead() {
    if (!m_sock)
        return;
    m_lastActivity.restart();
    emit dataArrived();
    // One read may hold several replies (pipelined fetches), and one reply may span many reads.
    m_reader.Append(m_sock->readAll());
    QByteArray status, body;
    // The loop stops once a reply has ended the session, so later replies are not handled.
    while (m_outcome == Outcome::Running && !m_pending.empty()) {
        const Pending p = m_pending.front();
        const cPop3Reader::Result r = m_reader.Next(multilineFor(p.kind), status, body);
        if (r == cPop3Reader::Result::Incomplete)
            break;
        // Popped before onReply, which may push new commands.
        m_pending.pop_front();
        onReply(p, r == cPop3Reader::Result::Ok, status, body);
    }
}

void cPop3Session::onReply(const Pending& p, bool ok, const QByteArray& status, const QByteArray& body) {
    const QString statusText = decodeText(status);
    if (!ok) {
        // USER and PASS refused end the session quietly; any other refusal is shown.
        const bool auth = p.kind == Kind::User || p.kind == Kind::Pass;
        // A server without CAPA or UIDL simply lacks them.
        if (p.kind != Kind::Capa && p.kind != Kind::Uidl) {
            fail(auth ? Outcome::AuthRefused : Outcome::ServerError, statusText);
            return;
        }
    }
    switch (p.kind) {
    case Kind::Greeting:
        // NextAccount has already sent QUIT, so the greeting gets no answer.
        if (m_stopping)
            break;
        emit progressText(tr("Connecting to %1 ...").arg(m_cfg.Server));
        m_total = m_current = 0;
        if (m_cfg.Security == Pop3Security::StartTls) {
            send(QStringLiteral("STLS"), Kind::Stls);
        } else {
            m_state = UserSent;
            send(QStringLiteral("USER ") + m_cfg.User, Kind::User);
        }
        break;
    case Kind::Stls:
        // Nothing sent in the clear before the handshake may be read after it.
        m_reader.Clear();
        // onEncrypted sends USER once the handshake ends.
        m_sock->startClientEncryption();
        break;
    case Kind::User:
        m_state = PassSent;
        send(QStringLiteral("PASS ") + m_cfg.Password, Kind::Pass);
        break;
    case Kind::Pass:
        // Set before the stop check, so Cancel knows login was accepted.
        m_loggedIn = true;
        if (m_stopping)
            break;
        m_state = StatSent;
        send(QStringLiteral("STAT"), Kind::Stat);
        break;
    case Kind::Stat: {
        if (m_stopping)
            break;
        // "+OK 3 1200" gives a count of 3. A missing or unreadable count reads as 0, which ends a
        // check with QUIT at once.
        const QList<QByteArray> words = status.simplified().split(' ');
        const qint64 count = words.value(1).toLongLong();
        m_total = count;
        if (m_mode == Mode::Check && count <= 0) {
            sendQuit();
        } else if (m_mode == Mode::Check) {
            send(QStringLiteral("CAPA"), Kind::Capa);
        } else {
            send(QStringLiteral("UIDL"), Kind::Uidl);
        }
        break;
    }
    case Kind::Capa:
        // Only PIPELINING is looked for. A refused CAPA leaves it off and the dialogue goes on.
        if (ok)
            for (const QByteArray& line : body.split('\n')) {
                const QByteArray cap = line.trimmed().toUpper();
                if (cap == "PIPELINING")
                    m_pipelining = true;
            }
        if (m_stopping)
            break;
        send(QStringLiteral("UIDL"), Kind::Uidl);
        break;
    case Kind::Uidl:
        if (ok) {
            m_hasUidl = true;
            // Each line is "n uid". Number to id serves fetching; id to number serves deleting.
            for (const QByteArray& line : body.split('\n')) {
                const QList<QByteArray> w = line.simplified().split(' ');
                if (w.size() < 2)
                    continue;
                bool numOk = false;
                const qint64 n = w[0].toLongLong(&numOk);
                if (!numOk || n < 1)
                    continue;
                const QString uid = QString::fromLatin1(w[1]);
                m_uidlOf.insert(n, uid);
                m_numberOf.insert(uid, n);
            }
        }
        if (m_stopping)
            break;
        if (m_mode == Mode::Check) {
            m_state = Fetching;
            // With PIPELINING up to 32 fetches are sent before the first reply comes.
            m_window = m_pipelining ? 32 : 1;
            emit progressRange(clampInt(m_total));
            m_current = 0;
            m_next = 1;
            fillFetches();
        } else {
            m_state = Deleting;
            // m_total now counts the messages to delete, so the server's count is kept for the
            // number check in nextDelete.
            const qint64 serverCount = m_total;
            m_total = m_deleteList.size();
            emit progressRange(clampInt(m_total));
            m_deleteItem = 0;
            m_serverCount = serverCount;
            nextDelete();
        }
        break;
    case Kind::Fetch: {
        --m_inFlight;
        auto m = std::make_shared<cMessage>();
        m->CreateFromText(decodeText(body), false);
        m->SetRawBytes(body);
        m->Whole = !m_cfg.HeadOnly;
        m->Server = m_cfg.Server;
        m->Port = m_cfg.Port;
        m->User = m_cfg.User;
        // Stays empty when the server gave no UIDL.
        m->Uidl = m_uidlOf.value(p.number);
        m->Index = static_cast<int>(p.number);
        m_list->AddOrUpdate(m);
        emit progressValue(clampInt(p.number));
        // Each answered fetch frees a slot in the window.
        fillFetches();
        break;
    }
    case Kind::Verify: {
        const cMailList::Ptr& m = m_deleteList[p.item];
        if (m_stopping)
            break;
        // TOP n 0 returns the header and the blank line after it, which headerPart cuts off before
        // comparing with the header stored at the check.
        if (headerPart(decodeText(body)) == m->Headers) {
            send(QStringLiteral("DELE %1").arg(p.number), Kind::Dele, p.number, p.item);
        } else {
            // Another message sits at that number now: the marked one is left alone.
            emit progressValue(clampInt(p.item + 1));
            ++m_deleteItem;
            nextDelete();
        }
        break;
    }
    case Kind::Dele:
        // Recorded only as sent; the server commits deletions on QUIT, so these become DeletedKeys
        // only when QUIT is answered.
        m_deleteSent << m_deleteList[p.item]->Key();
        emit progressValue(clampInt(p.item + 1));
        ++m_deleteItem;
        nextDelete();
        break;
    case Kind::Quit:
        m_deleted = m_deleteSent;
        // Graceful close, as the server has answered QUIT.
        dropSocket(true);
        finish(Outcome::Done);
        break;
    }
}

void cPop3Session::fillFetches() {
    if (m_stopping || m_outcome != Outcome::Running)
        return;
    // Known messages take no slot, so one pass may skip many numbers before the window fills.
    while (m_inFlight < m_window && m_next <= m_total) {
        const qint64 n = m_next++;
        m_current = n;
        const QString uid = m_uidlOf.value(n);
        if (!uid.isEmpty()) {
            // A message already listed keeps its flags and only takes its new number,
            // so it need not be fetched again.
            cMessage probe;
            probe.Server = m_cfg.Server;
            probe.Port = m_cfg.Port;
            probe.User = m_cfg.User;
            probe.Uidl = uid;
            // A message known by its header only is fetched whole when whole ones are asked for.
            if (cMailList::Ptr known = m_list->Find(probe.Key()); known && (known->Whole || m_cfg.HeadOnly)) {
                known->Index = static_cast<int>(n);
                emit progressValue(clampInt(n));
                continue;
            }
        }
        ++m_inFlight;
        ++m_fetched;
        send(m_cfg.HeadOnly ? QStringLiteral("TOP %1 1").arg(n) : QStringLiteral("RETR %1").arg(n),
             Kind::Fetch, n);
    }
    // QUIT goes out once no fetch is unanswered and every number is done, including when every
    // message was known.
    if (m_inFlight == 0 && m_next > m_total)
        sendQuit();
}

void cPop3Session::nextDelete() {
    if (m_stopping || m_outcome != Outcome::Running)
        return;
    // Items that cannot be matched are passed over here. Only a DELE or TOP leaves the loop, and
    // its reply calls nextDelete again.
    while (m_deleteItem < m_deleteList.size()) {
        const cMailList::Ptr& m = m_deleteList[m_deleteItem];
        m_current = m_deleteItem + 1;
        // With UIDL the message is found by id whatever its number now is. An id the server no
        // longer lists means the message is gone.
        if (m_hasUidl && !m->Uidl.isEmpty()) {
            const qint64 n = m_numberOf.value(m->Uidl, 0);
            if (n) {
                send(QStringLiteral("DELE %1").arg(n), Kind::Dele, n, m_deleteItem);
                return;
            }
            m_gone << m->Key(); // no longer on the server
        } else if (m->Index >= 1 && m->Index <= m_serverCount) {
            // Without unique ids the message at the old number must still be the one marked.
            send(QStringLiteral("TOP %1 0").arg(m->Index), Kind::Verify, m->Index, m_deleteItem);
            return;
        }
        emit progressValue(clampInt(m_current));
        ++m_deleteItem;
    }
    sendQuit();
}

void cPop3Session::sendQuit() {
    // One QUIT at most per session, whichever path asks for it.
    if (m_state == QuitSent)
        return;
    m_state = QuitSent;
    send(QStringLiteral("QUIT"), Kind::Quit);
}

void cPop3Session::onEncrypted() {
    if (m_outcome != Outcome::Running)
        return;
    // In TLS mode the handshake ends before the greeting, and the greeting's reply sends USER
    // instead.
    if (m_cfg.Security == Pop3Security::StartTls) {
        m_state = UserSent;
        send(QStringLiteral("USER ") + m_cfg.User, Kind::User);
    }
}

void cPop3Session::NextAccount() {
    if (m_outcome != Outcome::Running)
        return;
    // A socket still connecting, or one not yet encrypted in a TLS mode, cannot carry QUIT.
    const bool usable = m_sock && m_sock->state() == QAbstractSocket::ConnectedState &&
                        (m_cfg.Security == Pop3Security::Plain || m_sock->isEncrypted());
    if (usable && m_state < QuitSent) {
        // m_stopping makes every reply handler send nothing more, so the QUIT's reply ends the
        // session as Done.
        m_stopping = true;
        sendQuit();
    } else if (m_state != QuitSent) {
        dropSocket(false);
        finish(Outcome::Skipped);
    }
}

void cPop3Session::Cancel() {
    if (m_outcome != Outcome::Running)
        return;
    // A delete session never gets QUIT, since QUIT would commit the DELEs already sent.
    const bool quit = m_mode == Mode::Check && m_loggedIn && m_sock &&
                      m_sock->state() == QAbstractSocket::ConnectedState && m_state != QuitSent;
    m_state = Unloading;
    if (quit) {
        // Written directly, not through send, so no reply is awaited; flushed so the line leaves
        // before the socket closes.
        m_sock->write("QUIT\r\n");
        m_sock->flush();
    }
    dropSocket(quit);
    finish(Outcome::Cancelled);
}

void cPop3Session::onSocketError(QAbstractSocket::SocketError error) {
    // Errors arriving after the end are ignored.
    if (m_outcome != Outcome::Running || !m_sock)
        return;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        fail(Outcome::HostNotFound, m_sock->errorString(), error);
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        // The collected certificate errors say more than the handshake's own error string.
        fail(Outcome::TlsError,
             m_sslErrors.isEmpty() ? m_sock->errorString() : m_sslErrors.join(QLatin1Char('\n')), error);
        break;
    case QAbstractSocket::RemoteHostClosedError:
        fail(Outcome::Closed, m_sock->errorString(), error);
        break;
    default:
        // The system's own words for it ("Connection refused", "Network unreachable").
        fail(Outcome::SocketError, m_sock->errorString(), error);
        break;
    }
}

void cPop3Session::onDisconnected() {
    if (m_outcome == Outcome::Running)
        fail(Outcome::Closed, tr("The server closed the connection."));
}

void cPop3Session::onTick() {
    if (m_outcome != Outcome::Running)
        return;
    // A WaitTime below 1 counts as 1 second. For example, 20 gives a limit of 20000 ms since the
    // last data.
    if (m_lastActivity.elapsed() > qint64(qMax(1, m_cfg.WaitTime)) * 1000)
        fail(Outcome::Timeout, tr("The server did not answer for %1 seconds.").arg(m_cfg.WaitTime));
}

void cPop3Session::fail(Outcome outcome, const QString& text, QAbstractSocket::SocketError error) {
    // The first outcome stays.
    if (m_outcome != Outcome::Running)
        return;
    m_errorText = text;
    m_socketError = error;
    // No QUIT: a server commits deletions only on QUIT, so a failed delete session
    // deletes nothing.
    dropSocket(false);
    finish(outcome);
}

void cPop3Session::finish(Outcome outcome) {
    if (m_outcome != Outcome::Running)
        return;
    m_outcome = outcome;
    m_tick.stop();
    // Pending entries go, so no late reply is matched after the end.
    m_pending.clear();
    if (!m_finishPosted) {
        m_finishPosted = true;
        // Posted, so that whoever handles the end (and may open a window) does so
        // outside the socket's signal handlers.
        QMetaObject::invokeMethod(this, &cPop3Session::finished, Qt::QueuedConnection);
    }
}

void cPop3Session::dropSocket(bool graceful) {
    if (!m_sock)
        return;
    QSslSocket* s = m_sock;
    // m_sock is cleared first, so handlers reached during the abort find no socket.
    m_sock = nullptr;
    s->disconnect(this);
    if (graceful && s->state() == QAbstractSocket::ConnectedState)
        s->disconnectFromHost();
    else
        s->abort();
    // The socket's own signals were cut above, so the unconnected state is announced here.
    emit socketStateChanged(QAbstractSocket::UnconnectedState);
    // deleteLater, as this may run inside one of the socket's own signal handlers.
    s->deleteLater();
}
