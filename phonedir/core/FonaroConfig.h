#pragma once
// The settings file "config" of the data folder, an INI file with the sections
// [posicao] (top, left of the main window) and [atualizacao] (servidor).
#include <QString>

namespace fonaro {

class Config {
public:
    // Reads a key as text; empty when missing.
    static QString read(const QString& section, const QString& key);
    // Writes a key; the file is replaced atomically. A file with a format error is left as it
    // is (nothing is written).
    static void write(const QString& section, const QString& key, const QString& value);

    // The main window's place as kept in [posicao]: Missing when top or left is absent or empty
    // (the window is centred), NotANumber when either is no whole number (the window stays
    // where it was made), else Kept, with both.
    enum class Place { Missing, NotANumber, Kept };
    static Place position(int* top, int* left);
};

} // namespace fonaro
