#pragma once
// Version tests. This system answers as the newest system the program knows, so the
// code paths meant for it are the ones taken.
#include <QString>

namespace mmWinVersion {
bool IsWindowsNT();
bool IsWindowsNT4();
bool IsWindowsNT5();
bool IsWindows2000();
bool IsWindowsXP();
bool IsWindows95();
bool IsWindows98();
bool IsWindowsME();
// The major version of the shell library: here the Qt library the program runs on.
int GetShellLibVersion();
// major + "." + minor + "(Build #=" + patch + ")".
QString GetShellLibVersionText();
} // namespace mmWinVersion
