#pragma once
// An item-ID list names a place in the namespace as a chain of items from the
// desktop down. It is a value: copies are independent and nothing is ever freed by
// hand. The bytes keep the classic layout so size rules hold: each item is a
// little-endian u16 size (counting the size field), a kind byte and the UTF-8 name;
// a u16 0 ends the list. The empty list (just the terminator) is the desktop; a
// null list means "none".
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace biv {

enum class ItemKind : quint8 {
    Invalid = 0,
    Home = 1,     // the user's home folder (a desktop child)
    Computer = 2, // the drives (a desktop child)
    Network = 3,  // network mounts (a desktop child)
    Drive = 4,    // a mount point below Computer; the name is the mount point path
    Folder = 5,   // a folder in the file system; the name is one path component
    File = 6,     // a file in the file system; the name is one path component
    NetMount = 7, // a network mount below Network; the name is the mount point path
};

class ItemIdList {
public:
    ItemIdList() = default; // null: no list
    static ItemIdList desktop();
    static ItemIdList item(ItemKind kind, const QString& name);
    // A list from raw bytes; null when the bytes are not a well-formed list.
    static ItemIdList fromBytes(const QByteArray& bytes);

    bool isNull() const { return m_bytes.isNull(); }
    bool isDesktop() const { return !isNull() && m_bytes.size() == 2; }

    // Byte size of the whole list including its 2-byte terminator; 0 for null.
    int byteSize() const { return isNull() ? 0 : int(m_bytes.size()); }
    // Size field of the first item (0 for null or the empty list).
    int firstItemSize() const;
    // Number of items before the terminator.
    int count() const;
    // The items after the first (null when there is no first item).
    ItemIdList next() const;
    // A one-item list of the n-th item (1-based; -1 or n > count: the last); null when empty.
    ItemIdList itemAt(int n) const;
    ItemIdList last() const { return itemAt(-1); }
    // All items but the last; the empty list stays empty.
    ItemIdList parent() const;
    // This list followed by other's items (either may be null: the other is copied).
    ItemIdList joined(const ItemIdList& other) const;
    ItemIdList operator+(const ItemIdList& other) const { return joined(other); }
    // The first n items.
    ItemIdList left(int n) const;

    // Kind and name of the n-th item (1-based, -1 the last).
    ItemKind kindAt(int n) const;
    QString nameAt(int n) const;

    QByteArray bytes() const { return m_bytes; }
    bool operator==(const ItemIdList& o) const { return m_bytes == o.m_bytes; }
    bool operator!=(const ItemIdList& o) const { return !(*this == o); }
    // True when this list begins with all items of prefix.
    bool startsWith(const ItemIdList& prefix) const;

private:
    struct Span {
        int offset;
        int size;
    };
    QList<Span> spans() const;
    QByteArray m_bytes;
};

size_t qHash(const ItemIdList& l, size_t seed = 0);

} // namespace biv

Q_DECLARE_METATYPE(biv::ItemIdList)
