#pragma once
// One row of a listed folder, as the lister reads it and the folder model keeps it.
// Rows are held by pointer so that inserting, removing and reordering 100 000 of
// them moves pointers only.
#include <QCollatorSortKey>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// A kind id looked up lazily, by the UI thread or by a sorting thread alike (both
// write the same value).
class cLazyId {
public:
    cLazyId(int v = -1) : m_v(v) {}
    cLazyId(const cLazyId& o) : m_v(o.load()) {}
    cLazyId& operator=(const cLazyId& o) {
        m_v.store(o.load(), std::memory_order_relaxed);
        return *this;
    }
    cLazyId& operator=(int v) {
        m_v.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator int() const { return load(); }
    int load() const { return m_v.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_v;
};

struct cFolderEntry {
    enum Flag : quint8 {
        IsDir = 0x01,        // a folder, or a link to one
        IsLink = 0x02,       // a symbolic link (size, time and kind are its target's)
        IsBrokenLink = 0x04, // a link whose target is missing
        IsHidden = 0x08,     // a dot name
        IsExec = 0x10,       // a regular file someone may run
        NotAsked = 0x20,     // a mount point of a file system that may hang: time unknown
    };

    cFolderEntry(QString n, QCollatorSortKey k) : name(std::move(n)), key(std::move(k)) {}

    QString name;           // the full name as on disk, extension included
    QCollatorSortKey key;   // collation key of name (natural order, case ignored)
    qint64 size = 0;        // bytes; 0 for folders
    qint64 mtimeNs = 0;     // modification time, nanoseconds since the epoch (UTC)
    quint32 mode = 0;       // st_mode of the entry (of its target for links)
    mutable cLazyId typeId; // cFileTypes id; -1 until looked up
    quint8 flags = 0;

    bool isDir() const { return flags & IsDir; }
};

using cFolderEntryPtr = std::unique_ptr<cFolderEntry>;
using cFolderEntries = std::vector<cFolderEntryPtr>;
