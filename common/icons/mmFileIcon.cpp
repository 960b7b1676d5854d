/*
 * Turns a path or an item-ID list into a theme icon name, then into a process-wide index and an
 * icon. cSysImageList hands out indices in order of first use and loads each icon only when first
 * asked, through IconForName. IconIndexOf, AddShellIconToList and GetShellIconPicture all start
 * from IconNameOf, and an empty name means no icon. AddShellIconToList copies one icon per
 * distinct system index into a caller's cImageList.
 */
#include "mmFileIcon.h"

#include "cImageList.h"

#include "platform/Drives.h"
#include "platform/Namespace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>

using namespace biv;

// names holds theme names by index, index maps each name back to its position, and icons caches
// loaded icons; it is mutable so the const icon() can fill it.
struct cSysImageList::Private {
    QList<QString> names;
    QHash<QString, int> index;
    mutable QHash<int, QIcon> icons;
};

cSysImageList& cSysImageList::instance() {
    // Built on the first call and kept for the rest of the process.
    static cSysImageList list;
    return list;
}

cSysImageList::cSysImageList() : d(new Private) {
    // Registered first so that the plain-file name gets index 0.
    indexFor(QStringLiteral("text-x-generic"));
}

// Unknown names are appended, so indices run densely from 0 and a name keeps its index for good.
int cSysImageList::indexFor(const QString& iconName) {
    auto it = d->index.constFind(iconName);
    if (it != d->index.constEnd())
        return it.value();
    const int i = int(d->names.size());
    d->names.append(iconName);
    d->index.insert(iconName, i);
    return i;
}

QIcon cSysImageList::icon(int index) const {
    if (index < 0 || index >= d->names.size())
        return {};
    auto it = d->icons.constFind(index);
    if (it != d->icons.constEnd())
        return it.value();
    // Loaded once per index; a null icon is cached too, so a failed lookup is not tried again.
    QIcon ic = mmFileIcon::IconForName(d->names[index]);
    d->icons.insert(index, ic);
    return ic;
}

QString cSysImageList::iconName(int index) const {
    // QList::value gives an empty string for an index out of range.
    return d->names.value(index);
}
int cSysImageList::count() const {
    return int(d->names.size());
}

namespace mmFileIcon {

namespace {

// Checks run in order, so longer prefixes must come first: "folder-remote" gives the network drive
// picture before the "folder" test can match, and "drive-removable" is tested before plain
// "drive".
QStyle::StandardPixmap fallbackPixmap(const QString& name) {
    if (name.startsWith("folder-open"))
        return QStyle::SP_DirOpenIcon;
    if (name.startsWith("folder-remote") || name.startsWith("network"))
        return QStyle::SP_DriveNetIcon;
    if (name.startsWith("folder") || name == "inode-directory")
        return QStyle::SP_DirIcon;
    if (name == "user-home")
        return QStyle::SP_DirHomeIcon;
    if (name == "user-desktop")
        return QStyle::SP_DesktopIcon;
    if (name == "computer")
        return QStyle::SP_ComputerIcon;
    if (name.startsWith("media-optical") || name.startsWith("drive-optical"))
        return QStyle::SP_DriveCDIcon;
    if (name.startsWith("drive-removable") || name.startsWith("media-removable"))
        return QStyle::SP_DriveFDIcon;
    if (name.startsWith("drive"))
        return QStyle::SP_DriveHDIcon;
    if (name.startsWith("inode-symlink") || name.endsWith("-link"))
        return QStyle::SP_FileLinkIcon;
    return QStyle::SP_FileIcon;
}

QString driveIcon(const DriveInfo& d) {
    switch (d.type) {
    case DriveInfo::Type::Network:
        return QStringLiteral("folder-remote");
    case DriveInfo::Type::Optical:
        return QStringLiteral("media-optical");
    case DriveInfo::Type::Removable:
        return QStringLiteral("drive-removable-media");
    default:
        return QStringLiteral("drive-harddisk");
    }
}

// A mount point not among the drives gives a DriveInfo with only mountPoint set and its other
// fields at their defaults.
DriveInfo driveAt(const QString& mp) {
    for (const DriveInfo& d : drives())
        if (d.mountPoint == mp)
            return d;
    DriveInfo d;
    d.mountPoint = mp;
    return d;
}

} // namespace

QIcon IconForName(const QString& iconName) {
    QIcon ic = QIcon::fromTheme(iconName);
    if (ic.isNull() && iconName.contains('-')) {
        // The generic form of a specific name ("text-x-python" -> "text-x-generic").
        const QString generic = iconName.section('-', 0, 0) + "-x-generic";
        ic = QIcon::fromTheme(generic);
    }
    // The style picture needs a widget application; in a core-only process the icon stays null
    // once both theme lookups have failed.
    if (ic.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        ic = QApplication::style()->standardIcon(fallbackPixmap(iconName));
    return ic;
}

QString IconNameOf(const QString& path, unsigned flags) {
    if (path.isEmpty())
        return {};
    QFileInfo fi(path);
    const bool byName = flags & kUseFileAttributes;
    // With kUseFileAttributes directories are not treated apart, and only the file name's
    // extension picks the MIME type.
    if (!byName && fi.isDir()) {
        const QString clean = QDir::cleanPath(fi.absoluteFilePath());
        if (clean == QDir::homePath())
            return QStringLiteral("user-home");
        if (clean == Namespace::desktopPath())
            return QStringLiteral("user-desktop");
        // The root "/" is never shown as a drive, even when it is a mount point.
        for (const DriveInfo& d : drives())
            if (d.mountPoint == clean && clean != "/")
                return driveIcon(d);
        return (flags & kOpenIcon) ? QStringLiteral("folder-open") : QStringLiteral("folder");
    }
    // A dangling symbolic link still gets an icon, since exists() follows the link but isSymLink()
    // does not.
    if (!byName && !fi.exists() && !fi.isSymLink())
        return {};
    QMimeDatabase db;
    QMimeType mt =
        byName ? db.mimeTypeForFile(fi.fileName(), QMimeDatabase::MatchExtension) : db.mimeTypeForFile(fi);
    // When the MIME database finds nothing better than its default type, executables get the
    // program icon and everything else the plain-file one.
    if (mt.isDefault())
        return (!byName && fi.isExecutable()) ? QStringLiteral("application-x-executable")
                                              : QStringLiteral("text-x-generic");
    // Prefer the specific icon when the theme has it, else the generic one.
    if (!QIcon::fromTheme(mt.iconName()).isNull())
        return mt.iconName();
    return mt.genericIconName();
}

QString IconNameOf(const ItemIdList& pidl, unsigned flags) {
    if (pidl.isNull())
        return {};
    if (pidl.isDesktop())
        return QStringLiteral("user-desktop");
    // The last element's kind decides; for drives and network mounts its name is used as the mount
    // point.
    switch (pidl.kindAt(-1)) {
    case ItemKind::Home:
        return QStringLiteral("user-home");
    case ItemKind::Computer:
        return QStringLiteral("computer");
    case ItemKind::Network:
        return QStringLiteral("network-workgroup");
    case ItemKind::Drive:
    case ItemKind::NetMount:
        return driveIcon(driveAt(pidl.nameAt(-1)));
    default:
        return IconNameOf(Namespace::pathOf(pidl), flags);
    }
}

int IconIndexOf(const QString& path, unsigned flags) {
    const QString n = IconNameOf(path, flags);
    // An empty name gives 0, the same index a plain file gets.
    return n.isEmpty() ? 0 : cSysImageList::instance().indexFor(n);
}

int IconIndexOf(const ItemIdList& pidl, unsigned flags) {
    const QString n = IconNameOf(pidl, flags);
    return n.isEmpty() ? 0 : cSysImageList::instance().indexFor(n);
}

static int addIndex(cImageList& list, const QString& name) {
    if (name.isEmpty())
        return 0;
    const int sys = cSysImageList::instance().indexFor(name);
    // The key comes from the system index, e.g. index 3 gives "3A", so every item sharing a theme
    // name shares one list entry.
    const QString key = QString::number(sys) + "A";
    if (int i = list.IndexOf(key))
        return i;
    QIcon ic = cSysImageList::instance().icon(sys);
    // Without a picture nothing is added and the caller gets 0.
    if (ic.isNull())
        return 0;
    return list.Add(ic, key);
}

int AddShellIconToList(cImageList& list, const QString& path, unsigned extraFlags) {
    return addIndex(list, IconNameOf(path, extraFlags));
}

int AddShellIconToList(cImageList& list, const ItemIdList& pidl, unsigned extraFlags) {
    return addIndex(list, IconNameOf(pidl, extraFlags));
}

QIcon GetShellIconPicture(const QString& path, bool large, unsigned extraFlags) {
    const QString n = IconNameOf(path, extraFlags);
    // The icon comes from the system list's cache, so repeated calls for the same name reuse the
    // cached icon.
    return n.isEmpty() ? QIcon() : cSysImageList::instance().icon(cSysImageList::instance().indexFor(n));
}

QIcon GetShellIconPicture(const ItemIdList& pidl, bool large, unsigned extraFlags) {
    const QString n = IconNameOf(pidl, extraFlags);
    return n.isEmpty() ? QIcon() : cSysImageList::instance().icon(cSysImageList::instance().indexFor(n));
}

} // namespace mmFileIcon
