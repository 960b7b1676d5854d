#pragma once
// Drive doors and removable media: open and close the door of an optical drive, mount,
// unmount and eject. The desktop's mounter is asked first (udisks over the system bus,
// then gio), then the plain system calls. These calls block; they are meant for a
// job's worker thread and stop waiting once keepGoing gives false.
#include "Drives.h"

#include <QString>

#include <functional>

namespace biv::DriveActions {

using KeepGoing = std::function<bool()>;

// Each step gives an empty text on success, else why it failed (one sentence).
struct Steps {
    std::function<QString(const DriveInfo&, const KeepGoing&)> unmount;
    std::function<QString(const DriveInfo&, const KeepGoing&)> eject; // the medium, the door open
    std::function<QString(const DriveInfo&, const KeepGoing&)> closeTray;
    std::function<QString(const DriveInfo&, const KeepGoing&, QString* mountPoint)> mount;
    // Whether the drive's file system is mounted now.
    std::function<bool(const DriveInfo&)> isMounted;
};
// The steps of this system.
Steps systemSteps();

// Opens the door: a mounted medium is unmounted first (the kernel refuses to eject a
// medium in use), then ejected. Empty on success, else the message for the user.
QString openDoor(const DriveInfo& d, const KeepGoing& keepGoing = {}, const Steps& steps = systemSteps());
QString closeDoor(const DriveInfo& d, const KeepGoing& keepGoing = {}, const Steps& steps = systemSteps());
// Unmounts; with eject, then ejects the medium (a USB stick is then safe to pull).
QString unmount(const DriveInfo& d, bool eject, const KeepGoing& keepGoing = {},
                const Steps& steps = systemSteps());
// Mounts a medium that is not mounted; mountPoint receives where.
QString mount(const DriveInfo& d, QString* mountPoint, const KeepGoing& keepGoing = {},
              const Steps& steps = systemSteps());

// True when the drive's medium can be mounted, unmounted or ejected from here.
bool canMount(const DriveInfo& d);
bool canUnmount(const DriveInfo& d);
bool canEject(const DriveInfo& d);

} // namespace biv::DriveActions
