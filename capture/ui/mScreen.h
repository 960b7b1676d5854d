#pragma once
// Copies of what the screen shows.
#include <QImage>
#include <QPixmap>
#include <QRect>

class QScreen;

namespace mScreen {

// The whole desktop (every screen at its place), in device pixels; null when the
// platform cannot copy the screen.
QImage GrabDesktop();

// One screen as it is shown now.
QPixmap GrabScreen(QScreen* screen);

// The rectangle of the window the user activated (with its frame), in desktop
// coordinates; empty when there is none or the platform does not say (X11 only).
QRect ActiveWindowRect();

// The active window as it is shown now; null when there is none.
QImage GrabActiveWindow();

} // namespace mScreen
