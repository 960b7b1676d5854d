#pragma once
// The mail plug-in's options, as the settings store keeps them.
#include <QList>
#include <QSslCertificate>
#include <QString>

struct MailSettings {
    bool HeadOnly = true;  // fetch the header and one body line only
    int Pop3WaitTime = 20; // seconds of silence before a session is given up
    QString SoundFile;     // played when new mail has come
    // The user's mail program (not stored: looked up at start, or chosen in the
    // settings window for this session).
    QString MailClientPath;
    // Certificate authorities trusted besides the system's, for servers with a
    // private CA (PEM file named by the setting "CA File").
    QString CaFile;
    // The scrambling key of stored passwords (empty: the built-in key).
    QString ScrambleKey;
    QList<QSslCertificate> CaCertificates() const;
};
