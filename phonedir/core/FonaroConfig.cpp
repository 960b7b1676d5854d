#include "FonaroConfig.h"

#include "FonaroPaths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>

namespace fonaro {

namespace {

// The settings layer reads a file's sections only when a key of theirs is asked for, and some
// files read differently then: after "[atualizacao]" a stray "[atualizacao/]" makes "servidor"
// read as nothing until every key has been read. So every key is read first, and each value
// reads as the whole file says. A file with a format error (told only to the QSettings that
// first reads it, once it has read the section at fault) or with a key whose value cannot be
// read is damaged; it is remembered by its path, size and time of change, so every write sees it.
QString fileStamp(const QString& path) {
    const QFileInfo fi(path);
    return path + '|' + QString::number(fi.size()) + '|' +
           QString::number(fi.lastModified().toMSecsSinceEpoch());
}

bool damaged(const QSettings& s, const QString& path) {
    static QMutex lock;
    static QHash<QString, QString> files; // path -> the stamp it had when found damaged
    const QMutexLocker locker(&lock);
    const QStringList keys = s.allKeys();
    bool whole = s.status() != QSettings::FormatError;
    for (const QString& key : keys)
        whole = whole && s.value(key).isValid();
    const QString stamp = fileStamp(path);
    if (!whole)
        files.insert(path, stamp);
    return files.value(path) == stamp;
}

} // namespace

QString Config::read(const QString& section, const QString& key) {
    const QString path = configPath();
    QSettings s(path, QSettings::IniFormat);
    (void)damaged(s, path);
    return s.value(section + "/" + key).toString();
}

Config::Place Config::position(int* top, int* left) {
    const QString t = read("posicao", "top"), l = read("posicao", "left");
    if (t.isEmpty() || l.isEmpty())
        return Place::Missing;
    bool okTop = false, okLeft = false;
    const int y = t.trimmed().toInt(&okTop), x = l.trimmed().toInt(&okLeft);
    if (!okTop || !okLeft)
        return Place::NotANumber;
    *top = y;
    *left = x;
    return Place::Kept;
}

void Config::write(const QString& section, const QString& key, const QString& value) {
    const QString path = configPath();
    QSettings s(path, QSettings::IniFormat);
    // A file that could not be read whole is left as it stands: written back, it would keep only
    // what was understood of it, and values that read one way before could read another after.
    if (damaged(s, path))
        return;
    s.setValue(section + "/" + key, value);
    s.sync();
}

} // namespace fonaro
