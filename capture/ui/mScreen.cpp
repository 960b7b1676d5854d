#include "mScreen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cstdlib>
#include <cstring>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define BIVOCR_HAVE_XCB 1
#endif

namespace mScreen {

QPixmap GrabScreen(QScreen* screen) {
    return screen ? screen->grabWindow(0) : QPixmap();
}

QImage GrabDesktop() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return {};
    if (screens.size() == 1)
        return GrabScreen(screens.first()).toImage();
    QRect all;
    for (QScreen* s : screens)
        all |= s->geometry();
    const qreal ratio = screens.first()->devicePixelRatio();
    QImage desktop((all.size() * ratio), QImage::Format_RGB32);
    desktop.fill(Qt::black);
    QPainter p(&desktop);
    for (QScreen* s : screens) {
        const QImage part = GrabScreen(s).toImage();
        const QPoint at = (s->geometry().topLeft() - all.topLeft()) * ratio;
        p.drawImage(QRect(at, s->geometry().size() * ratio), part);
    }
    return desktop;
}

#ifdef BIVOCR_HAVE_XCB
namespace {

xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t result = XCB_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        result = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    free(reply);
    return result;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

} // namespace
#endif

QRect ActiveWindowRect() {
#ifdef BIVOCR_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The window manager names the active window; without one, the window that has the
    // keyboard is the active one.
    xcb_window_t w = XCB_NONE;
    if (const xcb_atom_t active = internAtom(c, "_NET_ACTIVE_WINDOW"); active != XCB_NONE)
        w = windowProperty(c, root, active);
    if (w == XCB_NONE) {
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        if (focus)
            w = focus->focus;
        free(focus);
    }
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == root)
        return {};
    // The top-level window below the root holds the frame the window manager drew.
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return {};
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        w = parent;
    }
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attrs);
    if (!viewable)
        return {};
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g)
        return {};
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    free(g);
    return r;
#else
    return {};
#endif
}

QImage GrabActiveWindow() {
    const QRect r = ActiveWindowRect();
    if (r.isEmpty())
        return {};
    const QImage desktop = GrabDesktop();
    QRect all;
    for (QScreen* s : QGuiApplication::screens())
        all |= s->geometry();
    // X11 reports device pixels; the desktop copy starts at the desktop's top left.
    const QRect part = r.translated(-all.topLeft()).intersected(desktop.rect());
    return part.isEmpty() ? QImage() : desktop.copy(part);
}

} // namespace mScreen
