#include "archive/ZipDirectory.h"

#include "archive/ArcNames.h"

#include <QFile>
#include <QIODevice>
#include <QUtf8StringView>
#include <QtEndian>

#include <archive.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace biv::arc {

namespace {


constexpr qint64 kMaxDirectory = 256LL * 1024 * 1024;

quint16 le16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 le32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}
quint64 le64(const uchar* p) {
    return qFromLittleEndian<quint64>(p);
}

// Reads ranges of a file through a window of at least 64 KiB that moves only when a range falls
// outside it, so that headers following each other cost one read for many. (A mapping of the file
// would fault, and end the program, if the file shrank while it is read.)
class BlockReader {
public:
    BlockReader(int fd, quint64 size) : m_fd(fd), m_size(size) {}
    bool has(quint64 at, quint64 len) const { return at <= m_size && len <= m_size - at; }
    // The bytes [at, at + len), valid until the next call; null when the file does not hold them.
    const uchar* get(quint64 at, quint64 len) {
        if (!has(at, len))
            return nullptr;
        if (at < m_start || at + len > m_start + quint64(m_window.size())) {
            const quint64 want = qMin(qMax<quint64>(len, 64 * 1024), m_size - at);
            m_window.resize(qsizetype(want));
            m_window.resize(qsizetype(readAt(at, m_window.data(), want)));
            m_start = at;
            if (at + len > m_start + quint64(m_window.size()))
                return nullptr;
        }
        return reinterpret_cast<const uchar*>(m_window.constData()) + (at - m_start);
    }
    // A copy of the bytes [at, at + len), shorter when the file does not hold them all.
    QByteArray copy(quint64 at, quint64 len) {
        QByteArray out;
        if (!has(at, len))
            return out;
        out.resize(qsizetype(len));
        out.resize(qsizetype(readAt(at, out.data(), len)));
        return out;
    }

private:
    quint64 readAt(quint64 at, char* into, quint64 len) const {
        quint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pread(m_fd, into + done, len - done, off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += quint64(n);
        }
        return done;
    }
    int m_fd;
    quint64 m_size;
    quint64 m_start = 0;
    QByteArray m_window;
};

// File type bits of a Unix mode.
constexpr quint32 kTypeMask = 0170000, kFifo = 0010000, kChar = 0020000, kDir = 0040000, kBlock = 0060000,
                  kFile = 0100000, kLink = 0120000;

// What the extra fields of a header say; false when one of them is malformed or is read by
// libarchive in a way this reader does not follow.
bool readExtra(const uchar* x, int len, quint64* original, quint64* packed, quint64* offset, qint64* mtime,
               bool* hasMtime) {
    if (len > 0 && len < 4) {
        for (int i = 0; i < len; ++i)
            if (x[i] != 0)
                return false;
        return true;
    }
    for (int at = 0; at + 4 <= len;) {
        const int id = le16(x + at);
        int size = le16(x + at + 2);
        at += 4;
        if (at + size > len)
            return false;
        const uchar* d = x + at;
        switch (id) {
        case 0x0001: { // Zip64 sizes and offset, each present only when its field says so
            int k = 0;
            for (quint64* v : {original, packed, offset}) {
                if (!v || *v != 0xFFFFFFFFu)
                    continue;
                if (size - k < 8 || le64(d + k) > quint64(INT64_MAX))
                    return false;
                *v = le64(d + k);
                k += 8;
            }
            break;
        }
        case 0x5455: // extended time: flags, then the modification time when flagged
            if (size == 0)
                return false;
            if ((d[0] & 1) && size >= 5) {
                *mtime = qint32(le32(d + 1));
                *hasMtime = true;
            }
            break;
        case 0x5855: // the old Unix field: access and modification times
            if (size >= 8) {
                *mtime = qint32(le32(d + 4));
                *hasMtime = true;
            }
            break;
        case 0x000a: // NTFS times: libarchive 3.6 keeps the MS-DOS time; later ones may read them
            if (archive_version_number() >= 3007000)
                return false;
            break;
        case 0x000d: // PKWARE Unix, the "xl" attributes, Unicode paths, strong encryption
        case 0x6c78:
        case 0x7075:
        case 0x0017:
            return false;
        default:
            break;
        }
        at += size;
    }
    return true;
}

// The MS-DOS date and time of a header as libarchive reads them (through mktime, so that an
// impossible stamp normalises the same way) and shows them again. Stamps repeat: the last is kept.
void dosStamp(quint16 dosTime, quint16 dosDate, quint16* date, quint16* time) {
    thread_local quint32 lastKey = 0xFFFFFFFFu;
    thread_local quint16 lastDate = 0, lastTime = 0;
    const quint32 key = (quint32(dosDate) << 16) | dosTime;
    if (key != lastKey) {
        std::tm ts{};
        ts.tm_year = ((dosDate >> 9) & 0x7f) + 80;
        ts.tm_mon = ((dosDate >> 5) & 0x0f) - 1;
        ts.tm_mday = dosDate & 0x1f;
        ts.tm_hour = (dosTime >> 11) & 0x1f;
        ts.tm_min = (dosTime >> 5) & 0x3f;
        ts.tm_sec = (dosTime << 1) & 0x3e;
        ts.tm_isdst = -1;
        ToDosDateTime(static_cast<qint64>(std::mktime(&ts)), &lastDate, &lastTime);
        lastKey = key;
    }
    *date = lastDate;
    *time = lastTime;
}

// Attribute texts repeat from entry to entry: each is made once and shared.
const QString& attrText(quint32 mode, bool folder, bool link) {
    thread_local QHash<quint32, QString> made;
    const quint32 key = (mode & 07777) | (folder ? 0x10000u : 0u) | (link ? 0x20000u : 0u);
    auto it = made.find(key);
    if (it == made.end()) {
        QString t = ModeText(mode & 07777, folder);
        if (link)
            t[0] = QLatin1Char('l');
        it = made.insert(key, t);
    }
    return *it;
}

const QString& methodText(quint16 method) {
    thread_local QHash<quint16, QString> made;
    auto it = made.find(method);
    if (it == made.end())
        it = made.insert(method, ZipMethodText(method));
    return *it;
}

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

namespace biv::arc {

ZipListing ListZipDirectory(const QString& path, QList<ArcInfo>* entries,
                            const std::function<bool()>& cancelled) {
    entries->clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ZipListing::NotHandled;
    const qint64 size = f.size();
    if (size < 22)
        return ZipListing::NotHandled;
    BlockReader file(f.handle(), quint64(size));
    // The end record, searched in the last 16 KiB as libarchive does (an archive whose end record
    // lies further back is not one it reads).
    const qint64 tail = qMin<qint64>(16 * 1024, size);
    const QByteArray tailBytes = file.copy(quint64(size - tail), quint64(tail));
    if (tailBytes.size() != tail)
        return ZipListing::NotHandled;
    const auto* t = reinterpret_cast<const uchar*>(tailBytes.constData());
    qint64 eocd = -1;
    for (qint64 i = tail - 22; i > 0; --i)
        if (t[i] == 'P' && t[i + 1] == 'K' && t[i + 2] == 5 && t[i + 3] == 6) {
            eocd = i;
            break;
        }
    if (eocd < 0)
        return ZipListing::NotHandled;
    const uchar* e = t + eocd;
    const quint64 eocdAt = quint64(size - tail + eocd);
    bool found = false;
    quint64 dirAt = 0;
    if (le16(e + 4) == 0 && le16(e + 6) == 0 && le16(e + 10) == le16(e + 8) &&
        quint64(le32(e + 16)) + le32(e + 12) <= eocdAt) {
        dirAt = le32(e + 16);
        found = true;
    }
    if (eocd >= 20 && std::memcmp(e - 20, "PK\x06\x07", 4) == 0) {
        const uchar* loc = e - 20;
        const quint64 at = le64(loc + 8);
        const uchar* z = le32(loc + 4) == 0 && le32(loc + 16) == 1 ? file.get(at, 56) : nullptr;
        if (z && std::memcmp(z, "PK\x06\x06", 4) == 0) {
            const quint64 recSize = le64(z + 4) + 12;
            if (recSize >= 56 && recSize <= 16384 && (z = file.get(at, recSize)) && le32(z + 16) == 0 &&
                le32(z + 20) == 0 && le64(z + 24) == le64(z + 32)) {
                dirAt = le64(z + 48);
                found = true;
            }
        }
    }
    // The directory up to the end record's signature, read at once.
    if (!found || dirAt >= eocdAt || eocdAt + 4 - dirAt > quint64(kMaxDirectory))
        return ZipListing::NotHandled;
    const QByteArray dir = file.copy(dirAt, eocdAt + 4 - dirAt);
    if (quint64(dir.size()) != eocdAt + 4 - dirAt)
        return ZipListing::NotHandled;
    const auto* d = reinterpret_cast<const uchar*>(dir.constData());
    const auto inDir = [&dir](quint64 at, quint64 len) {
        return at <= quint64(dir.size()) && len <= quint64(dir.size()) - at;
    };
    // Data in front of the archive (a self-extractor) moves every offset: left to libarchive.
    if (std::memcmp(d, "PK\x01\x02", 4) != 0 && std::memcmp(d, "PK\x05\x06", 4) != 0 &&
        std::memcmp(d, "PK\x06\x06", 4) != 0)
        return ZipListing::NotHandled;

    quint64 pos = 0;
    qint64 lastLocal = -1;
    for (int n = 0;; ++n) {
        if ((n & 1023) == 1023 && cancelled && cancelled())
            return ZipListing::Cancelled;
        if (!inDir(pos, 4))
            return ZipListing::NotHandled;
        const uchar* c = d + pos;
        if (std::memcmp(c, "PK\x05\x06", 4) == 0 || std::memcmp(c, "PK\x06\x06", 4) == 0)
            break;
        if (std::memcmp(c, "PK\x01\x02", 4) != 0 || !inDir(pos, 46))
            return ZipListing::NotHandled;
        const quint8 system = c[5];
        const quint16 flags = le16(c + 8);
        const quint16 method = le16(c + 10);
        const quint32 crc = le32(c + 16);
        quint64 packed = le32(c + 20);
        quint64 original = le32(c + 24);
        const int nameLen = le16(c + 28);
        const int extraLen = le16(c + 30);
        const int commentLen = le16(c + 32);
        const quint32 external = le32(c + 38);
        quint64 local = le32(c + 42);
        if (!inDir(pos + 46, quint64(nameLen) + extraLen + commentLen) || (flags & 0x2000))
            return ZipListing::NotHandled;
        const uchar* cname = c + 46;
        qint64 mtime = 0;
        bool hasMtime = false;
        if (!readExtra(cname + nameLen, extraLen, &original, &packed, &local, &mtime, &hasMtime))
            return ZipListing::NotHandled;
        pos += 46 + quint64(nameLen) + extraLen + commentLen;
        // libarchive goes through the entries in the order of their local headers: the same
        // order as the directory's when the offsets only grow.
        if (qint64(local) <= lastLocal)
            return ZipListing::NotHandled;
        lastLocal = qint64(local);

        quint32 mode = 0;
        if (system == 3) {
            mode = external >> 16;
        } else if (system == 0) {
            mode = (external & 0x10) ? (kDir | 0775) : (kFile | 0664);
            if (external & 0x01)
                mode &= 0555;
        }

        // The local header: its name must be the directory's; its time and extra fields are the
        // ones libarchive keeps.
        const uchar* l = file.get(local, 30);
        if (!l || std::memcmp(l, "PK\x03\x04", 4) != 0)
            return ZipListing::NotHandled;
        const quint8 localSystem = l[5];
        const quint16 localFlags = le16(l + 6);
        const int localNameLen = le16(l + 26);
        const int localExtraLen = le16(l + 28);
        quint64 localPacked = le32(l + 18);
        quint64 localOriginal = le32(l + 22);
        const quint16 localTime = le16(l + 10), localDate = le16(l + 12);
        l = file.get(local, 30 + quint64(localNameLen) + localExtraLen); // the header with its name and extra
        if (!l || localNameLen != nameLen || std::memcmp(l + 30, cname, nameLen) != 0 ||
            (localFlags & 0x2000))
            return ZipListing::NotHandled;
        hasMtime = false;
        if (!readExtra(l + 30 + nameLen, localExtraLen, &localOriginal, &localPacked, nullptr, &mtime,
                       &hasMtime))
            return ZipListing::NotHandled;
        if (localOriginal != 0 && localOriginal != original)
            return ZipListing::NotHandled;

        // The name: UTF-8 (flagged or not: the program runs in a UTF-8 locale), nothing else.
        const QByteArrayView raw(reinterpret_cast<const char*>(cname), nameLen);
        bool ascii = true;
        for (char ch : raw) {
            if (ch == 0)
                return ZipListing::NotHandled;
            if (uchar(ch) >= 0x80)
                ascii = false;
        }
        if (!ascii && !QUtf8StringView(raw).isValidUtf8())
            return ZipListing::NotHandled;
        QString stored = ascii ? QString::fromLatin1(raw) : QString::fromUtf8(raw);

        if ((mode & kTypeMask) == kFifo)
            mode = (mode & ~kTypeMask) | kFile;
        if (mode == 0)
            mode = 0664;
        if (localSystem == 0 && !stored.contains(QLatin1Char('/')) && stored.contains(QLatin1Char('\\')))
            stored.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if ((mode & kTypeMask) != kDir) {
            if (stored.endsWith(QLatin1Char('/')))
                mode = (mode & ~kTypeMask) | kDir | 0111;
            else if ((mode & kTypeMask) == 0)
                mode |= kFile;
        }
        const quint32 type = mode & kTypeMask;
        if (type == kDir && !stored.isEmpty() && !stored.endsWith(QLatin1Char('/')))
            stored += QLatin1Char('/');
        if (type == kLink) {
            const quint64 linkLen = localPacked != 0 ? localPacked : packed;
            if (linkLen > 64 * 1024 || !file.has(local + 30 + nameLen + localExtraLen, linkLen))
                return ZipListing::NotHandled;
        }

        ArcInfo info;
        info.type = type == kDir                      ? EntryType::Folder
                    : type == kLink                   ? EntryType::SymLink
                    : type == kChar || type == kBlock ? EntryType::Device
                    : type == kFile || type == 0      ? EntryType::File
                                                      : EntryType::Other;
        info.name = CleanEntryName(stored);
        if (info.name.isEmpty())
            continue;
        if (info.type == EntryType::Folder)
            info.name += QLatin1Char('/');
        info.stored = info.name == stored ? info.name : stored;
        info.original = info.type == EntryType::SymLink ? 0 : original;
        info.packed = packed;
        info.crc = crc;
        info.method = methodText(method);
        info.attr = attrText(mode, info.type == EntryType::Folder, info.type == EntryType::SymLink);
        info.encrypted = (localFlags & 0x41) != 0;
        info.ratio = RatioTenths(info.packed, info.original);
        if (hasMtime)
            ToDosDateTime(mtime, &info.date, &info.time);
        else
            dosStamp(localTime, localDate, &info.date, &info.time);
        entries->append(std::move(info));
    }
    return ZipListing::Listed;
}

} // namespace biv::arc
