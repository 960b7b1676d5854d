/*
 * Copies the screen in three ways: the window system's own copy of each screen, the session bus
 * screenshot portal, and on X11 the rectangle of the active window read through xcb. GrabDesktop
 * tries the direct copy first and falls back to the portal. GrabActiveWindow uses the portal
 * outside X11; on X11 it cuts the window's rectangle out of the whole desktop copy. The portal
 * call registers for its answer signal before it asks, then runs a local event loop until that
 * signal or the timeout.
 */
#include "mScreen.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <cstring>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define BIVOCR_HAVE_XCB 1
#endif

namespace mScreen {

QPixmap GrabScreen(QScreen* screen) {
    // A null screen gives a null pixmap; window 0 asks for the whole screen.
    return screen ? screen->grabWindow(0) : QPixmap();
}

bool ScreenCopyAvailable() {
    // Wayland gives no client a copy of other windows; X11 and the framebuffer platforms do.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString NoCaptureText() {
    return QStringLiteral(
        "The screen cannot be copied: this desktop lets no program copy the screen itself (as X11 "
        "does), and no screenshot portal answered (org.freedesktop.portal.Screenshot). Install "
        "xdg-desktop-portal with your desktop's portal (xdg-desktop-portal-gnome, -kde or -wlr), "
        "or start BivOCR in an X11 session.");
}

namespace {

// One request to the portal: the answer comes as a signal on an object whose path the
// caller knows before asking, so the signal is watched first.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // Stays 2 until the portal answers; 0 means success and 1 that the user declined.
    uint response = 2;
    QString uri;
    bool answered = false;

public slots:
    // Connected to the portal's Response signal; the picture's location arrives as the "uri" entry
    // of results.
    void Response(uint code, const QVariantMap& results) {
        response = code;
        uri = results.value(QStringLiteral("uri")).toString();
        answered = true;
        emit done();
    }

signals:
    void done();
};

// One screen is copied as it is; several are painted into one image covering the union of their
// geometries.
QImage deskopFromScreens() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return {};
    if (screens.size() == 1)
        return GrabScreen(screens.first()).toImage();
    QRect all;
    for (QScreen* s : screens)
        all |= s->geometry();
    // Every screen is scaled by the first screen's ratio, so with two 1920x1080 screens side by
    // side and ratio 2 the image is 7680x2160.
    const qreal ratio = screens.first()->devicePixelRatio();
    QImage desktop((all.size() * ratio), QImage::Format_RGB32);
    // Black fills the parts of the union that no screen covers, such as the corner beside screens
    // of unequal height.
    desktop.fill(Qt::black);
    QPainter p(&desktop);
    for (QScreen* s : screens) {
        const QImage part = GrabScreen(s).toImage();
        // Each screen lands at its offset from the union's top left; with a screen at x=-1920 as
        // the left edge, the screen at 0 is drawn at x=1920 times the ratio.
        const QPoint at = (s->geometry().topLeft() - all.topLeft()) * ratio;
        p.drawImage(QRect(at, s->geometry().size() * ratio), part);
    }
    return desktop;
}

} // namespace

QImage GrabThroughPortal(bool interactive, QString* error, int timeoutMs) {
    // Stores the reason when the caller asked for one and gives the null image that means failure.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    if (!bus.isConnected())
        return fail(NoCaptureText());
    const QDBusReply<bool> present = bus.interface()->isServiceRegistered(service);
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    // The portal counts as present if it is running now or the bus can start it on demand.
    if (!(present.isValid() && present.value()) &&
        !(activatable.isValid() && activatable.value().contains(service)))
        return fail(NoCaptureText());

    // The random token makes the request path unique, so a late answer to an earlier request does
    // not reach this one.
    const QString token = QStringLiteral("bivocr%1").arg(QRandomGenerator::global()->generate());
    // The request path uses the unique bus name without its leading ':' and with dots turned to
    // underscores, so ":1.42" becomes "1_42".
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    const QString requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // The answer signal is watched before the call is made, so an answer sent right after the call
    // cannot be missed.
    PortalRequest request;
    bus.connect(service, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &request, SLOT(Response(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("interactive"), interactive);
    // The empty string is the parent window identifier; no window is named.
    call << QString() << options;
    // Blocks up to 30 seconds for the call's own reply, which returns only the request handle; the
    // picture comes later in the signal.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(service, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), &request, SLOT(Response(uint, QVariantMap)));
        return fail(NoCaptureText() + QStringLiteral("\n\n") + reply.errorMessage());
    }
    // When the portal returns a different handle, that path is watched too, and both are
    // disconnected afterwards.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != requestPath) // an older portal picks its own path
        bus.connect(service, handle, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), &request, SLOT(Response(uint, QVariantMap)));
    // The answer may already have come while the call was blocking; otherwise events run until
    // done() or the timeout quits the loop.
    if (!request.answered) {
        QEventLoop loop;
        QObject::connect(&request, &PortalRequest::done, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (const QString& path : {requestPath, handle})
        bus.disconnect(service, path, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), &request, SLOT(Response(uint, QVariantMap)));
    if (!request.answered)
        return fail(QStringLiteral("The screenshot portal did not answer."));
    // A declined request leaves the error empty, so callers can tell it from a failure.
    if (request.response == 1) // the user said no
        return fail(QString());
    const QUrl url(request.uri);
    // Only a successful answer naming a local file gives a picture; any other code or a remote URI
    // fails.
    if (request.response != 0 || !url.isLocalFile())
        return fail(QStringLiteral("The screenshot portal gave no picture."));
    QImageReader reader(url.toLocalFile());
    // Applies the orientation stored in the file, so the picture reads the way it was taken.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("The screenshot portal's picture cannot be read: ") +
                    reader.errorString());
    return image;
}

QImage GrabDesktop(QString* error) {
    // A null result from the direct copy, as with no screens, also falls through to the portal.
    if (ScreenCopyAvailable()) {
        const QImage image = deskopFromScreens();
        if (!image.isNull())
            return image;
    }
    // Not interactive: the portal is asked for the whole screen without letting the user choose.
    return GrabThroughPortal(false, error);
}

#ifdef BIVOCR_HAVE_XCB
namespace {

// Reads one 32-bit window value from a window-typed property of w; a missing, mistyped or short
// property gives XCB_NONE.
xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t result = XCB_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        result = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    // xcb replies are allocated with malloc and released with free, including when the reply is
    // null.
    free(reply);
    return result;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    // The 1 asks only for an atom that already exists, so a window manager that never defined the
    // name gives XCB_NONE instead of a new atom.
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
    // Without an X11 connection, as on Wayland, there is no rectangle.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The window manager names the active window; without one, the window that has the
    // keyboard is the active one.
    xcb_window_t w = XCB_NONE;
    // The window manager's property on the root window names the active window.
    if (const xcb_atom_t active = internAtom(c, "_NET_ACTIVE_WINDOW"); active != XCB_NONE)
        w = windowProperty(c, root, active);
    // Without that property the window with the keyboard focus is used instead.
    if (w == XCB_NONE) {
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        if (focus)
            w = focus->focus;
        free(focus);
    }
    // Focus on the pointer root or the root window itself is not a window to copy.
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == root)
        return {};
    // The top-level window below the root holds the frame the window manager drew.
    for (;;) {
        // Climbs parent by parent until the next parent is the root, so w ends as the top-level
        // frame around the client window.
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
    // A window that is unmapped or inside an unmapped parent is not on the screen, so it gives no
    // rectangle.
    const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attrs);
    if (!viewable)
        return {};
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g)
        return {};
    // The geometry excludes the border, which is added on both sides; an 800x600 frame with border
    // 1 gives 802x602.
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    free(g);
    return r;
#else
    return {};
#endif
}

QImage GrabActiveWindow(QString* error) {
    // Only X11 names the active window; elsewhere the desktop lets the user pick one.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return GrabThroughPortal(true, error);
    // An empty rectangle means no active window, and the result is null without an error.
    const QRect r = ActiveWindowRect();
    if (r.isEmpty())
        return {};
    // The whole desktop is copied and the window cut from it, because the window's place is known
    // in desktop coordinates.
    const QImage desktop = deskopFromScreens();
    QRect all;
    for (QScreen* s : QGuiApplication::screens())
        all |= s->geometry();
    // X11 reports device pixels; the desktop copy starts at the desktop's top left.
    const QRect part = r.translated(-all.topLeft()).intersected(desktop.rect());
    // The rectangle is clipped to the desktop copy, so a window partly off the screens gives only
    // its visible part.
    return part.isEmpty() ? QImage() : desktop.copy(part);
}

} // namespace mScreen

#include "mScreen.moc"
