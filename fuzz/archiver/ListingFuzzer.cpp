// Feeds one input as an archive file to the panel's listing source (libarchive behind it): the
// first byte picks the name the file is given (7z, tar.zst, tar.xz, tar, zip), the rest is the
// file. The folders built from any entry names must stay well formed: every folder is "" or ends
// with one "/", every row's name is one non-empty component, and every folder row has its folder.
#include "ArchiveFolder.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const names[] = {"a.7z", "a.tar.zst", "a.tar.xz", "a.tar", "a.zip"};
    const QString path = QDir::tempPath() + QStringLiteral("/biv-list-fuzz-%1-").arg(qlonglong(::getpid())) +
                         QLatin1String(names[data[0] % 5]);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    }
    cArchiveListing listing;
    QString error;
    if (cArchiveListing::read(path, &listing, &error)) {
        if (!listing.folders.contains(QString()))
            __builtin_trap();
        int files = 0;
        for (auto it = listing.folders.cbegin(); it != listing.folders.cend(); ++it) {
            const QString& folder = it.key();
            if (!folder.isEmpty() &&
                (!folder.endsWith(QLatin1Char('/')) || folder.startsWith(QLatin1Char('/')) ||
                 folder.contains(QLatin1String("//"))))
                __builtin_trap();
            for (const cArchiveListing::Row& r : it.value()) {
                if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')) || r.name == QLatin1String("..") ||
                    r.name == QLatin1String("."))
                    __builtin_trap();
                if (r.folder && !listing.folders.contains(folder + r.name + QLatin1Char('/')))
                    __builtin_trap();
                files += r.folder ? 0 : 1;
            }
        }
        if (files > listing.entries)
            __builtin_trap();
    }
    QFile::remove(path);
    return 0;
}
