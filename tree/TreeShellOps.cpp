/*
 * Carries out the tree's folder commands. Each public function hands the path to a launcher, asks
 * the user through a dialog, or runs a FileOperation, and reports its own failures in a one-button
 * message box. Typed names go through askName, which loops until folderNameProblem accepts the
 * text or the user cancels, so newFolder and renameFolder only act on a single usable name. The
 * properties window deletes itself when closed and is not modal. For a folder that is not a mount
 * point, it starts a FolderSizeCounter whose reports rewrite the size rows.
 */
#include "TreeShellOps.h"

#include "platform/Drives.h"
#include "platform/FileOperation.h"
#include "platform/FileProperties.h"
#include "platform/Launcher.h"
#include "ui/BivMsgBox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace biv::tree::shellops {

namespace {

// The answer from Ask is not used: the box only has an Ok button.
void tell(const QString& text, const QString& caption, QWidget* parent) {
    BivMsgBox::instance().Ask(text, caption, QStringLiteral("&Ok"), {}, {}, parent);
}

// Asks for a folder name until a usable one is typed or the user cancels.
QString askName(const QString& objectName, const QString& caption, const QString& label, const QString& start,
                QWidget* parent) {
    // Holds the last typed text, so a rejected name comes back in the next dialog for editing
    // instead of the start text.
    QString text = start;
    while (true) {
        QInputDialog dlg(parent);
        dlg.setObjectName(objectName);
        dlg.setWindowTitle(caption);
        dlg.setLabelText(label);
        dlg.setInputMode(QInputDialog::TextInput);
        dlg.setTextValue(text);
        dlg.setOkButtonText(QStringLiteral("&Ok"));
        dlg.setCancelButtonText(QStringLiteral("&Cancel"));
        // Cancel gives an empty string, which the callers read as "do nothing". An accepted empty
        // name cannot reach them, because folderNameProblem rejects it and the loop goes round
        // again.
        if (dlg.exec() != QDialog::Accepted)
            return {};
        text = dlg.textValue();
        const QString problem = folderNameProblem(text);
        if (problem.isEmpty())
            return text;
        tell(problem, caption, parent);
    }
}

QString joined(const QString& folder, const QString& name) {
    // Avoids a doubled slash: "/media" with "x" gives "/media/x", and "/" with "x" gives "/x".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString sizeText(qint64 bytes) {
    const QString exact = QLocale().toString(bytes) + QStringLiteral(" bytes");
    // For example, 512 gives "512 bytes", while 2048 gives the short size followed by "(2,048
    // bytes)" in an English locale.
    if (bytes < 1024)
        return exact;
    return QLocale().formattedDataSize(bytes) + " (" + exact + ")";
}

// The properties of one folder: what it is, where, how big, when, and whose.
class cFolderProperties : public QDialog {
public:
    cFolderProperties(const QString& path, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("fTreeProperties"));
        // showProperties keeps no pointer to the dialog, so closing it is what frees it. The size
        // counter has this dialog as its parent and goes with it.
        setAttribute(Qt::WA_DeleteOnClose);
        const FileProperties p = readProperties(path);
        // Falls back to the full path when readProperties gives no name, so the title and the Name
        // row are never blank.
        const QString name = p.name.isEmpty() ? path : p.name;
        setWindowTitle(name + QStringLiteral(" Properties"));
        auto* form = new QFormLayout;
        // The labels are plain text, so a name with markup-like characters shows as typed. Each
        // label is returned so the Size and Contains rows can be rewritten later.
        auto row = [&](const QString& label, const QString& value, const QString& objName = {}) {
            auto* l = new QLabel(value);
            l->setTextFormat(Qt::PlainText);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (!objName.isEmpty())
                l->setObjectName(objName);
            form->addRow(label, l);
            return l;
        };
        row(QStringLiteral("Name:"), name, QStringLiteral("lblName"));
        row(QStringLiteral("Type:"), p.typeName.isEmpty() ? folderTypeName() : p.typeName);
        row(QStringLiteral("Location:"), p.location);
        if (p.isLink)
            row(QStringLiteral("Link to:"), p.linkTarget);
        const DriveInfo drive = driveOf(path);
        // cleanPath drops a trailing "/", so "/media/usb/" matches a mount point given as
        // "/media/usb".
        const bool mountPoint = QDir::cleanPath(path) == drive.mountPoint;
        if (mountPoint) {
            row(QStringLiteral("Device:"), drive.device);
            row(QStringLiteral("File system:"), drive.fsType);
            const QStorageInfo st(path);
            // When the storage cannot be queried, the Capacity and Free space rows are simply left
            // out.
            if (st.isValid()) {
                row(QStringLiteral("Capacity:"), sizeText(st.bytesTotal()));
                row(QStringLiteral("Free space:"), sizeText(st.bytesAvailable()));
            }
        } else {
            // m_size and m_contains are only created in this branch, and showCount is only
            // connected here, so it never runs with null labels.
            m_size = row(QStringLiteral("Size:"), QStringLiteral("counting..."), QStringLiteral("lblSize"));
            m_contains = row(QStringLiteral("Contains:"), QString(), QStringLiteral("lblContains"));
            m_counter = new FolderSizeCounter(path, this);
            // progress and finished both carry bytes, files and folders, so one slot serves both:
            // running totals first, then the final count.
            connect(m_counter, &FolderSizeCounter::progress, this, &cFolderProperties::showCount);
            connect(m_counter, &FolderSizeCounter::finished, this, &cFolderProperties::showCount);
            m_counter->start();
        }
        const QString when = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        row(QStringLiteral("Modified:"), p.modified.toString(when));
        row(QStringLiteral("Accessed:"), p.accessed.toString(when));
        // The mode is printed in octal with four digits; for example, 493 becomes "(0755)".
        row(QStringLiteral("Permissions:"), p.permissions + QString::asprintf(" (%04o)", p.mode));
        row(QStringLiteral("Owner:"), p.owner + ':' + p.group);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        // The Close button has the reject role, and closing triggers the delete-on-close set
        // above.
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
        auto* box = new QVBoxLayout(this);
        box->addLayout(form);
        box->addWidget(buttons);
    }

private:
    void showCount(qint64 bytes, qint64 files, qint64 folders) {
        m_size->setText(sizeText(bytes));
        m_contains->setText(QStringLiteral("%1 files, %2 folders").arg(files).arg(folders));
    }
    FolderSizeCounter* m_counter = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_contains = nullptr;
};

} // namespace

QString folderNameProblem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("Type a name for the folder.");
    // A NUL character is rejected along with "/"; a backslash is allowed.
    if (name.contains('/') || name.contains(QChar(0)))
        return QStringLiteral("A folder name cannot contain \"/\".");
    if (name == "." || name == "..")
        return QStringLiteral("\".\" and \"..\" cannot be used as folder names.");
    // Counts the encoded bytes, not the characters: in a UTF-8 locale, 128 two-byte characters
    // make 256 bytes and are rejected.
    if (QFile::encodeName(name).size() > 255)
        return QStringLiteral("The name is too long.");
    return {};
}

bool openFolder(const QString& path, QWidget* parent) {
    if (Launcher::openPath(path))
        return true;
    tell(QStringLiteral("No program was found to open \"%1\".").arg(path), QStringLiteral("Open"), parent);
    return false;
}

bool openTerminal(const QString& path, QWidget* parent) {
    if (Launcher::openTerminal(path))
        return true;
    tell(QStringLiteral("No terminal program was found."), QStringLiteral("Open in Terminal"), parent);
    return false;
}

QString newFolder(const QString& parentPath, QWidget* parent) {
    const QString caption = QStringLiteral("New Folder");
    // A parent that is not a directory gives an empty result without any message.
    if (!QFileInfo(parentPath).isDir())
        return {};
    const QString name = askName(QStringLiteral("fNewFolder"), caption, QStringLiteral("Name:"), {}, parent);
    if (name.isEmpty())
        return {};
    // makeFolder returns an error number, with 0 meaning success; systemErrorText turns that
    // number into the text shown.
    const int e = makeFolder(joined(parentPath, name));
    if (e != 0) {
        tell(QStringLiteral("Cannot create the folder \"%1\": %2").arg(name, systemErrorText(e)), caption,
             parent);
        return {};
    }
    // Returns the new name alone, not its path, unlike renameFolder.
    return name;
}

QString renameFolder(const QString& path, QWidget* parent) {
    const QString caption = QStringLiteral("Rename");
    // Cleaning first makes fileName of "/a/b/" come out as "b" rather than empty.
    const QFileInfo fi(QDir::cleanPath(path));
    const QString name =
        askName(QStringLiteral("fRename"), caption, QStringLiteral("New name:"), fi.fileName(), parent);
    // Keeping the same name counts as a cancel: nothing runs and the result is empty.
    if (name.isEmpty() || name == fi.fileName())
        return {};
    const QString target = joined(fi.path(), name);
    FileOperation op({FileOpKind::Rename, {fi.filePath()}, {target}, 0});
    const FileOpResult r = op.run();
    if (!r.ok) {
        // An aborted operation ends silently; only other failures are reported.
        if (!r.aborted)
            tell(QStringLiteral("Cannot rename \"%1\": %2").arg(fi.fileName(), r.errorText), caption, parent);
        return {};
    }
    return target;
}

bool trashFolder(const QString& path, QWidget* parent) {
    const QString caption = QStringLiteral("Move to Trash");
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    // AllowUndo asks the engine to send the folder to the Trash rather than remove it.
    FileOperation op({FileOpKind::Delete, {QDir::cleanPath(path)}, {}, FileOpFlag::AllowUndo});
    op.setQuestionHandler([&](const FileOpQuestion& q) {
        if (q.kind == FileOpQuestion::DeleteInsteadOfTrash) {
            const int a = BivMsgBox::instance().Ask(
                QStringLiteral("\"%1\" cannot be moved to the Trash.\r\nDelete it for good?").arg(name),
                caption, QStringLiteral("&Yes"), QStringLiteral("&No"), {}, parent);
            // Ask returns the index of the button pressed, so only "&Yes" (index 0) allows
            // deleting for good; any other answer cancels.
            return a == 0 ? FileOpAnswer::Yes : FileOpAnswer::Cancel;
        }
        // Going to the Trash can be undone there: no question.
        return FileOpAnswer::Yes;
    });
    const FileOpResult r = op.run();
    if (!r.ok) {
        if (!r.aborted)
            tell(QStringLiteral("Cannot move \"%1\" to the Trash: %2").arg(name, r.errorText), caption,
                 parent);
        return false;
    }
    return true;
}

void showProperties(const QString& path, QWidget* parent) {
    auto* dlg = new cFolderProperties(path, parent);
    // Returns at once; the window lives on its own until it is closed.
    dlg->show();
}

} // namespace biv::tree::shellops
