#pragma once
// Path and file helpers. Paths are plain texts: Linux paths, drive paths (C:\Temp),
// UNC paths (\\server\share) and URLs alike. None of these helpers shows a message.
//
// The separator rule: a text that begins with "/" is a Linux path and uses "/";
// otherwise a text that holds a backslash uses "\"; otherwise one that holds a
// slash uses "/"; otherwise it has no separator. Folders are usually handed on with
// their trailing separator (AppendSeparator / StripSeparator convert).
//
// Prefix and suffix tests (":\", "HTTP://", ".URL", archive extensions) ignore case;
// other comparisons are exact.
#include <QDateTime>
#include <QString>

// ---- paths and names ----
QString AppendSeparator(const QString& path);
// Keeps drive roots ("C:\"), the bare UNC prefix "\\" and the Linux root "/".
QString StripSeparator(const QString& path);
QString GetFolderPart(const QString& path);
QString GetNamePart(const QString& path);
QString GetNameNoExt(const QString& path);
// What follows the last "." of the whole text (not only of the name part).
QString GetExtension(const QString& path);
QString ResolvePath(const QString& path);
// ResolvePath against a given current folder (with its trailing separator).
QString ResolvePathFrom(const QString& path, const QString& currentFolder);
QString CompactPath(const QString& path, int maxLength);
QString QuoteIfSpaced(const QString& text);
QString QuoteSingle(const QString& text);
QString TrimAtNull(const QString& text);

// ---- classification ----
// A drive path ("C:\...") or an absolute Linux path.
bool IsDrivePath(const QString& path);
// A drive root ("C:\") or a Linux mount point ("/", "/media/usb/").
bool IsDriveRoot(const QString& path);
bool IsUncPath(const QString& path);
bool IsUncServer(const QString& path);
bool IsUncSubPath(const QString& path);
bool IsHttpUrl(const QString& text);
bool IsFtpUrl(const QString& text);
// An internet shortcut: a ".url" file, or a ".desktop" file whose [Desktop Entry]
// has Type=Link (the file is read).
bool IsUrlShortcut(const QString& path);
bool IsHtmlName(const QString& path);
bool IsArchiveName(const QString& path);
bool IsFolderPath(const QString& path);
bool IsFilePath(const QString& path);
bool ExistsOnSearchPath(const QString& name);

// ---- special folders and the current folder ----
QString GetTempFolder();
// A new empty file with a unique name in folder (which must exist), its name
// beginning with prefix; empty when the folder does not exist or the file cannot be
// made (errorCode, when given, receives errno then).
QString MakeTempFileName(const QString& folder, const QString& prefix, int* errorCode = nullptr);
QString GetWindowsFolder();
// The folder of the system's shared libraries (where the Qt libraries live).
QString GetSystemFolder();
void ChangeCurrentFolder(const QString& path);
QString GetCurrentFolderOf(const QString& path);
// The program folder, the current folder, PATH and the system folder, in that order.
QString SearchPathFor(const QString& name);
// There are no short names here: the path comes back as given.
QString ToShortPath(const QString& path);

// ---- whole files ----
// All lines of a text file, each followed by CR LF; empty when unreadable or empty.
QString ReadTextFile(const QString& path);
// Replaces the file with the text (UTF-8, no line end added) atomically: either the
// whole new text is there or the old file is untouched. A link is written through
// to its target. Gives the real result.
bool WriteTextFile(const QString& path, const QString& text);
// The URL of an internet shortcut file (.url, or a .desktop file of Type=Link), or empty.
QString ReadUrlShortcut(const QString& path);

// ---- times ----
// The time turned to local time (when toLocal) and cut to whole seconds.
QDateTime FileTimeToDate(const QDateTime& fileTime, bool toLocal);
