#pragma once
// The file operations done since the program started, kept so that they can be undone in
// reverse order: renames, moves, copies (the copies go to the Trash), new folders and
// moves to the Trash (the items come back from it).
//
// Operations are recorded where they complete: every file operation job (cFileOpJob)
// records what its engine reports done, and the new-folder command records its folder.
// An undo runs as a job. Before it touches anything it checks every item: an item that
// changed since (size or time), a name that has been taken meanwhile or a folder that is
// no longer there makes it refuse with a message naming the file, and nothing is changed.
// The list lives as long as the program.
#include "platform/FileOperation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace biv {

class cJob;

struct UndoStep {
    enum Kind { Renamed, Moved, Copied, NewFolder, Trashed };
    Kind kind = Renamed;
    // Renamed, Moved: from -> to. Copied: the copy is to. NewFolder: to.
    // Trashed: from is where the item was, to where it lies in the Trash.
    QString from;
    QString to;
    // What `to` was when the operation ended, to see whether it changed since.
    bool dir = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
};

struct UndoEntry {
    quint64 id = 0;        // given when it is recorded
    QString what;          // "Rename 'a.txt'", "Copy of 3 items", shown as "Undo <what>"
    QList<UndoStep> steps; // in the order they were done
};

class cUndoJournal : public QObject {
    Q_OBJECT
public:
    // The program's journal (made on first use, on the UI thread).
    static cUndoJournal* instance();

    // Records what an operation did (from any thread; the items are looked at on the
    // calling thread, so call it from a worker). Operations that leave nothing to undo
    // (deletions for good, merges into existing folders) record nothing.
    static void recordFileOp(const FileOpRequest& request, const FileOpResult& result);
    // Several operations of one job as one entry.
    static void recordFileOps(const QList<FileOpRequest>& requests, const QList<FileOpResult>& results);
    // A folder the user created (path did not exist before).
    static void recordNewFolder(const QString& path);
    // Adds an entry (any thread; it is appended on the journal's thread).
    static void record(const UndoEntry& entry);

    bool canUndo() const { return !m_entries.isEmpty() && !m_running; }
    // "Undo Rename 'a.txt'"; "Undo" when there is nothing to undo.
    QString undoText() const;
    const QList<UndoEntry>& entries() const { return m_entries; }

    // Undoes the last entry as a job; its refusal or failure is shown on observer. The
    // entry leaves the list when it was undone. Null when there is nothing to undo or an
    // undo runs already.
    cJob* undoLast(QWidget* observer);

    // The checks and steps of an undo, run on the calling thread (the job's work). An
    // empty text: done; otherwise why it refused or failed (naming the file). done
    // receives how many steps (from the last) were undone.
    static QString undoEntry(const UndoEntry& entry, int* done = nullptr);
    // Fills an entry's steps with the items' present size and time.
    static void stamp(UndoStep& step);

signals:
    void changed();
    // An undo ended: error is empty when it was done.
    void undone(const QString& what, const QString& error);

private:
    explicit cUndoJournal(QObject* parent = nullptr);
    void append(const UndoEntry& entry);

    QList<UndoEntry> m_entries;
    bool m_running = false;
};

} // namespace biv
