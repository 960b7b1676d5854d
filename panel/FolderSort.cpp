#include "FolderSort.h"

#include "FileTypes.h"

#include <algorithm>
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

std::vector<int> sortOrderOfRuns(const std::vector<cFolderEntry>& rows, const std::vector<size_t>& runEnds,
                                 const cSortSpec& sortKey) {
    std::vector<const cFolderEntry*> all(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        all[i] = &rows[i];
    const std::vector<int> ranks = typeRanks(all, sortKey);
    const std::vector<int>* r = sortKey.column == 2 ? &ranks : nullptr;
    const size_t n = rows.size();
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(i);
    auto less = [&](int a, int b) { return compareWith(rows[size_t(a)], rows[size_t(b)], sortKey, r) < 0; };
    std::vector<size_t> bounds{0};
    for (const size_t end : runEnds)
        if (end > bounds.back() && end <= n)
            bounds.push_back(end);
    if (bounds.back() != n) { // rows past the last run: not in order yet
        std::stable_sort(order.begin() + std::ptrdiff_t(bounds.back()), order.end(), less);
        bounds.push_back(n);
    }
    const size_t runs = bounds.size() - 1;
    if (runs <= 1)
        return order;
    // Names are unique, so the order is total: the final order is cut into stretches by a
    // few rows taken from every run (splitters), each run is cut where each splitter would
    // go, and each stretch is merged from its pieces of the runs on a thread of its own.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = n < 20000 || cores < 2 ? 1 : std::clamp<size_t>(cores, 2, 4);
    std::vector<int> splitters;
    if (parts > 1) {
        std::vector<int> sample;
        for (size_t k = 0; k < runs; ++k) {
            const size_t step = std::max<size_t>(1, (bounds[k + 1] - bounds[k]) / 16);
            for (size_t i = bounds[k] + step / 2; i < bounds[k + 1]; i += step)
                sample.push_back(order[i]);
        }
        std::sort(sample.begin(), sample.end(), less);
        for (size_t j = 1; j < parts; ++j)
            splitters.push_back(sample[sample.size() * j / parts]);
    }
    // cut[j * (runs + 1) + k]: where stretch j begins in run k (stretch "parts" is the ends).
    std::vector<size_t> cut((parts + 1) * runs);
    for (size_t k = 0; k < runs; ++k) {
        cut[k] = bounds[k];
        cut[parts * runs + k] = bounds[k + 1];
        for (size_t j = 1; j < parts; ++j)
            cut[j * runs + k] = size_t(
                std::lower_bound(order.begin() + std::ptrdiff_t(cut[(j - 1) * runs + k]),
                                 order.begin() + std::ptrdiff_t(bounds[k + 1]), splitters[j - 1], less) -
                order.begin());
    }
    std::vector<int> out(n);
    auto mergePart = [&](size_t j) {
        // The stretch's pieces side by side, merged pairwise until one is left.
        std::vector<int> a, b;
        std::vector<size_t> ends{0};
        for (size_t k = 0; k < runs; ++k) {
            const size_t from = cut[j * runs + k], to = cut[(j + 1) * runs + k];
            if (from == to)
                continue;
            a.insert(a.end(), order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(to));
            ends.push_back(a.size());
        }
        b.resize(a.size());
        while (ends.size() > 2) {
            std::vector<size_t> next{0};
            for (size_t i = 0; i + 1 < ends.size(); i += 2) {
                const size_t from = ends[i], mid = ends[i + 1];
                const size_t to = i + 2 < ends.size() ? ends[i + 2] : mid;
                std::merge(a.begin() + std::ptrdiff_t(from), a.begin() + std::ptrdiff_t(mid),
                           a.begin() + std::ptrdiff_t(mid), a.begin() + std::ptrdiff_t(to),
                           b.begin() + std::ptrdiff_t(from), less);
                next.push_back(to);
            }
            a.swap(b);
            ends = std::move(next);
        }
        size_t at = 0; // where the stretch begins in the order: the rows of the stretches before it
        for (size_t k = 0; k < runs; ++k)
            at += cut[j * runs + k] - bounds[k];
        std::copy(a.begin(), a.end(), out.begin() + std::ptrdiff_t(at));
    };
    std::vector<std::thread> helpers;
    for (size_t j = 1; j < parts; ++j)
        helpers.emplace_back(mergePart, j);
    mergePart(0);
    for (std::thread& t : helpers)
        t.join();
    return out;
}
