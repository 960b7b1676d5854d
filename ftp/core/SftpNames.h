#pragma once
// Remote names as SFTP servers send them: any bytes. They travel through the window as
// text that maps back to the same bytes: valid UTF-8 is read as such, and each byte that
// is not part of valid UTF-8 becomes one lone low surrogate U+DC80..U+DCFF (which no valid
// UTF-8 can produce), so that a name shown, selected and sent back names the same entry.
#include <QByteArray>
#include <QString>

QString SftpNameFromBytes(const QByteArray& raw);
QByteArray SftpNameToBytes(const QString& name);

// A listed name that may become one local file name and one remote path component:
// not empty, not "." or "..", no "/" and no NUL. Anything else is refused.
bool SftpNameUsable(const QByteArray& raw);

// A remote path's parent and last component ("/a/b/" -> "/a/", "b").
QByteArray SftpParent(const QByteArray& path);
QByteArray SftpBaseName(const QByteArray& path);
