/*
 * Finds the next or previous match of a literal or regular-expression pattern in a file read
 * through cFileWindow, one decoded line at a time via cLineMap. Each match is turned back into a
 * file byte position and byte length, so callers can highlight and scroll by bytes.
 */
#include "TextSearch.h"

#include "FileWindow.h"

#include <QRegularExpression>

namespace biv {

TextSearchHit findText(cFileWindow& file, TextEncoding e, qint64 firstByte, const TextSearchOptions& o,
                       qint64 from, bool forward, const std::function<bool(qint64)>& progress) {
    TextSearchHit none;
    if (o.pattern.isEmpty())
        return none;
    // Plain text is escaped so every character matches literally; matching ignores case unless
    // caseSensitive is set.
    QRegularExpression re(o.regex ? o.pattern : QRegularExpression::escape(o.pattern),
                          o.caseSensitive ? QRegularExpression::NoPatternOption
                                          : QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid()) {
        none.error = QStringLiteral("The regular expression is not valid: %1").arg(re.errorString());
        return none;
    }
    re.optimize();
    const cLineMap lines(file, e, firstByte);
    const qint64 size = file.size();
    from = qBound(firstByte, from, size);
    qint64 scanned = 0;
    // Backward starts on the line that holds the byte just before from. For example, with from 100
    // it starts on the line holding byte 99, so a match that starts at 100 itself is never
    // returned.
    qint64 start = lines.lineStart(forward ? from : qMax(firstByte, from - 1));
    int tick = 0;
    while (true) {
        const qint64 end = lines.nextLine(start);
        if (end <= start)
            break;
        const QString text = lines.lineText(start, end);
        TextSearchHit best;
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Empty matches are skipped; a pattern such as "a*" would otherwise hit at every
            // position.
            if (m.capturedLength() == 0)
                continue;
            // capturedStart counts QChars of the decoded line; encodedLength turns that prefix
            // back into bytes, so pos is a byte offset in the file.
            const qint64 pos = start + encodedLength(text, m.capturedStart(), e);
            // Forward takes the first match at or after from. Backward overwrites best with each
            // match before from and stops at the first one at or past it, which leaves the last
            // match before from.
            if (forward ? pos >= from : pos < from) {
                best.pos = pos;
                best.length = encodedLength(text, m.capturedEnd(), e) - (pos - start);
                if (forward)
                    break;
            } else if (!forward) {
                break;
            }
        }
        if (best.pos >= 0)
            return best;
        scanned += end - start;
        // Progress is reported every 256 lines with the bytes scanned so far; a false answer ends
        // the search with no hit.
        if (progress && ++tick % 256 == 0 && !progress(scanned))
            return none;
        if (forward) {
            if (end >= size)
                break;
            start = end;
        } else {
            // Backward stops after the line starting at firstByte, so bytes before firstByte are
            // never searched.
            if (start <= firstByte)
                break;
            start = lines.previousLine(start);
        }
    }
    return none;
}

} // namespace biv
