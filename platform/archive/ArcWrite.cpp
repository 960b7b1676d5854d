// GLib first: Qt defines "signals" as a keyword that GLib uses as a field name.
#include <libgcab.h>

#include "archive/ArcWrite.h"

#include "archive/ArcInfo.h"
#include "archive/ArcLibrary.h"
#include "archive/ArcNames.h"
#include "archive/Lh5Encoder.h"
#include "common/paths/ArchiveName.h"
#include "platform/Umask.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace biv::arc {

namespace {

struct Member {
    QString name;            // stored name, "/" separated; folders end with "/"
    QString path;            // the file on disk
    StoredRange stored = {}; // an entry kept as it is: copied from the old archive
};

// The files (and for LHA the folders) a request names, in order, without repeats.
QList<Member> collect(const PackRequest& req, bool withFolders) {
    QList<Member> out;
    QSet<QString> seen;
    const QDir base(req.base);
    const ArchiveItself itself(req.archive);
    // rel: the name under the base folder; fi: the file (from a folder's listing, its type is
    // known without asking the file system again).
    auto addAs = [&](const QFileInfo& fi, QString rel) {
        if (!req.hidden && fi.fileName().startsWith(QLatin1Char('.')))
            return;
        if (fi.isDir()) {
            if (!withFolders)
                return;
            rel += QLatin1Char('/');
        } else if (!fi.isFile() || itself.is(fi)) {
            return;
        }
        if (!seen.contains(rel)) {
            seen.insert(rel);
            out.append({rel, fi.absoluteFilePath()});
        }
    };
    const auto under = [](const QString& rel) {
        return !rel.startsWith(QLatin1String("..")) && !QFileInfo(rel).isAbsolute();
    };
    auto add = [&](const QString& abs) {
        const QString rel = base.relativeFilePath(abs);
        if (under(rel)) // only what lies under the base folder
            addAs(QFileInfo(abs), rel);
    };
    auto walk = [&](const QString& dir, bool deep) {
        const QString dirRel = base.relativeFilePath(dir);
        if (!under(dirRel))
            return;
        QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
        if (req.hidden)
            filters |= QDir::Hidden | QDir::System;
        QDirIterator it(dir, filters, deep ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        QList<QFileInfo> found;
        while (it.hasNext())
            found << it.nextFileInfo();
        std::sort(found.begin(), found.end(),
                  [](const QFileInfo& x, const QFileInfo& y) { return x.filePath() < y.filePath(); });
        const QString prefix = it.path() + QLatin1Char('/');
        for (const QFileInfo& fi : found) {
            const QString path = fi.filePath();
            if (!path.startsWith(prefix)) {
                add(path);
                continue;
            }
            const QString tail = path.mid(prefix.size());
            addAs(fi,
                  dirRel.isEmpty() || dirRel == QLatin1String(".") ? tail : dirRel + QLatin1Char('/') + tail);
        }
    };
    for (QString name : req.names) {
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool folderOnly = name.endsWith(QLatin1Char('/'));
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (name.endsWith(QLatin1String("/*.*")))
            name.chop(4);
        const QString abs = base.absoluteFilePath(name);
        const QFileInfo fi(abs);
        if (fi.isDir()) {
            if (!folderOnly)
                add(abs);
            walk(abs, req.recurse);
        } else if (fi.isFile()) {
            add(abs);
        }
    }
    return out;
}

// A temporary file beside the archive; empty on failure.
QString tempBeside(const QString& archive) {
    QByteArray templ =
        QFile::encodeName(QFileInfo(archive).absolutePath() + QStringLiteral("/.biv-pack-XXXXXX"));
    const int fd = ::mkstemp(templ.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return QFile::decodeName(templ);
}

// Replaces the archive with the finished temporary file, keeping the old file's mode.
bool commit(const QString& temp, const QString& archive) {
    struct stat st {};
    const bool existed = ::stat(QFile::encodeName(archive).constData(), &st) == 0;
    ::chmod(QFile::encodeName(temp).constData(),
            existed ? (st.st_mode & 07777) : 0644 & ~biv::CurrentUmask());
    return ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(archive).constData()) == 0;
}

// The entries of an existing archive, extracted into a staging folder.
bool stageExisting(const PackRequest& req, const QString& stage, QList<ArcInfo>* entries,
                   QList<StoredRange>* ranges, QString* output, int* code) {
    if (!QFileInfo::exists(req.archive))
        return true;
    int error = 0;
    QString message;
    if (req.kind == KindLha) {
        // The entries kept are copied as they are stored: nothing to extract.
        if (!ListStoredLha(req.archive, entries, ranges, &error, &message)) {
            *code = error;
            *output += message + QLatin1Char('\n');
            return false;
        }
        return true;
    }
    if (!ListArchive(req.kind, req.archive, entries, &error, &message)) {
        *code = error;
        *output += message + QLatin1Char('\n');
        return false;
    }
    ExtractRequest x;
    x.kind = req.kind;
    x.archive = req.archive;
    x.target = stage;
    x.overwrite = true;
    x.keepStoredModes = true; // the entries kept are written back with their own modes
    const ExtractResult r = Extract(x);
    if (r.code != ErrOk) {
        *code = r.code;
        *output += r.output;
        return false;
    }
    return true;
}

bool isNewer(const QString& path, const ArcInfo& old) {
    return QFileInfo(path).lastModified().toSecsSinceEpoch() > FromDosDateTime(old.date, old.time) + 1;
}

// Whether a delete names the entry: a folder's "dir/*.*" takes the folder's own entry too.
bool deleteWanted(const QStringList& names, const QString& clean, bool folder) {
    if (EntryWanted(names, clean))
        return true;
    if (!folder)
        return false;
    for (QString n : names) {
        n.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (n.endsWith(QLatin1String("/*.*")) || n.endsWith(QLatin1String("/*")) ||
            n.endsWith(QLatin1Char('/')))
            if (CleanEntryName(n.left(n.lastIndexOf(QLatin1Char('/')))).compare(clean, Qt::CaseInsensitive) ==
                0)
                return true;
    }
    return false;
}

// The final member list: the old entries kept, the new ones added or replacing them. With
// stored ranges (LHA), every entry kept is copied as it is stored, whatever its kind or name.
QList<Member> merge(const PackRequest& req, const QList<ArcInfo>& old, const QList<StoredRange>& ranges,
                    const QString& stage, const QList<Member>& fresh, QString* output) {
    QList<Member> result;
    QStringList freshNames;
    for (const Member& m : fresh)
        freshNames << m.name;
    QSet<QString> folders;
    for (int k = 0; k < old.size(); ++k) {
        const ArcInfo& e = old.at(k);
        QString clean = e.name;
        const bool folder = clean.endsWith(QLatin1Char('/'));
        if (folder)
            clean.chop(1);
        if (req.action == PackRequest::Delete && deleteWanted(req.names, clean, folder)) {
            *output += QStringLiteral("Deleting ") + clean + QLatin1Char('\n');
            continue;
        }
        // A folder has one entry: the one already there stays, with its time and mode (files
        // added into a folder of the archive come from a staged copy of it).
        if (folder && folders.contains(e.name))
            continue;
        const int at = freshNames.indexOf(e.name);
        if (at >= 0) {
            const bool replace =
                !folder && (req.action == PackRequest::Add || req.action == PackRequest::Move ||
                            isNewer(fresh.at(at).path, e));
            if (replace)
                continue; // the new file takes its place below
            freshNames[at].clear();
        }
        if (k < ranges.size())
            result.append({e.name, QString(), ranges.at(k)});
        else if (e.type == EntryType::File || e.type == EntryType::Folder)
            // Written back under the name it had, not the cleaned one it was staged under.
            result.append({e.stored.isEmpty() || folder
                               ? e.name
                               : QString(e.stored).replace(QLatin1Char('\\'), QLatin1Char('/')),
                           stage + QLatin1Char('/') + clean});
        if (folder)
            folders.insert(e.name);
    }
    if (req.action == PackRequest::Delete)
        return result;
    for (const Member& m : fresh) {
        if (!freshNames.contains(m.name))
            continue;
        bool inOld = false;
        for (const ArcInfo& e : old)
            inOld |= e.name == m.name;
        if (req.action == PackRequest::Freshen && !inOld)
            continue;
        result.append(m);
        *output += QStringLiteral("Adding ") + m.name + QLatin1Char('\n');
    }
    return result;
}

// The archive is whole: only now do the moved files go.
void removeMoved(const QList<Member>& fresh) {
    for (const Member& m : fresh)
        if (!m.name.endsWith(QLatin1Char('/')))
            QFile::remove(m.path);
    for (int i = fresh.size() - 1; i >= 0; --i)
        if (fresh.at(i).name.endsWith(QLatin1Char('/')))
            QDir().rmdir(fresh.at(i).path);
}

// ---- CAB ----

int writeCab(const QList<Member>& members, bool compress, const QString& temp, QString* output) {
    GCabCabinet* cab = gcab_cabinet_new();
    GCabFolder* folder = gcab_folder_new(compress ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE);
    GError* err = nullptr;
    bool ok = true;
    for (const Member& m : members) {
        if (m.name.endsWith(QLatin1Char('/')))
            continue; // a cabinet holds files only
        GFile* gf = g_file_new_for_path(QFile::encodeName(m.path).constData());
        QString stored = m.name;
        stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
        GCabFile* cf = gcab_file_new_with_file(stored.toUtf8().constData(), gf);
        ok = gcab_folder_add_file(folder, cf, FALSE, nullptr, &err);
        g_object_unref(cf);
        g_object_unref(gf);
        if (!ok)
            break;
    }
    if (ok)
        ok = gcab_cabinet_add_folder(cab, folder, &err);
    GFile* out = g_file_new_for_path(QFile::encodeName(temp).constData());
    GFileOutputStream* stream =
        ok ? g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &err) : nullptr;
    if (stream) {
        ok = gcab_cabinet_write_simple(cab, G_OUTPUT_STREAM(stream), nullptr, nullptr, nullptr, &err);
        ok = g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, ok ? &err : nullptr) && ok;
        g_object_unref(stream);
    } else {
        ok = false;
    }
    if (err) {
        *output += QString::fromUtf8(err->message) + QLatin1Char('\n');
        g_error_free(err);
    }
    g_object_unref(out);
    g_object_unref(folder);
    g_object_unref(cab);
    return ok ? ErrOk : ErrWrite;
}

// ---- LHA (level-2 headers; entries compressed with -lh5-, or stored when that does not shrink them) ----

quint16 crc16(const QByteArray& data, quint16 crc = 0) {
    for (char ch : data) {
        crc ^= static_cast<uchar>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

void put16(QByteArray& b, quint32 v) {
    b.append(static_cast<char>(v & 0xff));
    b.append(static_cast<char>((v >> 8) & 0xff));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Hands the file's first size bytes to sink in chunks and gives their CRC; false, with the
// reason in output, when the file could not be read whole or the sink refused.
bool readWhole(QFile& in, qint64 size, const std::function<bool(const QByteArray&)>& sink, quint16* crc,
               const QString& path, QString* output) {
    if (!in.seek(0)) {
        *output += QStringLiteral("Can not read ") + path + QLatin1Char('\n');
        return false;
    }
    qint64 done = 0;
    *crc = 0;
    while (done < size) {
        if (WorkCancelled()) {
            *output += QStringLiteral("User cancel\n");
            return false;
        }
        const QByteArray chunk = in.read(qMin<qint64>(1 << 20, size - done));
        if (chunk.isEmpty()) {
            *output += QStringLiteral("Can not read ") + path + QLatin1Char('\n');
            return false;
        }
        if (!sink(chunk)) {
            *output += QStringLiteral("Write error\n");
            return false;
        }
        *crc = crc16(chunk, *crc);
        done += chunk.size();
    }
    return true;
}

bool writeLhaEntry(QFile& out, const Member& m, QString* output) {
    const bool folder = m.name.endsWith(QLatin1Char('/'));
    // The header before the data holds the packed size and the CRC: it is written with
    // room for them and written again once the data is, so the file is read once (twice
    // when it does not shrink and is stored instead) and never held in memory whole.
    QFile in(m.path);
    quint16 dataCrc = 0;
    qint64 size = 0;
    if (!folder) {
        if (!in.open(QIODevice::ReadOnly)) {
            *output += QStringLiteral("Can not read ") + m.path + QLatin1Char('\n');
            return false;
        }
        size = in.size();
        if (size > 0xffffffffLL) {
            *output += m.path + QStringLiteral(": too large for an LHA archive\n");
            return false;
        }
    }
    struct stat st {};
    ::stat(QFile::encodeName(m.path).constData(), &st);
    QString clean = m.name;
    if (folder)
        clean.chop(1);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QByteArray fileName = folder ? QByteArray() : clean.mid(slash + 1).toUtf8();
    QByteArray dirName = folder ? clean.toUtf8() : (slash >= 0 ? clean.left(slash).toUtf8() : QByteArray());
    if (!dirName.isEmpty())
        dirName.replace('/', '\xff').append('\xff');
    QByteArray mode;
    put16(mode, (folder ? 040000u : 0100000u) | (st.st_mode & 0777));

    // Extended headers: type, data, then the size of the next one (0 after the last).
    QList<QPair<char, QByteArray>> exts;
    exts.append({'\x00', QByteArray(2, '\0')}); // header CRC, filled in below
    exts.append({'\x01', fileName});
    if (!dirName.isEmpty())
        exts.append({'\x02', dirName});
    exts.append({'\x50', mode});

    const auto header = [&](const char* method, qint64 packed) {
        QByteArray h;
        put16(h, 0); // total header size, below
        h += method;
        put32(h, static_cast<quint32>(packed));
        put32(h, static_cast<quint32>(size)); // original
        put32(h, static_cast<quint32>(st.st_mtime));
        h.append('\x20');
        h.append('\x02'); // level 2
        put16(h, folder ? 0 : dataCrc);
        h.append('U');
        put16(h, static_cast<quint32>(exts.first().second.size() + 3));
        const int crcAt = h.size() + 1;
        for (int i = 0; i < exts.size(); ++i) {
            h.append(exts.at(i).first);
            h += exts.at(i).second;
            put16(h, i + 1 < exts.size() ? static_cast<quint32>(exts.at(i + 1).second.size() + 3) : 0);
        }
        if ((h.size() & 0xff) == 0)
            h.append('\0'); // readers take a low size byte of 0 for the end of the archive
        h[0] = static_cast<char>(h.size() & 0xff);
        h[1] = static_cast<char>((h.size() >> 8) & 0xff);
        const quint16 hcrc = crc16(h);
        h[crcAt] = static_cast<char>(hcrc & 0xff);
        h[crcAt + 1] = static_cast<char>(hcrc >> 8);
        return h;
    };
    const auto put = [&](const QByteArray& bytes) { return out.write(bytes) == bytes.size(); };
    const qint64 at = out.pos();
    if (folder) {
        if (!put(header("-lhd-", 0))) {
            *output += QStringLiteral("Write error\n");
            return false;
        }
        return true;
    }
    // Compressed first; a file that does not shrink is stored as it is instead.
    if (size > 0) {
        const QByteArray lh5 = header("-lh5-", 0);
        Lh5Encoder encoder([&](const char* data, qint64 n) { return out.write(data, n) == n; });
        if (!put(lh5)) {
            *output += QStringLiteral("Write error\n");
            return false;
        }
        const auto compress = [&](const QByteArray& chunk) {
            return encoder.write(chunk.constData(), chunk.size());
        };
        if (!readWhole(in, size, compress, &dataCrc, m.path, output))
            return false;
        if (!encoder.finish()) {
            *output += QStringLiteral("Write error\n");
            return false;
        }
        if (encoder.packedSize() < size) {
            const qint64 end = out.pos();
            if (!out.seek(at) || !put(header("-lh5-", encoder.packedSize())) || !out.seek(end)) {
                *output += QStringLiteral("Write error\n");
                return false;
            }
            return true;
        }
        if (!out.seek(at) || !out.resize(at)) {
            *output += QStringLiteral("Write error\n");
            return false;
        }
    }
    if (!put(header("-lh0-", size))) {
        *output += QStringLiteral("Write error\n");
        return false;
    }
    // Stored: read again, and it must be what was compressed (an empty file has CRC 0).
    quint16 check = 0;
    if (!readWhole(in, size, put, &check, m.path, output))
        return false;
    if (check != dataCrc) {
        *output += m.path + QStringLiteral(": changed while it was being packed\n");
        return false;
    }
    return true;
}

int writeLha(const QList<Member>& members, const QString& archive, const QString& temp, QString* output) {
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ErrTempFile;
    QFile old(archive);
    for (const Member& m : members) {
        if (WorkCancelled())
            return ErrUserCancel;
        if (m.stored.offset >= 0) {
            // Kept as it is stored: header and data copied byte for byte.
            if ((!old.isOpen() && !old.open(QIODevice::ReadOnly)) || !old.seek(m.stored.offset)) {
                *output += QStringLiteral("Can not read ") + archive + QLatin1Char('\n');
                return ErrReadArchive;
            }
            for (qint64 left = m.stored.size; left > 0;) {
                const QByteArray chunk = old.read(qMin<qint64>(left, 1 << 20));
                if (chunk.isEmpty()) {
                    *output += QStringLiteral("Can not read ") + archive + QLatin1Char('\n');
                    return ErrReadArchive;
                }
                if (out.write(chunk) != chunk.size())
                    return ErrWrite;
                left -= chunk.size();
            }
            continue;
        }
        if (!writeLhaEntry(out, m, output))
            return ErrWrite;
    }
    out.putChar('\0'); // end of archive
    if (!out.flush() || ::fsync(out.handle()) != 0)
        return ErrWrite;
    out.close();
    return out.error() == QFileDevice::NoError ? ErrOk : ErrWrite;
}

// ---- tar and 7z through libarchive ----

QString libarchiveError(struct archive* a) {
    return QString::fromUtf8(a && archive_error_string(a) ? archive_error_string(a) : "unknown error");
}

// The writer of a kind: 7z, or tar (POSIX pax as bsdtar writes it) with the compression its
// archive's name asks for; null with the reason in output when the name asks for none we write.
struct archive* newWriter(const PackRequest& req, QString* output) {
    struct archive* w = archive_write_new();
    if (!w)
        return nullptr;
    const auto fail = [&](const QString& why) -> struct archive* {
        *output += why + QLatin1Char('\n');
        archive_write_free(w);
        return nullptr;
    };
    if (req.kind == Kind7z) {
        if (archive_write_set_format_7zip(w) != ARCHIVE_OK)
            return fail(libarchiveError(w));
        if (req.level >= 0)
            archive_write_set_format_option(w, "7zip", "compression-level",
                                            QByteArray::number(qBound(0, req.level, 9)).constData());
        return w;
    }
    const QString filter = biv::TarCompressionOfName(req.archive);
    int rc = archive_write_set_format_pax_restricted(w);
    if (filter == QLatin1String("none"))
        rc = rc == ARCHIVE_OK ? archive_write_add_filter_none(w) : rc;
    else if (filter == QLatin1String("gzip"))
        rc = rc == ARCHIVE_OK ? archive_write_add_filter_gzip(w) : rc;
    else if (filter == QLatin1String("bzip2"))
        rc = rc == ARCHIVE_OK ? archive_write_add_filter_bzip2(w) : rc;
    else if (filter == QLatin1String("xz"))
        rc = rc == ARCHIVE_OK ? archive_write_add_filter_xz(w) : rc;
    else if (filter == QLatin1String("zstd"))
        rc = rc == ARCHIVE_OK ? archive_write_add_filter_zstd(w) : rc;
    else if (filter == QLatin1String("lzip"))
        rc = rc == ARCHIVE_OK ? archive_write_add_filter_lzip(w) : rc;
    else
        return fail(QFileInfo(req.archive).fileName() +
                    QStringLiteral(": the name does not say which kind of tar archive to write"));
    if (rc != ARCHIVE_OK)
        return fail(libarchiveError(w));
    if (req.level >= 0 && filter != QLatin1String("none")) {
        // zstd counts its levels up to 19: the dialog's 0..9 are spread over them.
        const int level =
            filter == QLatin1String("zstd") ? qBound(1, req.level * 2, 19) : qBound(1, req.level, 9);
        archive_write_set_filter_option(w, nullptr, "compression-level",
                                        QByteArray::number(level).constData());
    }
    return w;
}

bool copyEntryData(struct archive* from, struct archive* to, QString* output) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        if (WorkCancelled()) {
            *output += QStringLiteral("User cancel\n");
            return false;
        }
        const int rc = archive_read_data_block(from, &block, &size, &offset);
        if (rc == ARCHIVE_EOF)
            return true;
        if (rc < ARCHIVE_WARN) {
            *output += libarchiveError(from) + QLatin1Char('\n');
            return false;
        }
        if (size > 0 && archive_write_data(to, block, size) != static_cast<la_ssize_t>(size)) {
            *output += libarchiveError(to) + QLatin1Char('\n');
            return false;
        }
    }
}

// buffer: reused from file to file.
bool writeFileEntry(struct archive* w, const Member& m, QByteArray& buffer, QString* output) {
    struct stat st {};
    const QByteArray path = QFile::encodeName(m.path);
    const bool folder = m.name.endsWith(QLatin1Char('/'));
    // A file is opened first and asked for its facts through the open descriptor: one look-up of its path.
    const int fd = folder ? -1 : ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if ((!folder && fd < 0) || (folder ? ::stat(path.constData(), &st) : ::fstat(fd, &st)) != 0) {
        *output += QStringLiteral("Can not read ") + m.path + QLatin1Char('\n');
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    struct archive_entry* e = archive_entry_new();
    archive_entry_copy_stat(e, &st);
    archive_entry_set_pathname_utf8(e, (folder ? m.name.chopped(1) : m.name).toUtf8().constData());
    archive_entry_set_uname(e, nullptr);
    archive_entry_set_gname(e, nullptr);
    if (folder) {
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_size(e, 0);
    }
    bool ok = archive_write_header(w, e) >= ARCHIVE_WARN;
    archive_entry_free(e);
    if (!ok) {
        *output += m.name + QStringLiteral(": ") + libarchiveError(w) + QLatin1Char('\n');
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (folder)
        return true;
    if (buffer.size() < (1 << 20))
        buffer.resize(1 << 20);
    qint64 done = 0;
    while (ok) {
        if (WorkCancelled()) {
            *output += QStringLiteral("User cancel\n");
            ok = false;
            break;
        }
        // One byte more than the size is asked for, so a short read at the size is its end
        // (and a file that grew is seen) without a last read that gives nothing.
        const size_t want = static_cast<size_t>(qMin<qint64>(buffer.size(), st.st_size - done + 1));
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *output += QStringLiteral("Can not read ") + m.path + QLatin1Char('\n');
            ok = false;
            break;
        }
        if (archive_write_data(w, buffer.constData(), static_cast<size_t>(n)) != n) {
            *output += m.name + QStringLiteral(": ") + libarchiveError(w) + QLatin1Char('\n');
            ok = false;
            break;
        }
        done += n;
        ReportWork(done, st.st_size, m.name);
        if (done == st.st_size && static_cast<size_t>(n) < want)
            break;
    }
    ::close(fd);
    if (ok && done != st.st_size) {
        *output += m.path + QStringLiteral(": changed while it was being packed\n");
        ok = false;
    }
    return ok;
}

// libarchive converts names through the C library's locale, while Qt names files in UTF-8
// whatever the locale says. Under a locale that is not UTF-8 ("C" when LANG is unset) the pax
// writer cannot convert a name beyond ASCII and dereferences a null name; meanwhile this thread
// works in C.UTF-8, the rest of the program as it was.
class Utf8Thread {
public:
    Utf8Thread() {
        if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
            return;
        const locale_t base = duplocale(LC_GLOBAL_LOCALE);
        if (base == locale_t(0))
            return;
        m_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        if (m_utf8 == locale_t(0)) {
            freelocale(base);
            return;
        }
        m_before = uselocale(m_utf8);
    }
    ~Utf8Thread() {
        if (m_utf8 == locale_t(0))
            return;
        uselocale(m_before);
        freelocale(m_utf8);
    }
    Utf8Thread(const Utf8Thread&) = delete;
    Utf8Thread& operator=(const Utf8Thread&) = delete;

private:
    locale_t m_utf8 = locale_t(0);
    locale_t m_before = locale_t(0);
};

// Adds to, updates, freshens, moves into or deletes from a tar or 7z archive by writing it anew:
// the entries kept are copied from the old archive as read, the new files after them.
int packLibarchive(const PackRequest& req, const QList<Member>& fresh, const QString& temp, QString* output) {
    const Utf8Thread names;
    struct archive* w = newWriter(req, output);
    if (!w)
        return ErrNotSupported;
    const auto done = [&](int code) {
        if (code == ErrOk && archive_write_close(w) != ARCHIVE_OK) {
            *output += libarchiveError(w) + QLatin1Char('\n');
            code = ErrWrite;
        }
        archive_write_free(w);
        return code;
    };
    if (archive_write_open_filename(w, QFile::encodeName(temp).constData()) != ARCHIVE_OK) {
        *output += libarchiveError(w) + QLatin1Char('\n');
        archive_write_free(w);
        return ErrTempFile;
    }
    QHash<QString, int> freshAt; // fresh member by name
    for (int i = 0; i < fresh.size(); ++i)
        freshAt.insert(fresh.at(i).name, i);
    QList<bool> freshTaken(fresh.size(), true);
    QSet<QString> oldNames;
    if (QFileInfo::exists(req.archive)) {
        struct archive* r = archive_read_new();
        if (req.kind == Kind7z) {
            archive_read_support_format_7zip(r);
        } else {
            archive_read_support_filter_all(r);
            archive_read_support_format_tar(r);
            archive_read_support_format_gnutar(r);
        }
        if (archive_read_open_filename(r, QFile::encodeName(req.archive).constData(), 1 << 20) !=
            ARCHIVE_OK) {
            *output += libarchiveError(r) + QLatin1Char('\n');
            archive_read_free(r);
            return done(ErrOpenArchive);
        }
        struct archive_entry* e = nullptr;
        int code = ErrOk;
        for (;;) {
            const int rc = archive_read_next_header(r, &e);
            if (rc == ARCHIVE_EOF)
                break;
            if (rc < ARCHIVE_WARN) {
                *output += libarchiveError(r) + QLatin1Char('\n');
                code = ErrReadArchive;
                break;
            }
            QString raw =
                QString::fromUtf8(archive_entry_pathname_utf8(e) ? archive_entry_pathname_utf8(e) : "");
            if (raw.isEmpty() && archive_entry_pathname(e))
                raw = QString::fromLocal8Bit(archive_entry_pathname(e));
            const bool folder = archive_entry_filetype(e) == AE_IFDIR;
            const QString clean = CleanEntryName(raw);
            const QString key = folder && !clean.isEmpty() ? clean + QLatin1Char('/') : clean;
            if (!clean.isEmpty())
                oldNames.insert(key);
            if (req.action == PackRequest::Delete && !clean.isEmpty() &&
                deleteWanted(req.names, clean, folder)) {
                *output += QStringLiteral("Deleting ") + clean + QLatin1Char('\n');
                continue;
            }
            const auto at = freshAt.constFind(key);
            if (at != freshAt.constEnd() && !clean.isEmpty()) {
                const Member& m = fresh.at(*at);
                const bool replace =
                    !folder &&
                    (req.action == PackRequest::Add || req.action == PackRequest::Move ||
                     QFileInfo(m.path).lastModified().toSecsSinceEpoch() > archive_entry_mtime(e) + 1);
                if (replace)
                    continue; // the new file is written below
                if (!folder && req.action == PackRequest::Update)
                    *output += QStringLiteral("Kept ") + clean + QStringLiteral(" (not older)\n");
                freshTaken[*at] = false; // the folder (or the file not newer) stays as it is
            }
            if (archive_write_header(w, e) < ARCHIVE_WARN) {
                *output += raw + QStringLiteral(": ") + libarchiveError(w) + QLatin1Char('\n');
                code = ErrWrite;
                break;
            }
            if (archive_entry_size(e) > 0 && !copyEntryData(r, w, output)) {
                code = WorkCancelled() ? ErrUserCancel : ErrReadArchive;
                break;
            }
        }
        archive_read_free(r);
        if (code != ErrOk)
            return done(code);
    }
    const QString archivePath = QFileInfo(req.archive).absoluteFilePath();
    const QString tempPath = QFileInfo(temp).absoluteFilePath();
    QByteArray buffer;
    for (int i = 0; i < fresh.size(); ++i) {
        const Member& m = fresh.at(i);
        if (!freshTaken.at(i) || m.path == archivePath || m.path == tempPath)
            continue; // never the archive into itself
        if (req.action == PackRequest::Freshen && !oldNames.contains(m.name))
            continue;
        if (!writeFileEntry(w, m, buffer, output))
            return done(WorkCancelled() ? ErrUserCancel : ErrWrite);
        *output += QStringLiteral("Adding ") + m.name + QLatin1Char('\n');
    }
    return done(ErrOk);
}

// ---- new 7z archives through the 7-Zip program ----
// libarchive compresses 7z with LZMA on one thread; the 7-Zip program (p7zip) uses LZMA2 on every core.
// It is used for a new archive when it is installed and can be handed the very members our own
// writer would take; otherwise the archive is written through libarchive.

constexpr int kProgramNotUsed = -1;

QString sevenZipProgram() {
    for (const char* name : {"7z", "7za", "7zz", "7zr"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool isLinkOrSpecial(const QString& path, bool* isDir) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    *isDir = S_ISDIR(st.st_mode);
    return !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
}

// The names to give the program: the members none of whose folders is a member. A folder named
// brings its whole tree, so each such tree must hold exactly the members (no hidden file left out,
// no link, no special file, no subfolder taken without its files), and each name must read back the
// same from a list file (no line breaks, no blanks at its ends, no backslash, valid in UTF-8).
// False when the members cannot be handed over like that.
bool programRoots(const QList<Member>& fresh, QStringList* roots) {
    QSet<QString> paths;
    for (const Member& m : fresh)
        paths.insert(m.path);
    for (const Member& m : fresh) {
        QString name = m.name;
        const bool folder = name.endsWith(QLatin1Char('/'));
        if (folder)
            name.chop(1);
        if (name.isEmpty() || name.contains(QLatin1Char('\\')) ||
            name.contains(QChar::ReplacementCharacter) || name.front().isSpace() || name.back().isSpace())
            return false;
        for (const QChar c : name)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
        if (paths.contains(QFileInfo(m.path).absolutePath()))
            continue; // inside a member folder: checked with its tree
        bool isDir = false;
        if (isLinkOrSpecial(m.path, &isDir) || isDir != folder)
            return false;
        if (folder) {
            QDirIterator it(m.path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString found = it.next();
                bool dir = false;
                if (!paths.contains(found) || isLinkOrSpecial(found, &dir))
                    return false;
            }
        }
        *roots << name;
    }
    return true;
}

// 7-Zip's progress lines ("  12% 40 + d/name") come separated by backspaces.
void reportProgramProgress(const QByteArray& text, qint64 total) {
    static const QRegularExpression line(
        QStringLiteral("^\\s*(\\d+)%(?:\\s+\\d+)?(?:\\s+[+=U-]\\s+(.*\\S))?"));
    int percent = -1;
    QString item;
    for (const QByteArray& part : text.split('\b')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(part));
        if (m.hasMatch()) {
            percent = m.captured(1).toInt();
            if (!m.captured(2).isEmpty())
                item = m.captured(2);
        }
    }
    if (percent >= 0)
        ReportWork(total * qBound(0, percent, 100) / 100, total, item);
}

// Writes a new 7z archive of the members with the 7-Zip program, in a private folder beside the
// archive whose file is renamed into place only when the program has ended well. A cancel stops
// the program and takes the folder with it. kProgramNotUsed when the program cannot do it as asked.
int pack7zProgram(const PackRequest& req, const QList<Member>& fresh, QString* output) {
    const QString program = sevenZipProgram();
    if (program.isEmpty())
        return kProgramNotUsed;
    QByteArray templ =
        QFile::encodeName(QFileInfo(req.archive).absolutePath() + QStringLiteral("/.biv-pack-XXXXXX"));
    if (!::mkdtemp(templ.data()))
        return ErrTempFile;
    const QString dir = QFile::decodeName(templ);
    struct RemoveDir {
        QString path;
        ~RemoveDir() { QDir(path).removeRecursively(); }
    } removeDir{dir};
    QStringList roots;
    if (!programRoots(fresh, &roots)) // checked with the private folder there: it must not be packed
        return kProgramNotUsed;
    const QString list = dir + QStringLiteral("/names.lst");
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly) || f.write(roots.join(QLatin1Char('\n')).toUtf8() + '\n') < 0 ||
            !f.flush())
            return ErrTempFile;
    }
    qint64 total = 0;
    for (const Member& m : fresh)
        if (!m.name.endsWith(QLatin1Char('/')))
            total += QFileInfo(m.path).size();
    const QString temp = dir + QStringLiteral("/new.7z");
    // The names come from the list file only, taken literally (-spd: no wildcards); the archive's
    // name follows "--", so nothing can be read as a switch.
    QStringList args{QStringLiteral("a"),         QStringLiteral("-t7z"),      QStringLiteral("-spd"),
                     QStringLiteral("-scsUTF-8"), QStringLiteral("-sccUTF-8"), QStringLiteral("-bso0"),
                     QStringLiteral("-bsp1"),     QStringLiteral("-bse2"),     QStringLiteral("-y")};
    if (req.level >= 0)
        args << QStringLiteral("-mx=%1").arg(qBound(0, req.level, 9));
    args << QStringLiteral("-i@") + list << QStringLiteral("--") << temp;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // names as the file system has them
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(req.base);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(-1))
        return kProgramNotUsed;
    QByteArray errors;
    while (!p.waitForFinished(100)) {
        if (p.state() == QProcess::NotRunning)
            break;
        reportProgramProgress(p.readAllStandardOutput(), total);
        errors += p.readAllStandardError();
        if (ProgramCancelled(p.processId())) {
            p.kill();
            p.waitForFinished(-1);
            *output += QStringLiteral("User cancel\n");
            return ErrUserCancel;
        }
    }
    errors += p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !QFileInfo(temp).isFile()) {
        // Warnings too (exit 1: a file could not be read): the archive would not hold everything.
        for (const QByteArray& l : errors.split('\n'))
            if (!l.trimmed().isEmpty())
                *output += QString::fromUtf8(l.trimmed()) + QLatin1Char('\n');
        if (p.exitStatus() != QProcess::NormalExit)
            *output += QFileInfo(program).fileName() + QStringLiteral(" stopped\n");
        return WorkCancelled() ? ErrUserCancel : ErrWrite;
    }
    ReportWork(total, total, QString());
    if (!commit(temp, req.archive))
        return ErrWriteBack;
    for (const Member& m : fresh)
        *output += QStringLiteral("Adding ") + m.name + QLatin1Char('\n');
    return ErrOk;
}
} // namespace

ArchiveItself::ArchiveItself(const QString& archivePath) : m_name(QFileInfo(archivePath).fileName()) {
    struct stat st {};
    m_exists = ::stat(QFile::encodeName(archivePath).constData(), &st) == 0;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
}

bool ArchiveItself::is(const QString& path) const {
    return is(QFileInfo(path));
}

bool ArchiveItself::is(const QFileInfo& file) const {
    // Only a file of the archive's name is asked about, so most files cost no call.
    if (!m_exists || file.fileName() != m_name)
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st) == 0 && st.st_dev == m_dev &&
           st.st_ino == m_ino;
}

int Pack(const PackRequest& req, QString* output) {
    output->clear();
    if (req.kind != KindCab && req.kind != KindLha && req.kind != KindTar && req.kind != Kind7z)
        return ErrNotSupported;
    if (req.archive.isEmpty())
        return ErrNameRequired;
    if (req.action != PackRequest::Delete && !QFileInfo(req.base).isDir())
        return ErrFileNotFound;
    if (QFileInfo::exists(req.archive) && !QFileInfo(req.archive).isWritable())
        return ErrArchiveReadOnly;
    if (req.action == PackRequest::Delete && !QFileInfo::exists(req.archive))
        return ErrOpenArchive;

    if (req.kind == KindTar || req.kind == Kind7z) {
        // Streamed from the old archive into the new one: nothing is staged.
        const QList<Member> fresh = req.action == PackRequest::Delete ? QList<Member>() : collect(req, true);
        if (req.action != PackRequest::Delete && fresh.isEmpty()) {
            *output += QStringLiteral("Nothing to add\n");
            return ErrFileNotFound;
        }
        if (req.kind == Kind7z && !QFileInfo::exists(req.archive) &&
            (req.action == PackRequest::Add || req.action == PackRequest::Update ||
             req.action == PackRequest::Move)) {
            const int code = pack7zProgram(req, fresh, output);
            if (code != kProgramNotUsed) {
                if (code == ErrOk && req.action == PackRequest::Move)
                    removeMoved(fresh);
                return code;
            }
        }
        const QString temp = tempBeside(req.archive);
        if (temp.isEmpty())
            return ErrTempFile;
        const int code = packLibarchive(req, fresh, temp, output);
        if (code != ErrOk || !commit(temp, req.archive)) {
            QFile::remove(temp);
            return code != ErrOk ? code : ErrWriteBack;
        }
        if (req.action == PackRequest::Move)
            removeMoved(fresh);
        return ErrOk;
    }
    QDir().mkpath(WorkFolder());
    QTemporaryDir stage(WorkFolder() + QStringLiteral("/pack-XXXXXX"));
    if (!stage.isValid())
        return ErrTempFile;
    QList<ArcInfo> old;
    QList<StoredRange> ranges;
    int code = ErrOk;
    if (!stageExisting(req, stage.path(), &old, &ranges, output, &code))
        return code;
    const QList<Member> fresh =
        req.action == PackRequest::Delete ? QList<Member>() : collect(req, req.kind == KindLha);
    if (req.action != PackRequest::Delete && fresh.isEmpty()) {
        *output += QStringLiteral("Nothing to add\n");
        return ErrFileNotFound;
    }
    const QList<Member> members = merge(req, old, ranges, stage.path(), fresh, output);

    const QString temp = tempBeside(req.archive);
    if (temp.isEmpty())
        return ErrTempFile;
    code = req.kind == KindCab ? writeCab(members, req.compress, temp, output)
                               : writeLha(members, req.archive, temp, output);
    if (code != ErrOk || !commit(temp, req.archive)) {
        QFile::remove(temp);
        return code != ErrOk ? code : ErrWriteBack;
    }
    if (req.action == PackRequest::Move)
        removeMoved(fresh);
    return ErrOk;
}

} // namespace biv::arc
