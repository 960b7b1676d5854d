#pragma once
// Where the mail plug-in keeps its accounts and options: the settings store, key
// "SOFTWARE\Bivantrol\Config\Email Accounts" with one sub-key per account
// ("00000001", ...), in the user's hive and the machine's (the latter only as the
// default for users without their own key, so it never holds a password).
#include "cMailSettings.h"
#include "cPop3Account.h"

#include <QList>
#include <QString>

namespace mRegistry {

QString MailKey();
// The key of account n (1-based): eight digits with leading zeros.
QString AccountKey(int n);

// True when the hive holds the plug-in's key.
bool HasMailKey(quint32 hive);
// Reads the options and accounts of one hive; false (and the defaults, no account)
// when the hive has no mail key. defaultSound is the sound file when none is stored.
bool ReadSettings(quint32 hive, MailSettings& settings, QList<cPop3Account>& accounts,
                  const QString& defaultSound);
// Writes the options and accounts into one hive and removes the keys of accounts
// beyond the count. A password is written (in its scrambled form) only for accounts
// whose save flag is set, and never into the machine's hive. False when a write was
// refused.
bool WriteSettings(quint32 hive, const MailSettings& settings, const QList<cPop3Account>& accounts);
// Both hives; a refused write (the machine's, for a normal user) is ignored.
void SaveSettings(const MailSettings& settings, const QList<cPop3Account>& accounts);

// The file where accounts were kept before they moved into the settings store.
QString InterimFile();
// Moves the accounts and options of the interim file into the user's hive and
// removes the file. When the user's hive already has the mail key, the file is stale
// and only removed. Nothing is removed when the move could not be written. True when
// something was moved.
bool MigrateInterimFile(const QString& defaultSound);

// One account of the desktop's mail program, to take over on the first start.
struct ImportedAccount {
    QString Name, Server, User;
    int Port = 110;
};
// The POP3 accounts of the user's mail program (Thunderbird's default profile).
QList<ImportedAccount> SystemMailAccounts();
// Writes the imported accounts as accounts 1.. of the user's hive, without password,
// with the first-start options. Returns the number written.
int ImportAccounts(const QList<ImportedAccount>& found, const QString& defaultSound);

// The program that handles mailto: addresses; empty when none is installed.
QString FindMailClient();
// The program of a desktop entry's name ("thunderbird.desktop"), as FindMailClient gives it.
QString MailClientOfEntry(const QString& desktopEntry);

} // namespace mRegistry
