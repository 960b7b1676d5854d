#pragma once
// Opening files with their programs, the properties window, editing, terminals and
// running a program to its end.
#include "platform/ItemIdList.h"

#include <QString>

class QWidget;

namespace mmShellExe {

// True when path may be opened: it is no program or launcher, or it is one that is
// trusted (Launcher::isTrustedToRun), or the user says to run it (asked on owner, or
// on the active window).
bool MayRun(const QString& path, QWidget* owner = nullptr);
// Opens the file or folder with its associated program (a program or launcher that
// is not trusted only when the user says so). With bRequireAssociation, a
// file whose type has no program gives false and nothing is started.
bool OpenWithShell(const QString& path, bool bRequireAssociation);
// Opens the item an item-ID list names (places without a path give false).
bool OpenPidl(QWidget* owner, const biv::ItemIdList& pidl);
// Shows the properties window of an existing file or folder (or of a place); false
// for a path that is neither.
bool ShowProperties(QWidget* owner, const QString& path);
bool ShowProperties(QWidget* owner, const biv::ItemIdList& pidl);
// Starts the program of a command line (quoted like a shell's, but run without one), waits
// for its end while events run, and gives its exit code (-1 when it did not start).
// A show mode of 0 hides its output.
int RunAndWait(const QString& commandLine, int showMode = 1);
// Opens the file in the user's text editor.
bool EditFile(const QString& path);
// Opens the user's terminal in folder (running command through sh -c when given).
bool OpenTerminal(const QString& folder, const QString& command = {});

} // namespace mmShellExe
