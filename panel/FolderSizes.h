#pragma once
// The total size of folders, measured off the UI thread: every entry below the folder
// counted by its own size (links are never followed, hard links count once), without
// leaving the folder's file system, as `du -sb --one-file-system` counts it.
#include "jobs/Job.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct cTreeSize {
    qint64 bytes = 0;     // the folder and everything below it
    qint64 files = 0;     // entries that are not folders (links and devices included)
    qint64 folders = 0;   // folders below it, not the folder itself
    int unreadable = 0;   // folders below that vanished or could not be read meanwhile
    QString firstProblem; // the first of them: "'path': reason"
    int error = 0;        // errno when the folder itself could not be read (ENOENT: it is gone)
    bool cancelled = false;
    bool complete() const { return !cancelled && error == 0 && unreadable == 0; }
};

// Measures one folder. keepGoing is asked between entries (false stops the walk,
// cancelled set); progress gets the bytes and entries counted so far and the folder being
// read, about every 100 ms.
cTreeSize
measureTree(const QString& path, const std::function<bool()>& keepGoing = {},
            const std::function<void(qint64 bytes, qint64 entries, const QString& current)>& progress = {});

// A sentence for the status line: "'photos': 1.2 GB (1,234,567,890 bytes) in 3,210 files,
// 12 folders", or what went wrong.
QString folderSizeText(const QString& name, const cTreeSize& size);
// The same for several folders together.
QString folderSizesText(const QStringList& names, const QList<cTreeSize>& sizes);

// Measures names of folder one after another as a job of the program's job registry
// (cancellable from the Jobs window; the results are read once it has finished).
class cFolderSizeJob : public biv::cWorkerJob {
    Q_OBJECT
public:
    cFolderSizeJob(const QString& folder, const QStringList& names);
    QString folder() const { return m_folder; }
    QStringList names() const { return m_names; }
    // One per name, in order; those not reached by a cancel are marked cancelled.
    QList<cTreeSize> results() const;

protected:
    bool work() override;

private:
    const QString m_folder;
    const QStringList m_names;
    mutable QMutex m_lock;
    QList<cTreeSize> m_results;
};
