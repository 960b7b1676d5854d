#pragma once
// Maintenance of the database as a whole: taking the list of a server folder, exporting a
// backup that other installations update from, and compaction. Each either succeeds
// completely or leaves the local list and the target files as they were.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace fonaro {

class Job;

// Each of the three may run on a job's thread (job given: it stops when the job is cancelled,
// leaving everything as it was, and reports its progress); each opens its own connections.
class Maintenance {
public:
    // Copies the server's database file into a private folder, checks that it is a phone
    // directory that passes the engine's integrity check, and replaces the local list with
    // its rows in one transaction. Every statement on the program's connection must be
    // finished before (the windows close their tables).
    static bool updateFrom(const QString& serverFile, QString* error, Job* job = nullptr);

    // Writes a consistent copy of the open database as <dir>/dados.db (replacing an older
    // one only once the copy is whole) and the notes "restaurar.txt" beside it.
    static bool exportTo(const QString& dir, QString* error, Job* job = nullptr);
    // The notes; the date and time are written the Brazilian way (13/12/2026 às: 14:05:09)
    // whatever the system's language.
    static QStringList restoreNotes(const QDateTime& when);

    // Rewrites the database without the space of deleted rows.
    static bool compact(QString* error, Job* job = nullptr);

    // True when both name the same existing folder.
    static bool sameFolder(const QString& a, const QString& b);
};

} // namespace fonaro
