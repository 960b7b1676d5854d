// The phone directory's settings as both builds read them. The first byte picks the input:
//   0: the data folder's "config" (INI): the main window's place, read as the window is made;
//      the server folder of the update window, taken as a folder and checked against the
//      data folder; then the place written back as the window closes, which must keep the
//      server folder.
//   1: the user's fonaro.conf (INI) whose key "pasta" moves the data folder.
//   2: the data folder given with --data-dir.
// Wherever the data folder comes from, it is an absolute, clean path and the files live in it.
// Both builds read their settings with the application object made, as the harness does: a value
// the settings layer stores with its type (a picture, a cursor) is made as the program would make it.
#include "../FuzzScratch.h"
#include "FonaroConfig.h"
#include "FonaroPaths.h"
#include "Maintenance.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

// A typed value in a settings file holds its own lengths, and the settings layer asks for as much
// memory as they say; when the system has not that much, the allocation fails and the value is not
// read. The sanitizer's allocator would end the process instead: it is told to fail as the system's does.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BIV_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BIV_FUZZ_ASAN)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Writes the file with a modification time of its own: the settings layer keeps files it read
// by size and time, so two inputs of one size written in the same instant would read the same.
void put(const QString& path, const char* data, size_t size) {
    static qint64 stamp = 1'000'000'000;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(data, qint64(size));
    f.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
}

// The programs' application object, made once, on the offscreen platform unless another is asked for.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "phonedir_config_fuzzer";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

void checkDataDir() {
    const QString dir = fonaro::dataDir();
    if (!QDir::isAbsolutePath(dir) || QDir::cleanPath(dir) != dir)
        __builtin_trap();
    for (const QString& file : {fonaro::configPath(), fonaro::databasePath(), fonaro::helpPath()})
        if (!file.startsWith(fonaro::dataDirSlash()) || file.size() <= fonaro::dataDirSlash().size())
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The settings are written back as the program does (a whole new file, synced to the disk).
    ensureApplication();
    QTemporaryDir& dir = biv::fuzz::ScratchDir("fonaro");
    if (size == 0 || !dir.isValid())
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    switch (data[0] % 3) {
    case 0: {
        fonaro::setDataDirOverride(QString());
        qputenv("FONARO_DIR", QFile::encodeName(dir.path()));
        put(fonaro::configPath(), rest, size - 1);
        int top = 0, left = 0;
        const fonaro::Config::Place place = fonaro::Config::position(&top, &left);
        const QString server = fonaro::Config::read("atualizacao", "servidor");
        const QString folder = fonaro::withSeparator(server);
        if (!server.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
            __builtin_trap();
        (void)fonaro::Maintenance::sameFolder(folder, fonaro::dataDir());
        // The window closes where it was put.
        if (place != fonaro::Config::Place::Kept)
            top = left = 0;
        fonaro::Config::write("posicao", "top", QString::number(top));
        fonaro::Config::write("posicao", "left", QString::number(left));
        if (fonaro::Config::read("atualizacao", "servidor") != server)
            __builtin_trap();
        break;
    }
    case 1:
        fonaro::setDataDirOverride(QString());
        qunsetenv("FONARO_DIR");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        QDir().mkpath(dir.filePath(QStringLiteral("fonaro")));
        put(dir.filePath(QStringLiteral("fonaro/fonaro.conf")), rest, size - 1);
        checkDataDir();
        break;
    default:
        fonaro::setDataDirOverride(QString::fromLocal8Bit(rest, qsizetype(size - 1)));
        checkDataDir();
        fonaro::setDataDirOverride(QString());
        break;
    }
    return 0;
}
