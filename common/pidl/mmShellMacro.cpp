/*
 * Thin wrappers that give the shell-macro names to operations on biv::ItemIdList values,
 * biv::ShellFolder and biv::Namespace. Because lists are values, the "free" flags only empty the
 * caller's variable, and they do so after the result has been built from it. PathToPidl adds a
 * fallback of its own: when the namespace parser refuses an absolute path, it walks the path one
 * part at a time from the drive root and accepts only exact, case-sensitive display names.
 */
#include "mmShellMacro.h"

#include "platform/Drives.h"

#include <QDir>

using namespace biv;

namespace mmShellMacro {

ShellFolder GetDesktopShellFolder() {
    return ShellFolder();
}
int GetItemIDSize(const ItemIdList& pidl) {
    return pidl.firstItemSize();
}
ItemIdList GetNextItemID(const ItemIdList& pidl) {
    return pidl.next();
}
int GetItemIDCount(const ItemIdList& pidl) {
    return pidl.count();
}
int GetPIDLSize(const ItemIdList& pidl) {
    return pidl.byteSize();
}
ItemIdList CopyPIDL(const ItemIdList& pidl) {
    return pidl;
}

ItemIdList FreePIDL(ItemIdList& pidl) {
    pidl = ItemIdList();
    // Returns the null list (byte size 0), not the desktop list, so the caller can assign the
    // result back to the variable.
    return {};
}

ItemIdList GetItemIDAt(const ItemIdList& pidl, int n) {
    return pidl.itemAt(n);
}

ItemIdList GetParentPidl(ItemIdList& pidl, bool bAllowEmpty, bool bFreeInput) {
    ItemIdList out;
    // The parent is taken before the input is freed, so bFreeInput never loses the result; a null
    // input always gives a null result.
    if (!pidl.isNull() && (pidl.count() > 0 || bAllowEmpty))
        out = pidl.parent();
    if (bFreeInput)
        pidl = ItemIdList();
    return out;
}

ItemIdList CombinePidls(ItemIdList& first, ItemIdList& second, bool bFreeFirst, bool bFreeSecond) {
    // The sum is built before either input is emptied; joining a null first list gives the second
    // unchanged, as the test checks.
    ItemIdList out = first + second;
    if (bFreeFirst)
        first = ItemIdList();
    if (bFreeSecond)
        second = ItemIdList();
    return out;
}

QString GetPathFromPidl(const ItemIdList& pidl) {
    QString p = Namespace::pathOf(pidl);
    if (p.isEmpty())
        return p;
    // Example: "/home/u/Data" gives "/home/u/Data/", while the root "/" is returned as it is.
    return p.endsWith('/') ? p : p + '/';
}

ItemIdList GetSpecialFolderPidl(QWidget*, int folder) {
    return Namespace::specialFolder(folder);
}

ItemIdList ParsePathToPidl(QWidget*, const QString& text) {
    return Namespace::parse(text);
}

ItemIdList PathToPidl(QWidget* owner, const QString& path) {
    if (path.isEmpty())
        return {};
    QString p = path;
    // A lone "/" is kept whole so the root is not chopped to an empty string; "/a/" becomes "/a".
    if (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    ItemIdList l = ParsePathToPidl(owner, p);
    // Only absolute paths get the walk; a relative text that fails to parse gives the parser's
    // null result.
    if (!l.isNull() || !p.startsWith('/'))
        return l;
    // Walk from the drive by the names the namespace shows.
    ItemIdList cur = Namespace::fromPath(driveRootOf(p));
    const QString rest = p.mid(driveRootOf(p).size());
    for (const QString& part : rest.split('/', Qt::SkipEmptyParts)) {
        // Names here tell case apart: "DATA" is not the folder "Data" beside it.
        ItemIdList child = Namespace::findChild(cur, part);
        // The name check rejects matches that findChild made regardless of case: for "/Data/sub"
        // it finds "Sub", whose name differs from "sub", so the whole path is refused.
        if (child.isNull() || Namespace::displayName(cur + child) != part)
            return {};
        cur = cur + child;
    }
    return cur;
}

QByteArray PidlToBytes(const ItemIdList& pidl) {
    return pidl.bytes();
}

QString GetItemDisplayName(const ShellFolder& folder, const ItemIdList& rel, int nameFlags) {
    return folder.displayNameOf(rel, nameFlags);
}

ShellFolder BindToFolder(const ShellFolder& parent, const ItemIdList& rel) {
    ShellFolder f = parent.bindToObject(rel);
    // A result that is not valid is replaced with a default ShellFolder, which the test shows to
    // be the desktop.
    return f.isValid() ? f : ShellFolder();
}

ShellFolder GetSpecialFolderObject(int folder, bool bAllowEmpty) {
    ItemIdList l = Namespace::specialFolder(folder);
    // A special folder that resolves to the desktop list, other than the desktop itself, counts as
    // absent unless bAllowEmpty is set.
    if (l.isNull() || (l.isDesktop() && !bAllowEmpty && folder != SpecialFolder::Desktop))
        return ShellFolder();
    return BindToFolder(ShellFolder(), l);
}

ItemIdList FindChildByName(const ItemIdList& parent, const QString& name) {
    return Namespace::findChild(parent, name);
}

ItemIdList FindChildPidl(const ItemIdList& parent, const QString& name) {
    ItemIdList c = FindChildByName(parent, name);
    // The found child is relative, so it is joined onto parent to give a full list; a miss stays
    // null.
    return c.isNull() ? c : parent + c;
}

bool CanEnumFolder(QWidget*, const ItemIdList& pidl) {
    return Namespace::canEnumerate(pidl);
}

bool CanEnumPath(QWidget* owner, const QString& path) {
    return CanEnumFolder(owner, PathToPidl(owner, path));
}

QString GetNamespacePath(const QString& path) {
    return Namespace::namespacePath(path);
}

QString GetHierarchyText(const ItemIdList& pidl) {
    return Namespace::hierarchyText(pidl);
}

} // namespace mmShellMacro
