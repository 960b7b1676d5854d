#pragma once
// The ZIP writer: one operation that takes a command like the zip tool's
// ("a -r -s -v -l6", "d", ...), the archive, the folder the names are relative to
// and the names, and creates, updates, freshens, moves into, prunes or repairs the
// archive through libzip. The archive is written under a temporary name beside it
// and renamed into place only when whole; a move deletes its sources only then.
// Non-GUI: progress and questions go through the ZipUi the windows provide.
#include <QString>
#include <QStringList>

namespace mZip {

enum class Command { Add, Update, Freshen, Move, Delete, Repair };

struct Options {
    Command command = Command::Add;
    bool encrypt = false;   // -P
    bool hidden = false;    // -S: include hidden (dot) files
    bool comment = false;   // -C
    bool recurse = false;   // -R
    bool verbose = false;   // -V
    bool fullPaths = false; // -D
    int level = 6;          // -L0 .. -L9
};

enum ParseResult { ParseOk, UnknownCommand, LevelError };
ParseResult ParseCommand(const QString& text, Options* options);

// What a run shows and asks; every call is made on the caller's thread.
class ZipUi {
public:
    virtual ~ZipUi() = default;
    virtual void Begin(const QString& caption, const QString& summary, double maximum) = 0;
    virtual void Progress(double value, double maximum) = 0;
    // frame: "Adding... " and so on; dir and file: what is being worked on.
    virtual void Working(const QString& frame, const QString& dir, const QString& file) = 0;
    virtual void Summary(const QString& text) = 0;
    virtual bool Canceled() = 0;
    virtual void End() = 0;
    virtual bool AskPassword(QString* password) = 0;
    virtual bool AskComment(QString* comment) = 0;
};
// The UI of runs started through ZipFiles on the user-interface thread (null: no windows, no
// questions). Runs made elsewhere bring their own.
void SetUi(ZipUi* ui);
// A UI that follows the current thread's work control (biv::arc::WorkControl): its progress,
// its cancel and its password question. For runs made as a job.
ZipUi* WorkControlUi();

// Result codes, as the zip tool numbers them.
enum Code {
    ZipOk = 0,
    ZipStructure = 3,
    ZipMemory = 4,
    ZipInternal = 5,
    ZipInterrupted = 9,
    ZipTempFile = 10,
    ZipReadSeek = 11,
    ZipNothingToDo = 12,
    ZipMissing = 13,
    ZipWrite = 14,
    ZipCreate = 15,
    ZipBadArgument = 16,
    ZipOpenRead = 18
};
// The message of a result code, empty for codes without one.
QString CodeText(int code);
// The summary line of the counters (added, updated, freshened, deleted).
QString SummaryText(int added, int updated, int freshened, int deleted);

// Runs the operation with parsed options; the result code. detail receives the
// library's own words on failure. The run never lets other events in: what it shows goes
// through ui (the one set by SetUi when null), and a second run on the same archive waits
// for it in that archive's queue.
int Run(const Options& options, const QString& zipPath, const QString& baseFolder, const QStringList& names,
        QString* detail = nullptr, ZipUi* ui = nullptr);

// Codes of a command refused before anything runs.
enum { ZipUnknownCommand = -1, ZipLevelError = -2, ZipNoNames = -3 };
// The command as ZipFiles reads it, run and not reported: safe on any thread.
int RunCommand(const QString& command, const QString& zipPath, const QString& baseFolder,
               const QString& names, ZipUi* ui, QString* detail = nullptr);
// Tells the user what a code of RunCommand means; true for success.
bool ReportCode(int code);

// The writer as callers use it: refuses bad commands with the "Zip Message"
// warnings, shows library errors titled "Compression Error"; true on success.
bool ZipFiles(const QString& command, const QString& zipPath, const QString& baseFolder,
              const QString& names);

} // namespace mZip
