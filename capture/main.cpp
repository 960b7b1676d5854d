// BivOCR: captures a region, a window or the desktop and recognises its text.
#include "fMain.h"
#include "sanitizer/SanitizerDefaults.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BivOCR"));
    QApplication::setOrganizationName(QStringLiteral("bivantrol"));
    QApplication::setDesktopFileName(QStringLiteral("org.bivantrol.BivOCR"));
    // The recogniser reads its data files with the C library's number format.
    std::setlocale(LC_NUMERIC, "C");
    auto* main = new fMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->Load();
    main->show();
    return app.exec();
}
