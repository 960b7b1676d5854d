#pragma once
// A reader of ARJ archive headers (main header, then one local header per entry),
// enough to list an archive and check it; the entries' data is skipped, not read.
#include "archive/ArcInfo.h"

#include <QByteArray>
#include <QList>

class QIODevice;

namespace biv::arc {

struct HeaderListing {
    bool ok = false;   // the whole chain of headers was read and checked
    int error = ErrOk; // the result code when not ok
    QString message;   // what went wrong, for the output text
    QList<ArcInfo> entries;
    QList<QByteArray> rawNames; // the names as stored, one per entry
};

HeaderListing ReadArjHeaders(QIODevice& dev);

} // namespace biv::arc
