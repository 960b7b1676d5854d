// The saved FTP sites as read from disk: the node records and each site's fields.
#include "mSiteFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("FTPSite.dat"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    bool exists = false;
    for (const SiteNode& node : ReadSiteFile(path, &exists)) {
        const SiteFields fields = SiteFields::FromTag(node.Tag);
        (void)SiteFields::FromTag(fields.ToTag());
        (void)HostNameOk(fields.Server);
        (void)PositiveNumber(fields.Port, 65535);
        (void)PositiveNumber(fields.WaitTime);
    }
    return 0;
}
