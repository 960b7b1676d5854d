#include "FonaroConfig.h"

#include "FonaroPaths.h"

#include <QSettings>

namespace fonaro {

QString Config::read(const QString& section, const QString& key) {
    QSettings s(configPath(), QSettings::IniFormat);
    return s.value(section + "/" + key).toString();
}

void Config::write(const QString& section, const QString& key, const QString& value) {
    QSettings s(configPath(), QSettings::IniFormat);
    s.setValue(section + "/" + key, value);
    s.sync();
}

} // namespace fonaro
