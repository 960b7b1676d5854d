#include "FolderSort.h"

#include "FileTypes.h"

#include <algorithm>
#include <array>
#include <thread>

static int byName(const cFolderEntry& a, const cFolderEntry& b) {
    int c = a.key.compare(b.key);
    if (c == 0) // names equal for the collator (case) still need one order
        c = a.name.compare(b.name);
    return c;
}

static int sign(qint64 v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

static const QString& typeText(const cFolderEntry& e) {
    if (e.typeId < 0)
        e.typeId = cFileTypes::instance().typeFor(e.name, e.mode, e.isDir(), false);
    return cFileTypes::instance().type(e.typeId).comment;
}

// ranks: the place of each type id in the order of the type texts, so that sorting
// many rows by type compares numbers; null compares the texts.
static int compareWith(const cFolderEntry& a, const cFolderEntry& b, const cSortSpec& sortKey,
                       const std::vector<int>* ranks) {
    if (a.isDir() != b.isDir())
        return a.isDir() ? -1 : 1;
    int c = 0;
    switch (sortKey.column) {
    case 1:
        c = sign(a.size - b.size);
        break;
    case 2:
        if (a.isDir())
            break;
        if (ranks)
            c = (*ranks)[size_t(a.typeId)] - (*ranks)[size_t(b.typeId)];
        else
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
    return sortKey.order == Qt::DescendingOrder ? -c : c;
}

int compareEntries(const cFolderEntry& a, const cFolderEntry& b, const cSortSpec& sortKey) {
    return compareWith(a, b, sortKey, nullptr);
}

template <class Rows> static std::vector<int> typeRanks(const Rows& rows, const cSortSpec& sortKey) {
    if (sortKey.column != 2)
        return {};
    std::vector<int> ids;
    for (const auto& e : rows) {
        typeText(*e);
        if (size_t(e->typeId) >= ids.size())
            ids.resize(size_t(e->typeId) + 1, -1);
        ids[size_t(e->typeId)] = e->typeId;
    }
    std::erase(ids, -1);
    cFileTypes& types = cFileTypes::instance();
    std::sort(ids.begin(), ids.end(), [&](int a, int b) {
        return QString::compare(types.type(a).comment, types.type(b).comment, Qt::CaseInsensitive) < 0;
    });
    std::vector<int> ranks;
    int rank = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0 && QString::compare(types.type(ids[i - 1]).comment, types.type(ids[i]).comment,
                                      Qt::CaseInsensitive) != 0)
            ++rank;
        if (size_t(ids[i]) >= ranks.size())
            ranks.resize(size_t(ids[i]) + 1, 0);
        ranks[size_t(ids[i])] = rank;
    }
    return ranks;
}

// Sorts [first, last) with less on up to four threads: parts sorted at once, then merged
// (two merges at once, then the last). The same result as std::stable_sort.
template <class It, class Less> static void parallelStableSort(It first, It last, Less less) {
    const std::ptrdiff_t n = last - first;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (n < 20000 || cores < 2) {
        std::stable_sort(first, last, less);
        return;
    }
    const It q1 = first + n / 4, q2 = first + n / 2, q3 = first + 3 * n / 4;
    {
        std::thread a([&] { std::stable_sort(first, q1, less); });
        std::thread b([&] { std::stable_sort(q1, q2, less); });
        std::thread c([&] { std::stable_sort(q2, q3, less); });
        std::stable_sort(q3, last, less);
        a.join();
        b.join();
        c.join();
    }
    {
        std::thread a([&] { std::inplace_merge(first, q1, q2, less); });
        std::inplace_merge(q2, q3, last, less);
        a.join();
    }
    std::inplace_merge(first, q2, last, less);
}

void sortEntries(cFolderEntries& rows, const cSortSpec& sortKey) {
    const std::vector<int> ranks = typeRanks(rows, sortKey);
    const std::vector<int>* r = sortKey.column == 2 ? &ranks : nullptr;
    parallelStableSort(rows.begin(), rows.end(), [&](const cFolderEntryPtr& a, const cFolderEntryPtr& b) {
        return compareWith(*a, *b, sortKey, r) < 0;
    });
}

template <class Rows> static std::vector<int> sortOrderOf(const Rows& rows, const cSortSpec& sortKey) {
    const std::vector<int> ranks = typeRanks(rows, sortKey);
    const std::vector<int>* r = sortKey.column == 2 ? &ranks : nullptr;
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    parallelStableSort(order.begin(), order.end(), [&](int a, int b) {
        return compareWith(*rows[size_t(a)], *rows[size_t(b)], sortKey, r) < 0;
    });
    return order;
}

std::vector<int> sortOrder(const cFolderEntries& rows, const cSortSpec& sortKey) {
    return sortOrderOf(rows, sortKey);
}

std::vector<int> sortOrder(const std::vector<const cFolderEntry*>& rows, const cSortSpec& sortKey) {
    return sortOrderOf(rows, sortKey);
}

std::vector<int> sortOrderOfRuns(const cFolderEntries& rows, const std::vector<size_t>& runEnds,
                                 const cSortSpec& sortKey) {
    const std::vector<int> ranks = typeRanks(rows, sortKey);
    const std::vector<int>* r = sortKey.column == 2 ? &ranks : nullptr;
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    auto less = [&](int a, int b) { return compareWith(*rows[size_t(a)], *rows[size_t(b)], sortKey, r) < 0; };
    std::vector<size_t> bounds{0};
    for (const size_t end : runEnds)
        if (end > bounds.back() && end <= rows.size())
            bounds.push_back(end);
    if (bounds.back() != rows.size()) { // rows past the last run: not in order yet
        std::stable_sort(order.begin() + std::ptrdiff_t(bounds.back()), order.end(), less);
        bounds.push_back(rows.size());
    }
    // Neighbouring runs merged pairwise until one is left; each pass's merges are apart,
    // so a pass with several shares them between two threads.
    while (bounds.size() > 2) {
        std::vector<size_t> next{0};
        std::vector<std::array<size_t, 3>> merges;
        for (size_t i = 0; i + 2 < bounds.size(); i += 2) {
            merges.push_back({bounds[i], bounds[i + 1], bounds[i + 2]});
            next.push_back(bounds[i + 2]);
        }
        if (next.back() != bounds.back())
            next.push_back(bounds.back());
        auto run = [&](size_t from, size_t step) {
            for (size_t m = from; m < merges.size(); m += step)
                std::inplace_merge(order.begin() + std::ptrdiff_t(merges[m][0]),
                                   order.begin() + std::ptrdiff_t(merges[m][1]),
                                   order.begin() + std::ptrdiff_t(merges[m][2]), less);
        };
        if (merges.size() >= 2) {
            std::thread other(run, 1, 2);
            run(0, 2);
            other.join();
        } else {
            run(0, 1);
        }
        bounds = std::move(next);
    }
    return order;
}
