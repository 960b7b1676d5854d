/*
 * Holds the archiver's table of kinds, its one shared Settings object, and the detection of which
 * reading and writing libraries are present and enabled. Initialise reads the stored user mask,
 * runs DetectLibraries through a probe, and sets the work folder. DetectLibraries fills the
 * version texts, and from them the available mask, which is ANDed with the user mask. CheckOpen
 * and CanOpenArchive use the enabled mask to decide whether a file can be opened. Messages and
 * password prompts go through hooks the windows install, with a log line when no message hook is
 * set.
 */
#include "mArcMain.h"

#include "archive/ArcLibrary.h"
#include "paths/ArchiveName.h"
#include "paths/mmFile.h"
#include "paths/mmFileVersion.h"
#include "registry/cRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <zip.h>

namespace mArcMain {

namespace {
MessageHook g_messageHook;
PasswordPrompt g_passwordPrompt;

const QString kConfigKey = QStringLiteral("SOFTWARE\\Bivantrol\\Config");
const QString kMaskValue = QStringLiteral("ArchiverSetting");
} // namespace

const QList<KindInfo>& Kinds() {
    static const QList<KindInfo> kinds = {
        {ArcZip, "ZIP", {"ZIP"}, "UnZip32.dll", 78, WriterZip},
        {ArcRar, "RAR", {"RAR"}, "UnRar32.dll", 0, 0},
        {ArcArj, "ARJ", {"ARJ"}, "UnArj32j.dll", 12, 0},
        {ArcLha, "LHA", {"LZH"}, "UnLha32.dll", 87, WriterLha},
        {ArcCab, "CAB", {"CAB"}, "Cab32.dll", 65, WriterCab},
        {ArcTar,
         "TAR",
         {"TAR", "TGZ", "BZ2", "GZ", "Z", "TAZ", "TBZ", "TBZ2", "TB2", "TXZ", "TZST", "TZS", "TLZ", "XZ",
          "ZST", "LZ"},
         "Tar32.dll",
         53,
         WriterTar},
        {ArcAce, "ACE", {"ACE"}, "UnAce.dll", -1, 0},
        {Arc7z, "7Z", {"7Z"}, "libarchive", 0, Writer7z},
    };
    return kinds;
}

// Case-blind through upper-casing, with the first kind whose list holds it winning: "tgz" becomes
// "TGZ" and gives ArcTar (512).
int KindOfExtension(const QString& extension) {
    const QString up = extension.toUpper();
    for (const KindInfo& k : Kinds())
        if (k.extensions.contains(up))
            return k.mode;
    return 0;
}

int KindOfName(const QString& path) {
    // ArchiveKindOfName's result is matched against the table's kind names ("ZIP", "TAR", ...),
    // not its extensions.
    const QString kind = biv::ArchiveKindOfName(path);
    for (const KindInfo& k : Kinds())
        if (kind == QLatin1String(k.name))
            return k.mode;
    return 0;
}

bool WritableKind(int mode, const QString& path) {
    switch (mode) {
    case ArcZip:
    case ArcLha:
    case Arc7z:
        return true;
    case ArcTar:
        // Tar is writable only when TarCompressionOfName gives a non-empty value other than
        // "compress".
        return !biv::TarCompressionOfName(path).isEmpty() &&
               biv::TarCompressionOfName(path) != QLatin1String("compress");
    default:
        return false;
    }
}

const KindInfo* KindByMode(int mode) {
    for (const KindInfo& k : Kinds())
        if (k.mode == mode)
            return &k;
    return nullptr;
}

Settings& Arc() {
    static Settings s;
    return s;
}

// Maps a reading kind to its ArcVersionText slot. ArcAce and any unknown value fall to VerAce.
static int slotOf(int mode) {
    switch (mode) {
    case ArcZip:
        return VerZip;
    case ArcRar:
        return VerRar;
    case ArcArj:
        return VerArj;
    case ArcLha:
        return VerLha;
    case ArcCab:
        return VerCab;
    case ArcTar:
        return VerTar;
    case Arc7z:
        return Ver7z;
    default:
        return VerAce;
    }
}

LibraryProbe SystemProbe(int modeOrWriterBit) {
    LibraryProbe p;
    // No version is read for the ZIP writer, so p.version stays 0. DetectLibraries only looks at
    // its path.
    if (modeOrWriterBit == WriterZip) {
        // The ZIP writer is the libzip this library is linked with: the file it was loaded from.
        Dl_info where{};
        // dladdr names the shared object that holds zip_libzip_version, which is the libzip this
        // process actually loaded.
        if (::dladdr(reinterpret_cast<void*>(&zip_libzip_version), &where) && where.dli_fname)
            p.path = QFileInfo(QFile::decodeName(where.dli_fname)).canonicalFilePath();
        return p;
    }
    p.path = biv::arc::ArcLibrary::LibraryPath(modeOrWriterBit);
    // The version is asked for only when a path was found. Otherwise it stays 0.
    if (!p.path.isEmpty())
        p.version = biv::arc::ArcLibrary(modeOrWriterBit).GetVersion();
    return p;
}

void DetectLibraries(const ProbeFunction& probe) {
    Settings& s = Arc();
    for (QString& t : s.ArcVersionText)
        t.clear();
    s.ArcAvailMask = 0;
    s.ArcEnabledMask = 0;
    try {
        for (int mode : {ArcZip, ArcArj, ArcRar, ArcLha, ArcCab, ArcTar, Arc7z}) {
            const LibraryProbe p = probe(mode);
            // A missing library, or one reporting version 1, leaves its slot empty. A library
            // older than the table's lowestVersion is also left empty. RAR and 7z have 0, so any
            // version of 0 or more passes.
            if (p.path.isEmpty() || p.version == 1)
                continue;
            if (p.version >= KindByMode(mode)->lowestVersion)
                s.ArcVersionText[slotOf(mode)] = GetFileVersionText(p.path);
        }
        // ACE is outside the loop: its table entry has lowestVersion -1, so any found path counts.
        const LibraryProbe ace = probe(ArcAce);
        s.ArcVersionText[VerAce] = ace.path.isEmpty() ? QString() : GetFileVersionText(ace.path);
        const LibraryProbe zipWriter = probe(WriterZip);
        s.ArcVersionText[VerZipWriter] =
            zipWriter.path.isEmpty() ? QString() : GetFileVersionText(zipWriter.path);
        // The LHA and CAB writers are the reading libraries themselves, so they share their texts.
        s.ArcVersionText[VerLhaWriter] = s.ArcVersionText[VerLha];
        s.ArcVersionText[VerCabWriter] = s.ArcVersionText[VerCab];
        // Tar and 7z are written by the libarchive that reads them.
        s.ArcVersionText[VerTarWriter] = s.ArcVersionText[VerTar];
        s.ArcVersionText[Ver7zWriter] = s.ArcVersionText[Ver7z];
    } catch (...) {
        return; // the masks stay 0: nothing is offered
    }
    // Indexed by VersionSlot, so the order must follow the enum. A filled slot sets its bit. For
    // example, ZIP reader text plus ZIP writer text gives 16|1 = 17. With ArcUserMask -1 (every
    // bit set) the enabled mask is then 17.
    static const int bits[VerCount] = {ArcZip,    ArcRar,    ArcArj,    ArcLha, ArcCab,    ArcTar,  ArcAce,
                                       WriterZip, WriterLha, WriterCab, Arc7z,  WriterTar, Writer7z};
    for (int i = 0; i < VerCount; ++i)
        if (!s.ArcVersionText[i].isEmpty())
            s.ArcAvailMask |= bits[i];
    s.ArcEnabledMask = s.ArcAvailMask & s.ArcUserMask;
}

void Initialise(const ProbeFunction& probe) {
    Settings& s = Arc();
    // Must come before DetectLibraries, which ANDs ArcUserMask into ArcEnabledMask.
    s.ArcUserMask = ReadUserMask();
    DetectLibraries(probe);
    s.ArcTempDir = AppendSeparator(GetTempFolder());
    biv::arc::SetWorkFolder(s.ArcTempDir);
}

void SetMessageHook(MessageHook hook) {
    g_messageHook = std::move(hook);
}

void ShowMessage(const QString& text, const QString& title, MsgIcon icon) {
    if (g_messageHook)
        g_messageHook(text, title, icon);
    else
        qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}

void SetPasswordPrompt(PasswordPrompt prompt) {
    g_passwordPrompt = std::move(prompt);
}

bool AskPassword(QString* password) {
    // False when no prompt has been installed.
    return g_passwordPrompt && g_passwordPrompt(password);
}

void DoEvents() {
    // processEvents runs only while an application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

QString RefusedText() {
    return QStringLiteral(
        "The necessary DLL is properly installed.\r\nBut it can not be opened by Bivantrol.\r\n\r\n"
        "It might be corrupted archive.\r\nIt will be tried by external program !!!");
}

QString MissingLibraryText() {
    return QStringLiteral(
        "The necessary DLL is not properly installed.\r\nOr, the user turned off the use of "
        "DLL.\r\n\r\nCheck the configuration or install Bivantrol again.");
}

QString OpenTitle(const QString& sArcFile) {
    return QStringLiteral("Open ") + QuoteSingle(GetNamePart(sArcFile)) + QStringLiteral(" by Bivantrol");
}

OpenCheck CheckOpen(const QString& sArcFile, int* nArcMode) {
    const Settings& s = Arc();
    // Fails as NotArchive when the name is empty, is not an archive name, or no kind at all is
    // enabled.
    if (sArcFile.isEmpty() || !IsArchiveName(sArcFile) || (s.ArcEnabledMask & AllKindBits) == 0)
        return OpenCheck::NotArchive;
    const int mode = KindOfName(sArcFile);
    // A name whose kind is known but whose library is not enabled counts as MissingLibrary, as
    // does an unknown kind.
    if (mode == 0 || (s.ArcEnabledMask & mode) == 0)
        return OpenCheck::MissingLibrary;
    // The whole listing runs off the user-interface thread later: here the format is told.
    if (!biv::arc::QuickCheck(mode, sArcFile))
        return OpenCheck::Refused;
    // The kind is written out only on Ok.
    if (nArcMode)
        *nArcMode = mode;
    return OpenCheck::Ok;
}

bool CanOpenArchive(const QString& sArcFile, int* nArcMode, bool bMsg) {
    switch (CheckOpen(sArcFile, nArcMode)) {
    case OpenCheck::Ok:
        return true;
    // Refused is always announced, while MissingLibrary is announced only with bMsg. NotArchive
    // returns false silently.
    case OpenCheck::Refused:
        ShowMessage(RefusedText(), OpenTitle(sArcFile), MsgIcon::Information);
        return false;
    case OpenCheck::MissingLibrary:
        if (bMsg)
            ShowMessage(MissingLibraryText(), OpenTitle(sArcFile), MsgIcon::Information);
        return false;
    default:
        return false;
    }
}

bool CanCreateArchive() {
    return (Arc().ArcEnabledMask & AllWriterBits) != 0;
}

void SetTempDir(const QString& sTempDir) {
    Settings& s = Arc();
    // The folder always ends in a separator, so names can be appended directly.
    s.ArcTempDir = AppendSeparator(ToShortPath(sTempDir));
    // A private folder: it receives list files and extracted copies.
    QDir().mkdir(s.ArcTempDir);
    QFile::setPermissions(s.ArcTempDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    biv::arc::SetWorkFolder(s.ArcTempDir);
}

// The archiver's mask value in one hive.
static void pointAtMask(cRegistry& r, quint32 hive) {
    r.SetClassKey(hive);
    r.SetSectionKey(kConfigKey);
    r.SetValueKey(kMaskValue);
    r.SetValueType(REG_DWORD);
}

// A missing value yields the default -1, and any exception also gives -1, so both look alike to
// ReadUserMask.
static int readMask(quint32 hive) {
    try {
        cRegistry r;
        pointAtMask(r, hive);
        r.SetDefault(-1);
        return r.Value().toInt();
    } catch (...) {
        return -1;
    }
}

int ReadUserMask() {
    // The current user's value wins. If both hives lack it, -1 (every bit) is returned, which
    // enables every detected library.
    int mask = readMask(HKEY_CURRENT_USER);
    if (mask == -1)
        mask = readMask(HKEY_LOCAL_MACHINE);
    return mask;
}

void WriteUserMask(int mask) {
    // Both hives are written. A failure in one is swallowed so that the other is still tried.
    for (quint32 hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        try {
            cRegistry r;
            pointAtMask(r, hive);
            r.SetValue(mask);
        } catch (...) {
        }
    }
}

} // namespace mArcMain
