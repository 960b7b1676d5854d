#pragma once
// Text encodings of the viewer: which one a file is in, bytes to text, and the line
// structure of a file read by windows (lines are found around a position, never by
// reading the whole file).
#include <QByteArray>
#include <QString>

namespace biv {

class cFileWindow;

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Latin1, Cp1252 };

QString encodingName(TextEncoding e);
// Bytes per code unit: 2 for UTF-16, else 1.
int encodingUnit(TextEncoding e);

struct DetectedText {
    TextEncoding encoding = TextEncoding::Utf8;
    int bomLength = 0;   // bytes of the byte-order mark at the start
    bool binary = false; // NUL bytes without a UTF-16 mark: better shown as hex
};
// From the first bytes of a file: a byte-order mark decides; else valid UTF-8 is UTF-8
// and anything else is Windows-1252 (Latin-1 with the printable 0x80-0x9F range).
DetectedText detectEncoding(const QByteArray& head);

QString decodeText(const QByteArray& bytes, TextEncoding e);
// How many bytes the first chars characters of text take in the encoding.
qint64 encodedLength(const QString& text, qsizetype chars, TextEncoding e);

// Lines of a file. A line ends after its line feed; a line longer than MaxLineBytes is
// cut there (a binary or minified file still scrolls line by line).
class cLineMap {
public:
    static constexpr qint64 MaxLineBytes = 16 * 1024;
    cLineMap(cFileWindow& file, TextEncoding e, qint64 firstByte);
    qint64 firstByte() const { return m_first; }
    // The start of the line after the one that starts at pos (file size at the end).
    qint64 nextLine(qint64 pos) const;
    // The start of the line before the one that starts at pos.
    qint64 previousLine(qint64 pos) const;
    // The start of the line that holds pos.
    qint64 lineStart(qint64 pos) const;
    // The line's text without its line break.
    QString lineText(qint64 start, qint64 end) const;

private:
    qint64 align(qint64 pos) const;
    cFileWindow& m_file;
    TextEncoding m_enc;
    qint64 m_first;
    int m_unit;
};

} // namespace biv
