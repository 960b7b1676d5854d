#pragma once
// An ordered list of values, 1-based, optionally kept sorted (texts compared
// case-sensitively). Holds the POP3 account texts and other small lists.
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class cCollect {
public:
    // Texts are trimmed of blanks and cut at their first NUL. Sorted lists insert in
    // order and skip a value already present.
    void Add(const QVariant& vData);
    qsizetype Count() const { return m_items.size(); }
    void Clear() { m_items.clear(); }
    void Remove(qsizetype n);
    // The n-th value; an empty value when n is 0 or beyond Count.
    QVariant Item(qsizetype n) const;
    // Position of the first value equal to vData; 0 when absent.
    qsizetype Index(const QVariant& vData) const;
    // Replaces the n-th value (nothing when n is out of range); sorting is not kept.
    void RepIace(qsizetype n, const QVariant& vData);

    bool Sorted() const { return m_sorted; }
    // Refused (returns false, and the warning handler is told) while the list holds values.
    bool SetSorted(bool sorted);
    void Show() const;

    static const QString kSortedWarning;
    // Shows a warning to the user; the plug-in installs one that opens a message box.
    static std::function<void(const QString&)> WarningHandler;

private:
    static QVariant prepare(const QVariant& v);
    static int compare(const QVariant& a, const QVariant& b);
    // Binary search of the sorted list; low and high are 1-based positions.
    void search(const QVariant& v, qsizetype& low, qsizetype& high) const;

    QList<QVariant> m_items;
    bool m_sorted = false;
};
