#pragma once
// Scrambling of stored passwords (FTP site file, mail accounts). The stored form is a
// file format: what one copy of the program stores, any other reads back with the
// same key. This is obfuscation, not encryption: the files that hold scrambled
// passwords are kept private (mode 0600) by their writers.
#include <QString>

// The stored form of a password: four characters, each a code from 1 to 127, per
// byte of the password's UTF-8 form. An empty password gives an empty text.
QString ScramblePassword(const QString& password);
// The password of a stored form.
QString UnscramblePassword(const QString& stored);
// XOR of each character with the key character after it (round the key); a character
// equal to its key character stays. Its own inverse on texts without NUL.
QString ApplyKey(const QString& text, const QString& key);

// The key in force. It is a setting: the default is the built-in key, and the host
// replaces it with the stored setting at start. A key must be non-empty ASCII without
// NUL; SetScrambleKey refuses anything else (and an empty text restores the default).
QString ScrambleKey();
bool SetScrambleKey(const QString& key);
QString DefaultScrambleKey();
