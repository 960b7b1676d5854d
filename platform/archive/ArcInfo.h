#pragma once
// The fixed information record the archive layer hands out for each entry, the
// archive kinds, and the result codes of its command call.
#include <QString>
#include <QtGlobal>

namespace biv::arc {

// Kind values; each is also the kind's bit in the archiver's masks.
enum Kind : int {
    KindZip = 16,
    KindRar = 32,
    KindArj = 64,
    KindLha = 128,
    KindCab = 256,
    KindTar = 512,
    KindAce = 1024,
    Kind7z = 2048
};

enum class EntryType { File, Folder, SymLink, HardLink, Device, Other };

struct ArcInfo {
    quint64 original = 0;
    quint64 packed = 0;
    quint32 crc = 0;
    quint32 flag = 0;
    quint32 osType = 0;
    quint16 ratio = 0; // packed share in tenths of a percent
    quint16 date = 0;  // MS-DOS packed date
    quint16 time = 0;  // MS-DOS packed time
    QString name;      // the cleaned name, "/" separated; folders end with "/"
    QString stored;    // the name as the archive holds it (what a rewrite keeps)
    QString attr;      // attribute text, e.g. "-rw-r--r--"
    QString method;    // method text, e.g. "deflated"
    EntryType type = EntryType::File;
    bool encrypted = false;
};

// Result codes of the command call (0 is success).
enum ArcError : int {
    ErrOk = 0,
    ErrDiskSpace = 0x8005,
    ErrReadOnlyDir = 0x8006,
    ErrUserSkip = 0x8007,
    ErrArchiveCrc = 0x800C,
    ErrCannotOpenFile = 0x800D,
    ErrNewerExists = 0x800E,
    ErrFileNotFound = 0x800F,
    ErrMakeDir = 0x8012,
    ErrWrite = 0x8013,
    ErrHuffman = 0x8014,
    ErrCommentHeader = 0x8015,
    ErrCrc = 0x8016,
    ErrHeader = 0x8017,
    ErrOpenArchive = 0x8018,
    ErrNotLzh = 0x8019,
    ErrReadArchive = 0x801A,
    ErrFileNotLzh = 0x801B,
    ErrCommand = 0x801C,
    ErrHeap = 0x801D,
    ErrGlobalMem = 0x801E,
    ErrRunning = 0x801F,
    ErrUserCancel = 0x8020,
    ErrNoHandle = 0x8021,
    ErrNoFindFirst = 0x8022,
    ErrNotSupported = 0x8023,
    ErrTimeFormat = 0x8024,
    ErrTempFile = 0x8025,
    ErrPathTooLong = 0x8026,
    ErrArchiveReadOnly = 0x8027,
    ErrAlreadyInArchive = 0x8028,
    ErrNoLzhFile = 0x8029,
    ErrBatchFile = 0x802A,
    ErrNameRequired = 0x802B,
    ErrWriteBack = 0x802C,
};

// MS-DOS packed date and time of a Unix time (local time); 1980-01-01 for earlier times.
void ToDosDateTime(qint64 unixTime, quint16* date, quint16* time);
qint64 FromDosDateTime(quint16 date, quint16 time);

// The packed share in tenths of a percent, as the libraries report it.
quint16 RatioTenths(quint64 packed, quint64 original);

// "drwxr-xr-x"-style text of a Unix mode.
QString ModeText(quint32 mode, bool folder);

} // namespace biv::arc
