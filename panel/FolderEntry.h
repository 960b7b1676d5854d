#pragma once
// One row of a listed folder, as the lister reads it and the folder model keeps it.
// Rows are held by pointer so that inserting, removing and reordering 100 000 of
// them moves pointers only.
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The collation key of a name (natural order, case ignored), held in the row itself:
// its first sixteen bytes as two numbers, so that most comparisons read nothing else,
// and the rest (often none) after them. Keys compare as their bytes do.
class cNameKey {
public:
    cNameKey() = default;
    // bytes: a collation key without its ending zero (no zero byte inside).
    cNameKey(const char* bytes, size_t size) {
        char head[16] = {};
        std::memcpy(head, bytes, std::min<size_t>(size, 16));
        m_head[0] = qFromBigEndian<quint64>(head);
        m_head[1] = qFromBigEndian<quint64>(head + 8);
        if (size > 16)
            m_tail.assign(bytes + 16, size - 16);
    }
    int compare(const cNameKey& o) const {
        if (m_head[0] != o.m_head[0])
            return m_head[0] < o.m_head[0] ? -1 : 1;
        if (m_head[1] != o.m_head[1])
            return m_head[1] < o.m_head[1] ? -1 : 1;
        if (m_tail.empty() && o.m_tail.empty())
            return 0;
        return m_tail.compare(o.m_tail); // as unsigned bytes; a prefix goes first
    }

private:
    quint64 m_head[2] = {0, 0};
    std::string m_tail;
};

// A kind id looked up lazily, by the UI thread or by a sorting thread alike (both
// write the same value).
class cLazyId {
public:
    cLazyId(int v = -1) : m_v(v) {}
    cLazyId(const cLazyId& o) noexcept : m_v(o.load()) {}
    cLazyId& operator=(const cLazyId& o) noexcept {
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

    cFolderEntry(QString n, cNameKey k) : name(std::move(n)), key(std::move(k)) {}

    QString name;           // the full name as on disk, extension included
    cNameKey key;           // collation key of name (natural order, case ignored)
    qint64 size = 0;        // bytes; 0 for folders
    qint64 mtimeNs = 0;     // modification time, nanoseconds since the epoch (UTC)
    quint32 mode = 0;       // st_mode of the entry (of its target for links)
    mutable cLazyId typeId; // cFileTypes id; -1 until looked up
    quint8 flags = 0;

    bool isDir() const { return flags & IsDir; }
};

using cFolderEntryPtr = std::unique_ptr<cFolderEntry>;
using cFolderEntries = std::vector<cFolderEntryPtr>;
