// Feeds entry names as a listing gives them to the archive browser's model: each
// input line is one entry (path and name split at the last separator). The folder
// keys must stay well formed whatever the names hold.
// The same lines then go, cleaned as the archive layer hands names on, into the whole listing
// the browser shows for the kind the first byte picks: its folder tree, each folder's rows,
// every entry's key and its record (the columns' texts). Every folder comes after its parent
// and lies in it, every row is a folder of the tree or an entry shown in that folder.
#include "mArcBrowse.h"
#include "mArcMain.h"

#include "archive/ArcNames.h"

#include <QHash>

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

    if (size == 0)
        return 0;
    static const int modes[] = {mArcMain::ArcZip, mArcMain::ArcRar, mArcMain::ArcArj, mArcMain::ArcLha,
                                mArcMain::ArcCab, mArcMain::ArcTar, mArcMain::ArcAce, mArcMain::Arc7z};
    const int mode = modes[data[0] % 8];
    QList<biv::arc::ArcInfo> infos;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        biv::arc::ArcInfo e;
        const bool folder = line.endsWith(QLatin1Char('/')) || line.endsWith(QLatin1Char('\\'));
        e.stored = line;
        e.name = biv::arc::CleanEntryName(line);
        if (e.name.isEmpty())
            continue; // the layer leaves such entries out
        e.type = folder ? biv::arc::EntryType::Folder : biv::arc::EntryType::File;
        if (folder)
            e.name += QLatin1Char('/');
        // The other fields vary with the name.
        const size_t h = qHash(line);
        e.original = h % 100000007;
        e.packed = (h >> 7) % 100003;
        e.crc = quint32(h >> 3);
        e.ratio = quint16((h >> 11) % 1001);
        e.date = quint16(h >> 17);
        e.time = quint16(h >> 33);
        e.attr = (h & 1) ? QStringLiteral("-rw-r--r--") : QStringLiteral("drwx------");
        e.method = (h & 2) ? QStringLiteral("deflated") : QString();
        e.encrypted = h & 4;
        infos << e;
    }
    const qsizetype count = infos.size();
    const mArcBrowse::Listing l = mArcBrowse::BuildListing(mode, infos);
    if (l.entries.size() != count || l.records > count || l.folders.isEmpty() ||
        l.folders[0].key != QLatin1String("\\"))
        __builtin_trap();
    for (int f = 0; f < l.folders.size(); ++f) {
        const mArcBrowse::Listing::Folder& folder = l.folders[f];
        if (l.FolderOf(folder.key) != f || !folder.key.startsWith(QLatin1Char('\\')) ||
            !folder.key.endsWith(QLatin1Char('\\')) || folder.key.contains(QLatin1String("\\\\")))
            __builtin_trap();
        if (f > 0 && (folder.parent < 0 || folder.parent >= f || folder.name.isEmpty() ||
                      folder.key != l.folders[folder.parent].key + folder.name + QLatin1Char('\\')))
            __builtin_trap();
        if (folder.rows.size() != folder.children.size() + folder.files.size())
            __builtin_trap();
        for (qint32 row : folder.rows) {
            if (mArcBrowse::Listing::IsFolderRow(row)) {
                const int child = mArcBrowse::Listing::FolderOfRow(row);
                if (child <= 0 || child >= l.folders.size() || l.folders[child].parent != f)
                    __builtin_trap();
            } else if (row >= count || l.folderOfEntry.value(row) != f) {
                __builtin_trap();
            }
        }
    }
    QStringList chosen;
    for (int i = 0; i < count && i < 32; ++i) {
        if (l.folderOfEntry[i] < 0)
            continue;
        const QString key = l.EntryKey(i);
        if (!key.startsWith(l.folders[l.folderOfEntry[i]].key))
            __builtin_trap();
        chosen << key;
        (void)l.Record(i);
    }
    if (l.folders.size() > 1)
        chosen << l.folders.last().key;
    if (mArcBrowse::SelectedEntryList(chosen).contains(QLatin1Char('\\')))
        __builtin_trap();
    return 0;
}
