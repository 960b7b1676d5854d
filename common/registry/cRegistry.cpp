/*
 * Keeps registry-style settings in one JSON hive file for each of the user, machine and classes
 * hives. Reads go through currentHive, which caches each parsed root by path and parses again only
 * when the file's stat identity changes. Writes go through HiveWriter: take a lock file, parse
 * fresh from disk, edit with modifyKey, write atomically, then refresh the cache. Key and value
 * names match regardless of case but keep the spelling they were first stored with. Value()
 * records the type it read in m_valueType, and SetValue() chooses its encoding from that field;
 * failed writes and deletes throw cRegistryError.
 */
#include "registry/cRegistry.h"

#include "paths/mmAtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <functional>
#include <optional>
#include <sys/stat.h>

// Hive file layout (every level is a key):
//   { "keys": { "<name>": { "keys": {...}, "values": {...} } },
//     "values": { "<name>": { "type": "REG_SZ", "data": "text" } } }
// Data by type: REG_SZ and REG_EXPAND_SZ a string, REG_DWORD and
// REG_DWORD_BIG_ENDIAN a number 0..4294967295, REG_MULTI_SZ an array of strings,
// REG_BINARY hexadecimal digits; any other type is {"type": <number>, "data": hex}.

namespace {

// Member names of the layout above; a key object may hold both members, and either may be absent.
const QString kKeys = QStringLiteral("keys");
const QString kValues = QStringLiteral("values");
const QString kType = QStringLiteral("type");
const QString kData = QStringLiteral("data");

// Gives names for the six types stored as text and null for any other; the callers here pass only
// those six.
const char* typeName(qint32 type) {
    switch (type) {
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
        return "REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    default:
        return nullptr;
    }
}

// A numeric type must be a whole number in 0..4294967295 and keeps its 32-bit pattern, so
// 4294967295 becomes -1; a text must be one of the six names or REG_NONE. Anything else makes the
// entry unreadable.
std::optional<qint32> typeOf(const QJsonValue& v) {
    if (v.isDouble()) {
        double d = v.toDouble();
        if (d >= 0 && d <= 0xFFFFFFFFu && d == qint64(d))
            return qint32(quint32(qint64(d)));
        return std::nullopt;
    }
    const QString s = v.toString();
    for (qint32 t : {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_MULTI_SZ})
        if (s == QLatin1String(typeName(t)))
            return t;
    if (s == QLatin1String("REG_NONE"))
        return REG_NONE;
    return std::nullopt;
}

// Empty parts are skipped, so doubled, leading or trailing backslashes change nothing, and an
// empty section names the hive root.
QStringList splitPath(const QString& section) {
    return section.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The stored name in obj that equals name without regard to case; null when none.
QString findName(const QJsonObject& obj, const QString& name) {
    // Returns the first match in the object's key order, so when two stored names differ only by
    // case, the first in that order wins.
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return QString();
}

// Walks one "keys" level per segment, matching names regardless of case; a segment that names a
// missing or non-object entry ends the walk with no result. The key is returned as a copy.
std::optional<QJsonObject> findKey(const QJsonObject& root, const QString& section) {
    QJsonObject node = root;
    for (const QString& seg : splitPath(section)) {
        const QJsonObject keys = node.value(kKeys).toObject();
        const QString actual = findName(keys, seg);
        if (actual.isNull() || !keys.value(actual).isObject())
            return std::nullopt;
        node = keys.value(actual).toObject();
    }
    return node;
}

// Runs fn on the key at segs[i..] below node, creating missing keys, and stores the
// changed copies back up the path. fn returns false to abandon the change.
bool modifyKey(QJsonObject& node, const QStringList& segs, qsizetype i,
               const std::function<bool(QJsonObject&)>& fn) {
    // QJsonObject holds values, so each level edits a copy of its child and must store it back;
    // without the inserts below, the change would be dropped.
    if (i == segs.size())
        return fn(node);
    QJsonObject keys = node.value(kKeys).toObject();
    QString actual = findName(keys, segs[i]);
    // A missing key is created with the caller's spelling, while an existing one keeps its stored
    // spelling.
    if (actual.isNull())
        actual = segs[i];
    // A missing child reads as an empty object, which becomes the new key once it is stored.
    QJsonObject child = keys.value(actual).toObject();
    if (!modifyKey(child, segs, i + 1, fn))
        return false;
    keys.insert(actual, child);
    node.insert(kKeys, keys);
    return true;
}

// ---- hive files ----------------------------------------------------------------

struct FileId {
    // A file whose device, inode, size and nanosecond modification time all match is taken as
    // unchanged, and its cached parse is reused.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    qint64 mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

// A file that cannot be stat'ed, such as a missing one, gives no id.
std::optional<FileId> fileId(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino, st.st_size,
                  qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// id is the file's identity as seen before root was parsed; an empty id stands for a file that
// could not be stat'ed.
struct CachedHive {
    std::optional<FileId> id;
    QJsonObject root;
};

// Never destroyed: plug-ins are unloaded after static destructors have run and still save
// their settings then.
QMutex& cacheMutex() {
    static auto* mutex = new QMutex;
    return *mutex;
}
QHash<QString, CachedHive>& hiveCache() {
    static auto* cache = new QHash<QString, CachedHive>;
    return *cache;
}

enum class Parse { Ok, Missing, Unreadable, Corrupt };

// Missing covers both a nonexistent file and one holding only white space; Corrupt covers bad JSON
// and a top level that is not an object, such as an array.
Parse parseHive(const QString& path, QJsonObject& root) {
    QFile f(path);
    if (!f.exists())
        return Parse::Missing;
    if (!f.open(QIODevice::ReadOnly))
        return Parse::Unreadable;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFile::NoError)
        return Parse::Unreadable;
    if (bytes.trimmed().isEmpty())
        return Parse::Missing;
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return Parse::Corrupt;
    root = doc.object();
    return Parse::Ok;
}

// The hive as it is on disk now; unreadable or broken files read as empty.
QJsonObject currentHive(const QString& path) {
    QMutexLocker lock(&cacheMutex());
    auto id = fileId(path);
    auto it = hiveCache().find(path);
    // A file that is still missing matches its cached empty id, so repeated reads of an absent
    // hive return the cached empty root without parsing.
    if (it != hiveCache().end() && it->id == id)
        return it->root;
    QJsonObject root;
    if (parseHive(path, root) != Parse::Ok)
        root = QJsonObject();
    // Failed parses are cached too, under the id seen before parsing, so a broken file is parsed
    // again only after it changes.
    hiveCache().insert(path, CachedHive{id, root});
    return root;
}

mode_t hiveMode(quint32 hive) {
    // Machine settings are readable by all users; user and classes settings by their owner only.
    return hive == HKEY_LOCAL_MACHINE ? 0644 : 0600;
}

// A locked read-modify-write of one hive file.
class HiveWriter {
public:
    // An unknown hive gives an empty path, which open() refuses.
    explicit HiveWriter(quint32 hive) : m_hive(hive), m_path(cRegistry::HivePath(hive)) {}

    // Takes the lock and loads the hive fresh from disk.
    bool open() {
        if (m_path.isEmpty())
            return false;
        const QString dir = QFileInfo(m_path).absolutePath();
        if (!QFileInfo::exists(dir)) {
            if (!QDir().mkpath(dir))
                return false;
            // A newly made folder for the user or classes hive is restricted to its owner; an
            // existing folder is left as it is.
            if (m_hive != HKEY_LOCAL_MACHINE)
                QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
        // A writer killed before it wrote its name into the lock leaves one nobody can
        // check; such a lock is given up after a few seconds (a write takes milliseconds).
        m_lock->setStaleLockTime(5000);
        // Waits up to ten seconds for another writer; the lock is held until this writer is
        // destroyed, since the QLockFile is released with it.
        if (!m_lock->tryLock(10000))
            return false;
        // The hive is parsed afresh under the lock rather than taken from the cache, so changes
        // another process wrote in the meantime are kept.
        const Parse state = parseHive(m_path, m_root);
        if (state == Parse::Unreadable)
            return false; // never replace what could not even be read
        if (state == Parse::Corrupt) {
            // Keep the damaged file for the user instead of overwriting it.
            const QString aside = m_path + QStringLiteral(".corrupt");
            QFile::remove(aside);
            // The old .corrupt file is removed first so the rename can take its name.
            QFile::rename(m_path, aside);
            qWarning("Settings file %s could not be read; it was kept as %s and a new one is started.",
                     qPrintable(m_path), qPrintable(aside));
            m_root = QJsonObject();
        }
        return true;
    }

    QJsonObject& root() { return m_root; }

    bool save() {
        QJsonObject doc = m_root;
        const QByteArray data = QJsonDocument(doc).toJson(QJsonDocument::Indented);
        if (!WriteFileAtomic(m_path, data, hiveMode(m_hive), true, m_path + QStringLiteral(".tmp")))
            return false;
        QMutexLocker lock(&cacheMutex());
        // The cache takes the new file id together with the root just written, so the next read
        // does not parse the file again.
        hiveCache().insert(m_path, CachedHive{fileId(m_path), m_root});
        return true;
    }

private:
    quint32 m_hive;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QJsonObject m_root;
};

// The running program's base name, or "Bivantrol" when there is no application object or name,
// followed by ".cRegistry".
QString errorSource() {
    QString name;
    if (QCoreApplication::instance())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("Bivantrol");
    return name + QStringLiteral(".cRegistry");
}

QString hiveText(quint32 hive) {
    // Printed as a signed 32-bit number, so a handle with the top bit set appears negative.
    return QString::number(qint32(hive));
}

// Each %NAME% whose variable is set is replaced by its value; unset names stay as written, percent
// signs included. Example: with HOME set to "/home/u" and NOPE unset, "%HOME%/x%NOPE%" gives
// "/home/u/x%NOPE%".
QString expandEnvironment(const QString& text) {
    static const QRegularExpression ref(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype pos = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        auto m = it.next();
        out += text.mid(pos, m.capturedStart() - pos);
        const QString name = m.captured(1);
        if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            out += qEnvironmentVariable(name.toLocal8Bit().constData());
        else
            out += m.captured(0);
        pos = m.capturedEnd();
    }
    out += text.mid(pos);
    return out;
}

// A text is stored as expandable when a "%" is followed, one character or more
// later, by another "%": "%HOME%" is, "100%%" is not.
bool looksExpandable(const QString& text) {
    const qsizetype first = text.indexOf(QLatin1Char('%'));
    // "%HOME%": first is 0, and the search from 2 finds 5. "100%%": first is 3, and the search
    // from 5 is past the end and finds nothing.
    return first >= 0 && text.indexOf(QLatin1Char('%'), first + 2) >= 0;
}

// Signed values must fit in 32 bits and keep their bit pattern, so -1 gives 4294967295; unsigned
// values may go up to 4294967295. Doubles, strings, booleans and other types give nothing, so
// SetValue writes no DWORD for them.
std::optional<quint32> integer32(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        qint64 n = v.toLongLong();
        if (n < INT32_MIN || n > INT32_MAX)
            return std::nullopt;
        return quint32(qint32(n));
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        quint64 n = v.toULongLong();
        if (n > UINT32_MAX)
            return std::nullopt;
        return quint32(n);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// The message is composed once, as "source: description" in UTF-8, and kept with the error.
cRegistryError::cRegistryError(QString source, QString description)
    : m_source(std::move(source)), m_description(std::move(description)),
      m_what((m_source + QStringLiteral(": ") + m_description).toUtf8()) {}

QString cRegistry::HivePath(quint32 hive) {
    // BIVANTROL_REGISTRY_DIR, when set and not empty, holds all three hive files; otherwise the
    // user and classes hives go under the user's configuration folder and the machine hive under
    // /etc/xdg.
    const QString dir = qEnvironmentVariable("BIVANTROL_REGISTRY_DIR");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    switch (hive) {
    case HKEY_CURRENT_USER:
        return dir.isEmpty() ? config + QStringLiteral("/bivantrol/user.json")
                             : dir + QStringLiteral("/user.json");
    case HKEY_LOCAL_MACHINE:
        return dir.isEmpty() ? QStringLiteral("/etc/xdg/bivantrol/machine.json")
                             : dir + QStringLiteral("/machine.json");
    case HKEY_CLASSES_ROOT:
        return dir.isEmpty() ? config + QStringLiteral("/bivantrol/classes.json")
                             : dir + QStringLiteral("/classes.json");
    // Other hives have no file: Value then gives the default, KeyExists gives false, and writes
    // fail.
    default:
        return QString();
    }
}

// Each missing or malformed step, from the hive down to the entry's data, returns m_default and
// leaves m_valueType unchanged; only a fully decoded value records its type.
QVariant cRegistry::Value() {
    const QString path = HivePath(m_classKey);
    if (path.isEmpty())
        return m_default;
    auto key = findKey(currentHive(path), m_sectionKey);
    if (!key)
        return m_default;
    const QJsonObject values = key->value(kValues).toObject();
    const QString actual = findName(values, m_valueKey);
    if (actual.isNull() || !values.value(actual).isObject())
        return m_default;
    const QJsonObject entry = values.value(actual).toObject();
    auto type = typeOf(entry.value(kType));
    if (!type)
        return m_default;
    const QJsonValue data = entry.value(kData);

    QVariant result;
    switch (*type) {
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        if (!data.isDouble())
            return m_default;
        // The range is checked, but fractions are truncated; the 32-bit pattern is returned as
        // signed, so 4294967295 reads as -1.
        const double d = data.toDouble();
        if (d < 0 || d > 0xFFFFFFFFu)
            return m_default;
        result = qint32(quint32(qint64(d)));
        break;
    }
    case REG_SZ:
        if (!data.isString())
            return m_default;
        result = data.toString();
        break;
    case REG_EXPAND_SZ:
        if (!data.isString())
            return m_default;
        // Expansion happens on each read; the stored text keeps its %NAME% references.
        result = expandEnvironment(data.toString());
        break;
    case REG_MULTI_SZ: {
        if (!data.isArray())
            return m_default;
        QString joined;
        // Each string is followed by a NUL, so ["a","b"] gives "a\0b\0", four characters; a
        // non-string element adds only a NUL.
        for (const QJsonValue& s : data.toArray())
            joined += s.toString() + QChar(0);
        result = joined;
        break;
    }
    default:
        // REG_BINARY, REG_NONE and numeric types all decode the data as hexadecimal; data that is
        // not a string gives an empty array.
        result = QByteArray::fromHex(data.toString().toLatin1());
        break;
    }
    // SetValue encodes the next write by this type, so reading a value first decides how it is
    // written back.
    m_valueType = *type;
    return result;
}

// The encoding comes from m_valueType, not from the variant's own type.
void cRegistry::SetValue(const QVariant& v) {
    HiveWriter writer(m_classKey);
    auto fail = [&] {
        // The value itself is left out: it may be a password.
        throw cRegistryError(errorSource(), QStringLiteral("Failed to set registry value Key: '") +
                                                hiveText(m_classKey) + QStringLiteral("',Section: '") +
                                                m_sectionKey + QStringLiteral("',Key: '") + m_valueKey +
                                                QStringLiteral("'"));
    };
    // If the hive cannot be locked or read, this throws before anything is changed.
    if (!writer.open())
        fail();

    QJsonObject entry;
    bool written = true;
    switch (m_valueType) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        const QString text = v.toString();
        // The stored type follows the text rather than m_valueType: "%HOME%" is saved as
        // REG_EXPAND_SZ even where the value was REG_SZ, and plain text is saved as REG_SZ either
        // way.
        entry.insert(kType, QLatin1String(typeName(looksExpandable(text) ? REG_EXPAND_SZ : REG_SZ)));
        entry.insert(kData, text);
        break;
    }
    case REG_BINARY:
        // Only a QByteArray is accepted; any other variant leaves the value unwritten, with no
        // error.
        if (v.metaType().id() != QMetaType::QByteArray) {
            written = false;
            break;
        }
        entry.insert(kType, QLatin1String(typeName(REG_BINARY)));
        entry.insert(kData, QString::fromLatin1(v.toByteArray().toHex()));
        break;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        auto n = integer32(v);
        if (!n) {
            written = false;
            break;
        }
        // Both DWORD kinds are stored as REG_DWORD with the number unsigned, so -1 is saved as
        // 4294967295.
        entry.insert(kType, QLatin1String(typeName(REG_DWORD)));
        entry.insert(kData, double(*n));
        break;
    }
    // REG_MULTI_SZ, REG_NONE and numeric types are not written.
    default:
        written = false;
        break;
    }

    const QString valueName = m_valueKey;
    bool changed = false;
    // Missing keys along the section are created even when no value is written.
    modifyKey(writer.root(), splitPath(m_sectionKey), 0, [&](QJsonObject& key) {
        if (!key.contains(kKeys) && !key.contains(kValues)) {
            // A new key: it exists from now on even when no value is written.
            key.insert(kValues, QJsonObject());
            changed = true;
        }
        if (!written)
            return true;
        QJsonObject values = key.value(kValues).toObject();
        QString actual = findName(values, valueName);
        if (actual.isNull())
            actual = valueName;
        // An identical entry leaves changed false, so the file is not rewritten.
        if (values.value(actual) != QJsonValue(entry)) {
            values.insert(actual, entry);
            key.insert(kValues, values);
            changed = true;
        }
        return true;
    });
    // Nothing is saved when neither the key nor the value changed; the lock is released when the
    // writer goes out of scope.
    if (changed && !writer.save())
        fail();
    // m_current follows only a value that passed encoding; a refused type or variant leaves it as
    // it was.
    if (written)
        m_current = v;
}

// Reads through the cache, so it sees the file as it is now; an empty section names the root,
// which exists whenever the hive has a path.
bool cRegistry::KeyExists() const {
    const QString path = HivePath(m_classKey);
    return !path.isEmpty() && findKey(currentHive(path), m_sectionKey).has_value();
}

bool cRegistry::DeleteKey() {
    // The lambda throws, so the returns that use it never complete; its bool type only lets them
    // compile.
    auto fail = [&]() -> bool {
        throw cRegistryError(errorSource(), QStringLiteral("Failed to delete registry Key: '") +
                                                hiveText(m_classKey) + QStringLiteral("',Section: '") +
                                                m_sectionKey);
    };
    QStringList segs = splitPath(m_sectionKey);
    // An empty section would name the hive root, which is not deleted.
    if (segs.isEmpty())
        return fail();
    HiveWriter writer(m_classKey);
    if (!writer.open())
        return fail();
    // Checked in the freshly locked root rather than the cache, so a key that another process has
    // since given subkeys is not deleted.
    auto existing = findKey(writer.root(), m_sectionKey);
    // Like the system call it stands for, only a key without subkeys is deleted.
    if (!existing || !existing->value(kKeys).toObject().isEmpty())
        return fail();
    const QString last = segs.takeLast();
    // The parent path exists because the key was found, so modifyKey creates nothing here; the
    // removal uses the stored spelling of the last name.
    modifyKey(writer.root(), segs, 0, [&](QJsonObject& parent) {
        QJsonObject keys = parent.value(kKeys).toObject();
        keys.remove(findName(keys, last));
        parent.insert(kKeys, keys);
        return true;
    });
    // Saved unconditionally, since a removal always changes the hive.
    if (!writer.save())
        return fail();
    return true;
}
