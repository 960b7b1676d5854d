/*
 * Standalone viewer window around a cViewerWidget. The File, View and Search menus forward their
 * actions to the widget. The checks for mode and encoding are not tracked as they change; they are
 * read back from the widget each time the View menu opens. The status bar follows the widget's
 * statusChanged signal, and view() creates, opens, shows and raises a window in one call.
 */
#include "fViewer.h"

#include "ViewerWidget.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QMenuBar>
#include <QStatusBar>

namespace biv {

fViewer::fViewer(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    // The window deletes itself when closed, so a caller of view() never frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("fViewer"));
    m_viewer = new cViewerWidget(this);
    setCentralWidget(m_viewer);
    resize(900, 650);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Reload"), QKeySequence(Qt::Key_F5), m_viewer, &cViewerWidget::reload);
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), QKeySequence(Qt::Key_Escape), this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    auto* modes = new QActionGroup(this);
    // One table gives each mode its caption, shortcut and mode. The mode is copied into each
    // lambda so the action does not depend on the loop variable.
    const struct {
        const char* caption;
        Qt::Key key;
        cViewerWidget::Mode mode;
    } modeItems[] = {{"&Text", Qt::Key_1, cViewerWidget::Mode::Text},
                     {"&Hex", Qt::Key_2, cViewerWidget::Mode::Hex},
                     {"&Image", Qt::Key_3, cViewerWidget::Mode::Image}};
    QList<QAction*> modeActions;
    for (const auto& m : modeItems) {
        QAction* a = view->addAction(QLatin1String(m.caption));
        a->setShortcut(m.key);
        a->setCheckable(true);
        modes->addAction(a);
        modeActions << a;
        const auto mode = m.mode;
        connect(a, &QAction::triggered, this, [this, mode] { m_viewer->setMode(mode); });
    }
    view->addSeparator();
    QAction* wrap = view->addAction(QStringLiteral("&Wrap Lines"));
    wrap->setShortcut(Qt::Key_W);
    wrap->setCheckable(true);
    // Wrapping starts checked; toggled forwards each change to the text view.
    wrap->setChecked(true);
    connect(wrap, &QAction::toggled, this, [this](bool on) { m_viewer->textView()->setWrap(on); });
    QMenu* enc = view->addMenu(QStringLiteral("&Encoding"));
    auto* encs = new QActionGroup(this);
    QList<QPair<QAction*, TextEncoding>> encActions;
    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE,
                           TextEncoding::Latin1, TextEncoding::Cp1252}) {
        QAction* a = enc->addAction(encodingName(e));
        a->setCheckable(true);
        encs->addAction(a);
        encActions.append({a, e});
        connect(a, &QAction::triggered, this, [this, e] { m_viewer->setEncoding(e); });
    }
    view->addSeparator();
    // Each step multiplies or divides by 1.25. For example 1.0 goes to 1.25 and then 1.5625, and
    // Zoom Out reverses it.
    view->addAction(QStringLiteral("Zoom &In"), QKeySequence(Qt::Key_Plus), this,
                    [this] { m_viewer->setZoom(m_viewer->zoom() * 1.25); });
    view->addAction(QStringLiteral("Zoom &Out"), QKeySequence(Qt::Key_Minus), this,
                    [this] { m_viewer->setZoom(m_viewer->zoom() / 1.25); });
    view->addAction(QStringLiteral("&Actual Size"), QKeySequence(Qt::Key_0), this,
                    [this] { m_viewer->setZoom(1.0); });
    view->addAction(QStringLiteral("&Fit to Window"), QKeySequence(Qt::Key_F), this,
                    [this] { m_viewer->setFit(true); });
    // Modes are matched by position, so the Mode values must be 0, 1, 2 in the order of modeItems.
    // Index 2, the image entry, is disabled when the widget cannot show the file as an image.
    connect(view, &QMenu::aboutToShow, this, [this, modeActions, encActions] {
        modeActions[int(m_viewer->mode())]->setChecked(true);
        modeActions[2]->setEnabled(m_viewer->canShowImage());
        for (const auto& [a, e] : encActions)
            a->setChecked(m_viewer->encoding() == e);
    });

    QMenu* search = menuBar()->addMenu(QStringLiteral("&Search"));
    search->addAction(QStringLiteral("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), m_viewer,
                      &cViewerWidget::showSearchBar);
    search->addAction(QStringLiteral("Find &Next"), QKeySequence(Qt::Key_F3), this,
                      [this] { m_viewer->find(true); });
    search->addAction(QStringLiteral("Find &Previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3), this,
                      [this] { m_viewer->find(false); });

    connect(m_viewer, &cViewerWidget::statusChanged, this, &fViewer::updateStatus);
}

bool fViewer::openFile(const QString& path) {
    // The title is set before opening, so it names the file even if opening fails. The status is
    // refreshed either way.
    setWindowTitle(QStringLiteral("%1 - Viewer").arg(QFileInfo(path).fileName()));
    const bool ok = m_viewer->openFile(path);
    updateStatus();
    m_viewer->textView()->setFocus();
    return ok;
}

void fViewer::updateStatus() {
    statusBar()->showMessage(m_viewer->statusText());
}

// The returned window owns itself, through delete-on-close.
fViewer* fViewer::view(const QString& path, QWidget* parent) {
    auto* w = new fViewer(parent);
    w->openFile(path);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

} // namespace biv
