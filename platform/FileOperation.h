#pragma once
// The file operations engine: copy, move, delete (to the Trash or for good) and
// rename, run on a worker thread with progress reports and per-file questions.
//
// Nothing is lost on the way: a file is written under a temporary name in its
// target folder and renamed into place only when complete; a move deletes its
// sources only after every copy is complete, and a failed or cancelled move puts
// back what it had moved; copying a file onto itself or a folder into itself is
// refused; times and permissions are kept. Every change is announced to the
// ChangeNotifier.
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace biv {

enum class FileOpKind { Move = 1, Copy = 2, Delete = 3, Rename = 4 };

// Flags with the values callers have always passed.
namespace FileOpFlag {
constexpr quint32 MultiDestFiles = 0x1;    // one target per source
constexpr quint32 Silent = 0x4;            // no progress window
constexpr quint32 RenameOnCollision = 0x8; // "name (2)" instead of asking
constexpr quint32 NoConfirmation = 0x10;   // answer every question with yes to all
constexpr quint32 AllowUndo = 0x40;        // delete to the Trash
constexpr quint32 FilesOnly = 0x80;        // patterns match files only
constexpr quint32 SimpleProgress = 0x100;  // progress without file names
constexpr quint32 NoConfirmMkdir = 0x200;  // create a missing target folder without asking
constexpr quint32 NoErrorUI = 0x400;       // do not show errors
} // namespace FileOpFlag

struct FileOpRequest {
    FileOpKind op = FileOpKind::Copy;
    // Absolute paths; the last component of a source may be a pattern with * and ?
    // ("*.*" matches every name).
    QStringList sources;
    // Copy and move: the target folder (or, for one source, the new full path when no
    // such folder exists and the text has no trailing "/"); with MultiDestFiles one
    // full path per source. Rename: the new full path. Delete: unused.
    QStringList targets;
    quint32 flags = 0;
};

struct FileOpQuestion {
    enum Kind {
        ReplaceFile,         // target exists: replace it with source?
        MergeFolder,         // folder exists: copy or move into it?
        CreateFolder,        // target folder missing: create it?
        ConfirmDelete,       // delete for good (count items, source = the first)
        ConfirmTrash,        // move to the Trash (count items, source = the first)
        DeleteInsteadOfTrash // no Trash for this item: delete it for good?
    };
    Kind kind = ReplaceFile;
    FileOpKind op = FileOpKind::Copy;
    QString source;
    QString target;
    qint64 sourceSize = 0;
    qint64 targetSize = 0;
    QDateTime sourceTime;
    QDateTime targetTime;
    int count = 1;
};

enum class FileOpAnswer { Yes, YesToAll, No, Cancel };

struct FileOpProgress {
    FileOpKind op = FileOpKind::Copy;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0; // 0 when unknown
    int itemsDone = 0;
    int itemsTotal = 0;
    QString source; // the item being worked on
    QString target;
};

// One item the operation finished with at the top level (what an undo needs): copied,
// moved or renamed from source to target, or moved to the Trash as target.
struct FileOpDone {
    QString source;
    QString target;
};

struct FileOpResult {
    QList<FileOpDone> done; // in the order they were done
    bool ok = false;
    bool aborted = false; // cancelled, or a question answered with Cancel
    int errorCode = 0;    // errno of a failure
    QString errorPath;    // the item that failed
    QString errorText;    // a sentence for the user
    int itemsDone = 0;
};

using FileOpQuestionHandler = std::function<FileOpAnswer(const FileOpQuestion&)>;

class FileOperation : public QObject {
    Q_OBJECT
public:
    explicit FileOperation(FileOpRequest request, QObject* parent = nullptr);
    ~FileOperation() override; // cancels and waits for the worker

    const FileOpRequest& request() const;

    // Called on the worker thread whenever the operation must ask; it blocks the
    // worker until it returns. Without a handler: replacing skips the item, a missing
    // Trash stops the operation, everything else goes ahead.
    void setQuestionHandler(FileOpQuestionHandler handler);
    // Called on the worker thread at every point where the operation may stop (between
    // items and between chunks of a file): it may block (a pause) and gives false to
    // stop the operation as cancel() does.
    void setCheckpoint(std::function<bool()> checkpoint);

    // Runs on a worker thread; finished() follows (queued to this object's thread).
    void start();
    // Runs on the calling thread and returns the result (no finished() signal).
    FileOpResult run();
    // Asks the operation to stop; the current file is abandoned and cleaned up.
    void cancel();
    bool isCancelled() const;
    bool isRunning() const;
    // Waits for the worker thread to end (ms < 0: no limit).
    bool wait(int ms = -1);
    FileOpResult result() const;

signals:
    // Emitted from the worker thread at the start of each item and every 100 ms.
    void progress(const biv::FileOpProgress& p);
    void finished(const biv::FileOpResult& r);

private:
    struct Private;
    std::unique_ptr<Private> d;
    friend class FileOpEngine;
};

// Creates one folder and announces it; errno-style code, 0 on success.
int makeFolder(const QString& path);
// Creates every missing level of path; 0 on success, else the errno of the level that
// failed (failedAt receives that level).
int makeFolderPath(const QString& path, QString* failedAt = nullptr);

// The text of a system error code, one line.
QString systemErrorText(int code);

} // namespace biv

Q_DECLARE_METATYPE(biv::FileOpProgress)
Q_DECLARE_METATYPE(biv::FileOpResult)
