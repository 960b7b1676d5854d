// The folder view in a real window, driven with real mouse and key events.
#include "FolderView.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QListView>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace biv::test;

namespace {

void writeSized(const QString& path, int size) {
    ASSERT_TRUE(writeFile(path, QByteArray(size, 'x')));
}

// Uses ASSERT_TRUE inside a void helper, so a failed write returns from this helper only and the
// calling test keeps running with the file missing.
class PanelView : public ::testing::Test {
protected:
    // Each test starts with a fresh 700 by 500 view that is already on screen, so clicks and
    // visualRect lookups land on laid-out items.
    void SetUp() override {
        // US English makes the status texts group digits as "1,000", which the expected strings
        // below spell out.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        dir = TestHome::current()->work() + "/";
        view = std::make_unique<cFolderView>();
        view->resize(700, 500);
        ASSERT_TRUE(showAndWait(view.get()));
    }
    void TearDown() override {
        // The view is destroyed before the locale is put back, so nothing it formats while closing
        // sees the C locale.
        view.reset();
        QLocale::setDefault(QLocale::c());
    }
    bool show(const QString& folder) {
        // The spy exists before navigate is called, so a folderLoaded emitted during navigate is
        // still counted.
        QSignalSpy loaded(view.get(), &cFolderView::folderLoaded);
        // A folder that navigate refuses returns at once instead of waiting for a load that will
        // not come.
        if (!view->navigate(folder))
            return false;
        return waitUntil([&] { return loaded.count() > 0; });
    }
    QModelIndex indexOf(const QString& name) { return view->model()->index(view->model()->rowOf(name), 0); }
    QWidget* viewport() { return view->currentView()->viewport(); }
    QPoint pointOf(const QString& name) { return view->currentView()->visualRect(indexOf(name)).center(); }
    // A point of the view with no item under it.
    QPoint emptyPoint() {
        // Five pixels in from the bottom-right corner; this holds only while the folder has too
        // few items to reach there, which the EXPECT below checks each time.
        const QPoint p(viewport()->width() - 5, viewport()->height() - 5);
        EXPECT_FALSE(view->currentView()->indexAt(p).isValid());
        return p;
    }

    QString dir;
    std::unique_ptr<cFolderView> view;
};

} // namespace

TEST_F(PanelView, AllFiveStylesShowTheFolder) {
    writeSized(dir + "notes.txt", 10);
    QDir().mkpath(dir + "folder");
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir + "photo.png"));
    ASSERT_TRUE(show(dir));
    // Three items: the text file, the folder and the picture.
    ASSERT_EQ(view->itemCount(), 3);

    struct Case {
        int style;
        QAbstractItemView* expectedView;
        // Minus one marks a style whose icon size is not checked; the check below runs only for
        // positive values.
        int iconSize;
    } cases[] = {
        {cFolderView::LargeIcons, view->iconView(), 48},  {cFolderView::Details, view->detailsView(), -1},
        {cFolderView::SmallIcons, view->iconView(), 16},  {cFolderView::List, view->iconView(), 16},
        {cFolderView::Thumbnails, view->iconView(), 128},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(view->SwitchView(c.style));
        // Lets the newly shown view lay itself out before its item rectangles are read.
        pump(50);
        EXPECT_EQ(view->viewStyle(), c.style);
        EXPECT_EQ(view->currentView(), c.expectedView);
        EXPECT_TRUE(view->currentView()->isVisible());
        EXPECT_EQ(view->currentView()->model(), view->model());
        if (c.iconSize > 0) {
            EXPECT_EQ(view->iconView()->iconSize(), QSize(c.iconSize, c.iconSize));
        }
        // Every item must lie inside the viewport, and hit-testing its centre must give back the
        // same row, so drawing and hit-testing agree in each style.
        for (const char* name : {"folder", "notes.txt", "photo.png"}) {
            const QRect r = view->currentView()->visualRect(indexOf(name));
            EXPECT_TRUE(r.isValid() && viewport()->rect().intersects(r))
                << "style " << c.style << " " << name;
            EXPECT_EQ(view->currentView()->indexAt(r.center()).row(), indexOf(name).row())
                << "style " << c.style;
        }
    }
    // Thumbnails are read in the background for the pictures on screen.
    const QModelIndex photo = indexOf("photo.png");
    // Thumbnails arrive later, so the decoration is polled until it turns from an icon into a
    // QPixmap.
    EXPECT_TRUE(waitUntil(
        [&] { return view->model()->data(photo, Qt::DecorationRole).userType() == QMetaType::QPixmap; }));
    const QPixmap thumb = view->model()->data(photo, Qt::DecorationRole).value<QPixmap>();
    // The 400 by 200 picture is fitted into the 128 box keeping its shape: 400 scales to 128, so
    // 200 scales to 64.
    EXPECT_EQ(thumb.size(), QSize(128, 64));
    EXPECT_EQ(thumb.toImage().pixelColor(10, 10), QColor(Qt::red));

    // A style outside 0 to 4 changes nothing; selection survives a style change.
    view->SetSelectedFiles({"notes.txt"});
    // Style 7 is refused, and the view keeps Thumbnails, the last style the loop set.
    EXPECT_FALSE(view->SwitchView(7));
    EXPECT_EQ(view->viewStyle(), cFolderView::Thumbnails);
    ASSERT_TRUE(view->SwitchView(cFolderView::Details));
    EXPECT_EQ(view->selectedNames(), QStringList{"notes.txt"});
}

TEST_F(PanelView, StatusTextsAndSelectionNotices) {
    QDir().mkpath(dir + "sub1");
    QDir().mkpath(dir + "sub2");
    for (int i = 0; i < 10; ++i)
        writeSized(dir + QString("file%1.txt").arg(i), 100);
    QSignalSpy notices(view.get(), &cFolderView::NotifySelection);
    view->SwitchView(cFolderView::Details);
    ASSERT_TRUE(show(dir));
    // Two folders and ten files of 100 bytes; with nothing selected the byte figure is the
    // folder's total, 10 × 100 = 1,000.
    EXPECT_EQ(view->statusText(), "0/12 OBJECTS SELECTED (1,000 BYTES)");

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, pointOf("file3.txt"));
    EXPECT_TRUE(waitUntil([&] { return !notices.isEmpty() && notices.last().at(0).toInt() == 1; }));
    EXPECT_EQ(notices.last().at(1).toString(), "file3.txt");
    const QString modified = view->model()
                                 ->data(indexOf("file3.txt").siblingAtColumn(cFolderModel::ColModified))
                                 .toString()
                                 .toUpper();
    // The status text is upper case, so the Modified column text is upper-cased too before it is
    // compared.
    EXPECT_EQ(view->statusText(), "SIZE=100 BYTES, TYPE=PLAIN TEXT DOCUMENT, MODIFIED=" + modified);

    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, pointOf("file1.txt"));
    EXPECT_TRUE(waitUntil([&] { return notices.last().at(0).toInt() == 2; }));
    // With two selected, the notice names the first selected item in list order, not the one
    // clicked last.
    EXPECT_EQ(notices.last().at(1).toString(), "file1.txt"); // the first in the list
    EXPECT_EQ(view->statusText(), "2/12 OBJECTS SELECTED (200 BYTES)");
    EXPECT_EQ(view->selectedNames(), (QStringList{"file1.txt", "file3.txt"}));
    EXPECT_EQ(view->GetSelectedCount(), 2);

    // A folder has no size; its other columns make the text.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, pointOf("sub2"));
    // A folder has no size, so its text starts with the type instead of SIZE=.
    EXPECT_TRUE(waitUntil([&] { return view->statusText().startsWith("TYPE=FOLDER, MODIFIED="); }));

    // Only sub2 was selected, so inverting selects the other 11: sub1 and all ten files, which
    // again total 1,000 bytes, with sub1 first in the list.
    view->InvertSelection();
    view->UpdateStatus();
    EXPECT_EQ(view->statusText(), "11/12 OBJECTS SELECTED (1,000 BYTES)");
    EXPECT_EQ(notices.last().at(0).toInt(), 11);
    EXPECT_EQ(notices.last().at(1).toString(), "sub1");
}

TEST_F(PanelView, MouseAndKeysRaiseOpenAndGoUp) {
    writeSized(dir + "a.txt", 1);
    writeSized(dir + "b.txt", 1);
    view->SwitchView(cFolderView::Details);
    ASSERT_TRUE(show(dir));
    QSignalSpy opens(view.get(), &cFolderView::openRequested);
    QSignalSpy ups(view.get(), &cFolderView::goUpRequested);
    view->currentView()->setFocus();

    struct Case {
        const char* what;
        // Zero is the double-click mode and one is the single-click mode; each case sets its mode
        // before it acts.
        int oneClick;
        std::function<void()> act;
        int opens;
        QString opened;
        int ups;
    } cases[] = {
        {"double click on an item", 0, [&] { doubleClick(viewport(), pointOf("b.txt")); }, 1, "b.txt", 0},
        {"double click on empty space", 0, [&] { doubleClick(viewport(), emptyPoint()); }, 0, "", 1},
        {"single click does not open", 0, [&] { click(viewport(), pointOf("a.txt")); }, 0, "", 0},
        {"Enter opens the first selected", 0,
         [&] {
             // The names are given out of order; Enter opens a.txt because it comes first in the
             // view, not in this list.
             view->SetSelectedFiles({"b.txt", "a.txt"});
             QTest::keyClick(view->currentView(), Qt::Key_Return);
         },
         1, "a.txt", 0},
        {"Backspace goes up", 0, [&] { QTest::keyClick(view->currentView(), Qt::Key_Backspace); }, 0, "", 1},
        {"single click opens", 1, [&] { click(viewport(), pointOf("b.txt")); }, 1, "b.txt", 0},
        {"single click on empty space goes up", 1, [&] { click(viewport(), emptyPoint()); }, 0, "", 1},
        {"Ctrl+click only selects", 1,
         [&] { QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, pointOf("a.txt")); }, 0, "",
         0},
        {"double click opens once", 1, [&] { doubleClick(viewport(), pointOf("a.txt")); }, 1, "a.txt", 0},
    };
    for (const Case& c : cases) {
        // Both spies are cleared so each case counts only its own signals.
        opens.clear();
        ups.clear();
        view->setOpenOneClick(c.oneClick);
        c.act();
        EXPECT_EQ(opens.count(), c.opens) << c.what;
        EXPECT_EQ(ups.count(), c.ups) << c.what;
        // The opened name is read only when an open was both expected and seen, so an empty spy is
        // never indexed.
        if (c.opens > 0 && opens.count() > 0) {
            EXPECT_EQ(opens.last().at(0).toString(), c.opened) << c.what;
        }
        // Waiting longer than the double-click interval keeps the next case's click from pairing
        // with this one into a double click.
        pump(QApplication::doubleClickInterval() + 20); // keep the next click from pairing with this one
    }
}

TEST_F(PanelView, UnderlineFollowsTheSetting) {
    writeSized(dir + "underlined-name.txt", 1);
    writeSized(dir + "other.txt", 1);
    view->SwitchView(cFolderView::Details);
    ASSERT_TRUE(show(dir));
    const QModelIndex item = indexOf("underlined-name.txt");
    // Repaints first so the grab shows the current underline mode, then captures just the item's
    // rectangle.
    auto shot = [&] {
        viewport()->repaint();
        return viewport()->grab(view->currentView()->visualRect(item)).toImage();
    };
    QTest::mouseMove(viewport(), pointOf("underlined-name.txt"));
    // The view's own hover row must follow the pointer before the pictures are compared.
    EXPECT_TRUE(waitUntil([&] { return view->hoverRow() == item.row(); }));
    view->setUnderline(1);
    const QImage hoveredPlain = shot();
    view->setUnderline(2);
    EXPECT_NE(shot(), hoveredPlain); // the pointed name is underlined

    QTest::mouseMove(viewport(), pointOf("other.txt"));
    EXPECT_TRUE(waitUntil([&] { return view->hoverRow() != item.row(); }));
    const QImage elsewhere = shot();
    view->setUnderline(1);
    // With the pointer on another row, modes 1 and 2 draw this name alike.
    EXPECT_EQ(shot(), elsewhere); // mode 2 underlines only the pointed name
    view->setUnderline(3);
    EXPECT_NE(shot(), elsewhere); // mode 3 underlines every name
}

TEST_F(PanelView, FirstColumnWidthFontAndColoursStayAcrossFolders) {
    QDir().mkpath(dir + "one");
    QDir().mkpath(dir + "two");
    writeSized(dir + "two/x.txt", 1);
    view->SwitchView(cFolderView::Details);
    ASSERT_TRUE(show(dir + "one"));
    // A width set in one folder must survive navigating to another folder and switching to List
    // and back.
    view->detailsView()->header()->resizeSection(0, 333);
    ASSERT_TRUE(show(dir + "two"));
    EXPECT_EQ(view->detailsView()->header()->sectionSize(0), 333);
    view->SwitchView(cFolderView::List);
    view->SwitchView(cFolderView::Details);
    EXPECT_EQ(view->detailsView()->header()->sectionSize(0), 333);

    QFont font(QStringLiteral("DejaVu Sans"), 14);
    // Sets the background, then the text colour; both views must take them and the 14-point font.
    view->SetFontColor(font, QColor(0x20, 0x20, 0x40), QColor(0xFF, 0xFF, 0x00));
    ASSERT_TRUE(show(dir + "one"));
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(view->detailsView()),
                                 static_cast<QAbstractItemView*>(view->iconView())}) {
        EXPECT_EQ(v->palette().color(QPalette::Base), QColor(0x20, 0x20, 0x40));
        EXPECT_EQ(v->palette().color(QPalette::Text), QColor(0xFF, 0xFF, 0x00));
        EXPECT_EQ(v->font().pointSize(), 14);
    }
    // Leaving the colours out resets them rather than keeping the dark blue and yellow.
    view->SetFontColor(font); // colours left out: white background, black text
    EXPECT_EQ(view->backColor(), QColor(Qt::white));
    EXPECT_EQ(view->foreColor(), QColor(Qt::black));
}

TEST_F(PanelView, HeaderClickSortsByTypedValue) {
    writeSized(dir + "a.txt", 100);
    writeSized(dir + "b.txt", 9);
    writeSized(dir + "c.txt", 10);
    view->SwitchView(cFolderView::Details);
    ASSERT_TRUE(show(dir));
    QHeaderView* header = view->detailsView()->header();
    // Ten pixels into the header of section 1, the Size column.
    const QPoint sizeHeader(header->sectionViewportPosition(1) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    // Sizes 9, 10 and 100 sort as numbers to b, c, a; sorting the texts would give "10", "100",
    // "9", that is c, a, b.
    EXPECT_EQ(view->model()->nameAt(0), "b.txt");
    EXPECT_EQ(view->model()->nameAt(1), "c.txt");
    EXPECT_EQ(view->model()->nameAt(2), "a.txt");
    // A second click on the same header reverses the order, putting the 100-byte file first.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(view->model()->nameAt(0), "a.txt");
}

TEST_F(PanelView, FollowsChangesMadeOutside) {
    writeSized(dir + "keep.txt", 1);
    view->SwitchView(cFolderView::Details);
    ASSERT_TRUE(show(dir));
    view->SetSelectedFiles({"keep.txt"});
    writeSized(dir + "appeared.txt", 5);
    // The file is written outside the view, so the row appears only after the view notices the
    // change.
    EXPECT_TRUE(waitUntil([&] { return view->model()->rowOf("appeared.txt") >= 0; }));
    EXPECT_TRUE(view->currentView()->visualRect(indexOf("appeared.txt")).isValid());
    // Many at once replace the rows; the selection stays.
    for (int i = 0; i < 300; ++i)
        writeSized(dir + QString("bulk%1.dat").arg(i), 1);
    // 302 is keep.txt, appeared.txt and the 300 bulk files.
    EXPECT_TRUE(waitUntil([&] { return view->itemCount() == 302; }));
    EXPECT_EQ(view->selectedNames(), QStringList{"keep.txt"});
}

TEST_F(PanelView, UnavailableFolders) {
    QSignalSpy unavailable(view.get(), &cFolderView::folderUnavailable);
    // A missing folder is refused, the status names it in upper case, and folderUnavailable fires
    // once.
    EXPECT_FALSE(view->navigate(dir + "nothing/here"));
    EXPECT_EQ(view->statusText(), "'" + (dir + "nothing/here").toUpper() + "' IS CURRENTLY UNAVAILABLE !!!");
    EXPECT_EQ(unavailable.count(), 1);

    QDir().mkpath(dir + "doomed");
    ASSERT_TRUE(show(dir + "doomed"));
    // Deleting the folder while it is shown must raise folderUnavailable a second time, with the
    // path ending in a slash.
    QDir(dir + "doomed").removeRecursively();
    EXPECT_TRUE(waitUntil([&] { return unavailable.count() == 2; }));
    EXPECT_EQ(unavailable.last().at(0).toString(), dir + "doomed/");
    EXPECT_EQ(view->statusText(), "'" + (dir + "doomed/").toUpper() + "' IS CURRENTLY UNAVAILABLE !!!");
}
