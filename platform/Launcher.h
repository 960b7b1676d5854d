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

// True when opening path starts a program: a desktop entry (of any kind but a plain
// link to an address) or an executable program or script.
bool runsWhenOpened(const QString& path);

// True when such a file may run without asking, as desktops do it: it has its
// executable bit and lies in a place where launchers and programs are kept (the
// applications folders, the desktop, the program's shortcut folder), or it belongs to
// the system in one of the system's own program or applications folders. A launcher
// that came in an archive or a download is not trusted until the user marks it so.
bool isTrustedToRun(const QString& path);

// Opens an address (http:, mailto:, file:) with the desktop's handler.
bool openUrl(const QString& url);

// Edits a file: $VISUAL, $EDITOR (in a terminal when it is a terminal editor), or the
// text editor associated with text/plain.
bool editFile(const QString& path);

// Starts the user's terminal in folder; with a command, the terminal runs it through
// sh and then stays open with the user's shell, so that its output can be read.
bool openTerminal(const QString& folder, const QString& command = {});

// The arguments that make terminal (a name or path) run command and then the user's
// shell, in that terminal's own form ("-e" and the words, "--" and the words, "-x",
// one "-e" string, or the words alone). x-terminal-emulator is judged by the program
// it stands for, else by the "-e" form every such terminal takes.
QStringList terminalArguments(const QString& terminal, const QString& command);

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
