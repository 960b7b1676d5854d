#include "TreeCore.h"

#include "platform/Drives.h"
#include "platform/FsProbe.h"
#include "platform/Namespace.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace biv::tree {

namespace {

bool isDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Folders read in full that held no sub-folder, no link and no entry of unknown kind, by
// device and inode, with their modification and change times then. While both times stay
// the same the answer stays "none": any entry added changes them, and a new sub-folder
// also raises the folder's link count, which is asked first. Only folders unchanged for a
// while are kept, so that a change within the file system's time step is never missed.
struct cNoSubfolders {
    std::mutex lock;
    QHash<QPair<quint64, quint64>, QPair<qint64, qint64>> folders;

    static QPair<qint64, qint64> times(const struct stat& st) {
        return {qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }
    bool known(const struct stat& st) {
        std::lock_guard l(lock);
        const auto it = folders.constFind({quint64(st.st_dev), quint64(st.st_ino)});
        return it != folders.constEnd() && *it == times(st);
    }
    void remember(const struct stat& st, bool none) {
        constexpr qint64 kSettledNs = 3000000000LL; // above the coarsest time step (2 s)
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        const QPair<qint64, qint64> t = times(st);
        if (nowNs - std::max(t.first, t.second) < kSettledNs)
            none = false;
        std::lock_guard l(lock);
        const QPair<quint64, quint64> id{quint64(st.st_dev), quint64(st.st_ino)};
        if (!none) {
            folders.remove(id);
            return;
        }
        if (folders.size() >= 8192)
            folders.clear();
        folders.insert(id, times(st));
    }
};

// Never destroyed: a tree listing left hanging on a dead mount may still use it while the
// program ends.
cNoSubfolders& noSubfolders() {
    static cNoSubfolders* cache = new cNoSubfolders;
    return *cache;
}

// True when the folder fd/name holds at least one sub-folder (hidden ones count, and links
// to folders).
bool hasSubfolderAt(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Each real sub-folder's ".." is a link to the folder: a count above two (the folder's
    // entry and its ".") answers without reading it. Otherwise it is read, for the links to
    // folders it may hold and for file systems that do not count links.
    struct stat own;
    const bool stated = ::fstat(fd, &own) == 0;
    if (stated && own.st_nlink > 2) {
        ::close(fd);
        return true;
    }
    // A big folder of files only is read once, not at every listing of its parent.
    if (stated && noSubfolders().known(own)) {
        ::close(fd);
        return false;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool found = false;
    bool asked = false; // an entry whose kind had to be asked: the answer is not kept
    while (dirent* e = ::readdir(d)) {
        if (isDotOrDotDot(e->d_name))
            continue;
        if (e->d_type == DT_DIR) {
            found = true;
            break;
        }
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            asked = true;
            struct stat st;
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
                found = true;
                break;
            }
        }
    }
    ::closedir(d);
    if (stated)
        noSubfolders().remember(own, !found && !asked);
    return found;
}

NodeIcon driveIcon(const DriveInfo& d) {
    switch (d.type) {
    case DriveInfo::Type::Removable:
        return NodeIcon::RemovableDrive;
    case DriveInfo::Type::Optical:
        return NodeIcon::OpticalDrive;
    case DriveInfo::Type::Network:
        return NodeIcon::NetworkDrive;
    default:
        return NodeIcon::Drive;
    }
}

const DriveInfo* findDrive(const QList<DriveInfo>& all, const QString& mountPoint) {
    for (const DriveInfo& d : all)
        if (d.mountPoint == mountPoint)
            return &d;
    return nullptr;
}

bool isVirtualKind(ItemKind k) {
    return k == ItemKind::Home || k == ItemKind::Computer || k == ItemKind::Network || k == ItemKind::Drive ||
           k == ItemKind::NetMount;
}

// The sub-folders of one file-system folder, read in one pass: the attributes are
// worked out here from the open folder rather than item by item, which would read
// the mount table once per child.
bool readFolder(const QString& path, const QList<DriveInfo>& drives, QList<ChildFolder>& out) {
    DIR* d = ::opendir(QFile::encodeName(path).constData());
    if (!d)
        return false;
    QSet<QString> networkMounts;
    bool networkHere = false;
    {
        const DriveInfo* best = nullptr;
        for (const DriveInfo& di : drives) {
            if (di.isNetwork())
                networkMounts.insert(di.mountPoint);
            const QString mp = di.mountPoint.endsWith('/') ? di.mountPoint : di.mountPoint + '/';
            if ((path == di.mountPoint || path.startsWith(mp) || di.mountPoint == "/") &&
                (!best || di.mountPoint.size() > best->mountPoint.size()))
                best = &di;
        }
        networkHere = (best && best->isNetwork()) || fsprobe::mayStall(path);
    }
    // Sub-folders that are mount points of file systems that may not answer: shown from
    // the folder entry alone, never opened here, so that one dead server does not stop
    // the listing of the folder it is mounted in.
    const QStringList stalling = fsprobe::stallingMountsIn(path);
    const QString base = path.endsWith('/') ? path : path + '/';
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (isDotOrDotDot(n))
            continue;
        const bool mountHere = !stalling.isEmpty() && stalling.contains(QFile::decodeName(n));
        bool link = e->d_type == DT_LNK;
        bool dir = e->d_type == DT_DIR;
        if (mountHere) {
            dir = true; // a mount point is a folder
            link = false;
        } else if (e->d_type == DT_UNKNOWN || link) {
            struct stat st;
            if (e->d_type == DT_UNKNOWN && ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0)
                link = S_ISLNK(st.st_mode);
            dir = ::fstatat(fd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!dir)
            continue;
        using namespace ItemAttr;
        ChildFolder c;
        c.name = QFile::decodeName(n);
        c.rel = ItemIdList::item(ItemKind::Folder, c.name);
        c.attrs = FileSystem | CanCopy | CanMove | CanLink | CanRename | CanDelete | HasPropSheet | Folder |
                  FileSysAncestor;
        if (link)
            c.attrs |= Link;
        if (n[0] == '.')
            c.attrs |= Hidden;
        if (!mountHere && ::faccessat(fd, n, W_OK, 0) != 0)
            c.attrs |= ReadOnly;
        // A folder that may not answer is not opened just to draw an expander.
        if (networkHere || mountHere || networkMounts.contains(base + c.name) || hasSubfolderAt(fd, n))
            c.attrs |= HasSubfolder;
        out.append(c);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const ChildFolder& a, const ChildFolder& b) { return naturalCompare(a.name, b.name) < 0; });
    return true;
}

ChildFolder describeWith(const ItemIdList& abs, const QList<DriveInfo>& drives) {
    ChildFolder c;
    c.rel = abs.count() == 0 ? ItemIdList::desktop() : abs.last();
    c.name = Namespace::displayName(abs, NameFlag::InFolder);
    c.attrs = Namespace::attributes(abs);
    if (abs.count() == 0) {
        c.icon = NodeIcon::Desktop;
        return c;
    }
    switch (abs.kindAt(-1)) {
    case ItemKind::Home:
        c.icon = NodeIcon::Home;
        break;
    case ItemKind::Computer:
        c.icon = NodeIcon::Computer;
        break;
    case ItemKind::Network:
        c.icon = NodeIcon::Network;
        break;
    case ItemKind::Drive:
    case ItemKind::NetMount:
        if (const DriveInfo* d = findDrive(drives, abs.nameAt(-1))) {
            c.icon = abs.kindAt(-1) == ItemKind::NetMount ? NodeIcon::NetworkDrive : driveIcon(*d);
            c.ready = d->ready;
        } else {
            c.icon = NodeIcon::Drive;
        }
        break;
    default:
        c.icon = NodeIcon::Folder;
        break;
    }
    return c;
}

} // namespace

FolderListing listSubfolders(const ItemIdList& abs) {
    FolderListing out;
    if (abs.isNull())
        return out;
    const QList<DriveInfo> all = drives();
    const ItemKind k = abs.count() == 0 ? ItemKind::Invalid : abs.kindAt(-1);
    if (k == ItemKind::Drive || k == ItemKind::NetMount) {
        const DriveInfo* d = findDrive(all, abs.nameAt(-1));
        if (d && !d->ready)
            return out;
    }
    if (abs.count() == 0 || k == ItemKind::Computer || k == ItemKind::Network) {
        // The desktop's places and the drives, in the namespace's own order.
        for (const ItemIdList& rel : Namespace::children(abs, EnumFlag::Folders | EnumFlag::IncludeHidden)) {
            if (isVirtualKind(rel.kindAt(1)))
                out.children.append(describeWith(abs + rel, all));
        }
        out.listed = true;
        if (abs.count() != 0)
            return out;
        // The desktop folder's own sub-folders follow them.
        QList<ChildFolder> folders;
        readFolder(Namespace::desktopPath(), all, folders);
        out.children += folders;
        return out;
    }
    const QString path = Namespace::pathOf(abs);
    if (path.isEmpty())
        return out;
    out.listed = readFolder(path, all, out.children);
    return out;
}

ChildFolder describe(const ItemIdList& abs) {
    return describeWith(abs, drives());
}

bool canList(const ItemIdList& abs) {
    if (abs.isNull())
        return false;
    if (abs.count() > 0 && (abs.kindAt(-1) == ItemKind::Drive || abs.kindAt(-1) == ItemKind::NetMount)) {
        const QList<DriveInfo> all = drives();
        const DriveInfo* d = findDrive(all, abs.nameAt(-1));
        if (d && !d->ready)
            return false;
    }
    return Namespace::canEnumerate(abs);
}

int naturalCompare(const QString& a, const QString& b) {
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype si = i, sj = j;
            while (si < a.size() - 1 && a[si] == u'0' && isDigit(a[si + 1]))
                ++si;
            while (sj < b.size() - 1 && b[sj] == u'0' && isDigit(b[sj + 1]))
                ++sj;
            i = si;
            j = sj;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            const QStringView na = QStringView(a).mid(si, i - si), nb = QStringView(b).mid(sj, j - sj);
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            const int c = na.compare(nb);
            if (c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString stripHierSeparator(const QString& hier) {
    return hier.endsWith('\\') ? hier.chopped(1) : hier;
}

bool hierCovers(const QString& prefix, const QString& hier) {
    if (prefix.isEmpty())
        return false;
    return hier == prefix ||
           (hier.size() > prefix.size() && hier.startsWith(prefix) && hier[prefix.size()] == '\\');
}

bool isInTrash(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString p = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(Trash::homeTrash());
    if (!home.isEmpty() && (p == home || p.startsWith(home + '/')))
        return true;
    const QString own = QStringLiteral(".Trash-") + QString::number(::getuid());
    const QStringList parts = p.split('/', Qt::SkipEmptyParts);
    return parts.contains(QStringLiteral(".Trash")) || parts.contains(own);
}

QList<ItemIdList> placesOf(const QString& path) {
    QList<ItemIdList> out;
    if (!QDir::isAbsolutePath(path))
        return out;
    const QString p = QDir::cleanPath(path);
    // The trailing "/" makes the last level a folder even when it is gone already.
    const ItemIdList onDrive = Namespace::fromPath(p == "/" ? p : p + '/', false);
    if (!onDrive.isNull())
        out.append(onDrive);
    auto below = [&](const QString& base, ItemIdList l) {
        if (base.isEmpty())
            return;
        const QString b = QDir::cleanPath(base);
        if (p != b && !p.startsWith(b == "/" ? b : b + '/'))
            return;
        for (const QString& part : p.mid(b.size()).split('/', Qt::SkipEmptyParts))
            l = l + ItemIdList::item(ItemKind::Folder, part);
        out.append(l);
    };
    below(QDir::homePath(), ItemIdList::item(ItemKind::Home, {}));
    below(Namespace::desktopPath(), ItemIdList::desktop());
    return out;
}

void cColShell::Add(const QString& hier) {
    const QString t = stripHierSeparator(hier);
    if (t.isEmpty())
        return;
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (hierCovers(t, m_items[i]))
            m_items.removeAt(i);
        else if (hierCovers(m_items[i], t))
            return;
    }
    m_items.append(t);
}

} // namespace biv::tree
