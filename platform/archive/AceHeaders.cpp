/*
 * Lists the entries of an ACE archive by walking its header blocks. Each block starts with a
 * little-endian CRC-16 and size, followed by that many header bytes checked with AceHeaderCrc. The
 * first block must be the main header; later blocks of type 1 become ArcInfo entries, and all
 * others are skipped. Data after a header carrying the add-size flag is passed over by seeking, so
 * only headers are read.
 */
#include "archive/AceHeaders.h"

#include "archive/ArcNames.h"

#include <QIODevice>
#include <QtEndian>
#include <zlib.h>

namespace biv::arc {

namespace {


// The header then holds a 32-bit count at data offset 3 of bytes that follow it in the archive.
constexpr quint16 kAddSize = 0x0001;
constexpr quint16 kPassword = 0x4000;

// Stores the error in out and returns false, so a caller can fail in one statement.
bool fail(HeaderListing* out, int error, const char* message) {
    out->error = error;
    out->message = QString::fromLatin1(message);
    return false;
}

// Reads one block header; false at a clean end (eof) or on damage (error set).
bool readBlock(QIODevice& dev, QByteArray* data, bool* eof, HeaderListing* out) {
    *eof = false;
    // No bytes at all is a clean end; one to three bytes means the archive is cut short.
    const QByteArray head = dev.read(4);
    if (head.isEmpty()) {
        *eof = true;
        return false;
    }
    if (head.size() < 4)
        return fail(out, ErrReadArchive, "unexpected end of archive");
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const quint16 crc = qFromLittleEndian<quint16>(p);
    const int size = qFromLittleEndian<quint16>(p + 2);
    // Every block needs its type byte and 16-bit flags, which are read later.
    if (size < 3)
        return fail(out, ErrHeader, "bad header size");
    *data = dev.read(size);
    if (data->size() < size)
        return fail(out, ErrReadArchive, "unexpected end of archive");
    // The CRC covers only the size bytes after the 4-byte prefix.
    if (AceHeaderCrc(*data) != crc)
        return fail(out, ErrCrc, "header CRC error");
    return true;
}

} // namespace

quint16 AceHeaderCrc(const QByteArray& data) {
    const uLong c =
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()));
    // zlib's crc32 inverts its result, so ~ restores the raw register before the low 16 bits are
    // kept.
    return static_cast<quint16>(~c & 0xffff);
}

HeaderListing ReadAceHeaders(QIODevice& dev) {
    HeaderListing out;
    QByteArray h;
    bool eof = false;
    // An empty device is reported as "no main header" rather than as a clean end.
    if (!readBlock(dev, &h, &eof, &out)) {
        if (eof)
            fail(&out, ErrHeader, "no main header");
        return out;
    }
    // Byte 0 must be type 0, and bytes 3 to 9 must be the magic.
    if (h.size() < 10 || h.at(0) != 0 || h.mid(3, 7) != "**ACE**") {
        fail(&out, ErrHeader, "no main header");
        return out;
    }
    for (;;) {
        if (!readBlock(dev, &h, &eof, &out)) {
            if (eof)
                break;
            return out;
        }
        const auto* b = reinterpret_cast<const uchar*>(h.constData());
        const int type = b[0];
        const quint16 flags = qFromLittleEndian<quint16>(b + 1);
        quint32 add = 0;
        if (flags & kAddSize) {
            if (h.size() < 7) {
                fail(&out, ErrHeader, "bad header size");
                return out;
            }
            add = qFromLittleEndian<quint32>(b + 3);
        }
        // Checked before seeking, for every block type, so a skip past the end fails as
        // truncation.
        if (dev.pos() + add > dev.size()) {
            fail(&out, ErrReadArchive, "unexpected end of archive");
            return out;
        }
        dev.seek(dev.pos() + add);
        if (type != 1)
            continue; // recovery records and other blocks
        // The fixed file fields run through offset 30, and the name starts at 31.
        if (h.size() < 31) {
            fail(&out, ErrHeader, "bad header size");
            return out;
        }
        const quint32 size = qFromLittleEndian<quint32>(b + 7);
        const quint32 stamp = qFromLittleEndian<quint32>(b + 11);
        const quint32 attr = qFromLittleEndian<quint32>(b + 15);
        const quint32 crc = qFromLittleEndian<quint32>(b + 19);
        const int method = b[23];
        const int nameSize = qFromLittleEndian<quint16>(b + 29);
        if (31 + nameSize > h.size()) {
            fail(&out, ErrHeader, "bad name size");
            return out;
        }
        QByteArray rawName = h.mid(31, nameSize);
        const int nul = rawName.indexOf('\0');
        if (nul >= 0)
            rawName.truncate(nul);
        ArcInfo e;
        e.original = size;
        e.packed = add;
        e.crc = crc;
        e.flag = flags;
        e.ratio = RatioTenths(add, size);
        // The low half of the stamp is the packed DOS time, and the high half is the date.
        e.time = static_cast<quint16>(stamp & 0xffff);
        e.date = static_cast<quint16>(stamp >> 16);
        e.encrypted = flags & kPassword;
        e.method = method == 0 ? QStringLiteral("STORED") : method == 1 ? QStringLiteral("LZ77") : QString();
        e.attr = QString::number(attr);
        // Attribute bit 0x10 marks a folder, whose name gets a trailing "/".
        const bool folder = attr & 0x10;
        e.type = folder ? EntryType::Folder : EntryType::File;
        e.name = CleanEntryName(DecodeEntryName(rawName));
        // An entry whose cleaned name is empty is dropped silently rather than treated as an
        // error.
        if (e.name.isEmpty())
            continue;
        if (folder)
            e.name += QLatin1Char('/');
        out.entries.append(e);
        // rawNames stays parallel to entries, index for index.
        out.rawNames.append(rawName);
    }
    // ok is set only when the loop ends on a clean end at a block boundary.
    out.ok = true;
    return out;
}

} // namespace biv::arc
