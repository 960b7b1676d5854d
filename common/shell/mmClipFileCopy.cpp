/*
 * Puts file lists on the clipboard and reads them back, and turns a paste or a drop into a copy or
 * move request. MakeFileListData writes one list in four formats at once. FilesFromData prefers
 * text/uri-list and falls back to the gnome format, while DataHoldsCut reads the gnome verb first
 * and the KDE flag only without it. transferRequest builds the request for TransferFiles,
 * StartTransferFiles and StartPasteFromClipboard, so the same-folder rules hold for each of them
 * and for PasteFilesFromClipboard through TransferFiles. A cut leaves the clipboard only after its
 * move succeeded.
 */
#include "mmClipFileCopy.h"

#include "FileOpWindow.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace mmClipFileCopy {

namespace {

// True when every file lies directly in folder (a copy there needs names of its own; a move
// there does nothing).
bool allInFolder(const QStringList& files, const QString& folder) {
    const QString target = QDir(folder).absolutePath();
    // For an empty list the loop never runs, so the answer is true.
    for (const QString& f : files)
        if (QFileInfo(f).absolutePath() != target)
            return false;
    return true;
}
const QString kGnome = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCut = QStringLiteral("application/x-kde-cutselection");

// The clipboard exists only under a QGuiApplication; under a bare QCoreApplication, or none, this
// gives null and every caller then does nothing.
QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

bool place(const QStringList& paths, bool cut) {
    QClipboard* cb = clipboard();
    if (!cb || paths.isEmpty())
        return false;
    cb->clear();
    // The clipboard takes ownership of the new data.
    cb->setMimeData(MakeFileListData(paths, cut));
    return true;
}
} // namespace

QMimeData* MakeFileListData(const QStringList& paths, bool cut) {
    auto* d = new QMimeData;
    QList<QUrl> urls;
    QByteArray gnome = cut ? "cut" : "copy";
    QStringList plain;
    for (const QString& p : paths) {
        // A relative path resolves against the process's current folder: "a.txt" with current
        // folder /tmp becomes /tmp/a.txt.
        const QString abs =
            QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir::current().absoluteFilePath(p));
        QUrl u = QUrl::fromLocalFile(abs);
        urls << u;
        gnome += "\n" + u.toEncoded();
        plain << abs;
    }
    d->setUrls(urls); // text/uri-list
    d->setData(kGnome, gnome);
    d->setData(kKdeCut, cut ? "1" : "0");
    d->setText(plain.join('\n'));
    return d;
}

QStringList FilesFromData(const QMimeData* d) {
    QStringList out;
    if (!d)
        return out;
    // When uri-list is present it alone is read; the gnome lines are read only without it.
    // Non-local URLs are dropped in both.
    if (d->hasUrls()) {
        for (const QUrl& u : d->urls())
            if (u.isLocalFile())
                out << QDir::cleanPath(u.toLocalFile());
    } else if (d->hasFormat(kGnome)) {
        const QList<QByteArray> lines = d->data(kGnome).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            QUrl u = QUrl::fromEncoded(lines[i].trimmed());
            if (u.isLocalFile())
                out << QDir::cleanPath(u.toLocalFile());
        }
    }
    return out;
}

bool DataHoldsCut(const QMimeData* d) {
    if (!d)
        return false;
    // The gnome verb decides whenever that format is present, whatever the KDE flag says; data
    // without a verb line gives an empty value, so not a cut.
    if (d->hasFormat(kGnome))
        return d->data(kGnome).split('\n').value(0).trimmed() == "cut";
    return d->hasFormat(kKdeCut) && d->data(kKdeCut).startsWith('1');
}

void ClearClipboard() {
    if (QClipboard* cb = clipboard())
        cb->clear();
}

bool CopyFilesToClipboard(const QStringList& paths) {
    return place(paths, false);
}
bool CutFilesToClipboard(const QStringList& paths) {
    return place(paths, true);
}

int GetFilesFromClipboard(QStringList& files) {
    // Emptied first, so files holds nothing when there is no clipboard.
    files.clear();
    if (QClipboard* cb = clipboard())
        files = FilesFromData(cb->mimeData());
    return int(files.size());
}

bool ClipboardHoldsCut() {
    QClipboard* cb = clipboard();
    return cb && DataHoldsCut(cb->mimeData());
}

namespace {

// The request of a paste or drop; false when there is nothing to do (done: nothing needs doing).
bool transferRequest(const QStringList& files, const QString& targetFolder, bool move,
                     biv::FileOpRequest& req, bool& done) {
    done = false;
    if (files.isEmpty() || !QFileInfo(targetFolder).isDir())
        return false;
    req.op = move ? biv::FileOpKind::Move : biv::FileOpKind::Copy;
    req.sources = files;
    // The trailing "/" marks the single target as a folder.
    req.targets = {QDir(targetFolder).absolutePath() + "/"};
    req.flags = 0;
    const bool sameFolder = allInFolder(files, targetFolder);
    // Moving files into the folder they are in returns false with done true, so callers report
    // success without running anything.
    if (move && sameFolder) {
        done = true; // moving files onto themselves: nothing to do
        return false;
    }
    if (sameFolder)
        req.flags |= biv::FileOpFlag::RenameOnCollision;
    return true;
}

} // namespace

bool TransferFiles(QWidget* owner, const QStringList& files, const QString& targetFolder, bool move) {
    biv::FileOpRequest req;
    bool done = false;
    if (!transferRequest(files, targetFolder, move, req, done))
        return done;
    const biv::FileOpResult r = RunFileOperation(owner, req);
    // An aborted operation counts as a failure even when ok is set.
    return r.ok && !r.aborted;
}

bool StartTransferFiles(QWidget* owner, const QStringList& files, const QString& targetFolder, bool move) {
    biv::FileOpRequest req;
    bool done = false;
    if (!transferRequest(files, targetFolder, move, req, done))
        return done;
    StartFileOperation(owner, req);
    // True means only that the job started; its outcome comes later.
    return true;
}

Qt::DropAction DropActionFor(const QStringList& files, const QString& targetFolder, Qt::DropActions possible,
                             Qt::KeyboardModifiers modifiers) {
    if (files.isEmpty() || targetFolder.isEmpty() || !QFileInfo(targetFolder).isDir())
        return Qt::IgnoreAction;
    const QString target = QDir::cleanPath(targetFolder);
    // Dragging /a/b onto /a/b/c is refused because "/a/b/c" starts with "/a/b/"; the added "/"
    // keeps /a/bc from matching /a/b.
    for (const QString& f : files) {
        const QString source = QDir::cleanPath(f);
        if (target == source || target.startsWith(source + QLatin1Char('/')))
            return Qt::IgnoreAction;
    }
    if (allInFolder(files, target))
        return Qt::IgnoreAction;
    // Shift gives a move only when the drag allows it; otherwise a copy, and a move only when a
    // copy is not offered.
    if ((modifiers & Qt::ShiftModifier) && (possible & Qt::MoveAction))
        return Qt::MoveAction;
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    return (possible & Qt::MoveAction) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool PasteFilesFromClipboard(QWidget* owner, const QString& targetFolder) {
    QStringList files;
    if (GetFilesFromClipboard(files) == 0 || !QFileInfo(targetFolder).isDir())
        return false;
    const bool cut = ClipboardHoldsCut();
    // Taken before the transfer: a cut pasted into its own folder moved nothing, so the clipboard
    // keeps the cut.
    const bool sameFolder = allInFolder(files, targetFolder);
    const bool ok = TransferFiles(owner, files, targetFolder, cut);
    if (ok && cut && !sameFolder) // the files moved: the cut is used up
        ClearClipboard();
    return ok;
}

bool StartPasteFromClipboard(QWidget* owner, const QString& targetFolder) {
    QStringList files;
    if (GetFilesFromClipboard(files) == 0 || !QFileInfo(targetFolder).isDir())
        return false;
    const bool cut = ClipboardHoldsCut();
    biv::FileOpRequest req;
    bool done = false;
    // A cut into the files' own folder returns true here without starting a job, and the clipboard
    // stays as it is.
    if (!transferRequest(files, targetFolder, cut, req, done))
        return done;
    cFileOpJob* job = StartFileOperation(owner, req);
    if (cut) {
        // The files moved: the cut is used up, unless the clipboard took something else meanwhile.
        QObject::connect(job, &biv::cJob::finished, job, [files](const biv::JobResult& r) {
            QStringList now;
            if (r.ok && ClipboardHoldsCut() && GetFilesFromClipboard(now) > 0 && now == files)
                ClearClipboard();
        });
    }
    return true;
}

} // namespace mmClipFileCopy
