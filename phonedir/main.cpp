// FonaroServer and FonaroTerminal: the phone directory. The build is chosen at compile
// time (FONARO_SERVER or FONARO_TERMINAL); everything else is shared.
#include "../common/sanitizer/SanitizerDefaults.h"
#include "App.h"
#include "FonaroDb.h"
#include "FonaroPaths.h"
#include "Form1.h"
#include "Termination.h"
#include "Widgets.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
    QApplication a(argc, argv);
    QApplication::setApplicationName(fonaro::kAppTitle);
    QApplication::setOrganizationName("fonaro");
    QApplication::setDesktopFileName(fonaro::kServerBuild ? "org.bivantrol.FonaroServer"
                                                          : "org.bivantrol.FonaroTerminal");
    // The program ends through the main window's closed signal, connected below, not when its last
    // window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(fonaro::kServerBuild ? "Fonaro - lista de telefones (servidor)"
                                                          : "Fonaro - lista de telefones (terminal)");
    parser.addHelpOption();
    QCommandLineOption dataDir("data-dir", QString::fromUtf8("Diretório dos dados do Fonaro."), "diretório");
    parser.addOption(dataDir);
    parser.process(a);
    // Set before ensureDataDir and databasePath are first used, so both see the chosen folder.
    if (parser.isSet(dataDir))
        fonaro::setDataDirOverride(parser.value(dataDir));

    if (!fonaro::Database::driverAvailable()) {
        fonaro::showMessage(
            nullptr, QString::fromUtf8("Você precisa instalar o ( libqt6sql6-sqlite ) em seu computador, "
                                       "para isso use: sudo apt install libqt6sql6-sqlite"));
        return 1;
    }
    QString error;
    // The folder is made before the database inside it is opened; either failure shows the path
    // with its error.
    if (!fonaro::ensureDataDir(&error) || !fonaro::Database::open(fonaro::databasePath(), &error)) {
        fonaro::showMessage(nullptr, fonaro::databasePath() + "\n" + error);
        return 1;
    }

    int rc;
    {
        // App is built and destroyed inside this block, so it is gone before the database is
        // closed below.
        fonaro::App app;
        // Queued, so quit runs from the event loop after the window's close handling has returned.
        QObject::connect(app.form1, &fonaro::Form1::closed, &a, &QApplication::quit, Qt::QueuedConnection);
        // A stop from outside closes the main window as the user does, so its place is saved.
        fonaro::installTerminationHandler(app.form1, [&app] { app.form1->close(); });
        app.form1->show();
        // The event loop's exit code becomes the program's.
        rc = a.exec();
    }
    fonaro::Database::close();
    return rc;
}
