#pragma once
// Where a typed or handed-over location goes, decided without windows: folders
// through the tree, pages to the web view, archives, shortcuts and FTP addresses to
// the host, other files to their program. Also the name lists the panel exchanges
// with its host and the checks of names typed into its dialogs.
#include <QString>
#include <QStringList>

namespace panelloc {

enum class Route {
    NotHandled,   // nothing happens; NavigateTV gives false
    Folder,       // an existing folder: through the tree (target: absolute path ending in "/")
    Page,         // shown in the web view (target: address or file path)
    Archive,      // an existing archive file (target: its path)
    Shortcut,     // an internet shortcut (target: the address inside it)
    OpenFile,     // any other existing file: its program (target: its path)
    NetworkPlace, // a bare UNC server name: the network place
    Unavailable,  // a path that does not exist (target: the text as typed)
    Ftp,          // an FTP address (target: the address)
    Ask,          // unclear: ask whether it is a web or an FTP address
    NoAnswer,     // a path on a file system that did not answer in time (target: the path)
};

struct Location {
    Route route = Route::NotHandled;
    QString target;
};

// Classifies a location text. Relative texts and "~" are taken from baseFolder (the
// panel's folder, with its trailing "/"; empty: the process's current folder).
Location classify(const QString& text, const QString& baseFolder);

// "~", "~/x" and file: addresses as paths; relative paths against baseFolder; UNC
// paths of a mounted network share as their mount path. Other texts come back as they are.
QString expandPath(const QString& text, const QString& baseFolder);

// The local mount path of a UNC path (\\server\share\rest) when that share is
// mounted here; empty otherwise.
QString uncToMountPath(const QString& unc);

// Archives the archiver plug-in opens, by extension.
bool isArchiveName(const QString& name);
// Internet shortcuts: ".url" files, and desktop entries of Type=Link.
bool isInternetShortcut(const QString& path);
// The address an internet shortcut points to; empty when it holds none.
QString shortcutTarget(const QString& path);
// Local pages the web view shows itself when a link leads there.
bool isPageName(const QString& name);

// The name list between panel and host: every name followed by CR LF.
QString joinNameList(const QStringList& names);
QStringList splitNameList(const QString& list);

// A printable listing of a folder: folders first, then files by extension and name,
// each with its time and size (folders marked <DIR>), and the totals.
QString folderListing(const QString& folder);

// True when a name typed into the rename or new-folder dialog cannot be used.
bool isImpossibleName(const QString& name);

} // namespace panelloc
