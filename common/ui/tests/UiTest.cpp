/*
 * Exercises the icon menus and the question box through real widgets. chooseInNextPopup clicks
 * through a pop-up by caption once one opens. The onNextModal handlers press a button of the next
 * message box. Each test can thus start a blocking call and then compare the numbers, keys,
 * captions and fonts the classes report with what was clicked.
 */
#include "ui/BivIconMenu.h"
#include "ui/BivMsgBox.h"

#include "testsupport/WidgetDriver.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace biv::test;

namespace {

// When a pop-up menu opens, walks it by the captions given (opening submenus on the
// way) and clicks the last one with the mouse.
void chooseInNextPopup(QStringList path) {
    // No parent: the timer deletes itself once the whole path has been clicked, and keeps polling
    // every 20 ms until then.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, path]() mutable {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A tick with no pop-up open, or whose pop-up holds no action with the next caption, does
        // nothing, so clicks wait for each menu to appear.
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            // Captions compare with their & markers, e.g. "E&xit".
            if (a->text() != path.first())
                continue;
            path.removeFirst();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            if (path.isEmpty()) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
    });
    timer->start();
}

QIcon colourIcon(int i) {
    QPixmap p(16, 16);
    // Hue steps of 40 degrees: index 3 gives 120.
    p.fill(QColor::fromHsv((i * 40) % 360, 255, 255));
    return QIcon(p);
}

} // namespace

TEST(MsgBox, AnswersTheButtonPosition) {
    // Escape answers the last shown button, and an empty middle caption still leaves Cancel at
    // position 2.
    const struct {
        QString b1, b2, b3;
        const char* press; // object name of the button to press, or "Escape"
        int answer;
        QStringList shown;
    } rows[] = {
        {"&Yes", "&No", "", "cmdButton0", 0, {"&Yes", "&No"}},
        {"&Yes", "&No", "", "cmdButton1", 1, {"&Yes", "&No"}},
        {"&HTTP URL", "&FTP URL", "&Cancel", "cmdButton2", 2, {"&HTTP URL", "&FTP URL", "&Cancel"}},
        {"&HTTP URL", "&FTP URL", "&Cancel", "Escape", 2, {"&HTTP URL", "&FTP URL", "&Cancel"}},
        {"&Yes", "", "&Cancel", "cmdButton2", 2, {"&Yes", "&Cancel"}},
        {"&Yes", "&No", "", "Escape", 1, {"&Yes", "&No"}},
    };
    for (const auto& r : rows) {
        QStringList shown;
        QString text;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                shown << b->text();
            if (QString(r.press) == "Escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                click(box->findChild<QPushButton*>(r.press));
            return true;
        });
        const int answer =
            BivMsgBox::instance().Ask("Delete <b>3</b> files?\r\nReally?", "Bivantrol", r.b1, r.b2, r.b3);
        EXPECT_EQ(answer, r.answer) << r.press;
        // Compared as sorted lists, so the order in which the box lays out its buttons does not
        // matter.
        shown.sort();
        QStringList expected = r.shown;
        expected.sort();
        EXPECT_EQ(shown, expected);
        // CR LF becomes LF while the markup stays as text.
        EXPECT_EQ(text, "Delete <b>3</b> files?\nReally?");
    }
}

TEST(MsgBox, UsesTheFontItWasGiven) {
    // The name wins over the family of the font passed in.
    BivMsgBox::instance().SetFont("DejaVu Sans", QFont("Other", 8));
    QString family;
    onNextModal([&](QWidget* w) {
        family = w->font().family();
        QTest::keyClick(w, Qt::Key_Escape);
        return true;
    });
    BivMsgBox::instance().Ask("?", "Bivantrol", "&Yes", "&No", "");
    EXPECT_EQ(family, "DejaVu Sans");
}

namespace {

// A main window whose Files menu holds two actions and a separator, plus an empty User menu and a
// toolbar to drop a menu under.
struct MenuWindow {
    QMainWindow window;
    QToolBar* toolbar = nullptr;
    MenuWindow() {
        QMenu* files = window.menuBar()->addMenu("&Files");
        files->setObjectName("mnuFile");
        files->addAction("&Rename...")->setObjectName("mnuFileOperation(0)");
        files->addSeparator();
        files->addAction("E&xit")->setObjectName("mnuFileExit");
        QMenu* user = window.menuBar()->addMenu("&User");
        user->setObjectName("mnuUserMenu");
        toolbar = window.addToolBar("cmd");
        toolbar->addAction("UserMenu");
        window.resize(400, 300);
    }
};

} // namespace

TEST(IconMenu, KnowsTheWindowsItemsAndAddsRemovesAndReportsItsOwn) {
    MenuWindow w;
    ASSERT_TRUE(showAndWait(&w.window));
    BivIconMenu menu;
    menu.SetImageList(colourIcon);
    menu.Attach(&w.window);
    // Files, Rename, separator, Exit and User, with menus before their items.
    ASSERT_EQ(menu.Count(), 5);
    const QStringList captions = {menu.Caption(1), menu.Caption(2), menu.Caption(3), menu.Caption(4),
                                  menu.Caption(5)};
    EXPECT_EQ(captions, (QStringList{"&Files", "&Rename...", "-", "E&xit", "&User"}));
    EXPECT_EQ(menu.Key(2), "mnuFileOperation(0)");
    EXPECT_EQ(menu.Key(5), "mnuUserMenu");
    EXPECT_EQ(menu.Caption(0), "");
    menu.SetIcon(2, 3);
    EXPECT_FALSE(w.window.findChild<QAction*>("mnuFileOperation(0)")->icon().isNull());

    QMenu* user = menu.MenuHandle("mnuUserMenu");
    ASSERT_NE(user, nullptr);
    // Run-time items take numbers 6, 7 and, after the refused duplicate, 8.
    EXPECT_TRUE(menu.AddItem("BivOCR", "/opt/biv/BivOCR", "", 0, user, 0));
    EXPECT_TRUE(menu.AddItem("-", "/opt/biv/", "", 0, user));
    EXPECT_FALSE(menu.AddItem("-", "/opt/biv/", "", 0, user)); // the same key again
    EXPECT_TRUE(menu.AddItem("Editor", "/links/editor.desktop", "", 0, user, -1));
    EXPECT_TRUE(menu.ItemExists("/links/editor.desktop"));
    EXPECT_EQ(menu.Count(), 8);
    EXPECT_EQ(menu.Caption(7), "-");

    // Choosing an item through the real menu reports that item.
    QString chosen;
    QObject::connect(&menu, &BivIconMenu::ItemClicked, [&](int item) { chosen = menu.Key(item); });
    // Scheduled first because DropDown blocks until the menu closes; the click is reported before
    // it returns.
    chooseInNextPopup({"Editor"});
    menu.DropDown(w.toolbar, "mnuUserMenu", 0, w.toolbar->height());
    EXPECT_EQ(chosen, "/links/editor.desktop");

    menu.RemoveItem("/links/editor.desktop");
    menu.RemoveItem("mnuFileExit"); // design-time items stay
    EXPECT_FALSE(menu.ItemExists("/links/editor.desktop"));
    EXPECT_TRUE(menu.ItemExists("mnuFileExit"));
    // The BivOCR action and the separator remain.
    EXPECT_EQ(user->actions().size(), 2);

    chosen.clear();
    chooseInNextPopup({"E&xit"});
    // Opening the Files menu from the bar does not block, so the result is awaited.
    QTest::mouseClick(w.window.menuBar(), Qt::LeftButton, {},
                      w.window.menuBar()->actionGeometry(w.window.menuBar()->actions().first()).center());
    EXPECT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, "mnuFileExit");

    menu.SetFont("DejaVu Sans", 8);
    // The User menu is reached because every known submenu takes the font.
    EXPECT_EQ(user->font().family(), "DejaVu Sans");
    menu.Release();
    EXPECT_EQ(menu.Count(), 0);
}

TEST(IconMenuDll, BuildsNestedMenusAndGivesTheChosenItem) {
    QLabel owner("panel");
    owner.resize(300, 200);
    ASSERT_TRUE(showAndWait(&owner));
    BivIconMenuDll menu;
    menu.SetImageList(colourIcon);
    menu.Attach(&owner);
    menu.SetFontName("DejaVu Sans");
    menu.SetFontSize(8);
    menu.Reset();
    // Arguments are caption, text, flags, parent, image, flags2, reserved and key. Items 3 and 4
    // go under item 2, which makes Computer a submenu.
    EXPECT_EQ(menu.AddItem("Desktop", "", 0, 0, 0, 0, -1, "desktop"), 1);
    EXPECT_EQ(menu.AddItem("Computer", "", 0, 0, 1, 0, -1, "computer"), 2);
    EXPECT_EQ(menu.AddItem("/", "", 0, 2, 2, 0, -1, "/"), 3);
    EXPECT_EQ(menu.AddItem("Home", "", 0, 2, 3, 0, -1, "/home/u"), 4);
    EXPECT_EQ(menu.AddItem("-", "", 0, 0, -1, 0, -1, ""), 5);
    EXPECT_EQ(menu.AddItem("Favourites", "", 0, 0, 4, 0, -1, "fav"), 6);
    menu.Reset(); // closes nothing, keeps the items
    EXPECT_EQ(menu.Count(), 6);

    chooseInNextPopup({"Computer", "Home"});
    const int chosen = menu.Popup(0, 20);
    // Home is item 4; the submenu title Computer itself is not a choice.
    EXPECT_EQ(chosen, 4);
    EXPECT_EQ(menu.Key(chosen), "/home/u");

    // Escape on the open pop-up closes it without a choice, so Popup gives 0.
    QTimer::singleShot(200, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
    });
    EXPECT_EQ(menu.Popup(0, 20), 0);
    menu.Release();
    EXPECT_EQ(menu.Count(), 0);
}
