#include "mmFileOper.h"

#include "FileOpWindow.h"
#include "icons/mmFormStyle.h"

#include "platform/FileOperation.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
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
    for (const QString& n : names)
        out << QDir::cleanPath(QDir::isAbsolutePath(n) ? n : QDir(base).absoluteFilePath(n));
    return out;
}

void letEventsRun() {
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
    letEventsRun();
    return r.ok && !r.aborted;
}

bool confirmThen(QWidget* owner, bool move, const QString& src, const QString& tgt, const QString& fileList) {
    if (fileList.isEmpty() || !isFolder(src) || !isFolder(tgt))
        return false;
    QMessageBox box(QMessageBox::Question, move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
                    (move ? QStringLiteral("Move following files and folders ? ")
                          : QStringLiteral("Copy following files and folders ? ")) +
                        "\r\n\r\n" + fileList,
                    QMessageBox::NoButton, owner);
    box.setObjectName("fConfirm");
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    yes->setObjectName("cmdYes");
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    no->setObjectName("cmdNo");
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() != yes)
        return false;
    QDir::setCurrent(src);
    return run(owner, move ? FileOpKind::Move : FileOpKind::Copy, absolute(SplitFileList(fileList), src),
               {QDir(tgt).absolutePath() + "/"}, 0);
}

} // namespace

QStringList SplitFileList(const QString& fileList) {
    QString s = fileList;
    s.replace(QStringLiteral("\r\n"), QString(QChar(0)));
    QStringList out;
    for (const QString& n : s.split(QChar(0)))
        if (!n.isEmpty())
            out << n;
    return out;
}

bool ShellFileOperation(QWidget* owner, int operation, const QString& sFrom, const QString& sTo,
                        unsigned flags) {
    const QString cur = QDir::currentPath();
    const QStringList from = absolute(SplitFileList(sFrom), cur);
    QStringList to = SplitFileList(sTo);
    switch (operation) {
    case FO_MOVE:
    case FO_COPY: {
        if (to.isEmpty())
            return false;
        // A target written with a trailing separator is a folder; keep that meaning.
        QStringList abs;
        for (const QString& t : to) {
            QString a = QDir::cleanPath(QDir::isAbsolutePath(t) ? t : QDir(cur).absoluteFilePath(t));
            if (t.endsWith('/') && a != "/")
                a += '/';
            abs << a;
        }
        return run(owner, operation == FO_MOVE ? FileOpKind::Move : FileOpKind::Copy, from, abs, flags);
    }
    case FO_DELETE:
        return run(owner, FileOpKind::Delete, from, {}, flags);
    case FO_RENAME:
        return run(owner, FileOpKind::Rename, from, absolute(to, cur), flags);
    default:
        return false;
    }
}

bool RenameItem(QWidget* owner, const QString& oldPath, const QString& newPath) {
    QFileInfo fi(oldPath);
    if (!fi.exists() && !fi.isSymLink())
        return false;
    return run(owner, FileOpKind::Rename, {QDir::cleanPath(oldPath)}, {QDir::cleanPath(newPath)}, 0);
}

bool CopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QString& fileList,
               unsigned flags) {
    if (!isFolder(srcFolder) || !isFolder(tgtFolder))
        return false;
    const QStringList names = SplitFileList(fileList);
    if (names.isEmpty())
        return false;
    QDir::setCurrent(srcFolder);
    return run(owner, FileOpKind::Copy, absolute(names, srcFolder), {QDir(tgtFolder).absolutePath() + "/"},
               flags);
}

bool MoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QString& fileList,
               bool bAsk) {
    if (!isFolder(srcFolder) || !isFolder(tgtFolder))
        return false;
    const QStringList names = SplitFileList(fileList);
    if (names.isEmpty())
        return false;
    QDir::setCurrent(srcFolder);
    return run(owner, FileOpKind::Move, absolute(names, srcFolder), {QDir(tgtFolder).absolutePath() + "/"},
               bAsk ? 0u : 0x214u);
}

bool DeleteItems(QWidget* owner, const QString& folder, const QString& fileList, bool bToTrash) {
    if (!isFolder(folder))
        return false;
    const QStringList names = SplitFileList(fileList);
    if (names.isEmpty())
        return false;
    QDir::setCurrent(folder);
    return run(owner, FileOpKind::Delete, absolute(names, folder), {}, bToTrash ? 0x40u : 0x14u);
}

bool ConfirmCopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QString& fileList) {
    return confirmThen(owner, false, srcFolder, tgtFolder, fileList);
}

bool ConfirmMoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QString& fileList) {
    return confirmThen(owner, true, srcFolder, tgtFolder, fileList);
}

bool MakeFolderPath(const QString& path) {
    if (path.isEmpty())
        return false;
    QString p = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    if (isFolder(p))
        return true;
    QString failedAt;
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
    return isFolder(p);
}

QString NewFolderWithDialog(const QString& folder, QDialog* dialog) {
    if (!dialog || !isFolder(folder))
        return {};
    mmFormStyle::CenterForm(dialog);
    dialog->exec();
    const QString name = dialog->property("NewFolder").toString();
    // The dialog collects one name; a path or a dot name would land elsewhere.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return {};
    if (!MakeFolderPath(QDir(folder).absolutePath() + "/" + name))
        return {};
    return name;
}

QString RenameWithDialog(QWidget* owner, QDialog* dialog, const QString& path) {
    QFileInfo fi(QDir::cleanPath(path));
    if (!dialog || (!fi.exists() && !fi.isSymLink()))
        return {};
    mmFormStyle::CenterForm(dialog);
    dialog->setProperty("OldName", fi.fileName());
    dialog->exec();
    const QString name = dialog->property("NewName").toString();
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return {};
    if (!RenameItem(owner, fi.absoluteFilePath(), fi.absolutePath() + "/" + name))
        return {};
    return name;
}

} // namespace mmFileOper
