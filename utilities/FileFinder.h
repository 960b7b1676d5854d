#pragma once
// Finding files under a folder by name (wildcards or a regular expression), by text inside
// them (in an encoding, with or without case, plain or a regular expression; binary files
// skipped unless asked), by size, date and depth, following links or not, staying on one
// file system or not.
#include "TextCodec.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace biv {

struct FindOptions {
    QString root;
    QString namePattern = QStringLiteral("*"); // wildcards; several separated by ";"
    bool nameRegex = false;
    bool nameCaseSensitive = false;
    QString text; // empty: names only
    bool textRegex = false;
    bool textCaseSensitive = true;
    TextEncoding textEncoding = TextEncoding::Utf8;
    bool searchBinary = false;
    qint64 minSize = -1; // bytes; -1: no limit
    qint64 maxSize = -1;
    QDateTime modifiedAfter; // invalid: no limit
    QDateTime modifiedBefore;
    int maxDepth = -1; // 0: the root's own entries only; -1: no limit
    bool followLinks = false;
    bool oneFileSystem = false;
    bool includeFolders = true; // folders match by name when no text is asked for
};

// Empty when the options can be used, else why not (a pattern that does not compile).
QString checkFindOptions(const FindOptions& o);

// Walks the tree; found(path) for each match as it is found. keepGoing() false stops.
// Folders that cannot be read are counted in *unreadable. False with *error when the
// options or the root cannot be used.
bool findFiles(const FindOptions& o, const std::function<bool()>& keepGoing,
               const std::function<void(const QString&)>& found, QString* error = nullptr,
               int* unreadable = nullptr);

// Whether the file holds the text (the options' text settings); false for binary files
// unless searchBinary.
bool fileContainsText(const QString& path, const FindOptions& o, const std::function<bool()>& keepGoing = {});

} // namespace biv
