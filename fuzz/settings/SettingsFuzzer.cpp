// Files of ours that other programs or people can write: the settings hives and the
// shortcut files (.url, .desktop). The first byte picks the reader; the rest is the file.
// Every value a hive holds is read by its key and name, as the program reads its settings;
// then a setting is written, which must keep every other value as it was.
#include "../FuzzScratch.h"
#include "paths/mmFile.h"
#include "registry/cRegistry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Removed when the process ends, as libFuzzer's fork mode ends each job.
QTemporaryDir& scratch() {
    static QTemporaryDir& dir = biv::fuzz::ScratchDir("settings");
    static const bool ready = [] {
        // A damaged hive is reported with a warning each time: quiet while fuzzing.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        qputenv("BIVANTROL_REGISTRY_DIR", dir.path().toLocal8Bit());
        return true;
    }();
    (void)ready;
    return dir;
}

// A fresh file each run (a new inode), so no cached parse of the last input is reused.
void replace(const QString& path, const QByteArray& bytes) {
    const QString tmp = path + QStringLiteral(".new");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(bytes);
    f.close();
    ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData());
}

struct Setting {
    QString key, name;
    QVariant value;
    qint32 type = 0;
};

QVariant read(const QString& key, const QString& name, qint32* type = nullptr) {
    cRegistry r;
    r.SetClassKey(HKEY_CURRENT_USER);
    r.SetSectionKey(key);
    r.SetValueKey(name);
    r.SetValueType(REG_NONE);
    r.SetDefault(QStringLiteral("(none)"));
    const QVariant v = r.Value();
    if (type)
        *type = r.ValueType();
    (void)r.KeyExists();
    return v;
}

// The values of a key and of the keys below it, by the key paths the program would use.
void collect(const QJsonObject& node, const QString& path, QList<Setting>* out) {
    const QJsonObject values = node.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end() && out->size() < 256; ++it)
        out->append({path, it.key(), {}, 0});
    const QJsonObject keys = node.value(QStringLiteral("keys")).toObject();
    for (auto it = keys.begin(); it != keys.end() && out->size() < 256; ++it)
        if (it->isObject())
            collect(it->toObject(), path.isEmpty() ? it.key() : path + QLatin1Char('\\') + it.key(), out);
}

bool sameKey(const QString& a, const QString& b) {
    return a.split(QLatin1Char('\\'), Qt::SkipEmptyParts)
               .join(QLatin1Char('\\'))
               .compare(b.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\')),
                        Qt::CaseInsensitive) == 0;
}

void readHive(const QByteArray& bytes) {
    replace(cRegistry::HivePath(HKEY_CURRENT_USER), bytes);
    // The values the hive holds, and some the program reads whether or not they are there.
    QList<Setting> settings;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const bool whole = error.error == QJsonParseError::NoError && doc.isObject();
    if (whole)
        collect(doc.object(), QString(), &settings);
    for (const char* key : {"SOFTWARE\\Bivantrol\\Config", "SOFTWARE\\Bivantrol\\Config\\Email Accounts", ""})
        for (const char* name : {"", "Left", "ShowHidden"})
            settings.append({QString::fromLatin1(key), QString::fromLatin1(name), {}, 0});
    for (Setting& s : settings)
        s.value = read(s.key, s.name, &s.type);
    const QString key = QStringLiteral("SOFTWARE\\Bivantrol\\Config"), name = QStringLiteral("Left");
    try {
        // A write reads the hive again under its lock and must keep or replace it whole.
        cRegistry w;
        w.SetClassKey(HKEY_CURRENT_USER);
        w.SetSectionKey(key);
        w.SetValueKey(name);
        w.SetValueType(REG_SZ);
        w.SetValue(QStringLiteral("/home"));
    } catch (const cRegistryError&) {
        return; // raised for unwritable hives: the documented way of failing
    }
    if (read(key, name) != QVariant(QStringLiteral("/home")))
        __builtin_trap();
    // A damaged hive is set aside and a new one started; a whole one keeps every other value.
    if (!whole)
        return;
    for (const Setting& s : std::as_const(settings)) {
        if (sameKey(s.key, key) && s.name.compare(name, Qt::CaseInsensitive) == 0)
            continue;
        qint32 type = 0;
        if (read(s.key, s.name, &type) != s.value || type != s.type)
            __builtin_trap();
    }
}

void readShortcut(const QByteArray& bytes, bool desktop) {
    const QString path = scratch().filePath(desktop ? QStringLiteral("s.desktop") : QStringLiteral("s.url"));
    replace(path, bytes);
    (void)IsUrlShortcut(path);
    (void)ReadUrlShortcut(path);
    (void)ReadTextFile(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || !scratch().isValid())
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        readHive(bytes);
        break;
    case 1:
        readShortcut(bytes, false);
        break;
    default:
        readShortcut(bytes, true);
        break;
    }
    return 0;
}
