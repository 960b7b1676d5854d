/*
 * Stores icons and their keys in two parallel lists, numbered from 1 so that 0 can mean no icon or
 * key not found.
 */
#include "cImageList.h"

int cImageList::Add(const QIcon& icon, const QString& key) {
    if (!key.isEmpty() && IndexOf(key))
        return 0;
    m_icons.append(icon);
    m_keys.append(key);
    // The new size is the new icon's 1-based index.
    return int(m_icons.size());
}

int cImageList::IndexOf(const QString& key) const {
    if (key.isEmpty())
        return 0;
    int i = int(m_keys.indexOf(key));
    return i < 0 ? 0 : i + 1;
}

QIcon cImageList::Icon(int index) const {
    return index >= 1 && index <= m_icons.size() ? m_icons[index - 1] : QIcon();
}

QString cImageList::Key(int index) const {
    return index >= 1 && index <= m_keys.size() ? m_keys[index - 1] : QString();
}

void cImageList::Clear() {
    m_icons.clear();
    m_keys.clear();
}
