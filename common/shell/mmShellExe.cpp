/*
 * Opens files and places, shows properties windows and runs programs, handing the real work to
 * Launcher and Namespace. OpenWithShell and OpenPidl both pass MayRun before Launcher::openPath,
 * so a program or launcher that Launcher does not trust starts only after the user presses Run in
 * a warning box. An item-ID list that has a path goes the path's way; one without a path can reach
 * only the properties window. RunAndWait runs a local event loop, so the interface keeps handling
 * events while the child runs.
 */
#include "mmShellExe.h"

#include "PropertiesDialog.h"

#include "ui/BivMsgBox.h"

#include "platform/Launcher.h"
#include "platform/Namespace.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

using namespace biv;

namespace mmShellExe {

bool MayRun(const QString& path, QWidget* owner) {
    // Ordinary documents and trusted programs pass without a question; only an untrusted program
    // or launcher reaches the box.
    if (!Launcher::runsWhenOpened(path) || Launcher::isTrustedToRun(path))
        return true;
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("fUntrustedProgram"));
    box.setWindowTitle(QStringLiteral("Untrusted Program"));
    box.setIcon(QMessageBox::Warning);
    // Plain text, so a file name is shown exactly as written and never read as markup.
    box.setTextFormat(Qt::PlainText);
    // The shared message-box font is applied only when it differs from a default QFont.
    if (BivMsgBox::instance().Font() != QFont())
        box.setFont(BivMsgBox::instance().Font());
    box.setText(QStringLiteral("'") + QFileInfo(path).fileName() +
                QStringLiteral("' is a program or a program launcher that is not marked as trusted.\n"
                               "Files from archives, downloads and mail can run anything this way.\n\n"
                               "Run it only if you trust where it came from. Run it ?"));
    QPushButton* run = box.addButton(QStringLiteral("&Run"), QMessageBox::AcceptRole);
    run->setObjectName(QStringLiteral("cmdRun"));
    QPushButton* cancel = box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter alone never runs it.
    box.setDefaultButton(cancel);
    // Closing the box with Escape or from its title bar also counts as Cancel.
    box.setEscapeButton(cancel);
    box.exec();
    // True only when Run was the button pressed.
    return box.clickedButton() == run;
}

bool OpenWithShell(const QString& path, bool bRequireAssociation) {
    QFileInfo fi(path);
    if (!fi.exists())
        return false;
    // The association check and MayRun both get the absolute path, so a relative path cannot be
    // judged against another folder.
    if (bRequireAssociation && !Launcher::hasAssociation(fi.absoluteFilePath()))
        return false;
    if (!MayRun(fi.absoluteFilePath()))
        return false;
    return Launcher::openPath(fi.absoluteFilePath());
}

bool OpenPidl(QWidget* owner, const ItemIdList& pidl) {
    const QString p = Namespace::pathOf(pidl);
    // Each step runs only if the one before it passed: a path, then permission, then opening.
    return !p.isEmpty() && MayRun(p, owner) && Launcher::openPath(p);
}

bool ShowProperties(QWidget* owner, const QString& path) {
    QFileInfo fi(path);
    // A dangling symbolic link is accepted: its target is missing, but the link itself has
    // properties.
    if (path.isEmpty() || (!fi.exists() && !fi.isSymLink()))
        return false;
    // The dialog is not modal, so true means only that the window is shown.
    auto* dlg = new cPropertiesDialog(Namespace::fromPath(fi.absoluteFilePath()), owner);
    dlg->show();
    return true;
}

bool ShowProperties(QWidget* owner, const ItemIdList& pidl) {
    if (pidl.isNull())
        return false;
    const QString p = Namespace::pathOf(pidl);
    if (!p.isEmpty())
        return ShowProperties(owner, p);
    // A place with no path and no attribute bits is treated as unknown, except the desktop.
    if (Namespace::attributes(pidl) == 0 && !pidl.isDesktop())
        return false;
    auto* dlg = new cPropertiesDialog(pidl, owner);
    dlg->show();
    return true;
}

int RunAndWait(const QString& commandLine, int showMode) {
    // The command line is split without a shell; its first word is resolved by
    // Launcher::findProgram.
    QStringList args = Launcher::splitCommandLine(commandLine);
    if (args.isEmpty())
        return -1;
    const QString program = Launcher::findProgram(args.takeFirst());
    if (program.isEmpty())
        return -1;
    QProcess p;
    // Mode 0 drops standard output and keeps standard error; any other mode forwards both.
    p.setProcessChannelMode(showMode == 0 ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    if (showMode == 0)
        p.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    // Connected before start, so even a child that ends at once still quits the loop.
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // If the child has already ended, quit has already been called, and exec would then wait
    // forever; so the loop runs only while it still runs.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    QCoreApplication::processEvents();
    // A crash gives -1, the same value as a failed start.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool EditFile(const QString& path) {
    return Launcher::editFile(path);
}

bool OpenTerminal(const QString& folder, const QString& command) {
    return Launcher::openTerminal(folder, command);
}

} // namespace mmShellExe
