#pragma once
// The one way sizes are written in the program's windows: powers of 1024 named bytes, KB,
// MB, GB and TB, one decimal from a kilobyte on ("351.9 KB"), so that the list, the status
// line (which is upper-cased) and Properties say the same.

#include <QLocale>
#include <QString>

namespace biv {

inline QString shortSizeText(qint64 bytes) {
    QString s = QLocale().formattedDataSize(bytes, bytes < 1024 ? 0 : 1, QLocale::DataSizeTraditionalFormat);
    // Qt names the kilobyte "kB" in this format; every other unit is upper-case already.
    if (s.endsWith(QLatin1String(" kB")))
        s.replace(s.size() - 2, 1, QLatin1Char('K'));
    return s;
}

} // namespace biv
