#pragma once
// Starting other programs: opening a file with its associated program, editing a
// text, a terminal in a folder. Every program is started with an argument list,
// never through a shell string (the one exception being a terminal asked to run a
// command the user typed, whose job that is).
#include <QString>
#include <QStringList>

namespace biv::Launcher {

// The MIME type name of a file (by contents when it exists, else by name).
QString mimeTypeOf(const QString& path);

// The desktop entry (e.g. "org.gnome.gedit.desktop") associated with a MIME type;
// empty when none.
QString defaultApplication(const QString& mimeType);

// True when a program is associated with the file's type (or the file is itself a
// program or a desktop entry).
bool hasAssociation(const QString& path);

// Opens a file or folder the way the desktop does: programs are started, desktop
// entries launched, everything else goes to its associated program (xdg-open).
// False when nothing could be started.
bool openPath(const QString& path, const QString& workDir = {});

// Opens an address (http:, mailto:, file:) with the desktop's handler.
bool openUrl(const QString& url);

// Edits a file: $VISUAL, $EDITOR (in a terminal when it is a terminal editor), or the
// text editor associated with text/plain.
bool editFile(const QString& path);

// Starts the user's terminal in folder; with a command, the terminal runs
// "sh -c command" there.
bool openTerminal(const QString& folder, const QString& command = {});

// The terminal program to use ($TERMINAL, x-terminal-emulator, a known one); empty
// when none is installed.
QString terminalProgram();

// Launches a desktop entry file (Type=Application or Link) with optional files.
bool launchDesktopEntry(const QString& desktopFile, const QStringList& files = {});

// Splits a desktop entry's Exec value into program and arguments, replacing the
// field codes (%f %F %u %U %i %c %k %%) with files, icon, name and the entry's path.
QStringList expandExec(const QString& exec, const QStringList& files, const QString& icon = {},
                       const QString& name = {}, const QString& entryPath = {});

// Splits a command line into words the way a POSIX shell quotes them ('...', "...",
// backslash), without expanding anything.
QStringList splitCommandLine(const QString& line);

// Finds a program in PATH; empty when absent.
QString findProgram(const QString& name);

} // namespace biv::Launcher
