/*
 * Version tests that give fixed answers, plus the shell library version, which is read at run time
 * from Qt's version string.
 */
#include "mmWinVersion.h"

#include <QVersionNumber>
#include <QtGlobal>

namespace mmWinVersion {
bool IsWindowsNT() {
    return true;
}
bool IsWindowsNT4() {
    return false;
}
bool IsWindowsNT5() {
    return true;
}
bool IsWindows2000() {
    return false;
}
bool IsWindowsXP() {
    return true;
}
bool IsWindows95() {
    return false;
}
bool IsWindows98() {
    return false;
}
bool IsWindowsME() {
    return false;
}

int GetShellLibVersion() {
    // A version string that cannot be parsed has no segments, and its major version is 0.
    return QVersionNumber::fromString(QString::fromLatin1(qVersion())).majorVersion();
}

QString GetShellLibVersionText() {
    QVersionNumber v = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
    // An unparsable version gives an empty text; as an example, 1.2.3 would give "1.2(Build #=3)".
    if (v.isNull())
        return {};
    return QStringLiteral("%1.%2(Build #=%3)")
        .arg(v.majorVersion())
        .arg(v.minorVersion())
        .arg(v.microVersion());
}
} // namespace mmWinVersion
