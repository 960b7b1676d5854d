/*
 * Works out the data folder and the paths of the files in it, creates that folder on first start
 * and puts the shipped help page there. Every path function calls dataDir() afresh, so a later
 * setDataDirOverride() changes all of them at once. The override, $FONARO_DIR and the "pasta"
 * setting pass through clean(); the default location does not. ensureDataDir() calls installHelp()
 * only when it has just made the folder. installHelp() writes the page to a temporary file in the
 * target folder and then publishes it under its name without ever replacing a file that is already
 * there.
 */
#include "FonaroPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The resources live in a static library: register them before the first use.
static void initResources() {
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this wrapper stands
    // before namespace fonaro.
    Q_INIT_RESOURCE(fonaro);
}

namespace fonaro {

// Empty means no override; every dataDir() call reads it, so it takes effect for paths computed
// after it is set.
static QString g_override;

void setDataDirOverride(const QString& dir) {
    g_override = dir;
}

static QString clean(const QString& dir) {
    QString d = QDir::cleanPath(QDir::fromNativeSeparators(dir));
    // A relative folder is resolved against the current directory at call time, so "x/../y"
    // becomes <current>/y.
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
    // Taken as Qt returns it, without clean().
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
    // Owner-only access (0700) is set only on a folder this call created; an existing folder keeps
    // its mode.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The result is ignored: a help page that cannot be written does not stop the start.
    installHelp(nullptr);
    return true;
}

static bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

bool installHelp(QString* error) {
    const QString path = helpPath();
    const QFileInfo target(path);
    // Whatever stands under the page's name is the user's, a dangling link included.
    if (target.exists() || target.isSymLink())
        return true;
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        return fail(error, QString("Não foi possível criar o diretório %1").arg(folder));
    initResources();
    QFile src(":/fonaro/ajuda.htm");
    if (!src.open(QIODevice::ReadOnly))
        return fail(error, src.errorString());
    const QByteArray page = src.readAll();

    // The temporary file sits in the page's own folder, so the link or rename below stays within
    // one file system.
    QTemporaryFile tmp(folder + "/.ajuda.htm.XXXXXX");
    if (!tmp.open())
        return fail(error, tmp.errorString());
    // QTemporaryFile makes owner-only files, so the page is opened to readers (0644), and fsync
    // puts the bytes on disk before the page gets its final name.
    if (tmp.write(page) != page.size() || !tmp.flush() || ::fchmod(tmp.handle(), 0644) != 0 ||
        ::fsync(tmp.handle()) != 0)
        return fail(error, QString::fromLocal8Bit(strerror(errno)));
    const QByteArray from = QFile::encodeName(tmp.fileName()), to = QFile::encodeName(path);
    // A link publishes the finished page and, unlike a rename, never replaces one that
    // appeared meanwhile; file systems without hard links take a rename that does not replace.
    if (::link(from.constData(), to.constData()) == 0 || errno == EEXIST)
        return true;
    // After a successful link, tmp's destructor removes only the temporary name and the page
    // stays. After this rename the temporary name is already gone, so auto-removal is turned off.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        tmp.setAutoRemove(false);
        return true;
    }
    // Another page took the name between the checks; it is kept and counted as success.
    if (errno == EEXIST)
        return true;
    return fail(error, QString("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
}

const QStringList& databaseFileSet() {
    static const QStringList set{"dados.db"};
    return set;
}

QString displayName(const QString& fileName) {
    if (fileName.isEmpty())
        return fileName;
    // Only the first character is raised: "dados.db" gives "Dados.db".
    return fileName.left(1).toUpper() + fileName.mid(1);
}

QString withSeparator(const QString& path) {
    // An empty path stays empty rather than becoming "/".
    if (path.isEmpty() || path.endsWith('/') || path.endsWith('\\'))
        return path;
    return path + "/";
}

} // namespace fonaro
