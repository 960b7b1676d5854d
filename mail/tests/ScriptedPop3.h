/*
 * Provides a POP3 test server on a loopback port chosen by the system that passes each CRLF-ended
 * command line to a script function and sends back whatever it returns, with the pseudo command
 * "<connect>" producing the greeting. A reply goes out at once, or through an ordered outbox when
 * delayMs asks for a delay, and with a piece size it leaves in small timed pieces. Every received
 * command is logged in received for tests to inspect. mailbox gives a script for a fixed list of
 * messages held by pointer, and msg builds one such message.
 */
#pragma once
// A scripted POP3 server for the faults a real server does not produce on demand:
// it answers each command line through a function, optionally in small pieces so
// that replies arrive split, or after a delay.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

class ScriptedPop3 : public QObject {
public:
    using Script = std::function<QByteArray(const QByteArray& command)>;
    // pieceSize 0 writes each reply whole; port 0 lets the system pick a free port, read back
    // through port().
    ScriptedPop3(Script script, int pieceSize = 0) : m_script(std::move(script)), m_piece(pieceSize) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Only the latest connection is kept; the script and delivery always use it.
            m_sock = m_server.nextPendingConnection();
            deliver(m_script("<connect>"));
            connect(m_sock, &QTcpSocket::readyRead, this, [this] {
                m_in += m_sock->readAll();
                qsizetype nl;
                // Partial lines stay in m_in until their CRLF arrives; several commands in one
                // read each get a reply in turn.
                while ((nl = m_in.indexOf("\r\n")) >= 0) {
                    const QByteArray cmd = m_in.left(nl);
                    m_in.remove(0, nl + 2);
                    received << cmd;
                    const QByteArray reply = m_script(cmd);
                    const int delay = delayMs ? delayMs(cmd) : 0;
                    // Once any reply waits in the outbox, later ones queue too even with no delay:
                    // with delays of 500 for A and 0 for B, B leaves right after A.
                    if (delay > 0 || !m_outbox.isEmpty()) {
                        // Replies keep their order behind a delayed one.
                        m_outbox.append({delay, reply});
                        // The chain starts only for the first entry; each delivery then schedules
                        // the next.
                        if (m_outbox.size() == 1)
                            sendOutbox();
                    } else {
                        deliver(reply);
                    }
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Replies to commands for which delayMs gives a positive number come that much later.
    std::function<int(const QByteArray& command)> delayMs;
    void closeClient() {
        if (m_sock)
            m_sock->disconnectFromHost();
    }
    QList<QByteArray> received;

private:
    void sendOutbox() {
        if (m_outbox.isEmpty())
            return;
        // The head's delay counts from when it becomes head; 0 sends on the next event loop turn.
        QTimer::singleShot(m_outbox.first().first, this, [this] {
            deliver(m_outbox.first().second);
            m_outbox.removeFirst();
            sendOutbox();
        });
    }
    QList<QPair<int, QByteArray>> m_outbox;
    void deliver(const QByteArray& data) {
        if (!m_piece) {
            m_sock->write(data);
            return;
        }
        m_queue += data;
        // Only one drip chain runs; data added meanwhile joins m_queue and goes out with it.
        if (!m_timerRunning) {
            m_timerRunning = true;
            QTimer::singleShot(2, this, [this] { drip(); });
        }
    }
    // Sends m_piece bytes every 2 ms: an 11 byte greeting with piece size 3 leaves as 3, 3, 3 and
    // 2 bytes.
    void drip() {
        // Clearing the flag lets the next deliver start a new chain.
        if (m_queue.isEmpty() || !m_sock) {
            m_timerRunning = false;
            return;
        }
        m_sock->write(m_queue.left(m_piece));
        m_sock->flush();
        m_queue.remove(0, m_piece);
        QTimer::singleShot(2, this, [this] { drip(); });
    }
    Script m_script;
    int m_piece;
    QTcpServer m_server;
    QTcpSocket* m_sock = nullptr;
    QByteArray m_in, m_queue;
    bool m_timerRunning = false;
};

// A mailbox of fixed messages without UIDL or CAPA.
inline ScriptedPop3::Script mailbox(QList<QByteArray>* box, QByteArray quitReply = "+OK bye\r\n") {
    // The box is read through its pointer on every command, so tests can change the mailbox
    // between sessions.
    return [box, quitReply](const QByteArray& cmd) -> QByteArray {
        if (cmd == "<connect>")
            return "+OK ready\r\n";
        if (cmd.startsWith("USER") || cmd.startsWith("PASS"))
            return "+OK\r\n";
        if (cmd == "STAT")
            return "+OK " + QByteArray::number(box->size()) + " 100\r\n";
        if (cmd == "CAPA" || cmd == "UIDL")
            return "-ERR not here\r\n";
        if (cmd.startsWith("TOP") || cmd.startsWith("RETR") || cmd.startsWith("DELE")) {
            // The number is the second word; a missing or non-numeric word gives 0 and the "no
            // such message" reply.
            const int n = cmd.split(' ').value(1).toInt();
            if (n < 1 || n > box->size())
                return "-ERR no such message\r\n";
            if (cmd.startsWith("DELE"))
                return "+OK deleted\r\n";
            QByteArray m = (*box)[n - 1];
            // Only "TOP n 0" is cut to the header up to the blank line; any other TOP returns the
            // whole message.
            if (cmd.endsWith(" 0"))
                m = m.left(m.indexOf("\r\n\r\n") + 4);
            // A line starting with a dot after a CRLF gets a second dot, so msg's ".start" is sent
            // as "..start".
            m.replace("\r\n.", "\r\n..");
            return "+OK\r\n" + m + ".\r\n";
        }
        if (cmd == "QUIT")
            return quitReply;
        return "-ERR unknown\r\n";
    };
}

// Message-ID is built from the subject, and the body holds a ".start" line so every fetch
// exercises dot-stuffing.
inline QByteArray msg(const char* subject) {
    return QByteArray("Subject: ") + subject + "\r\nMessage-ID: <" + subject +
           "@x>\r\n\r\nbody\r\n.start\r\n";
}
