/*
 * Lists an ARJ archive from its headers alone, never decoding entry data. readBasic checks each
 * basic header's mark, size bounds and CRC-32 and skips its extended headers. ReadArjHeaders
 * requires a main header (type 2) first, then turns each local header into an ArcInfo and seeks
 * past its packed data until a zero-size header ends the chain. Any failure sets error and message
 * and returns with ok false, keeping the entries read so far.
 */
#include "archive/ArjHeaders.h"

#include "archive/ArcNames.h"

#include <QIODevice>
#include <QtEndian>
#include <zlib.h>

namespace biv::arc {

namespace {

// Basic headers larger than this, or smaller than 30 bytes, are taken as broken.
constexpr int kMaxBasicHeader = 2600;

// Five characters: d or - for a folder, then r, h, s, a from attribute bits 0x01, 0x02, 0x04 and
// 0x20; for example 0x21 on a file gives "-r--a".
QString dosAttrText(quint8 a, bool folder) {
    QString s = folder ? QStringLiteral("d") : QStringLiteral("-");
    s += (a & 0x01) ? QLatin1Char('r') : QLatin1Char('-');
    s += (a & 0x02) ? QLatin1Char('h') : QLatin1Char('-');
    s += (a & 0x04) ? QLatin1Char('s') : QLatin1Char('-');
    s += (a & 0x20) ? QLatin1Char('a') : QLatin1Char('-');
    return s;
}

const char* methodText(quint8 m) {
    switch (m) {
    case 0:
        return "Stored";
    case 1:
        return "Most";
    case 2:
        return "Good";
    case 3:
        return "Fast";
    case 4:
        return "Fastest";
    default:
        return "Unknown";
    }
}

// Reads one basic header at the current position. Gives false with the error set
// when it is broken; size 0 (the end marker) gives true with an empty header.
bool readBasic(QIODevice& dev, QByteArray* header, HeaderListing* out) {
    // Two mark bytes, then the header size as 16-bit little-endian.
    const QByteArray id = dev.read(4);
    if (id.size() < 4) {
        out->error = ErrReadArchive;
        out->message = QStringLiteral("unexpected end of archive");
        return false;
    }
    const auto* p = reinterpret_cast<const uchar*>(id.constData());
    if (p[0] != 0x60 || p[1] != 0xEA) {
        out->error = ErrHeader;
        out->message = QStringLiteral("header mark missing");
        return false;
    }
    const int size = qFromLittleEndian<quint16>(p + 2);
    header->clear();
    if (size == 0)
        return true;
    if (size > kMaxBasicHeader || size < 30) {
        out->error = ErrHeader;
        out->message = QStringLiteral("bad header size");
        return false;
    }
    // The header bytes followed by the 4-byte CRC-32 of those bytes.
    const QByteArray body = dev.read(size + 4);
    if (body.size() < size + 4) {
        out->error = ErrReadArchive;
        out->message = QStringLiteral("unexpected end of archive");
        return false;
    }
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    if (crc32(0, b, static_cast<uInt>(size)) != qFromLittleEndian<quint32>(b + size)) {
        out->error = ErrCrc;
        out->message = QStringLiteral("header CRC error");
        return false;
    }
    // Extended headers follow, each with its own CRC; they are skipped.
    for (;;) {
        // Each extended header is a 16-bit size, that many bytes and a 4-byte CRC; a size of 0
        // ends the list.
        const QByteArray ext = dev.read(2);
        if (ext.size() < 2) {
            out->error = ErrReadArchive;
            out->message = QStringLiteral("unexpected end of archive");
            return false;
        }
        const int extSize = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(ext.constData()));
        if (extSize == 0)
            break;
        const qint64 next = dev.pos() + extSize + 4;
        // Checking against the device size stops a seek past the end from passing as success.
        if (next > dev.size() || !dev.seek(next)) {
            out->error = ErrReadArchive;
            out->message = QStringLiteral("unexpected end of archive");
            return false;
        }
    }
    *header = body.left(size);
    return true;
}

} // namespace

HeaderListing ReadArjHeaders(QIODevice& dev) {
    HeaderListing out;
    QByteArray h;
    if (!readBasic(dev, &h, &out))
        return out;
    // Byte 6 is the header type; an end marker in place of the first header also means no main
    // header.
    if (h.isEmpty() || static_cast<uchar>(h.at(6)) != 2) {
        out.error = ErrHeader;
        out.message = QStringLiteral("no main header");
        return out;
    }
    for (;;) {
        if (!readBasic(dev, &h, &out))
            return out;
        if (h.isEmpty())
            break;
        const auto* b = reinterpret_cast<const uchar*>(h.constData());
        // Byte 0 is the size of the fixed part, where the name starts, so it must lie inside the
        // header.
        const int first = b[0];
        if (first < 30 || first >= h.size()) {
            out.error = ErrHeader;
            out.message = QStringLiteral("bad header size");
            return out;
        }
        const quint8 host = b[3];
        const quint8 flags = b[4];
        const quint8 method = b[5];
        const quint8 type = b[6];
        const quint32 stamp = qFromLittleEndian<quint32>(b + 8);
        const quint32 packed = qFromLittleEndian<quint32>(b + 12);
        const quint32 original = qFromLittleEndian<quint32>(b + 16);
        const quint32 crc = qFromLittleEndian<quint32>(b + 20);
        const quint16 mode = qFromLittleEndian<quint16>(b + 26);
        // The name runs to its NUL, or to the header's end when there is none.
        const int nameEnd = h.indexOf('\0', first);
        const QByteArray rawName = h.mid(first, (nameEnd < 0 ? h.size() : nameEnd) - first);

        // The packed data follows the header and is skipped, so a truncated entry is caught before
        // any seek.
        const qint64 next = dev.pos() + packed;
        if (next > dev.size()) {
            out.error = ErrReadArchive;
            out.message = QStringLiteral("unexpected end of archive");
            return out;
        }
        if (!dev.seek(next)) {
            out.error = ErrReadArchive;
            out.message = QStringLiteral("seek failed");
            return out;
        }
        // Skipped only after its data, so the position stays on the next header.
        if (type == 4) // volume label
            continue;

        ArcInfo e;
        e.original = original;
        e.packed = packed;
        e.crc = crc;
        e.flag = flags;
        e.osType = host;
        e.ratio = RatioTenths(packed, original);
        // Unix hosts store a Unix time, converted here; others store the DOS time in the low half
        // and the date in the high half.
        const bool unixHost = host == 2 || host == 8; // UNIX, NeXT: Unix modes and times
        if (unixHost) {
            ToDosDateTime(stamp, &e.date, &e.time);
        } else {
            e.time = static_cast<quint16>(stamp & 0xffff);
            e.date = static_cast<quint16>(stamp >> 16);
        }
        e.encrypted = flags & 0x01;
        e.method = QString::fromLatin1(methodText(method));
        const bool folder = type == 3;
        // Types 0 and 1 are files, 3 a folder, anything else Other.
        e.type = folder ? EntryType::Folder : (type == 0 || type == 1) ? EntryType::File : EntryType::Other;
        if (unixHost) {
            // A file from a Unix host whose mode has the symbolic-link type bits is listed as a
            // link.
            if (e.type == EntryType::File && (mode & 0170000) == 0120000)
                e.type = EntryType::SymLink;
            e.attr = ModeText(mode, folder);
        } else {
            e.attr = dosAttrText(static_cast<quint8>(mode), folder);
        }
        e.name = CleanEntryName(DecodeEntryName(rawName));
        // An entry whose name cleans to nothing is dropped; its data has already been skipped.
        if (e.name.isEmpty())
            continue;
        if (folder)
            e.name += QLatin1Char('/');
        out.entries.append(e);
        // Kept in step with entries: one raw name for each entry appended.
        out.rawNames.append(rawName);
    }
    out.ok = true;
    return out;
}

} // namespace biv::arc
