#pragma once
// The archiver's kinds, its shared settings, the detection of the archive libraries
// that can be used, and the decision whether a file can be opened. Non-GUI: what the
// user is told goes through the message hook, which the plug-in's windows set.
#include <QString>
#include <QStringList>
#include <functional>

namespace mArcMain {

// Kind values (nArcMode) and writer bits; each is its bit in the masks.
inline constexpr int ArcZip = 16, ArcRar = 32, ArcArj = 64, ArcLha = 128, ArcCab = 256, ArcTar = 512,
                     ArcAce = 1024, Arc7z = 2048;
// Tar (plain or compressed as its name says) and 7z are written through libarchive.
inline constexpr int WriterZip = 1, WriterLha = 2, WriterCab = 4, WriterTar = 8, Writer7z = 4096;
inline constexpr int AllKindBits = ArcZip | ArcRar | ArcArj | ArcLha | ArcCab | ArcTar | ArcAce | Arc7z;
inline constexpr int AllWriterBits = WriterZip | WriterLha | WriterCab | WriterTar | Writer7z;

struct KindInfo {
    int mode;
    const char* name;       // "ZIP"
    QStringList extensions; // upper case
    const char* library;    // the library the kind is read through
    int lowestVersion;      // -1: presence only
    int writerBit;          // 0 when the kind cannot be created
};
const QList<KindInfo>& Kinds();
// The kind of an upper- or lower-case extension, 0 when none.
int KindOfExtension(const QString& extension);
// The kind of an archive's name (the name test the program shares), 0 when none.
int KindOfName(const QString& path);
// Whether the browser can add to and delete from an archive of the kind under this name (a
// single compressed file such as "notes.txt.gz" cannot).
bool WritableKind(int mode, const QString& path);
const KindInfo* KindByMode(int mode);

// Slots of ArcVersionText: the seven reading libraries, then the three writers.
enum VersionSlot {
    VerZip,
    VerRar,
    VerArj,
    VerLha,
    VerCab,
    VerTar,
    VerAce,
    VerZipWriter,
    VerLhaWriter,
    VerCabWriter,
    Ver7z,
    VerTarWriter,
    Ver7zWriter,
    VerCount
};

// The plug-in's configuration, shared by the class, its windows and the adapters. What
// belongs to one archive lives in that window's session (cArcSession).
struct Settings {
    int ArcUserMask = -1;
    int ArcAvailMask = 0;
    int ArcEnabledMask = 0;
    QString ArcVersionText[VerCount];
    QString ArcTempDir;
    QString ArcFontName;
};
Settings& Arc();

// What detection learns of one library: where it was found (empty: not found) and
// the version its version call reports.
struct LibraryProbe {
    QString path;
    int version = 0;
};
// Probes a reading library by kind value, or a writer by writer bit.
using ProbeFunction = std::function<LibraryProbe(int modeOrWriterBit)>;
LibraryProbe SystemProbe(int modeOrWriterBit);
// Fills ArcVersionText, ArcAvailMask and ArcEnabledMask.
void DetectLibraries(const ProbeFunction& probe = SystemProbe);
// Reads ArcUserMask, detects the libraries, sets ArcTempDir: what creating the class does.
void Initialise(const ProbeFunction& probe = SystemProbe);

// ---- what the user is told ----
enum class MsgIcon { Information, Warning };
using MessageHook = std::function<void(const QString& text, const QString& title, MsgIcon icon)>;
void SetMessageHook(MessageHook hook);
void ShowMessage(const QString& text, const QString& title, MsgIcon icon);
// Asks for a password (the password dialog); false when cancelled.
using PasswordPrompt = std::function<bool(QString* password)>;
void SetPasswordPrompt(PasswordPrompt prompt);
bool AskPassword(QString* password);
// Lets pending user-interface events run once.
void DoEvents();

// ---- opening ----
enum class OpenCheck { NotArchive, Ok, Refused, MissingLibrary };
OpenCheck CheckOpen(const QString& sArcFile, int* nArcMode);
QString RefusedText();
QString MissingLibraryText();
QString OpenTitle(const QString& sArcFile);
// The class's CanOpenArchive: the check, with its messages.
bool CanOpenArchive(const QString& sArcFile, int* nArcMode, bool bMsg);
bool CanCreateArchive();
void SetTempDir(const QString& sTempDir);

// ---- the stored user mask ----
int ReadUserMask();
void WriteUserMask(int mask);

} // namespace mArcMain
