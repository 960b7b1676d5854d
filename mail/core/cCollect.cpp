/*
 * Keeps a 1-based list of QVariant values, normalizing texts on entry and, in sorted mode,
 * inserting each value in order and dropping duplicates. Add and Index share one binary search
 * over m_items, which assumes the list is in compare order. SetSorted only switches mode on an
 * empty list, so existing values never need re-sorting. RepIace writes in place, so it can leave a
 * sorted list out of order.
 */
#include "cCollect.h"

const QString cCollect::kSortedWarning =
    QStringLiteral("You can not change 'Sorted' property with non-empty data !!!");
std::function<void(const QString&)> cCollect::WarningHandler;

// Only QString variants change: the text is cut at its first NUL, then spaces (not tabs) are
// trimmed from both ends, so " ab \0cd" becomes "ab".
QVariant cCollect::prepare(const QVariant& v) {
    if (v.typeId() != QMetaType::QString)
        return v;
    QString s = v.toString();
    const qsizetype nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == QLatin1Char(' '))
        ++b;
    while (e > b && s[e - 1] == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

int cCollect::compare(const QVariant& a, const QVariant& b) {
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}

// Halves the range until high - low is below 2, moving low up while the item at mid is below v;
// Add and Index then test both low and high for a match.
void cCollect::search(const QVariant& v, qsizetype& low, qsizetype& high) const {
    low = 1;
    high = m_items.size();
    while (high - low >= 2) {
        const qsizetype mid = (low + high) / 2;
        if (compare(m_items[mid - 1], v) < 0)
            low = mid;
        else
            high = mid;
    }
}

void cCollect::Add(const QVariant& vData) {
    const QVariant v = prepare(vData);
    if (!m_sorted || m_items.isEmpty()) {
        m_items.append(v);
        return;
    }
    if (compare(v, m_items.first()) < 0) {
        m_items.prepend(v);
        return;
    }
    if (compare(v, m_items.last()) > 0) {
        m_items.append(v);
        return;
    }
    qsizetype low, high;
    search(v, low, high);
    // Example: items a, c, e and v = d: search ends with low 2 (c) and high 3 (e), neither equals
    // d, so d goes in at index 2, before e.
    if (compare(m_items[low - 1], v) == 0 || compare(m_items[high - 1], v) == 0)
        return;
    m_items.insert(high - 1, v);
}

void cCollect::Remove(qsizetype n) {
    if (n >= 1 && n <= m_items.size())
        m_items.removeAt(n - 1);
}

QVariant cCollect::Item(qsizetype n) const {
    if (n < 1 || n > m_items.size())
        return {};
    return m_items[n - 1];
}

qsizetype cCollect::Index(const QVariant& vData) const {
    if (m_items.isEmpty())
        return 0;
    if (!m_sorted) {
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (compare(m_items[i], vData) == 0)
                return i + 1;
        return 0;
    }
    // A value outside first..last cannot be present, so search is only run inside that range.
    if (compare(vData, m_items.first()) < 0 || compare(vData, m_items.last()) > 0)
        return 0;
    qsizetype low, high;
    search(vData, low, high);
    if (compare(m_items[low - 1], vData) == 0)
        return low;
    if (compare(m_items[high - 1], vData) == 0)
        return high;
    return 0;
}

void cCollect::RepIace(qsizetype n, const QVariant& vData) {
    if (n < 1 || n > m_items.size())
        return;
    // Replacing in place is what removing and re-inserting at n amounts to, and keeps
    // the value as given (a sorted list is not re-sorted).
    m_items[n - 1] = prepare(vData);
}

bool cCollect::SetSorted(bool sorted) {
    if (sorted == m_sorted)
        return true;
    if (!m_items.isEmpty()) {
        if (WarningHandler)
            WarningHandler(kSortedWarning);
        return false;
    }
    m_sorted = sorted;
    return true;
}

void cCollect::Show() const {
    for (const QVariant& v : m_items)
        (void)v;
}
