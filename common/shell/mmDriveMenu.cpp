/*
 * Runs drive commands as registered jobs and builds the context menu of a place item around them.
 * findDrive looks a drive up by mount point or device in a fresh drive list on each call.
 * StartDriveCommand wraps the matching DriveActions call in a cFunctionJob and reacts to its end
 * through the job's finished signal. FillPlaceMenu adds actions that call StartDriveCommand only
 * when they are chosen. Those handlers hold the owner through a QPointer, so a window closed by
 * then is passed on as null.
 */
#include "mmDriveMenu.h"

#include "mmNetDrive.h"
#include "mmShellExe.h"

#include "jobs/Job.h"
#include "jobs/JobRegistry.h"
#include "platform/ChangeNotifier.h"
#include "platform/DriveActions.h"
#include "platform/Drives.h"
#include "platform/Namespace.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <vector>

using biv::DriveInfo;
using biv::ItemIdList;
using biv::ItemKind;

namespace mmDriveMenu {

namespace {

bool findDrive(const QString& drive, DriveInfo* out) {
    // The first drive whose mount point or device equals drive wins; out is left untouched when
    // none matches.
    for (const DriveInfo& d : biv::drives(true))
        if (d.mountPoint == drive || d.device == drive) {
            *out = d;
            return true;
        }
    return false;
}

QString titleOf(DriveCommand c, const DriveInfo& d) {
    const QString name = d.displayName();
    switch (c) {
    case DriveCommand::OpenDoor:
        return QStringLiteral("Opening the door of ") + name;
    case DriveCommand::CloseDoor:
        return QStringLiteral("Closing the door of ") + name;
    case DriveCommand::Mount:
        return QStringLiteral("Mounting ") + name;
    case DriveCommand::Unmount:
        return QStringLiteral("Unmounting ") + name;
    case DriveCommand::Eject:
        // Eject falls through to the final return, which also covers any value outside the enum.
        break;
    }
    return QStringLiteral("Ejecting ") + name;
}

QAction* addItem(QMenu& m, const QString& text, const char* name, const std::function<void()>& fn) {
    QAction* a = m.addAction(text);
    a->setObjectName(QLatin1String(name));
    // The menu is the connection's context, so the handler goes away with the menu; fn is copied
    // into the connection.
    QObject::connect(a, &QAction::triggered, &m, fn);
    return a;
}

} // namespace

biv::cJob* StartDriveCommand(QWidget* owner, const QString& drive, DriveCommand command,
                             std::function<void(const QString&)> done) {
    DriveInfo d;
    if (!findDrive(drive, &d))
        return nullptr;
    // The worker writes the mount point and the finished handler reads it; one shared heap string
    // lets both lambdas hold it, whichever of them is destroyed last.
    auto mountPoint = std::make_shared<QString>();
    // One queue per device: a door is not closed while its disc is still being unmounted.
    auto* job = new biv::cFunctionJob(
        titleOf(command, d), QStringLiteral("drive:") + d.device,
        [d, command, mountPoint](biv::cFunctionJob& j) {
            // The actions call this to learn from the job's checkpoint whether to go on.
            const biv::DriveActions::KeepGoing keepGoing = [&j] { return j.checkpoint(); };
            QString why;
            switch (command) {
            case DriveCommand::OpenDoor:
                why = biv::DriveActions::openDoor(d, keepGoing);
                break;
            case DriveCommand::CloseDoor:
                why = biv::DriveActions::closeDoor(d, keepGoing);
                break;
            case DriveCommand::Mount:
                why = biv::DriveActions::mount(d, mountPoint.get(), keepGoing);
                break;
            case DriveCommand::Unmount:
            // Unmount and Eject share one call; the flag asks for the eject.
            case DriveCommand::Eject:
                why = biv::DriveActions::unmount(d, command == DriveCommand::Eject, keepGoing);
                break;
            }
            // A non-empty text from an action is its failure reason; the job fails with it, naming
            // the drive's mount point.
            if (!why.isEmpty()) {
                j.fail(why, d.mountPoint);
                return false;
            }
            // Success is reported as one unit of one done.
            j.setProgress(0, 0, 1, 1, d.mountPoint);
            return true;
        });
    job->setObserver(owner);
    QObject::connect(job, &biv::cJob::finished, job, [job, done, mountPoint](const biv::JobResult& r) {
        // A cancelled job shows nothing and does not call done.
        if (r.cancelled)
            return;
        if (!r.ok) {
            // The box does not block: open() returns at once and the box deletes itself on close.
            // It is window-modal on the question parent when there is one, application-modal
            // otherwise.
            QWidget* parent = job->questionParent();
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Bivantrol"), r.errorText,
                                        QMessageBox::Ok, parent);
            box->setObjectName(QStringLiteral("fDriveError"));
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
            box->open();
            return;
        }
        // The views of drives learn of it now, not when the mount watcher next looks.
        biv::ChangeNotifier::instance().checkMounts();
        // done gets what the Mount action wrote, and an empty text after every other command,
        // which leaves the shared string empty.
        if (done)
            done(*mountPoint);
    });
    biv::cJobRegistry::instance()->add(job);
    return job;
}

bool FillPlaceMenu(QMenu& menu, QWidget* owner, const ItemIdList& item,
                   const std::function<void(const ItemIdList&)>& open) {
    // Null and desktop items get no menu; false tells ShowPlaceMenu not to show it.
    if (item.isNull() || item.isDesktop())
        return false;
    QPointer<QWidget> guard = owner;
    // Only the item's last element decides: drive commands need a Drive or NetMount element whose
    // name findDrive knows.
    const ItemKind kind = item.kindAt(-1);
    DriveInfo d;
    const bool drive =
        (kind == ItemKind::Drive || kind == ItemKind::NetMount) && findDrive(item.nameAt(-1), &d);
    // For a drive that can be mounted, Open mounts first and opens only when a mount point came
    // back; a failed mount never calls done, so nothing opens.
    if (drive && biv::DriveActions::canMount(d)) {
        // A medium that is not mounted is mounted first, then its folder opens.
        const QString device = d.device;
        menu.setDefaultAction(addItem(menu, QStringLiteral("&Open"), "mnuPlaceOpen", [guard, device, open] {
            StartDriveCommand(guard, device, DriveCommand::Mount, [open](const QString& mp) {
                if (!mp.isEmpty() && open)
                    open(biv::Namespace::fromPath(mp));
            });
        }));
    } else {
        menu.setDefaultAction(addItem(menu, QStringLiteral("&Open"), "mnuPlaceOpen", [item, open] {
            if (open)
                open(item);
        }));
    }
    if (drive) {
        // The key is the mount point of a ready drive and the device otherwise; findDrive accepts
        // either.
        const QString key = d.ready ? d.mountPoint : d.device;
        struct Command {
            QString text;
            const char* name;
            std::function<void()> run;
        };
        std::vector<Command> commands;
        // The commands are gathered first so that the separator appears only when there is at
        // least one.
        auto command = [&](const QString& text, const char* name, DriveCommand c) {
            commands.push_back({text, name, [guard, key, c] { StartDriveCommand(guard, key, c); }});
        };
        if (biv::DriveActions::canMount(d))
            command(QStringLiteral("&Mount"), "mnuPlaceMount", DriveCommand::Mount);
        if (biv::DriveActions::canUnmount(d)) {
            // A network mount is disconnected through mmNetDrive instead of being unmounted as a
            // drive command.
            if (d.isNetwork()) {
                const QString share = d.mountPoint;
                commands.push_back({QStringLiteral("&Disconnect"), "mnuPlaceDisconnect",
                                    [guard, share] { mmNetDrive::StartDisconnect(guard, share); }});
            } else {
                command(QStringLiteral("&Unmount"), "mnuPlaceUnmount", DriveCommand::Unmount);
            }
        }
        // An optical drive with a /dev device gets door commands in place of Eject.
        if (d.type == DriveInfo::Type::Optical && d.device.startsWith(QLatin1String("/dev/"))) {
            command(QStringLiteral("Open &Door"), "mnuPlaceOpenDoor", DriveCommand::OpenDoor);
            command(QStringLiteral("&Close Door"), "mnuPlaceCloseDoor", DriveCommand::CloseDoor);
        } else if (biv::DriveActions::canEject(d)) {
            command(QStringLiteral("&Eject"), "mnuPlaceEject", DriveCommand::Eject);
        }
        if (!commands.empty())
            menu.addSeparator();
        for (const Command& c : commands)
            addItem(menu, c.text, c.name, c.run);
    }
    // Properties comes last for every place item, drive or not.
    menu.addSeparator();
    addItem(menu, QStringLiteral("P&roperties"), "mnuPlaceProperties",
            [guard, item] { mmShellExe::ShowProperties(guard, item); });
    return true;
}

void ShowPlaceMenu(QWidget* owner, const ItemIdList& item, const QPoint& globalPos,
                   const std::function<void(const ItemIdList&)>& open) {
    QMenu menu(owner);
    menu.setObjectName(QStringLiteral("placeMenu"));
    // exec blocks until a choice is made; the chosen handler runs while the menu still exists, and
    // one that starts a job returns at once.
    if (FillPlaceMenu(menu, owner, item, open))
        menu.exec(globalPos);
}

} // namespace mmDriveMenu
