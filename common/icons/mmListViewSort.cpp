/*
 * Sorts a tree widget's top-level items by one column with a stable sort, reading numbers and
 * dates from the item's stored sort value or typed display data. Missing values compare lowest,
 * and the descending order flips the comparison rather than reversing the list.
 */
#include "mmListViewSort.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace mmListViewSort {

void SetSortValue(QTreeWidgetItem* item, int column, const QVariant& value) {
    if (item)
        item->setData(column, SortRole, value);
}

namespace {

QVariant typedValue(const QTreeWidgetItem* it, int column) {
    QVariant v = it->data(column, SortRole);
    if (v.isValid())
        return v;
    v = it->data(column, Qt::DisplayRole);
    // A typed display value counts; text is not parsed.
    return v.typeId() == QMetaType::QString ? QVariant() : v;
}

std::optional<double> number(const QTreeWidgetItem* it, int column) {
    QVariant v = typedValue(it, column);
    bool ok = false;
    // Types QVariant cannot convert to a number leave ok false, which gives no value.
    double d = v.isValid() && v.typeId() != QMetaType::QString ? v.toDouble(&ok) : 0;
    // NaN is unordered against everything: it counts as no value.
    return ok && !std::isnan(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<qint64> date(const QTreeWidgetItem* it, int column) {
    QVariant v = typedValue(it, column);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toMSecsSinceEpoch();
    // A QDate counts from the start of that day in local time.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay().toMSecsSinceEpoch();
    return std::nullopt;
}

template <class T> int compareOpt(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a && !b)
        return 0;
    if (!a)
        return -1; // values missing sort first
    if (!b)
        return 1;
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

} // namespace

void SortListView(QTreeWidget* list, int column, int kind, int order) {
    if (!list || (kind != kDate && kind != kNumber && kind != kText))
        return;
    // Turned off so the widget's own sort cannot reorder the items as they are added back.
    list->setSortingEnabled(false);
    list->header()->setSortIndicator(column, order == kDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Saved first and set again after the items are put back.
    QList<QTreeWidgetItem*> selected = list->selectedItems();
    QTreeWidgetItem* current = list->currentItem();
    QList<QTreeWidgetItem*> items;
    // Only top-level items are sorted; children move with their parents in their own order.
    while (list->topLevelItemCount() > 0)
        items.append(list->takeTopLevelItem(0));
    auto cmp = [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        int c = 0;
        if (kind == kNumber)
            c = compareOpt(number(a, column), number(b, column));
        else if (kind == kDate)
            c = compareOpt(date(a, column), date(b, column));
        else {
            const QString ta = a->text(column), tb = b->text(column);
            // Empty texts sort first, as missing numbers and dates do.
            if (ta.isEmpty() || tb.isEmpty())
                c = int(tb.isEmpty()) - int(ta.isEmpty());
            else
                c = ta.compare(tb, Qt::CaseInsensitive);
        }
        // Ties give false both ways, so stable_sort keeps their order in both directions.
        return order == kDescending ? c > 0 : c < 0;
    };
    std::stable_sort(items.begin(), items.end(), cmp);
    list->addTopLevelItems(items);
    for (QTreeWidgetItem* it : selected)
        it->setSelected(true);
    if (current)
        list->setCurrentItem(current, column, QItemSelectionModel::NoUpdate);
}

} // namespace mmListViewSort
