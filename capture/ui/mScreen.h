#pragma once
// Copies of what the screen shows.
#include <QImage>
#include <QPixmap>
#include <QRect>

class QScreen;

namespace mScreen {

// Whether the window system lets the program copy the screen itself (X11; not Wayland).
bool ScreenCopyAvailable();

// The whole desktop (every screen at its place), in device pixels. Where the program
// cannot copy the screen itself, the desktop's screenshot portal gives the copy. Null
// when neither can; error (when given) then says why, or stays empty when the user
// declined the portal's request.
QImage GrabDesktop(QString* error = nullptr);

// A copy through the screenshot portal (org.freedesktop.portal.Screenshot on the session
// bus); interactive lets the desktop ask the user what to copy (a window, an area).
// Events run while the desktop answers, up to timeoutMs.
QImage GrabThroughPortal(bool interactive, QString* error = nullptr, int timeoutMs = 120000);

// The text shown when neither the program nor a portal can copy the screen.
QString NoCaptureText();

// One screen as it is shown now.
QPixmap GrabScreen(QScreen* screen);

// The rectangle of the window the user activated (with its frame), in desktop
// coordinates; empty when there is none or the platform does not say (X11 only).
QRect ActiveWindowRect();

// The active window as it is shown now; null when there is none. Outside X11, which
// alone names the active window, the portal lets the user pick the window.
QImage GrabActiveWindow(QString* error = nullptr);

} // namespace mScreen
