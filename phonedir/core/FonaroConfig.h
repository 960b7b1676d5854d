#pragma once
// The settings file "config" of the data folder, an INI file with the sections
// [posicao] (top, left of the main window) and [atualizacao] (servidor).
#include <QString>

namespace fonaro {

class Config {
public:
    // Reads a key as text; empty when missing.
    static QString read(const QString& section, const QString& key);
    // Writes a key; the file is replaced atomically.
    static void write(const QString& section, const QString& key, const QString& value);
};

} // namespace fonaro
