/*
 * Positions and reparents widgets: centring on a screen, owner or parent, owning, embedding,
 * raising, and setting or clearing the stay-on-top flag.
 */
#include "mmFormStyle.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace mmFormStyle {

void CenterForm(QWidget* w, QWidget* owner) {
    if (!w)
        return;
    QRect area;
    if (owner) {
        area = owner->frameGeometry();
        // A non-window owner's frame geometry is relative to its parent, so it is moved to the
        // owner's global position first.
        if (owner->parentWidget() && !owner->isWindow())
            area.moveTopLeft(owner->mapToGlobal(QPoint(0, 0)));
    } else {
        QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!s)
            return;
        area = s->availableGeometry();
    }
    // Centring uses the frame size, so decorations count; with a 400-wide area and a 100-wide
    // frame the left edge lands 150 in.
    const QSize size = w->frameGeometry().size();
    w->move(area.left() + (area.width() - size.width()) / 2,
            area.top() + (area.height() - size.height()) / 2);
}

void CenterInParent(QWidget* w) {
    if (!w || !w->parentWidget())
        return;
    const QWidget* p = w->parentWidget();
    w->move((p->width() - w->width()) / 2, (p->height() - w->height()) / 2);
}

void SetOwner(QWidget* w, QWidget* owner) {
    if (!w)
        return;
    const bool visible = w->isVisible();
    // setParent hides the widget, so a visible one is shown again; Qt::Window keeps it a separate
    // window.
    w->setParent(owner, w->windowFlags() | Qt::Window);
    if (visible)
        w->show();
}

void EmbedForm(QWidget* w, QWidget* container, bool shrink) {
    if (!w || !container)
        return;
    w->setParent(container, Qt::Widget);
    if (shrink)
        w->resize(int(container->width() * 0.6), int(container->height() * 0.6));
    w->move((container->width() - w->width()) / 2, (container->height() - w->height()) / 2);
    w->show();
}

void BringToTop(QWidget* w) {
    if (!w)
        return;
    w->raise();
    w->activateWindow();
    // Windows it owns stay in front of it, as window managers keep them.
    for (QWidget* owned : OwnedWindows(w))
        owned->raise();
}

QList<QWidget*> OwnedWindows(QWidget* w) {
    QList<QWidget*> owned;
    if (!w)
        return owned;
    // Only direct children are looked at, not windows owned by those.
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (c && c->isWindow() && c->isVisible() && c->windowType() != Qt::Popup &&
            c->windowType() != Qt::ToolTip)
            owned << c;
    }
    return owned;
}

static void setTop(QWidget* w, bool on) {
    if (!w)
        return;
    const bool visible = w->isVisible();
    const QPoint pos = w->pos();
    // Changing a window flag hides the window, so its position is saved first and restored before
    // it is shown again.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        w->move(pos);
        w->show();
    }
}

void SetTopmost(QWidget* w) {
    setTop(w, true);
}
void ClearTopmost(QWidget* w) {
    setTop(w, false);
}

} // namespace mmFormStyle
