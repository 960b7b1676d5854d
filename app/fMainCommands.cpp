// The main window's commands that hand work to the plug-ins and to the desktop's
// own tools: pack and unpack, mail, FTP, the console, search and network drives.
#include "BivFolderBrowser.h"
#include "fAboutPlugIn.h"
#include "fMain.h"
#include "icons/mmFormStyle.h"
#include "jobs/JobRegistry.h"
#include "mCompare.h"
#include "mForms.h"
#include "mMain.h"
#include "mPlugins.h"
#include "paths/mmFile.h"
#include "platform/Launcher.h"
#include "shell/mmFileOper.h"
#include "shell/mmNetDrive.h"
#include "shell/mmShellExe.h"
#include "ui/BivMsgBox.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

namespace {

// The folder the console, search and terminal start in: the panel's folder when it
// is one of this machine, else the home folder.
QString workFolderOf(const QString& url) {
    return IsDrivePath(url) && IsFolderPath(url) ? url : AppendSeparator(QDir::homePath());
}

} // namespace

bool fMain::beginPluginCall() {
    Timer1.start();
    m_windowsBeforeCall = mmFormStyle::OwnedWindows(this);
    return true;
}

void fMain::endPluginCall() {
    BringToTop(this);
    // A window the call opened (an archive, the FTP window) keeps the keyboard.
    const QList<QWidget*> now = mmFormStyle::OwnedWindows(this);
    for (auto it = now.crbegin(); it != now.crend(); ++it)
        if (!m_windowsBeforeCall.contains(*it)) {
            (*it)->activateWindow();
            break;
        }
    m_windowsBeforeCall.clear();
    Timer1.stop();
}

void fMain::cmdCompareDirs() {
    ShowCompareDirs(this, folderOf(0), folderOf(1));
}

void fMain::cmdPack() {
    beginPluginCall();
    BivFolderBrowser* a = activePanel();
    IBivPack* pack = BivPack();
    const QString ua = a ? a->SelFolder_URL() : QString();
    QString list;
    if (!pack || pack->IsBusy() || !IsFolderPath(ua) || a->GetSelectedFileList(list) == 0 ||
        !pack->CanCreateArchive() || !PrivateTempFolderReady(this)) {
        Timer1.stop();
        return;
    }
    const QString archive = IsDriveRoot(ua) ? ua + QStringLiteral("New.zip")
                                            : ua + GetNamePart(StripSeparator(ua)) + QStringLiteral(".zip");
    pack->CreateArchive(archive, ua, list, this);
    endPluginCall();
}

void fMain::cmdUnpack() {
    beginPluginCall();
    BivFolderBrowser* a = activePanel();
    IBivPack* pack = BivPack();
    const QString ua = a ? a->SelFolder_URL() : QString();
    QString list;
    const int n = pack && !pack->IsBusy() && IsFolderPath(ua) ? a->GetSelectedFileList(list) : 0;
    const QString path = ua + list.section(QStringLiteral("\r\n"), 0, 0);
    int kind = 0;
    if (n != 1 || !IsArchiveName(path) || !PrivateTempFolderReady(this) ||
        !pack->CanOpenArchive(path, &kind, true)) {
        Timer1.stop();
        return;
    }
    pack->OpenArchive(path, ua, this);
    endPluginCall();
}

void fMain::cmdCheckMail(bool view) {
    beginPluginCall();
    IBivMail* mail = BivMail();
    if (mail && !mail->IsBusy()) {
        if (view)
            mail->ViewMail();
        else
            mail->CheckMail();
    }
    endPluginCall();
}

void fMain::cmdFtp() {
    beginPluginCall();
    IBivFtp* ftp = BivFtp();
    if (ftp && ftp->IsBusy()) {
        Timer1.stop();
        return;
    }
    if (ftp)
        ftp->FTPConnectEx(QString(), this);
    endPluginCall();
}

void fMain::cmdSendFiles() {
    beginPluginCall();
    BivFolderBrowser* a = activePanel();
    QString list;
    if (a)
        a->GetSelectedFileList(list);
    const QString folder = a ? a->SelFolder_URL() : QString();
    QStringList args;
    for (const QString& name : list.split(QStringLiteral("\r\n"))) {
        if (!name.isEmpty() && IsFilePath(folder + name))
            args << QStringLiteral("--attach") << folder + name;
    }
    // Without files (or without a mail program that takes them) an empty message opens.
    const QString xdgEmail = biv::Launcher::findProgram(QStringLiteral("xdg-email"));
    const bool sent = !args.isEmpty() && IsFolderPath(folder) && !xdgEmail.isEmpty() &&
                      QProcess::startDetached(xdgEmail, args);
    if (!sent)
        biv::Launcher::openUrl(QStringLiteral("mailto:"));
    endPluginCall();
}

void fMain::cmdConsole() {
    BivFolderBrowser* a = activePanel();
    const QString folder = workFolderOf(a ? a->SelFolder_URL() : QString());
    ChangeCurrentFolder(folder);
    mmShellExe::OpenTerminal(folder);
}

void fMain::runConsoleCommand(const QString& text) {
    // The command runs where the user looks: the active panel's folder.
    BivFolderBrowser* a = activePanel();
    const QString url = a ? a->SelFolder_URL() : QString();
    const QString folder = IsFolderPath(url) ? url : QDir::currentPath();
    mmShellExe::OpenTerminal(folder, text);
}

void fMain::cmdFind() {
    BivFolderBrowser* a = activePanel();
    const QString folder = workFolderOf(a ? a->SelFolder_URL() : QString());
    // The desktop's own search tools, each with its way of taking the folder.
    const struct {
        const char* program;
        const char* option; // the folder follows it (empty: the folder is an argument)
    } tools[] = {
        {"catfish", "--path="}, {"kfind", ""}, {"gnome-search-tool", "--path="}, {"searchmonkey", ""}};
    for (const auto& t : tools) {
        const QString program = biv::Launcher::findProgram(QLatin1String(t.program));
        if (program.isEmpty())
            continue;
        const QString dir = StripSeparator(folder).isEmpty() ? QStringLiteral("/") : StripSeparator(folder);
        const QStringList args{*t.option ? QLatin1String(t.option) + dir : dir};
        if (QProcess::startDetached(program, args, dir))
            return;
    }
    // No desktop search program: the program's own Find Files window.
    if (QAction* own = findChild<QAction*>(QStringLiteral("mnuCmdFindHere"))) {
        own->trigger();
        return;
    }
    ShowMessage(QMessageBox::Information, kProgramTitle,
                QStringLiteral("No program to find files is installed.\r\n"
                               "Install catfish, kfind or gnome-search-tool to search from here."),
                QMessageBox::Ok, this);
}

void fMain::cmdNetDrive(bool connectDrive) {
    // The mount and the unmount are jobs: this window never waits for them. The two
    // questions below run their own loops: this window stays until they have returned.
    biv::cCallerGuard guard(this);
    if (connectDrive) {
        bool ok = false;
        const QString address =
            QInputDialog::getText(
                this, QStringLiteral("Connect Network Drive"),
                QStringLiteral("Address of the share (smb://server/share, sftp://host/folder):"),
                QLineEdit::Normal, QString(), &ok)
                .trimmed();
        if (!ok || address.isEmpty() || guard.closeRequested())
            return;
        startMount(QString(), address);
        return;
    }
    const QStringList shares = mmNetDrive::ConnectedShares();
    if (shares.isEmpty()) {
        ShowMessage(QMessageBox::Information, QStringLiteral("Disconnect Network Drive"),
                    QStringLiteral("No network drive is connected."), QMessageBox::Ok, this);
        return;
    }
    bool ok = false;
    const QString share = QInputDialog::getItem(this, QStringLiteral("Disconnect Network Drive"),
                                                QStringLiteral("Network drive:"), shares, 0, false, &ok);
    if (!ok || share.isEmpty() || guard.closeRequested())
        return;
    mmNetDrive::StartDisconnect(this, share);
}

void fMain::startMount(const QString&, const QString& address) {
    // gio's questions (user name, password) come to this window; its answers go to gio's
    // input, never onto a command line.
    mmNetDrive::StartConnect(this, address);
}

void fMain::cmdAboutPlugIns() {
    auto* about = new fAboutPlugIn(this);
    about->show();
}
