// Files of ours that other programs or people can write: the settings hives and the
// shortcut files (.url, .desktop). The first byte picks the reader; the rest is the file.
#include "paths/mmFile.h"
#include "registry/cRegistry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Removed when the process ends, as libFuzzer's fork mode ends each job.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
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

void readHive(const QByteArray& bytes) {
    replace(cRegistry::HivePath(HKEY_CURRENT_USER), bytes);
    static const char* const keys[] = {"SOFTWARE\\Bivantrol\\Config",
                                       "SOFTWARE\\Bivantrol\\Config\\Email Accounts", "a\\b\\c", ""};
    static const char* const names[] = {"", "Left", "ShowHidden", "x"};
    try {
        for (const char* key : keys) {
            for (const char* name : names) {
                cRegistry r;
                r.SetClassKey(HKEY_CURRENT_USER);
                r.SetSectionKey(QString::fromLatin1(key));
                r.SetValueKey(QString::fromLatin1(name));
                r.SetDefault(QStringLiteral("d"));
                (void)r.Value();
                (void)r.KeyExists();
            }
        }
        // A write reads the hive again under its lock and must keep or replace it whole.
        cRegistry w;
        w.SetClassKey(HKEY_CURRENT_USER);
        w.SetSectionKey(QStringLiteral("SOFTWARE\\Bivantrol\\Config"));
        w.SetValueKey(QStringLiteral("Left"));
        w.SetValueType(REG_SZ);
        w.SetValue(QStringLiteral("/home"));
    } catch (const cRegistryError&) {
        // Raised for unwritable hives: the documented way of failing.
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
