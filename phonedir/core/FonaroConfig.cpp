#include "FonaroConfig.h"

#include "FonaroPaths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>

namespace fonaro {

namespace {

// The settings layer tells of a format error only the QSettings that first reads a file; those
// made later share that reading and say nothing. A damaged file is remembered by its path, size
// and time of change, so that every write sees it.
QString fileStamp(const QString& path) {
    const QFileInfo fi(path);
    return path + '|' + QString::number(fi.size()) + '|' +
           QString::number(fi.lastModified().toMSecsSinceEpoch());
}

bool damaged(const QSettings& s, const QString& path) {
    static QMutex lock;
    static QHash<QString, QString> files; // path -> the stamp it had when found damaged
    const QMutexLocker locker(&lock);
    const QString stamp = fileStamp(path);
    if (s.status() == QSettings::FormatError)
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
