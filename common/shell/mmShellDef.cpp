/*
 * Answers file-manager queries about a path or a namespace item: icon index and icon, attributes,
 * display name and type name, each chosen by a GFI_ flag. Both GetShellFileInfo overloads decide
 * whether the item exists and pass it to the info template, and the other functions each ask for
 * one flag and return one field of the result.
 */
#include "mmShellDef.h"

#include "icons/mmFileIcon.h"

#include "platform/FileProperties.h"
#include "platform/Namespace.h"

#include <QDir>
#include <QFileInfo>

using namespace biv;

namespace mmShellDef {

namespace {

// A missing item gives an empty result with ok false, unless GFI_USEFILEATTRIBUTES asks for an
// answer from the name alone.
template <class Target>
ShellFileInfo info(const Target& t, unsigned flags, const ItemIdList& pidl, bool exists) {
    ShellFileInfo r;
    if (!exists && !(flags & GFI_USEFILEATTRIBUTES))
        return r;
    r.ok = true;
    // Only the small-icon, open-icon and by-name flags are passed on to the icon lookup.
    const unsigned iconFlags = (flags & (GFI_SMALLICON | GFI_OPENICON | GFI_USEFILEATTRIBUTES));
    if (flags & (GFI_SYSICONINDEX | GFI_ICON)) {
        r.iconIndex = mmFileIcon::IconIndexOf(t, iconFlags);
        // GFI_ICON also fills in the index, because the icon is looked up by that index.
        if (flags & GFI_ICON)
            r.icon = cSysImageList::instance().icon(r.iconIndex);
    }
    if ((flags & GFI_ATTRIBUTES) && !pidl.isNull())
        r.attributes = Namespace::attributes(pidl);
    if ((flags & GFI_DISPLAYNAME) && !pidl.isNull())
        r.displayName = Namespace::displayName(pidl, NameFlag::Normal);
    if (flags & GFI_TYPENAME) {
        const QString path = Namespace::pathOf(pidl);
        // The folder type name is used for a folder item whose last entry is not a file, or for an
        // empty id list with the Folder attribute; any other item is typed by its path, with the
        // by-name flag passed on.
        if (!pidl.isNull() && (pidl.count() == 0 || pidl.kindAt(-1) != ItemKind::File) &&
            (Namespace::attributes(pidl) & ItemAttr::Folder))
            r.typeName = folderTypeName();
        else if (!path.isEmpty())
            r.typeName = typeNameOf(path, flags & GFI_USEFILEATTRIBUTES);
    }
    return r;
}

} // namespace

ShellFileInfo GetShellFileInfo(const QString& path, unsigned flags) {
    if (path.isEmpty())
        return {};
    // Relative paths are taken from the current folder and cleaned, so "a/../b" becomes "b". A
    // dangling symlink counts as existing.
    const QString abs = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QFileInfo fi(abs);
    const bool exists = fi.exists() || fi.isSymLink();
    ShellFileInfo r = info(abs, flags, Namespace::fromPath(abs, false), exists);
    // A missing item with GFI_USEFILEATTRIBUTES still gets a type name from its path, even when no
    // id list could be made for it.
    if ((flags & GFI_USEFILEATTRIBUTES) && (flags & GFI_TYPENAME) && !exists)
        r.typeName = typeNameOf(abs, true);
    // When the namespace gives no display name, the file name is used.
    if ((flags & GFI_DISPLAYNAME) && r.ok && r.displayName.isEmpty())
        r.displayName = fi.fileName();
    return r;
}

ShellFileInfo GetShellFileInfo(const ItemIdList& pidl, unsigned flags) {
    if (pidl.isNull())
        return {};
    const QString path = Namespace::pathOf(pidl);
    // An item without a file path exists when it has any attributes or is the desktop.
    const bool exists = path.isEmpty() ? Namespace::attributes(pidl) != 0 || pidl.isDesktop()
                                       : QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    return info(pidl, flags, pidl, exists);
}

quint32 GetShellAttributes(const QString& path) {
    return GetShellFileInfo(path, GFI_ATTRIBUTES).attributes;
}
quint32 GetShellAttributes(const ItemIdList& pidl) {
    return GetShellFileInfo(pidl, GFI_ATTRIBUTES).attributes;
}
QString GetDisplayName(const QString& path) {
    return GetShellFileInfo(path, GFI_DISPLAYNAME).displayName;
}
QString GetDisplayName(const ItemIdList& pidl) {
    return GetShellFileInfo(pidl, GFI_DISPLAYNAME).displayName;
}

QString GetTypeName(const QString& path, unsigned flags) {
    return GetShellFileInfo(path, GFI_TYPENAME | flags).typeName;
}

QString GetTypeName(const ItemIdList& pidl, unsigned flags) {
    return GetShellFileInfo(pidl, GFI_TYPENAME | flags).typeName;
}

// When no type name is found, one is made from the extension and the first word of the folder type
// name, or "File" when that name holds no blank after its first character. If folderTypeName()
// were "File folder", "report.xyz" would give "XYZ File". No extension gives an empty string.
QString GetTypeNameText(const QString& path) {
    QString t = GetTypeName(path, GFI_USEFILEATTRIBUTES);
    if (!t.isEmpty())
        return t;
    const QString ext = QFileInfo(path).suffix();
    if (ext.isEmpty())
        return {};
    const QString folder = folderTypeName();
    const int blank = int(folder.indexOf(' '));
    return ext.toUpper() + " " + (blank > 0 ? folder.left(blank) : QStringLiteral("File"));
}

// The flags are ignored; there is only the one image list.
cSysImageList* GetSysImageList(unsigned) {
    return &cSysImageList::instance();
}

int GetSysIconIndex(const QString& path, unsigned flags) {
    return GetShellFileInfo(path, GFI_SYSICONINDEX | flags).iconIndex;
}

int GetSysIconIndex(const ItemIdList& pidl, unsigned flags) {
    return GetShellFileInfo(pidl, GFI_SYSICONINDEX | flags).iconIndex;
}

} // namespace mmShellDef
