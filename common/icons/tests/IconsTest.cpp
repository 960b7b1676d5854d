/*
 * Google Test checks for the icon, font, window-placement, list-sorting, toolbar and tree helpers,
 * run against files in the current test home's work directory. The sorting tests build
 * QTreeWidgets whose shown texts differ from their stored sort values, so an order that comes out
 * right can only come from the stored values.
 */
#include "icons/cImageList.h"
#include "icons/mmFileIcon.h"
#include "icons/mmFont.h"
#include "icons/mmFormStyle.h"
#include "icons/mmListViewSort.h"
#include "icons/mmToolbar.h"
#include "icons/mmTreeView.h"
#include "images/BivVbIml.h"

#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {
QString work() {
    return biv::test::TestHome::current()->work();
}

// The texts of one column of the top-level items, in shown order.
QStringList column(QTreeWidget& t, int col = 0) {
    QStringList out;
    for (int i = 0; i < t.topLevelItemCount(); ++i)
        out << t.topLevelItem(i)->text(col);
    return out;
}
} // namespace

TEST(mmFileIcon, OneImagePerDistinctIcon) {
    biv::test::writeFile(work() + "/a.txt", "a");
    biv::test::writeFile(work() + "/b.txt", "b");
    QDir().mkpath(work() + "/dir");
    cImageList list;
    // Two text files share a theme name and so one list entry.
    const int a = mmFileIcon::AddShellIconToList(list, work() + "/a.txt");
    const int b = mmFileIcon::AddShellIconToList(list, work() + "/b.txt");
    EXPECT_GT(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Key(a), QString::number(mmFileIcon::IconIndexOf(work() + "/a.txt")) + "A");
    // A directory gets a folder icon, a second entry.
    const int d = mmFileIcon::AddShellIconToList(list, work() + "/dir");
    EXPECT_NE(d, a);
    EXPECT_EQ(list.Count(), 2);
    // A missing path has no icon name, so nothing is added and 0 comes back.
    EXPECT_EQ(mmFileIcon::AddShellIconToList(list, work() + "/missing"), 0);
    EXPECT_EQ(mmFileIcon::IconNameOf(biv::ItemIdList::desktop()), "user-desktop");
}

TEST(mmListViewSort, SortsByTypedValuesNeverByShownText) {
    QTreeWidget t;
    t.setColumnCount(3);
    struct Row {
        const char* name;
        const char* size;
        double value;
        qint64 secs;
    } rows[] = {{"b", "10", 10, 300}, {"A", "$5", 5, 100}, {"c", "2", 2, 200}};
    for (const Row& r : rows) {
        auto* it = new QTreeWidgetItem(&t, {r.name, r.size, "shown date"});
        mmListViewSort::SetSortValue(it, 1, r.value);
        mmListViewSort::SetSortValue(it, 2, QDateTime::fromSecsSinceEpoch(r.secs));
    }
    t.topLevelItem(1)->setSelected(true);
    mmListViewSort::SortListView(&t, 1, mmListViewSort::kNumber, mmListViewSort::kAscending);
    EXPECT_EQ(column(t, 1), (QStringList{"2", "$5", "10"}));
    // Row "A" was selected at position 1 before the sort and stays selected.
    EXPECT_EQ(t.selectedItems().value(0)->text(0), "A"); // selection follows the item
    mmListViewSort::SortListView(&t, 1, mmListViewSort::kNumber, mmListViewSort::kDescending);
    EXPECT_EQ(column(t, 1), (QStringList{"10", "$5", "2"}));
    mmListViewSort::SortListView(&t, 0, mmListViewSort::kText, mmListViewSort::kAscending);
    // Text compares case-insensitively, so "A" comes before "b".
    EXPECT_EQ(column(t), (QStringList{"A", "b", "c"}));
    mmListViewSort::SortListView(&t, 2, mmListViewSort::kDate, mmListViewSort::kAscending);
    // Stored seconds 100, 200 and 300 give A, c, b; the shown date text is the same on every row.
    EXPECT_EQ(column(t), (QStringList{"A", "c", "b"}));
    // Kind 2 is none of the three, so the call returns at once; sorting stays off from the earlier
    // calls.
    mmListViewSort::SortListView(&t, 0, 2, mmListViewSort::kDescending); // unknown kind: unchanged
    EXPECT_EQ(column(t), (QStringList{"A", "c", "b"}));
    EXPECT_FALSE(t.isSortingEnabled());
}

// Empty values come first ascending and last descending in every kind of column, and
// equal values keep their order, whatever order the items came in.
TEST(mmListViewSort, EmptyValuesSortFirstInEveryKind) {
    using namespace mmListViewSort;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* label;
        const char* text;
        std::optional<double> number; // NaN counts as no value
        std::optional<qint64> secs;
    };
    const Row rows[] = {
        {"r0", "b", 3, 300},  {"r1", "", {}, {}},  {"r2", "a", nan, 100}, {"r3", "", 1, {}},
        {"r4", "B", {}, 200}, {"r5", "a", 3, 100}, {"r6", "", 2, 300},    {"r7", "c", {}, {}},
    };
    // Rows are added in order or reversed; a sort value is stored only where the row has one, and
    // NaN is stored but shows as empty text.
    auto fill = [&](QTreeWidget& t, bool reversed) {
        t.clear();
        t.setColumnCount(4);
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const Row& r = rows[reversed ? std::size(rows) - 1 - i : i];
            auto* it = new QTreeWidgetItem(
                &t, {r.label, r.text, r.number && !std::isnan(*r.number) ? QString::number(*r.number) : "",
                     r.secs ? QString::number(*r.secs) : ""});
            if (r.number)
                SetSortValue(it, 2, *r.number);
            if (r.secs)
                SetSortValue(it, 3, QDateTime::fromSecsSinceEpoch(*r.secs));
        }
    };
    struct Case {
        int column, kind, order;
        QStringList expected;
    };
    const Case cases[] = {
        {1, kText, kAscending, {"r1", "r3", "r6", "r2", "r5", "r0", "r4", "r7"}},
        {1, kText, kDescending, {"r7", "r0", "r4", "r2", "r5", "r1", "r3", "r6"}},
        {2, kNumber, kAscending, {"r1", "r2", "r4", "r7", "r3", "r6", "r0", "r5"}},
        {2, kNumber, kDescending, {"r0", "r5", "r6", "r3", "r1", "r2", "r4", "r7"}},
        {3, kDate, kAscending, {"r1", "r3", "r7", "r2", "r5", "r4", "r0", "r6"}},
        {3, kDate, kDescending, {"r0", "r6", "r4", "r2", "r5", "r1", "r3", "r7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column) + " order " + std::to_string(c.order));
        QTreeWidget t;
        fill(t, false);
        SortListView(&t, c.column, c.kind, c.order);
        EXPECT_EQ(column(t), c.expected);
        // From the reverse order the values line up the same; only ties swap.
        const QStringList values = column(t, c.column);
        fill(t, true);
        SortListView(&t, c.column, c.kind, c.order);
        // Lower-cased because the tied "b" and "B" swap places when the input is reversed.
        EXPECT_EQ(column(t, c.column).join('|').toLower(), values.join('|').toLower());
    }
}

TEST(mmFont, HeightsFromPointSizes) {
    // 8 * 96 / 72 = 10.67 rounds to 11; 10 * 96 / 72 = 13.33 rounds to 13.
    EXPECT_EQ(mmFont::LogicalFontHeight(8, 96), -11);
    EXPECT_EQ(mmFont::LogicalFontHeight(10, 96), -13);
    EXPECT_EQ(mmFont::LogicalFontHeight(12, 72), -12);
    // Without a device the font keeps its point size.
    QFont f = mmFont::CreateFontHandle("DejaVu Sans", 8);
    EXPECT_EQ(f.family(), "DejaVu Sans");
    EXPECT_FALSE(f.bold());
    QWidget w;
    QFont g = mmFont::CreateFontHandle("DejaVu Sans", 8, &w);
    EXPECT_EQ(g.pixelSize(), -mmFont::LogicalFontHeight(8, w.logicalDpiY()));
}

TEST(mmFormStyle, CentreAndEmbed) {
    QWidget owner;
    owner.setGeometry(100, 100, 400, 300);
    QWidget child;
    child.resize(100, 50);
    mmFormStyle::CenterForm(&child, &owner);
    EXPECT_EQ(child.frameGeometry().center().x() - owner.frameGeometry().center().x(), 0);
    QWidget container;
    container.resize(500, 301);
    QWidget inner;
    mmFormStyle::EmbedForm(&inner, &container, true);
    EXPECT_EQ(inner.parentWidget(), &container);
    // 500 * 0.6 = 300 and 301 * 0.6 = 180.6 truncated to 180; (500 - 300) / 2 = 100 and (301 -
    // 180) / 2 = 60.
    EXPECT_EQ(inner.size(), QSize(300, 180));
    EXPECT_EQ(inner.pos(), QPoint(100, 60));
}

TEST(mmToolbar, ButtonsTakeThePicturesOfTheirKeys) {
    BivVbIml store("MainToolbar");
    ASSERT_GT(store.Count(), 20);
    cImageList list;
    mmToolbar::LoadImagesFromStore(store, list);
    EXPECT_EQ(list.Count(), store.Count());
    // Every key is present after the first load, so Add refuses each one.
    mmToolbar::LoadImagesFromStore(store, list); // keys already there are skipped
    EXPECT_EQ(list.Count(), store.Count());
    QToolBar bar;
    QAction* back = bar.addAction("Back");
    back->setObjectName("GoBack");
    bar.addSeparator();
    QAction* swap = bar.addAction("Swap");
    swap->setProperty("Key", "SwapPanels");
    QAction* none = bar.addAction("None");
    none->setObjectName("NoSuchKey");
    mmToolbar::MakeToolbarFlat(&bar);
    mmToolbar::AssignToolbarImages(&bar, list);
    // Equal cache keys show the action got the list's own icon; back finds it by object name, swap
    // by its Key property.
    EXPECT_EQ(back->icon().cacheKey(), list.Icon("GoBack").cacheKey());
    EXPECT_EQ(swap->icon().cacheKey(), list.Icon("SwapPanels").cacheKey());
    // NoSuchKey is not in the list, so the action keeps no icon.
    EXPECT_TRUE(none->icon().isNull());
}

TEST(BivVbIml, EveryStoreKeyHasAPicture) {
    const QStringList stores = BivVbIml::StoreNames();
    EXPECT_TRUE(stores.contains("MainMenu"));
    for (const QString& name : stores) {
        BivVbIml s(name);
        QSet<QString> seen;
        for (int i = 1; i <= s.Count(); ++i) {
            // The set catches a key used twice in one store.
            EXPECT_FALSE(seen.contains(s.Key(i))) << name.toStdString() << " " << s.Key(i).toStdString();
            seen.insert(s.Key(i));
            EXPECT_FALSE(s.Picture(i).isNull()) << name.toStdString() << " " << s.Key(i).toStdString();
        }
    }
    EXPECT_TRUE(BivVbIml("MainMenu").Key(1) == "mnuFileOperation(0)");
    // An unknown store name gives an empty store.
    EXPECT_EQ(BivVbIml("NoSuchStore").Count(), 0);
    EXPECT_TRUE(BivVbIml::ImageForKey("NoSuchKey").isNull());
}

TEST(mmTreeView, WalkAndOverlays) {
    QTreeWidget t;
    auto* root = new QTreeWidgetItem(&t, {"root"});
    auto* a = new QTreeWidgetItem(root, {"a"});
    auto* b = new QTreeWidgetItem(root, {"b"});
    EXPECT_EQ(mmTreeView::GetTreeRoot(&t), root);
    EXPECT_EQ(mmTreeView::GetTreeChild(root), a);
    EXPECT_EQ(mmTreeView::GetTreeNextSibling(a), b);
    // b is root's last child, so there is no next sibling.
    EXPECT_EQ(mmTreeView::GetTreeNextSibling(b), nullptr);
    EXPECT_EQ(mmTreeView::GetTreeSelected(&t), nullptr);
    b->setSelected(true);
    EXPECT_EQ(mmTreeView::GetTreeSelected(&t), b);
    mmTreeView::SetTreeItemOverlay(a, 1);
    EXPECT_EQ(mmTreeView::GetTreeItemOverlay(a), 1);
    // An item never given an overlay reads 0.
    EXPECT_EQ(mmTreeView::GetTreeItemOverlay(b), 0);
}
