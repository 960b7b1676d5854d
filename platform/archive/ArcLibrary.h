#pragma once
// The archive layer: what the archiver libraries offered through their common
// calling interface (version, archive check, open / find-first / find-next /
// close with the fixed information record, and a command call taking a command
// line like the library's command-line tool), for every archive kind.
//
// ZIP, RAR, LHA, CAB and TAR are read in process through libarchive, each kind
// with only its own formats enabled. ARJ and ACE are listed by header readers of
// our own and extracted by the arj / unace programs into a private staging folder,
// from which checked files are moved into place.
//
// Every entry name is cleaned here (ArcNames.h). Extraction never creates links,
// hard links or device nodes (such entries are skipped and named in the output),
// never writes outside the target folder, and writes each file under a temporary
// name that is renamed into place only when the file is whole.
#include "archive/ArcInfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace biv::arc {

// Asked for the password of an encrypted entry; retry is true after a wrong one.
// Gives false when the user cancels.
using PasswordHook =
    std::function<bool(const QString& archive, const QString& entry, bool retry, QString* password)>;
// Asked before an existing file is replaced: 0 yes, 1 yes to all, 2 no, 3 cancel.
using OverwriteHook = std::function<int(const QString& path)>;
// A yes/no question about the whole work (an archive that unpacks to far more than its size);
// true to go on.
using ConfirmHook = std::function<bool(const QString& title, const QString& text)>;

// An archive whose entries say they unpack to more than this and to more than kBombRatio
// times the archive's size is extracted only when the user says so.
inline constexpr quint64 kBombBytes = quint64(1) << 30;
inline constexpr quint64 kBombRatio = 100;

// The hooks of the user-interface thread; work on other threads brings its own (WorkControl).
void SetPasswordHook(PasswordHook hook);
void SetOverwriteHook(OverwriteHook hook);
void SetConfirmHook(ConfirmHook hook);

// What one piece of work (an extraction, a rewrite) is steered by: whether it should stop,
// where its progress goes and who answers its questions. Installed for the current thread by
// ScopedWorkControl, so the command calls made under it (on any thread) obey it; without one,
// the work runs to its end and asks through the process's hooks.
struct WorkControl {
    std::function<bool()> cancelled;
    // Whether the work is paused now (cancelled() then blocks until it goes on or stops).
    std::function<bool()> paused;
    // done and total in bytes (total 0: unknown); item: the entry being worked on.
    std::function<void(qint64 done, qint64 total, const QString& item)> progress;
    PasswordHook password;
    OverwriteHook overwrite;
    ConfirmHook confirm;
};
class ScopedWorkControl {
public:
    explicit ScopedWorkControl(const WorkControl* control);
    ~ScopedWorkControl();
    ScopedWorkControl(const ScopedWorkControl&) = delete;
    ScopedWorkControl& operator=(const ScopedWorkControl&) = delete;

private:
    const WorkControl* m_previous;
};
// The control of the current thread, null when none.
const WorkControl* CurrentWorkControl();
// True when the current thread's work was asked to stop.
bool WorkCancelled();
// The same for work done by another program, which is stopped (SIGSTOP) while the work is paused.
bool ProgramCancelled(qint64 pid);
void ReportWork(qint64 done, qint64 total, const QString& item);
// The folder under which private staging folders are made (the program's temporary
// folder); the system's temporary folder when never set.
void SetWorkFolder(const QString& folder);
QString WorkFolder();

struct ExtractRequest {
    int kind = 0;
    QString archive;
    QString target;
    QStringList patterns; // empty or "*.*": everything
    bool keepFolders = true;
    bool overwrite = false;
    // Files take the stored modes as they are, not narrowed by the umask: for the private
    // copies from which an archive is written again.
    bool keepStoredModes = false;
};

struct ExtractResult {
    int code = ErrOk;
    QString output;
    qint64 written = 0;
    QStringList skipped; // entries not written, each with the reason
};

ExtractResult Extract(const ExtractRequest& request);

// True when the entry name (cleaned) is wanted by the patterns.
bool EntryWanted(const QStringList& patterns, const QString& cleanName);

// Whether the file opens as an archive of the kind: its format is recognised and (for the kinds
// read front to back) its first header reads. Cheap whatever the number of entries: what the
// user-interface thread asks before a listing runs elsewhere. ARJ and ACE are listed whole.
bool QuickCheck(int kind, const QString& path);

// Lists a whole archive of a kind; false with the result code on failure. Stops with
// ErrUserCancel when the current thread's work is cancelled.
bool ListArchive(int kind, const QString& path, QList<ArcInfo>* entries, int* error, QString* message);
// The same through libarchive's reader entry by entry, never a faster reader of the kind's own
// directory: what those readers are checked against.
bool ListArchiveEntryByEntry(int kind, const QString& path, QList<ArcInfo>* entries, int* error,
                             QString* message);

// Where an entry lies in its archive file: its header and data as stored.
struct StoredRange {
    qint64 offset = -1;
    qint64 size = 0;
};
// Lists an LHA archive with each entry's stored range, so that a rewrite can copy the entries
// it keeps exactly as they are (names, links, methods); false when a range cannot be told.
bool ListStoredLha(const QString& path, QList<ArcInfo>* entries, QList<StoredRange>* ranges, int* error,
                   QString* message);

// Splits a command line at blanks, keeping double-quoted parts together (quotes removed).
QStringList SplitCommandLine(const QString& line);

class ArcLibrary {
public:
    explicit ArcLibrary(int kind);

    int kind() const { return m_kind; }
    // Whether this build and system can serve the kind at all (libarchive's formats
    // for the in-process kinds; the arj / unace program for ARJ and ACE).
    static bool Usable(int kind);
    // The path that stands for the library (the libarchive or program file), empty when unusable.
    static QString LibraryPath(int kind);

    quint16 GetVersion() const;
    bool GetRunning() const;
    void SetBackGroundMode(bool on) { m_background = on; }
    bool GetBackGroundMode() const { return m_background; }
    void SetCursorMode(bool on) { m_cursor = on; }
    bool GetCursorMode() const { return m_cursor; }

    bool CheckArchive(const QString& path, int mode);
    // A handle (> 0), 0 on failure; the whole listing is read here.
    int OpenArchive(const QString& path, int mode);
    // 0 when an entry was found and written into rec, -1 at the end, or an error code.
    int FindFirst(int handle, const QString& pattern, ArcInfo* rec);
    int FindNext(int handle, ArcInfo* rec);
    int CloseArchive(int handle);
    // Runs a command line; output receives the library's report.
    int Command(const QString& commandLine, QString* output);

private:
    int m_kind;
    bool m_background = true;
    bool m_cursor = true;
};

} // namespace biv::arc
