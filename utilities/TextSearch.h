#pragma once
// Search in a file read by windows, line by line, forward or back from a byte position.
#include "TextCodec.h"

#include <QString>

#include <functional>

namespace biv {

class cFileWindow;

struct TextSearchOptions {
    QString pattern;
    bool caseSensitive = false;
    bool regex = false;
};

struct TextSearchHit {
    qint64 pos = -1;   // byte of the match's first character; -1: none
    qint64 length = 0; // bytes
    QString error;     // set when the pattern is not a valid regular expression
};

// Forward: the first match that starts at or after from; back: the last one that starts
// before from. progress(bytesScanned) is called now and then; returning false stops the
// search (no hit).
TextSearchHit findText(cFileWindow& file, TextEncoding e, qint64 firstByte, const TextSearchOptions& o,
                       qint64 from, bool forward, const std::function<bool(qint64)>& progress = {});

} // namespace biv
