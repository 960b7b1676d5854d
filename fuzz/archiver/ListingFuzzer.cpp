// Feeds one input as an archive file to the panel's listing source: the first byte picks the name
// the file is given, and so the kind that reads it (every kind the panel opens: 7z, tar plain and
// compressed, a single compressed file, ZIP, RAR, LHA, CAB, ARJ, ACE), the rest is the file.
// The folders built from any entry names must stay well formed: every folder is "" or ends with
// one "/", every row's name is one non-empty component, and every folder row has its folder.
// Each folder's rows then go through the view's model as the panel shows them.
// fuzz/archiver/make-listing-seeds makes the seeds with the tools that write each kind.
#include "ArchiveFolder.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // A seed's first byte indexes this table (see make-listing-seeds): keep its order.
    static const char* const names[] = {"a.7z",  "a.tar.zst", "a.tar.xz",     "a.tar",   "a.zip",
                                        "a.rar", "a.lzh",     "a.cab",        "a.arj",   "a.ace",
                                        "a.tgz", "a.tar.bz2", "notes.txt.gz", "a.tar.lz"};
    constexpr int kNames = sizeof(names) / sizeof(names[0]);
    const QString path = QDir::tempPath() + QStringLiteral("/biv-list-fuzz-%1-").arg(qlonglong(::getpid())) +
                         QLatin1String(names[data[0] % kNames]);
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
        // What the view shows of each folder: names, sizes and dates as the user sees them.
        cArchiveFolderModel model;
        for (auto it = listing.folders.cbegin(); it != listing.folders.cend(); ++it) {
            model.setRows(it.value());
            for (int row = 0; row < model.rowCount(); ++row)
                for (int column = 0; column < model.columnCount(); ++column) {
                    const QModelIndex index = model.index(row, column);
                    if (column == 0 && model.data(index).toString() != model.rowAt(row)->name)
                        __builtin_trap();
                    (void)model.data(index, Qt::DisplayRole);
                    (void)model.data(index, Qt::TextAlignmentRole);
                }
        }
    }
    QFile::remove(path);
    return 0;
}
