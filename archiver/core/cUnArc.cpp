/*
 * Turns what the archive libraries report into the text records and messages the browser windows
 * show. cArcAdapter wraps ArcLibrary for one kind value. SetCommandLine runs a command and keeps
 * its line, return code, report and cut output in a CommandState reached through the virtual
 * State(), which belongs to the object except in cUnARJ, where it is shared per thread. SetArcFile
 * lists an archive into EntryRecord texts, built by MakeRecord or, for old ZIP libraries, by
 * ParseOldListing, and the indexed getters read those records, so SetArcFile must run first.
 * cUnAce lists ACE archives through ListArchive and extracts the entries that Wanted picks from a
 * CR LF list prepared by PrepareList.
 */
#include "cUnArc.h"

#include "mArcMain.h"

#include "archive/ArcLibrary.h"
#include "paths/mmFile.h"

#include <QDate>
#include <QRegularExpression>

using namespace biv::arc;

// Keeps only what follows the last separator, then what follows the last colon, with "/" and "\"
// both counting as separators: "a/b\c:d.txt" gives "c:d.txt" after the first loop and "d.txt"
// after the second. A folder name ending in a separator gives an empty string, which MakeRecord
// keeps as the FileName of a folder entry.
QString LastComponent(const QString& name) {
    QString s = name;
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    int i;
    while ((i = s.indexOf(QLatin1Char('\\'))) >= 0)
        s = s.mid(i + 1);
    while ((i = s.indexOf(QLatin1Char(':'))) >= 0)
        s = s.mid(i + 1);
    return s;
}

// Gives the folder part of an entry name without its trailing separator. "dir/sub/file.txt" gives
// "dir\sub", a name whose only separator is its last character such as "dir/" gives "dir" itself,
// and "dir/sub/" gives "dir\sub". A name with no separator gives an empty string, since
// lastIndexOf's -1 is raised to 0.
QString FolderOfEntry(const QString& name) {
    QString s = name;
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    int n = s.size();
    const int first = s.indexOf(QLatin1Char('\\'));
    if (first >= 0 && first == s.size() - 1)
        n = qMax(1, n - 1);
    else
        n = qMax(0, s.lastIndexOf(QLatin1Char('\\')));
    QString r = s.left(n);
    if (r.endsWith(QLatin1Char(':')))
        r += QLatin1Char('\\');
    // Drops the separator a doubled one leaves behind, as in "a\\b", whose left part is "a\".
    if (r.endsWith(QLatin1Char('\\')))
        r.chop(1);
    return r;
}

// Groups the decimal digits in threes from the right; inserting from the right end leftward keeps
// the positions still to visit unchanged. 1234567 gets commas at 4 then at 1, giving "1,234,567";
// a size of 0 gives an empty string, not "0".
QString SizeText(quint64 size) {
    if (size == 0)
        return {};
    QString digits = QString::number(size);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

static QString two(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Reads an MS-DOS packed date: years since 1980 in bits 9-15, month in bits 5-8, day in bits 0-4.
// The year is written as years since 1900 and unpadded, while month and day are padded to two
// digits: 12 May 2005 is 12972, which gives "105-05-12" with "-" as the separator.
QString DosDateText(quint16 date, QChar sep) {
    return QString::number(((date >> 9) & 0x7f) + 80) + sep + two((date >> 5) & 0x0f) + sep +
           two(date & 0x1f);
}

// Reads an MS-DOS packed time: hours in bits 11-15, minutes in bits 5-10, halved seconds in bits
// 0-4, so the seconds shown are always even. 18:30:04 is 37826.
QString DosTimeText(quint16 time) {
    return two((time >> 11) & 0x1f) + QLatin1Char(':') + two((time >> 5) & 0x3f) + QLatin1Char(':') +
           two((time & 0x1f) * 2);
}

// Pads with four zeros before cutting so short values keep their width: 0xAB gives "00AB", and
// 0x12345678 keeps only "5678".
QString CrcText(quint32 crc) {
    const QString hex = QStringLiteral("0000") + QString::number(crc, 16).toUpper();
    return hex.right(4);
}

// Splits on "-" or "/" and reads the first part as years since 1900, so "105-05-12" becomes
// 2005-05-12 and is written "05/05/12". Text without exactly three parts, or that is not a valid
// date, comes back unchanged. Converting a result again leaves it the same: "05/05/12" reads as
// 1905-05-12 and is written "05/05/12" once more.
QString ReadDateAsYyMmDd(const QString& stored) {
    const QStringList parts = stored.split(QRegularExpression(QStringLiteral("[-/]")));
    if (parts.size() != 3)
        return stored;
    const QDate d(parts.at(0).toInt() + 1900, parts.at(1).toInt(), parts.at(2).toInt());
    if (!d.isValid())
        return stored;
    return d.toString(QStringLiteral("yy/MM/dd"));
}

// Maps a result code to its message; 0 gives an empty string, so ErrString is empty after a
// successful command.
QString ErrStringOf(int code) {
    switch (code) {
    case 0:
        return {};
    case 0x8005:
        return QStringLiteral("Not enough disk space to extract file");
    case 0x8006:
        return QStringLiteral("Directory to extract file is read-only");
    case 0x8007:
        return QStringLiteral("Skipped extraction by user request");
    case 0x800C:
        return QStringLiteral("Archive file CRC error");
    case 0x800D:
        return QStringLiteral("Can not open file to extraction");
    case 0x800E:
        return QStringLiteral("More recent file already exists");
    case 0x800F:
        return QStringLiteral("File not found at extraction directory");
    case 0x8012:
        return QStringLiteral("Can not make directory");
    case 0x8013:
        return QStringLiteral("Write error detected when extracting files");
    case 0x8014:
        return QStringLiteral("Broken Huffman code in archive file");
    case 0x8015:
        return QStringLiteral("Broken comment header in archive file");
    case 0x8016:
        return QStringLiteral("CRC error in archive file");
    case 0x8017:
        return QStringLiteral("Broken header in archive file");
    case 0x8018:
        return QStringLiteral("Can not open archive file");
    case 0x8019:
        return QStringLiteral("Archive file not in LZH format");
    case 0x801A:
        return QStringLiteral("Error reading archive file");
    case 0x801B:
        return QStringLiteral("File not in LZH format");
    case 0x801C:
        return QStringLiteral("Illegal command");
    case 0x801D:
        return QStringLiteral("Unable to allocate work heap memory");
    case 0x801E:
        return QStringLiteral("Unable to allocate global memory");
    case 0x801F:
        return QStringLiteral("DLL already running");
    case 0x8020:
        return QStringLiteral("User cancel detected while extracting");
    case 0x8021:
        return QStringLiteral("FindFirst() called before archive\r\nfile handle assigned by OpenArchive()");
    case 0x8022:
        return QStringLiteral("FindNext() called before FindFirst().\r\nOr GetFileName() function called "
                              "before\r\nthese functions.");
    case 0x8023:
        return QStringLiteral("Unsupported function called");
    case 0x8024:
        return QStringLiteral("Illegal date or time format");
    case 0x8025:
        return QStringLiteral("Unable to open temporary file");
    case 0x8026:
        return QStringLiteral("Directory path too long");
    case 0x8027:
        return QStringLiteral("Archive file is read only");
    case 0x8028:
        return QStringLiteral("File already exists in the archive file");
    case 0x8029:
        return QStringLiteral("Can not find LZH file in the specified directory");
    case 0x802A:
        return QStringLiteral("Error reading batch file");
    case 0x802B:
        return QStringLiteral("File name required");
    case 0x802C:
        return QStringLiteral("Can not write back to temporary archive file");
    // Unlisted codes are shown in upper-case hex through their unsigned 32-bit value, so -1
    // appears as 'HFFFFFFFF'.
    default:
        return QStringLiteral("Unknown return code 'H") +
               QString::number(static_cast<quint32>(code), 16).toUpper() +
               QStringLiteral("'\r\nMaybe nothing to do.");
    }
}

// ---- the family ----

cArcAdapter::cArcAdapter(int mode) : m_mode(mode) {}

// Uses the kind's name from mArcMain's table, or just " Message" when the kind value has no entry
// there.
QString cArcAdapter::MessageTitle() const {
    const mArcMain::KindInfo* k = mArcMain::KindByMode(m_mode);
    return QString::fromLatin1(k ? k->name : "") + QStringLiteral(" Message");
}

// Asks the library on every call and keeps the answer in the command state, which for ARJ is the
// thread's shared state.
int cArcAdapter::Version() {
    const int v = ArcLibrary(m_mode).GetVersion();
    State().version = v;
    return v;
}

bool cArcAdapter::Running() const {
    return ArcLibrary(m_mode).GetRunning();
}

// The in-process libraries always let the interface work; the modes are kept for callers.
bool cArcAdapter::BackGroundMode() const {
    return true;
}
void cArcAdapter::SetBackGroundMode(bool) {}
// The flag is only stored here; no shown call hands it to a library.
bool cArcAdapter::CursorMode() const {
    return m_cursor;
}
void cArcAdapter::SetCursorMode(bool on) {
    m_cursor = on;
}

// Passes the stored test mode, which SetCheckMode also sets, since both setters write the same
// field.
bool cArcAdapter::CheckArchive(const QString& path) {
    return ArcLibrary(m_mode).CheckArchive(path, m_testMode);
}

// Runs the command at once and records the command, return code and whole report in State().
// OutPut gets a copy cut to the size of the buffer the calling interface gives for MaxFileCount
// entries.
void cArcAdapter::SetCommandLine(const QString& command) {
    CommandState& st = State();
    QString out;
    const int rc = ArcLibrary(m_mode).Command(command, &out);
    st.commandLine = command;
    st.returnCode = rc;
    st.report = out;
    // Allows 80 characters per entry for RAR, LHA and CAB and 81 for the others, plus four entries
    // beyond MaxFileCount, so the default 256 gives 260 × 81 = 21060 characters, or 20800.
    const int perEntry = (m_mode == KindRar || m_mode == KindLha || m_mode == KindCab) ? 80 : 81;
    const int size = (m_maxFileCount + 4) * perEntry;
    // The library's report fills a buffer of that size with its NUL at the end.
    const bool full = out.size() >= size;
    const QString text = full ? out.left(size) : out;
    // How a cut or failed report reaches OutPut depends on the kind. RAR and LHA take the text
    // whatever the return code. CAB takes it only when it fits; otherwise OutPut keeps the
    // previous command's text. The others clear OutPut on any nonzero code and mark a cut report
    // with "[More...]" on a line of its own.
    switch (m_mode) {
    case KindRar:
    case KindLha:
        st.output = text;
        break;
    case KindCab:
        if (!full)
            st.output = text;
        break;
    default:
        if (rc != 0)
            st.output.clear();
        else if (full)
            st.output = text + QStringLiteral("\n[More...]");
        else
            st.output = text; // an empty report stays empty
        break;
    }
}

// These getters read State(), so on an ARJ adapter they give the last command run by any ARJ
// adapter on this thread.
QString cArcAdapter::CommandLine() const {
    return State().commandLine;
}
QString cArcAdapter::OutPut() const {
    return State().output;
}
QString cArcAdapter::Report() const {
    return State().report;
}
int cArcAdapter::ReturnCode() const {
    return State().returnCode;
}

// Leaves both arguments untouched and sets ReturnCode to 0, so ErrString is empty afterwards.
QString cArcAdapter::ConfigDialog(QString&, int&) {
    State().returnCode = 0;
    return {};
}

// Splits the name at its last separator: "docs/a.txt" gives FilePath "docs\" and FileName "a.txt".
// A folder entry "docs/" gives FilePath "docs\" and an empty FileName, which the browser's
// BuildRows reads as a folder row. A name without a separator lies in "\".
EntryRecord cArcAdapter::MakeRecord(const ArcInfo& info, QChar sep, int methodChars) {
    EntryRecord r;
    const QString name = info.name;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        r.FilePath = FolderOfEntry(name) + QLatin1Char('\\');
        r.FileName = LastComponent(name);
    } else {
        r.FilePath = QStringLiteral("\\");
        r.FileName = name;
    }
    r.FileOriginal = SizeText(info.original);
    r.FilePacked = SizeText(info.packed);
    // The library's ratio is in tenths of a percent: 523 gives "52.3%".
    r.FileRatio = QString::number(info.ratio / 10.0, 'f', 1) + QLatin1Char('%');
    r.FileDate = DosDateText(info.date, sep);
    r.FILETIME = DosTimeText(info.time);
    // Cuts attributes to four characters and lower-cases them.
    r.FileAttr = info.attr.left(4).toLower();
    QString method = info.method;
    // The method text ends at its first NUL. ARJ records then keep only the first methodChars (5)
    // characters; other kinds pass 0 and keep it all.
    const int nul = method.indexOf(QChar(0));
    if (nul >= 0)
        method.truncate(nul);
    r.FileType = methodChars > 0 ? method.left(methodChars) : method;
    r.FileCRC = CrcText(info.crc);
    return r;
}

// Reads the listing of the old ZIP library: two heading lines, then one entry per line up to a
// line starting with 14 dashes.
bool cArcAdapter::ParseOldListing(const QString& output, QList<EntryRecord>* entries) {
    entries->clear();
    QString rest = output;
    // If either heading line is missing, there is no listing and the result is false.
    for (int i = 0; i < 2; ++i) {
        const int lf = rest.indexOf(QLatin1Char('\n'));
        if (lf < 0)
            return false;
        rest = rest.mid(lf + 1);
    }
    // Reads at most 257 entry lines; an archive with more stops here with true, and the rest is
    // not listed.
    for (int n = 0; n <= 256; ++n) {
        const int lf = rest.indexOf(QLatin1Char('\n'));
        if (lf < 0)
            return false; // ran out of lines before the closing line
        QString line = rest.left(lf);
        rest = rest.mid(lf + 1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.left(14) == QLatin1String("--------------"))
            return true;
        QStringList fields;
        // Peels eight fields off the right end, splitting at the last space each time and trimming
        // what is left, so a name with spaces stays whole. For "my file.txt 1,234 567 54.0%
        // 105-05-12 18:30:04 a--- deflat 1A2B", CRC "1A2B" comes first and "my file.txt" remains
        // as the name. Once no space is left, the remainder becomes the next field, and the later
        // fields and the name are empty.
        for (int k = 0; k < 8; ++k) {
            const int sp = line.lastIndexOf(QLatin1Char(' '));
            fields << (sp >= 0 ? line.mid(sp + 1) : line);
            line = sp >= 0 ? line.left(sp).trimmed() : QString();
        }
        EntryRecord r;
        r.FileCRC = fields.at(0);
        r.FileType = fields.at(1);
        r.FileAttr = fields.at(2);
        r.FILETIME = fields.at(3);
        r.FileDate = fields.at(4);
        r.FileRatio = fields.at(5);
        r.FilePacked = fields.at(6);
        r.FileOriginal = fields.at(7);
        const QString name = line.trimmed();
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
            r.FilePath = FolderOfEntry(name) + QLatin1Char('\\');
            r.FileName = LastComponent(name);
        } else {
            r.FilePath = QStringLiteral("\\");
            r.FileName = name;
        }
        entries->append(r);
    }
    return true; // 257 entries read
}

// Lists the archive anew into m_entries. The list is cleared first, so a failed call leaves no
// entries; both kinds of failure show the same warning and return 0.
int cArcAdapter::SetArcFile(const QString& path) {
    m_entries.clear();
    const QString failure =
        QStringLiteral("Can not open '") + path + QStringLiteral("' (corrupted archive) !");
    // ZIP libraries older than version 80 list through a "-l" command, whose CommandLine, OutPut
    // and ReturnCode stay set afterwards like any other command's. The parse reads OutPut, the
    // text SetCommandLine cut to the buffer size.
    if (m_mode == KindZip && Version() < 80) {
        SetCommandLine(QStringLiteral("-l ") + path);
        if (ReturnCode() != 0 || !ParseOldListing(OutPut(), &m_entries)) {
            // A parse that fails part-way has already appended rows, so they are dropped here.
            m_entries.clear();
            mArcMain::ShowMessage(failure, MessageTitle(), mArcMain::MsgIcon::Warning);
            return 0;
        }
        return m_entries.size();
    }
    ArcLibrary lib(m_mode);
    const int h = lib.OpenArchive(path, 0);
    // A handle of 0 means the archive could not be opened.
    if (h == 0) {
        mArcMain::ShowMessage(failure, MessageTitle(), mArcMain::MsgIcon::Warning);
        return 0;
    }
    // LHA and CAB dates use "/" and the others "-"; the FileDate getter later rewrites ZIP, ARJ
    // and TAR dates as yy/mm/dd.
    const QChar sep = (m_mode == KindLha || m_mode == KindCab) ? QLatin1Char('/') : QLatin1Char('-');
    const int methodChars = m_mode == KindArj ? 5 : 0;
    ArcInfo info;
    // FindFirst and FindNext return 0 while they find an entry, and the first nonzero code ends
    // the list; the handle is closed after the loop in every case.
    for (int rc = lib.FindFirst(h, QStringLiteral("*.*"), &info); rc == 0; rc = lib.FindNext(h, &info))
        m_entries.append(MakeRecord(info, sep, methodChars));
    lib.CloseArchive(h);
    return m_entries.size();
}

// The pointer points into m_entries and stays valid only until the next SetArcFile clears the
// list; an index out of range gives null.
const EntryRecord* cArcAdapter::Entry(int i) const {
    return i >= 0 && i < m_entries.size() ? &m_entries.at(i) : nullptr;
}

// Each generated getter returns an empty string for an index out of range, the same as for an
// empty field.
#define ENTRY_FIELD(cls, field)                                                                              \
    QString cls::field(int i) const {                                                                        \
        return i >= 0 && i < m_entries.size() ? m_entries.at(i).field : QString();                           \
    }
ENTRY_FIELD(cArcAdapter, FileName)
ENTRY_FIELD(cArcAdapter, FilePath)
ENTRY_FIELD(cArcAdapter, FileOriginal)
ENTRY_FIELD(cArcAdapter, FilePacked)
ENTRY_FIELD(cArcAdapter, FileRatio)
ENTRY_FIELD(cArcAdapter, FILETIME)
ENTRY_FIELD(cArcAdapter, FileAttr)
ENTRY_FIELD(cArcAdapter, FileType)
ENTRY_FIELD(cArcAdapter, FileCRC)

QString cArcAdapter::FileDate(int i) const {
    if (i < 0 || i >= m_entries.size())
        return {};
    const QString stored = m_entries.at(i).FileDate;
    // ZIP, ARJ and TAR give the date read back and written as yy/mm/dd.
    if (m_mode == KindZip || m_mode == KindArj || m_mode == KindTar)
        return ReadDateAsYyMmDd(stored);
    return stored;
}

// Every cUnARJ on a thread therefore starts with the results of the last ARJ command run on it,
// Version's cached value included.
cArcAdapter::CommandState& cUnARJ::State() {
    // Shared by every ARJ adapter of a thread: extraction jobs run on threads of their own,
    // and one job's result must not be read as another's.
    static thread_local CommandState shared;
    return shared;
}

// ACE is not covered here, since cUnAce is not a cArcAdapter and has its own calls; any kind not
// listed gives null.
std::unique_ptr<cArcAdapter> MakeAdapter(int mode) {
    switch (mode) {
    case KindZip:
        return std::make_unique<cUnZip>();
    case KindRar:
        return std::make_unique<cUnRAR>();
    case KindArj:
        return std::make_unique<cUnARJ>();
    case KindLha:
        return std::make_unique<cUnLHA>();
    case KindCab:
        return std::make_unique<cUnCab>();
    case KindTar:
        return std::make_unique<cUnTar>();
    case Kind7z:
        return std::make_unique<cUn7z>();
    default:
        return nullptr;
    }
}

// ---- ACE ----

EntryRecord cUnAce::MakeRecord(const ArcInfo& info) {
    // Splits names with GetFolderPart and GetNamePart after turning "/" into "\". The ratio is
    // computed from the sizes rather than read from the library: packed 400 of original 1000 gives
    // "60.0%", and an empty file gives "100.0%".
    EntryRecord r;
    const QString name = info.name;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        // Stored ACE names use "\" as their separator, as the browser's keys do.
        QString n = name;
        n.replace(QLatin1Char('/'), QLatin1Char('\\'));
        r.FilePath = GetFolderPart(n);
        r.FileName = GetNamePart(n);
    } else {
        r.FilePath = QStringLiteral("\\");
        r.FileName = name;
    }
    r.FileOriginal = SizeText(info.original);
    r.FilePacked = SizeText(info.packed);
    if (info.original == 0)
        r.FileRatio = QStringLiteral("100.0%");
    else
        r.FileRatio =
            QString::number((1.0 - static_cast<double>(info.packed) / static_cast<double>(info.original)) *
                                100.0,
                            'f', 1) +
            QLatin1Char('%');
    // Dates always use "-". Attributes and method are taken as given, unlike the family's
    // lower-cased four-character attributes and cut method.
    r.FileDate = DosDateText(info.date, QLatin1Char('-'));
    r.FILETIME = DosTimeText(info.time);
    r.FileAttr = info.attr;
    r.FileType = info.method;
    r.FileCRC = CrcText(info.crc);
    return r;
}

// Always checks with test mode 0; cUnAce has no test mode setting.
bool cUnAce::CheckArchive(const QString& path) {
    return ArcLibrary(KindAce).CheckArchive(path, 0);
}

// Both failure paths show the fixed title "ACE Message" and leave the entry list empty.
int cUnAce::SetArcFile(const QString& path) {
    m_entries.clear();
    QList<ArcInfo> entries;
    int error = 0;
    QString message;
    if (!ListArchive(KindAce, path, &entries, &error, &message)) {
        mArcMain::ShowMessage(QStringLiteral("Can not open '") + path +
                                  QStringLiteral("' (corrupted archive) !"),
                              QStringLiteral("ACE Message"), mArcMain::MsgIcon::Warning);
        return 0;
    }
    for (const ArcInfo& e : entries)
        if (e.type != EntryType::Folder) // folders show through the paths of their files
            m_entries.append(MakeRecord(e));
    return m_entries.size();
}

ENTRY_FIELD(cUnAce, FileName)
ENTRY_FIELD(cUnAce, FilePath)
ENTRY_FIELD(cUnAce, FileOriginal)
ENTRY_FIELD(cUnAce, FilePacked)
ENTRY_FIELD(cUnAce, FileRatio)
ENTRY_FIELD(cUnAce, FILETIME)
ENTRY_FIELD(cUnAce, FileAttr)
ENTRY_FIELD(cUnAce, FileType)
ENTRY_FIELD(cUnAce, FileCRC)

QString cUnAce::FileDate(int i) const {
    // Unlike the family, every ACE date is rewritten, since MakeRecord always writes it with "-".
    return i >= 0 && i < m_entries.size() ? ReadDateAsYyMmDd(m_entries.at(i).FileDate) : QString();
}

QString cUnAce::PrepareList(const QString& list) {
    QString text = list;
    // A leading "@" names a list file whose text replaces the list.
    if (text.startsWith(QLatin1Char('@')))
        text = ReadTextFile(text.mid(1));
    text.remove(QLatin1Char('"'));
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    text.remove(QStringLiteral("\\*.*"));
    // A single name (the entry viewed, a name typed for "&Files") is a line of its own too.
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n"))) {
        // Drops any mix of CR and LF at the end before adding one CR LF, so "a.txt\n" becomes
        // "a.txt\r\n".
        while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        text += QStringLiteral("\r\n");
    }
    return text;
}

// "*.*" at the start selects everything. For "*.TXT\r\n" the tail is ".TXT" once the line end is
// dropped, so "docs\a.txt" matches regardless of case; the tail is all of the list after the "*".
bool cUnAce::Wanted(const QString& list, const QString& entryName) {
    if (list.startsWith(QLatin1String("*.*")))
        return true;
    QString name = entryName;
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (list.startsWith(QLatin1String("*."))) {
        QString tail = list.mid(1);
        while (tail.endsWith(QLatin1Char('\n')) || tail.endsWith(QLatin1Char('\r')))
            tail.chop(1);
        return name.toUpper().endsWith(tail.toUpper());
    }
    // Otherwise the entry is wanted when its own path, or any folder above it, appears in the list
    // followed by CR LF; for "docs\sub\a.txt" the checks are "docs", "docs\sub" and
    // "docs\sub\a.txt". This comparison is case-sensitive.
    QString prefix;
    for (const QString& part : name.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        prefix = prefix.isEmpty() ? part : prefix + QLatin1Char('\\') + part;
        if (list.contains(prefix + QStringLiteral("\r\n")))
            return true;
    }
    return false;
}

// Lists the archive again here, so the patterns are the exact stored names of the wanted files;
// folder entries are never passed.
ExtractResult cUnAce::Extract(const QString& archive, const QString& target, const QString& list,
                              bool keepFolders) {
    ExtractResult res;
    const QString prepared = PrepareList(list);
    QList<ArcInfo> entries;
    int error = 0;
    QString message;
    if (!ListArchive(KindAce, archive, &entries, &error, &message)) {
        // A listing failure returns its error code and message without extracting anything.
        res.code = error;
        res.output = message + QLatin1Char('\n');
        return res;
    }
    ExtractRequest req;
    req.kind = KindAce;
    req.archive = archive;
    req.target = AppendSeparator(target);
    req.keepFolders = keepFolders;
    // Existing files at the target are overwritten.
    req.overwrite = true;
    for (const ArcInfo& e : entries)
        if (e.type != EntryType::Folder && Wanted(prepared, e.name))
            req.patterns << e.name;
    // When nothing is wanted, the default-constructed result is returned and the extraction layer
    // is not called.
    if (req.patterns.isEmpty())
        return res;
    return biv::arc::Extract(req);
}

// Shows a warning with the code and only the first line of the output when the code is nonzero;
// the number of entries written is returned either way.
int cUnAce::ACEExtract(const QString& archive, const QString& target, const QString& list, bool keepFolders) {
    const ExtractResult res = Extract(archive, target, list, keepFolders);
    if (res.code != 0) {
        const QString first = res.output.section(QLatin1Char('\n'), 0, 0);
        mArcMain::ShowMessage(QString::number(res.code) + QLatin1Char(' ') + first,
                              QStringLiteral("ACE Message"), mArcMain::MsgIcon::Warning);
    }
    return static_cast<int>(res.written);
}
