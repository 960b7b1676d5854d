#include "mMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bivantrol"));
    QApplication::setOrganizationName(QStringLiteral("Bivantrol"));
    QApplication::setDesktopFileName(QStringLiteral("bivantrol"));
    InstallTerminationHandler();
    if (!Main())
        return 0;
    return QApplication::exec();
}
