// Feeds entry names as a listing gives them to the archive browser's model: each
// input line is one entry (path and name split at the last separator). The folder
// keys must stay well formed whatever the names hold.
#include "mArcBrowse.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QList<EntryRecord> entries;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        EntryRecord e;
        const int cut = qMax(line.lastIndexOf(QLatin1Char('/')), line.lastIndexOf(QLatin1Char('\\')));
        e.FilePath = cut >= 0 ? line.left(cut + 1) : QString();
        e.FileName = cut >= 0 ? line.mid(cut + 1) : line;
        entries << e;
    }
    const QList<mArcBrowse::Row> rows = mArcBrowse::BuildRows(entries);
    if (rows.size() != entries.size())
        __builtin_trap();
    for (const mArcBrowse::Row& r : rows)
        if (!r.path.startsWith(QLatin1Char('\\')) || !r.path.endsWith(QLatin1Char('\\')) ||
            !r.folderKey.startsWith(QLatin1Char('\\')) || !r.folderKey.endsWith(QLatin1Char('\\')))
            __builtin_trap();
    const QStringList keys = mArcBrowse::FolderKeys(rows);
    for (const QString& k : keys)
        if (!k.startsWith(QLatin1Char('\\')) || !k.endsWith(QLatin1Char('\\')) ||
            k.contains(QLatin1String("\\\\")))
            __builtin_trap();
    const QString list = mArcBrowse::SelectedEntryList(keys);
    if (list.contains(QLatin1Char('\\')))
        __builtin_trap();
    return 0;
}
