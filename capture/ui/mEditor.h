#pragma once
// Showing the recognised text in the user's editor without opening a second editor on
// the same file: an editor that hands a file opened again to the window it already
// shows is asked again; any other editor already open on the file is left to reload it.
#include <QList>
#include <QString>
#include <QStringList>

namespace mEditor {

struct Process {
    qint64 pid = 0;
    QStringList argv;
};

// This user's processes (other than this one) that have path among their arguments.
QList<Process> ProcessesOn(const QString& path);

// Whether starting the command again hands the file to the window it already shows
// (editors that keep one instance, or a client of an editor server).
bool HandsOverToOpenWindow(const QStringList& argv);

// The editor's program name in a command line, past a terminal that runs it.
QString EditorName(const QStringList& argv);

enum class Outcome {
    Started,     // a new editor shows the file
    Reused,      // the editor already open on it was asked to show it again
    AlreadyOpen, // an editor already has it open; it was left alone (editor names it)
    Failed,      // no editor could be started
};

Outcome ShowFile(const QString& path, QString* editor = nullptr);

} // namespace mEditor
