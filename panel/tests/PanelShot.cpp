// Shows two panels on two folders and saves a picture of the window: a look at the
// panel as a user sees it (run under Xvfb with QT_QPA_PLATFORM=xcb).
//   panel_shot OUT.png LEFT_FOLDER RIGHT_FOLDER [style]
#include "BivFolderBrowser.h"
#include "FolderView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* left = new BivFolderBrowser(&window);
    auto* right = new BivFolderBrowser(&window);
    layout->addWidget(left);
    layout->addWidget(right);
    window.resize(1100, 650);
    window.show();
    left->setStyle_(args.size() > 4 ? args[4].toInt() : 1);
    right->setStyle_(3);
    left->NavigateTV(args[2]);
    right->NavigateTV(args[3]);
    right->OpenTreeView();
    left->ThisGotFocus();
    right->ThisLostFocus();
    QTimer::singleShot(2500, [&] {
        const QPixmap shot = window.grab();
        app.exit(shot.save(args[1]) ? 0 : 1);
    });
    return app.exec();
}
