/*
 * Derives a file's version from the numbers after ".so." in the name its links resolve to, and
 * packs them into the two file version words of a FixedFileInfo. The text and comparison helpers
 * read those words back.
 */
#include "paths/mmFileVersion.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

FixedFileInfo ReadFixedVersion(const QString& path) {
    FixedFileInfo info;
    if (path.isEmpty())
        return info;
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isDir())
        return info;
    // canonicalFilePath resolves links, so libb.so.6 pointing to libb.so.6.10.1 is read by the
    // target's name.
    const QString name = QFileInfo(fi.canonicalFilePath()).fileName();
    static const QRegularExpression so(
        QStringLiteral("\\.so\\.(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?(?:\\.(\\d+))?$"));
    const auto m = so.match(name);
    if (!m.hasMatch())
        return info;
    quint32 part[4] = {0, 0, 0, 0};
    // Groups that did not match capture empty text, which converts to 0, and each part is capped
    // at 0xFFFF. Example: "6.10.1" gives 6, 10, 1 and 0, so MS is 0x0006000A and LS is 0x00010000.
    for (int i = 0; i < 4; ++i)
        part[i] = quint32(qMin<qulonglong>(m.captured(i + 1).toULongLong(), 0xFFFF));
    info.dwSignature = 0xFEEF04BDu;
    info.dwStrucVersion = 0x00010000u;
    info.dwFileVersionMS = info.dwProductVersionMS = part[0] << 16 | part[1];
    info.dwFileVersionLS = info.dwProductVersionLS = part[2] << 16 | part[3];
    info.dwFileFlagsMask = 0x3F;
    info.dwFileType = 2; // a library
    return info;
}

QString VersionWordText(quint32 word) {
    return QString::number(word >> 16) + QLatin1Char('.') + QString::number(word & 0xFFFF);
}

QString GetFileVersionText(const QString& path) {
    if (path.isEmpty())
        return QString();
    const FixedFileInfo v = ReadFixedVersion(path);
    return VersionWordText(v.dwFileVersionMS) + QLatin1Char('.') + VersionWordText(v.dwFileVersionLS);
}

bool IsVersionAtLeast(const QString& path, const QString& threshold) {
    if (path.isEmpty())
        return false;
    const FixedFileInfo v = ReadFixedVersion(path);
    // A zero signature marks a file without a version.
    if (v.dwSignature == 0)
        return false;
    const QStringList have = VersionWordText(v.dwFileVersionMS).split(QLatin1Char('.'));
    const QStringList want = threshold.split(QLatin1Char('.'));
    // Only major and minor are compared; "6.7.x.x" gives 6 and 7, while "six.0.x.x" fails the
    // number check below.
    if (want.size() < 2)
        return false;
    bool ok[4];
    const uint haveMajor = have[0].toUInt(&ok[0]), haveMinor = have[1].toUInt(&ok[1]);
    const uint wantMajor = want[0].trimmed().toUInt(&ok[2]), wantMinor = want[1].trimmed().toUInt(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return false;
    if (haveMajor < wantMajor)
        return false;
    if (haveMajor == wantMajor && haveMinor < wantMinor)
        return false;
    return true;
}
