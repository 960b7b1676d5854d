#pragma once
// The messages found on the servers, kept in the order they were found and keyed by
// cMessage::Key(). Lives as long as the plug-in; not emptied between checks.
#include "cMessage.h"

#include <QHash>
#include <QList>
#include <memory>

class cMailList {
public:
    using Ptr = std::shared_ptr<cMessage>;

    qsizetype Count() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    // 0-based, in the order found.
    Ptr At(qsizetype i) const { return m_items.value(i); }
    Ptr Find(const QString& key) const { return m_byKey.value(key); }
    // Adds the message under its key. When the key is already present the message
    // there is kept with its flags and only takes the new number (and, when it held only
    // its header so far, the whole text of m); returns the kept one.
    Ptr AddOrUpdate(const Ptr& m);
    void Remove(const QString& key);
    void Clear();
    // True when a message has not been read.
    bool HasUnread() const;
    const QList<Ptr>& Items() const { return m_items; }

private:
    QList<Ptr> m_items;
    QHash<QString, Ptr> m_byKey;
};
