#pragma once
// Drive commands as jobs (open and close the door, mount, unmount, eject), and the
// context menu of the items of the places views (Computer, Network): open, the drive
// commands that apply, properties.
#include "platform/ItemIdList.h"

#include <QString>

#include <functional>

class QMenu;
class QPoint;
class QWidget;

namespace biv {
class cJob;
}

namespace mmDriveMenu {

enum class DriveCommand { OpenDoor, CloseDoor, Mount, Unmount, Eject };

// Runs the command on the drive (named by its mount point, or its device when it is not
// mounted) on a worker of its own; the caller goes on at once. A failure is shown on
// owner when the job ends; done (on the UI thread) gets the mount point after a mount
// and an empty text otherwise, and only when the command succeeded. Null when no such
// drive is known.
biv::cJob* StartDriveCommand(QWidget* owner, const QString& drive, DriveCommand command,
                             std::function<void(const QString& mountPoint)> done = {});

// Fills menu with the commands for a place item (an absolute item-ID list): "&Open"
// (open is called with the item, or, later, with the drive's folder once it is mounted:
// it must not hold a window that may be gone by then), the
// drive commands that apply to it, "P&roperties". Gives false when the item is no place
// this menu knows.
bool FillPlaceMenu(QMenu& menu, QWidget* owner, const biv::ItemIdList& item,
                   const std::function<void(const biv::ItemIdList&)>& open);

// Shows that menu at globalPos and runs the chosen command.
void ShowPlaceMenu(QWidget* owner, const biv::ItemIdList& item, const QPoint& globalPos,
                   const std::function<void(const biv::ItemIdList&)>& open);

} // namespace mmDriveMenu
