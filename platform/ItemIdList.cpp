/*
 * Builds and takes apart a path as a byte string of items. Each item is a little-endian 16-bit
 * size, a kind byte and a UTF-8 name, where the size counts all three parts, and the list ends
 * with two zero bytes. Every accessor finds item boundaries through spans(), and item numbers
 * start at 1.
 */
#include "ItemIdList.h"

#include <QHash>

namespace biv {

namespace {
quint16 readU16(const QByteArray& b, int at) {
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}
void appendU16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
const QByteArray kTerminator("\0\0", 2);
} // namespace

ItemIdList ItemIdList::desktop() {
    ItemIdList l;
    l.m_bytes = kTerminator;
    return l;
}

// For the name "ab" the bytes are 05 00, the kind, 'a', 'b', 00 00. A name longer than 65532 UTF-8
// bytes gives an empty list.
ItemIdList ItemIdList::item(ItemKind kind, const QString& name) {
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() > 0xFFFF - 3)
        return {};
    ItemIdList l;
    appendU16(l.m_bytes, quint16(utf8.size() + 3));
    l.m_bytes.append(char(kind));
    l.m_bytes.append(utf8);
    l.m_bytes.append(kTerminator);
    return l;
}

// Rejects a size below 3, an item running past the end, or a missing terminator. Any bytes after
// the terminator are dropped.
ItemIdList ItemIdList::fromBytes(const QByteArray& bytes) {
    int at = 0;
    while (true) {
        if (at + 2 > bytes.size())
            return {};
        quint16 sz = readU16(bytes, at);
        if (sz == 0)
            break;
        if (sz < 3 || at + sz > bytes.size())
            return {};
        at += sz;
    }
    ItemIdList l;
    l.m_bytes = bytes.left(at + 2);
    return l;
}

// Each span holds an item's offset and size; the walk stops at the zero terminator.
QList<ItemIdList::Span> ItemIdList::spans() const {
    QList<Span> out;
    if (isNull())
        return out;
    int at = 0;
    while (at + 2 <= m_bytes.size()) {
        quint16 sz = readU16(m_bytes, at);
        if (sz == 0)
            break;
        out.append({at, sz});
        at += sz;
    }
    return out;
}

int ItemIdList::firstItemSize() const {
    return isNull() ? 0 : readU16(m_bytes, 0);
}

int ItemIdList::count() const {
    return int(spans().size());
}

ItemIdList ItemIdList::next() const {
    int sz = firstItemSize();
    if (sz == 0)
        return {};
    ItemIdList l;
    l.m_bytes = m_bytes.mid(sz);
    return l;
}

// An n outside 1..count picks the last item.
ItemIdList ItemIdList::itemAt(int n) const {
    auto s = spans();
    if (s.isEmpty())
        return {};
    if (n < 1 || n > s.size())
        n = int(s.size());
    ItemIdList l;
    l.m_bytes = m_bytes.mid(s[n - 1].offset, s[n - 1].size) + kTerminator;
    return l;
}

// If n is 0 or less, only the terminator is left, giving zero items; if n is count or more, the
// list comes back unchanged.
ItemIdList ItemIdList::left(int n) const {
    if (isNull())
        return {};
    auto s = spans();
    if (n >= s.size())
        return *this;
    ItemIdList l;
    l.m_bytes = (n <= 0 ? QByteArray() : m_bytes.left(s[n - 1].offset + s[n - 1].size)) + kTerminator;
    return l;
}

// A list with no items gets the terminator-only list back.
ItemIdList ItemIdList::parent() const {
    if (isNull())
        return {};
    int c = count();
    return left(c > 0 ? c - 1 : 0);
}

// The left list's terminator is cut off so that the right list's items follow directly.
ItemIdList ItemIdList::joined(const ItemIdList& other) const {
    if (isNull())
        return other;
    if (other.isNull())
        return *this;
    ItemIdList l;
    l.m_bytes = m_bytes.left(m_bytes.size() - 2) + other.m_bytes;
    return l;
}

ItemKind ItemIdList::kindAt(int n) const {
    auto s = spans();
    if (s.isEmpty())
        return ItemKind::Invalid;
    if (n < 1 || n > s.size())
        n = int(s.size());
    return ItemKind(quint8(m_bytes[s[n - 1].offset + 2]));
}

QString ItemIdList::nameAt(int n) const {
    auto s = spans();
    if (s.isEmpty())
        return {};
    if (n < 1 || n > s.size())
        n = int(s.size());
    return QString::fromUtf8(m_bytes.mid(s[n - 1].offset + 3, s[n - 1].size - 3));
}

// Compares bytes without the prefix's terminator, so a terminator-only prefix matches every list
// that is not null.
bool ItemIdList::startsWith(const ItemIdList& prefix) const {
    if (isNull() || prefix.isNull())
        return false;
    QByteArray p = prefix.m_bytes.left(prefix.m_bytes.size() - 2);
    return m_bytes.startsWith(p);
}

size_t qHash(const ItemIdList& l, size_t seed) {
    return ::qHash(l.bytes(), seed);
}

} // namespace biv
