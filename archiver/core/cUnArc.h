#pragma once
// The adapters to the archive libraries: one design for the six libraries of the
// common calling interface (cUnZip, cUnRAR, cUnLHA, cUnARJ, cUnTar, cUnCab), and
// cUnAce for ACE archives. They hand entries on as EntryRecord texts and run the
// command lines the windows build.
#include "archive/ArcInfo.h"
#include "archive/ArcLibrary.h"

#include <QList>
#include <QString>
#include <memory>

struct EntryRecord {
    QString FileName, FilePath, FileOriginal, FilePacked, FileRatio, FileDate, FILETIME, FileAttr, FileType,
        FileCRC;
};

// Text helpers of the adapters.
QString LastComponent(const QString& name);
QString FolderOfEntry(const QString& name);
QString SizeText(quint64 size);                  // "12,345"; empty for 0
QString DosDateText(quint16 date, QChar sep);    // "105-05-12"
QString DosTimeText(quint16 time);               // "18:30:04"
QString CrcText(quint32 crc);                    // last four hex digits
QString ReadDateAsYyMmDd(const QString& stored); // "105-05-12" -> "05/05/12"
// The ErrString message of a result code.
QString ErrStringOf(int code);

class cArcAdapter {
public:
    virtual ~cArcAdapter() = default;

    int Mode() const { return m_mode; }
    QString MessageTitle() const;

    // ---- state ----
    qintptr hWnd() const { return m_hWnd; }
    void SetHWnd(qintptr h) { m_hWnd = h; }
    int MaxFileCount() const { return m_maxFileCount; }
    void SetMaxFileCount(int n) { m_maxFileCount = n; }
    int TestMode() const { return m_testMode; } // CheckMode for RAR, LHA and CAB
    void SetTestMode(int m) { m_testMode = m; }
    int CheckMode() const { return m_testMode; }
    void SetCheckMode(int m) { m_testMode = m; }

    // ---- library calls ----
    int Version();
    bool Running() const;
    bool BackGroundMode() const;
    void SetBackGroundMode(bool on);
    bool CursorMode() const;
    void SetCursorMode(bool on);
    bool CheckArchive(const QString& path);

    // Runs a command (the let of CommandLine); the get gives the last command line.
    void SetCommandLine(const QString& command);
    QString CommandLine() const;
    QString OutPut() const;
    // The library's whole report of the last command, not cut to the output buffer's size.
    QString Report() const;
    int ReturnCode() const;
    QString ErrString() const { return ErrStringOf(ReturnCode()); }
    // The library's option dialog does not exist here: nothing is confirmed.
    QString ConfigDialog(QString& options, int& mode);

    // Lists the archive into the entries; their number, 0 on failure.
    int SetArcFile(const QString& path);
    int Count() const { return m_entries.size(); }
    QString FileName(int i) const;
    QString FilePath(int i) const;
    QString FileOriginal(int i) const;
    QString FilePacked(int i) const;
    QString FileRatio(int i) const;
    QString FileDate(int i) const;
    QString FILETIME(int i) const;
    QString FileAttr(int i) const;
    QString FileType(int i) const;
    QString FileCRC(int i) const;
    const EntryRecord* Entry(int i) const;

    // The record built from one information record of the library.
    static EntryRecord MakeRecord(const biv::arc::ArcInfo& info, QChar dateSeparator, int methodChars);
    // The entries of the old ZIP library's "-l" listing; false when the dashed
    // closing line is not reached within 257 lines.
    static bool ParseOldListing(const QString& output, QList<EntryRecord>* entries);

protected:
    explicit cArcAdapter(int mode);
    struct CommandState {
        QString commandLine, output, report;
        int returnCode = 0;
        int version = 0;
    };
    virtual CommandState& State() { return m_state; }
    const CommandState& State() const { return const_cast<cArcAdapter*>(this)->State(); }

private:
    int m_mode;
    qintptr m_hWnd = 0;
    int m_maxFileCount = 256;
    int m_testMode = 0;
    bool m_cursor = true;
    CommandState m_state;
    QList<EntryRecord> m_entries;
};

class cUnZip : public cArcAdapter {
public:
    cUnZip() : cArcAdapter(biv::arc::KindZip) {}
};
class cUnRAR : public cArcAdapter {
public:
    cUnRAR() : cArcAdapter(biv::arc::KindRar) {}
};
class cUnLHA : public cArcAdapter {
public:
    cUnLHA() : cArcAdapter(biv::arc::KindLha) {}
};
// Its state fields are kept once (per thread), not per object.
class cUnARJ : public cArcAdapter {
public:
    cUnARJ() : cArcAdapter(biv::arc::KindArj) {}

protected:
    CommandState& State() override;
};
class cUnTar : public cArcAdapter {
public:
    cUnTar() : cArcAdapter(biv::arc::KindTar) {}
};
class cUnCab : public cArcAdapter {
public:
    cUnCab() : cArcAdapter(biv::arc::KindCab) {}
};
// 7z archives, read and written through libarchive.
class cUn7z : public cArcAdapter {
public:
    cUn7z() : cArcAdapter(biv::arc::Kind7z) {}
};

// The adapter of a kind value (16 to 512, and 2048 for 7z), null for other values.
std::unique_ptr<cArcAdapter> MakeAdapter(int mode);

class cUnAce {
public:
    bool CheckArchive(const QString& path);
    int SetArcFile(const QString& path);
    int Count() const { return m_entries.size(); }
    QString FileName(int i) const;
    QString FilePath(int i) const;
    QString FileOriginal(int i) const;
    QString FilePacked(int i) const;
    QString FileRatio(int i) const;
    QString FileDate(int i) const;
    QString FILETIME(int i) const;
    QString FileAttr(int i) const;
    QString FileType(int i) const;
    QString FileCRC(int i) const;
    // Extracts the wanted entries; the number of entries written.
    int ACEExtract(const QString& archive, const QString& target, const QString& list, bool keepFolders);

    static EntryRecord MakeRecord(const biv::arc::ArcInfo& info);
    // ACEExtract without telling anybody: what the layer's extraction came to.
    static biv::arc::ExtractResult Extract(const QString& archive, const QString& target, const QString& list,
                                           bool keepFolders);
    // Whether the entry is wanted by the prepared list text.
    static bool Wanted(const QString& preparedList, const QString& name);
    // The list text as ACEExtract prepares it (list file read, quotes removed, "/" to "\", "\*.*" removed).
    static QString PrepareList(const QString& list);

private:
    QList<EntryRecord> m_entries;
};
