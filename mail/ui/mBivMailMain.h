#pragma once
// The mail plug-in's shared state: the messages found (MailList), the accounts and
// the options, and the host's font; and the pieces every window of the plug-in uses.
#include "cMailList.h"
#include "cMailSettings.h"
#include "cPop3Account.h"

#include <QList>
#include <QString>

class QWidget;

namespace mBivMailMain {

cMailList& MailList();
QList<cPop3Account>& Pop3Accounts();
MailSettings& Settings();
QString& HostFontName();
bool& MailBusy();

// The plug-in's title, used by its questions.
QString Title();
// The folder of the plug-in (the program's folder).
QString PluginFolder();
QString DefaultSoundFile();

// Loads the options and accounts: the interim accounts file moves into the settings
// store, a first start takes over the desktop mail program's accounts, the mail
// program is looked up; then the user's settings are read, or the machine's when the
// user has none. A "Scramble Key" setting that cannot be used is refused: the
// passwords stored under it are read once and kept under the built-in key from then
// on, and SettingsNotice says so.
void LoadSettings();
// The key the accounts' passwords are kept under: the mail settings' own key, else the
// built-in one. Only the mail accounts use it.
QString PasswordKey();
// What the user must be told about the stored settings (empty when nothing); taken
// once by the first command that shows it.
QString TakeSettingsNotice();
// Saves them into the user's and the machine's settings (refused writes ignored).
void SaveSettings();

// Plays the sound file when an audio output exists; anything missing plays nothing.
void PlayNotification(const QString& file);

// The file a message is written to for viewing (in a private folder of the
// program's temporary folder).
QString ViewFile();

struct CheckResult {
    bool NewMail = false; // a message is not read
    bool Failed = false;  // a mailbox could not be checked, and the user was told why
};
// Re-arms and shows the checking window modally (over owner): the marked messages are
// deleted on their servers, then every account is checked.
CheckResult RunCheckWindow(QWidget* owner);

// Applies the host's font (when one was given) and centres the window on the screen.
void PrepareWindow(QWidget* w);

// The plug-in's windows are its own: they stay above the given window (the host's, or
// another of the plug-in's) without being its children, so that nothing but the
// plug-in deletes them. Every window of the plug-in is tracked while it lives.
void SetOwner(QWidget* w, QWidget* owner);
void TrackWindow(QWidget* w);
// Closes every window of the plug-in that is up, and the questions open over them,
// the innermost first. Whatever waited on them returns.
void CloseWindows();

} // namespace mBivMailMain
