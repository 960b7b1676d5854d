#pragma once
// The mail plug-in's shared state: the messages found (MailList), the accounts and
// the check options, and the host's font.
#include "cMailList.h"
#include "cPop3Account.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

struct MailSettings {
    bool HeadOnly = true;  // fetch the header and one body line only
    int Pop3WaitTime = 20; // seconds of silence before a session is given up
    // Certificate authorities trusted besides the system's, for servers with a
    // private CA (PEM file named by the setting "CA File").
    QString CaFile;
    // The scrambling key of stored passwords (empty: the built-in key).
    QString ScrambleKey;
    QList<QSslCertificate> CaCertificates() const;
};

namespace mBivMailMain {

cMailList& MailList();
QList<cPop3Account>& Pop3Accounts();
MailSettings& Settings();
QString& HostFontName();
bool& MailBusy();

// The accounts and options are kept in a private file of the user's configuration
// folder (mode 0600) until they move into the program's settings store. A password
// is written (scrambled) only for accounts whose save flag is set. The optional
// "Scramble Key" replaces the built-in key of the stored passwords.
QString SettingsFile();
bool LoadSettings();
bool SaveSettings();

} // namespace mBivMailMain
