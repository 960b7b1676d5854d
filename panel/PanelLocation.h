#pragma once
// Where a typed or handed-over location goes, decided without windows: folders
// through the tree, pages to the web view, archives, shortcuts and FTP addresses to
// the host, other files to their program. Also the name lists the panel exchanges
// with its host and the checks of names typed into its dialogs.
#include <QString>
#include <QStringList>

#include "platform/ItemIdList.h"

// One location, classified once: what kind it is (in the order the panel tests the
// kinds), where it leads, and for folders and places their item-ID list. The address
// box, the tabs, the history, the tree and the view all pass this value on instead of
// testing the text again.
struct cPanelLocation {
    enum class Kind {
        NotHandled,   // nothing happens; NavigateTV gives false
        Place,        // a place of the namespace without a path (target: its parsing name)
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
    Kind route = Kind::NotHandled;
    QString target;
    biv::ItemIdList pidl; // folders and places
    QString text;         // as it was given

    static cPanelLocation make(Kind kind, const QString& target, const biv::ItemIdList& pidl = {}) {
        cPanelLocation l;
        l.route = kind;
        l.target = target;
        l.pidl = pidl;
        return l;
    }
    // A folder or place by its item-ID list (the tree's, a history step's).
    static cPanelLocation ofItems(const biv::ItemIdList& pidl);
    // An existing folder, its path known to be one.
    static cPanelLocation folder(const QString& path, const biv::ItemIdList& pidl = {});
    // A page: a web address or a local HTML or text file.
    static cPanelLocation page(const QString& address);

    bool isNull() const { return route == Kind::NotHandled; }
    // Folders, places and pages are shown by the panel itself.
    bool isShown() const { return route == Kind::Folder || route == Kind::Place || route == Kind::Page; }
    bool isWebPage() const;
    // The same location: places by item-ID list, the rest by target.
    bool sameAs(const cPanelLocation& o) const;
    // A short name for a tab: the folder's or file's own name, the page's host.
    QString shortName() const;
};

namespace panelloc {

using Route = cPanelLocation::Kind;
using Location = cPanelLocation;

// Classifies a location text. Relative texts and "~" are taken from baseFolder (the
// panel's folder, with its trailing "/"; empty: the process's current folder). The
// kinds are tested in this order, the first that matches deciding: empty and about:
// texts, places by parsing name, existing folders, existing files (pages, archives,
// shortcuts, others), UNC servers, missing UNC and drive paths, FTP and web
// addresses, relative texts whose folder exists, www., ftp., other schemes; the rest
// is asked.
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
