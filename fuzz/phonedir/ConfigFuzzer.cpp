// The phone directory's INI files: the data folder's "config" and the user's
// fonaro.conf that may move the data folder. The first byte picks the file.
#include "FonaroConfig.h"
#include "FonaroPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

void put(const QString& path, const char* data, size_t size) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data, qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (size == 0 || !dir.isValid())
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    if (data[0] % 2 == 0) {
        qputenv("FONARO_DIR", QFile::encodeName(dir.path()));
        put(fonaro::configPath(), rest, size - 1);
        for (const char* key : {"posicao/top", "posicao/left", "atualizacao/servidor"}) {
            const QString k = QString::fromLatin1(key);
            (void)fonaro::Config::read(k.section(QLatin1Char('/'), 0, 0), k.section(QLatin1Char('/'), 1));
        }
    } else {
        qunsetenv("FONARO_DIR");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        QDir().mkpath(dir.filePath(QStringLiteral("fonaro")));
        put(dir.filePath(QStringLiteral("fonaro/fonaro.conf")), rest, size - 1);
        (void)fonaro::dataDir();
        (void)fonaro::configPath();
    }
    return 0;
}
