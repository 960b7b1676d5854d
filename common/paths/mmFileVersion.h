#pragma once
// File version numbers. A shared library's version is the one its file name carries
// after ".so." once links are resolved (libQt6Core.so.6 -> libQt6Core.so.6.4.2 gives
// 6.4.2.0); a file without such a name has no version.
#include <QString>
#include <QtGlobal>

// The fixed part of a version record; only the two file version words are used.
struct FixedFileInfo {
    quint32 dwSignature = 0;
    quint32 dwStrucVersion = 0;
    quint32 dwFileVersionMS = 0; // major << 16 | minor
    quint32 dwFileVersionLS = 0; // third << 16 | fourth
    quint32 dwProductVersionMS = 0;
    quint32 dwProductVersionLS = 0;
    quint32 dwFileFlagsMask = 0;
    quint32 dwFileFlags = 0;
    quint32 dwFileOS = 0;
    quint32 dwFileType = 0;
    quint32 dwFileSubtype = 0;
    quint32 dwFileDateMS = 0;
    quint32 dwFileDateLS = 0;
};

// All zero when the file has no version.
FixedFileInfo ReadFixedVersion(const QString& path);
// "high.low" of a 32-bit version word, both unsigned decimal.
QString VersionWordText(quint32 word);
// "a.b.c.d"; "0.0.0.0" without a version; empty for an empty path.
QString GetFileVersionText(const QString& path);
// True when the file's major.minor is at least the threshold's first two numbers
// ("6.0.x.x"); numbers compare as numbers. False on any failure.
bool IsVersionAtLeast(const QString& path, const QString& threshold);
