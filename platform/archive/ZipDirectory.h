#pragma once
// A reader of a ZIP archive's central directory, for what libarchive does not hand
// out per entry: the stored CRC, the packed size and the method.
#include "archive/ArcInfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>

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

enum class ZipListing { Listed, NotHandled, Cancelled };
// Lists a ZIP archive from its central directory and local headers alone, in one pass over
// the mapped file, with what the seeking libarchive reader gives for each entry (its order by
// local header, names, types, modes, sizes, times) and what the directory adds (packed size,
// CRC, method). NotHandled when the archive holds anything that reader would read otherwise
// or that does not add up (a prefix, extra fields it interprets further, undecodable names,
// headers that disagree): the caller then lists it through libarchive. cancelled is asked now
// and then.
ZipListing ListZipDirectory(const QString& path, QList<ArcInfo>* entries,
                            const std::function<bool()>& cancelled);

} // namespace biv::arc
