/*
 * Shows a frozen screen copy full-screen and lets the user drag a rectangle over it, drawn as an
 * outline frame with its size label on top. Load must be called after construction to place and
 * show the overlay. On release the rectangle is mapped from overlay coordinates into the copy's
 * pixels and the cut-out is emitted. Release, Esc or a too-small drag all end through finish,
 * which emits Finished once and closes the overlay, deleting it.
 */
#include "fCapture.h"

#include "ViewGeometry.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

fCapture::fCapture(const QPixmap& screenImage, QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(screenImage), m_screen(screen ? screen : QGuiApplication::primaryScreen()) {
    setObjectName("fCapture");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false); // the main window is hidden meanwhile
    setCursor(Qt::CrossCursor);
    setWindowTitle(QStringLiteral("BivOCR"));

    Shape1 = new QFrame(this);
    Shape1->setObjectName("Shape1");
    Shape1->setStyleSheet(
        QStringLiteral("QFrame#Shape1 { border: 1px solid red; background: transparent; }"));
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setStyleSheet(QStringLiteral("QLabel#Label1 { color: red; background: white; }"));
    for (QWidget* w : {static_cast<QWidget*>(Shape1), static_cast<QWidget*>(Label1)}) {
        // The outline and label ignore the mouse, so a drag that passes over them still reaches
        // the overlay; both stay hidden until the first move.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->hide();
    }
}

void fCapture::Load() {
    if (m_screen)
        setGeometry(m_screen->geometry());
    showFullScreen();
    raise();
    activateWindow();
    setFocus();
    // Grabbing the keyboard makes sure Esc reaches keyPressEvent.
    grabKeyboard();
}

void fCapture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The copy is stretched to the widget's rectangle, the same scaling mouseReleaseEvent undoes.
    p.drawPixmap(rect(), m_picture);
}

void fCapture::mousePressEvent(QMouseEvent* e) {
    m_press = e->position().toPoint();
    m_drawing = true;
}

void fCapture::mouseMoveEvent(QMouseEvent* e) {
    if (!m_drawing)
        return;
    const QRect r = DragRect(m_press, e->position().toPoint());
    Shape1->setGeometry(r);
    Label1->setText(DragLabel(r));
    Label1->adjustSize();
    // The label is centred in the rectangle.
    Label1->move(r.left() + (r.width() - Label1->width()) / 2, r.top() + (r.height() - Label1->height()) / 2);
    Shape1->show();
    Label1->show();
}

void fCapture::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_drawing)
        return;
    const QRect r = DragRect(m_press, e->position().toPoint());
    if (IsCaptureSize(r)) {
        // The copy may hold more pixels than the overlay has (a scaled screen).
        const qreal sx = width() > 0 ? qreal(m_picture.width()) / width() : 1.0;
        const qreal sy = height() > 0 ? qreal(m_picture.height()) / height() : 1.0;
        const QRect source(qRound(r.x() * sx), qRound(r.y() * sy), qRound(r.width() * sx),
                           qRound(r.height() * sy));
        // Captured is emitted before finish, so the receiver has the image before Finished
        // arrives.
        emit Captured(m_picture.copy(source).toImage());
    }
    finish();
}

void fCapture::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        finish();
        return;
    }
    QWidget::keyPressEvent(e);
}

void fCapture::finish() {
    // m_done lets finish run only once.
    if (m_done)
        return;
    m_done = true;
    m_drawing = false;
    releaseKeyboard();
    emit Finished();
    close();
}
