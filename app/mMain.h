#pragma once
// Start-up and shutdown of the program: the installation check, the work folders,
// the splash window, the first-run sequence and the order of the shutdown steps.
#include <QPair>
#include <QString>
#include <QStringList>

class fMain;
class QWidget;

inline const QString kProgramTitle = QStringLiteral("Bivantrol");

// The program's home page and support address (shown on the about and help windows).
QString HomePageAddress();
QString SupportAddress();

// Work folders, set once by Main (each with its trailing separator).
QString AppFolder();
QString LinkFolder();
QString ProgramTempFolder();
// The panel that last had the focus (0 left, 1 right).
int ActivePanel();
void SetActivePanel(int panel);

struct StartOptions {
    QString appFolder;     // the program's folder
    QStringList arguments; // the command line without the program's name
};

// The program's entry once the application object exists: checks the installation,
// loads the settings, shows the splash and the main window, runs the first-run
// sequence when due and fills the User menu. False means the program ends now.
bool Main();
bool MainWith(const StartOptions& options);

struct ComponentCheck {
    QString appFolder;                       // where the program's own components lie
    QStringList installation;                // the program's own libraries and plug-ins
    QString systemFolder;                    // where the platform's libraries lie
    QList<QPair<QString, QString>> platform; // file and lowest version ("6.4.x.x")
    bool browserPresent = true;              // the web view the panels need
};
// The check for this build: its own components and the Qt libraries it runs on.
// appFolder: the folder of the program's libraries and plug-ins (LibraryFolderOf).
ComponentCheck BuildComponentCheck(const QString& appFolder);
// True means go on. Shows a message per missing component, then asks.
bool CheckComponents();
bool CheckComponentsWith(const ComponentCheck& check);

// The main window while the program runs (nullptr before and after).
fMain* MainForm();
// The steps of the main window's unload, in order.
void ShutdownSequence(fMain* form);
bool IsShuttingDown();
// True when the program's private temporary folder exists (made again when it is
// missing); else says so on parent and gives false: no archive work starts without it,
// or it would work in whatever folder is current.
bool PrivateTempFolderReady(QWidget* parent = nullptr);
// The text of the bug-report mail ("mailto:..."), and sending it.
QString BugReportAddress();
// " on <system name>, " as the bug report names the system (empty when unknown).
QString BugReportSystemText();
void RunBugReport();
// Opens an address where the active panel shows pages.
void OpenInActivePanel(const QString& address);

// Ends the program through the main window's shutdown on SIGTERM, SIGINT and SIGHUP.
void InstallTerminationHandler();
// Whether such a signal asked the program to end (running jobs are then cancelled
// without asking).
bool TerminationRequested();
