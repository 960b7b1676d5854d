/*
 * Maps item ID lists to file system paths and back, and answers questions about items: display
 * names, attribute bits, children and whether a folder can be listed. The empty list is the
 * desktop, whose children are Home, Computer and Network. Computer leads to Drive items and
 * Network to NetMount items, each named by a mount point, and Folder and File items add one path
 * component each. fromPath always builds the Computer, Drive, components form from driveOf,
 * whatever path it is given. Calls that might hang on a file system go through fsprobe::call,
 * whose empty result the code takes to mean the file system did not answer; presumed values are
 * used then. Drive data is read from drives() on each call, and nothing is cached here.
 */
#include "Namespace.h"

#include "Drives.h"
#include "FsProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace biv::Namespace {

namespace {

const QString kDesktopName = QStringLiteral("Desktop");
const QString kHomeName = QStringLiteral("Home");
const QString kComputerName = QStringLiteral("Computer");
const QString kNetworkName = QStringLiteral("Network");
// Parsing names for the two items that have no path: parse accepts them, and displayName with
// ForParsing returns them.
const QString kParseComputer = QStringLiteral("computer:///");
const QString kParseNetwork = QStringLiteral("network:///");

// A slash is added only when base lacks one, so "/" and "etc" give "/etc", not "//etc".
QString joinPath(QString base, const QString& name) {
    if (!base.endsWith('/'))
        base += '/';
    return base + name;
}

bool isDir(const QString& path) {
    // When the file system does not answer, the path is not taken as a folder.
    return fsprobe::isDir(path).value_or(false);
}

// What an item of the list was when it was listed, for a file system that does not
// answer now: a folder stays a folder.
quint32 presumedAttributes(const ItemIdList& abs, const QString& path) {
    using namespace ItemAttr;
    // The fallback used when the probe got no answer. A File item keeps the bits of a file, and
    // every other kind is taken as a folder that has subfolders. Only Folder items that are not
    // mount points get the copy, move, rename and delete bits.
    const ItemKind k = abs.kindAt(-1);
    if (k == ItemKind::File)
        return FileSystem | Stream | CanCopy | CanMove | CanLink | CanRename | CanDelete | HasPropSheet;
    quint32 a = Folder | FileSystem | FileSysAncestor | HasSubfolder | HasPropSheet;
    if (k == ItemKind::Folder && !fsprobe::isMountPoint(path))
        a |= CanCopy | CanMove | CanLink | CanRename | CanDelete;
    return a;
}

// Stops at the first subfolder found, hidden ones included. Entries whose type the directory does
// not report, and links, are stat'ed relative to the folder's descriptor with links followed, so a
// link to a folder counts.
bool readForSubfolder(DIR* d) {
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        unsigned char t = e->d_type;
        if (t == DT_DIR)
            return true;
        if (t == DT_UNKNOWN || t == DT_LNK) {
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                return true;
        }
    }
    return false;
}

// A linear search through drives(). An unknown mount point still gives a DriveInfo holding that
// mount point, so callers can still ask it for a name.
DriveInfo driveByMountPoint(const QString& mp) {
    for (const DriveInfo& d : drives())
        if (d.mountPoint == mp)
            return d;
    DriveInfo d;
    d.mountPoint = mp;
    return d;
}

// Adds one item per non-empty component; every one but the last is a Folder. Example: "a/b/c.txt"
// with lastIsDir false adds Folder a, Folder b, File c.txt. An empty relPath returns base
// unchanged.
ItemIdList fileItems(ItemIdList base, const QString& relPath, bool lastIsDir) {
    const QStringList parts = relPath.split('/', Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        bool folder = i + 1 < parts.size() || lastIsDir;
        base = base + ItemIdList::item(folder ? ItemKind::Folder : ItemKind::File, parts[i]);
    }
    return base;
}

QString existingOrEmpty(const QString& p) {
    return (!p.isEmpty() && isDir(p)) ? p : QString();
}

QString envOr(const char* var, const QString& fallback) {
    // A variable that is unset and one set to an empty value both give the fallback.
    QString v = qEnvironmentVariable(var);
    return v.isEmpty() ? fallback : v;
}

} // namespace

// Tries XDG_DESKTOP_DIR, then Qt's desktop location, then ~/Desktop; the first non-empty one is
// normalized.
QString desktopPath() {
    QString d = qEnvironmentVariable("XDG_DESKTOP_DIR");
    if (d.isEmpty())
        d = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (d.isEmpty())
        d = QDir::homePath() + "/Desktop";
    return QDir::cleanPath(d);
}

// The first item chooses the base. Home gives the home folder, with names from item 2. Computer or
// Network needs a Drive or NetMount as item 2, whose mount point is the base, with names from item
// 3. Folder and File directly below the desktop are relative to the desktop folder. Example:
// [Computer, Drive "/mnt/d", Folder x, File y] gives "/mnt/d/x/y".
QString pathOf(const ItemIdList& abs) {
    if (abs.isNull())
        return {};
    const int n = abs.count();
    if (n == 0)
        return desktopPath();
    QString base;
    int firstName = 2;
    switch (abs.kindAt(1)) {
    case ItemKind::Home:
        base = QDir::homePath();
        break;
    case ItemKind::Computer:
    case ItemKind::Network:
        // Computer or Network alone has no path.
        if (n < 2)
            return {};
        if (abs.kindAt(2) != ItemKind::Drive && abs.kindAt(2) != ItemKind::NetMount)
            return {};
        base = abs.nameAt(2);
        firstName = 3;
        break;
    case ItemKind::Folder:
    case ItemKind::File:
        base = desktopPath();
        firstName = 1;
        break;
    default:
        return {};
    }
    // Any remaining item that is not a Folder or File makes the whole list pathless.
    for (int i = firstName; i <= n; ++i) {
        ItemKind k = abs.kindAt(i);
        if (k != ItemKind::Folder && k != ItemKind::File)
            return {};
        base = joinPath(base, abs.nameAt(i));
    }
    return QDir::cleanPath(base);
}

ItemIdList fromPath(const QString& path, bool mustExist) {
    if (path.isEmpty())
        return {};
    // A relative path is resolved against the current folder. Anything that still does not begin
    // with a slash is refused.
    QString p = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    if (!p.startsWith('/'))
        return {};
    // 0: missing, 1: a file or other, 2: a folder. A file system that does not answer
    // has its paths taken as folders: what a walk through it needs, and what it shows
    // as unavailable until it answers.
    const QByteArray enc = QFile::encodeName(p);
    // stat follows links. When it fails, lstat still finds a dangling link, which counts as 1 so
    // that it exists.
    const int what = fsprobe::call<int>(p, [enc] {
                         struct stat st;
                         if (::stat(enc.constData(), &st) == 0)
                             return S_ISDIR(st.st_mode) ? 2 : 1;
                         return ::lstat(enc.constData(), &st) == 0 ? 1 : 0;
                     }).value_or(2);
    // Only a missing path is refused. An unanswered probe gives 2, so a path on a silent file
    // system passes.
    if (mustExist && what == 0)
        return {};
    DriveInfo d = driveOf(p);
    ItemIdList l = ItemIdList::item(ItemKind::Computer, {}) + ItemIdList::item(ItemKind::Drive, d.mountPoint);
    QString rest = p.mid(d.mountPoint.size());
    // A trailing slash in the input makes the last item a Folder even when the path is missing.
    return fileItems(l, rest, what == 2 || path.endsWith('/'));
}

// The text is trimmed first. The two parsing names give Computer and Network, file: URLs must be
// local, and "~" or "~/..." expands to the home folder ("~user" is not expanded). Everything else,
// relative text included, goes to fromPath and must exist.
ItemIdList parse(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t == kParseComputer)
        return ItemIdList::item(ItemKind::Computer, {});
    if (t == kParseNetwork)
        return ItemIdList::item(ItemKind::Network, {});
    if (t.startsWith("file:", Qt::CaseInsensitive)) {
        QUrl u(t);
        if (!u.isLocalFile())
            return {};
        t = u.toLocalFile();
    } else if (t == "~" || t.startsWith("~/")) {
        t = QDir::homePath() + t.mid(1);
    }
    return fromPath(t, true);
}

QString displayName(const ItemIdList& abs, int flags) {
    if (abs.isNull())
        return {};
    if (flags & NameFlag::ForParsing) {
        QString p = pathOf(abs);
        if (!p.isEmpty())
            return p;
        if (abs.count() >= 1 && abs.kindAt(1) == ItemKind::Computer)
            return kParseComputer;
        if (abs.count() >= 1 && abs.kindAt(1) == ItemKind::Network)
            return kParseNetwork;
        return {};
    }
    if (abs.count() == 0)
        return kDesktopName;
    // Other names depend only on the last item: fixed names for the virtual items, the drive's own
    // display name for mount points, and the bare component for folders and files.
    switch (abs.kindAt(-1)) {
    case ItemKind::Home:
        return kHomeName;
    case ItemKind::Computer:
        return kComputerName;
    case ItemKind::Network:
        return kNetworkName;
    case ItemKind::Drive:
    case ItemKind::NetMount:
        return driveByMountPoint(abs.nameAt(-1)).displayName();
    case ItemKind::Folder:
    case ItemKind::File:
        return abs.nameAt(-1);
    default:
        return {};
    }
}

// The desktop and Computer get fixed bits. Network has subfolders only when some drive is a
// network drive. Everything else needs a path, and a missing path gives 0.
quint32 attributes(const ItemIdList& abs) {
    using namespace ItemAttr;
    if (abs.isNull())
        return 0;
    if (abs.count() == 0)
        return Folder | FileSysAncestor | FileSystem | HasSubfolder;
    const ItemKind k = abs.kindAt(-1);
    if (k == ItemKind::Computer)
        return Folder | FileSysAncestor | HasSubfolder;
    if (k == ItemKind::Network) {
        bool any = false;
        for (const DriveInfo& d : drives())
            any = any || d.isNetwork();
        return Folder | FileSysAncestor | (any ? HasSubfolder : 0);
    }
    const QString path = pathOf(abs);
    if (path.isEmpty())
        return 0;
    if (k == ItemKind::Drive || k == ItemKind::NetMount) {
        DriveInfo d = driveByMountPoint(abs.nameAt(-1));
        quint32 a = Folder | FileSystem | FileSysAncestor | HasPropSheet;
        // A drive that is not ready is reported as having subfolders without being touched.
        // Network drives and drives that may stall are assumed to have them, and only the
        // remaining drives are read; the cheap tests come first so that the read happens only when
        // needed.
        if (d.type == DriveInfo::Type::Removable || d.type == DriveInfo::Type::Optical)
            a |= Removable;
        if (!d.ready)
            return a | HasSubfolder;
        // A drive that may not answer is not opened just to draw an expander.
        if (d.isNetwork() || fsprobe::mayStall(path) || hasSubfolder(path))
            a |= HasSubfolder;
        return a;
    }
    const QByteArray enc = QFile::encodeName(path);
    const bool mayStall = fsprobe::mayStall(path);
    // lstat failing gives 0, and that 0 is returned as it is. A link gets the Link bit and takes
    // its folder nature from its target. ReadOnly reflects write access for the current user.
    const std::optional<quint32> asked = fsprobe::call<quint32>(path, [enc, path, mayStall]() -> quint32 {
        struct stat lst, st;
        if (::lstat(enc.constData(), &lst) != 0)
            return 0;
        quint32 a = FileSystem | CanCopy | CanMove | CanLink | CanRename | CanDelete | HasPropSheet;
        bool dir = S_ISDIR(lst.st_mode);
        if (S_ISLNK(lst.st_mode)) {
            a |= Link;
            dir = ::stat(enc.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (dir) {
            a |= Folder | FileSysAncestor;
            // On a file system that may stall, a folder is not read just to learn whether it has
            // subfolders.
            if (mayStall || hasSubfolder(path))
                a |= HasSubfolder;
        } else {
            a |= Stream;
        }
        if (::access(enc.constData(), W_OK) != 0)
            a |= ReadOnly;
        return a;
    });
    quint32 a = asked ? *asked : presumedAttributes(abs, path);
    if (a == 0)
        return 0;
    // Hidden comes from a leading dot. A Home item can never be moved, renamed or deleted.
    if (QFileInfo(path).fileName().startsWith('.'))
        a |= Hidden;
    if (k == ItemKind::Home)
        a &= ~(CanMove | CanRename | CanDelete);
    return a;
}

namespace {

struct Entry {
    QString name;
    bool dir;
};

// Skips . and .., and skips hidden entries unless IncludeHidden is set. Links and entries of
// unknown type are stat'ed with links followed, so a link to a folder is a folder and a broken
// link is not. A folder that cannot be opened gives an empty list.
QList<Entry> listDir(const QString& path, int flags) {
    QList<Entry> out;
    DIR* d = ::opendir(QFile::encodeName(path).constData());
    if (!d)
        return out;
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (n[0] == '.' && !(flags & EnumFlag::IncludeHidden))
            continue;
        bool dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            dir = ::fstatat(fd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (dir ? !(flags & EnumFlag::Folders) : !(flags & EnumFlag::NonFolders))
            continue;
        out.append({QFile::decodeName(n), dir});
    }
    ::closedir(d);
    // Folders come first, then names compared case-insensitively. An exact comparison breaks ties,
    // so "a" and "A" always come out in the same order.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.dir != b.dir)
            return a.dir;
        int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

} // namespace

// Returns one-item lists relative to abs, not absolute lists. For the desktop, Home, Computer and
// Network come first when folders are asked for, and the desktop folder's own contents follow,
// since that case does not return early.
QList<ItemIdList> children(const ItemIdList& abs, int flags) {
    QList<ItemIdList> out;
    if (abs.isNull())
        return out;
    if (abs.count() == 0) {
        if (flags & EnumFlag::Folders) {
            out.append(ItemIdList::item(ItemKind::Home, {}));
            out.append(ItemIdList::item(ItemKind::Computer, {}));
            out.append(ItemIdList::item(ItemKind::Network, {}));
        }
    } else {
        const ItemKind k = abs.kindAt(-1);
        if (k == ItemKind::Computer || k == ItemKind::Network) {
            // Computer lists every drive as a Drive and Network lists only network drives as
            // NetMounts. Asking only for non-folders gives nothing here.
            if (flags & EnumFlag::Folders)
                for (const DriveInfo& d : drives())
                    if (k == ItemKind::Computer || d.isNetwork())
                        out.append(ItemIdList::item(
                            k == ItemKind::Computer ? ItemKind::Drive : ItemKind::NetMount, d.mountPoint));
            return out;
        }
    }
    const QString path = pathOf(abs);
    if (path.isEmpty())
        return out;
    for (const Entry& e : listDir(path, flags))
        out.append(ItemIdList::item(e.dir ? ItemKind::Folder : ItemKind::File, e.name));
    return out;
}

bool canEnumerate(const ItemIdList& abs) {
    if (abs.isNull())
        return false;
    if (abs.count() == 0)
        return true;
    ItemKind k = abs.kindAt(-1);
    if (k == ItemKind::Computer || k == ItemKind::Network)
        return true;
    QString p = pathOf(abs);
    if (p.isEmpty())
        return false;
    const QByteArray enc = QFile::encodeName(p);
    // Virtual folders can always be listed. Any other item must open as a directory inside the
    // probe, and an unanswered probe gives false.
    return fsprobe::call<bool>(p,
                               [enc] {
                                   DIR* d = ::opendir(enc.constData());
                                   if (!d)
                                       return false;
                                   ::closedir(d);
                                   return true;
                               })
        .value_or(false);
}

// Compares display names without regard to case and returns the first match as a relative item, or
// null. Every child's name is built on each call.
ItemIdList findChild(const ItemIdList& parentAbs, const QString& name) {
    for (const ItemIdList& c : children(parentAbs))
        if (displayName(parentAbs + c, NameFlag::InFolder).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return {};
}

// Folders sort before everything else, then names case-insensitively, then exactly. Both
// attributes() calls may touch the file system.
int compareIds(const ItemIdList& parentAbs, const ItemIdList& a, const ItemIdList& b) {
    const bool fa = attributes(parentAbs + a) & ItemAttr::Folder;
    const bool fb = attributes(parentAbs + b) & ItemAttr::Folder;
    if (fa != fb)
        return fa ? -1 : 1;
    QString na = displayName(parentAbs + a), nb = displayName(parentAbs + b);
    int c = na.compare(nb, Qt::CaseInsensitive);
    if (c == 0)
        c = na.compare(nb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Desktop, Drives and Network give virtual items directly. The other numbers map to a folder path
// that must exist, which then goes through fromPath and so takes the Computer, Drive form. Unknown
// numbers give null.
ItemIdList specialFolder(int number) {
    using namespace SpecialFolder;
    const QString dataHome = envOr("XDG_DATA_HOME", QDir::homePath() + "/.local/share");
    const QString configHome = envOr("XDG_CONFIG_HOME", QDir::homePath() + "/.config");
    const QString cacheHome = envOr("XDG_CACHE_HOME", QDir::homePath() + "/.cache");
    auto std = [](QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l); };
    QString p;
    switch (number) {
    case Desktop:
        return ItemIdList::desktop();
    case Drives:
        return ItemIdList::item(ItemKind::Computer, {});
    case Network:
        return ItemIdList::item(ItemKind::Network, {});
    case DesktopDirectory:
    case CommonDesktopDirectory:
        p = desktopPath();
        break;
    case Personal:
        p = std(QStandardPaths::DocumentsLocation);
        break;
    case MyMusic:
        p = std(QStandardPaths::MusicLocation);
        break;
    case MyVideo:
        p = std(QStandardPaths::MoviesLocation);
        break;
    case MyPictures:
        p = std(QStandardPaths::PicturesLocation);
        break;
    case Profile:
        p = QDir::homePath();
        break;
    case Programs:
    case StartMenu:
        p = dataHome + "/applications";
        break;
    case CommonStartMenu:
    case CommonPrograms:
        p = "/usr/share/applications";
        break;
    case Startup:
        p = configHome + "/autostart";
        break;
    case CommonStartup:
        p = "/etc/xdg/autostart";
        break;
    case Fonts:
        p = dataHome + "/fonts";
        break;
    case Templates:
        p = qEnvironmentVariable("XDG_TEMPLATES_DIR", QDir::homePath() + "/Templates");
        break;
    case AppData:
        p = configHome;
        break;
    case LocalAppData:
        p = dataHome;
        break;
    case InternetCache:
        p = cacheHome;
        break;
    case BitBucket:
        p = dataHome + "/Trash/files";
        break;
    case System:
        p = "/usr/bin";
        break;
    default:
        return {};
    }
    // A path that is not a directory, or whose file system does not answer, gives null.
    p = existingOrEmpty(p);
    return p.isEmpty() ? ItemIdList() : fromPath(p, true);
}

// Each name is followed by a backslash, beginning with the desktop. Example: [Computer, Drive "/"]
// gives "Desktop\Computer\" followed by the drive's name and a final backslash.
QString hierarchyText(const ItemIdList& abs) {
    if (abs.isNull())
        return {};
    QString t = displayName(ItemIdList::desktop(), NameFlag::InFolder) + "\\";
    for (int i = 1; i <= abs.count(); ++i)
        t += displayName(abs.left(i), NameFlag::InFolder) + "\\";
    return t;
}

// Only an absolute, existing folder is accepted. Its drive part goes through hierarchyText, and
// the rest has its leading slashes removed and its slashes turned into backslashes, e.g.
// "/mnt/d/x/y" ends in "x\y".
QString namespacePath(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !isDir(path))
        return {};
    const QString p = QDir::cleanPath(path);
    DriveInfo d = driveOf(p);
    ItemIdList root =
        ItemIdList::item(ItemKind::Computer, {}) + ItemIdList::item(ItemKind::Drive, d.mountPoint);
    QString rest = p.mid(d.mountPoint.size());
    while (rest.startsWith('/'))
        rest.remove(0, 1);
    return hierarchyText(root) + QString(rest).replace('/', '\\');
}

bool hasSubfolder(const QString& path, bool byLinkCount) {
    // O_DIRECTORY makes a non-folder fail to open, which gives false.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // With link counting, a count of 4 means two subfolders. A count below 2 falls through to
    // reading the entries, and so does byLinkCount being off. Linked subfolders add no links, so
    // only reading finds them.
    if (byLinkCount && ::fstat(fd, &st) == 0 && st.st_nlink >= 2) {
        // Each sub-folder's ".." links to its parent; "." and the parent's entry make 2.
        ::close(fd);
        return st.st_nlink > 2;
    }
    // On success the DIR takes over the descriptor, so closedir closes it. On failure it has to be
    // closed by hand.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    const bool found = readForSubfolder(d);
    ::closedir(d);
    return found;
}

} // namespace biv::Namespace
