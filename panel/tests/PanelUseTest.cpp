// Two real panels used as a new user uses them: what the cursor, the selection, the status
// line, the name order and the location menu show after everyday steps.
#include "BivFolderBrowser.h"
#include "BivFolderTreeView.h"
#include "FolderLister.h"
#include "FolderView.h"
#include "platform/FileOperation.h"
#include "shell/PropertiesDialog.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace biv::test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

class PanelUse : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        dir = TestHome::current()->work() + "/";
        QDir().mkpath(dir);
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        left = new BivFolderBrowser(window.get());
        right = new BivFolderBrowser(window.get());
        layout->addWidget(left);
        layout->addWidget(right);
        window->resize(1000, 600);
        ASSERT_TRUE(showAndWait(window.get()));
    }
    void TearDown() override {
        window.reset();
        QLocale::setDefault(QLocale::c());
    }
    bool show(BivFolderBrowser* p, const QString& folder) {
        return p->NavigateTV(folder) &&
               waitUntil([&] { return p->SelFolder_URL() == folder && !p->folderView()->isLoading(); });
    }
    QLabel* statusLine(BivFolderBrowser* p) { return child<QLabel>(p, "sBar1"); }
    QString current(BivFolderBrowser* p) {
        QAbstractItemView* v = p->folderView()->currentView();
        return p->folderView()->model()->nameAt(v->currentIndex().row());
    }
    QStringList selected(BivFolderBrowser* p) { return p->folderView()->selectedNames(); }

    QString dir;
    std::unique_ptr<QWidget> window;
    BivFolderBrowser* left = nullptr;
    BivFolderBrowser* right = nullptr;
};

} // namespace

// An empty folder keeps no count of the folder shown before it, after a refresh and when
// the list gets the focus again; a folder emptied while shown clears its count too. A
// folder that cannot be read still says so.
TEST_F(PanelUse, StatusLineOfAnEmptyFolderKeepsNoOtherFolderText) {
    for (int i = 0; i < 9; ++i)
        writeFile(dir + QStringLiteral("full/f%1.bin").arg(i), QByteArray(1000, 'x'));
    QDir().mkpath(dir + "empty");
    ASSERT_TRUE(show(left, dir + "full/"));
    ASSERT_TRUE(waitUntil([&] { return statusLine(left)->text().startsWith("0/9 OBJECTS SELECTED"); }))
        << statusLine(left)->text().toStdString();

    ASSERT_TRUE(show(left, dir + "empty/"));
    pump(300);
    EXPECT_EQ(statusLine(left)->text(), "");
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_F5);
    left->Refresh();
    pump(400);
    EXPECT_EQ(statusLine(left)->text(), "");
    right->setFocus();
    left->setFocus();
    left->UpdateStatus();
    pump(200);
    EXPECT_EQ(statusLine(left)->text(), "");

    // Back in the full folder its count comes back; emptied from outside, it goes.
    ASSERT_TRUE(show(left, dir + "full/"));
    EXPECT_TRUE(waitUntil([&] { return statusLine(left)->text().startsWith("0/9 OBJECTS SELECTED"); }));
    for (int i = 0; i < 9; ++i)
        QFile::remove(dir + QStringLiteral("full/f%1.bin").arg(i));
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->model()->rowCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return statusLine(left)->text().isEmpty(); }))
        << statusLine(left)->text().toStdString();

    // A folder the panel cannot show still says so.
    left->NavigateTV(dir + "missing/");
    EXPECT_TRUE(waitUntil([&] { return statusLine(left)->text().contains("IS CURRENTLY UNAVAILABLE"); }))
        << statusLine(left)->text().toStdString();
}

// A file another program writes to shows its new size and time without a refresh.
TEST_F(PanelUse, FileChangedOutsideShowsItsNewSize) {
    writeFile(dir + "log.txt", "one");
    writeFile(dir + "other.txt", "x");
    ASSERT_TRUE(show(left, dir));
    cFolderModel* m = left->folderView()->model();
    auto sizeOf = [&] {
        return m->data(m->index(m->rowOf("log.txt"), 0), cFolderModel::SizeRole).toLongLong();
    };
    ASSERT_EQ(sizeOf(), 3);
    pump(300);
    {
        QFile f(dir + "log.txt");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(5000, 'y'));
    }
    EXPECT_TRUE(waitUntil([&] { return sizeOf() == 5003; }, 5000)) << sizeOf();
    // Written through a file kept open, the change shows without the file being closed.
    QFile open(dir + "log.txt");
    ASSERT_TRUE(open.open(QIODevice::Append));
    open.write(QByteArray(997, 'z'));
    open.flush();
    EXPECT_TRUE(waitUntil([&] { return sizeOf() == 6000; }, 5000)) << sizeOf();
}

// F8's new folder is the only selected row and the current one, whatever was selected
// before, so that a Delete that follows takes it alone.
TEST_F(PanelUse, NewFolderIsSelectedAloneAndCurrent) {
    writeFile(dir + "a.txt", "a");
    writeFile(dir + "b.txt", "b");
    ASSERT_TRUE(show(left, dir));
    left->SetSelectedFiles("a.txt\r\nb.txt\r\n");
    ASSERT_EQ(selected(left), QStringList({"a.txt", "b.txt"}));
    onNextModal([&](QWidget* w) {
        if (w->objectName() != "fNewFolder")
            return false;
        auto* edit = w->findChild<QLineEdit*>("txtName");
        edit->selectAll();
        QTest::keyClicks(edit, "Made Here");
        w->findChild<QAbstractButton*>("cmdOK")->click();
        return true;
    });
    int index = 5;
    left->FileOperation(index);
    ASSERT_TRUE(QFileInfo(dir + "Made Here").isDir());
    EXPECT_TRUE(waitUntil([&] { return selected(left) == QStringList{"Made Here"}; }))
        << selected(left).join('|').toStdString();
    EXPECT_EQ(current(left), "Made Here");
}

// Going up puts the cursor on the folder just left, by the toolbar's command, the tree and
// Backspace alike; it goes to that folder's row even when the parent is long.
TEST_F(PanelUse, GoingUpPutsTheCursorOnTheFolderLeft) {
    for (int i = 0; i < 60; ++i)
        QDir().mkpath(dir + QStringLiteral("top/d%1").arg(i, 2, 10, QLatin1Char('0')));
    QDir().mkpath(dir + "top/d41/deeper");
    ASSERT_TRUE(show(left, dir + "top/d41/deeper/"));
    left->GoUp();
    ASSERT_TRUE(waitUntil(
        [&] { return left->SelFolder_URL() == dir + "top/d41/" && !left->folderView()->isLoading(); }));
    EXPECT_TRUE(waitUntil([&] { return current(left) == "deeper"; })) << current(left).toStdString();

    left->folderView()->currentView()->setFocus();
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_Backspace);
    ASSERT_TRUE(
        waitUntil([&] { return left->SelFolder_URL() == dir + "top/" && !left->folderView()->isLoading(); }));
    EXPECT_TRUE(waitUntil([&] { return current(left) == "d41"; })) << current(left).toStdString();
    EXPECT_EQ(selected(left), QStringList{"d41"});
    // Enter goes back down into it.
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return left->SelFolder_URL() == dir + "top/d41/"; }));
}

// Names in the locale's order, case-blind, numbers by their value, also where the program
// runs in the C locale (a desktop without a language chosen).
TEST_F(PanelUse, NamesSortByCollationCaseBlindAndNumbersByValue) {
    for (const char* n : {"Pics", "bigset", "MARIA", "ÉLIO", "file10.txt", "file2.txt", "apple", "Zebra"})
        writeFile(dir + "names/" + QString::fromUtf8(n), "x");
    const QStringList expected = {"apple",      "bigset", "ÉLIO", "file2.txt",
                                  "file10.txt", "MARIA",  "Pics", "Zebra"};
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        QStringList order;
        auto rows = std::make_shared<cFolderEntries>();
        std::atomic<bool> cancel(false);
        cListOptions options;
        cListResult r = listFolder(dir + "names/", options, cancel, [&](cFolderEntries&& batch) {
            for (auto& e : batch)
                rows->push_back(std::move(e));
        });
        for (auto& e : r.rest)
            rows->push_back(std::move(e));
        std::vector<int> idx = r.order;
        if (idx.size() != rows->size()) {
            idx.resize(rows->size());
            for (size_t i = 0; i < idx.size(); ++i)
                idx[i] = int(i);
        }
        for (int i : idx)
            order << (*rows)[size_t(i)]->name;
        EXPECT_EQ(order, expected) << locale.name().toStdString() << ": " << order.join('|').toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

namespace {

// The captions of the location menu's top level, the next time it drops down.
QStringList locationMenu(BivFolderBrowser* p) {
    QStringList top;
    QTimer::singleShot(200, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            top << a->text();
        menu->close();
    });
    click(child<QWidget>(p, "DrvFixed"));
    pump(100);
    return top;
}

} // namespace

// The first favourite makes the Favorites place, in both panels' location menus at once.
TEST_F(PanelUse, FavouriteAddedIsInTheLocationMenuAtOnce) {
    QDir().mkpath(dir + "docs");
    ASSERT_TRUE(show(left, dir + "docs/"));
    ASSERT_TRUE(show(right, dir));
    EXPECT_FALSE(locationMenu(left).contains("&Favorites"));
    EXPECT_FALSE(locationMenu(right).contains("&Favorites"));
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg)
            return false;
        QTest::keyClick(dlg->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
        return true;
    });
    left->AddFavoriteEx();
    ASSERT_TRUE(QFileInfo::exists(TestHome::current()->dataDir() + "/bivantrol/Favorites/docs.url"));
    EXPECT_TRUE(locationMenu(left).contains("&Favorites"));
    EXPECT_TRUE(locationMenu(right).contains("&Favorites"));
}

// Hiding the tree that has the keyboard leaves the keyboard in the same panel's list, and
// that panel's address bar is marked as the active one.
TEST_F(PanelUse, HidingTheTreeKeepsTheKeyboardInItsPanel) {
    QDir().mkpath(dir + "l/inner");
    QDir().mkpath(dir + "r/inner");
    ASSERT_TRUE(show(left, dir + "l/"));
    ASSERT_TRUE(show(right, dir + "r/"));
    auto* treeButton = child<QWidget>(left, "TreeButton");
    click(treeButton);
    ASSERT_TRUE(left->IsTreeVisible());
    QTreeView* tv = left->tree()->GetTv();
    ASSERT_TRUE(waitUntil([&] { return tv->currentIndex().isValid(); }));
    click(tv->viewport(), tv->visualRect(tv->currentIndex()).center());
    ASSERT_TRUE(waitUntil([&] { return tv->hasFocus(); }));
    click(treeButton);
    ASSERT_FALSE(left->IsTreeVisible());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(left->isAncestorOf(focus)) << focus->objectName().toStdString();
    EXPECT_TRUE(child<QComboBox>(left, "cmbURL")->property("activePanel").toBool());
    const QString before = right->SelFolder_URL();
    QTest::keyClick(focus, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return left->SelFolder_URL() == dir; }));
    EXPECT_EQ(right->SelFolder_URL(), before);
}

// A folder copy cancelled midway leaves each folder it made with the mode of its source,
// never the 0700 the copy works in.
TEST_F(PanelUse, CancelledFolderCopyLeavesFoldersWithTheirOwnMode) {
    const QString src = dir + "pics/";
    writeFile(src + "a.txt", "a");
    writeFile(src + "inner/b.txt", "b");
    writeFile(src + "inner/zbig.bin", QByteArray(16 << 20, 'z'));
    ::chmod(QFile::encodeName(src + "inner").constData(), 0750);
    ::chmod(QFile::encodeName(src).constData(), 0755);
    const QString dst = dir + "target/";
    QDir().mkpath(dst);
    biv::FileOperation job({biv::FileOpKind::Copy, {src.chopped(1)}, {dst}, biv::FileOpFlag::NoConfirmation});
    QObject::connect(
        &job, &biv::FileOperation::progress, &job,
        [&](const biv::FileOpProgress& p) {
            if (p.source.endsWith("zbig.bin") && p.bytesDone > (1 << 20))
                job.cancel();
        },
        Qt::DirectConnection);
    const biv::FileOpResult r = job.run();
    ASSERT_TRUE(r.aborted);
    for (const auto& [folder, mode] : {std::pair{dst + "pics", 0755}, std::pair{dst + "pics/inner", 0750}}) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
            continue; // removed with the cancel: also right
        EXPECT_EQ(int(st.st_mode & 07777), mode) << folder.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(dst + "pics/inner/b.txt"))
        << QDir(dst + "pics").entryList().join(" ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(dst + "pics/inner/zbig.bin"));
}

// Sizes say the same in the list, the status line and Properties: powers of 1024 with
// KB, MB and GB.
TEST_F(PanelUse, SizesUseOneUnitConvention) {
    writeFile(dir + "sizes/k.bin", QByteArray(75000, 'k'));
    writeFile(dir + "sizes/m.bin", QByteArray(3 << 20, 'm'));
    ASSERT_TRUE(show(left, dir + "sizes/"));
    cFolderModel* m = left->folderView()->model();
    auto listed = [&](const QString& name) {
        return m->data(m->index(m->rowOf(name), cFolderModel::ColSize)).toString();
    };
    EXPECT_EQ(listed("k.bin"), "73.2 KB");
    EXPECT_EQ(listed("m.bin"), "3.0 MB");
    left->SetSelectedFiles("k.bin\r\n");
    EXPECT_TRUE(waitUntil([&] { return statusLine(left)->text().contains("73.2 KB"); }))
        << statusLine(left)->text().toStdString();
    left->SetSelectedFiles("k.bin\r\nm.bin\r\n");
    EXPECT_TRUE(waitUntil([&] { return statusLine(left)->text().contains("(3.1 MB)"); }))
        << statusLine(left)->text().toStdString();
    EXPECT_EQ(SizeText(3 << 20), "3,145,728 bytes (3.0 MB)");
    EXPECT_EQ(SizeText(75000), "75,000 bytes (73.2 KB)");
}

// The click that puts the location menu away (as on the first start, when it drops down
// by itself) still lands where it was aimed, also where the platform drops such clicks
// (X11; emulated here by the attribute that stops Qt's own replay).
TEST_F(PanelUse, ClickThatClosesTheLocationMenuIsNotLost) {
    QDir().mkpath(dir + "l/inner");
    QDir().mkpath(dir + "r/inner");
    ASSERT_TRUE(show(left, dir + "l/inner/"));
    ASSERT_TRUE(show(right, dir + "r/inner/"));
    QWidget* target = left->folderView()->currentView()->viewport();
    target->setAttribute(Qt::WA_NoMouseReplay);
    const QPoint aim = target->mapToGlobal(QPoint(target->width() / 2, target->height() - 10));
    bool menuSeen = false;
    QTimer::singleShot(300, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        menuSeen = menu != nullptr;
        if (menu)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->mapFromGlobal(aim));
    });
    right->OpenDiskView();
    pump(200);
    ASSERT_TRUE(menuSeen);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(left->isAncestorOf(focus)) << focus->objectName().toStdString();
    QTest::keyClick(focus, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return left->SelFolder_URL() == dir + "l/"; }));
    EXPECT_EQ(right->SelFolder_URL(), dir + "r/inner/");
}
