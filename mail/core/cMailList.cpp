/*
 * Merges messages by Key into a list kept in found order plus a hash over the same shared
 * pointers; Remove and Clear change both together so they stay in step.
 */
#include "cMailList.h"

cMailList::Ptr cMailList::AddOrUpdate(const Ptr& m) {
    const QString key = m->Key();
    if (Ptr old = m_byKey.value(key)) {
        // A whole text replaces a header-only copy, but the Read, Delete and Spam flags already
        // set on it survive.
        if (m->Whole && !old->Whole) {
            const bool read = old->Read, del = old->Delete, spam = old->Spam;
            *old = *m;
            old->Read = read;
            old->Delete = del;
            old->Spam = spam;
        }
        old->Index = m->Index;
        return old;
    }
    m_items.append(m);
    m_byKey.insert(key, m);
    return m;
}

void cMailList::Remove(const QString& key) {
    Ptr m = m_byKey.take(key);
    if (m)
        m_items.removeOne(m);
}

void cMailList::Clear() {
    m_items.clear();
    m_byKey.clear();
}

bool cMailList::HasUnread() const {
    for (const Ptr& m : m_items)
        if (!m->Read)
            return true;
    return false;
}
