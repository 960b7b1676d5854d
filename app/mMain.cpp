#include "mMain.h"

#include "BivFolderBrowser.h"
#include "StartupTrace.h"
#include "fAboutBivantrol.h"
#include "fHelp.h"
#include "fMain.h"
#include "mForms.h"
#include "mPlugins.h"
#include "mSettings.h"
#include "mShortcut.h"
#include "paths/mmAppFolders.h"
#include "paths/mmFile.h"
#include "paths/mmFileVersion.h"
#include "shell/mmWinVersion.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_appFolder;
QString g_linkFolder;
QString g_tempFolder;
int g_activePanel = 0;
QPointer<fMain> g_main;
bool g_shuttingDown = false;
// While Main runs, a termination request only ends the dialog in front; Main itself
// closes the main window once its own steps are off the stack, so that no window is
// deleted under a step that is still running.
bool g_starting = false;
bool g_terminateRequested = false;

// True when start-up must stop: shutdown began, the main window went, or a termination
// request arrived (then the main window is closed here, with nothing of it on the stack).
bool startupStopped() {
    if (g_terminateRequested && g_main && !g_shuttingDown)
        g_main->close();
    return g_shuttingDown || !g_main || g_terminateRequested;
}

void processPendingEvents() {
    QCoreApplication::processEvents();
}

// A private folder (mode 0700) of our own; a link in its place is not used.
bool makePrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(StripSeparator(path));
    struct stat st {};
    if (::lstat(p.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return false;
        return ::chmod(p.constData(), 0700) == 0 || (st.st_mode & 077) == 0;
    }
    if (!QDir().mkpath(QFileInfo(QString::fromLocal8Bit(p)).absolutePath()))
        return false;
    return ::mkdir(p.constData(), 0700) == 0;
}

// Deletes everything inside folder without following links out of it.
void emptyFolder(const QString& folder) {
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.filePath()).removeRecursively();
        else
            QFile::remove(fi.filePath());
    }
}

// A folder named on the command line is shown in the active panel, an archive opens in
// the archiver, any other file shows its folder; names of nothing are left alone. What
// the archiver cannot open is not handed to the desktop, which may hand it straight back.
void openFromCommandLine(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : argument);
        if (!g_main || g_shuttingDown || !info.exists())
            continue;
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            g_main->NavigateActivePanel(path);
        } else if (IBivPack* pack = IsArchiveName(path) ? BivPack() : nullptr) {
            int kind = 0;
            if (pack->CanOpenArchive(path, &kind, true))
                pack->OpenArchive(path, GetFolderPart(path), g_main);
        } else {
            g_main->NavigateActivePanel(info.absolutePath());
        }
    }
}

// The plug-ins' folders are known from step 5 on; plug-ins loaded after it get them as
// they load (most load after the window's first paint).
bool g_pluginFoldersKnown = false;

void giveFolders(QObject* plugin) {
    if (auto* ftp = qobject_cast<IBivFtp*>(plugin)) {
        ftp->SetAppPath(StripSeparator(g_appFolder));
        ftp->SetTempDir(g_tempFolder);
    }
    if (auto* pack = qobject_cast<IBivPack*>(plugin))
        pack->SetTempDir(g_tempFolder);
}

// A plug-in just loaded gets the font and the folders it would have had at start.
void setUpPlugin(QObject* plugin) {
    if (g_main)
        g_main->ApplyFontTo(plugin);
    if (g_pluginFoldersKnown)
        giveFolders(plugin);
}

int g_signalPipe[2] = {-1, -1};
bool g_signalled = false;

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[0], &c, 1);
}

} // namespace

QString HomePageAddress() {
    return QStringLiteral("https://bivantrol.org/");
}
QString SupportAddress() {
    return QStringLiteral("support@bivantrol.org");
}

QString AppFolder() {
    return g_appFolder;
}
QString LinkFolder() {
    return g_linkFolder;
}
QString ProgramTempFolder() {
    return g_tempFolder;
}
int ActivePanel() {
    return g_activePanel;
}
void SetActivePanel(int panel) {
    g_activePanel = panel == 1 ? 1 : 0;
}
fMain* MainForm() {
    return g_main;
}
bool IsShuttingDown() {
    return g_shuttingDown;
}

bool Main() {
    return MainWith({QCoreApplication::applicationDirPath(), QCoreApplication::arguments().mid(1)});
}

static bool MainSteps(const StartOptions& options);

bool MainWith(const StartOptions& options) {
    g_starting = true;
    g_terminateRequested = false;
    const bool started = MainSteps(options);
    g_starting = false;
    return started && !startupStopped();
}

static bool MainSteps(const StartOptions& options) {
    ResetSettings();
    g_shuttingDown = false;
    g_activePanel = 0;
    g_pluginFoldersKnown = false;
    SetPluginLoadedHandler(setUpPlugin);
    InstallFormTracker();
    g_appFolder = AppendSeparator(options.appFolder);
    SetPluginFolder(AppendSeparator(LibraryFolderOf(g_appFolder)));

    // 1. The installation.
    if (!CheckComponents() || g_shuttingDown) {
        UnloadAllForms();
        return false;
    }

    // 2, 3. Settings, and the folder options the program works with.
    LoadSettings();
    ProgramSettingsRecord& s = ProgramSettings();
    SaveExplorerOptions();
    ApplyExplorerOptions(s.OpenOneClick, s.Underline, s.DisableWebView);

    StartupStep("settings read");
    // 4. Splash.
    QPointer<fAboutBivantrol> splash = new fAboutBivantrol(nullptr);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->lblHomeLink->setText(QStringLiteral("Bivantrol requires IE 4.0 or higher !!!"));
    splash->lblHomeLink->setEnabled(false);
    splash->lblContact->setEnabled(false);
    splash->show();
    splash->repaint();
    processPendingEvents();

    StartupStep("splash shown");
    // 5. Work folders. A folder that cannot be made is left out; the program goes on.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    g_linkFolder = data + QStringLiteral("/bivantrol/BivLink/");
    QDir().mkpath(g_linkFolder);
    const QString temp = cache + QStringLiteral("/bivantrol/BivTmp/");
    g_tempFolder = makePrivateFolder(temp) ? ToShortPath(temp) : QString();

    // 6. After an installation or upgrade the menu gets the desktop's shortcuts.
    const bool upgraded = s.StoredVersion != s.ProgramVersion;
    if (upgraded)
        CopyStartMenuShortcuts(g_linkFolder);

    // 7, 8. The main window.
    if (splash)
        splash->setWindowTitle(QStringLiteral("Loading Bivantrol... Wait a second..."));
    g_main = new fMain;
    StartupStep("main window made");
    g_main->setAttribute(Qt::WA_DeleteOnClose);
    g_main->Load();

    StartupStep("main window loaded");
    // 9, 10. The plug-ins get their folders: any loaded so far now, the others as they
    // load (the main window loads them after its first paint).
    if (splash)
        splash->setWindowTitle(QStringLiteral("Checking network status..."));
    g_pluginFoldersKnown = true;
    for (const char* library : {"BivFtpEx", "BivPackEx"})
        giveFolders(PluginObject(QLatin1String(library)));

    // 11.
    if (splash)
        splash->close();
    processPendingEvents();
    if (startupStopped())
        return false;

    // 12. First run after an upgrade, or when asked for with /TEST.
    const bool test = options.arguments.join(QLatin1Char(' ')).toUpper().contains(QLatin1String("/TEST"));
    if (upgraded || test) {
        // The help and the configuration come first: the rest of the start is done now.
        g_main->FinishStartup();
        CopyStartMenuShortcuts(g_linkFolder);
        {
            fHelp help(g_main);
            help.exec();
        }
        if (startupStopped())
            return false;
        g_main->ShowConfiguration();
        if (startupStopped())
            return false;
        if (BivFolderBrowser* right = g_main->GetBivBR(1)) {
            right->OpenTreeView();
            right->OpenDiskView();
        }
    }

    // 13. The User menu: built by the main window after its first paint.

    // 14. What the command line names (the desktop's "Open With").
    openFromCommandLine(options.arguments);
    StartupStep("started");
    return !g_shuttingDown;
}

ComponentCheck BuildComponentCheck(const QString& appFolder) {
    ComponentCheck c;
    c.appFolder = appFolder;
    c.installation = BuildComponentFiles();
    c.systemFolder = GetSystemFolder();
    for (const char* lib : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6Network.so.6",
                            "libQt6PrintSupport.so.6"})
        c.platform.append({QLatin1String(lib), QStringLiteral("6.4.x.x")});
#ifdef BIV_WITH_WEBENGINE
    c.platform.append({QStringLiteral("libQt6WebEngineCore.so.6"), QStringLiteral("6.4.x.x")});
    c.platform.append({QStringLiteral("libQt6WebEngineWidgets.so.6"), QStringLiteral("6.4.x.x")});
    // The web view needs its helper process as well as its libraries.
    c.browserPresent = IsFilePath(c.systemFolder + QStringLiteral("libQt6WebEngineCore.so.6")) &&
                       IsFilePath(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                                  QStringLiteral("/QtWebEngineProcess"));
#endif
    return c;
}

bool CheckComponents() {
    return CheckComponentsWith(BuildComponentCheck(LibraryFolderOf(g_appFolder)));
}

bool CheckComponentsWith(const ComponentCheck& check) {
    if (!check.browserPresent) {
        ShowMessage(QMessageBox::Warning, kProgramTitle,
                    QStringLiteral("Install ") + QuoteSingle(QStringLiteral("Internet Explorer 4")) +
                        QStringLiteral(" for Bivantrol."));
        return false;
    }
    bool allPresent = true;
    for (const QString& name : check.installation) {
        if (!IsFilePath(AppendSeparator(check.appFolder) + name)) {
            ShowMessage(QMessageBox::Warning, kProgramTitle,
                        QStringLiteral("Bivantrol componet ") + QuoteSingle(name.toUpper()) +
                            QStringLiteral(" is missing.\r\nInstall Bivantrol again !!!"));
            allPresent = false;
        }
    }
    for (const auto& [file, lowest] : check.platform) {
        const QString candidate = AppendSeparator(check.systemFolder) + file;
        const QString path = IsFilePath(candidate) ? candidate : QString();
        if (!path.isEmpty() && IsVersionAtLeast(path, lowest))
            continue;
        const QString name = QuoteSingle(file.toUpper());
        ShowMessage(QMessageBox::Warning, QStringLiteral("Missing or improper control"),
                    QStringLiteral("Control ") + name + QStringLiteral(" is not properly installed.\r\n") +
                        QStringLiteral("Bivantrol requires ") + name + QStringLiteral(" version ") + lowest);
        allPresent = false;
    }
    if (allPresent)
        return true;
    return ShowMessage(
               QMessageBox::Question, QStringLiteral("Shutdown Bivantrol"),
               QStringLiteral("Continue Bivantrol ?\r\n") +
                   QStringLiteral("Please download and install the required controls from Bivantrol home "
                                  "page (") +
                   HomePageAddress() + QStringLiteral(") !!!"),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShutdownSequence(fMain* form) {
    g_shuttingDown = true;
    if (form)
        ClearUserMenu(form->IconMenu());
    SaveSettings(form ? form->Placement() : MainWindowPlacement());
    RestoreExplorerOptions();
    if (form)
        form->hide();
    ProgramSettings().LargeFont = QFont();
    ProgramSettings().SmallFont = QFont();
    if (!g_tempFolder.isEmpty() && IsFolderPath(g_tempFolder)) {
        QFile::setPermissions(g_tempFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        emptyFolder(g_tempFolder);
    }
    if (form)
        form->TerminatePanels();
    if (form)
        form->IconMenu().Release();
    UnloadAllForms();
    UnloadPlugins();
}

bool PrivateTempFolderReady(QWidget* parent) {
    if (!g_tempFolder.isEmpty() && makePrivateFolder(g_tempFolder))
        return true;
    // Made again when it could not be made at start or was removed since.
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/bivantrol/BivTmp/");
    if (makePrivateFolder(temp)) {
        g_tempFolder = ToShortPath(temp);
        if (IBivFtp* ftp = BivFtp())
            ftp->SetTempDir(g_tempFolder);
        if (IBivPack* pack = BivPack())
            pack->SetTempDir(g_tempFolder);
        return true;
    }
    ShowMessage(QMessageBox::Warning, kProgramTitle,
                QStringLiteral("Bivantrol cannot make its private temporary folder ") + QuoteSingle(temp) +
                    QStringLiteral(".\r\nArchives are not packed or unpacked without it."),
                QMessageBox::Ok, parent);
    return false;
}

QString BugReportSystemText() {
    // The system the program runs on, named as the system names itself.
    const QString os = QSysInfo::prettyProductName().trimmed();
    return os.isEmpty() ? QString() : QStringLiteral(" on ") + os + QStringLiteral(", ");
}

QString BugReportAddress() {
    QString text = QStringLiteral("&Subject=Bug Report/Requests/Comments") + QStringLiteral("&Body=") +
                   QStringLiteral("Bivantrol ") + ProgramSettings().ProgramVersion + BugReportSystemText() +
                   QStringLiteral("IE Version ") + mmWinVersion::GetShellLibVersionText() +
                   QStringLiteral(", ") + QStringLiteral("I got Bivantrol from http://... ");
    text[0] = QLatin1Char('?');
    return QStringLiteral("mailto:") + SupportAddress() + text;
}

void RunBugReport() {
    QDesktopServices::openUrl(QUrl(BugReportAddress(), QUrl::TolerantMode));
}

void OpenInActivePanel(const QString& address) {
    if (g_main && g_main->NavigateActivePanel(address))
        return;
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

bool TerminationRequested() {
    return g_signalled;
}

void InstallTerminationHandler() {
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[1], &c, 1);
        if (g_starting) {
            g_terminateRequested = true;
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        g_signalled = true;
        if (g_main) {
            g_main->close();
        } else {
            g_shuttingDown = true;
            UnloadAllForms();
            QCoreApplication::quit();
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}
