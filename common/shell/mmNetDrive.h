#pragma once
// Network drives: connecting a share by its address and disconnecting it, through the
// desktop's mounter (gio). Both run as jobs of the program, so no window waits for them.
// A share that asks for a user name, a domain or a password is answered through a
// dialog, and the answer goes to gio's input, never onto a command line; nothing is
// remembered.
#include <QString>
#include <QStringList>

class QWidget;

namespace biv {
class cJob;
}

namespace mmNetDrive {

// What gio asks when its output so far ends with a question.
struct GioPrompt {
    enum Kind { None, User, Domain, Password, Choice };
    Kind kind = None;
    QString defaultValue; // "User [root]: " gives root
    QString message;      // the lines printed before the question
    QStringList choices;  // for Choice: the choices in order (answered by their number from 1)
};
// Reads a question at the end of what gio printed since its last answer.
GioPrompt ParseGioPrompt(const QString& output);

// Mounts address ("smb://server/share", "sftp://host/folder") with gio. gio's questions
// are asked on observer; a failure is shown there when the job ends. The job belongs to
// the program's job registry; null when gio is not installed (said on observer).
biv::cJob* StartConnect(QWidget* observer, const QString& address);

// Unmounts share (a folder where a network drive is mounted) with gio, else umount, and
// says on observer what happened.
biv::cJob* StartDisconnect(QWidget* observer, const QString& share);

// The network drives connected now: kernel mounts and the desktop's own (gvfs).
QStringList ConnectedShares();

} // namespace mmNetDrive
