#pragma once
// Scrambling of stored passwords (FTP site file, mail accounts). The stored form is a
// file format: what one copy of the program stores, any other reads back with the
// same key. This is obfuscation, not encryption: the files that hold scrambled
// passwords are kept private (mode 0600) by their writers.
//
// There is no key in force for the whole process: every store passes the key it
// keeps its passwords under (the built-in one unless its own settings name another),
// so that one store's setting never changes how another store's passwords read.
#include <QString>

// The stored form of a password: four characters, each a code from 1 to 127, per
// byte of the password's UTF-8 form. An empty password gives an empty text.
QString ScramblePassword(const QString& password, const QString& key);
// The password of a stored form.
QString UnscramblePassword(const QString& stored, const QString& key);
// The same with the built-in key.
QString ScramblePassword(const QString& password);
QString UnscramblePassword(const QString& stored);
// XOR of each character with the key character after it (round the key); a character
// equal to its key character stays. Its own inverse on texts without NUL.
QString ApplyKey(const QString& text, const QString& key);

// The built-in key: seven digits, a hyphen, six digits.
QString DefaultScrambleKey();
// Why a key cannot be used, or an empty text when it can. A key must be ASCII without
// control characters, and no character of it may turn a character of a scrambled text
// into CR, LF or NUL: scrambled passwords sit in records whose fields are split at
// line ends.
QString ScrambleKeyProblem(const QString& key);
