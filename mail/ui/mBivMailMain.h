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
// user has none.
void LoadSettings();
// Saves them into the user's and the machine's settings (refused writes ignored).
void SaveSettings();

// Plays the sound file when an audio output exists; anything missing plays nothing.
void PlayNotification(const QString& file);

// The file a message is written to for viewing (in a private folder of the
// program's temporary folder).
QString ViewFile();

// Re-arms and shows the checking window modally: the marked messages are deleted on
// their servers, then every account is checked. True when a message is not read.
bool RunCheckWindow(QWidget* parent);

// Applies the host's font (when one was given) and centres the window on the screen.
void PrepareWindow(QWidget* w);

} // namespace mBivMailMain
