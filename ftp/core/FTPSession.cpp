#include "FTPSession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <utility>

const QColor cFTPSession::Blue(0, 0, 255);
const QColor cFTPSession::Black(0, 0, 0);
const QColor cFTPSession::Red(255, 0, 0);
const QColor cFTPSession::Magenta(255, 0, 255);

namespace {

constexpr qint64 kUploadChunk = 256 * 1024;
constexpr qint64 kUploadQueued = 1024 * 1024;
constexpr int kNoopInterval = 30000;
constexpr int kProgressInterval = 50;            // ms between progress reports
constexpr qint64 kCancelGrace = 300;             // ms a cancelled command may still take to answer
constexpr qint64 kResumableSize = 1024 * 1024;   // smaller downloads are not continued
constexpr qint64 kDirectRead = 1024 * 1024;      // bytes per read of a plain download
constexpr qint64 kDirectTurn = 16 * 1024 * 1024; // then the events get their turn

QString quoted(const QString& s) {
    return u'\'' + s + u'\'';
}

QString lastComponent(const QString& path) {
    QString p = StripSlash(path);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// The progress window shows its paths shortened, as they are spelt.
QString compactLabel(const QString& s) {
    return s.size() <= 35 ? s : s.left(3) + QStringLiteral("...") + s.right(29);
}

QString folderOf(const QString& remotePath) {
    return remotePath.left(remotePath.lastIndexOf(u'/') + 1);
}

bool sameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

// The listener of active mode; over TLS the connections it takes are TLS sockets, on
// which we are the client whichever side connected.
class cDataServer : public QTcpServer {
public:
    cDataServer(bool tls, QObject* parent) : QTcpServer(parent), m_tls(tls) {}

protected:
    void incomingConnection(qintptr handle) override {
        if (!m_tls) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        auto* s = new QSslSocket(this);
        if (s->setSocketDescriptor(handle))
            addPendingConnection(s);
        else
            delete s;
    }

private:
    bool m_tls;
};

// Certificates are checked by the session itself once the handshake is done, before any
// password is sent, so that its question is never asked from inside a socket event.
QSslConfiguration tlsConfiguration() {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Data connections resume the control connection's session (servers such as vsftpd
    // require it, so that nobody else can take over the data connection).
    c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    // TLS 1.2: a TLS 1.3 session is resumed from a ticket sent after the handshake, which
    // servers (vsftpd) do not accept on data connections.
    c.setProtocol(QSsl::TlsV1_2);
    return c;
}

QString fingerprintText(const QByteArray& digest) {
    QStringList parts;
    for (char c : digest)
        parts << QStringLiteral("%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u':');
}

bool sameFingerprint(const QString& a, const QString& b) {
    auto norm = [](QString t) { return t.remove(u':').remove(u' ').toUpper(); };
    return norm(a) == norm(b);
}

} // namespace

// One operation of the session (a walk, a batch, a delete): the outermost scope starts
// it afresh and reports its end; a cancel holds until the next operation starts.
class cFTPOpScope {
public:
    explicit cFTPOpScope(cFTPSession* s) : m_s(s) {
        if (m_s->m_opDepth++ == 0) {
            m_s->m_opCancelled = false;
            m_s->m_opDone = m_s->m_opTotal = 0;
            m_s->m_opFailures.clear();
            emit m_s->operationStarted();
        }
    }
    ~cFTPOpScope() {
        if (--m_s->m_opDepth == 0) {
            if (m_s->m_opCancelled)
                m_s->m_cwdUnknown = true;
            emit m_s->operationFinished();
        }
    }
    cFTPOpScope(const cFTPOpScope&) = delete;
    cFTPOpScope& operator=(const cFTPOpScope&) = delete;

private:
    cFTPSession* m_s;
};

struct cFTPSession::TransferItem {
    QString remote;   // absolute remote path
    QString localRel; // path under the local base folder, "/" separators
    QString local;    // absolute local path (uploads)
    qint64 size = 0;
    QDateTime modified; // the server's time to the second, when the listing gave it
};

namespace {
// A time as MDTM answers and MFMT takes it: "YYYYMMDDHHMMSS" in UTC.
// "YYYYMMDDhhmmss", UTC, as MDTM gives it (a fraction after it is ignored).
QDateTime parseFtpTime(const QString& text) {
    if (text.size() < 14)
        return {};
    int f[6] = {};
    for (int i = 0; i < 14; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return {};
        int& field = f[i < 4 ? 0 : 1 + (i - 4) / 2];
        field = field * 10 + (c - u'0');
    }
    const QDate d(f[0], f[1], f[2]);
    const QTime t(f[3], f[4], f[5]);
    return d.isValid() && t.isValid() ? QDateTime(d, t, Qt::UTC) : QDateTime();
}
} // namespace

cFTPSession::cFTPSession(FTPSettings& settings, QObject* parent) : QObject(parent), m_settings(settings) {
    m_clock.start();
    m_reader.SetCharset(&m_charset);
    newControlSocket();
    m_noopTimer.setInterval(kNoopInterval);
    connect(&m_noopTimer, &QTimer::timeout, this, [this] {
        if (!IsSessionBusy() && IsConnected())
            RunCommand(ModeNone, QStringLiteral("NOOP"));
    });
    m_tickTimer.setInterval(50);
    connect(&m_tickTimer, &QTimer::timeout, this, &cFTPSession::wake);
}

cFTPSession::~cFTPSession() {
    m_commandState = Closing;
    CloseWinsock2();
    if (m_control) {
        m_control->disconnect(this);
        m_control->abort();
    }
}

void cFTPSession::newControlSocket() {
    if (m_control) {
        // Let a QUIT already written reach the server before the socket goes.
        QTcpSocket* old = m_control;
        old->disconnect(this);
        if (old->state() == QAbstractSocket::UnconnectedState) {
            old->deleteLater();
        } else {
            connect(old, &QTcpSocket::disconnected, old, &QObject::deleteLater);
            QTimer::singleShot(5000, old, [old] {
                old->abort();
                old->deleteLater();
            });
            old->disconnectFromHost();
        }
    }
    m_control = new QSslSocket(this);
    m_control->setSslConfiguration(tlsConfiguration());
    m_tlsControl = m_tlsData = false;
    m_peerFingerprint.clear();
    connect(m_control, &QTcpSocket::readyRead, this, &cFTPSession::onControlReadyRead);
    connect(m_control, &QTcpSocket::connected, this, &cFTPSession::onControlConnected);
    connect(m_control, &QTcpSocket::disconnected, this, &cFTPSession::onControlDisconnected);
    connect(m_control, &QTcpSocket::errorOccurred, this, &cFTPSession::onControlError);
    m_reader.Reset();
    m_pendingReplies = 0;
}

// ---------------------------------------------------------------- log and status

void cFTPSession::LogLine(const QColor& colour, const QString& text) {
    QString body = text, end;
    if (body.endsWith(QLatin1String("\r\n"))) {
        body.chop(2);
        end = QStringLiteral("\r\n");
    } else if (body.endsWith(u'\n')) {
        body.chop(1);
        end = QStringLiteral("\n");
    } else {
        end = QStringLiteral("\r\n");
    }
    LogEntry e{colour, MaskPassword(body) + end};
    m_log.append(e);
    emit logLine(e.colour, e.text);
}

QString cFTPSession::LogText() const {
    QString s;
    for (const LogEntry& e : m_log)
        s += e.text;
    return s;
}

void cFTPSession::ShowStatus(const QString& text, int panel) {
    (panel == 2 ? m_status2 : m_status1) = text;
    emit statusChanged(text, panel);
}

// ---------------------------------------------------------------- command machinery

bool cFTPSession::SendCommand(const QString& command) {
    if (!IsSafeArgument(command)) {
        // The argument is not quoted: it may be a password.
        LogLine(Red, QStringLiteral("A command was refused: its argument holds a line break or NUL."));
        return false;
    }
    m_lastCommand = command;
    LogLine(Blue, command);
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState)
        return false;
    m_control->write(m_charset.Encode(command) + "\r\n");
    ++m_pendingReplies;
    return true;
}

void cFTPSession::BeginCommand(int mode) {
    if (m_commandState == Closing)
        return;
    m_cancelDeadline = 0;
    m_transferMode = mode;
    m_commandState = Pending;
    m_commandStart = m_lastActivity = now();
    m_lastReply.clear();
    m_finalOk = false;
    m_got150 = false;
    m_renamePrompt = false;
}

void cFTPSession::CompleteCommand(int result) {
    if (m_commandState == Closing)
        return;
    ShowStatus(QString(), 2);
    m_commandState = result;
    wake();
}

bool cFTPSession::RunCommand(int mode, const QString& command) {
    if (m_commandState == Closing || m_waitDepth > 0)
        return false;
    // A cancelled operation sends nothing more.
    if (m_opDepth > 0 && m_opCancelled) {
        m_commandState = Cancelled;
        return false;
    }
    if (!drainStaleReplies())
        return false;
    BeginCommand(mode);
    if (!SendCommand(command)) {
        CompleteCommand(Failed);
        return false;
    }
    return WaitReply(command);
}

void cFTPSession::wake() {
    if (!m_loops.isEmpty())
        m_loops.last()->quit();
}

// Replies owed for commands that were given up (a time-out the user did not wait for,
// a cancel) arrive before the next command's: wait for them so that a late reply
// never completes the wrong command. A server that stays silent loses the connection.
bool cFTPSession::drainStaleReplies() {
    if (m_pendingReplies <= 0 || !IsConnected()) {
        m_pendingReplies = 0;
        return true;
    }
    ++m_waitDepth;
    m_tickTimer.start();
    qint64 start = now();
    while (m_pendingReplies > 0 && IsConnected() && m_commandState != Closing &&
           now() - start < qint64(m_settings.FTPWaitTime) * 1000) {
        QEventLoop loop;
        m_loops.append(&loop);
        const int rc = loop.exec();
        m_loops.removeLast();
        if (rc == -1) // the application is quitting: no loop runs any more
            Close();
    }
    if (--m_waitDepth == 0)
        m_tickTimer.stop();
    if (m_pendingReplies > 0 && m_commandState != Closing) {
        LogLine(Red,
                QStringLiteral("The server has not answered an earlier command; the connection is closed."));
        CloseWinsock2();
        newControlSocket();
        m_loggedOn = false;
        emit connectedChanged(false);
        return false;
    }
    return m_commandState != Closing;
}

bool cFTPSession::WaitReply(const QString& command) {
    QString verb = command.section(u' ', 0, 0);
    ++m_waitDepth;
    m_tickTimer.start();
    bool result = false;
    qint64 shownSecs = -1;
    for (;;) {
        if (m_commandState == Done) {
            result = true;
            break;
        }
        if (m_commandState != Pending)
            break;
        if (m_renamePrompt && !m_autoRenameTo.isEmpty()) {
            m_renamePrompt = false;
            if (!SendCommand(QStringLiteral("RNTO ") + m_autoRenameTo))
                CompleteCommand(Failed);
            continue;
        }
        if (m_renamePrompt) {
            m_renamePrompt = false;
            QString answer = m_renameFrom;
            bool ok = m_ui->AskText(QStringLiteral("Type new name:"), QStringLiteral("Rename"), answer);
            answer = StripSlash(answer);
            if (m_commandState != Pending)
                continue;
            if (ok && !answer.isEmpty() && answer != m_renameFrom) {
                if (!SendCommand(QStringLiteral("RNTO ") + answer))
                    CompleteCommand(Failed);
            } else {
                CompleteCommand(Cancelled);
            }
            continue;
        }
        if (m_control->state() == QAbstractSocket::UnconnectedState) {
            m_commandState = Failed; // the connection is gone: nothing is pending any more
            break;
        }
        if (m_cancelDeadline > 0 && now() >= m_cancelDeadline) {
            CloseWinsock2();
            m_commandState = Cancelled;
            break;
        }
        // A transfer that is moving data does not time out (each block it moves counts as
        // activity); one whose data connection stays silent does, like every other command.
        qint64 idle = now() - m_lastActivity;
        if (idle > qint64(m_settings.FTPWaitTime) * 1000) {
            QString text =
                QStringLiteral("Wait too long (%1 seconds) !\r\nIf your FTP command does not work, switch "
                               "passive mode !\r\nDo you want to wait the server response ?\r\n")
                    .arg(m_settings.FTPWaitTime);
            bool wait = m_ui->AskYesNo(QStringLiteral("Bivantrol"), text);
            if (m_commandState != Pending)
                continue;
            if (wait) {
                touch();
                continue;
            }
            // Given up: the reply still owed is drained before the next command.
            CloseWinsock2();
            m_commandState = Failed;
            break;
        }
        qint64 secs = idle / 1000;
        if (secs != shownSecs) {
            shownSecs = secs;
            if (secs > 0)
                ShowStatus(verb + QStringLiteral(": ") + QString::number(secs) + QStringLiteral(" seconds"),
                           2);
        }
        QEventLoop loop;
        m_loops.append(&loop);
        const int rc = loop.exec();
        m_loops.removeLast();
        if (rc == -1) // the application is quitting: no loop runs any more
            Close();
    }
    if (--m_waitDepth == 0)
        m_tickTimer.stop();
    ShowStatus(QString(), 2);
    return result;
}

bool cFTPSession::IsSessionBusy() const {
    return m_waitDepth > 0 || m_batchActive || m_opDepth > 0 || m_commandState == Pending ||
           (m_data && m_data->state() != QAbstractSocket::UnconnectedState);
}

bool cFTPSession::IsConnected() const {
    return m_control && m_control->state() == QAbstractSocket::ConnectedState;
}

bool cFTPSession::isDataCommand() const {
    static const char* const verbs[] = {"LIST", "NLST", "MLSD", "RETR", "STOR", "APPE"};
    for (const char* v : verbs)
        if (m_lastCommand.startsWith(QLatin1String(v)))
            return true;
    return false;
}

// ---------------------------------------------------------------- control connection

void cFTPSession::onControlConnected() {
    LogLine(Magenta, QStringLiteral("Connected to ") + m_control->peerAddress().toString() + u':' +
                         QString::number(m_control->peerPort()));
    emit connectedChanged(true);
}

void cFTPSession::onControlDisconnected() {
    emit connectedChanged(false);
    wake();
}

void cFTPSession::onControlError() {
    LogLine(Red, QString::number(int(m_control->error())) + QStringLiteral(" : ") + m_control->errorString());
    CloseWinsock2();
    CompleteCommand(Failed);
}

void cFTPSession::onControlReadyRead() {
    const QList<cFTPReplyReader::Line> lines = m_reader.Feed(m_control->readAll());
    for (const cFTPReplyReader::Line& line : lines) {
        bool preliminary = line.isFinal && line.code.startsWith(u'1');
        bool current;
        if (line.isFinal && !preliminary) {
            // One final reply per command: the last one owed belongs to the command now waiting.
            if (m_pendingReplies > 0)
                --m_pendingReplies;
            current = m_pendingReplies == 0 && m_commandState == Pending;
        } else {
            current = m_pendingReplies == 1 && m_commandState == Pending;
        }
        handleReplyLine(line, current);
    }
    wake();
}

void cFTPSession::handleReplyLine(const cFTPReplyReader::Line& line, bool current) {
    const QString& code = line.code;
    // FEAT names one feature per line, each after a blank.
    if (m_collectFeatures && current && !line.isFinal && line.text.startsWith(u' ')) {
        const QString f = line.text.trimmed();
        const QString name = f.section(u' ', 0, 0).toUpper();
        if (!name.isEmpty())
            m_features.insert(name, f.section(u' ', 1));
    }
    if (line.isFinal && current)
        m_lastReply = line.text;
    QColor colour = code == QLatin1String("332")                      ? Red
                    : (code.isEmpty() || code < QLatin1String("400")) ? Black
                                                                      : Red;
    LogLine(colour, line.text);
    if (!current || !line.isFinal)
        return;
    handleFinalReply(code, line.text);
}

void cFTPSession::handleFinalReply(const QString& code, const QString& text) {
    if (code.startsWith(u'1')) {
        if (code == QLatin1String("125") || code == QLatin1String("150")) {
            m_got150 = true;
            if (m_transferMode == ModeUpload)
                startUpload();
            else if (m_lastCommand.startsWith(QLatin1String("RETR")) && m_transferMode == ModeDownload)
                takeAnnouncedSize(text);
        }
        return;
    }
    if (code == QLatin1String("332") || code >= QLatin1String("400")) {
        if (isDataCommand())
            m_transferError = text.trimmed();
        CloseWinsock2();
        CompleteCommand(Failed);
        return;
    }
    if (code == QLatin1String("227") ||
        (code == QLatin1String("229") && m_lastCommand == QLatin1String("EPSV"))) {
        connectPassive(text);
        return;
    }
    if (code == QLatin1String("257")) {
        if (m_lastCommand == QLatin1String("PWD")) {
            QString folder = ParsePwdReply(text);
            if (folder.isEmpty()) {
                CompleteCommand(Failed);
                return;
            }
            m_pwdFolder = folder == QLatin1String("/") ? folder : folder + u'/';
        }
        CompleteCommand(Done);
        return;
    }
    if (code == QLatin1String("350") && m_lastCommand.startsWith(QLatin1String("RNFR"))) {
        m_renamePrompt = true; // asked from the wait loop, not from inside this socket event
        return;
    }
    if ((code == QLatin1String("226") || code == QLatin1String("250")) && isDataCommand()) {
        // The reply alone does not end a transfer: the data connection must have ended too.
        m_finalOk = true;
        checkDataCompletion();
        return;
    }
    CompleteCommand(Done);
}

// ---------------------------------------------------------------- data connection

void cFTPSession::CloseWinsock2() {
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    if (m_data) {
        QTcpSocket* s = m_data;
        m_data = nullptr;
        m_directData = false;
        s->disconnect(this);
        // An encrypted socket may be inside its own signal (a cancel from a progress report):
        // freed there, its TLS state would be used after the signal returns. It goes once
        // control is back in the event loop.
        auto* tls = qobject_cast<QSslSocket*>(s);
        if (tls && tls->mode() != QSslSocket::UnencryptedMode) {
            QMetaObject::invokeMethod(
                s,
                [s] {
                    s->abort();
                    s->deleteLater();
                },
                Qt::QueuedConnection);
        } else {
            s->abort();
            s->deleteLater();
        }
    }
}

void cFTPSession::attachDataSocket(QTcpSocket* s) {
    m_data = s;
    m_directData = false;
    s->setParent(this);
    connect(s, &QTcpSocket::readyRead, this, &cFTPSession::onDataReadyRead);
    connect(s, &QTcpSocket::disconnected, this, &cFTPSession::onDataDisconnected);
    connect(s, &QTcpSocket::errorOccurred, this, &cFTPSession::onDataError);
    connect(s, &QTcpSocket::bytesWritten, this, &cFTPSession::onDataBytesWritten);
    // What waits encrypted goes out later than bytesWritten says: the pump goes on then too.
    if (auto* tls = qobject_cast<QSslSocket*>(s))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, [this] {
            touch();
            pumpUpload();
        });
}

bool cFTPSession::openDataConnection(int mode) {
    CloseWinsock2();
    m_dataConnected = false;
    m_dataEof = false;
    // Over IPv6 the extended commands of RFC 2428: PASV and PORT can only name IPv4 addresses.
    bool v4 = false;
    m_control->peerAddress().toIPv4Address(&v4);
    if (m_settings.FTPPassive)
        return RunCommand(mode, v4 ? QStringLiteral("PASV") : QStringLiteral("EPSV"));
    QString arg = PortArgument();
    if (arg.isEmpty())
        return false;
    return RunCommand(mode, (v4 ? QStringLiteral("PORT ") : QStringLiteral("EPRT ")) + arg);
}

void cFTPSession::connectPassive(const QString& reply) {
    quint16 port = 0;
    QString announced;
    const bool extended = m_lastCommand == QLatin1String("EPSV");
    if (extended ? !ParseEpsvReply(reply, &port) : !ParsePasvReply(reply, &port, &announced)) {
        LogLine(Red, extended ? QStringLiteral("The reply to EPSV holds no port in parentheses.")
                              : QStringLiteral("The reply to PASV holds no address in parentheses."));
        CompleteCommand(Failed);
        return;
    }
    // The data connection goes to the server we are talking to, whatever address the
    // reply names: a reply must not send our connection to a third host.
    QHostAddress peer = m_control->peerAddress();
    if (!extended && !sameHost(QHostAddress(announced), peer))
        LogLine(Black, QStringLiteral("The server named the address ") + announced +
                           QStringLiteral(" for data; connecting to its own address instead."));
    LogLine(Magenta, QStringLiteral("Connecting to ") + peer.toString() + u':' + QString::number(port));
    CloseWinsock2();
    QTcpSocket* s = m_tlsData ? new QSslSocket(this) : new QTcpSocket(this);
    attachDataSocket(s);
    connect(s, &QTcpSocket::connected, this, &cFTPSession::onDataConnected);
    // A plain download is read straight from the socket into one reused buffer and from
    // there into the file: no buffer of the socket's own in between.
    m_directData = !m_tlsData && m_transferMode == ModeDownload;
    s->connectToHost(peer, port,
                     m_directData ? QIODevice::ReadWrite | QIODevice::Unbuffered : QIODevice::ReadWrite);
}

void cFTPSession::onDataConnected() {
    if (!m_data)
        return;
    m_dataConnected = true;
    LogLine(Magenta, QStringLiteral("Connected to ") + m_data->peerAddress().toString() + u':' +
                         QString::number(m_data->peerPort()));
    // The handshake starts now; the server answers it once it has the transfer command.
    encryptData(m_data);
    if (m_lastCommand == QLatin1String("PASV") || m_lastCommand == QLatin1String("EPSV"))
        CompleteCommand(Done);
}

QString cFTPSession::PortArgument() {
    if (!m_listener) {
        m_listener = new cDataServer(m_tlsData, this);
        connect(m_listener, &QTcpServer::newConnection, this, &cFTPSession::onNewDataConnection);
        // Listen where the server reaches us: the control connection's own address.
        if (!m_listener->listen(m_control->localAddress(), 0)) {
            LogLine(Red, m_listener->errorString());
            CloseWinsock2();
            return {};
        }
    }
    bool v4 = false;
    m_control->peerAddress().toIPv4Address(&v4);
    QString arg = v4 ? ::PortArgument(m_control->localAddress(), m_listener->serverPort())
                     : EprtArgument(m_control->localAddress(), m_listener->serverPort());
    if (arg.isEmpty()) {
        m_ui->ShowMessage(QStringLiteral("Empty Winsock2.LocalIP"));
        CloseWinsock2();
    }
    return arg;
}

void cFTPSession::onNewDataConnection() {
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* s = m_listener->nextPendingConnection();
        // Only the server may connect to the port we announced.
        if (m_data || !sameHost(s->peerAddress(), m_control->peerAddress())) {
            LogLine(Red, QStringLiteral("A data connection from ") + s->peerAddress().toString() +
                             QStringLiteral(" was refused: it does not come from the server."));
            s->abort();
            s->deleteLater();
            continue;
        }
        attachDataSocket(s);
        m_dataConnected = true;
        encryptData(s);
        LogLine(Magenta, QStringLiteral("Connected to ") + s->peerAddress().toString() + u':' +
                             QString::number(s->peerPort()));
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
        if (m_transferMode == ModeUpload)
            startUpload();
        if (s->bytesAvailable() > 0)
            onDataReadyRead();
        if (s->state() == QAbstractSocket::UnconnectedState)
            onDataDisconnected();
        return;
    }
}

void cFTPSession::onDataReadyRead() {
    if (!m_data)
        return;
    touch();
    if (m_directData) {
        readDirect();
        return;
    }
    QByteArray data = m_data->readAll();
    if (data.isEmpty())
        return;
    if (m_transferMode == ModeList) {
        // A server that never stops sending must not take all memory.
        if (m_listingText.size() + data.size() > m_listingLimit) {
            m_listingText.clear();
            failTransfer(
                QStringLiteral("The listing is larger than %1 bytes; it is not read.").arg(m_listingLimit));
            return;
        }
        m_listingText += data;
    } else if (m_transferMode == ModeDownload && m_commandState == Pending) {
        if (!m_saveFile || m_saveFile->write(data) != data.size()) {
            failTransfer(QStringLiteral("Downloading ") + quoted(lastComponent(m_remoteFile)) +
                         QStringLiteral(" is failed: the local file cannot be written") +
                         (m_saveFile ? QStringLiteral(" (") + m_saveFile->errorString() + u')' : QString()) +
                         u'.');
            return;
        }
        m_bytesDone += data.size();
        emitProgress(false);
    }
}

// The unbuffered socket of a plain download: read until the socket has nothing more for
// now (the next readyRead brings the rest) or until a turn's worth, so that the events
// are served in between. Such a socket reports its end and its errors only to a read.
void cFTPSession::readDirect() {
    if (m_directBuffer.size() < kDirectRead)
        m_directBuffer.resize(kDirectRead);
    qint64 turn = 0;
    while (m_data && turn < kDirectTurn) {
        const qint64 n = m_data->read(m_directBuffer.data(), kDirectRead);
        if (n == 0)
            return;
        if (n < 0) {
            if (m_data->error() == QAbstractSocket::RemoteHostClosedError) {
                m_dataEof = true;
                checkDataCompletion();
                wake();
            } else {
                onDataError();
            }
            return;
        }
        turn += n;
        if (m_transferMode != ModeDownload || m_commandState != Pending)
            continue; // what comes after the transfer ended is dropped
        if (!m_saveFile || m_saveFile->write(m_directBuffer.constData(), n) != n) {
            failTransfer(QStringLiteral("Downloading ") + quoted(lastComponent(m_remoteFile)) +
                         QStringLiteral(" is failed: the local file cannot be written") +
                         (m_saveFile ? QStringLiteral(" (") + m_saveFile->errorString() + u')' : QString()) +
                         u'.');
            return;
        }
        m_bytesDone += n;
        emitProgress(false);
    }
}

void cFTPSession::onDataDisconnected() {
    if (!m_data)
        return;
    if (m_data->bytesAvailable() > 0)
        onDataReadyRead();
    if (!m_data)
        return;
    m_dataEof = true;
    if (m_transferMode == ModeUpload && m_commandState == Pending &&
        !(m_uploadAllQueued && m_bytesDone >= m_uploadQueued)) {
        failTransfer(QStringLiteral("Uploading ") + quoted(lastComponent(m_localFile)) +
                     QStringLiteral(" is failed: the server closed the data connection early."));
        return;
    }
    checkDataCompletion();
    wake();
}

void cFTPSession::onDataError() {
    if (!m_data)
        return;
    // The peer closing the connection is how a download or listing ends. Over TLS the
    // server says so first (close_notify) and waits for our side to close.
    if (m_data->error() == QAbstractSocket::RemoteHostClosedError) {
        if (m_data->bytesAvailable() > 0)
            onDataReadyRead();
        if (m_data && m_data->state() == QAbstractSocket::ConnectedState)
            m_data->disconnectFromHost();
        return;
    }
    LogLine(Red, QString::number(int(m_data->error())) + QStringLiteral(" : ") + m_data->errorString());
    CloseWinsock2();
    CompleteCommand(Failed);
}

void cFTPSession::failTransfer(const QString& message) {
    LogLine(Red, message);
    m_transferError = message;
    CloseWinsock2();
    CompleteCommand(Failed);
}

void cFTPSession::checkDataCompletion() {
    if (!m_finalOk || m_commandState != Pending)
        return;
    if (m_lastCommand.startsWith(QLatin1String("STOR")) || m_lastCommand.startsWith(QLatin1String("APPE"))) {
        if (m_uploadAllQueued && m_bytesDone >= m_uploadQueued) {
            CompleteCommand(Done);
        } else {
            failTransfer(
                QStringLiteral("Uploading ") + quoted(lastComponent(m_localFile)) +
                QStringLiteral(" is failed: the server ended the transfer before the whole file was sent."));
        }
        return;
    }
    if (!m_dataEof)
        return; // the rest of the data is still on its way
    // A continued download is announced with the whole size or with what is left of it.
    if (m_lastCommand.startsWith(QLatin1String("RETR")) && m_announcedSize >= 0 &&
        m_bytesDone != m_announcedSize && m_bytesDone - m_resumeFrom != m_announcedSize) {
        failTransfer(
            QStringLiteral("Downloading ") + quoted(lastComponent(m_remoteFile)) +
            QStringLiteral(" is failed: %1 of %2 bytes arrived.").arg(m_bytesDone).arg(m_announcedSize));
        return;
    }
    CompleteCommand(Done);
}

void cFTPSession::takeAnnouncedSize(const QString& reply) {
    qint64 n = ParseAnnouncedSize(reply);
    if (n < 0)
        return;
    m_announcedSize = n;
    if (m_expectedSize < n) {
        m_totalBarMax += double(n - m_expectedSize);
        m_expectedSize = n;
        emit totalProgress(-1, m_totalBarMax);
    }
    m_fileBarMax = double(m_expectedSize);
    emit fileProgress(-1, m_fileBarMax);
}

void cFTPSession::emitProgress(bool force) {
    qint64 t = now();
    if (!force && t - m_lastProgressEmit < kProgressInterval)
        return;
    m_lastProgressEmit = t;
    double done = double(m_batchDone + m_bytesDone);
    if (double(m_batchDone) + m_fileBarMax > m_totalBarMax) {
        m_totalBarMax = double(m_batchDone) + m_fileBarMax;
    }
    emit fileProgress(double(m_bytesDone), m_fileBarMax);
    emit totalProgress(done, m_totalBarMax);
}

void cFTPSession::startUpload() {
    if (!m_got150 || !m_dataConnected || !m_data || m_uploadStarted || !m_uploadFile)
        return;
    m_uploadStarted = true;
    m_fileBarMax = double(m_expectedSize);
    emit fileProgress(0, m_fileBarMax);
    pumpUpload();
}

void cFTPSession::pumpUpload() {
    if (!m_uploadStarted || m_uploadAllQueued || !m_data || !m_uploadFile)
        return;
    // Over TLS the bytes handed over are encrypted at once and wait in a second buffer:
    // both count, or the whole file would be read into memory.
    const auto pending = [this] {
        auto* tls = qobject_cast<QSslSocket*>(m_data.data());
        return m_data->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    };
    while (m_data && pending() < kUploadQueued) {
        QByteArray chunk = m_uploadFile->read(kUploadChunk);
        if (chunk.isEmpty()) {
            if (m_uploadFile->error() != QFile::NoError) {
                QString text = QStringLiteral("Uploading ") + quoted(lastComponent(m_localFile)) +
                               QStringLiteral(" is failed.\r\nSWITCH PASSIVE MODE, if it fails again.");
                failTransfer(text);
                m_pendingMessage = text; // shown once the command has ended
                return;
            }
            // Everything is queued: closing the connection tells the server the file has ended.
            m_uploadAllQueued = true;
            m_data->disconnectFromHost();
            return;
        }
        m_uploadQueued += chunk.size();
        m_data->write(chunk);
    }
}

void cFTPSession::onDataBytesWritten(qint64 n) {
    touch();
    m_bytesDone += n;
    emitProgress(false);
    pumpUpload();
}

// ---------------------------------------------------------------- session

bool cFTPSession::Connect() {
    Disconnect();
    return Logon();
}

bool cFTPSession::Logon() {
    if (m_commandState == Closing || m_waitDepth > 0)
        return false;
    ResetSession();
    if (!m_charset.Set(m_settings.FTPCharset)) {
        LogLine(Red, QStringLiteral("The character set ") + quoted(m_settings.FTPCharset) +
                         QStringLiteral(" is not known here; names are read as UTF-8."));
        m_charset.Set(QString());
    }
    ShowStatus(QStringLiteral("Connecting ") + m_settings.FTPHost);
    BeginCommand(ModeNone);
    m_pendingReplies = 1; // the greeting
    const int protocol = m_settings.FTPProtocol;
    if (protocol == FTPSettings::ImplicitTLS)
        m_control->connectToHostEncrypted(m_settings.FTPHost, quint16(m_settings.FTPPort));
    else
        m_control->connectToHost(m_settings.FTPHost, quint16(m_settings.FTPPort));
    bool ok = WaitReply(QStringLiteral("CONNECT"));
    // No user name or password goes out before the encryption is settled.
    if (ok && protocol == FTPSettings::ImplicitTLS)
        ok = startTls(true);
    else if (ok && (protocol == FTPSettings::ExplicitTLS || protocol == FTPSettings::ExplicitIfOffered))
        ok = startTls(false);
    ok = ok && RunCommand(ModeNone, QStringLiteral("USER ") + m_settings.FTPUser);
    // PASS goes out even when USER alone was enough.
    ok = ok && RunCommand(ModeNone, QStringLiteral("PASS ") + m_settings.FTPPassword);
    if (ok) {
        // What the server offers beyond the basic commands; none when it does not say.
        m_features.clear();
        m_collectFeatures = true;
        RunCommand(ModeNone, QStringLiteral("FEAT"));
        m_collectFeatures = false;
        // A site set to another character set keeps the server's own spelling.
        if (m_features.contains(QStringLiteral("UTF8")) && m_charset.IsUtf8())
            RunCommand(ModeNone, QStringLiteral("OPTS UTF8 ON"));
        RunCommand(ModeList, QStringLiteral("SYST"));
        if (!m_settings.FTPFolder.isEmpty())
            RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(m_settings.FTPFolder));
        ok = RunCommand(ModeNone, QStringLiteral("PWD"));
    }
    if (ok) {
        m_homeFolder = m_pwdFolder;
        m_currentFolder = m_homeFolder;
        m_loggedOn = true;
        ok = OpenFolder(m_homeFolder);
        m_loggedOn = ok;
    }
    if (!ok) {
        bool result = false;
        logonFailed(&result);
        return result;
    }
    m_noopTimer.start();
    ShowStatus(QStringLiteral("Done"));
    return true;
}

bool cFTPSession::waitUntil(const std::function<bool()>& done, int ms) {
    ++m_waitDepth;
    m_tickTimer.start();
    const qint64 end = now() + ms;
    while (!done() && m_commandState != Closing && now() < end &&
           m_control->state() == QAbstractSocket::ConnectedState) {
        QEventLoop loop;
        m_loops.append(&loop);
        const int rc = loop.exec();
        m_loops.removeLast();
        if (rc == -1)
            Close();
    }
    if (--m_waitDepth == 0)
        m_tickTimer.stop();
    return done();
}

bool cFTPSession::startTls(bool implicit) {
    if (!implicit) {
        if (!RunCommand(ModeNone, QStringLiteral("AUTH TLS"))) {
            if (m_commandState == Closing || !IsConnected())
                return false;
            if (m_settings.FTPProtocol == FTPSettings::ExplicitIfOffered) {
                LogLine(Red, QStringLiteral("Warning: the server does not offer TLS. This connection, the "
                                            "password with it, is not encrypted."));
                ShowStatus(QStringLiteral("Not encrypted: the server does not offer TLS"));
                return true;
            }
            LogLine(Red, QStringLiteral("The server refused TLS; this site asks for an encrypted connection, "
                                        "so it is closed."));
            return false;
        }
        connect(m_control, &QSslSocket::encrypted, this, &cFTPSession::wake, Qt::UniqueConnection);
        m_control->startClientEncryption();
    }
    if (!waitUntil([this] { return m_control->isEncrypted(); }, m_settings.FTPWaitTime * 1000)) {
        LogLine(Red, QStringLiteral("The TLS handshake failed: ") + m_control->errorString());
        return false;
    }
    if (!checkCertificate())
        return false;
    m_tlsControl = true;
    LogLine(Magenta,
            QStringLiteral("The connection is encrypted (%1).").arg(m_control->sessionCipher().name()));
    RunCommand(ModeNone, QStringLiteral("PBSZ 0"));
    m_tlsData = RunCommand(ModeNone, QStringLiteral("PROT P"));
    if (!m_tlsData)
        LogLine(Red, QStringLiteral("Warning: the server does not encrypt data connections (PROT P)."));
    return true;
}

bool cFTPSession::checkCertificate() {
    const QList<QSslCertificate> chain = m_control->peerCertificateChain();
    if (chain.isEmpty()) {
        LogLine(Red, QStringLiteral("The server sent no certificate; the connection is closed."));
        return false;
    }
    m_peerFingerprint = fingerprintText(chain.first().digest(QCryptographicHash::Sha256));
    const QList<QSslError> errors = QSslCertificate::verify(chain, m_settings.FTPHost);
    const QString& trusted = m_settings.FTPTrustedFingerprint;
    if (!trusted.isEmpty() && sameFingerprint(trusted, m_peerFingerprint))
        return true;
    if (errors.isEmpty())
        return true; // verified against the system's certificate authorities
    if (!trusted.isEmpty()) {
        const QString text = QStringLiteral("The certificate of ") + quoted(m_settings.FTPHost) +
                             QStringLiteral(" has changed since it was trusted for this site.\r\n"
                                            "Trusted SHA-256 fingerprint:\r\n") +
                             trusted + QStringLiteral("\r\nNow:\r\n") + m_peerFingerprint +
                             QStringLiteral("\r\nThe connection is refused.");
        LogLine(Red, text);
        m_ui->ShowMessage(text);
        return false;
    }
    const QString text = QStringLiteral("The certificate of ") + quoted(m_settings.FTPHost) +
                         QStringLiteral(" cannot be verified: ") + errors.first().errorString() +
                         QStringLiteral("\r\nSHA-256 fingerprint:\r\n") + m_peerFingerprint +
                         QStringLiteral("\r\nTrust this certificate for this site ?\r\n");
    if (m_commandState != Closing && m_ui->AskYesNo(QStringLiteral("Bivantrol"), text)) {
        m_settings.FTPTrustedFingerprint = m_peerFingerprint;
        emit certificateTrusted(m_peerFingerprint);
        return true;
    }
    LogLine(Red, QStringLiteral("The certificate was not trusted; the connection is closed."));
    return false;
}

void cFTPSession::encryptData(QTcpSocket* t) {
    auto* s = qobject_cast<QSslSocket*>(t);
    if (!s || !m_tlsData || s->isEncrypted() || s->mode() != QSslSocket::UnencryptedMode)
        return;
    QSslConfiguration c = tlsConfiguration();
    const QByteArray ticket = m_control->sslConfiguration().sessionTicket();
    if (!ticket.isEmpty())
        c.setSessionTicket(ticket);
    s->setSslConfiguration(c);
    s->setPeerVerifyName(m_settings.FTPHost);
    s->startClientEncryption();
}

void cFTPSession::logonFailed(bool* result) {
    *result = false;
    if (m_commandState == Closing)
        return;
    if (!m_lastCommand.isEmpty()) {
        QString text = QStringLiteral("Log on failed to ") + quoted(m_settings.FTPHost) +
                       QStringLiteral(".\r\nLast command was ") + quoted(MaskPassword(m_lastCommand)) +
                       QStringLiteral(".\r\nTry again ? \r\n");
        if (m_ui->AskYesNo(QStringLiteral("Bivantrol"), text)) {
            Disconnect();
            *result = m_ui->RetryConnect();
        }
    }
    ShowStatus(QStringLiteral("Done"));
}

void cFTPSession::quitControl() {
    if (m_control->state() == QAbstractSocket::ConnectedState)
        SendCommand(QStringLiteral("QUIT"));
    bool was = m_control->state() != QAbstractSocket::UnconnectedState;
    newControlSocket();
    if (was)
        emit connectedChanged(false);
}

void cFTPSession::Disconnect() {
    ShowStatus(QStringLiteral("Disconnecting..."));
    CompleteCommand(Failed);
    CloseWinsock2();
    if (m_control->state() != QAbstractSocket::UnconnectedState)
        quitControl();
    CompleteCommand(Failed);
    ResetSession();
    ShowStatus(QStringLiteral("Done"));
    ShowStatus(QStringLiteral("Disconnected"));
}

void cFTPSession::ResetSession() {
    CloseWinsock2();
    if (m_control->state() != QAbstractSocket::UnconnectedState)
        quitControl();
    m_lastCommand.clear();
    m_currentFolder.clear();
    m_homeFolder.clear();
    m_loggedOn = false;
    m_listingCache.clear();
    m_noopTimer.stop();
    m_log.clear();
    emit logCleared();
    emit sessionReset();
}

void cFTPSession::Abort() {
    ShowStatus(QStringLiteral("Aborting FTP command..."));
    if (m_opDepth > 0)
        m_opCancelled = true; // the walk or batch under way ends too, not only its command
    if (IsConnected()) {
        CompleteCommand(Cancelled);
        CloseWinsock2();
        if (m_waitDepth > 0)
            SendCommand(QStringLiteral("ABOR")); // its reply is drained before the next command
        else
            RunCommand(ModeNone, QStringLiteral("ABOR"));
    }
    m_noopTimer.stop();
    ShowStatus(QStringLiteral("Done"));
}

void cFTPSession::CancelOperation() {
    if (m_commandState == Closing)
        return;
    if (m_opDepth > 0)
        m_opCancelled = true;
    if (m_commandState != Pending)
        return;
    // A command without data (DELE, RMD, MKD) is given a moment for its reply, so that what
    // was done is known truly; one that does not answer in time ends as cancelled.
    if (m_transferMode == ModeNone && !isDataCommand() && IsConnected() && m_opDepth > 0) {
        m_cancelDeadline = now() + kCancelGrace;
        wake();
        return;
    }
    CloseWinsock2();
    CompleteCommand(Cancelled);
}

QString cFTPSession::OperationSummary(const QString& doneWord) const {
    return OperationSummaryText(m_opCancelled, m_opDone, m_opFailures, doneWord);
}

void cFTPSession::restoreCwd() {
    if (!m_cwdUnknown || m_currentFolder.isEmpty() || !IsConnected())
        return;
    m_cwdUnknown = false;
    RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(m_currentFolder));
}

void cFTPSession::Close() {
    if (m_commandState == Closing)
        return;
    m_opCancelled = m_opDepth > 0;
    CloseWinsock2();
    if (m_control->state() != QAbstractSocket::UnconnectedState)
        quitControl();
    m_lastCommand.clear();
    m_noopTimer.stop();
    m_loggedOn = false;
    m_commandState = Closing;
    for (QEventLoop* loop : std::as_const(m_loops))
        loop->quit();
}

// ---------------------------------------------------------------- folders

bool cFTPSession::OpenFolder(const QString& path) {
    if (m_commandState == Closing || m_waitDepth > 0)
        return false;
    QString p = path.endsWith(u'/') ? path : path + u'/';
    if (!ListFolder(p))
        return false;
    if (!RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(p)))
        return false;
    m_currentFolder = p;
    emit folderOpened(p);
    return true;
}

bool cFTPSession::RefreshFolder() {
    ShowStatus(QStringLiteral("Refreshing..."));
    if (!IsConnected() || m_currentFolder.isEmpty())
        return false;
    DropListing(m_currentFolder, true);
    bool ok = OpenFolder(m_currentFolder);
    ShowStatus(QStringLiteral("Done"));
    return ok;
}

bool cFTPSession::MakeDir() {
    ShowStatus(QStringLiteral("Making dir..."));
    QString answer;
    if (!IsConnected() ||
        !m_ui->AskText(QStringLiteral("Make folder on the server"), QStringLiteral("New folder:"), answer) ||
        answer.isEmpty()) {
        ShowStatus(QStringLiteral("Done"));
        return false;
    }
    return MakeDir(answer);
}

bool cFTPSession::MakeDir(const QString& name) {
    ShowStatus(QStringLiteral("Making dir..."));
    if (!IsConnected() || name.isEmpty() || m_waitDepth > 0)
        return false;
    restoreCwd();
    bool ok = RunCommand(ModeNone, QStringLiteral("MKD ") + StripSlash(name));
    RefreshFolder();
    ShowStatus(QStringLiteral("Done"));
    return ok;
}

bool cFTPSession::Rename(const QString& name) {
    ShowStatus(QStringLiteral("Renaming..."));
    if (!IsConnected() || m_waitDepth > 0)
        return false;
    restoreCwd();
    m_renameFrom = StripSlash(name);
    bool ok = RunCommand(ModeNone, QStringLiteral("RNFR ") + m_renameFrom);
    if (ok)
        RefreshFolder();
    ShowStatus(QStringLiteral("Done"));
    return ok;
}

bool cFTPSession::DeleteItems(const QList<int>& indexes, bool ask) {
    ShowStatus(QStringLiteral("Deleting dir/file..."));
    if (!IsConnected() || m_waitDepth > 0 || indexes.isEmpty())
        return false;
    if (ask &&
        !m_ui->AskYesNo(QStringLiteral("Deleting..."),
                        QStringLiteral("Delete selected %1 files and folders ? ").arg(indexes.size()))) {
        ShowStatus(QStringLiteral("Done"));
        return false;
    }
    std::shared_ptr<cFTPList> list = m_listingCache.value(m_currentFolder);
    if (!list)
        return false;
    cFTPOpScope op(this);
    bool ok = true;
    QStringList queue;
    const auto progress = [&](const QString& current) {
        emit itemsProgress(m_opDone, m_opTotal, current);
        emit transferLabels(compactLabel(m_settings.FTPHost + folderOf(current)), QString(),
                            compactLabel(lastComponent(current)));
        emit totalProgress(m_opDone, qMax(m_opTotal, 1));
    };
    auto deleteEntry = [&](const cFTPList& l, int i, const QString& folder) {
        if (m_opCancelled)
            return;
        QString name = l.FileName(i);
        // Names no local file could carry are still the server's to delete; only names
        // that cannot be sent as one entry of this folder are left.
        if (!IsRemoteName(name)) {
            LogLine(Red, QStringLiteral("Skipped the entry ") + quoted(name) +
                             QStringLiteral(": not a plain name."));
            m_opFailures << name;
            ok = false;
            return;
        }
        QString path = folder + name;
        ++m_opTotal;
        // A link is removed as a link: its target is never entered.
        if (l.IsLink(i) || !l.IsFolder(i)) {
            progress(path);
            if (RunCommand(ModeNone, QStringLiteral("DELE ") + path)) {
                ++m_opDone;
            } else if (!m_opCancelled) {
                m_opFailures << name;
                ok = false;
            }
        } else {
            queue.append(path + u'/');
        }
    };
    const int count = list->FileNumb();
    for (int i : indexes)
        if (i >= 0 && i < count)
            deleteEntry(*list, i, list->Folder());

    QSet<QString> visited;
    QStringList removal;
    while (!queue.isEmpty() && m_commandState != Closing && !m_opCancelled) {
        QString folder = queue.takeFirst();
        if (visited.contains(folder))
            continue;
        visited.insert(folder);
        removal.append(folder);
        DropListing(folder); // what is there now, not what was there when it was last shown
        progress(folder);
        m_forceList = true;
        const bool listed = ListFolder(folder);
        m_forceList = false;
        if (!listed)
            continue;
        std::shared_ptr<cFTPList> sub = m_listingCache.value(folder);
        for (int i = 0; sub && i < sub->FileNumb() && !m_opCancelled; ++i)
            deleteEntry(*sub, i, folder);
    }
    for (int i = int(removal.size()) - 1; i >= 0 && !m_opCancelled; --i) {
        progress(removal[i]);
        if (RunCommand(ModeNone, QStringLiteral("RMD ") + StripSlash(removal[i]))) {
            ++m_opDone;
        } else if (!m_opCancelled) {
            m_opFailures << lastComponent(removal[i]);
            ok = false;
        }
        DropListing(removal[i], true);
    }
    const bool cancelled = m_opCancelled;
    if (cancelled) {
        for (const QString& f : std::as_const(removal))
            DropListing(f, true);
        LogLine(Red, QStringLiteral("Deleting is cancelled by user: %1 of the files and folders found were "
                                    "deleted.")
                         .arg(m_opDone));
    }
    refreshAfterOperation();
    ShowStatus(OperationSummary(QStringLiteral("files and folders deleted")));
    return ok && !cancelled;
}

// The list shows what is there now, also after a cancel.
void cFTPSession::refreshAfterOperation() {
    const bool cancelled = m_opCancelled;
    if (cancelled)
        m_cwdUnknown = true;
    m_opCancelled = false;
    RefreshFolder();
    m_opCancelled = cancelled || m_opCancelled;
}

// ---------------------------------------------------------------- listings

bool cFTPSession::SetCharset(const QString& name) {
    cFTPCharset c;
    if (!c.Set(name))
        return false;
    m_charset = c;
    m_settings.FTPCharset = c.IsUtf8() ? QString() : c.Name();
    // Names read in the old set are not sent in the new one.
    m_listingCache.clear();
    emit listingDropped(QStringLiteral("/"), true);
    return true;
}

const cFTPList* cFTPSession::Listing(const QString& folder) const {
    auto it = m_listingCache.constFind(folder);
    return it == m_listingCache.cend() ? nullptr : it->get();
}

void cFTPSession::DropListing(const QString& folder, bool withSubfolders) {
    m_listingCache.remove(folder);
    if (withSubfolders)
        for (auto it = m_listingCache.begin(); it != m_listingCache.end();)
            it = it.key().startsWith(folder) ? m_listingCache.erase(it) : std::next(it);
    emit listingDropped(folder, withSubfolders);
}

bool cFTPSession::ListFolder(QString& path) {
    if (!m_loggedOn)
        return true;
    ShowStatus(QStringLiteral("Getting List of Files and Folders. Wait a Second..."));
    if (!path.endsWith(u'/'))
        path += u'/';
    bool ok = listFolder(path);
    ShowStatus(QStringLiteral("Done"));
    return ok;
}

// A large listing takes long enough to decode and parse to be felt: that runs on a thread
// of its own while the session waits as for a reply, so the window stays responsive.
std::shared_ptr<cFTPList> cFTPSession::parseListing(QByteArray bytes, bool mlsd) {
    auto list = std::make_shared<cFTPList>();
    const cFTPCharset charset = m_charset;
    auto work = [list, mlsd, &charset, &bytes] {
        QString text = charset.Decode(bytes);
        bytes.clear();
        if (mlsd)
            list->SetMLSDList(text);
        else
            list->SetFTPFileList(text);
    };
    if (bytes.size() < 128 * 1024) {
        work();
        return list;
    }
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(this, &cFTPSession::wake, Qt::QueuedConnection);
    });
    ++m_waitDepth;
    m_tickTimer.start();
    while (!done) {
        QEventLoop loop;
        m_loops.append(&loop);
        loop.exec();
        m_loops.removeLast();
    }
    if (--m_waitDepth == 0)
        m_tickTimer.stop();
    worker.join();
    return list;
}

bool cFTPSession::listFolder(const QString& path) {
    if (m_listingCache.contains(path))
        return true;
    restoreCwd();
    // A failed TYPE ends here, so that no listing is built from an earlier one's text.
    if (!RunCommand(ModeNone, QStringLiteral("TYPE A")))
        return false;
    m_listingText.clear();
    if (!openDataConnection(ModeList))
        return false;
    // The machine-readable listing where the server offers it: exact names, sizes and
    // times, and the path is sent as it is, blanks and all. Deletes list with LIST, which
    // shows links as links (some servers follow them in MLSD).
    const bool mlsd = UsesMlsd() && !m_forceList;
    bool ok;
    if (mlsd) {
        ok = RunCommand(ModeList, QStringLiteral("MLSD ") + StripSlash(path));
    } else if (path != m_currentFolder) {
        if (path.contains(u' ')) {
            ok = RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(path)) &&
                 RunCommand(ModeList, QStringLiteral("LIST"));
            ok = RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(m_currentFolder)) && ok;
        } else {
            ok = RunCommand(ModeList, QStringLiteral("LIST ") + StripSlash(path));
        }
    } else {
        ok = RunCommand(ModeList, QStringLiteral("LIST"));
    }
    CloseWinsock2();
    if (!ok) {
        m_listingText.clear();
        return false;
    }
    std::shared_ptr<cFTPList> list = parseListing(std::exchange(m_listingText, QByteArray()), mlsd);
    list->SetFolder(path);
    m_listingCache.insert(path, list);
    if (mlsd)
        return true; // the types are known: no link needs testing

    bool tested = false;
    const int n = list->FileNumb();
    for (int i = 0; i < n && !(m_opDepth > 0 && m_opCancelled); ++i) {
        if (i % 100 == 0)
            ShowStatus(QStringLiteral("Processing %1/%2 files and folders").arg(i).arg(n));
        if (!list->IsLink(i))
            continue;
        // A link leads to a folder when the server lets us change into it.
        tested = true;
        if (RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(list->Path(i)))) {
            list->SetIsFolder(i, true);
            list->SetFileSize(i, QString());
        }
    }
    if (m_opDepth > 0 && m_opCancelled) {
        // Links not yet tested would show as files: the listing is not kept.
        m_listingCache.remove(path);
        return false;
    }
    if (tested)
        return RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(m_currentFolder));
    return true;
}

// ---------------------------------------------------------------- transfers

bool cFTPSession::SetLocalFolder(const QString& path) {
    QFileInfo fi(path);
    if (path.isEmpty() || !fi.isDir())
        return false;
    m_localFolder = fi.absoluteFilePath();
    if (!m_localFolder.endsWith(u'/'))
        m_localFolder += u'/';
    m_localBase = fi.canonicalFilePath();
    return true;
}

// LocalFolder + a relative path whose every part is a plain name, with its folders
// created; the folder it lands in must lie inside LocalFolder (no link leads out).
QString cFTPSession::localPathFor(const QString& relPath, bool* ok) const {
    *ok = false;
    // Bytes of a remote name that did not decode become U+FFFD in the local name.
    QStringList parts = DisplayName(relPath).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || m_localFolder.isEmpty())
        return {};
    for (const QString& p : std::as_const(parts))
        if (!IsSingleComponent(p))
            return {};
    // The chosen folder as it was when chosen: what is written goes below that real folder.
    const QString& base = m_localBase;
    if (base.isEmpty())
        return {};
    // Each folder on the way is checked before anything is made in it, so that a link
    // already there cannot lead a new folder or file outside. A real folder (not a link)
    // below the real base is inside it by construction.
    QString cur = base;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        cur += u'/' + parts[i];
        struct stat st;
        if (::lstat(QFile::encodeName(cur).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            QFileInfo fi(cur);
            QString real = fi.canonicalFilePath();
            if (!fi.isDir() || real.isEmpty() || !real.startsWith(base + u'/'))
                return {};
        } else if (!QDir().mkdir(cur)) {
            return {};
        }
    }
    *ok = true;
    return cur + u'/' + parts.last();
}

bool cFTPSession::DownloadFile(const QString& relPath, qint64 size) {
    return downloadOne(TransferItem{m_currentFolder + relPath, relPath, QString(), size, QDateTime()});
}

bool cFTPSession::downloadOne(const TransferItem& item) {
    ShowStatus(QStringLiteral("Downloading ") + quoted(item.localRel) + QStringLiteral("..."));
    m_remoteFile = item.remote;
    m_expectedSize = item.size;
    bool ok = false;
    m_localFile = localPathFor(item.localRel, &ok);
    if (!ok) {
        LogLine(Red, QStringLiteral("Downloading ") + quoted(item.localRel) +
                         QStringLiteral(" is failed: the name cannot become a file in ") + m_localFolder +
                         u'.');
        ShowStatus(QStringLiteral("Done"));
        return false;
    }
    emit transferLabels(compactLabel(m_settings.FTPHost + folderOf(item.remote)),
                        compactLabel(folderOf(m_localFile)), compactLabel(lastComponent(item.localRel)));
    m_bytesDone = 0;
    m_announcedSize = -1;
    m_fileBarMax = double(qMax<qint64>(item.size, 0));
    emit fileProgress(0, m_fileBarMax);

    // The data goes to a file beside the target, which replaces the target only once the
    // whole file has arrived. Where the server can start a file part-way (REST) and tell
    // its size and time, that file is kept after a failure or a cancel, and the next
    // download of the same remote file (same size and time) continues it.
    m_resumeFrom = 0;
    QString identity;
    QDateTime serverTime = item.modified;
    // Small files are simply fetched again: two more commands each would cost more.
    if (item.size >= kResumableSize && HasFeature(QStringLiteral("REST")) &&
        HasFeature(QStringLiteral("SIZE")) && RunCommand(ModeNone, QStringLiteral("SIZE ") + item.remote)) {
        const qint64 size = ParseGroupedSize(m_lastReply.mid(4).trimmed());
        if (!serverTime.isValid() && HasFeature(QStringLiteral("MDTM")) &&
            RunCommand(ModeNone, QStringLiteral("MDTM ") + item.remote))
            serverTime = parseFtpTime(m_lastReply.mid(4).trimmed());
        const QDateTime& t = serverTime;
        if (size >= 0 && t.isValid())
            identity = QStringLiteral("%1\n%2:%3\n%4\n%5")
                           .arg(item.remote, m_settings.FTPHost)
                           .arg(m_settings.FTPPort)
                           .arg(size)
                           .arg(t.toString(Qt::ISODate));
    }
    m_saveFile = std::make_unique<cPartFile>();
    const bool opened =
        identity.isEmpty() ? m_saveFile->open(m_localFile) : m_saveFile->openResumable(m_localFile, identity);
    if (opened && !identity.isEmpty())
        m_resumeFrom = m_saveFile->resumedSize();
    if (!opened) {
        LogLine(Red, QStringLiteral("Downloading ") + quoted(item.localRel) + QStringLiteral(" is failed: ") +
                         m_saveFile->errorString());
        m_saveFile.reset();
        ShowStatus(QStringLiteral("Done"));
        return false;
    }
    m_transferError.clear();
    m_bytesDone = m_resumeFrom;
    bool result = openDataConnection(ModeDownload);
    if (result && m_resumeFrom > 0) {
        LogLine(Black, QStringLiteral("Continuing '%1' from byte %2.")
                           .arg(lastComponent(item.remote))
                           .arg(m_resumeFrom));
        result = RunCommand(ModeNone, QStringLiteral("REST %1").arg(m_resumeFrom));
    }
    result = result && RunCommand(ModeDownload, QStringLiteral("RETR ") + m_remoteFile);
    CloseWinsock2();
    if (result) {
        emitProgress(true);
        // The copy keeps the server's time: from the listing, else asked with MDTM. It is
        // set before the file takes its name, so the name never shows the download's time.
        QDateTime t = serverTime;
        if (!t.isValid() && HasFeature(QStringLiteral("MDTM")) &&
            RunCommand(ModeNone, QStringLiteral("MDTM ") + item.remote))
            t = parseFtpTime(m_lastReply.mid(4).trimmed());
        if (!m_saveFile->commit(t)) {
            LogLine(Red, QStringLiteral("Downloading ") + quoted(item.localRel) +
                             QStringLiteral(" is failed: ") + m_saveFile->errorString());
            result = false;
        }
    } else if (!identity.isEmpty() && m_commandState != Closing) {
        // What arrived stays, hidden, for the next download of this file to continue.
        m_saveFile->keep();
    } else {
        m_saveFile->discard();
    }
    m_saveFile.reset();
    ShowStatus(QStringLiteral("Done"));
    return result;
}

bool cFTPSession::UploadFile(const QString& relPath, qint64 size) {
    return uploadOne(
        TransferItem{m_currentFolder + relPath, relPath, m_localFolder + relPath, size, QDateTime()});
}

bool cFTPSession::uploadOne(const TransferItem& item) {
    m_localFile = item.local;
    // The file goes up under a hidden temporary name and takes its own name only once it
    // is whole, so that a cancel or a failure never leaves a truncated file under that
    // name. A server that does not rename gets the file under its own name, and a part
    // that stays behind is deleted.
    // The temporary name holds a digest of the local file's path, size and time: a part
    // left by a cancel is continued by the next upload of the same file, and a part of
    // another file (or of this one before it changed) is never added to.
    const bool viaTemp = !m_renameRefused;
    const QString finalRemote = item.remote;
    const QFileInfo localInfo(m_localFile);
    const QByteArray identity = QStringLiteral("%1\n%2\n%3\n%4")
                                    .arg(localInfo.absoluteFilePath())
                                    .arg(localInfo.size())
                                    .arg(localInfo.lastModified().toMSecsSinceEpoch())
                                    .arg(finalRemote)
                                    .toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(12));
    const QString target = viaTemp ? folderOf(finalRemote) + QStringLiteral(".biv-part-") + digest + u'-' +
                                         lastComponent(finalRemote)
                                   : finalRemote;
    m_remoteFile = target;
    ShowStatus(QStringLiteral("Uploading ") + quoted(item.localRel) + QStringLiteral("..."));
    emit transferLabels(compactLabel(QFileInfo(m_localFile).absolutePath() + u'/'),
                        compactLabel(m_settings.FTPHost + folderOf(finalRemote)),
                        compactLabel(lastComponent(finalRemote)));
    m_uploadFile = std::make_unique<QFile>(m_localFile);
    if (!m_uploadFile->open(QIODevice::ReadOnly)) {
        LogLine(Red, QStringLiteral("Uploading ") + quoted(item.localRel) + QStringLiteral(" is failed: ") +
                         m_uploadFile->errorString());
        m_uploadFile.reset();
        ShowStatus(QStringLiteral("Done"));
        return false;
    }
    m_expectedSize = m_uploadFile->size();
    // A part is continued where the server can say its size and start a file part-way
    // (REST before STOR), else append to it (APPE); small files are simply sent again.
    const bool restStor = HasFeature(QStringLiteral("REST"));
    // Not over TLS: a server (pyftpdlib) was seen to stall a transfer continued there.
    const bool resumable =
        viaTemp && !m_tlsData && m_expectedSize >= kResumableSize && HasFeature(QStringLiteral("SIZE"));
    qint64 resumeFrom = 0;
    if (resumable && RunCommand(ModeNone, QStringLiteral("SIZE ") + target)) {
        const qint64 there = ParseGroupedSize(m_lastReply.mid(4).trimmed());
        if (there > 0 && there < m_expectedSize && m_uploadFile->seek(there))
            resumeFrom = there;
    }
    if (m_commandState == Closing || m_opCancelled) {
        m_uploadFile.reset();
        return false;
    }
    bool sent = false, result = false;
    for (;;) {
        m_bytesDone = m_uploadQueued = resumeFrom;
        m_uploadStarted = false;
        m_uploadAllQueued = false;
        m_got150 = false;
        m_transferError.clear();
        sent = false;
        result = openDataConnection(ModeUpload);
        if (result && resumeFrom > 0) {
            LogLine(Black, QStringLiteral("Continuing the upload of '%1' from byte %2.")
                               .arg(lastComponent(finalRemote))
                               .arg(resumeFrom));
            if (restStor)
                result = RunCommand(ModeNone, QStringLiteral("REST %1").arg(resumeFrom));
        }
        const QString verb = resumeFrom > 0 && !restStor ? QStringLiteral("APPE ") : QStringLiteral("STOR ");
        result = result && (sent = true, RunCommand(ModeUpload, verb + m_remoteFile));
        emitProgress(true);
        CloseWinsock2();
        // A server that refused to continue the part (its answer came, before any data) gets
        // the whole file.
        if (!result && resumeFrom > 0 && !m_got150 && m_pendingReplies == 0 && !m_opCancelled &&
            m_commandState != Closing && IsConnected() && m_uploadFile->seek(0)) {
            LogLine(Black, QStringLiteral("The server did not continue the part; the whole file is sent."));
            resumeFrom = 0;
            continue;
        }
        break;
    }
    m_uploadFile.reset();
    m_uploadStarted = false;
    if (!m_pendingMessage.isEmpty()) {
        const QString text = std::exchange(m_pendingMessage, QString());
        if (m_commandState != Closing)
            m_ui->ShowMessage(text);
    }
    if (result && viaTemp) {
        m_autoRenameTo = finalRemote;
        const bool renamed = RunCommand(ModeNone, QStringLiteral("RNFR ") + target);
        m_autoRenameTo.clear();
        if (!renamed && m_commandState != Closing && !m_opCancelled) {
            LogLine(Black, QStringLiteral("The server did not rename the uploaded file; it is sent again "
                                          "under its own name."));
            m_renameRefused = true;
            RunCommand(ModeNone, QStringLiteral("DELE ") + target);
            return uploadOne(item);
        }
        result = renamed;
    }
    // The server's copy takes the local file's time where it can be set (MFMT).
    if (result && HasFeature(QStringLiteral("MFMT"))) {
        const QDateTime t = QFileInfo(m_localFile).lastModified().toUTC();
        RunCommand(ModeNone, QStringLiteral("MFMT ") + t.toString(QStringLiteral("yyyyMMddHHmmss")) + u' ' +
                                 finalRemote);
    }
    if (!result && sent && m_commandState != Closing) {
        const bool cancelled = m_opCancelled;
        // A part the server failed to continue goes, so that the next upload starts afresh.
        if (resumable && IsConnected() && (cancelled || resumeFrom == 0)) {
            // What arrived stays under the hidden name for the next upload of this file.
            LogLine(Black, QStringLiteral("The part of '%1' sent so far stays on the server as '%2'; "
                                          "uploading the file again continues it.")
                               .arg(lastComponent(finalRemote), lastComponent(target)));
        } else {
            // What arrived of the file is not left on the server.
            m_opCancelled = false;
            RunCommand(ModeNone, QStringLiteral("DELE ") + target);
            m_opCancelled = cancelled;
        }
        if (cancelled)
            m_commandState = Cancelled;
    }
    ShowStatus(QStringLiteral("Done"));
    return result;
}

QList<cFTPSession::TransferItem> cFTPSession::parseTransferList(const QString& localBase,
                                                                const QStringList& list, bool upload) const {
    QList<TransferItem> items;
    QString base = localBase.endsWith(u'/') ? localBase : localBase + u'/';
    for (const QString& line : list) {
        int q = line.lastIndexOf(u'?');
        QString rel = q >= 0 ? line.left(q) : line;
        qint64 size = q >= 0 ? qMax<qint64>(ParseGroupedSize(line.mid(q + 1)), 0) : 0;
        if (rel.isEmpty())
            continue;
        items.append(
            TransferItem{m_currentFolder + rel, rel, upload ? base + rel : QString(), size, QDateTime()});
    }
    return items;
}

bool cFTPSession::DownloadFiles(const QString& localBase, const QStringList& list) {
    return transferBatch(localBase, parseTransferList(localBase, list, false), false);
}

bool cFTPSession::UploadFiles(const QString& localBase, const QStringList& list) {
    return transferBatch(localBase, parseTransferList(localBase, list, true), true);
}

bool cFTPSession::transferBatch(const QString& localBase, const QList<TransferItem>& items, bool upload) {
    cFTPOpScope op(this);
    const QString verb = upload ? QStringLiteral("Uploading ") : QStringLiteral("Downloading ");
    m_batchOk = m_batchFailed = 0;
    ShowStatus(verb + QString::number(items.size()) + QStringLiteral(" files and folders..."));
    if (m_waitDepth > 0 || !SetLocalFolder(localBase))
        return false;
    if (!RunCommand(ModeNone, QStringLiteral("TYPE I")))
        return false;
    m_batchActive = true;
    m_batchTotal = 0;
    for (const TransferItem& it : items)
        m_batchTotal += it.size;
    m_totalBarMax = double(m_batchTotal);
    m_batchDone = 0;
    emit totalProgress(0, m_totalBarMax);
    bool cancelled = false;
    m_opTotal += int(items.size());
    for (const TransferItem& it : items) {
        QString name = quoted(lastComponent(it.localRel));
        emit itemsProgress(m_opDone, m_opTotal, it.localRel);
        bool ok = !m_opCancelled && (upload ? uploadOne(it) : downloadOne(it));
        // A cancel that comes once the file is whole and in place stops what follows;
        // the file itself counts as done.
        if (ok) {
            LogLine(Magenta, verb + name + QStringLiteral(" is successful."));
            ++m_batchOk;
            ++m_opDone;
        }
        if (m_opCancelled || m_commandState == Cancelled || m_commandState == Closing) {
            LogLine(Red, verb + QStringLiteral("file(s) is aborted by user."));
            cancelled = true;
            m_opCancelled = true;
            if (!ok)
                ++m_batchFailed;
            break;
        }
        if (!ok) {
            LogLine(Red, verb + name + QStringLiteral(" is failed."));
            ++m_batchFailed;
            m_opFailures << lastComponent(it.localRel);
        }
        m_batchDone += it.size;
        m_bytesDone = 0;
    }
    CloseWinsock2();
    m_batchActive = false;
    if (cancelled)
        LogLine(Red, QStringLiteral("%1 of %2 files were transferred before the cancel.")
                         .arg(m_batchOk)
                         .arg(items.size()));
    ShowStatus(OperationSummary(QStringLiteral("files transferred")));
    return !cancelled && m_batchFailed == 0;
}

bool cFTPSession::DownloadSelection(const QString& localTarget) {
    QFile marker(m_markerPath);
    if (m_markerPath.isEmpty() || !marker.open(QIODevice::ReadOnly))
        return false;
    QStringList lines = QString::fromUtf8(marker.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    marker.close();
    marker.remove();
    m_markerPath.clear();
    return DownloadItems(localTarget, lines);
}

void cFTPSession::LogSkippedName(const QString& name) {
    LogLine(Red, QStringLiteral("Skipped ") + quoted(name) + QStringLiteral(": not a plain file name."));
}

bool cFTPSession::DownloadItems(const QString& localTarget, const QStringList& markerLines) {
    if (m_waitDepth > 0 || !SetLocalFolder(localTarget))
        return false;
    cFTPOpScope op(this);
    struct Folder {
        QString remote, localRel;
        int root;       // the selected folder it was reached from
        QString unique; // the server's identity of the folder, when it gives one
    };
    QList<Folder> queue;
    QList<TransferItem> items;
    bool ok = true;
    const auto refuse = [&](const QString& name) {
        LogSkippedName(name);
        m_opFailures << name;
        ok = false;
    };
    const std::shared_ptr<cFTPList> current = m_listingCache.value(m_currentFolder);
    int roots = 0;
    for (const QString& line : markerLines) {
        if (line.isEmpty())
            continue;
        int q = line.lastIndexOf(u'?');
        if (q >= 0) {
            QString name = line.left(q);
            if (!IsSingleComponent(name)) {
                refuse(name);
                continue;
            }
            QDateTime modified;
            for (int i = 0; current && i < current->FileNumb(); ++i)
                if (!current->IsFolder(i) && current->FileName(i) == name && current->Entry(i).ExactTime)
                    modified = current->Entry(i).Modified;
            items.append(TransferItem{m_currentFolder + name, name, QString(),
                                      qMax<qint64>(ParseGroupedSize(line.mid(q + 1)), 0), modified});
            continue;
        }
        QString remote = line.endsWith(u'/') ? line : line + u'/';
        const QString rest =
            remote.startsWith(m_currentFolder) ? remote.mid(m_currentFolder.size()) : QString();
        if (!rest.isEmpty() && rest.indexOf(u'/') == rest.size() - 1) {
            // A folder of the current folder lands under the name the user chose, also when
            // it is a link: the link is followed from where it stands, by the listing.
            const QString name = rest.chopped(1);
            if (!IsSingleComponent(name)) {
                refuse(name);
                continue;
            }
            QString unique;
            for (int i = 0; current && i < current->FileNumb(); ++i)
                if (current->IsFolder(i) && current->FileName(i) == name) {
                    remote = current->Path(i);
                    unique = current->Entry(i).Unique;
                }
            queue.append(Folder{remote, rest, roots++, unique});
        } else {
            // A deeper folder keeps its path below the current one; one elsewhere lands
            // under its own name.
            queue.append(
                Folder{remote, rest.isEmpty() ? lastComponent(remote) + u'/' : rest, roots++, QString()});
        }
    }
    // Links back to a folder already taken are not walked again; each selected folder is
    // walked whole, even when another selected one leads to the same place.
    QHash<int, QSet<QString>> visited;
    while (!queue.isEmpty() && m_commandState != Closing && !m_opCancelled) {
        Folder f = queue.takeFirst();
        emit itemsProgress(0, 0, f.remote);
        // A folder reached again (through a link the server follows, known by the identity
        // it gives) is not walked again.
        QString key = f.unique.isEmpty() ? NormalizeRemotePath(f.remote) : u'#' + f.unique;
        if (visited[f.root].contains(key))
            continue;
        visited[f.root].insert(key);
        bool pathOk = false;
        QString localDir = localPathFor(f.localRel + QStringLiteral("x"), &pathOk);
        if (!pathOk) {
            LogLine(Red, QStringLiteral("Skipped the folder ") + quoted(f.remote) +
                             QStringLiteral(": its name cannot become a folder in ") + m_localFolder + u'.');
            ok = false;
            continue;
        }
        if (!ListFolder(f.remote)) {
            ok = false;
            continue;
        }
        std::shared_ptr<cFTPList> list = m_listingCache.value(f.remote);
        for (int i = 0; list && i < list->FileNumb(); ++i) {
            QString name = list->FileName(i);
            if (!IsSingleComponent(name)) {
                refuse(name);
                continue;
            }
            if (list->IsFolder(i))
                queue.append(Folder{list->Path(i), f.localRel + name + u'/', f.root, list->Entry(i).Unique});
            else
                items.append(TransferItem{f.remote + name, f.localRel + name, QString(),
                                          qMax<qint64>(list->FileBytes(i), 0),
                                          list->Entry(i).ExactTime ? list->Entry(i).Modified : QDateTime()});
        }
    }
    if (m_opCancelled) {
        LogLine(Red, QStringLiteral("Downloading file(s) is aborted by user."));
        ShowStatus(OperationSummary(QStringLiteral("files transferred")));
        return false;
    }
    if (items.isEmpty())
        return false;
    ok = transferBatch(m_localFolder, items, false) && ok;
    return ok;
}

bool cFTPSession::UploadItems(const QStringList& localPaths, const QString& remoteFolder) {
    if (localPaths.isEmpty() || (localPaths.size() == 1 && localPaths[0].isEmpty()) || m_waitDepth > 0)
        return false;
    QString first = localPaths[0];
    while (first.size() > 1 && first.endsWith(u'/'))
        first.chop(1);
    QString base = QFileInfo(first).absolutePath();
    if (base.isEmpty() || !SetLocalFolder(base))
        return false;
    // Into the current folder, or into the folder the files were dropped on.
    QString target = remoteFolder.isEmpty() ? m_currentFolder : remoteFolder;
    if (!target.endsWith(u'/'))
        target += u'/';
    cFTPOpScope op(this);
    m_batchOk = m_batchFailed = 0;
    struct Folder {
        QString local, remoteRel;
    };
    QList<Folder> queue;
    QList<TransferItem> items;
    for (QString p : localPaths) {
        while (p.size() > 1 && p.endsWith(u'/'))
            p.chop(1);
        QFileInfo fi(p);
        if (fi.isDir())
            queue.append(Folder{fi.absoluteFilePath(), fi.fileName() + u'/'});
        else if (fi.isFile())
            items.append(TransferItem{target + fi.fileName(), fi.fileName(), fi.absoluteFilePath(), fi.size(),
                                      QDateTime()});
    }
    QSet<QString> visited;
    int made = 0;
    while (!queue.isEmpty() && m_commandState != Closing && !m_opCancelled) {
        Folder f = queue.takeFirst();
        QString real = QFileInfo(f.local).canonicalFilePath();
        if (real.isEmpty() || visited.contains(real))
            continue;
        visited.insert(real);
        emit itemsProgress(0, 0, f.local);
        // An existing folder fails MKD and is used as it is.
        if (RunCommand(ModeNone, QStringLiteral("MKD ") + StripSlash(target + f.remoteRel)))
            ++made;
        const QFileInfoList entries = QDir(f.local).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& e : entries) {
            // Links inside a folder are not followed; special files are never read.
            if (e.isSymLink()) {
                LogLine(Magenta, QStringLiteral("Uploading ") + quoted(e.fileName()) +
                                     QStringLiteral(" is skipped: it is a link."));
                continue;
            }
            if (e.isDir()) {
                if (!e.fileName().startsWith(u'.'))
                    queue.append(Folder{e.absoluteFilePath(), f.remoteRel + e.fileName() + u'/'});
            } else if (e.isFile()) {
                items.append(TransferItem{target + f.remoteRel + e.fileName(), f.remoteRel + e.fileName(),
                                          e.absoluteFilePath(), e.size(), QDateTime()});
            }
        }
    }
    bool ok;
    if (m_opCancelled) {
        LogLine(Red, QStringLiteral("Uploading file(s) is aborted by user."));
        ok = false;
    } else if (items.isEmpty()) {
        // Folders alone: something must have been made.
        ok = visited.isEmpty() || made > 0;
        if (!ok)
            LogLine(Red, QStringLiteral("Uploading is failed: no folder could be made on the server."));
    } else {
        ok = transferBatch(m_localFolder, items, true);
    }
    if (m_batchOk > 0 || !visited.isEmpty() || m_opCancelled)
        refreshAfterOperation();
    ShowStatus(OperationSummary(QStringLiteral("files transferred")));
    return ok;
}

// ---------------------------------------------------------------- mirrors

namespace {

// The tree below a local folder: plain files and folders, not through links, without
// names beginning with a dot (nor the hidden parts of downloads).
QList<MirrorItem> localTree(const QString& top) {
    QList<MirrorItem> items;
    QStringList queue{QString()};
    while (!queue.isEmpty()) {
        const QString rel = queue.takeFirst();
        const QFileInfoList entries =
            QDir(top + rel).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        for (const QFileInfo& e : entries) {
            if (e.isSymLink() || e.fileName().startsWith(u'.'))
                continue;
            MirrorItem it;
            it.path = rel + e.fileName();
            if (e.isDir()) {
                it.folder = true;
                queue.append(it.path + u'/');
            } else if (e.isFile()) {
                it.size = e.size();
                it.modified = e.lastModified().toUTC();
            } else {
                continue;
            }
            items.append(it);
        }
    }
    return items;
}

} // namespace

bool cFTPSession::remoteTree(const QString& top, QList<MirrorItem>& items,
                             QHash<QString, QString>& remotePaths, bool localNames) {
    struct Folder {
        QString remote, rel, unique;
    };
    // Some servers list a folder that is not there as an empty one: the top must be entered.
    if (top != m_currentFolder) {
        const bool there = RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(top));
        if (!RunCommand(ModeNone, QStringLiteral("CWD ") + StripSlash(m_currentFolder)))
            m_cwdUnknown = true;
        if (!there)
            return false;
    }
    QList<Folder> queue{Folder{top, QString(), QString()}};
    QSet<QString> visited;
    bool first = true;
    while (!queue.isEmpty() && m_commandState != Closing && !m_opCancelled) {
        const Folder f = queue.takeFirst();
        emit itemsProgress(0, 0, f.remote);
        const QString key = f.unique.isEmpty() ? NormalizeRemotePath(f.remote) : u'#' + f.unique;
        if (visited.contains(key))
            continue; // reached again through a link
        visited.insert(key);
        DropListing(f.remote); // what is there now
        if (!ListFolder(f.remote)) {
            if (first)
                return false;
            m_opFailures << StripSlash(f.rel);
            continue;
        }
        first = false;
        const std::shared_ptr<cFTPList> list = m_listingCache.value(f.remote);
        for (int i = 0; list && i < list->FileNumb(); ++i) {
            const QString name = list->FileName(i);
            // Names that cannot become a local name stay out of a download; an upload only
            // needs to know they are there.
            if (!IsSingleComponent(localNames ? DisplayName(name) : name)) {
                if (localNames) {
                    LogSkippedName(name);
                    m_opFailures << name;
                }
                continue;
            }
            const TFILE& e = list->Entry(i);
            MirrorItem it;
            it.path = f.rel + (localNames ? DisplayName(name) : name);
            it.folder = list->IsFolder(i);
            if (!it.folder) {
                it.size = list->FileBytes(i);
                it.modified = e.Modified;
                it.timeStep = e.ExactTime ? 1 : qMax(e.TimeStep, 60);
            }
            items.append(it);
            remotePaths.insert(it.path, it.folder ? list->Path(i) : f.remote + name);
            if (it.folder)
                queue.append(Folder{list->Path(i), it.path + u'/', e.Unique});
        }
    }
    return true;
}

void cFTPSession::logMirrorPlan(const QString& from, const QString& to) {
    LogLine(Magenta, QStringLiteral("Mirror of ") + from + QStringLiteral(" into ") + to +
                         QStringLiteral(": ") + m_mirrorPlan.Summary() + u'.');
    int shown = 0;
    for (const MirrorStep& s : std::as_const(m_mirrorPlan.steps)) {
        if (s.action == MirrorStep::Leave && s.reason == MirrorStep::UpToDate)
            continue;
        if (++shown > 200)
            break;
        const QString what = s.action == MirrorStep::Copy         ? QStringLiteral("copy ")
                             : s.action == MirrorStep::MakeFolder ? QStringLiteral("make ")
                                                                  : QStringLiteral("leave ");
        LogLine(s.action == MirrorStep::Leave ? Red : Black, QStringLiteral("  ") + what +
                                                                 quoted(s.item.path) + QStringLiteral(" (") +
                                                                 MirrorReasonText(s.reason) + u')');
    }
}

bool cFTPSession::MirrorDown(const QString& remoteFolder, const QString& localFolder) {
    m_mirrorPlan = MirrorPlan();
    // The local folder is made when it is not there yet.
    if (m_waitDepth > 0 || !IsConnected() || localFolder.isEmpty() || !QDir().mkpath(localFolder) ||
        !SetLocalFolder(localFolder))
        return false;
    cFTPOpScope op(this);
    m_batchOk = m_batchFailed = 0;
    const QString top = remoteFolder.endsWith(u'/') ? remoteFolder : remoteFolder + u'/';
    ShowStatus(QStringLiteral("Comparing ") + top + QStringLiteral(" with ") + m_localFolder +
               QStringLiteral("..."));
    QList<MirrorItem> source;
    QHash<QString, QString> remotePaths;
    if (!remoteTree(top, source, remotePaths, true)) {
        LogLine(Red, QStringLiteral("Mirroring is failed: the folder ") + quoted(top) +
                         QStringLiteral(" cannot be listed."));
        ShowStatus(QStringLiteral("Done - the folder cannot be listed"));
        return false;
    }
    if (m_opCancelled) {
        ShowStatus(OperationSummary(QStringLiteral("files transferred")));
        return false;
    }
    m_mirrorPlan = PlanMirror(source, localTree(m_localFolder));
    logMirrorPlan(m_settings.FTPHost + top, m_localFolder);
    bool ok = m_opFailures.isEmpty();
    QList<TransferItem> items;
    for (const MirrorStep& s : std::as_const(m_mirrorPlan.steps)) {
        if (s.action == MirrorStep::MakeFolder) {
            bool made = false;
            localPathFor(s.item.path + QStringLiteral("/x"), &made);
            if (!made || !QFileInfo(m_localFolder + s.item.path).isDir()) {
                LogLine(Red, QStringLiteral("The folder ") + quoted(s.item.path) +
                                 QStringLiteral(" cannot be made in ") + m_localFolder + u'.');
                m_opFailures << s.item.path;
                ok = false;
            }
        } else if (s.action == MirrorStep::Copy) {
            items.append(TransferItem{remotePaths.value(s.item.path), s.item.path, QString(), s.item.size,
                                      s.item.timeStep == 1 ? s.item.modified : QDateTime()});
        }
    }
    if (items.isEmpty()) {
        ShowStatus(ok ? QStringLiteral("Done - nothing to copy, %1 up to date").arg(m_mirrorPlan.upToDate)
                      : OperationSummary(QStringLiteral("files transferred")));
        return ok;
    }
    return transferBatch(m_localFolder, items, false) && ok;
}

bool cFTPSession::MirrorUp(const QString& localFolder, const QString& remoteFolder) {
    m_mirrorPlan = MirrorPlan();
    if (m_waitDepth > 0 || !IsConnected() || !SetLocalFolder(localFolder))
        return false;
    cFTPOpScope op(this);
    m_batchOk = m_batchFailed = 0;
    const QString top = remoteFolder.endsWith(u'/') ? remoteFolder : remoteFolder + u'/';
    const QString base = m_localFolder;
    ShowStatus(QStringLiteral("Comparing ") + base + QStringLiteral(" with ") + top + QStringLiteral("..."));
    const QList<MirrorItem> source = localTree(base);
    QList<MirrorItem> target;
    QHash<QString, QString> remotePaths;
    if (!remoteTree(top, target, remotePaths, false)) {
        // A target folder that is not there yet is made.
        if (m_opCancelled || !RunCommand(ModeNone, QStringLiteral("MKD ") + StripSlash(top)) ||
            !remoteTree(top, target, remotePaths, false)) {
            LogLine(Red, QStringLiteral("Mirroring is failed: the folder ") + quoted(top) +
                             QStringLiteral(" can be neither listed nor made."));
            ShowStatus(QStringLiteral("Done - the folder cannot be listed"));
            return false;
        }
    }
    if (m_opCancelled) {
        refreshAfterOperation();
        ShowStatus(OperationSummary(QStringLiteral("files transferred")));
        return false;
    }
    m_mirrorPlan = PlanMirror(source, target);
    logMirrorPlan(base, m_settings.FTPHost + top);
    bool ok = m_opFailures.isEmpty();
    QList<TransferItem> items;
    for (const MirrorStep& s : std::as_const(m_mirrorPlan.steps)) {
        if (m_opCancelled)
            break;
        if (s.action == MirrorStep::MakeFolder) {
            emit itemsProgress(0, 0, top + s.item.path);
            if (!RunCommand(ModeNone, QStringLiteral("MKD ") + top + s.item.path) && !m_opCancelled) {
                m_opFailures << s.item.path;
                ok = false;
            }
        } else if (s.action == MirrorStep::Copy) {
            items.append(
                TransferItem{top + s.item.path, s.item.path, base + s.item.path, s.item.size, QDateTime()});
        }
    }
    if (!items.isEmpty() && !m_opCancelled)
        ok = transferBatch(base, items, true) && ok;
    else if (m_opCancelled)
        ok = false;
    refreshAfterOperation();
    if (items.isEmpty() && ok)
        ShowStatus(QStringLiteral("Done - nothing to copy, %1 up to date").arg(m_mirrorPlan.upToDate));
    else
        ShowStatus(OperationSummary(QStringLiteral("files transferred")));
    return ok;
}
