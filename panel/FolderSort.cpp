#include "FolderSort.h"

#include "FileTypes.h"

#include <algorithm>

static int byName(const cFolderEntry& a, const cFolderEntry& b) {
    int c = a.key.compare(b.key);
    if (c == 0) // names equal for the collator (case) still need one order
        c = a.name.compare(b.name);
    return c;
}

static int sign(qint64 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

static const QString& typeText(const cFolderEntry& e) {
    if (e.typeId < 0)
        e.typeId = cFileTypes::instance().typeFor(e.name, e.mode, e.isDir(), false);
    return cFileTypes::instance().type(e.typeId).comment;
}

int compareEntries(const cFolderEntry& a, const cFolderEntry& b, const cSortSpec& spec) {
    if (a.isDir() != b.isDir())
        return a.isDir() ? -1 : 1;
    int c = 0;
    switch (spec.column) {
    case 1:
        c = sign(a.size - b.size);
        break;
    case 2:
        if (!a.isDir())
            c = QString::compare(typeText(a), typeText(b), Qt::CaseInsensitive);
        break;
    case 3:
        c = sign(a.mtimeNs - b.mtimeNs);
        break;
    default:
        break;
    }
    if (c == 0)
        c = byName(a, b);
    return spec.order == Qt::DescendingOrder ? -c : c;
}

static void resolveTypes(const cFolderEntries& rows, const cSortSpec& spec) {
    if (spec.column != 2)
        return;
    for (const auto& e : rows)
        typeText(*e);
}

void sortEntries(cFolderEntries& rows, const cSortSpec& spec) {
    resolveTypes(rows, spec);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const cFolderEntryPtr& a, const cFolderEntryPtr& b) {
                         return compareEntries(*a, *b, spec) < 0;
                     });
}

std::vector<int> sortOrder(const cFolderEntries& rows, const cSortSpec& spec) {
    resolveTypes(rows, spec);
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compareEntries(*rows[size_t(a)], *rows[size_t(b)], spec) < 0; });
    return order;
}
