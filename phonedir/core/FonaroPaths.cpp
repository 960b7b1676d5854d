#include "FonaroPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

// The resources live in a static library: register them before the first use.
static void initResources() {
    Q_INIT_RESOURCE(fonaro);
}

namespace fonaro {

static QString g_override;

void setDataDirOverride(const QString& dir) {
    g_override = dir;
}

static QString clean(const QString& dir) {
    QString d = QDir::cleanPath(QDir::fromNativeSeparators(dir));
    if (QDir::isRelativePath(d))
        d = QDir::cleanPath(QDir::current().absoluteFilePath(d));
    return d;
}

QString dataDir() {
    if (!g_override.isEmpty())
        return clean(g_override);
    const QString env = qEnvironmentVariable("FONARO_DIR");
    if (!env.isEmpty())
        return clean(env);
    const QString conf =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/fonaro/fonaro.conf";
    if (QFileInfo::exists(conf)) {
        const QString set = QSettings(conf, QSettings::IniFormat).value("pasta").toString();
        if (!set.isEmpty())
            return clean(set);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/fonaro";
}

QString dataDirSlash() {
    return dataDir() + "/";
}
QString configPath() {
    return dataDir() + "/config";
}
QString helpPath() {
    return dataDir() + "/ajuda/ajuda.htm";
}
QString databasePath() {
    return dataDir() + "/dados.db";
}

bool ensureDataDir(QString* error) {
    const QString dir = dataDir();
    if (QFileInfo(dir).isDir())
        return true;
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QString("Não foi possível criar o diretório %1").arg(dir);
        return false;
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A fresh installation gets the help page; a user who removes it later is not overruled.
    QDir().mkpath(dir + "/ajuda");
    initResources();
    QFile src(":/fonaro/ajuda.htm");
    QSaveFile dst(helpPath());
    if (src.open(QIODevice::ReadOnly) && dst.open(QIODevice::WriteOnly)) {
        dst.write(src.readAll());
        dst.commit();
    }
    return true;
}

const QStringList& databaseFileSet() {
    static const QStringList set{"dados.db"};
    return set;
}

QString displayName(const QString& fileName) {
    if (fileName.isEmpty())
        return fileName;
    return fileName.left(1).toUpper() + fileName.mid(1);
}

QString withSeparator(const QString& path) {
    if (path.isEmpty() || path.endsWith('/') || path.endsWith('\\'))
        return path;
    return path + "/";
}

} // namespace fonaro
