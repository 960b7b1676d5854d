#include "archive/ArcLibrary.h"

#include "archive/AceHeaders.h"
#include "archive/ArcNames.h"
#include "archive/ArjHeaders.h"
#include "archive/ZipDirectory.h"
#include "platform/Umask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace biv::arc {

namespace {

PasswordHook g_passwordHook;
OverwriteHook g_overwriteHook;
ConfirmHook g_confirmHook;
QString g_workFolder;
std::atomic<int> g_running{0};
thread_local const WorkControl* t_control = nullptr;

// Whether anybody can be asked for a password at all.
bool canAskPassword() {
    return t_control ? bool(t_control->password) : bool(g_passwordHook);
}

bool askPassword(const QString& archive, const QString& entry, bool retry, QString* pw) {
    if (t_control && t_control->password)
        return t_control->password(archive, entry, retry, pw);
    return !t_control && g_passwordHook && g_passwordHook(archive, entry, retry, pw);
}

// Nobody to ask: no.
bool askConfirm(const QString& title, const QString& text) {
    if (t_control && t_control->confirm)
        return t_control->confirm(title, text);
    return !t_control && g_confirmHook && g_confirmHook(title, text);
}

int askOverwrite(const QString& path) {
    if (t_control && t_control->overwrite)
        return t_control->overwrite(path);
    if (!t_control && g_overwriteHook)
        return g_overwriteHook(path);
    return 2;
}

struct OpenListing {
    QList<ArcInfo> entries;
    QString pattern;
    int next = 0;
};
QHash<int, OpenListing> g_handles;
int g_nextHandle = 1;
QMutex g_handlesLock;

bool enableFormats(struct archive* a, int kind) {
    switch (kind) {
    case KindZip:
        return archive_read_support_format_zip_seekable(a) == ARCHIVE_OK;
    case KindRar:
        return archive_read_support_format_rar(a) == ARCHIVE_OK &&
               archive_read_support_format_rar5(a) == ARCHIVE_OK;
    case KindLha:
        return archive_read_support_format_lha(a) == ARCHIVE_OK;
    case KindCab:
        return archive_read_support_format_cab(a) == ARCHIVE_OK;
    case Kind7z:
        return archive_read_support_format_7zip(a) == ARCHIVE_OK;
    case KindTar:
        // Tar archives, plain or compressed, and single compressed files (.gz, .bz2, .Z).
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_filter_xz(a);
        archive_read_support_filter_compress(a);
        archive_read_support_filter_lzip(a);
        archive_read_support_filter_zstd(a);
        archive_read_support_format_raw(a);
        return archive_read_support_format_tar(a) == ARCHIVE_OK &&
               archive_read_support_format_gnutar(a) == ARCHIVE_OK;
    default:
        return false;
    }
}

QString entryRawName(struct archive_entry* e) {
    if (const char* u = archive_entry_pathname_utf8(e))
        return QString::fromUtf8(u);
    if (const char* p = archive_entry_pathname(e))
        return QString::fromLocal8Bit(p);
    return {};
}

EntryType entryType(struct archive_entry* e) {
    if (archive_entry_hardlink(e))
        return EntryType::HardLink;
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
        return EntryType::File;
    case AE_IFDIR:
        return EntryType::Folder;
    case AE_IFLNK:
        return EntryType::SymLink;
    case AE_IFCHR:
    case AE_IFBLK:
        return EntryType::Device;
    case 0:
        return EntryType::File; // some formats leave it unset for plain files
    default:
        return EntryType::Other;
    }
}

// A single compressed file read through the raw format is named after the archive.
QString rawEntryName(const QString& archivePath) {
    const QString name = QFileInfo(archivePath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name + QStringLiteral(".out");
}

QString methodText(struct archive* a, int kind) {
    const QString f = QString::fromLatin1(archive_format_name(a));
    if (kind == KindZip) {
        if (f.contains(QLatin1String("deflat")))
            return QStringLiteral("deflated");
        if (f.contains(QLatin1String("uncompressed")))
            return QStringLiteral("stored");
        const int open = f.indexOf(QLatin1Char('('));
        return open >= 0 ? f.mid(open + 1).chopped(1) : f;
    }
    if (kind == KindLha) {
        const int s = f.indexOf(QLatin1String("-lh"));
        if (s >= 0)
            return f.mid(s, 5);
    }
    if (kind == Kind7z)
        return QStringLiteral("7z");
    if (kind == KindTar) {
        const char* filter = archive_filter_name(a, 0);
        return filter && QByteArray(filter) != "none" ? QString::fromLatin1(filter) : QStringLiteral("tar");
    }
    return f;
}

void fillInfo(struct archive* a, struct archive_entry* e, int kind, const QString& archivePath,
              ArcInfo* info) {
    QString raw = entryRawName(e);
    if (kind == KindTar && archive_format(a) == ARCHIVE_FORMAT_RAW)
        raw = rawEntryName(archivePath);
    info->type = entryType(e);
    info->stored = raw;
    info->name = CleanEntryName(raw);
    if (info->type == EntryType::Folder && !info->name.isEmpty())
        info->name += QLatin1Char('/');
    info->original = archive_entry_size_is_set(e) ? static_cast<quint64>(archive_entry_size(e)) : 0;
    info->packed = info->original;
    ToDosDateTime(archive_entry_mtime(e), &info->date, &info->time);
    info->attr = ModeText(archive_entry_perm(e), info->type == EntryType::Folder);
    if (info->type == EntryType::SymLink)
        info->attr[0] = QLatin1Char('l');
    // Tar and 7z name one method for the whole archive (its filter): made once, not per entry.
    thread_local int lastKind = 0, lastFormat = -1, lastFilter = -1;
    thread_local QString lastMethod;
    if (kind == KindTar || kind == Kind7z) {
        if (kind != lastKind || archive_format(a) != lastFormat || archive_filter_code(a, 0) != lastFilter) {
            lastKind = kind;
            lastFormat = archive_format(a);
            lastFilter = archive_filter_code(a, 0);
            lastMethod = methodText(a, kind);
        }
        info->method = lastMethod;
    } else {
        info->method = methodText(a, kind);
    }
    info->encrypted = archive_entry_is_encrypted(e);
    info->ratio = RatioTenths(info->packed, info->original);
}

struct ArchiveReader {
    struct archive* a = nullptr;
    QString path;
    QString password;
    bool passwordAsked = false;
    bool passwordCancelled = false;
    QString currentEntry;
    ~ArchiveReader() {
        if (a)
            archive_read_free(a);
    }
};

const char* passphraseCallback(struct archive*, void* data) {
    auto* r = static_cast<ArchiveReader*>(data);
    if (!canAskPassword() || r->passwordCancelled)
        return nullptr;
    QString pw;
    const bool retry = r->passwordAsked;
    r->passwordAsked = true;
    if (!askPassword(r->path, r->currentEntry, retry, &pw) || pw.isEmpty()) {
        r->passwordCancelled = true;
        return nullptr;
    }
    static thread_local QByteArray keep;
    keep = pw.toUtf8();
    return keep.constData();
}

bool openReaderWith(ArchiveReader* r, int kind, const QString& path, const char* options) {
    r->path = path;
    r->a = archive_read_new();
    if (!r->a || !enableFormats(r->a, kind))
        return false;
    if (options && *options)
        archive_read_set_options(r->a, options);
    archive_read_set_passphrase_callback(r->a, r, passphraseCallback);
    return archive_read_open_filename(r->a, QFile::encodeName(path).constData(), 64 * 1024) == ARCHIVE_OK;
}

// LHA headers carry no character set; names that are not valid in the default one
// make libarchive give up on the header. The first set under which every header
// reads is used for the whole archive.
const char* lhaCharsetOption(const QString& path) {
    static const char* const options[] = {"", "hdrcharset=UTF-8", "hdrcharset=CP1252"};
    for (const char* option : options) {
        ArchiveReader r;
        if (!openReaderWith(&r, KindLha, path, option))
            return "";
        struct archive_entry* e = nullptr;
        int rc;
        while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        }
        if (rc == ARCHIVE_EOF)
            return option;
        if (archive_error_string(r.a) && !QByteArray(archive_error_string(r.a)).contains("convert"))
            return ""; // damaged, not a name problem
    }
    return "";
}

bool openReader(ArchiveReader* r, int kind, const QString& path) {
    return openReaderWith(r, kind, path, kind == KindLha ? lhaCharsetOption(path) : "");
}

// A raw-format read is accepted only when a compression filter was found: the raw
// format alone would take any file.
bool rawWithoutFilter(struct archive* a) {
    return archive_format(a) == ARCHIVE_FORMAT_RAW && archive_filter_count(a) <= 1;
}

int mapReadError(struct archive* a, const ArchiveReader* r) {
    const QString msg = QString::fromUtf8(archive_error_string(a) ? archive_error_string(a) : "");
    if (r && r->passwordCancelled)
        return ErrUserCancel;
    if (msg.contains(QLatin1String("assphrase"), Qt::CaseInsensitive) ||
        msg.contains(QLatin1String("encrypt"), Qt::CaseInsensitive))
        return ErrCannotOpenFile;
    if (msg.contains(QLatin1String("CRC"), Qt::CaseInsensitive) ||
        msg.contains(QLatin1String("checksum"), Qt::CaseInsensitive))
        return ErrArchiveCrc;
    if (msg.contains(QLatin1String("Bad lzh data"), Qt::CaseInsensitive))
        return ErrHuffman;
    if (msg.contains(QLatin1String("header"), Qt::CaseInsensitive))
        return ErrHeader;
    return ErrReadArchive;
}

// What libarchive does not hand on from an LHA header: the packed size and the CRC-16.
struct LhaHeaderFacts {
    qint64 offset = 0;
    quint64 packed = 0;
    quint16 crc = 0;
    qint64 total = 0; // the header with its extensions and the data, as stored
};

// Walks the headers of an LHA archive (levels 0 to 3) in file order, from the first one found
// within the first 64 KiB (a self-extracting stub may come before it).
QList<LhaHeaderFacts> readLhaHeaders(QFile& f) {
    QList<LhaHeaderFacts> out;
    const auto le = [](const QByteArray& b, int at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | static_cast<uchar>(b.at(at + i));
        return v;
    };
    const auto looksLikeHeader = [](const QByteArray& b, int at) {
        return at + 22 <= b.size() && b.at(at + 2) == '-' && b.at(at + 3) == 'l' && b.at(at + 6) == '-' &&
               static_cast<uchar>(b.at(at + 20)) <= 3;
    };
    const QByteArray head = f.read(64 * 1024);
    qint64 off = -1;
    for (int i = 0; i + 22 <= head.size() && off < 0; ++i)
        if (looksLikeHeader(head, i))
            off = i;
    while (off >= 0 && f.seek(off)) {
        QByteArray h = f.read(32);
        if (h.size() < 22 || !looksLikeHeader(h, 0))
            break;
        const int level = static_cast<uchar>(h.at(20));
        LhaHeaderFacts facts;
        facts.offset = off;
        facts.packed = le(h, 7, 4);
        qint64 headerSize = 0;
        if (level == 0 || level == 1) {
            headerSize = static_cast<uchar>(h.at(0)) + 2;
            const int nameLength = static_cast<uchar>(h.at(21));
            h += f.read(qMax<qint64>(0, headerSize - h.size()));
            if (h.size() < headerSize || 24 + nameLength > headerSize)
                break;
            facts.crc = static_cast<quint16>(le(h, 22 + nameLength, 2));
            if (level == 1) {
                // The packed size counts the extended headers that follow the base header.
                quint64 extSize = le(h, headerSize - 2, 2);
                qint64 at = off + headerSize;
                quint64 extTotal = 0;
                while (extSize > 0 && extTotal + extSize <= facts.packed && f.seek(at + extSize - 2)) {
                    const QByteArray next = f.read(2);
                    if (next.size() < 2)
                        break;
                    extTotal += extSize;
                    at += static_cast<qint64>(extSize);
                    extSize = le(next, 0, 2);
                }
                facts.packed -= extTotal;
                headerSize += static_cast<qint64>(extTotal);
            }
        } else {
            headerSize = level == 2 ? static_cast<qint64>(le(h, 0, 2)) : static_cast<qint64>(le(h, 24, 4));
            facts.crc = static_cast<quint16>(le(h, 21, 2));
        }
        if (headerSize < 22)
            break;
        facts.total = headerSize + static_cast<qint64>(facts.packed);
        out.append(facts);
        off += headerSize + static_cast<qint64>(facts.packed);
    }
    return out;
}

// What libarchive does not hand on from a RAR file header: the packed size and the CRC-32,
// by the entry's cleaned name (folders without their "/").
struct RarHeaderFacts {
    quint64 packed = 0;
    quint32 crc = 0;
};

QHash<QString, RarHeaderFacts> readRarHeaders(QFile& f) {
    QHash<QString, RarHeaderFacts> out;
    const QByteArray sig = f.read(8);
    const auto le = [](const QByteArray& b, int at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | static_cast<uchar>(b.at(at + i));
        return v;
    };
    if (sig.startsWith(QByteArray("Rar!\x1a\x07\x00", 7))) {
        // RAR 4: blocks of CRC16, type, flags, size [, added size].
        qint64 off = 7;
        while (f.seek(off)) {
            const QByteArray h = f.read(7);
            if (h.size() < 7)
                break;
            const int type = static_cast<uchar>(h.at(2));
            const quint32 flags = static_cast<quint32>(le(h, 3, 2));
            const qint64 size = static_cast<qint64>(le(h, 5, 2));
            if (size < 7)
                break;
            quint64 added = 0;
            if (type == 0x74) {
                const QByteArray b = f.read(size - 7);
                if (b.size() < 25)
                    break;
                quint64 packed = le(b, 0, 4);
                const quint32 crc = static_cast<quint32>(le(b, 9, 4));
                const int nameSize = static_cast<int>(le(b, 19, 2));
                int at = 25;
                if (flags & 0x100) {
                    if (b.size() < 33)
                        break;
                    packed |= le(b, 25, 4) << 32;
                    at = 33;
                }
                QByteArray name = b.mid(at, nameSize);
                // A Unicode name follows a NUL; the first part is the name in the old code page.
                const int nul = name.indexOf('\0');
                if (nul >= 0)
                    name.truncate(nul);
                out.insert(CleanEntryName(DecodeEntryName(name)), {packed, crc});
                added = packed;
            } else if (flags & 0x8000) {
                const QByteArray b = f.read(4);
                if (b.size() < 4)
                    break;
                added = le(b, 0, 4);
            }
            if (type == 0x7b)
                break;
            if (added > quint64(qMax<qint64>(0, f.size() - off)))
                break; // a packed size past the end of the file
            off += size + static_cast<qint64>(added);
        }
    } else if (sig == QByteArray("Rar!\x1a\x07\x01\x00", 8)) {
        // RAR 5: blocks of CRC32, then variable-length numbers.
        qint64 off = 8;
        while (f.seek(off)) {
            const QByteArray b = f.read(64 * 1024);
            int at = 4;
            bool ok = true;
            const auto vint = [&]() -> quint64 {
                quint64 v = 0;
                for (int shift = 0; shift < 64; shift += 7) {
                    if (at >= b.size()) {
                        ok = false;
                        return 0;
                    }
                    const uchar c = static_cast<uchar>(b.at(at++));
                    v |= quint64(c & 0x7f) << shift;
                    if (!(c & 0x80))
                        return v;
                }
                ok = false;
                return 0;
            };
            const quint64 headerSize = vint();
            const int headerStart = at;
            const quint64 type = vint();
            const quint64 flags = vint();
            if (flags & 1)
                vint(); // extra area size
            const quint64 dataSize = (flags & 2) ? vint() : 0;
            if (!ok || headerSize == 0)
                break;
            if (type == 2) {
                const quint64 fileFlags = vint();
                vint(); // unpacked size
                vint(); // attributes
                if (fileFlags & 2)
                    at += 4; // modification time
                quint32 crc = 0;
                if (fileFlags & 4) {
                    if (at + 4 > b.size())
                        break;
                    crc = static_cast<quint32>(le(b, at, 4));
                    at += 4;
                }
                vint(); // compression
                vint(); // host system
                const quint64 nameLength = vint();
                if (!ok || at > b.size() || nameLength > quint64(b.size() - at))
                    break;
                out.insert(CleanEntryName(QString::fromUtf8(b.mid(at, static_cast<int>(nameLength)))),
                           {dataSize, crc});
            }
            if (type == 5)
                break; // end of archive
            // Sizes come from the file: one past its end ends the walk instead of wrapping round.
            const quint64 rest = quint64(qMax<qint64>(0, f.size() - off));
            if (headerSize > rest || dataSize > rest || quint64(headerStart) + headerSize + dataSize > rest)
                break;
            off += headerStart + static_cast<qint64>(headerSize) + static_cast<qint64>(dataSize);
        }
    }
    return out;
}

bool listWithLibarchive(int kind, const QString& path, QList<ArcInfo>* entries, int* error, QString* message,
                        QList<StoredRange>* ranges = nullptr) {
    ArchiveReader r;
    if (!openReader(&r, kind, path)) {
        *error = ErrOpenArchive;
        *message =
            QString::fromUtf8(r.a && archive_error_string(r.a) ? archive_error_string(r.a) : "cannot open");
        return false;
    }
    struct archive_entry* e = nullptr;
    QList<LhaHeaderFacts> lhaHeaders;
    QHash<qint64, int> lhaHeaderAt;
    if (kind == KindLha) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            lhaHeaders = readLhaHeaders(f);
        for (int i = 0; i < lhaHeaders.size(); ++i)
            lhaHeaderAt.insert(lhaHeaders.at(i).offset, i);
    }
    for (int index = 0;; ++index) {
        if ((index & 255) == 255 && WorkCancelled()) {
            *error = ErrUserCancel;
            *message = QStringLiteral("User cancel");
            return false;
        }
        const int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc < ARCHIVE_WARN || (kind == KindTar && rawWithoutFilter(r.a))) {
            *error = rc < ARCHIVE_WARN ? mapReadError(r.a, nullptr) : ErrOpenArchive;
            *message =
                QString::fromUtf8(archive_error_string(r.a) ? archive_error_string(r.a) : "not an archive");
            return false;
        }
        ArcInfo info;
        fillInfo(r.a, e, kind, path, &info);
        if (kind == KindLha) {
            // The header at the position libarchive read it from; else the one of the same rank.
            const int at = lhaHeaderAt.value(archive_read_header_position(r.a), index);
            const LhaHeaderFacts* facts = at < lhaHeaders.size() ? &lhaHeaders.at(at) : nullptr;
            if (facts && info.type == EntryType::File) {
                info.packed = facts->packed;
                info.crc = facts->crc;
                info.ratio = RatioTenths(info.packed, info.original);
            }
            if (ranges && !info.name.isEmpty())
                ranges->append(facts && archive_read_header_position(r.a) == facts->offset
                                   ? StoredRange{facts->offset, facts->total}
                                   : StoredRange{});
        }
        if (!info.name.isEmpty())
            entries->append(info);
    }
    if (kind == KindRar) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QHash<QString, RarHeaderFacts> facts = readRarHeaders(f);
            for (ArcInfo& info : *entries) {
                if (info.type != EntryType::File)
                    continue;
                const auto it = facts.constFind(info.name);
                if (it == facts.constEnd())
                    continue;
                info.packed = it->packed;
                info.crc = it->crc;
                info.ratio = RatioTenths(info.packed, info.original);
            }
        }
    }
    if (kind == KindZip) {
        // The stored CRC, packed size and method come from the central directory.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QHash<QString, ZipDirEntry> dir = ReadZipDirectory(f);
            for (ArcInfo& info : *entries) {
                const QString key = info.name.endsWith(QLatin1Char('/')) ? info.name.chopped(1) : info.name;
                const auto it = dir.constFind(key);
                if (it == dir.constEnd())
                    continue;
                info.crc = it->crc;
                info.packed = it->packed;
                info.method = ZipMethodText(it->method);
                info.ratio = RatioTenths(info.packed, info.original);
            }
        }
    }
    return true;
}

// ---- writing files into the target ----

// A file being written under a temporary name in its final folder; it takes its
// real name only in commit(), so a failed entry never leaves a file that looks whole.
class PartFile {
public:
    explicit PartFile(const QString& dest) : m_dest(QFile::encodeName(dest)) {
        const int slash = m_dest.lastIndexOf('/');
        m_temp = m_dest.left(slash + 1) + ".biv-part-XXXXXX";
        m_fd = ::mkstemp(m_temp.data());
    }
    ~PartFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_done)
            ::unlink(m_temp.constData());
    }
    bool isOpen() const { return m_fd >= 0; }
    bool write(const char* data, qint64 size) {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }
    // perm is the mode the archive gives (0666 where it keeps none); every kind goes
    // through here, so each file gets it less what the umask takes away.
    bool commit(quint32 perm, qint64 mtime, mode_t umask) { return finish(perm, mtime, umask) && publish(); }
    // The file made whole under its temporary name: mode, time, closed.
    bool finish(quint32 perm, qint64 mtime, mode_t umask) {
        // Owner may read and write unless the umask says otherwise; no set-id bits.
        ::fchmod(m_fd, ((perm & 0777) | 0600) & ~umask);
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::futimens(m_fd, times);
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        return closed;
    }
    // Gives the finished file its real name.
    bool publish() {
        if (::rename(m_temp.constData(), m_dest.constData()) != 0)
            return false;
        m_done = true;
        return true;
    }

private:
    QByteArray m_dest, m_temp;
    int m_fd = -1;
    bool m_done = false;
};

struct Writer {
    Writer(const ExtractRequest& request, ExtractResult& result) : req(request), res(result) {}
    const ExtractRequest& req;
    ExtractResult& res;
    const mode_t umask = req.keepStoredModes ? 0 : biv::CurrentUmask();
    bool yesToAll = false;
    bool cancelled = false;
    QString root;           // the target, links resolved
    QSet<QString> goodDirs; // folders already made or checked inside the target

    bool start() {
        root = QFileInfo(req.target).canonicalFilePath();
        return !root.isEmpty();
    }

    enum DirResult { DirOk, DirOutside, DirFailed };
    QString dirError; // why the last folder could not be made

    // Makes the folder (relative to the target) and its parents. A link that leads outside
    // the target is refused (DirOutside); a folder the system will not make, or a file in
    // its place, is a failure (DirFailed).
    DirResult ensureDir(const QString& rel) {
        if (rel.isEmpty())
            return DirOk;
        const QString abs = root + QLatin1Char('/') + rel;
        if (goodDirs.contains(abs))
            return DirOk;
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        if (const DirResult up = ensureDir(slash > 0 ? rel.left(slash) : QString()); up != DirOk)
            return up;
        const QByteArray path = QFile::encodeName(abs);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST) {
                dirError = rel + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(errno));
                return DirFailed;
            }
            if (::lstat(path.constData(), &st) != 0) {
                dirError = rel + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(errno));
                return DirFailed;
            }
        }
        if (S_ISLNK(st.st_mode)) {
            // A link already there is followed only when it stays inside the target.
            const QString canon = QFileInfo(abs).canonicalFilePath();
            if (canon.isEmpty() || !(canon == root || canon.startsWith(root + QLatin1Char('/'))) ||
                !QFileInfo(canon).isDir())
                return DirOutside;
        } else if (!S_ISDIR(st.st_mode)) {
            dirError = rel + QStringLiteral(": a file of that name is in the way");
            return DirFailed;
        }
        goodDirs.insert(abs);
        return DirOk;
    }

    // Reports a folder that could not be made; false when the extraction has to stop.
    bool dirRefused(DirResult r, const QString& clean) {
        if (r == DirOutside) {
            res.skipped << clean + QStringLiteral(": outside the target folder");
            return true;
        }
        res.code = ErrMakeDir;
        res.output += QStringLiteral("Can not make directory ") + dirError + QLatin1Char('\n');
        return false;
    }

    // The destination of a cleaned entry name, its folders made; empty when refused (res.code
    // is set when that is a failure).
    QString prepare(const QString& clean) {
        const QString rel = req.keepFolders ? clean : clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        if (const DirResult d = ensureDir(slash > 0 ? rel.left(slash) : QString()); d != DirOk) {
            dirRefused(d, clean);
            return {};
        }
        const QString dest = root + QLatin1Char('/') + rel;
        struct stat st {};
        if (::lstat(QFile::encodeName(dest).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                res.skipped << clean + QStringLiteral(": a folder of that name exists");
                return {};
            }
            if (!req.overwrite && !yesToAll) {
                const int answer = askOverwrite(dest);
                if (answer == 3) {
                    cancelled = true;
                    res.code = ErrUserCancel;
                    return {};
                }
                if (answer == 1)
                    yesToAll = true;
                else if (answer != 0) {
                    res.skipped << clean + QStringLiteral(": already exists");
                    return {};
                }
            }
            // A link in the way is replaced by the file, never written through.
        }
        return dest;
    }

    void written(const QString& clean) {
        res.written++;
        res.output += QStringLiteral("Extracting ") + clean + QLatin1Char('\n');
    }

    // False when the folder could not be made (res.code says so).
    bool makeFolder(const QString& clean, qint64 mtime = -1) {
        if (!req.keepFolders)
            return true;
        if (const DirResult d = ensureDir(clean); d != DirOk)
            return dirRefused(d, clean);
        if (mtime >= 0)
            folderTimes.append({root + QLatin1Char('/') + clean, mtime});
        return true;
    }

    // Files written into a folder change its time: the folders' own times go on once
    // nothing more is written. A link in the target is never followed.
    void finishFolders() {
        for (const auto& [path, mtime] : folderTimes) {
            struct timespec times[2]{};
            times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
        }
        folderTimes.clear();
    }
    QList<QPair<QString, qint64>> folderTimes;
};

bool selectedType(const ArcInfo& info, Writer& w) {
    switch (info.type) {
    case EntryType::File:
    case EntryType::Folder:
        return true;
    case EntryType::SymLink:
        w.res.skipped << info.name + QStringLiteral(": symbolic link not created");
        return false;
    case EntryType::HardLink:
        w.res.skipped << info.name + QStringLiteral(": hard link not created");
        return false;
    case EntryType::Device:
        w.res.skipped << info.name + QStringLiteral(": device node not created");
        return false;
    default:
        w.res.skipped << info.name + QStringLiteral(": special file not created");
        return false;
    }
}

// libarchive does not check the CRC and length at the end of a gzip stream, so damaged
// data would inflate into files that look whole. The stream (every member of it) is
// checked through zlib before anything is written: the fault cannot be tied to an entry.
bool isGzipFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(2) == QByteArray("\x1f\x8b", 2);
}

// stop: set by the extraction running beside the check when it has ended (or was cancelled).
bool gzipStreamWhole(const QString& path, int* code, QString* message,
                     const std::atomic<bool>* stop = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(2) != QByteArray("\x1f\x8b", 2))
        return true; // not gzip: the other filters check their own data
    f.close();
    gzFile gz = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!gz)
        return true; // reading it below gives the error
    QByteArray buf(256 * 1024, Qt::Uninitialized);
    int n;
    while ((n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
        if (WorkCancelled() || (stop && stop->load())) {
            gzclose(gz);
            *code = ErrUserCancel;
            *message = QStringLiteral("User cancel detected while extracting\n");
            return false;
        }
    }
    int zerr = Z_OK;
    const QString text = n < 0 ? QString::fromUtf8(gzerror(gz, &zerr)) : QString();
    gzclose(gz);
    if (n >= 0)
        return true;
    // zlib's words for a data fault: "incorrect data check", "incorrect length check".
    *code = text.contains(QLatin1String("check")) ? ErrArchiveCrc : ErrReadArchive;
    *message = QFileInfo(path).fileName() + QStringLiteral(": ") + text + QLatin1Char('\n');
    return false;
}

// A ZIP archive whose directory says it unpacks to more than kBombBytes and kBombRatio times
// its size is asked about before anything is written; false when the user (or nobody) agrees.
bool zipSizeAgreed(const ExtractRequest& req, ExtractResult* res) {
    QFile f(req.archive);
    if (!f.open(QIODevice::ReadOnly))
        return true; // reading it below gives the error
    const qint64 size = f.size();
    quint64 total = 0;
    for (const ZipDirEntry& e : ReadZipDirectory(f))
        total += e.original;
    if (total <= kBombBytes || total / quint64(qMax<qint64>(size, 1)) <= kBombRatio)
        return true;
    const QString text =
        QStringLiteral("'") + QFileInfo(req.archive).fileName() +
        QStringLiteral("' unpacks to %1 MB, %2 times its own size.\nExtract it all the same?")
            .arg(total >> 20)
            .arg(total / quint64(qMax<qint64>(size, 1)));
    if (askConfirm(QStringLiteral("Extraction Message"), text))
        return true;
    res->code = ErrUserSkip;
    res->output = QFileInfo(req.archive).fileName() +
                  QStringLiteral(": unpacks to %1 MB, %2 times its size: not extracted\n")
                      .arg(total >> 20)
                      .arg(total / quint64(qMax<qint64>(size, 1)));
    return false;
}

// For the kinds whose sizes come with each entry (tar, 7z, RAR, CAB, LHA) or only with the data
// (a single compressed file): the same question, asked before the entry or the piece that takes
// the total over the limit is written. Nothing of it is written when the user says no.
struct SizeGuard {
    const ExtractRequest& req;
    ExtractResult& res;
    quint64 archiveSize = 1;
    quint64 total = 0;
    bool agreed = false;
    // False when the work has to stop.
    bool add(quint64 bytes) {
        total += bytes;
        if (agreed || total <= kBombBytes || total / archiveSize <= kBombRatio)
            return true;
        const QString name = QFileInfo(req.archive).fileName();
        const QString text = QStringLiteral("'") + name +
                             QStringLiteral("' unpacks to more than %1 MB, %2 times its own size.\n"
                                            "Extract it all the same?")
                                 .arg(total >> 20)
                                 .arg(total / archiveSize);
        if (askConfirm(QStringLiteral("Extraction Message"), text)) {
            agreed = true;
            return true;
        }
        res.code = ErrUserSkip;
        res.output +=
            name + QStringLiteral(": unpacks to more than %1 MB, %2 times its size: not extracted\n")
                       .arg(total >> 20)
                       .arg(total / archiveSize);
        return false;
    }
};

ExtractResult extractWithLibarchive(const ExtractRequest& req) {
    ExtractResult res;
    if (req.kind == KindZip && !zipSizeAgreed(req, &res))
        return res;
    SizeGuard guard{req, res};
    guard.archiveSize = qMax<quint64>(1, static_cast<quint64>(QFileInfo(req.archive).size()));
    guard.agreed = req.kind == KindZip; // asked above from its directory
    // libarchive does not check a gzip stream's CRC: zlib checks it on a thread of its own while the
    // entries are written, and the files take their names only once it has passed.
    std::atomic<bool> stopCheck{false};
    struct Check {
        bool ok = true;
        int code = ErrOk;
        QString message;
    };
    std::future<Check> gzipCheck;
    if (req.kind == KindTar && isGzipFile(req.archive))
        gzipCheck = std::async(std::launch::async, [path = req.archive, &stopCheck] {
            Check c;
            c.ok = gzipStreamWhole(path, &c.code, &c.message, &stopCheck);
            return c;
        });
    struct StopOnExit {
        std::atomic<bool>& stop;
        ~StopOnExit() { stop = true; } // an early return ends the check too
    } stopOnExit{stopCheck};
    std::vector<std::unique_ptr<PartFile>> unpublished; // whole files waiting for the check
    ArchiveReader r;
    if (!openReader(&r, req.kind, req.archive)) {
        res.code = ErrOpenArchive;
        res.output = QString::fromUtf8(r.a && archive_error_string(r.a) ? archive_error_string(r.a) : "");
        return res;
    }
    Writer w{req, res};
    if (!w.start()) {
        res.code = ErrMakeDir;
        return res;
    }
    struct archive_entry* e = nullptr;
    QByteArray buf(256 * 1024, Qt::Uninitialized);
    bool brokenHeader = false;
    const qint64 archiveSize = QFileInfo(req.archive).size();
    const auto stopped = [&] {
        if (!WorkCancelled())
            return false;
        res.code = ErrUserCancel;
        res.output += QStringLiteral("User cancel detected while extracting\n");
        return true;
    };
    for (;;) {
        if (stopped())
            break;
        const int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc == ARCHIVE_RETRY) {
            // A damaged header (tar: its checksum): the reader skips on to the next good one,
            // so the rest is still extracted, but the entry is lost and that is reported.
            if (!brokenHeader)
                res.output += QStringLiteral("Broken header: ") +
                              QString::fromUtf8(archive_error_string(r.a) ? archive_error_string(r.a) : "") +
                              QLatin1Char('\n');
            brokenHeader = true;
            continue;
        }
        if (rc < ARCHIVE_WARN || (req.kind == KindTar && rawWithoutFilter(r.a))) {
            res.code = rc < ARCHIVE_WARN ? mapReadError(r.a, &r) : ErrOpenArchive;
            res.output += QString::fromUtf8(archive_error_string(r.a) ? archive_error_string(r.a) : "") +
                          QLatin1Char('\n');
            break;
        }
        ArcInfo info;
        fillInfo(r.a, e, req.kind, req.archive, &info);
        QString clean = info.name;
        if (clean.endsWith(QLatin1Char('/')))
            clean.chop(1);
        if (clean.isEmpty()) {
            // Names of only separators and dots stand for the target itself; others
            // were refused for their control characters.
            const QString raw = entryRawName(e);
            bool control = false;
            for (QChar c : raw)
                control |= c.unicode() < 0x20 || c.unicode() == 0x7f;
            if (control)
                res.skipped << raw.simplified() + QStringLiteral(": unusable name");
            continue;
        }
        if (!EntryWanted(req.patterns, clean))
            continue;
        if (!selectedType(info, w))
            continue;
        if (info.type == EntryType::Folder) {
            if (!w.makeFolder(clean, archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : -1))
                break;
            continue;
        }
        const QString dest = w.prepare(clean);
        if (w.cancelled)
            break;
        if (dest.isEmpty()) {
            if (res.code != ErrOk)
                break;
            continue;
        }
        const bool sizeKnown = archive_entry_size_is_set(e) && archive_entry_size(e) > 0;
        if (sizeKnown && !guard.add(static_cast<quint64>(archive_entry_size(e))))
            break;
        auto part = std::make_unique<PartFile>(dest);
        PartFile& out = *part;
        if (!out.isOpen()) {
            res.code = ErrCannotOpenFile;
            res.output += QStringLiteral("Can not open ") + dest + QLatin1Char('\n');
            break;
        }
        r.currentEntry = clean;
        r.passwordAsked = false;
        bool failed = false;
        for (;;) {
            ReportWork(archive_filter_bytes(r.a, -1), archiveSize, clean);
            if (stopped()) {
                failed = true;
                break;
            }
            const la_ssize_t n = archive_read_data(r.a, buf.data(), static_cast<size_t>(buf.size()));
            if (n == 0)
                break;
            if (n < 0) {
                res.code = mapReadError(r.a, &r);
                res.output += clean + QStringLiteral(": ") +
                              QString::fromUtf8(archive_error_string(r.a) ? archive_error_string(r.a) : "") +
                              QLatin1Char('\n');
                failed = true;
                break;
            }
            if (!sizeKnown && !guard.add(static_cast<quint64>(n))) {
                failed = true;
                break;
            }
            if (!out.write(buf.constData(), n)) {
                res.code = errno == ENOSPC ? ErrDiskSpace : ErrWrite;
                res.output += QStringLiteral("Write error: ") + dest + QLatin1Char('\n');
                failed = true;
                break;
            }
        }
        if (failed)
            break;
        const quint32 perm = archive_entry_mode(e) != 0 ? archive_entry_perm(e) : 0666;
        if (!(gzipCheck.valid() ? out.finish(perm, archive_entry_mtime(e), w.umask)
                                : out.commit(perm, archive_entry_mtime(e), w.umask))) {
            res.code = ErrWrite;
            res.output += QStringLiteral("Write error: ") + dest + QLatin1Char('\n');
            break;
        }
        if (gzipCheck.valid())
            unpublished.push_back(std::move(part));
        w.written(clean);
    }
    if (gzipCheck.valid()) {
        stopCheck = res.code != ErrOk;
        // The wait for the check follows a cancel within a tenth of a second.
        while (gzipCheck.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (WorkCancelled())
                stopCheck = true;
        const Check c = gzipCheck.get();
        if (!c.ok && res.code == ErrOk) {
            res.code = c.code;
            res.output = c.message; // nothing is published: the files go with their temporary names
            res.written = 0;
        } else if (c.ok && res.code == ErrOk) {
            for (const auto& p : unpublished)
                if (!p->publish()) {
                    res.code = ErrWrite;
                    res.output += QStringLiteral("Write error\n");
                    break;
                }
        }
        // A stop with the check unfinished says nothing about the data: the extraction's own error stands.
        unpublished.clear(); // those not published are removed
    }
    w.finishFolders();
    if (brokenHeader && res.code == ErrOk)
        res.code = ErrHeader;
    return res;
}

// ---- ARJ and ACE through their programs ----

HeaderListing readHeaders(int kind, const QString& path) {
    QFile f(path);
    HeaderListing h;
    if (!f.open(QIODevice::ReadOnly)) {
        h.error = ErrOpenArchive;
        h.message = f.errorString();
        return h;
    }
    return kind == KindArj ? ReadArjHeaders(f) : ReadAceHeaders(f);
}

QString programFor(int kind) {
    return QStandardPaths::findExecutable(kind == KindArj ? QStringLiteral("arj") : QStringLiteral("unace"));
}

quint32 fileCrc(const QString& path, bool* ok) {
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    uLong crc = crc32(0, nullptr, 0);
    while (*ok && !f.atEnd()) {
        const QByteArray chunk = f.read(256 * 1024);
        if (chunk.isEmpty() && !f.atEnd())
            *ok = false;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), static_cast<uInt>(chunk.size()));
    }
    return static_cast<quint32>(crc);
}

template <class Out> bool copyWhole(const QString& from, Out* out) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(256 * 1024);
        if (chunk.isEmpty() && !in.atEnd())
            return false;
        if (!out->write(chunk.constData(), chunk.size()))
            return false;
    }
    return true;
}

ExtractResult extractWithProgram(const ExtractRequest& req) {
    ExtractResult res;
    const HeaderListing h = readHeaders(req.kind, req.archive);
    if (!h.ok) {
        res.code = h.error;
        res.output = h.message + QLatin1Char('\n');
        return res;
    }
    const QString program = programFor(req.kind);
    if (program.isEmpty()) {
        res.code = ErrNotSupported;
        res.output = QStringLiteral("The extraction program is not installed.\n");
        return res;
    }
    Writer w{req, res};
    if (!w.start()) {
        res.code = ErrMakeDir;
        return res;
    }
    // The entries to take, and the stored names the program will write.
    QList<int> wanted;
    bool allClean = true;
    QString firstEncrypted; // the password is asked naming it
    for (int i = 0; i < h.entries.size(); ++i) {
        const ArcInfo& info = h.entries.at(i);
        QString clean = info.name;
        if (clean.endsWith(QLatin1Char('/')))
            clean.chop(1);
        if (!EntryWanted(req.patterns, clean))
            continue;
        if (!selectedType(info, w))
            continue;
        if (info.encrypted) {
            // A password never goes on a command line. arj reads it from its input when asked
            // with -g?; unace has no such way.
            if (req.kind != KindArj) {
                res.skipped << clean + QStringLiteral(": encrypted, and the ACE program can not be given "
                                                      "its password without a command line");
                res.code = ErrCannotOpenFile;
                continue;
            }
            if (!canAskPassword()) {
                res.skipped << clean + QStringLiteral(": encrypted, and no password can be asked");
                res.code = ErrCannotOpenFile;
                continue;
            }
            if (firstEncrypted.isEmpty())
                firstEncrypted = clean;
        }
        if (!IsCleanEntryName(QString::fromUtf8(h.rawNames.at(i))))
            allClean = false;
        wanted << i;
    }
    if (wanted.isEmpty())
        return res;

    QDir().mkpath(WorkFolder());
    QTemporaryDir stage(WorkFolder() + QStringLiteral("/arc-XXXXXX"));
    if (!stage.isValid()) {
        res.code = ErrTempFile;
        res.output = QStringLiteral("Unable to make a staging folder\n");
        return res;
    }
    const QString box = stage.path() + QStringLiteral("/x");
    QStringList args;
    if (req.kind == KindArj) {
        args << QStringLiteral("x") << QStringLiteral("-y") << QStringLiteral("-i") << QStringLiteral("-jyc")
             << QStringLiteral("-p1");
        if (!firstEncrypted.isEmpty())
            args << QStringLiteral("-g?"); // the password is read from the program's input
        args << req.archive << box + QLatin1Char('/');
        // Names the program would write outside its folder are never handed to it: only the
        // clean names of the wanted entries are, and through a list file, where a name such as
        // "-y" or "!x" is a name and never a switch or another list.
        if (!allClean || wanted.size() != h.entries.size()) {
            QFile list(stage.path() + QStringLiteral("/names.lst"));
            if (!list.open(QIODevice::WriteOnly)) {
                res.code = ErrTempFile;
                res.output = QStringLiteral("Unable to write the list of names\n");
                return res;
            }
            for (int i : wanted)
                if (IsCleanEntryName(QString::fromUtf8(h.rawNames.at(i))))
                    list.write(h.rawNames.at(i) + '\n'); // a CR would be part of the name
            list.close();
            args << QLatin1Char('!') + list.fileName();
        }
    } else {
        if (!allClean) {
            res.code = ErrHeader;
            res.output = QStringLiteral("The archive holds names that lead outside the target folder.\n");
            return res;
        }
        args << QStringLiteral("x") << QStringLiteral("-y") << req.archive;
    }
    // The encrypted entries read back whole (right CRC) once the password was right.
    const auto passwordRight = [&] {
        for (int i : wanted) {
            const ArcInfo& info = h.entries.at(i);
            if (!info.encrypted || info.type != EntryType::File)
                continue;
            const QString staged =
                box + QLatin1Char('/') + CleanEntryName(QString::fromUtf8(h.rawNames.at(i)));
            bool ok = false;
            if (fileCrc(staged, &ok) != info.crc || !ok)
                return false;
        }
        return true;
    };
    std::unique_ptr<QProcess> proc;
    QString log;
    QString password;
    for (bool retry = false;; retry = true) {
        if (!firstEncrypted.isEmpty() && !askPassword(req.archive, firstEncrypted, retry, &password)) {
            res.code = ErrUserCancel;
            res.output = QStringLiteral("No password given for ") + firstEncrypted + QLatin1Char('\n');
            return res;
        }
        QDir(box).removeRecursively();
        QDir().mkpath(box);
        proc = std::make_unique<QProcess>();
        QProcess& p = *proc;
        p.setProgram(program);
        p.setWorkingDirectory(box);
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (firstEncrypted.isEmpty())
            p.setStandardInputFile(QProcess::nullDevice());
        p.setArguments(args);
        g_running++;
        p.start();
        if (!firstEncrypted.isEmpty()) {
            QByteArray line = password.toLocal8Bit() + '\n';
            p.write(line);
            line.fill('\0');
            p.closeWriteChannel();
        }
        // The program is stopped as soon as the work is cancelled; what it wrote stays in the
        // private staging folder, which goes with it.
        bool cancelled = false;
        while (!p.waitForFinished(100)) {
            if (p.state() == QProcess::NotRunning)
                break;
            if (ProgramCancelled(p.processId())) {
                p.kill();
                p.waitForFinished(-1);
                cancelled = true;
                break;
            }
        }
        g_running--;
        log = QString::fromLocal8Bit(p.readAll());
        if (cancelled) {
            res.code = ErrUserCancel;
            res.output = QStringLiteral("User cancel detected while extracting\n");
            return res;
        }
        if (p.exitStatus() != QProcess::NormalExit) {
            res.code = ErrReadArchive;
            res.output = log;
            return res;
        }
        if (firstEncrypted.isEmpty() || passwordRight())
            break;
    }
    password.fill(QChar(0));
    QProcess& p = *proc;
    // Only regular files whose content matches the stored CRC are moved into place.
    for (int i : wanted) {
        if (WorkCancelled()) {
            res.code = ErrUserCancel;
            res.output += QStringLiteral("User cancel detected while extracting\n");
            break;
        }
        const ArcInfo& info = h.entries.at(i);
        QString clean = info.name;
        if (clean.endsWith(QLatin1Char('/')))
            clean.chop(1);
        if (info.type == EntryType::Folder) {
            if (!w.makeFolder(clean))
                break;
            continue;
        }
        const QString raw = QString::fromUtf8(h.rawNames.at(i));
        if (!IsCleanEntryName(raw)) {
            res.skipped << clean + QStringLiteral(": name leads outside the target folder");
            continue;
        }
        // The program may keep a "\\" of a stored name as a plain character or take it
        // for a separator.
        QString staged = box + QLatin1Char('/') + raw;
        struct stat st {};
        if (::lstat(QFile::encodeName(staged).constData(), &st) != 0) {
            staged = box + QLatin1Char('/') + CleanEntryName(raw);
            st = {};
            ::lstat(QFile::encodeName(staged).constData(), &st);
        }
        if (!S_ISREG(st.st_mode)) {
            // What the program said about it: arj's exit codes 3 (CRC), 5 (disk full), 6 (open).
            const int exit = req.kind == KindArj ? p.exitCode() : 0;
            res.code = exit == 3   ? ErrArchiveCrc
                       : exit == 5 ? ErrDiskSpace
                       : exit == 6 ? ErrCannotOpenFile
                                   : ErrFileNotFound;
            res.output += clean + QStringLiteral(": not extracted\n");
            continue;
        }
        bool ok = false;
        const quint32 crc = fileCrc(staged, &ok);
        if (!ok || (req.kind == KindArj && crc != info.crc) ||
            (req.kind == KindAce && crc != info.crc && (~crc) != info.crc) ||
            static_cast<quint64>(st.st_size) != info.original) {
            res.code = ErrArchiveCrc;
            res.output += clean + QStringLiteral(": CRC error\n");
            continue;
        }
        const QString dest = w.prepare(clean);
        if (w.cancelled || res.code == ErrMakeDir)
            break;
        if (dest.isEmpty())
            continue;
        PartFile out(dest);
        if (!out.isOpen() || !copyWhole(staged, &out) ||
            !out.commit(st.st_mode, FromDosDateTime(info.date, info.time), w.umask)) {
            res.code = ErrWrite;
            res.output += QStringLiteral("Write error: ") + dest + QLatin1Char('\n');
            break;
        }
        w.written(clean);
    }
    if (res.code == ErrOk && p.exitCode() != 0 && res.written == 0)
        res.code = ErrReadArchive;
    if (res.code != ErrOk)
        res.output += log;
    return res;
}

bool listWithHeaders(int kind, const QString& path, QList<ArcInfo>* entries, int* error, QString* message) {
    const HeaderListing h = readHeaders(kind, path);
    if (!h.ok) {
        *error = h.error;
        *message = h.message;
        return false;
    }
    *entries = h.entries;
    return true;
}

} // namespace

ScopedWorkControl::ScopedWorkControl(const WorkControl* control) : m_previous(t_control) {
    t_control = control;
}
ScopedWorkControl::~ScopedWorkControl() {
    t_control = m_previous;
}
const WorkControl* CurrentWorkControl() {
    return t_control;
}
bool WorkCancelled() {
    return t_control && t_control->cancelled && t_control->cancelled();
}
bool ProgramCancelled(qint64 pid) {
    const bool pause = pid > 0 && t_control && t_control->paused && t_control->paused();
    if (pause)
        ::kill(pid_t(pid), SIGSTOP);
    const bool cancelled = WorkCancelled();
    if (pause)
        ::kill(pid_t(pid), SIGCONT);
    return cancelled;
}
void ReportWork(qint64 done, qint64 total, const QString& item) {
    if (t_control && t_control->progress)
        t_control->progress(done, total, item);
}

void SetPasswordHook(PasswordHook hook) {
    g_passwordHook = std::move(hook);
}
void SetOverwriteHook(OverwriteHook hook) {
    g_overwriteHook = std::move(hook);
}
void SetConfirmHook(ConfirmHook hook) {
    g_confirmHook = std::move(hook);
}
void SetWorkFolder(const QString& folder) {
    g_workFolder = folder;
}
QString WorkFolder() {
    if (!g_workFolder.isEmpty())
        return QDir::cleanPath(g_workFolder);
    return QDir::tempPath();
}

bool EntryWanted(const QStringList& patterns, const QString& cleanName) {
    if (patterns.isEmpty())
        return true;
    for (QString p : patterns) {
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (p.startsWith(QLatin1Char('/')))
            p.remove(0, 1);
        if (p.isEmpty())
            continue;
        if (p == QLatin1String("*.*") || p == QLatin1String("*"))
            return true;
        if (p.endsWith(QLatin1String("/*.*")) || p.endsWith(QLatin1String("/*"))) {
            const QString folder = p.left(p.lastIndexOf(QLatin1Char('/')) + 1);
            if (cleanName.startsWith(folder, Qt::CaseInsensitive))
                return true;
        }
        if (p.endsWith(QLatin1Char('/'))) {
            if (cleanName.startsWith(p, Qt::CaseInsensitive))
                return true;
            continue;
        }
        if (WildcardMatch(p, cleanName))
            return true;
        if (cleanName.startsWith(p + QLatin1Char('/'), Qt::CaseInsensitive))
            return true;
        if (!p.contains(QLatin1Char('/')) && (p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?'))) &&
            WildcardMatch(p, cleanName.mid(cleanName.lastIndexOf(QLatin1Char('/')) + 1)))
            return true;
    }
    return false;
}

bool ListStoredLha(const QString& path, QList<ArcInfo>* entries, QList<StoredRange>* ranges, int* error,
                   QString* message) {
    entries->clear();
    ranges->clear();
    *error = ErrOk;
    if (!listWithLibarchive(KindLha, path, entries, error, message, ranges))
        return false;
    for (const StoredRange& r : std::as_const(*ranges))
        if (r.size <= 0) {
            *error = ErrHeader;
            *message = QStringLiteral("An entry's header could not be told apart");
            return false;
        }
    return true;
}

bool QuickCheck(int kind, const QString& path) {
    if (!QFileInfo(path).isFile())
        return false;
    if (kind == KindArj || kind == KindAce) {
        QList<ArcInfo> entries;
        int error = 0;
        QString message;
        return listWithHeaders(kind, path, &entries, &error, &message);
    }
    ArchiveReader r;
    // LHA: under the character set its names read in (found by reading its headers, which are small).
    if (!(kind == KindLha ? openReader(&r, kind, path) : openReaderWith(&r, kind, path, "")))
        return false;
    if (kind == KindZip)
        return true; // the format was told from its end record; the directory is read by the listing
    struct archive_entry* e = nullptr;
    const int rc = archive_read_next_header(r.a, &e);
    if (rc == ARCHIVE_EOF)
        return true;
    return rc >= ARCHIVE_WARN && !(kind == KindTar && rawWithoutFilter(r.a));
}

bool ListArchive(int kind, const QString& path, QList<ArcInfo>* entries, int* error, QString* message) {
    entries->clear();
    *error = ErrOk;
    if (!QFileInfo(path).isFile()) {
        *error = ErrOpenArchive;
        *message = QStringLiteral("no such file");
        return false;
    }
    if (kind == KindArj || kind == KindAce)
        return listWithHeaders(kind, path, entries, error, message);
    if (kind == KindZip) {
        // Most archives read straight from their directory, without a header read per entry.
        switch (ListZipDirectory(path, entries, [] { return WorkCancelled(); })) {
        case ZipListing::Listed:
            return true;
        case ZipListing::Cancelled:
            entries->clear();
            *error = ErrUserCancel;
            *message = QStringLiteral("User cancel");
            return false;
        case ZipListing::NotHandled:
            entries->clear();
            break;
        }
    }
    return listWithLibarchive(kind, path, entries, error, message);
}

bool ListArchiveEntryByEntry(int kind, const QString& path, QList<ArcInfo>* entries, int* error,
                             QString* message) {
    entries->clear();
    *error = ErrOk;
    if (kind == KindArj || kind == KindAce)
        return listWithHeaders(kind, path, entries, error, message);
    return listWithLibarchive(kind, path, entries, error, message);
}

ExtractResult Extract(const ExtractRequest& req) {
    ExtractResult res;
    if (!QFileInfo(req.archive).isFile()) {
        res.code = ErrOpenArchive;
        res.output = QStringLiteral("Can not open archive file\n");
        return res;
    }
    if (!QFileInfo(req.target).isDir() && !QDir().mkpath(req.target)) {
        res.code = ErrMakeDir;
        res.output = QStringLiteral("Can not make directory ") + req.target + QLatin1Char('\n');
        return res;
    }
    if (!QFileInfo(req.target).isWritable()) {
        res.code = ErrReadOnlyDir;
        return res;
    }
    g_running++;
    res = (req.kind == KindArj || req.kind == KindAce) ? extractWithProgram(req) : extractWithLibarchive(req);
    g_running--;
    for (const QString& s : std::as_const(res.skipped))
        res.output += QStringLiteral("Skipped ") + s + QLatin1Char('\n');
    return res;
}

QStringList SplitCommandLine(const QString& line) {
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
                    c == QLatin1Char('\n')) &&
                   !quoted) {
            if (any || !cur.isEmpty())
                out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.isEmpty())
        out << cur;
    return out;
}

// ---- the library calls ----

ArcLibrary::ArcLibrary(int kind) : m_kind(kind) {}

bool ArcLibrary::Usable(int kind) {
    return !LibraryPath(kind).isEmpty();
}

QString ArcLibrary::LibraryPath(int kind) {
    if (kind == KindArj || kind == KindAce)
        return programFor(kind);
    struct archive* a = archive_read_new();
    const bool ok = a && enableFormats(a, kind);
    if (a)
        archive_read_free(a);
    if (!ok)
        return {};
    // The libarchive the program runs with stands for the library.
    Dl_info where{};
    if (::dladdr(reinterpret_cast<void*>(&archive_version_number), &where) && where.dli_fname)
        return QFile::decodeName(where.dli_fname);
    return QStringLiteral("libarchive");
}

quint16 ArcLibrary::GetVersion() const {
    if (!Usable(m_kind))
        return 0;
    if (m_kind == KindArj || m_kind == KindAce)
        return 310;
    // libarchive's version number a.b.c as hundredths a.bc (3.6.2 gives 362).
    const int v = archive_version_number();
    return static_cast<quint16>((v / 1000000) * 100 + ((v / 1000) % 1000) * 10 + qMin(v % 1000, 9));
}

bool ArcLibrary::GetRunning() const {
    return g_running > 0;
}

bool ArcLibrary::CheckArchive(const QString& path, int) {
    QList<ArcInfo> entries;
    int error = 0;
    QString message;
    return ListArchive(m_kind, path, &entries, &error, &message);
}

int ArcLibrary::OpenArchive(const QString& path, int) {
    OpenListing l;
    int error = 0;
    QString message;
    if (!ListArchive(m_kind, path, &l.entries, &error, &message))
        return 0;
    const int h = g_nextHandle++;
    if (g_nextHandle <= 0)
        g_nextHandle = 1;
    g_handles.insert(h, l);
    return h;
}

static int findFrom(OpenListing& l, ArcInfo* rec) {
    while (l.next < l.entries.size()) {
        const ArcInfo& e = l.entries.at(l.next++);
        if (EntryWanted({l.pattern}, e.name.endsWith(QLatin1Char('/')) ? e.name.chopped(1) : e.name)) {
            *rec = e;
            return 0;
        }
    }
    return -1;
}

int ArcLibrary::FindFirst(int handle, const QString& pattern, ArcInfo* rec) {
    auto it = g_handles.find(handle);
    if (it == g_handles.end())
        return ErrNoHandle;
    it->pattern = pattern.isEmpty() ? QStringLiteral("*.*") : pattern;
    it->next = 0;
    return findFrom(*it, rec);
}

int ArcLibrary::FindNext(int handle, ArcInfo* rec) {
    auto it = g_handles.find(handle);
    if (it == g_handles.end())
        return ErrNoHandle;
    if (it->pattern.isEmpty())
        return ErrNoFindFirst;
    return findFrom(*it, rec);
}

int ArcLibrary::CloseArchive(int handle) {
    return g_handles.remove(handle) ? 0 : ErrNoHandle;
}

} // namespace biv::arc
