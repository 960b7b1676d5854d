#include "StartupTrace.h"
#include "jobs/JobRegistry.h"
#include "mMain.h"
#include "platform/FsProbe.h"
#include "sanitizer/SanitizerDefaults.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // No OpenGL set-up here: the web view makes what it needs with its first page.
    QApplication app(argc, argv);
    StartupStep("application made");
    QApplication::setApplicationName(QStringLiteral("Bivantrol"));
    QApplication::setOrganizationName(QStringLiteral("Bivantrol"));
    QApplication::setDesktopFileName(QStringLiteral("org.bivantrol.Bivantrol"));
    InstallTerminationHandler();
    // The one owner of the program's long work; the main window's close has cancelled
    // and waited for it. Work stuck where a cancel cannot reach (a dead network mount)
    // does not keep the process alive.
    biv::cJobRegistry jobs;
    StartStartupTrace();
    const int rc = Main() ? QApplication::exec() : 0;
    // Folder listings run on threads of their own and use the process's static objects;
    // one stuck on a file system that does not answer ends with the process, before
    // those are destroyed under it.
    if (!jobs.shutdown(5000) || !biv::fsprobe::detachedWorkEnded(2000)) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
