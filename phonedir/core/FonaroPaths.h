#pragma once
// Where the phone directory keeps its files: one data folder holding the database,
// the settings file "config" and the help file "ajuda/ajuda.htm".
#include <QString>
#include <QStringList>

namespace fonaro {

// --data-dir given on the command line; wins over everything else when set.
void setDataDirOverride(const QString& dir);

// The data folder, without a trailing separator: --data-dir, else $FONARO_DIR, else the
// key "pasta" of $XDG_CONFIG_HOME/fonaro/fonaro.conf, else ~/.local/share/fonaro.
QString dataDir();

// The data folder with its trailing separator, as shown in messages.
QString dataDirSlash();
QString configPath();
QString helpPath();
QString databasePath();

// Creates the data folder when it is missing (mode 0700) and, on that first start, writes
// the help file. Returns false with a reason when the folder cannot be made.
bool ensureDataDir(QString* error);

// Puts the help page shipped with the program in place (mode 0644) when nothing stands
// under its name; an existing page is never replaced. Returns false with a reason when the
// page cannot be written.
bool installHelp(QString* error);

// The engine's own files that make up the database on disk, in order, and the names
// shown for them in the update window.
const QStringList& databaseFileSet();
QString displayName(const QString& fileName);

// Appends "/" unless the text already ends in "/" or "\".
QString withSeparator(const QString& path);

} // namespace fonaro
