#include "mMain.h"
#include "sanitizer/SanitizerDefaults.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The web view needs contexts shared before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bivantrol"));
    QApplication::setOrganizationName(QStringLiteral("Bivantrol"));
    QApplication::setDesktopFileName(QStringLiteral("org.bivantrol.Bivantrol"));
    InstallTerminationHandler();
    if (!Main())
        return 0;
    return QApplication::exec();
}
