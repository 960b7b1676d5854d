#pragma once
// Typed key/value settings store with hives, key paths and value names.
//
// Each hive is one JSON file of nested keys holding typed values:
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/bivantrol/user.json (mode 0600)
//   HKEY_LOCAL_MACHINE  /etc/xdg/bivantrol/machine.json
//   HKEY_CLASSES_ROOT   $XDG_CONFIG_HOME/bivantrol/classes.json (mode 0600)
// BIVANTROL_REGISTRY_DIR moves all three into one folder. Key and value names
// match without regard to case and keep the case they were created with. Writes
// replace the file atomically under a lock file, so a crash or kill during a write
// leaves the previous hive intact, and several processes may share a hive.
//
// Usage: set ClassKey, SectionKey, ValueKey, ValueType, then either set Default
// and read Value(), or call SetValue(). Errors are raised as cRegistryError.
#include <QString>
#include <QVariant>
#include <exception>

inline constexpr quint32 HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr quint32 HKEY_CURRENT_USER = 0x80000001u;
inline constexpr quint32 HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr qint32 REG_NONE = 0;
inline constexpr qint32 REG_SZ = 1;
inline constexpr qint32 REG_EXPAND_SZ = 2;
inline constexpr qint32 REG_BINARY = 3;
inline constexpr qint32 REG_DWORD = 4;
inline constexpr qint32 REG_DWORD_BIG_ENDIAN = 5;
inline constexpr qint32 REG_MULTI_SZ = 7;

// The error raised by cRegistry. Its texts name where a value lives, never the value.
class cRegistryError : public std::exception {
public:
    cRegistryError(QString source, QString description);
    static constexpr int ErrorNumber = 26001;
    int Number() const { return ErrorNumber; }
    const QString& Source() const { return m_source; }
    const QString& Description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_source;
    QString m_description;
    QByteArray m_what;
};

class cRegistry {
public:
    cRegistry() = default;

    quint32 ClassKey() const { return m_classKey; }
    void SetClassKey(quint32 hive) { m_classKey = hive; }
    const QString& SectionKey() const { return m_sectionKey; }
    void SetSectionKey(const QString& key) { m_sectionKey = key; }
    // The value name; an empty name is the key's default value.
    const QString& ValueKey() const { return m_valueKey; }
    void SetValueKey(const QString& name) { m_valueKey = name; }
    // The type to write; a successful read sets it to the type found.
    qint32 ValueType() const { return m_valueType; }
    void SetValueType(qint32 type) { m_valueType = type; }
    const QVariant& Default() const { return m_default; }
    void SetDefault(const QVariant& v) { m_default = v; }

    // Reads the value: REG_DWORD (and big-endian) as qint32, REG_SZ and REG_EXPAND_SZ
    // as QString (the latter with %NAME% references to environment variables expanded), REG_MULTI_SZ
    // as one QString with each text followed by NUL, everything else as QByteArray.
    // A missing hive, key or value gives Default().
    QVariant Value();
    // Writes the value by ValueType (see the .cpp for the conversions). Creates the
    // key path as needed; raises cRegistryError when the hive cannot be written.
    // A value that does not suit the type writes nothing and raises nothing.
    void SetValue(const QVariant& v);

    // True when the key SectionKey exists in the hive ClassKey.
    bool KeyExists() const;
    // Deletes the key SectionKey (it must exist and have no subkeys); raises
    // cRegistryError on failure.
    bool DeleteKey();

    // The file that holds a hive ("" for an unknown hive).
    static QString HivePath(quint32 hive);

private:
    quint32 m_classKey = HKEY_CURRENT_USER;
    QString m_sectionKey;
    QString m_valueKey;
    QVariant m_current;
    QVariant m_default;
    qint32 m_valueType = REG_SZ;
};
