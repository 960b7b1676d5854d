/*
 * Turns a typed or handed-over location text into a cPanelLocation by testing kinds in a fixed
 * order: namespace places, existing folders and files, UNC and drive forms, then address schemes.
 * expandPath makes the text absolute before the file system is asked, resolving file: URLs, "~",
 * mounted UNC shares and texts relative to the base folder. The file system is probed through
 * fsprobe, and a probe without an answer gives NoAnswer. The cPanelLocation members build, compare
 * and name these values. Side helpers make the CR LF name lists, a printable folder listing and
 * the check of typed names.
 */
#include "PanelLocation.h"

#include "paths/mmFile.h"
#include "platform/Drives.h"
#include "platform/FsProbe.h"
#include "platform/Namespace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QUrl>

namespace panelloc {

namespace {

bool startsWithCi(const QString& t, QLatin1String p) {
    return t.startsWith(p, Qt::CaseInsensitive);
}

// Appends a "/" only when one is missing, so "/a" and "/a/" both give "/a/", and an empty text
// gives "/".
QString withSlash(const QString& p) {
    return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
}

// A text that names a place by itself rather than relative to a folder.
bool isRooted(const QString& t) {
    // The mid(1, 2) test catches drive forms such as "C:\x" whatever the first character is;
    // "file:" is matched without case.
    return t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1Char('~')) || IsUncPath(t) ||
           t.mid(1, 2) == QLatin1String(":\\") || t.contains(QLatin1String("://")) ||
           startsWithCi(t, QLatin1String("file:"));
}

} // namespace

// Example: "\\srv\docs\a\b" splits into srv, docs, a, b. A network drive whose device is
// "//srv/docs" or "srv:/docs" then gives its mount point plus "a/b". Doubled backslashes are
// skipped as empty parts, and fewer than two parts give an empty result.
QString uncToMountPath(const QString& unc) {
    if (!IsUncPath(unc))
        return {};
    QStringList parts = unc.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    const QString server = parts.takeFirst();
    const QString share = parts.takeFirst();
    const QString cifs = QStringLiteral("//") + server + QLatin1Char('/') + share;
    const QString nfs = server + QStringLiteral(":/") + share;
    for (const biv::DriveInfo& d : biv::drives()) {
        if (!d.isNetwork())
            continue;
        // A device listed as "//srv/docs/" still matches.
        const QString dev = d.device.endsWith(QLatin1Char('/')) ? d.device.chopped(1) : d.device;
        // The CIFS form is compared without case, the NFS form exactly.
        if (dev.compare(cifs, Qt::CaseInsensitive) == 0 || dev == nfs) {
            QString p = withSlash(d.mountPoint) + parts.join(QLatin1Char('/'));
            // A trailing backslash on the UNC text keeps a trailing "/" on the mount path.
            return unc.endsWith(QLatin1Char('\\')) ? withSlash(p) : p;
        }
    }
    return {};
}

// The tests run in order. A local file: URL gives its path, and any other file: URL comes back
// unchanged. "~" is expanded only alone or before "/", so "~user" is returned as it is by the
// isRooted test. An unmounted UNC path also stays as typed.
QString expandPath(const QString& text, const QString& baseFolder) {
    QString t = text;
    if (startsWithCi(t, QLatin1String("file:"))) {
        const QUrl u(t);
        if (u.isLocalFile())
            return u.toLocalFile();
        return t;
    }
    if (t == QLatin1String("~") || t.startsWith(QLatin1String("~/")))
        return QDir::homePath() + t.mid(1);
    if (IsUncPath(t)) {
        const QString mounted = uncToMountPath(t);
        return mounted.isEmpty() ? t : mounted;
    }
    if (isRooted(t))
        return t;
    // Example: "a/b" with base "/home/u" gives "/home/u/a/b"; an empty base uses the current
    // folder.
    const QString base = baseFolder.isEmpty() ? withSlash(QDir::currentPath()) : withSlash(baseFolder);
    return base + t;
}

bool isArchiveName(const QString& name) { return IsArchiveName(GetNamePart(name)); }

bool isInternetShortcut(const QString& path) { return IsUrlShortcut(path); }

QString shortcutTarget(const QString& path) { return IsUrlShortcut(path) ? ReadUrlShortcut(path) : QString(); }

bool isPageName(const QString& name) {
    // The name is lower-cased first, so "A.TXT" counts.
    const QString n = name.toLower();
    for (const char* ext : {".htm", ".html", ".xhtml", ".shtml", ".txt"})
        if (n.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

// A place of the namespace without a path, by its parsing name ("computer:///").
static biv::ItemIdList placeOf(const QString& s) {
    // Only texts containing ":///" are parsed. A parsed list that has a file-system path is a
    // folder, not a place, so it gives a null list and the text is classified as a path.
    if (!s.contains(QLatin1String(":///")))
        return {};
    const biv::ItemIdList p = biv::Namespace::parse(s);
    return !p.isNull() && biv::Namespace::pathOf(p).isEmpty() ? p : biv::ItemIdList();
}

static Location classified(const QString& text, const QString& baseFolder) {
    if (text.isEmpty())
        return {};
    // The first six characters are lower-cased, so "ABOUT:blank" also gives NotHandled.
    if (text.left(6).toLower() == QLatin1String("about:"))
        return {};
    if (const biv::ItemIdList place = placeOf(text); !place.isNull())
        return cPanelLocation::make(Route::Place,
                                    biv::Namespace::displayName(place, biv::NameFlag::ForParsing), place);
    const QString path = expandPath(text, baseFolder);
    // Only absolute local paths are probed. Anything else counts as neither folder nor file:
    // false, not unanswered.
    const bool local = path.startsWith(QLatin1Char('/'));
    // The file system is asked without waiting on one that does not answer.
    const std::optional<bool> isFolder = local ? biv::fsprobe::isDir(path) : false;
    // isFile is asked only when isDir answered false. If isDir gave no answer, isFile is an
    // engaged false, and the missing isFolder still leads to NoAnswer below.
    const std::optional<bool> isFile = local && isFolder == false ? biv::fsprobe::isFile(path) : false;
    // Either probe without an answer sends the cleaned path to NoAnswer before any other test.
    if (!isFolder || !isFile)
        return cPanelLocation::make(Route::NoAnswer, QDir::cleanPath(path));
    if (*isFolder)
        return cPanelLocation::folder(withSlash(QDir::cleanPath(path)));
    if (*isFile) {
        const QString file = QDir::cleanPath(path);
        // ".xhtml" is accepted here, without case, besides what IsHtmlName accepts.
        if (IsHtmlName(file) || file.endsWith(QLatin1String(".xhtml"), Qt::CaseInsensitive))
            return cPanelLocation::make(Route::Page, file);
        if (isArchiveName(file))
            return cPanelLocation::make(Route::Archive, file);
        if (isInternetShortcut(file)) {
            const QString target = shortcutTarget(file);
            // A shortcut holding no address falls through to OpenFile.
            if (!target.isEmpty())
                return cPanelLocation::make(Route::Shortcut, target);
        }
        return cPanelLocation::make(Route::OpenFile, file);
    }
    // From here on nothing exists at the expanded path, so the original text is tested instead.
    if (IsUncServer(text))
        return cPanelLocation::make(Route::NetworkPlace, text);
    if (IsUncSubPath(text) || IsDrivePath(text) || text.startsWith(QLatin1Char('~')))
        return cPanelLocation::make(Route::Unavailable, text);
    if (IsFtpUrl(text))
        return cPanelLocation::make(Route::Ftp, text);
    if (IsHttpUrl(text) || startsWithCi(text, QLatin1String("https://")))
        return cPanelLocation::make(Route::Page, text);
    // A relative text whose folder exists names something missing in it.
    if (!isRooted(text) && (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')))) {
        QString rel = text;
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The expanded text's folder part is probed, and a probe without an answer counts as no
        // folder. When that folder exists the result is NotHandled rather than a guess at a web
        // address.
        if (biv::fsprobe::isDir(GetFolderPart(expandPath(rel, baseFolder))).value_or(false))
            return {};
    }
    if (startsWithCi(text, QLatin1String("www.")))
        return cPanelLocation::make(Route::Page, QStringLiteral("http://") + text);
    if (startsWithCi(text, QLatin1String("ftp.")))
        return cPanelLocation::make(Route::Ftp, text);
    if (text.contains(QLatin1String("://")))
        return cPanelLocation::make(Route::Page, text);
    return cPanelLocation::make(Route::Ask, text);
}

Location classify(const QString& text, const QString& baseFolder) {
    Location l = classified(text, baseFolder);
    // text always keeps the input as given, even for NotHandled, while target holds the routed
    // form.
    l.text = text;
    return l;
}

QString joinNameList(const QStringList& names) {
    QString out;
    for (const QString& n : names)
        out += n + QLatin1String("\r\n");
    return out;
}

QStringList splitNameList(const QString& list) {
    QStringList out;
    for (const QString& n : list.split(QLatin1String("\r\n")))
        if (!n.isEmpty())
            out << n;
    return out;
}

QString folderListing(const QString& folder) {
    QDir dir(folder);
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // The files are already sorted by name, and the stable sort by suffix keeps that name order
    // within each suffix.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.suffix().compare(b.suffix(), Qt::CaseInsensitive) < 0;
    });
    // The C locale gives the same digit grouping on every system.
    const QLocale c = QLocale::c();
    auto when = [](const QFileInfo& fi) {
        return fi.lastModified().toString(QStringLiteral("yyyy-MM-dd  HH:mm"));
    };
    QString out =
        QStringLiteral(" Directory of ") + withSlash(QDir::cleanPath(folder)) + QLatin1String("\n\n");
    for (const QFileInfo& fi : folders)
        out += when(fi) + QStringLiteral("    <DIR>          ") + fi.fileName() + QLatin1Char('\n');
    // The total counts file sizes only; folders add nothing.
    qint64 total = 0;
    for (const QFileInfo& fi : files) {
        total += fi.size();
        out += when(fi) + QLatin1Char(' ') + c.toString(fi.size()).rightJustified(18) + QLatin1Char(' ') +
               fi.fileName() + QLatin1Char('\n');
    }
    out += QStringLiteral("%1 File(s) %2 bytes\n%3 Dir(s)\n")
               .arg(files.size(), 16)
               .arg(c.toString(total), 14)
               .arg(folders.size(), 16);
    return out;
}

bool isImpossibleName(const QString& name) {
    static const QString bad = QStringLiteral("\\/:?'<>");
    for (const QChar c : name)
        if (bad.contains(c) || c == QChar(0) || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    return name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace panelloc

cPanelLocation cPanelLocation::ofItems(const biv::ItemIdList& pidl) {
    if (pidl.isNull())
        return {};
    const QString path = biv::Namespace::pathOf(pidl);
    // A list without a file-system path is a Place named by its parsing name.
    if (path.isEmpty())
        return make(Kind::Place, biv::Namespace::displayName(pidl, biv::NameFlag::ForParsing), pidl);
    return folder(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'), pidl);
}

cPanelLocation cPanelLocation::folder(const QString& path, const biv::ItemIdList& pidl) {
    cPanelLocation l;
    l.route = Kind::Folder;
    l.target = path;
    l.text = path;
    // Made once here, and handed to the tree and the view as it is.
    l.pidl = pidl.isNull() ? biv::Namespace::fromPath(path, false) : pidl;
    return l;
}

cPanelLocation cPanelLocation::page(const QString& address) {
    cPanelLocation l;
    l.route = Kind::Page;
    l.target = address;
    l.text = address;
    return l;
}

bool cPanelLocation::isWebPage() const {
    return route == Kind::Page && target.contains(QLatin1String("://")) &&
           !target.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

bool cPanelLocation::sameAs(const cPanelLocation& o) const {
    if (route != o.route)
        return false;
    // A folder has several lists (below Home, below its drive); its path is one.
    if (route == Kind::Place && !pidl.isNull() && !o.pidl.isNull())
        return pidl == o.pidl;
    // Other kinds, and places missing a list on either side, compare targets exactly, so case and
    // a trailing "/" matter.
    return target == o.target;
}

QString cPanelLocation::shortName() const {
    switch (route) {
    case Kind::Place:
        return pidl.isNull() ? target : biv::Namespace::displayName(pidl);
    case Kind::Folder: {
        // Example: "/home/u/docs/" gives "docs". The root "/" is not chopped, since its size is 1,
        // and stays "/".
        const QString t = target.endsWith(QLatin1Char('/')) && target.size() > 1 ? target.chopped(1) : target;
        const int slash = t.lastIndexOf(QLatin1Char('/'));
        return slash >= 0 && slash + 1 < t.size() ? t.mid(slash + 1) : t;
    }
    case Kind::Page: {
        if (isWebPage()) {
            const QUrl u(target);
            // A web address shows its host, and the whole address when it has none; a local page
            // shows its file name.
            return u.host().isEmpty() ? target : u.host();
        }
        return QFileInfo(target).fileName();
    }
    default:
        return target;
    }
}
