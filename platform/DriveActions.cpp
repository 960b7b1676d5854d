/*
 * Mounts, unmounts, ejects and closes drive trays by trying several means in turn: udisks over the
 * system D-Bus, then the gio or umount programs, then a CD-ROM ioctl on the device node. Each
 * system* function returns an empty text on success, or else the first reason it met. systemSteps
 * bundles them into a Steps value. The public actions run those steps in order, unmounting before
 * ejecting, and turn a failure into a sentence naming the drive. Between attempts keepGoing is
 * checked, and once it says stop the actions return without a message.
 */
#include "DriveActions.h"

#include "Launcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace biv::DriveActions {

namespace {

// 60 s bounds both one tool run and one udisks call.
constexpr int kToolTimeoutMs = 60000;
const QString kUdisks = QStringLiteral("org.freedesktop.UDisks2");

// An empty keepGoing means nothing can ask to stop, so it counts as going on.
bool going(const KeepGoing& keepGoing) {
    return !keepGoing || keepGoing();
}

// Runs a program to its end, or until keepGoing says stop; gives its exit code (-1 when
// it did not run to an end) and what it printed.
int runTool(const QString& name, const QStringList& args, QString* said, const KeepGoing& keepGoing) {
    // A program that cannot be found gives -1 with a reason the user can read.
    const QString program = Launcher::findProgram(name);
    if (program.isEmpty()) {
        *said = name + QStringLiteral(" is not installed");
        return -1;
    }
    QProcess p;
    // Error output is merged into the normal output, so said holds both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        *said = p.errorString();
        return -1;
    }
    p.closeWriteChannel(); // no questions on a terminal we do not have
    QElapsedTimer t;
    t.start();
    // Waits in 50 ms slices, so a stop request or the 60 s limit is noticed within about 50 ms.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(50)) {
        if (p.state() == QProcess::NotRunning)
            break;
        // The process is killed. said is left empty when the caller stopped, since no message is
        // wanted then, and reads "no answer" on a timeout.
        if (!going(keepGoing) || t.elapsed() > kToolTimeoutMs) {
            p.kill();
            p.waitForFinished(1000);
            *said = going(keepGoing) ? QStringLiteral("no answer") : QString();
            return -1;
        }
    }
    *said = QString::fromLocal8Bit(p.readAll()).trimmed();
    // A crashed program counts as -1, the same as one that never ran.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// False when the system bus cannot be reached or udisks is not registered on it, so callers go
// straight to the fallbacks.
bool udisksPresent() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> r = bus.interface()->isServiceRegistered(kUdisks);
    return r.isValid() && r.value();
}

// udisks names a block device's object after the device's name, other characters as _xx.
QString blockObject(const QString& device) {
    QString name;
    // Only the device's file name is used: "/dev/sdb1" gives ".../block_devices/sdb1", and a '.'
    // becomes "_2e".
    for (const QChar c : QFileInfo(device).fileName()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            name += c;
        else
            name += QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name;
}

// One call to udisks; empty on success, else its error. ret receives the first result.
QString udisksCall(const QString& object, const QString& iface, const QString& method,
                   const QVariantList& args, QVariant* ret = nullptr) {
    // Blocks the calling thread for up to 60 s.
    QDBusMessage m = QDBusMessage::createMethodCall(kUdisks, object, iface, method);
    m.setArguments(args);
    const QDBusMessage r = QDBusConnection::systemBus().call(m, QDBus::Block, kToolTimeoutMs);
    // An error reply gives its message, or its name when the message is empty, so a failure never
    // reads as success.
    if (r.type() == QDBusMessage::ErrorMessage)
        return r.errorMessage().isEmpty() ? r.errorName() : r.errorMessage();
    if (ret && !r.arguments().isEmpty())
        *ret = r.arguments().first();
    return QString();
}

// Gives the udisks drive object that holds the device, or empty when there is none.
QString udisksDriveOf(const QString& device) {
    QVariant v;
    if (!udisksCall(blockObject(device), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("Get"),
                    {QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive")}, &v)
             .isEmpty())
        return QString();
    // The property comes wrapped as a D-Bus variant holding an object path. "/" means the block
    // has no drive, and it gives empty like any call error.
    const QString path = v.value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

// An ioctl on the drive's device; empty on success, else why.
QString deviceControl(const QString& device, unsigned long request) {
    // Only paths under /dev/ are opened. A network source or any other text gets a message
    // instead.
    if (!device.startsWith(QLatin1String("/dev/")))
        return QStringLiteral("it is no device of this machine");
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int r = ::ioctl(fd, request, 0);
    // errno is saved before close, which may change it.
    const int e = errno;
    ::close(fd);
    if (r == 0)
        return QString();
    // Busy gets a message in plain words; other errors use the system's text.
    if (e == EBUSY)
        return QStringLiteral("the drive is in use");
    return QString::fromLocal8Bit(std::strerror(e));
}

// Tries udisks, then gio, then umount, and returns empty on the first success. Otherwise it
// returns the first reason given, so the user sees the desktop mounter's message rather than the
// last tool's.
QString systemUnmount(const DriveInfo& d, const KeepGoing& keepGoing) {
    QString first;
    auto note = [&](const QString& why) {
        if (first.isEmpty())
            first = why;
    };
    if (d.device.startsWith(QLatin1String("/dev/")) && udisksPresent()) {
        const QString why =
            udisksCall(blockObject(d.device), QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                       QStringLiteral("Unmount"), {QVariantMap()});
        // why is empty here, so returning it reports success.
        if (why.isEmpty())
            return why;
        note(why);
    }
    QString said;
    // A stop between attempts returns the reasons gathered so far, which may be none.
    if (!going(keepGoing))
        return first;
    // gio runs only when it is found, so its absence adds no "not installed" reason. umount is
    // always tried.
    if (!Launcher::findProgram(QStringLiteral("gio")).isEmpty()) {
        if (runTool(QStringLiteral("gio"),
                    {QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("--"), d.mountPoint},
                    &said, keepGoing) == 0)
            return QString();
        note(said);
    }
    if (!going(keepGoing))
        return first;
    if (runTool(QStringLiteral("umount"), {QStringLiteral("--"), d.mountPoint}, &said, keepGoing) == 0)
        return QString();
    note(said);
    // If no attempt gave a reason, a general one is used.
    return first.isEmpty() ? QStringLiteral("it could not be unmounted") : first;
}

// Ejects through the udisks drive object of the device, and otherwise through the CDROMEJECT
// ioctl. A udisks error takes precedence over the ioctl's.
QString systemEject(const DriveInfo& d, const KeepGoing& keepGoing) {
    QString first;
    if (udisksPresent()) {
        const QString drive = udisksDriveOf(d.device);
        if (!drive.isEmpty()) {
            first = udisksCall(drive, QStringLiteral("org.freedesktop.UDisks2.Drive"),
                               QStringLiteral("Eject"), {QVariantMap()});
            if (first.isEmpty())
                return first;
        }
    }
    if (!going(keepGoing))
        return first;
    const QString why = deviceControl(d.device, CDROMEJECT);
    if (why.isEmpty())
        return why;
    return first.isEmpty() ? why : first;
}

// Only the ioctl is used, and keepGoing is not consulted.
QString systemCloseTray(const DriveInfo& d, const KeepGoing&) {
    return deviceControl(d.device, CDROMCLOSETRAY);
}

// udisks Mount returns the mount point it chose, which goes into mountPoint.
QString systemMount(const DriveInfo& d, const KeepGoing& keepGoing, QString* mountPoint) {
    QString first;
    if (d.device.startsWith(QLatin1String("/dev/")) && udisksPresent()) {
        QVariant where;
        first = udisksCall(blockObject(d.device), QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                           QStringLiteral("Mount"), {QVariantMap()}, &where);
        if (first.isEmpty()) {
            if (mountPoint)
                *mountPoint = where.toString();
            return first;
        }
    }
    if (!going(keepGoing))
        return first;
    QString said;
    // gio is run without first checking that it exists; when it is missing, runTool reports that
    // in said.
    if (runTool(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-d"), d.device}, &said,
                keepGoing) == 0) {
        // gio does not report where it mounted, so a fresh mount table is searched for a ready
        // entry of this device.
        for (const DriveInfo& m : drives(true))
            if (m.device == d.device && m.ready && mountPoint)
                *mountPoint = m.mountPoint;
        return QString();
    }
    return first.isEmpty() ? said : first;
}

// A drive listed under its device path has mountPoint equal to device and counts as not mounted.
// Otherwise a fresh reading must show a ready drive at that mount point.
bool systemIsMounted(const DriveInfo& d) {
    if (d.mountPoint.isEmpty() || d.mountPoint == d.device)
        return false;
    for (const DriveInfo& m : drives(true))
        if (m.mountPoint == d.mountPoint && m.ready)
            return true;
    return false;
}

QString nameOf(const DriveInfo& d) {
    return QStringLiteral("'") + d.displayName() + QStringLiteral("'");
}

// "Cannot mount 'CD/DVD Drive (/dev/sr0)'" with "the drive is in use" gives "Cannot mount 'CD/DVD
// Drive (/dev/sr0)': the drive is in use."; with no reason it just ends in a period.
QString sentence(const QString& start, const QString& why) {
    return why.isEmpty() ? start + QStringLiteral(".")
                         : start + QStringLiteral(": ") + why + QStringLiteral(".");
}

} // namespace

Steps systemSteps() {
    Steps s;
    s.unmount = systemUnmount;
    s.eject = systemEject;
    s.closeTray = systemCloseTray;
    s.mount = systemMount;
    s.isMounted = systemIsMounted;
    return s;
}

// A failed unmount, or a stop during it, ends the action before the eject. A stop gives empty
// rather than a message.
QString openDoor(const DriveInfo& d, const KeepGoing& keepGoing, const Steps& steps) {
    if (steps.isMounted(d)) {
        const QString why = steps.unmount(d, keepGoing);
        if (!why.isEmpty() || !going(keepGoing))
            return going(keepGoing) ? sentence(QStringLiteral("Cannot open the door of ") + nameOf(d) +
                                                   QStringLiteral(": its disc could not be unmounted"),
                                               why)
                                    : QString();
    }
    const QString why = steps.eject(d, keepGoing);
    return why.isEmpty() || !going(keepGoing)
               ? QString()
               : sentence(QStringLiteral("Cannot open the door of ") + nameOf(d), why);
}

// Tries closeTray once and turns a non-empty reason into the user message.
QString closeDoor(const DriveInfo& d, const KeepGoing& keepGoing, const Steps& steps) {
    const QString why = steps.closeTray(d, keepGoing);
    return why.isEmpty() ? QString() : sentence(QStringLiteral("Cannot close the door of ") + nameOf(d), why);
}

// A drive that is not mounted skips the unmount, so with eject its medium is just ejected.
QString unmount(const DriveInfo& d, bool eject, const KeepGoing& keepGoing, const Steps& steps) {
    if (steps.isMounted(d)) {
        const QString why = steps.unmount(d, keepGoing);
        if (!why.isEmpty())
            return going(keepGoing) ? sentence(QStringLiteral("Cannot unmount ") + nameOf(d), why)
                                    : QString();
    }
    // Without eject, or after a stop, the action ends quietly.
    if (!eject || !going(keepGoing))
        return QString();
    const QString why = steps.eject(d, keepGoing);
    return why.isEmpty() || !going(keepGoing) ? QString()
                                              : sentence(QStringLiteral("Cannot eject ") + nameOf(d), why);
}

QString mount(const DriveInfo& d, QString* mountPoint, const KeepGoing& keepGoing, const Steps& steps) {
    const QString why = steps.mount(d, keepGoing, mountPoint);
    return why.isEmpty() || !going(keepGoing) ? QString()
                                              : sentence(QStringLiteral("Cannot mount ") + nameOf(d), why);
}

// True only for an unmounted removable or optical device under /dev/ that reports a medium; an
// empty optical drive has hasMedium false.
bool canMount(const DriveInfo& d) {
    return !d.ready && d.hasMedium && d.device.startsWith(QLatin1String("/dev/")) &&
           (d.type == DriveInfo::Type::Removable || d.type == DriveInfo::Type::Optical);
}

// Any ready drive except the root, and except drives of Fixed type.
bool canUnmount(const DriveInfo& d) {
    return d.ready && d.mountPoint != QLatin1String("/") &&
           (d.type == DriveInfo::Type::Removable || d.type == DriveInfo::Type::Optical ||
            d.type == DriveInfo::Type::Network || d.type == DriveInfo::Type::Other);
}

// Readiness is not tested, so an unmounted stick or an empty optical drive still counts.
bool canEject(const DriveInfo& d) {
    return d.device.startsWith(QLatin1String("/dev/")) &&
           (d.type == DriveInfo::Type::Removable || d.type == DriveInfo::Type::Optical);
}

} // namespace biv::DriveActions
