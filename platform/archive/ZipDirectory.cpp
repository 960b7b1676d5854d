#include "archive/ZipDirectory.h"

#include "archive/ArcNames.h"

#include <QIODevice>
#include <QtEndian>

namespace biv::arc {

namespace {


constexpr qint64 kMaxDirectory = 256LL * 1024 * 1024;

} // namespace

QString ZipMethodText(quint16 method) {
    switch (method) {
    case 0:
        return QStringLiteral("stored");
    case 8:
        return QStringLiteral("deflated");
    case 9:
        return QStringLiteral("deflat64");
    case 12:
        return QStringLiteral("bzip2");
    case 14:
        return QStringLiteral("lzma");
    case 93:
        return QStringLiteral("zstd");
    case 95:
        return QStringLiteral("xz");
    case 99:
        return QStringLiteral("aes");
    default:
        return QStringLiteral("method%1").arg(method);
    }
}

QHash<QString, ZipDirEntry> ReadZipDirectory(QIODevice& dev) {
    QHash<QString, ZipDirEntry> out;
    const qint64 size = dev.size();
    if (size < 22)
        return out;
    // The end record lies in the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
    const qint64 tailStart = qMax<qint64>(0, size - 65557);
    if (!dev.seek(tailStart))
        return out;
    const QByteArray tail = dev.read(size - tailStart);
    int eocd = -1;
    for (int i = tail.size() - 22; i >= 0; --i)
        if (tail.at(i) == 'P' && tail.at(i + 1) == 'K' && tail.at(i + 2) == 5 && tail.at(i + 3) == 6) {
            eocd = i;
            break;
        }
    if (eocd < 0)
        return out;
    const auto* e = reinterpret_cast<const uchar*>(tail.constData()) + eocd;
    quint64 count = qFromLittleEndian<quint16>(e + 10);
    quint64 dirSize = qFromLittleEndian<quint32>(e + 12);
    quint64 dirOffset = qFromLittleEndian<quint32>(e + 16);
    const qint64 eocdPos = tailStart + eocd;
    qint64 dirEnd = eocdPos; // where the directory ends: at the end record, or at the Zip64 one
    // Zip64: the locator just before the end record points to the Zip64 end record.
    if ((count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) && eocd >= 20) {
        const auto* loc = e - 20;
        if (qFromLittleEndian<quint32>(loc) == 0x07064b50) {
            const quint64 at = qFromLittleEndian<quint64>(loc + 8);
            if (at < static_cast<quint64>(size) && dev.seek(static_cast<qint64>(at))) {
                const QByteArray z = dev.read(56);
                const auto* zp = reinterpret_cast<const uchar*>(z.constData());
                if (z.size() == 56 && qFromLittleEndian<quint32>(zp) == 0x06064b50) {
                    count = qFromLittleEndian<quint64>(zp + 32);
                    dirSize = qFromLittleEndian<quint64>(zp + 40);
                    dirOffset = qFromLittleEndian<quint64>(zp + 48);
                    dirEnd = static_cast<qint64>(at);
                }
            }
        }
    }
    if (dirSize > static_cast<quint64>(kMaxDirectory) || dirOffset + dirSize > static_cast<quint64>(size))
        return out;
    // Self-extracting archives have data in front: the directory then sits that much later.
    qint64 shift = 0;
    if (dirOffset + dirSize < static_cast<quint64>(dirEnd) && count != 0xFFFF)
        shift = dirEnd - static_cast<qint64>(dirOffset + dirSize);
    if (!dev.seek(static_cast<qint64>(dirOffset) + shift))
        return out;
    const QByteArray dir = dev.read(static_cast<qint64>(dirSize));
    const auto* p = reinterpret_cast<const uchar*>(dir.constData());
    qsizetype pos = 0;
    for (quint64 n = 0; n < count && pos + 46 <= dir.size(); ++n) {
        if (qFromLittleEndian<quint32>(p + pos) != 0x02014b50)
            break;
        const uchar* h = p + pos;
        ZipDirEntry d;
        d.method = qFromLittleEndian<quint16>(h + 10);
        d.crc = qFromLittleEndian<quint32>(h + 16);
        d.packed = qFromLittleEndian<quint32>(h + 20);
        d.original = qFromLittleEndian<quint32>(h + 24);
        const int nameLen = qFromLittleEndian<quint16>(h + 28);
        const int extraLen = qFromLittleEndian<quint16>(h + 30);
        const int commentLen = qFromLittleEndian<quint16>(h + 32);
        if (pos + 46 + nameLen + extraLen + commentLen > dir.size())
            break;
        const QByteArray rawName(reinterpret_cast<const char*>(h + 46), nameLen);
        // Zip64 sizes live in extra field 1, in the order original, packed.
        const uchar* x = h + 46 + nameLen;
        for (int xi = 0; xi + 4 <= extraLen;) {
            const int id = qFromLittleEndian<quint16>(x + xi);
            const int len = qFromLittleEndian<quint16>(x + xi + 2);
            if (xi + 4 + len > extraLen)
                break;
            if (id == 1) {
                int at = xi + 4;
                if (d.original == 0xFFFFFFFF && at + 8 <= xi + 4 + len) {
                    d.original = qFromLittleEndian<quint64>(x + at);
                    at += 8;
                }
                if (d.packed == 0xFFFFFFFF && at + 8 <= xi + 4 + len)
                    d.packed = qFromLittleEndian<quint64>(x + at);
            }
            xi += 4 + len;
        }
        const QString clean = CleanEntryName(DecodeEntryName(rawName));
        if (!clean.isEmpty() && !out.contains(clean))
            out.insert(clean, d);
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return out;
}

} // namespace biv::arc
