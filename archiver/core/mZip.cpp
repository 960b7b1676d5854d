/*
 * Turns a command in the zip tool's style into Options, expands the given names under a base
 * folder into archive items, and applies the work to the archive through libzip. Run opens the
 * archive, stages adds, replacements, deletions or repair drops, then writes everything in one
 * zip_close, or discards it on any failure. Progress and cancel reach the ZipUi through two libzip
 * callbacks that share a RunState; a move removes its sources only after the close succeeds. g_ui,
 * set by SetUi, is the shared fallback UI. The call order is RunCommand, then ParseCommand, then
 * Run, with ReportCode turning the resulting code into a message.
 */
#include "mZip.h"

#include "mArcMain.h"

#include "archive/ArcLibrary.h"
#include "archive/ArcNames.h"
#include "archive/ArcWrite.h"
#include "paths/mmFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>
#include <zip.h>

namespace mZip {

namespace {

// Shared by every thread: Run uses it only when no ui is passed, and ZipFiles always passes it.
ZipUi* g_ui = nullptr;

// Per-run counts that feed SummaryText through working(); deleted is only raised by Delete.
struct Counters {
    int added = 0, updated = 0, freshened = 0, deleted = 0;
};

struct Item {
    QString entry; // name in the archive, "/" separated; folders end with "/"
    QString path;  // the file on disk
    bool dir = false;
};

// Folds libzip error codes into the zip tool's result codes; any code not listed becomes
// ZipInternal.
int codeOfLibraryError(int ze) {
    switch (ze) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_COMPNOTSUPP:
        return ZipStructure;
    case ZIP_ER_MEMORY:
        return ZipMemory;
    case ZIP_ER_CANCELLED:
        return ZipInterrupted;
    case ZIP_ER_TMPOPEN:
        return ZipTempFile;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return ZipReadSeek;
    case ZIP_ER_NOENT:
        return ZipMissing;
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
        return ZipWrite;
    case ZIP_ER_OPEN:
        return ZipOpenRead;
    case ZIP_ER_INVAL:
        return ZipBadArgument;
    default:
        return ZipInternal;
    }
}

// A name counts as hidden only by its leading dot.
bool isHidden(const QString& name) {
    return name.startsWith(QLatin1Char('.'));
}

// The files (and, when recursing, the folders) a folder name stands for.
void collectFolder(const QString& root, const QString& rel, const Options& o, QList<Item>* out) {
    // root ends with a separator and rel with "/", so plain concatenation gives the folder's path.
    // The folder itself is appended before its contents, so a parent always precedes its children
    // in the list.
    const QString dirPath = root + rel;
    out->append({rel, dirPath, true});
    QDir dir(dirPath);
    // Without recurse, subfolders are left out of the listing, so only the folder's own files are
    // collected.
    QDir::Filters f = QDir::Files | QDir::NoDotAndDotDot | QDir::System;
    if (o.recurse)
        f |= QDir::Dirs;
    if (o.hidden)
        f |= QDir::Hidden;
    const QFileInfoList entries = dir.entryInfoList(f, QDir::Name);
    for (const QFileInfo& fi : entries) {
        // Dot names are dropped here too, whatever the filter let through, unless -S asked for
        // them.
        if (!o.hidden && isHidden(fi.fileName()))
            continue;
        if (fi.isDir()) {
            // Linked folders are not followed: they may lead in a circle.
            if (!fi.isSymLink())
                collectFolder(root, rel + fi.fileName() + QLatin1Char('/'), o, out);
        } else if (fi.isFile()) {
            // The entry keeps the name relative to root; path is the absolute file for the source
            // and for a later move.
            out->append({rel + fi.fileName(), fi.absoluteFilePath(), false});
        }
    }
}

// With fullPaths the base folder becomes part of the name. For root "/home/u/" and rel "a/b.txt"
// this gives "home/u/a/b.txt"; without it, "a/b.txt".
QString entryNameFor(const QString& root, const QString& rel, bool fullPaths) {
    QString name = fullPaths ? root + rel : rel;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

// Reached by both callbacks through their user-data pointer; max scales libzip's 0..1 fraction to
// the byte total of the run.
struct RunState {
    double max = 1;
    bool cancelled = false;
    ZipUi* ui = nullptr;
};

// With fraction 0.5 and max 2000 this reports Progress(1000, -1); the -1 leaves the UI's own
// maximum in place.
void progressCallback(zip_t*, double fraction, void* ud) {
    auto* st = static_cast<RunState*>(ud);
    if (st->ui)
        st->ui->Progress(fraction * st->max, -1);
}

// Once set, cancelled stays set, and a nonzero return makes libzip abort the close. Run reads the
// flag afterwards to report ZipInterrupted instead of the library's error.
int cancelCallback(zip_t*, void* ud) {
    auto* st = static_cast<RunState*>(ud);
    if (st->ui && st->ui->Canceled())
        st->cancelled = true;
    return st->cancelled ? 1 : 0;
}

// The work control of the current thread, as the writer's UI.
class cControlUi : public ZipUi {
public:
    // The maximum kept here scales every later Progress whose maximum is not positive.
    void Begin(const QString&, const QString&, double maximum) override { m_max = maximum; }
    void Progress(double value, double maximum) override {
        if (maximum > 0)
            m_max = maximum;
        // Reports to the work control along with the file last named by Working.
        biv::arc::ReportWork(static_cast<qint64>(value), static_cast<qint64>(m_max), m_item);
    }
    void Working(const QString&, const QString&, const QString& file) override { m_item = file; }
    void Summary(const QString&) override {}
    bool Canceled() override { return biv::arc::WorkCancelled(); }
    void End() override {}
    // False when the thread has no work control or that control has no password callback.
    bool AskPassword(QString* password) override {
        const biv::arc::WorkControl* c = biv::arc::CurrentWorkControl();
        return c && c->password && c->password(QString(), QString(), false, password);
    }
    // Never supplies a comment, so -C adds nothing to runs made as a job.
    bool AskComment(QString*) override { return false; }

private:
    double m_max = 1;
    QString m_item;
};

// "*" becomes ".*", "?" becomes "." and every other character is escaped, anchored and
// case-insensitive. So "a*.txt" matches both "a/b/c.txt" and "A.TXT".
QRegularExpression wildcard(const QString& pattern) {
    // "*" and "?" match across folders, as the zip tool's patterns do.
    QString rx;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            rx += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption);
}

// The folder part is shortened to 35 characters and lowercased; the summary is recomputed after
// every counted change.
void working(ZipUi* ui, const QString& frame, const QString& root, const QString& rel, Counters& c) {
    if (!ui)
        return;
    ui->Working(frame, CompactPath(GetFolderPart(root + rel), 35).toLower(), GetNamePart(rel).toLower());
    ui->Summary(SummaryText(c.added, c.updated, c.freshened, c.deleted));
}

// The folder bit of the MS-DOS attributes, kept in the low byte beside the Unix mode.
constexpr zip_uint32_t kDosFolder = 0x10;

// A replaced entry keeps the old entry's extra fields, and readers prefer a time found
// there to the header's: the old time fields go and an extended timestamp (Unix time,
// modification only) carries the new one.
bool stampReplacedEntry(zip_t* za, zip_int64_t idx, qint64 mtime) {
    // Both header copies, local and central, are cleared and stamped, so readers of either see the
    // same time.
    const auto index = static_cast<zip_uint64_t>(idx);
    const zip_flags_t both = ZIP_FL_LOCAL | ZIP_FL_CENTRAL;
    for (const zip_uint16_t id : {zip_uint16_t(0x5455), zip_uint16_t(0x5855), zip_uint16_t(0x000a)})
        if (zip_file_extra_fields_count_by_id(za, index, id, both) > 0 &&
            zip_file_extra_field_delete_by_id(za, index, id, ZIP_EXTRA_FIELD_ALL, both) < 0)
            return false;
    // Only the low 32 bits are kept. A flag byte of 1 is followed by the time in little-endian
    // order, so t = 0x01020304 gives {1, 4, 3, 2, 1}.
    const auto t = static_cast<quint32>(mtime);
    const zip_uint8_t stamp[5] = {1, zip_uint8_t(t), zip_uint8_t(t >> 8), zip_uint8_t(t >> 16),
                                  zip_uint8_t(t >> 24)};
    return zip_file_extra_field_set(za, index, 0x5455, ZIP_EXTRA_FIELD_NEW, stamp, sizeof stamp, both) == 0;
}

} // namespace

void SetUi(ZipUi* ui) {
    g_ui = ui;
}

// One instance per thread, living as long as the thread, so the pointer stays valid for every run
// made on that thread.
ZipUi* WorkControlUi() {
    static thread_local cControlUi ui;
    return &ui;
}

// Options are reset first, so a refused command still leaves defaults behind.
ParseResult ParseCommand(const QString& text, Options* o) {
    *o = Options();
    QString t = text;
    for (const char* run : {"    ", "   ", "  "})
        t.replace(QLatin1String(run), QLatin1String(" "));
    // Uppercasing makes "a -r" and "A -R" the same command.
    const QStringList words = t.trimmed().toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return UnknownCommand;
    const QString cmd = words.first();
    if (cmd == QLatin1String("A"))
        o->command = Command::Add;
    else if (cmd == QLatin1String("U"))
        o->command = Command::Update;
    else if (cmd == QLatin1String("F"))
        o->command = Command::Freshen;
    else if (cmd == QLatin1String("M"))
        o->command = Command::Move;
    else if (cmd == QLatin1String("D"))
        o->command = Command::Delete;
    else if (cmd == QLatin1String("X"))
        o->command = Command::Repair;
    else
        return UnknownCommand;
    // Delete and Repair ignore every switch after the command letter.
    if (o->command == Command::Delete || o->command == Command::Repair)
        return ParseOk;
    for (int i = 1; i < words.size(); ++i) {
        const QString w = words.at(i);
        // Only the first two characters decide, so "-RX" still means -R; unknown switches are
        // ignored.
        const QString head = w.left(2);
        if (head == QLatin1String("-P"))
            o->encrypt = true;
        else if (head == QLatin1String("-S"))
            o->hidden = true;
        else if (head == QLatin1String("-C"))
            o->comment = true;
        else if (head == QLatin1String("-R"))
            o->recurse = true;
        else if (head == QLatin1String("-V"))
            o->verbose = true;
        else if (head == QLatin1String("-D"))
            o->fullPaths = true;
        else if (head == QLatin1String("-L")) {
            // "-L" with no digit, or "-LX", is a LevelError. "-L6" gives level 6, and "-L12" takes
            // only the "1".
            const QChar d = w.size() > 2 ? w.at(2) : QChar();
            if (d < QLatin1Char('0') || d > QLatin1Char('9'))
                return LevelError;
            o->level = d.digitValue();
        }
    }
    return ParseOk;
}

// The numbers follow the Code enum, and also cover 2, 6, 7 and 8, which the writer never returns;
// 0, 17 and the negative refusal codes give an empty text.
QString CodeText(int code) {
    switch (code) {
    case 2:
        return QStringLiteral("Unexpected End Of Zip File Error");
    case 3:
        return QStringLiteral("Zip File Structure Error");
    case 4:
        return QStringLiteral("Out Of Memory Error");
    case 5:
        return QStringLiteral("Internal Logic Error");
    case 6:
        return QStringLiteral("Entry Too Large To Split Error");
    case 7:
        return QStringLiteral("Invalid Comment Format Error");
    case 8:
        return QStringLiteral("Zip Test (-T) Failed Or Out Of Memory Error");
    case 9:
        return QStringLiteral("User Interrupted Or Abnormal Termination");
    case 10:
        return QStringLiteral("Error Using A Temp File");
    case 11:
        return QStringLiteral("Read Or Seek Error");
    case 12:
        return QStringLiteral("Nothing To Do");
    case 13:
        return QStringLiteral("Missing Or Empty Zip File Error");
    case 14:
        return QStringLiteral("Error Writing To A File");
    case 15:
        return QStringLiteral("Could't Open To Write Error");
    case 16:
        return QStringLiteral("Bad Command Line Argument Error");
    case 18:
        return QStringLiteral("Could Not Open A Specified File To Read Error");
    default:
        return {};
    }
}

// Each count is shown less one, and only when it is at least 2. With added 3 and updated 1 the
// result is "2 files added"; when every count is below 2 it is empty.
QString SummaryText(int added, int updated, int freshened, int deleted) {
    QString s;
    const int counts[4] = {added, updated, freshened, deleted};
    const char* const words[4] = {" files added, ", " files updated, ", " files freshened, ",
                                  " files deleted, "};
    for (int i = 0; i < 4; ++i)
        if (counts[i] >= 2)
            s += QString::number(counts[i] - 1) + QLatin1String(words[i]);
    if (s.endsWith(QLatin1String(", ")))
        s.chop(2);
    return s;
}

int Run(const Options& o, const QString& zipPath, const QString& baseFolder, const QStringList& names,
        QString* detail, ZipUi* ui) {
    // This local name shadows the namespace's g_ui, so an explicit ui wins for the whole run.
    ZipUi* const g_ui = ui ? ui : mZip::g_ui;
    // Backslashes become "/" so that root + entry names form paths and entry names alike.
    const QString root =
        AppendSeparator(QDir::cleanPath(baseFolder)).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Add, Update, Freshen and Move write files; Delete and Repair only work on an archive that
    // already exists.
    const bool writing = o.command != Command::Delete && o.command != Command::Repair;
    const bool exists = QFileInfo::exists(zipPath);
    if (!writing && !exists)
        return ZipMissing;

    // What the names stand for.
    QList<Item> items;
    double maximum = 0;
    if (writing) {
        for (QString n : names) {
            n.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (n.endsWith(QLatin1String("*.*")))
                n.chop(3);
            if (n.isEmpty())
                continue;
            const QFileInfo fi(root + n);
            if (fi.isDir()) {
                // The trailing "/" keeps collectFolder's concatenation of root and rel right.
                collectFolder(root, n.endsWith(QLatin1Char('/')) ? n : n + QLatin1Char('/'), o, &items);
            } else if (fi.isFile()) {
                items.append({n, fi.absoluteFilePath(), false});
            }
        }
        // The archive never goes into itself.
        const biv::arc::ArchiveItself itself(zipPath);
        items.removeIf([&](const Item& it) { return !it.dir && itself.is(it.path); });
        // The byte total of all files is the scale that progressCallback maps libzip's fraction
        // onto.
        for (const Item& it : items)
            if (!it.dir)
                maximum += QFileInfo(it.path).size();
    } else {
        // Delete and Repair have no sizes to measure, so the count of names plus one serves as the
        // scale.
        maximum = names.size() + 1;
    }
    // Returned before the archive is opened, so a run that matches nothing never creates an empty
    // archive.
    if (writing && items.isEmpty())
        return ZipNothingToDo;

    if (g_ui)
        g_ui->Begin(GetNamePart(zipPath), QStringLiteral("Preprocessing ... Wait a second!"),
                    maximum > 0 ? maximum : 1);
    // Calls End on every return from here on, the failure paths included, so each Begin is paired
    // with an End.
    struct EndUi {
        ZipUi* ui;
        ~EndUi() {
            if (ui)
                ui->End();
        }
    } endUi{g_ui};

    int zerr = 0;
    const QByteArray zipName = QFile::encodeName(zipPath);
    // Freshen opens without ZIP_CREATE: a missing archive then yields ZipMissing instead of an
    // empty new one.
    const int flags = (writing && o.command != Command::Freshen) ? ZIP_CREATE : 0;
    zip_t* za = zip_open(zipName.constData(), flags, &zerr);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        if (detail)
            *detail = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        // A missing file can only be reported as a creation failure when the run was allowed to
        // create it.
        if (zerr == ZIP_ER_NOENT)
            return writing && o.command != Command::Freshen ? ZipCreate : ZipMissing;
        if (zerr == ZIP_ER_OPEN)
            return ZipCreate;
        return codeOfLibraryError(zerr);
    }
    // Keeps a detail set earlier and otherwise takes the archive's last message. Discarding the
    // archive drops every staged change, so the file on disk stays as it was.
    auto fail = [&](int code) {
        if (detail && detail->isEmpty())
            *detail = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        return code;
    };

    Counters c;
    QStringList written; // sources of a move, deleted once the archive is whole
    QString password;
    // Counts staged modifications; it decides whether Add, Move and Delete end in ZipNothingToDo.
    int changes = 0;

    if (writing) {
        if (o.encrypt) {
            // Encryption needs a non-empty password from a UI: with no UI, a refusal or an empty
            // answer, the run ends as interrupted.
            if (!g_ui || !g_ui->AskPassword(&password) || password.isEmpty())
                return fail(ZipInterrupted);
        }
        // Traditional PKWARE encryption is used when the library can write it, and AES-256
        // otherwise.
        const zip_uint16_t method =
            zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1) ? ZIP_EM_TRAD_PKWARE : ZIP_EM_AES_256;
        const QByteArray pw = password.toUtf8();
        for (const Item& it : items) {
            const QString name = entryNameFor(root, it.entry, o.fullPaths);
            const QByteArray nameUtf8 = name.toUtf8();
            const zip_int64_t found = zip_name_locate(za, nameUtf8.constData(), ZIP_FL_ENC_UTF_8);
            if (it.dir) {
                // Folder entries are added only when recursing, not under Freshen, when no entry
                // of that name exists yet and when the name is not empty.
                if (found < 0 && o.command != Command::Freshen && o.recurse && !name.isEmpty()) {
                    const zip_int64_t dirIdx = zip_dir_add(za, nameUtf8.constData(), ZIP_FL_ENC_UTF_8);
                    if (dirIdx < 0)
                        return fail(ZipInternal);
                    // The library stamps new folder entries with the current time and lets
                    // everyone write to them: they take the folder's own time and mode.
                    zip_file_set_mtime(za, static_cast<zip_uint64_t>(dirIdx),
                                       QFileInfo(it.path).lastModified().toSecsSinceEpoch(), 0);
                    struct stat st {};
                    // For a folder with mode 0755 the high 16 bits hold S_IFDIR | 0755, and the
                    // low byte holds the MS-DOS folder bit.
                    if (::stat(QFile::encodeName(it.path).constData(), &st) == 0)
                        zip_file_set_external_attributes(
                            za, static_cast<zip_uint64_t>(dirIdx), 0, ZIP_OPSYS_UNIX,
                            ((static_cast<zip_uint32_t>(S_IFDIR | (st.st_mode & 07777))) << 16) | kDosFolder);
                    ++changes;
                }
                // Folder items never reach the file steps below, whether or not an entry was added
                // for them.
                continue;
            }
            const QFileInfo fi(it.path);
            // With a stored time of 999, a file stamped 1000 is skipped (1000 <= 1000) and one
            // stamped 1001 is replaced.
            if (o.command == Command::Update || o.command == Command::Freshen) {
                // Freshen only replaces entries already in the archive; it never adds new ones.
                if (found < 0 && o.command == Command::Freshen)
                    continue;
                if (found >= 0) {
                    zip_stat_t st;
                    zip_stat_init(&st);
                    // The archive keeps times to two seconds.
                    if (zip_stat_index(za, found, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) &&
                        fi.lastModified().toSecsSinceEpoch() <= static_cast<qint64>(st.mtime) + 1)
                        continue;
                }
            }
            // The source reads the whole file (start 0, length -1) when zip_close writes, so the
            // file must still exist until then.
            zip_source_t* source =
                zip_source_file_create(QFile::encodeName(it.path).constData(), 0, -1, nullptr);
            if (!source)
                return fail(ZipOpenRead);
            // ZIP_FL_OVERWRITE replaces an entry of the same name in place, which is why a
            // replaced entry needs its old time fields cleared.
            const zip_int64_t idx =
                zip_file_add(za, nameUtf8.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
            if (idx < 0) {
                // On failure the library did not take the source, so it is freed here.
                zip_source_free(source);
                return fail(ZipInternal);
            }
            // Level 0 stores the file unchanged; levels 1 to 9 deflate at that level.
            zip_set_file_compression(za, idx, o.level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(o.level));
            const qint64 mtime = fi.lastModified().toSecsSinceEpoch();
            zip_file_set_mtime(za, idx, mtime, 0);
            if (found >= 0 && !stampReplacedEntry(za, idx, mtime))
                return fail(ZipInternal);
            if (o.encrypt && zip_file_set_encryption(za, idx, method, pw.constData()) < 0)
                return fail(ZipInternal);
            ++changes;
            QString frame;
            // Freshen counts as freshened; any other replacement, whether from Update, Add or
            // Move, counts as updated, and a new entry counts as added.
            if (o.command == Command::Freshen) {
                ++c.freshened;
                frame = QStringLiteral("Freshening... ");
            } else if (found >= 0) {
                ++c.updated;
                frame = QStringLiteral("Updating... ");
            } else {
                ++c.added;
                frame = QStringLiteral("Adding... ");
            }
            working(g_ui, frame, root, it.entry, c);
            if (o.command == Command::Move)
                written << it.path;
            // Cancel is checked once per file, and cancelling discards everything staged so far.
            if (g_ui && g_ui->Canceled())
                return fail(ZipInterrupted);
        }
        if (o.comment && g_ui) {
            QString comment;
            if (g_ui->AskComment(&comment) && !comment.isEmpty()) {
                // The archive comment is limited to 65535 bytes by its 16-bit size.
                const QByteArray cb = comment.toUtf8().left(65535);
                zip_set_archive_comment(za, cb.constData(), static_cast<zip_uint16_t>(cb.size()));
                ++changes;
            }
        }
        // Update and Freshen with nothing newer still close and return ZipOk; Add and Move with
        // nothing staged return ZipNothingToDo.
        if (changes == 0 && o.command != Command::Update && o.command != Command::Freshen)
            return fail(ZipNothingToDo);
    } else if (o.command == Command::Delete) {
        // The names are those the listing shows: cleaned ("\\" and leading "/" gone) and taken
        // as they are, so "a?b.txt" is that entry alone. "dir/*.*" is the folder with all it
        // holds; a name with "*" or "?" that no entry bears is a pattern, as the zip tool reads it.
        struct Want {
            QString name;
            bool all = false, folder = false, wild = false;
        };
        QList<Want> wants;
        for (QString n : names) {
            n = n.trimmed();
            // A name wrapped in double quotes is unquoted before it is matched.
            if (n.size() >= 2 && n.startsWith(QLatin1Char('"')) && n.endsWith(QLatin1Char('"')))
                n = n.mid(1, n.size() - 2);
            n.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (n.isEmpty())
                continue;
            Want w;
            // "*.*" or "*" on its own deletes every entry.
            if (n == QLatin1String("*.*") || n == QLatin1String("*")) {
                w.all = true;
            } else if (n.endsWith(QLatin1String("/*.*")) || n.endsWith(QLatin1String("/*"))) {
                w.folder = true;
                // The folder is the part before the last "/", cleaned the same way as the entry
                // names.
                w.name = biv::arc::CleanEntryName(n.left(n.lastIndexOf(QLatin1Char('/'))));
            } else {
                w.name = biv::arc::CleanEntryName(n);
                w.wild = n.contains(QLatin1Char('*')) || n.contains(QLatin1Char('?'));
            }
            wants << w;
        }
        // Names are read and cleaned once, index for index; an entry with no name becomes empty
        // and is never deleted.
        const zip_int64_t count = zip_get_num_entries(za, 0);
        QStringList cleanNames;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
            cleanNames << (raw ? biv::arc::CleanEntryName(QString::fromUtf8(raw)) : QString());
        }
        for (Want& w : wants)
            if (w.wild && cleanNames.contains(w.name))
                w.wild = false; // an entry of that very name: the name, not a pattern
        // An entry is wanted when any Want takes it: all, an exact name, a folder prefix, or a
        // wildcard match.
        const auto wanted = [&](const QString& clean) {
            for (const Want& w : wants) {
                if (w.all || clean == w.name || (w.folder && clean.startsWith(w.name + QLatin1Char('/'))))
                    return true;
                if (w.wild && wildcard(w.name).match(clean).hasMatch())
                    return true;
            }
            return false;
        };
        for (zip_int64_t i = 0; i < count; ++i) {
            const QString entry = cleanNames.at(i);
            if (entry.isEmpty() || !wanted(entry))
                continue;
            if (zip_delete(za, static_cast<zip_uint64_t>(i)) < 0)
                return fail(ZipInternal);
            ++c.deleted;
            ++changes;
            if (g_ui) {
                // The maximum is always one beyond the value, so the bar never shows the deletions
                // as finished.
                g_ui->Progress(c.deleted, c.deleted + 1);
                working(g_ui, QStringLiteral("Deleting... "), root, entry, c);
                if (g_ui->Canceled())
                    return fail(ZipInterrupted);
            }
        }
        // Names that match no entry leave the archive untouched, and the run returns
        // ZipNothingToDo.
        if (changes == 0)
            return fail(ZipNothingToDo);
    } else {
        // Repair: entries that no longer read back whole are dropped.
        const zip_int64_t count = zip_get_num_entries(za, 0);
        QByteArray buf(64 * 1024, Qt::Uninitialized);
        for (zip_int64_t i = 0; i < count; ++i) {
            // Each entry is read to its end; a failed open or read, or a failing close, marks it
            // as broken.
            zip_file_t* f = zip_fopen_index(za, i, 0);
            bool ok = f != nullptr;
            while (ok) {
                const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
                if (n < 0)
                    ok = false;
                if (n <= 0)
                    break;
            }
            if (f)
                ok = zip_fclose(f) == 0 && ok;
            // A repair that drops nothing still closes and returns ZipOk, because changes is not
            // checked here.
            if (!ok) {
                zip_delete(za, i);
                ++changes;
            }
        }
    }

    // The callbacks are registered only now, because zip_close does all the writing; progress is
    // reported roughly every 1%.
    RunState st;
    st.max = maximum > 0 ? maximum : 1;
    st.ui = g_ui;
    zip_register_progress_callback_with_state(za, 0.01, progressCallback, nullptr, &st);
    zip_register_cancel_callback_with_state(za, cancelCallback, nullptr, &st);
    // A failed close either reports the cancel or maps libzip's code, and the archive is then
    // discarded.
    if (zip_close(za) < 0) {
        const int ze = zip_error_code_zip(zip_get_error(za));
        const int code = st.cancelled ? ZipInterrupted : codeOfLibraryError(ze);
        return fail(code);
    }
    // Clears the password text once the archive has been written.
    password.fill(QChar(0));
    if (g_ui)
        g_ui->Progress(st.max, -1);

    // The archive is whole: only now do the moved sources go.
    if (o.command == Command::Move) {
        for (const QString& path : written)
            QFile::remove(path);
        QStringList dirs;
        for (const Item& it : items)
            if (it.dir)
                dirs << it.path;
        // Longest paths go first, so "/b/a/x/" is removed before "/b/a/" and nested folders empty
        // their parents.
        std::sort(dirs.begin(), dirs.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& d : dirs)
            QDir().rmdir(d); // only when empty
    }
    return ZipOk;
}

int RunCommand(const QString& command, const QString& zipPath, const QString& baseFolder,
               const QString& names, ZipUi* ui, QString* detail) {
    // Checked before the command is parsed, so with no names even a bad command gives ZipNoNames.
    if (names.isEmpty() || names == QLatin1String("\r\n"))
        return ZipNoNames;
    Options o;
    switch (ParseCommand(command, &o)) {
    case UnknownCommand:
        return ZipUnknownCommand;
    case LevelError:
        return ZipLevelError;
    default:
        break;
    }
    QStringList list;
    // Names are one per CRLF line, trimmed, with blank lines dropped.
    for (const QString& n : names.split(QStringLiteral("\r\n")))
        if (!n.trimmed().isEmpty())
            list << n.trimmed();
    return Run(o, zipPath, baseFolder, list, detail, ui);
}

// ZipNoNames is refused silently; codes that CodeText has no text for also return false without a
// message.
bool ReportCode(int code) {
    switch (code) {
    case ZipOk:
        return true;
    case ZipNoNames:
        return false;
    case ZipUnknownCommand:
        mArcMain::ShowMessage(QStringLiteral("Unknown command"), QStringLiteral("Zip Message"),
                              mArcMain::MsgIcon::Warning);
        return false;
    case ZipLevelError:
        mArcMain::ShowMessage(QStringLiteral("Compression Level Error"), QStringLiteral("Zip Message"),
                              mArcMain::MsgIcon::Warning);
        return false;
    default:
        break;
    }
    const QString text = CodeText(code);
    if (!text.isEmpty())
        mArcMain::ShowMessage(text, QStringLiteral("Compression Error"), mArcMain::MsgIcon::Warning);
    return false;
}

bool ZipFiles(const QString& command, const QString& zipPath, const QString& baseFolder,
              const QString& names) {
    // Always runs with the UI set by SetUi, and null there means no progress and no questions.
    return ReportCode(RunCommand(command, zipPath, baseFolder, names, g_ui));
}

} // namespace mZip
