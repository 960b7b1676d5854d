/*
 * Classifies directory entries into shared file-type records: each distinct MIME type gets one
 * cFileType, addressed by an integer id that type() resolves. typeFor picks the route: folders and
 * special file modes map to fixed inode types, names with an extension go through a per-extension
 * cache, and other names go through a per-name cache that also weighs the executable bit. One
 * mutex guards the caches and the type list. Records are only appended and held by pointer, so ids
 * and returned references stay valid as the list grows.
 */
#include "FileTypes.h"

#include <QImageReader>
#include <QMutexLocker>
#include <QSet>
#include <sys/stat.h>

cFileTypes& cFileTypes::instance() {
    // Never destroyed: a listing left hanging on a dead server may still use it while the
    // program ends.
    static cFileTypes* types = new cFileTypes;
    return *types;
}

// Examples: "a.tar.gz" gives "tar.gz" (dot 5, prev 1, gap 4, "tar" between), "X.TGZ" gives "tgz",
// and ".tar.gz" gives "gz" because prev must be above 0.
QString cFileTypes::extensionKey(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // ".bashrc" and "name." have no extension.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    QString key = name.mid(dot + 1).toLower();
    const qsizetype prev = name.lastIndexOf(u'.', dot - 1);
    if (prev > 0 && dot - prev == 4 &&
        QStringView(name).mid(prev + 1, 3).compare(u"tar", Qt::CaseInsensitive) == 0)
        key.prepend(QLatin1String("tar."));
    return key;
}

static const QSet<QString>& imageMimes() {
    // Built once, on first use, from the MIME types the installed image readers accept.
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QByteArray& m : QImageReader::supportedMimeTypes())
            s.insert(QString::fromLatin1(m));
        return s;
    }();
    return set;
}

// The caller must hold m_lock. A MIME name already seen returns its existing id, so each MIME type
// has a single record.
int cFileTypes::addLocked(const QMimeType& mt, bool isDir) {
    auto it = m_byMime.constFind(mt.name());
    if (it != m_byMime.constEnd())
        return *it;
    auto t = std::make_unique<cFileType>();
    t->mimeName = mt.name();
    t->comment = mt.comment();
    if (t->comment.isEmpty())
        t->comment = mt.name();
    t->iconName = mt.iconName();
    t->genericIconName = mt.genericIconName();
    t->isDir = isDir;
    t->isImage = imageMimes().contains(mt.name());
    // A type also counts as an image when any direct parent type is readable as one.
    for (const QString& parent : mt.parentMimeTypes())
        t->isImage = t->isImage || imageMimes().contains(parent);
    const int id = int(m_types.size());
    m_types.push_back(std::move(t));
    m_byMime.insert(mt.name(), id);
    return id;
}

int cFileTypes::folderType() {
    static const int id = [this] {
        QMutexLocker lock(&m_lock);
        return addLocked(m_db.mimeTypeForName(QStringLiteral("inode/directory")), true);
    }();
    return id;
}

int cFileTypes::typeForMime(const QString& mimeName) {
    QMutexLocker lock(&m_lock);
    auto it = m_byMime.constFind(mimeName);
    if (it != m_byMime.constEnd())
        return *it;
    QMimeType mt = m_db.mimeTypeForName(mimeName);
    if (!mt.isValid())
        mt = m_db.mimeTypeForName(QStringLiteral("application/octet-stream"));
    return addLocked(mt, mimeName == QLatin1String("inode/directory"));
}

int cFileTypes::typeForExtension(const QString& key) {
    QMutexLocker lock(&m_lock);
    auto it = m_byExtension.constFind(key);
    if (it != m_byExtension.constEnd())
        return *it;
    // A neutral stem, so that a literal pattern of the first name seen (CMakeLists.txt)
    // does not decide the kind of every file with that extension.
    const QMimeType mt = m_db.mimeTypeForFile(QLatin1String("x.") + key, QMimeDatabase::MatchExtension);
    const int id = addLocked(mt, false);
    m_byExtension.insert(key, id);
    return id;
}

int cFileTypes::typeForName(const QString& name, bool executable) {
    QMutexLocker lock(&m_lock);
    // The '\x01' suffix keeps executable and plain lookups of the same name in separate cache
    // entries.
    const QString cacheKey = executable ? name + QLatin1Char('\x01') : name;
    auto it = m_byName.constFind(cacheKey);
    if (it != m_byName.constEnd())
        return *it;
    QMimeType mt = m_db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // Only a default (unrecognised) match is replaced, so an executable with a known extension
    // keeps its kind.
    if (executable && mt.isDefault())
        mt = m_db.mimeTypeForName(QStringLiteral("application/x-executable"));
    const int id = addLocked(mt, false);
    // Folders of many names without extension would grow this without end.
    if (m_byName.size() > 20000)
        m_byName.clear();
    m_byName.insert(cacheKey, id);
    return id;
}

int cFileTypes::typeFor(const QString& name, quint32 mode, bool isDir, bool lazy) {
    if (isDir)
        return folderType();
    switch (mode & S_IFMT) {
    // A mode with no type bits is treated like a symlink.
    case 0:
    case S_IFLNK:
        return typeForMime(QStringLiteral("inode/symlink"));
    case S_IFIFO:
        return typeForMime(QStringLiteral("inode/fifo"));
    case S_IFSOCK:
        return typeForMime(QStringLiteral("inode/socket"));
    case S_IFCHR:
        return typeForMime(QStringLiteral("inode/chardevice"));
    case S_IFBLK:
        return typeForMime(QStringLiteral("inode/blockdevice"));
    default:
        break;
    }
    const QString key = extensionKey(name);
    if (!key.isEmpty())
        return typeForExtension(key);
    // With lazy set, -1 means the kind is left undecided; type(-1) then yields the empty default
    // record.
    if (lazy)
        return -1;
    return typeForName(name, mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

const cFileType& cFileTypes::type(int id) const {
    QMutexLocker lock(&m_lock);
    static const cFileType none;
    // Out-of-range ids, including -1, get one shared default-constructed record instead of
    // failing.
    if (id < 0 || id >= int(m_types.size()))
        return none;
    return *m_types[size_t(id)];
}
