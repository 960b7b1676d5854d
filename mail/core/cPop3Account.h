#pragma once
// A POP3 account as the plug-in keeps it, and what one session needs of it.
#include <QList>
#include <QSslCertificate>
#include <QString>

// How the connection is protected: plain POP3 (for servers that offer nothing
// else), STLS on the normal port, or TLS from the start (port 995).
enum class Pop3Security { Plain = 0, StartTls = 1, Tls = 2 };

struct cPop3Account {
    QString Name;
    QString Server;
    QString User;
    QString Password; // scrambled (see mmEncrypt); empty when not known
    quint16 Port = 0; // 0: the usual port of the security mode
    bool SavePassword = false;
    Pop3Security Security = Pop3Security::Plain;

    quint16 EffectivePort() const;
    // The account as one text: name, server, user, scrambled password, port, the
    // save flag ("1"/"0") and the security mode ("0"/"1"/"2"), joined by CR LF. A
    // scrambled password never holds CR or LF, so the fields split back safely.
    QString ToText() const;
    static cPop3Account FromText(const QString& text);
};

// Everything one session needs: the connection values with the password in clear,
// and the check options.
struct Pop3SessionConfig {
    QString Server;
    quint16 Port = 110;
    QString User;
    QString Password;
    Pop3Security Security = Pop3Security::Plain;
    bool HeadOnly = true; // TOP n 1 when true, RETR n otherwise
    int WaitTime = 20;    // seconds of silence before the session is given up
    // Certificate authorities trusted besides the system's (a private CA).
    QList<QSslCertificate> CaCertificates;
};
