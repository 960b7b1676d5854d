#pragma once
// One row of a listed folder, as the lister reads it and the folder model keeps it.
// Rows are held by pointer so that inserting, removing and reordering 100 000 of
// them moves pointers only.
#include <QCollatorSortKey>
#include <QString>
#include <memory>
#include <vector>

struct cFolderEntry {
    enum Flag : quint8 {
        IsDir = 0x01,        // a folder, or a link to one
        IsLink = 0x02,       // a symbolic link (size, time and kind are its target's)
        IsBrokenLink = 0x04, // a link whose target is missing
        IsHidden = 0x08,     // a dot name
        IsExec = 0x10,       // a regular file someone may run
    };

    cFolderEntry(QString n, QCollatorSortKey k) : name(std::move(n)), key(std::move(k)) {}

    QString name;         // the full name as on disk, extension included
    QCollatorSortKey key; // collation key of name (natural order, case ignored)
    qint64 size = 0;      // bytes; 0 for folders
    qint64 mtimeNs = 0;   // modification time, nanoseconds since the epoch (UTC)
    quint32 mode = 0;     // st_mode of the entry (of its target for links)
    mutable qint32 typeId = -1; // cFileTypes id; -1 until looked up
    quint8 flags = 0;

    bool isDir() const { return flags & IsDir; }
};

using cFolderEntryPtr = std::unique_ptr<cFolderEntry>;
using cFolderEntries = std::vector<cFolderEntryPtr>;
