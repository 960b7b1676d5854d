#pragma once
// SIGTERM and SIGINT end the program the way the user does, through its main window,
// so that what is saved on closing is saved.
#include <QObject>
#include <functional>

namespace fonaro {

// From now on SIGTERM and SIGINT run onSignal on context's thread, from its event loop.
// The handler itself only writes a byte to a socket pair that a notifier reads back. When
// context goes away both signals take their default action again. A later call replaces
// the earlier one. Returns false, changing nothing, when the socket pair cannot be made.
bool installTerminationHandler(QObject* context, std::function<void()> onSignal);

} // namespace fonaro
