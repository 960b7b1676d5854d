#pragma once
// The process's file-creation mask.
#include <QByteArray>
#include <QFile>
#include <sys/stat.h>

namespace biv {

// Read where the system shows it: setting the mask to read it back would race with other
// threads creating files at that moment.
inline mode_t CurrentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(mask & 0777);
            }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace biv
