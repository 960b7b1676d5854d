/*
 * Wraps file operations behind entry points that take path lists or a folder plus names; each ends
 * in RunFileOperation or StartFileOperation. Names given as one text are split on CRLF by
 * SplitFileList, and names relative to a folder become full paths through inside(), which refuses
 * the whole list when any name leaves the folder. The waiting paths go through run(), which lets
 * pending events run after the operation; the confirmed paths ask first and may start or queue the
 * job instead of waiting. Several entry points set the process's current folder to the source
 * folder before running. The new-folder and rename dialogs accept only a single plain name, and a
 * folder that the new-folder dialog created is recorded in the undo journal.
 */
#include "mmFileOper.h"

#include "FileOpWindow.h"
#include "UndoJournal.h"
#include "icons/mmFormStyle.h"

#include "platform/FileOperation.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

using namespace biv;

namespace mmFileOper {

namespace {

bool isFolder(const QString& p) {
    return !p.isEmpty() && QFileInfo(p).isDir();
}

QStringList absolute(const QStringList& names, const QString& base) {
    QStringList out;
    // Relative names resolve against base, and cleanPath removes "." and "..": "x/../y" becomes
    // base/y.
    for (const QString& n : names)
        out << QDir::cleanPath(QDir::isAbsolutePath(n) ? n : QDir(base).absoluteFilePath(n));
    return out;
}

// The full paths of names inside folder; empty when any name is empty or does not lie
// inside the folder.
QStringList inside(const QStringList& names, const QString& folder) {
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    // For the root folder base is already "/", so the prefix is not doubled.
    const QString prefix = base == "/" ? base : base + "/";
    QStringList out;
    for (const QString& n : names) {
        if (n.isEmpty() || n.contains(QChar(0)))
            return {};
        const QString p = QDir::cleanPath(QDir::isAbsolutePath(n) ? n : base + "/" + n);
        // With folder /a, "../b" cleans to /b and "/ab" lacks the prefix "/a/"; "." cleans to
        // "/a", which is no longer than the prefix. Each of them empties the whole list.
        if (!p.startsWith(prefix) || p.size() <= prefix.size())
            return {};
        out << p;
    }
    return out;
}

// The names one a line, as the questions show them.
QString listText(const QStringList& names) {
    QString s;
    for (const QString& n : names)
        s += n + "\r\n";
    return s;
}

void letEventsRun() {
    // Only when an application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

bool run(QWidget* owner, FileOpKind op, const QStringList& from, const QStringList& to, unsigned flags) {
    FileOpRequest req;
    req.op = op;
    req.sources = from;
    req.targets = to;
    req.flags = flags;
    FileOpResult r = RunFileOperation(owner, req);
    // Events that piled up during the operation are handled before the caller goes on.
    letEventsRun();
    return r.ok && !r.aborted;
}

// What the user chose in the copy/move question.
enum class Confirmed { No, Now, Queue };

Confirmed confirm(QWidget* owner, bool move, const QString& fileList) {
    // Held through a QPointer because the box belongs to owner and may be deleted while
    // waitForDialog waits; a box that is gone counts as No.
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
        (move ? QStringLiteral("Move following files and folders ? ")
              : QStringLiteral("Copy following files and folders ? ")) +
            "\r\n\r\n" + fileList,
        QMessageBox::NoButton, owner);
    box->setObjectName("fConfirm");
    box->setTextFormat(Qt::PlainText);
    QPushButton* yes = box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    yes->setObjectName("cmdYes");
    QPushButton* no = box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    no->setObjectName("cmdNo");
    // After the operations already queued on the target's drive, one at a time.
    QPushButton* queue = box->addButton(QStringLiteral("&Queue"), QMessageBox::ActionRole);
    queue->setObjectName("cmdQueue");
    queue->setToolTip(QStringLiteral("Run it after the operations already queued on that drive"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    waitForDialog(box, owner);
    if (!box)
        return Confirmed::No;
    QAbstractButton* c = box->clickedButton();
    delete box.data();
    // Any other outcome, including a box closed without a button, which leaves clickedButton null,
    // gives No.
    return c == yes ? Confirmed::Now : c == queue ? Confirmed::Queue : Confirmed::No;
}

// Asks, then copies or moves: waits for the operation (wait), or starts it and returns.
// A queued operation is never waited for: true once it is queued.
bool confirmThen(QWidget* owner, bool move, const QString& src, const QString& tgt, const QStringList& names,
                 const QString& fileList, bool wait = true) {
    // The folders and names are checked before asking, so an impossible request shows no question
    // and gives false.
    if (!isFolder(src) || !isFolder(tgt))
        return false;
    const QStringList from = inside(names, src);
    if (from.isEmpty())
        return false;
    const Confirmed c = confirm(owner, move, fileList);
    if (c == Confirmed::No)
        return false;
    // The current folder stays at src after the call.
    QDir::setCurrent(src);
    const FileOpRequest req{
        move ? FileOpKind::Move : FileOpKind::Copy, from, {QDir(tgt).absolutePath() + "/"}, 0};
    // Queue hands true to StartFileOperation so the job waits behind the target drive's queue;
    // without wait it starts at once. Either way the result is true without knowing the outcome.
    if (c == Confirmed::Queue || !wait) {
        StartFileOperation(owner, req, c == Confirmed::Queue);
        return true;
    }
    // These copies and moves always run with no flags.
    return run(owner, req.op, req.sources, req.targets, 0);
}

} // namespace

QStringList SplitFileList(const QString& fileList) {
    QString s = fileList;
    // Each CRLF becomes a NUL to split on, and empty pieces are dropped: "a\r\n\r\nb\r\n" gives a
    // and b. A lone "\n" does not separate names.
    s.replace(QStringLiteral("\r\n"), QString(QChar(0)));
    QStringList out;
    for (const QString& n : s.split(QChar(0)))
        if (!n.isEmpty())
            out << n;
    return out;
}

bool ShellFileOperation(QWidget* owner, int operation, const QString& sFrom, const QString& sTo,
                        unsigned flags) {
    return ShellFileOperation(owner, operation, SplitFileList(sFrom), SplitFileList(sTo), flags);
}

bool ShellFileOperation(QWidget* owner, int operation, const QStringList& sFrom, const QStringList& to,
                        unsigned flags) {
    // Relative source and target names resolve against the current folder at the time of the call.
    const QString cur = QDir::currentPath();
    QStringList names;
    for (const QString& n : sFrom)
        if (!n.isEmpty())
            names << n;
    const QStringList from = absolute(names, cur);
    switch (operation) {
    case FO_MOVE:
    case FO_COPY: {
        // A copy or move with no target fails without running anything.
        if (to.isEmpty())
            return false;
        // A target written with a trailing separator is a folder; keep that meaning.
        QStringList abs;
        for (const QString& t : to) {
            QString a = QDir::cleanPath(QDir::isAbsolutePath(t) ? t : QDir(cur).absoluteFilePath(t));
            // "dest/" with current folder /home becomes "/home/dest/"; cleanPath alone would drop
            // that slash, and the root is already "/".
            if (t.endsWith('/') && a != "/")
                a += '/';
            abs << a;
        }
        return run(owner, operation == FO_MOVE ? FileOpKind::Move : FileOpKind::Copy, from, abs, flags);
    }
    case FO_DELETE:
        // A delete gets no targets; the flags pass through unchanged.
        return run(owner, FileOpKind::Delete, from, {}, flags);
    case FO_RENAME:
        // Rename targets resolve like the sources, with no trailing slash kept.
        return run(owner, FileOpKind::Rename, from, absolute(to, cur), flags);
    default:
        // Any other operation code is refused.
        return false;
    }
}

bool RenameItem(QWidget* owner, const QString& oldPath, const QString& newPath) {
    QFileInfo fi(oldPath);
    // A symbolic link counts even when it points nowhere.
    if (!fi.exists() && !fi.isSymLink())
        return false;
    return run(owner, FileOpKind::Rename, {QDir::cleanPath(oldPath)}, {QDir::cleanPath(newPath)}, 0);
}

bool CopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QString& fileList,
               unsigned flags) {
    return CopyItems(owner, srcFolder, tgtFolder, SplitFileList(fileList), flags);
}

// Copies or moves names of srcFolder into tgtFolder; every name must stay inside srcFolder.
static bool transfer(QWidget* owner, FileOpKind kind, const QString& srcFolder, const QString& tgtFolder,
                     const QStringList& names, unsigned flags) {
    if (!isFolder(srcFolder) || !isFolder(tgtFolder))
        return false;
    const QStringList from = inside(names, srcFolder);
    if (from.isEmpty())
        return false;
    // The current folder stays at srcFolder after the call.
    QDir::setCurrent(srcFolder);
    return run(owner, kind, from, {QDir(tgtFolder).absolutePath() + "/"}, flags);
}

bool CopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QStringList& names,
               unsigned flags) {
    return transfer(owner, FileOpKind::Copy, srcFolder, tgtFolder, names, flags);
}

bool MoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QString& fileList,
               bool bAsk) {
    return MoveItems(owner, srcFolder, tgtFolder, SplitFileList(fileList), bAsk);
}

bool MoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QStringList& names,
               bool bAsk) {
    return transfer(owner, FileOpKind::Move, srcFolder, tgtFolder, names, bAsk ? 0u : 0x214u);
}

bool DeleteItems(QWidget* owner, const QString& folder, const QString& fileList, bool bToTrash) {
    return DeleteItems(owner, folder, SplitFileList(fileList), bToTrash);
}

bool DeleteItems(QWidget* owner, const QString& folder, const QStringList& names, bool bToTrash) {
    if (!isFolder(folder))
        return false;
    const QStringList from = inside(names, folder);
    if (from.isEmpty())
        return false;
    QDir::setCurrent(folder);
    return run(owner, FileOpKind::Delete, from, {}, bToTrash ? 0x40u : 0x14u);
}

bool ConfirmCopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QString& fileList) {
    // The text variants show the caller's text in the question as given; the list variants build
    // it with listText.
    return confirmThen(owner, false, srcFolder, tgtFolder, SplitFileList(fileList), fileList);
}

bool ConfirmCopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QStringList& names) {
    return confirmThen(owner, false, srcFolder, tgtFolder, names, listText(names));
}

bool ConfirmMoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QString& fileList) {
    return confirmThen(owner, true, srcFolder, tgtFolder, SplitFileList(fileList), fileList);
}

bool ConfirmMoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QStringList& names) {
    return confirmThen(owner, true, srcFolder, tgtFolder, names, listText(names));
}

bool StartConfirmedCopy(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                        const QStringList& names, bool move) {
    // Passing false for wait starts the job without waiting for it.
    return confirmThen(owner, move, srcFolder, tgtFolder, names, listText(names), false);
}

bool MakeFolderPath(const QString& path) {
    if (path.isEmpty())
        return false;
    // A relative path resolves against the current folder; a folder that is already there is
    // success without a message.
    QString p = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    if (isFolder(p))
        return true;
    QString failedAt;
    // A non-zero code is the error; failedAt names where the creation stopped. The message appears
    // only in a widget application, so elsewhere the call just gives false.
    if (int e = makeFolderPath(p, &failedAt)) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Bivantrol"),
                            systemErrorText(e) + "\n\n" + failedAt, QMessageBox::Ok);
            box.setObjectName("fMakeFolderError");
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
        return false;
    }
    // Success is checked again on disk rather than taken from the zero code.
    return isFolder(p);
}

QString NewFolderWithDialog(const QString& folder, QDialog* dialog) {
    if (!dialog || !isFolder(folder))
        return {};
    mmFormStyle::CenterForm(dialog);
    // The dialog's result code is not looked at; only its NewFolder property counts, and an empty
    // one gives an empty result.
    dialog->exec();
    const QString name = dialog->property("NewFolder").toString();
    // The dialog collects one name; a path or a dot name would land elsewhere.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return {};
    const QString path = QDir(folder).absolutePath() + "/" + name;
    const QFileInfo before(path);
    // Checked before creating, so a path that was already there is not recorded for undo; a
    // symbolic link counts as there.
    const bool existed = before.exists() || before.isSymLink();
    if (!MakeFolderPath(path))
        return {};
    // For a folder that was already there MakeFolderPath succeeds, so the name comes back but
    // nothing is recorded.
    if (!existed)
        cUndoJournal::recordNewFolder(path); // Undo removes it again while it is empty
    return name;
}

QString RenameWithDialog(QWidget* owner, QDialog* dialog, const QString& path) {
    QFileInfo fi(QDir::cleanPath(path));
    if (!dialog || (!fi.exists() && !fi.isSymLink()))
        return {};
    mmFormStyle::CenterForm(dialog);
    // The dialog receives the current name in OldName and hands its answer back in NewName.
    dialog->setProperty("OldName", fi.fileName());
    dialog->exec();
    const QString name = dialog->property("NewName").toString();
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return {};
    // The new name is placed in the same folder as the item; only the last part of the path
    // changes.
    if (!RenameItem(owner, fi.absoluteFilePath(), fi.absolutePath() + "/" + name))
        return {};
    // The new name is returned only after the rename succeeded; every refusal or failure gives an
    // empty text.
    return name;
}

} // namespace mmFileOper
