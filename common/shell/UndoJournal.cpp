/*
 * Keeps an undo list of finished file operations and new folders, and undoes the last one on a
 * worker job. recordFileOps turns each done item of a request into a step, stamped with the type,
 * size and modification time it had afterwards. record hands the entry to the UI thread, where
 * append gives it an id. undoLast runs undoEntry as a job: every step is checked against disk
 * before any is reversed, steps are reversed last to first, and the finished handler drops the
 * undone steps, keeping the rest.
 */
#include "UndoJournal.h"

#include "jobs/JobRegistry.h"
#include "platform/ChangeNotifier.h"
#include "platform/Trash.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// Defined here when the headers lack it, so renameat2 can be asked to fail with EEXIST instead of
// replacing an existing item.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace biv {

namespace {

// Ids start at 1 because append treats an id of 0 as not yet assigned.
std::atomic<quint64> g_nextId{1};

QByteArray enc(const QString& s) {
    return QFile::encodeName(s);
}

QString quoted(const QString& path) {
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = path;
    // Line breaks in a name are replaced by a visible marker so the message stays on one line.
    name.replace(u'\n', QChar(0x21B5)).replace(u'\r', QChar(0x21B5));
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

QString quotedPath(const QString& path) {
    QString p = path;
    p.replace(u'\n', QChar(0x21B5)).replace(u'\r', QChar(0x21B5));
    return QLatin1Char('\'') + p + QLatin1Char('\'');
}

qint64 mtimeOf(const struct stat& st) {
    // Gives nanoseconds for exact comparison: 2 s and 5 ns give 2000000005.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QString parentOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool isEmptyFolder(const QString& path) {
    DIR* d = ::opendir(enc(path).constData());
    // A folder that cannot be opened counts as not empty, so undoing its creation is refused.
    if (!d)
        return false;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        empty = false;
        break;
    }
    ::closedir(d);
    return empty;
}

QString whatOf(UndoStep::Kind kind, const QList<UndoStep>& steps) {
    // A Trashed step is named by its original place, since its `to` is the name inside the Trash.
    // Other kinds are named by their result. More than one step gives a count such as "3 items".
    const QString one =
        steps.size() == 1
            ? quoted(steps.first().kind == UndoStep::Trashed ? steps.first().from : steps.first().to)
            : QStringLiteral("%1 items").arg(steps.size());
    switch (kind) {
    case UndoStep::Renamed:
        // A single rename names both sides, as in "Rename 'a.txt' to 'b.txt'".
        if (steps.size() == 1)
            return QStringLiteral("Rename %1 to %2")
                .arg(quoted(steps.first().from), quoted(steps.first().to));
        return QStringLiteral("Rename of ") + one;
    case UndoStep::Moved:
        return QStringLiteral("Move of ") + one;
    case UndoStep::Copied:
        return QStringLiteral("Copy of ") + one;
    case UndoStep::NewFolder:
        return QStringLiteral("New Folder ") + one;
    case UndoStep::Trashed:
        return QStringLiteral("Move to Trash of ") + one;
    }
    return {};
}

// Whether the item at `to` is still what the operation left there; a sentence when not.
QString checkUnchanged(const UndoStep& s) {
    struct stat st;
    if (::lstat(enc(s.to).constData(), &st) != 0)
        return QStringLiteral("%1 is no longer there.").arg(quotedPath(s.to));
    // A difference in type, nanosecond mtime or (for files) size from the stamp means the item was
    // touched since. lstat judges a symlink itself, not its target.
    if (S_ISDIR(st.st_mode) != s.dir || mtimeOf(st) != s.mtimeNs || (!s.dir && st.st_size != s.size))
        return QStringLiteral("%1 has changed since.").arg(quotedPath(s.to));
    return {};
}

// Whether `from` is free to take the item back, in a folder that is still there.
QString checkFree(const UndoStep& s) {
    struct stat st;
    if (::lstat(enc(s.from).constData(), &st) == 0)
        return QStringLiteral("%1 is taken: another item has that name now.").arg(quotedPath(s.from));
    const QString parent = parentOf(s.from);
    if (::stat(enc(parent).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("The folder %1 is no longer there.").arg(quotedPath(parent));
    return {};
}

QString check(const UndoStep& s) {
    switch (s.kind) {
    case UndoStep::Renamed:
    case UndoStep::Moved:
    case UndoStep::Trashed: {
        QString why = checkUnchanged(s);
        return why.isEmpty() ? checkFree(s) : why;
    }
    // A copy's source stays where it was, so only the copy itself must be unchanged.
    case UndoStep::Copied:
        return checkUnchanged(s);
    case UndoStep::NewFolder: {
        struct stat st;
        if (::lstat(enc(s.to).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return QStringLiteral("%1 is no longer there.").arg(quotedPath(s.to));
        // Only an empty folder may be removed, so nothing put into it since is lost.
        if (!isEmptyFolder(s.to))
            return QStringLiteral("%1 is not empty any more.").arg(quotedPath(s.to));
        return {};
    }
    }
    return {};
}

// Puts the item at `to` back at `from`, never over anything.
QString moveBack(const UndoStep& s) {
    const QByteArray to = enc(s.to), from = enc(s.from);
    // RENAME_NOREPLACE makes the move fail rather than overwrite an item that appeared at `from`
    // after check ran.
    if (::renameat2(AT_FDCWD, to.constData(), AT_FDCWD, from.constData(), RENAME_NOREPLACE) == 0) {
        ChangeNotifier::instance().announce(s.dir ? ChangeKind::RenameFolder : ChangeKind::RenameItem, s.to,
                                            s.from);
        return {};
    }
    const int err = errno;
    if (err == EEXIST)
        return QStringLiteral("%1 is taken: another item has that name now.").arg(quotedPath(s.from));
    if (err != EXDEV)
        return QStringLiteral("Cannot move %1 back: %2.").arg(quotedPath(s.to), systemErrorText(err));
    // Across file systems: the engine copies, and removes the item only once the copy is whole.
    FileOpRequest req;
    req.op = FileOpKind::Move;
    req.sources = {s.to};
    req.targets = {s.from};
    FileOperation op(req);
    const FileOpResult r = op.run();
    // A result with no done item counts as a failure even when ok is set. The engine's own error
    // text is used when it gives one.
    if (!r.ok || r.done.isEmpty())
        return r.errorText.isEmpty() ? QStringLiteral("Cannot move %1 back.").arg(quotedPath(s.to))
                                     : r.errorText;
    return {};
}

QString perform(const UndoStep& s) {
    switch (s.kind) {
    case UndoStep::Renamed:
    case UndoStep::Moved:
        return moveBack(s);
    case UndoStep::Copied: {
        QString why;
        // Undoing a copy sends the copy to the Trash rather than deleting it outright.
        const int e = Trash::moveToTrash(s.to, &why);
        if (e != 0)
            return QStringLiteral("Cannot move %1 to the Trash: %2.")
                .arg(quotedPath(s.to), why.isEmpty() ? systemErrorText(e) : why);
        ChangeNotifier::instance().announce(s.dir ? ChangeKind::RmDir : ChangeKind::Delete, s.to);
        return {};
    }
    case UndoStep::NewFolder:
        // rmdir fails on a non-empty folder, which backs up the emptiness check made earlier.
        if (::rmdir(enc(s.to).constData()) != 0)
            return QStringLiteral("Cannot remove %1: %2.").arg(quotedPath(s.to), systemErrorText(errno));
        ChangeNotifier::instance().announce(ChangeKind::RmDir, s.to);
        return {};
    case UndoStep::Trashed: {
        const QByteArray to = enc(s.to), from = enc(s.from);
        if (::renameat2(AT_FDCWD, to.constData(), AT_FDCWD, from.constData(), RENAME_NOREPLACE) != 0) {
            const int err = errno;
            return err == EEXIST ? QStringLiteral("%1 is taken: another item has that name now.")
                                       .arg(quotedPath(s.from))
                                 : QStringLiteral("Cannot restore %1 from the Trash: %2.")
                                       .arg(quotedPath(s.from), systemErrorText(err));
        }
        // The Trash's note of the item goes with it: <trash>/info/<name>.trashinfo.
        const QFileInfo fi(s.to);
        // For to = <trash>/files/a.txt, the two absolutePath calls climb to <trash>, giving
        // <trash>/info/a.txt.trashinfo.
        const QString info = QFileInfo(fi.absolutePath()).absolutePath() + QStringLiteral("/info/") +
                             fi.fileName() + QStringLiteral(".trashinfo");
        ::unlink(enc(info).constData());
        ChangeNotifier::instance().announce(s.dir ? ChangeKind::MkDir : ChangeKind::Create, s.from);
        return {};
    }
    }
    return {};
}

} // namespace

cUndoJournal::cUndoJournal(QObject* parent) : QObject(parent) {}

cUndoJournal* cUndoJournal::instance() {
    // The QPointer turns null if the journal is deleted with the application. A new one is made
    // only while an application exists; otherwise null is returned.
    static QPointer<cUndoJournal> journal;
    if (!journal && QCoreApplication::instance())
        journal = new cUndoJournal(QCoreApplication::instance());
    return journal;
}

void cUndoJournal::stamp(UndoStep& step) {
    struct stat st;
    // If the item cannot be read, the step keeps whatever values it already had.
    if (::lstat(enc(step.to).constData(), &st) != 0)
        return;
    step.dir = S_ISDIR(st.st_mode);
    step.size = st.st_size;
    step.mtimeNs = mtimeOf(st);
}

void cUndoJournal::recordFileOp(const FileOpRequest& request, const FileOpResult& result) {
    recordFileOps({request}, {result});
}

void cUndoJournal::recordFileOps(const QList<FileOpRequest>& requests, const QList<FileOpResult>& results) {
    UndoEntry entry;
    QList<UndoStep::Kind> kinds;
    // Requests and results are paired by index, as far as the shorter list reaches. Each item that
    // was done becomes one step.
    for (int i = 0; i < requests.size() && i < results.size(); ++i) {
        UndoStep::Kind kind;
        switch (requests[i].op) {
        case FileOpKind::Rename:
            kind = UndoStep::Renamed;
            break;
        case FileOpKind::Move:
            kind = UndoStep::Moved;
            break;
        case FileOpKind::Copy:
            kind = UndoStep::Copied;
            break;
        case FileOpKind::Delete:
            if (!(requests[i].flags & FileOpFlag::AllowUndo))
                continue; // gone for good: nothing to bring back
            kind = UndoStep::Trashed;
            break;
        // Other kinds of operation are not recorded.
        default:
            continue;
        }
        for (const FileOpDone& d : results[i].done) {
            UndoStep s;
            s.kind = kind;
            s.from = d.source;
            s.to = d.target;
            stamp(s);
            entry.steps << s;
            if (!kinds.contains(kind))
                kinds << kind;
        }
    }
    if (entry.steps.isEmpty())
        return;
    // Mixed kinds are named only by the step count: a copy of two items with a move of one gives
    // "3 operations".
    entry.what = kinds.size() == 1 ? whatOf(kinds.first(), entry.steps)
                                   : QStringLiteral("%1 operations").arg(entry.steps.size());
    record(entry);
}

void cUndoJournal::recordNewFolder(const QString& path) {
    UndoStep s;
    s.kind = UndoStep::NewFolder;
    s.to = QDir::cleanPath(path);
    stamp(s);
    UndoEntry entry;
    entry.steps << s;
    entry.what = whatOf(UndoStep::NewFolder, entry.steps);
    record(entry);
}

void cUndoJournal::record(const UndoEntry& entry) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Appended on the UI thread, where the journal lives.
    QMetaObject::invokeMethod(
        app,
        [entry] {
            if (cUndoJournal* j = instance())
                j->append(entry);
        },
        Qt::QueuedConnection);
}

void cUndoJournal::append(const UndoEntry& entry) {
    UndoEntry e = entry;
    if (e.id == 0)
        e.id = g_nextId.fetch_add(1);
    m_entries << e;
    emit changed();
}

QString cUndoJournal::undoText() const {
    if (m_entries.isEmpty())
        return QStringLiteral("&Undo");
    QString what = m_entries.last().what;
    // Doubled so an ampersand in a name shows as itself instead of marking a menu shortcut: "Tom &
    // Jerry" becomes "Tom && Jerry".
    what.replace(u'&', QLatin1String("&&"));
    return QStringLiteral("&Undo ") + what;
}

QString cUndoJournal::undoEntry(const UndoEntry& entry, int* done) {
    if (done)
        *done = 0;
    // Everything is checked before anything is touched.
    for (const UndoStep& s : entry.steps) {
        const QString why = check(s);
        if (!why.isEmpty())
            return QStringLiteral("Cannot undo the %1: %2").arg(entry.what, why);
    }
    // Steps are reversed last to first, so `done` always counts a suffix of the list. With three
    // steps where the first fails, done is 2: the second and third were undone.
    for (int i = int(entry.steps.size()) - 1; i >= 0; --i) {
        const QString why = perform(entry.steps[i]);
        if (!why.isEmpty())
            return QStringLiteral("The %1 was undone only in part: %2").arg(entry.what, why);
        if (done)
            ++*done;
    }
    return {};
}

cJob* cUndoJournal::undoLast(QWidget* observer) {
    if (!canUndo())
        return nullptr;
    const UndoEntry entry = m_entries.last();
    // Shared by the worker lambda and the finished handler. It holds the error text and the count
    // of steps undone.
    auto outcome = std::make_shared<std::pair<QString, int>>();
    auto* job = new cFunctionJob(QStringLiteral("Undoing the ") + entry.what, QString(),
                                 [entry, outcome](cFunctionJob& j) {
                                     int done = 0;
                                     const QString why = undoEntry(entry, &done);
                                     *outcome = {why, done};
                                     if (!why.isEmpty())
                                         j.fail(why);
                                     return why.isEmpty();
                                 });
    job->setObserver(observer);
    m_running = true;
    emit changed();
    connect(job, &cJob::finished, this, [this, job, entry, outcome] {
        m_running = false;
        const QString why = outcome->first;
        // The entry is found again by id because new entries may have been appended while the job
        // ran. If it is no longer in the list, nothing is removed.
        for (int i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].id != entry.id)
                continue;
            // Steps undone leave the entry; an entry with none left leaves the list.
            const int done = std::min<int>(outcome->second, int(m_entries[i].steps.size()));
            // Undone steps were taken from the end, so shrinking by `done` removes exactly those.
            m_entries[i].steps.resize(m_entries[i].steps.size() - done);
            if (m_entries[i].steps.isEmpty())
                m_entries.removeAt(i);
            break;
        }
        emit changed();
        emit undone(entry.what, why);
        // The error box appears only in a widget application. Parented to the job's question
        // window it is window-modal, otherwise application-modal, and open returns at once.
        if (why.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        QWidget* parent = job->questionParent();
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Undo"), why, QMessageBox::Ok, parent);
        box->setObjectName(QStringLiteral("fUndoError"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    });
    cJobRegistry::instance()->add(job, true);
    return job;
}

} // namespace biv
