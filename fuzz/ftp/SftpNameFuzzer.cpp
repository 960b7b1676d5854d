// Names as an SFTP server may send them, any bytes, one per line: each must come back
// from its shown form as the same bytes, and only plain names may be joined to a path.
#include "FTPList.h"
#include "SftpNames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> names = bytes.split('\n');
    QString listing;
    for (int i = 0; i < names.size(); ++i)
        listing += QStringLiteral("type=file;size=1; n%1\n").arg(i, 8, 10, QLatin1Char('0'));
    cFTPList list;
    list.SetMLSDList(listing);
    list.SetFolder(QStringLiteral("/srv/"));
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray& raw = names[i];
        const QString shown = SftpNameFromBytes(raw);
        if (SftpNameToBytes(shown) != raw)
            std::abort(); // two names would be confused, or a name sent back changed
        if (!SftpNameUsable(raw))
            continue;
        if (raw.contains('/') || raw == "." || raw == ".." || raw.isEmpty())
            std::abort();
        const QByteArray joined = QByteArray("/base/") + raw;
        if (SftpBaseName(joined) != raw || SftpParent(joined) != "/base/")
            std::abort(); // the name would not stay one component of the path
        if (i < list.FileNumb()) {
            list.SetFileName(i, shown);
            const QString path = list.Path(i);
            if (SftpNameToBytes(path) != "/srv/" + raw)
                std::abort();
        }
    }
    return 0;
}
