// The tabs of one side and the typed location they pass around, on real folders with
// real panels.
#include "PanelTabs.h"
#include "BivFolderBrowser.h"
#include "BivFolderTreeView.h"
#include "FolderModel.h"
#include "FolderView.h"
#include "platform/Namespace.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QMenu>
#include <QTabBar>
#include <gtest/gtest.h>

using namespace biv::test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

bool shows(BivFolderBrowser* p, const QString& folder) {
    return p && p->SelFolder_URL() == folder && !p->folderView()->isLoading();
}

class Tabs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestHome::current()->work() + "/";
        for (const char* d : {"a", "b", "a/inner"})
            QDir().mkpath(dir + d);
        area = std::make_unique<QWidget>();
        area->resize(600, 500);
        tabs = std::make_unique<cPanelTabs>(area.get(), [this] {
            auto* p = new BivFolderBrowser(area.get());
            ++made;
            return p;
        });
        first = tabs->addFirstTab();
        tabs->setGeometry(area->rect());
        ASSERT_TRUE(showAndWait(area.get()));
        ASSERT_TRUE(first->NavigateTV(dir + "a"));
        ASSERT_TRUE(waitUntil([&] { return shows(first, dir + "a/"); }));
    }
    void TearDown() override {
        tabs.reset();
        area.reset();
    }
    QString dir;
    std::unique_ptr<QWidget> area;
    std::unique_ptr<cPanelTabs> tabs;
    BivFolderBrowser* first = nullptr;
    int made = 0;
};

} // namespace

// A location handed over classified goes where its value says, not where its text would
// lead when tested again; the tree gets the value's item-ID list.
TEST_F(Tabs, ATypedLocationIsNotTestedAgain) {
    cPanelLocation loc = panelloc::classify(dir + "b", {});
    ASSERT_EQ(loc.route, cPanelLocation::Kind::Folder);
    loc.text = "www.example.org"; // a web address if it were read again
    EXPECT_TRUE(first->NavigateTo(loc));
    ASSERT_TRUE(waitUntil([&] { return shows(first, dir + "b/"); }));
    EXPECT_EQ(first->Location().route, cPanelLocation::Kind::Folder);
    EXPECT_EQ(first->Location().target, dir + "b/");
    EXPECT_EQ(first->tree()->SelFolder_Path(), dir + "b/");
    EXPECT_EQ(biv::Namespace::pathOf(first->SelFolder_Pidl()), dir + "b");
    // Back goes to the kept value of the step before.
    first->GoBack();
    EXPECT_TRUE(waitUntil([&] { return shows(first, dir + "a/"); }));
    EXPECT_TRUE(first->Location().sameAs(panelloc::classify(dir + "a", {})));
}

// A new tab starts on the current tab's location with its style and sorting, and goes on
// by itself; closing keeps what reopening brings back (name, lock, sorting); a restored
// tab makes its panel only when shown.
TEST_F(Tabs, NewCloseReopenAndRestoredTabs) {
    EXPECT_FALSE(tabs->tabBar()->isVisible());
    first->setStyle_(cFolderView::Details);
    first->folderView()->model()->sort(1, Qt::DescendingOrder);
    EXPECT_EQ(tabs->newTab(), 1);
    BivFolderBrowser* second = tabs->currentPanel();
    ASSERT_NE(second, first);
    EXPECT_TRUE(tabs->tabBar()->isVisible());
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(waitUntil([&] { return shows(second, dir + "a/"); }));
    EXPECT_EQ(second->Style(), int(cFolderView::Details));
    EXPECT_EQ(second->folderView()->model()->sortSpec(), (cSortSpec{1, Qt::DescendingOrder}));
    EXPECT_FALSE(second->CanGoBack()); // a history of its own
    ASSERT_TRUE(second->NavigateTV(dir + "b"));
    ASSERT_TRUE(waitUntil([&] { return shows(second, dir + "b/"); }));
    EXPECT_TRUE(shows(first, dir + "a/"));

    tabs->renameTab(1, "Bee");
    tabs->setLocked(1, true);
    EXPECT_EQ(tabs->tabText(1), "* Bee");
    const cPanelTabState kept = tabs->stateAt(1);
    EXPECT_TRUE(tabs->closeTab(1));
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->currentPanel(), first);
    EXPECT_FALSE(tabs->tabBar()->isVisible());
    EXPECT_FALSE(tabs->closeTab(0)); // the last one stays
    ASSERT_TRUE(tabs->reopenClosed());
    EXPECT_FALSE(tabs->canReopen());
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_TRUE(waitUntil([&] { return shows(tabs->currentPanel(), dir + "b/"); }));
    EXPECT_EQ(tabs->stateAt(1), kept);

    // Restored tabs: no panel until shown, their state kept as stored.
    cPanelTabState stored;
    stored.location = dir + "a/inner/";
    stored.style = cFolderView::LargeIcons;
    stored.name = QString("line\nbreak ") + QString(60, 'x');
    tabs->insertTab(0, stored);
    EXPECT_EQ(tabs->panelAt(0), nullptr);
    EXPECT_EQ(tabs->stateAt(0), stored);
    const QString text = tabs->tabText(0);
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(text.startsWith(QString("line") + QChar(0x21B5)));
    EXPECT_LE(text.size(), 40);
    const int before = made;
    tabs->setCurrentIndex(0);
    EXPECT_EQ(made, before + 1);
    EXPECT_TRUE(waitUntil([&] { return shows(tabs->currentPanel(), dir + "a/inner/"); }));
    EXPECT_EQ(tabs->currentPanel()->Style(), int(cFolderView::LargeIcons));
    EXPECT_EQ(tabs->currentPanel()->folderView()->viewStyle(), int(cFolderView::LargeIcons));
}

// A locked tab hands every new location to a new tab after it and stays, its tree with it;
// the menu of a tab offers the commands for that tab.
TEST_F(Tabs, ALockedTabHandsNewLocationsOn) {
    tabs->setLocked(0, true);
    ASSERT_TRUE(first->NavigateTV(dir + "a/inner"));
    ASSERT_TRUE(waitUntil([&] { return tabs->count() == 2; }));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(waitUntil([&] { return shows(tabs->currentPanel(), dir + "a/inner/"); }));
    EXPECT_FALSE(tabs->isLocked(1));
    EXPECT_TRUE(shows(first, dir + "a/"));
    EXPECT_EQ(first->tree()->SelFolder_Path(), dir + "a/");
    EXPECT_FALSE(first->CanGoBack());
    first->Reload(); // the same location stays in the tab
    pump(100);
    EXPECT_EQ(tabs->count(), 2);

    QMenu menu;
    tabs->fillMenu(&menu, 0);
    QAction* lock = menu.findChild<QAction*>("mnuTabLock");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->isChecked());
    lock->trigger();
    EXPECT_FALSE(tabs->isLocked(0));
    ASSERT_TRUE(first->NavigateTV(dir + "b"));
    EXPECT_TRUE(waitUntil([&] { return shows(first, dir + "b/"); }));
    EXPECT_EQ(tabs->count(), 2);
    menu.findChild<QAction*>("mnuTabRight")->trigger(); // moves tab 0 after tab 1
    EXPECT_EQ(tabs->panelAt(1), first);
}
