#include "FonaroConfig.h"

#include "FonaroPaths.h"

#include <QSettings>

namespace fonaro {

QString Config::read(const QString& section, const QString& key) {
    QSettings s(configPath(), QSettings::IniFormat);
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
    QSettings s(configPath(), QSettings::IniFormat);
    s.setValue(section + "/" + key, value);
    s.sync();
}

} // namespace fonaro
