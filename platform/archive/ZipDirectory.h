#pragma once
// A reader of a ZIP archive's central directory, for what libarchive does not hand
// out per entry: the stored CRC, the packed size and the method.
#include <QHash>
#include <QString>
#include <QtGlobal>

class QIODevice;

namespace biv::arc {

struct ZipDirEntry {
    quint32 crc = 0;
    quint64 packed = 0;
    quint64 original = 0;
    quint16 method = 0;
};

// Cleaned entry name (no trailing "/") -> its directory record; empty when the
// directory cannot be read.
QHash<QString, ZipDirEntry> ReadZipDirectory(QIODevice& dev);

QString ZipMethodText(quint16 method);

} // namespace biv::arc
