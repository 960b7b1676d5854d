#pragma once
// The scratch folder of a harness that writes files: in memory (/dev/shm) where the system offers
// it, as the programs sync what they write and a disk would make every run wait. Its name holds
// the process id; folders left by processes that are gone (a crash, a job ended from outside)
// are removed when the next one starts, so that they do not pile up in memory.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

namespace biv::fuzz {

inline QString ScratchTemplate(const char* name) {
    const QString shm = QStringLiteral("/dev/shm");
    const QString parent = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    const QString prefix = QStringLiteral("biv-%1-fuzz-").arg(QLatin1String(name));
    for (const QString& old : QDir(parent).entryList({prefix + QLatin1Char('*')}, QDir::Dirs)) {
        const QString pid = old.mid(prefix.size()).section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        pid.toLongLong(&ok);
        if (ok && !QFileInfo::exists(QStringLiteral("/proc/") + pid))
            QDir(parent + QLatin1Char('/') + old).removeRecursively();
    }
    return parent + QLatin1Char('/') + prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX");
}

// Removed when the process ends.
inline QTemporaryDir& ScratchDir(const char* name) {
    static QTemporaryDir dir(ScratchTemplate(name));
    return dir;
}

} // namespace biv::fuzz
