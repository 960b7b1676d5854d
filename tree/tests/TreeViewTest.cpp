/*
 * Drives a BivFolderTreeView through real mouse, keyboard, drag and context-menu events and checks
 * what it reports: the selected folder as path, name, ItemIdList and hierarchy text, the
 * SelectionChanged and UpdatePopmenu signals, and how the nodes follow folders made, renamed,
 * mounted or removed by other programs. The fixture builds a new view for each test and counts
 * both signals in selChanges and popmenus, which tests reset just before the step they check.
 * Nodes are found by their texts from the root with at(), and waitFor()/waitGone() poll until an
 * outside change shows or kOutsideChangeMs runs out. ModalScript answers dialogs and
 * chooseInNextMenu picks a pop-up menu item, each on a 20 ms timer. Both are set up before the
 * event that opens the window, so that their timer is already running while that window is open.
 */
#include "BivFolderTreeView.h"
#include "TreeCore.h"
#include "platform/FileOperation.h"
#include "platform/Namespace.h"
#include "platform/Trash.h"
#include "shell/mmClipFileCopy.h"

#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace biv;
using namespace biv::test;

// PrintTo sits in QString's own namespace so that gtest finds it by argument-dependent lookup and
// prints QString values in failure messages as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The folder of the current TestHome under which every test builds its folders and files.
QString work() {
    return TestHome::current()->work();
}

// Changes made by another program must show within this time.
constexpr int kOutsideChangeMs = 1000;

// Answers the modal windows that come up, one function each, in order. A function
// returns false when the window is not the one it expects yet.
class ModalScript {
public:
    // On each 20 ms tick the active modal window is offered to the first step that remains. A tick
    // does nothing when there is no modal window, when it is the window last answered, or when no
    // steps remain. For {typeName("a/b"), pressFirstButton(), typeName("made")}, the dialog gets
    // "a/b", then the message box is answered, then the same dialog shown again differs from
    // m_last (now the box) and gets "made".
    explicit ModalScript(QList<std::function<bool(QWidget*)>> steps) : m_steps(std::move(steps)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == m_last || m_steps.isEmpty())
                return;
            if (m_steps.first()(w)) {
                m_last = w;
                m_steps.removeFirst();
            }
        });
        m_timer.start();
    }
    // Tests check this right after the command returns, so it proves that every expected window
    // came and was answered.
    bool done() const { return m_steps.isEmpty(); }

private:
    QList<std::function<bool(QWidget*)>> m_steps;
    // A QPointer, so it turns null rather than dangling once the answered window is destroyed.
    QPointer<QWidget> m_last;
    // The timer is a member, so answering stops when the script goes out of scope.
    QTimer m_timer;
};

// Types a name into an input dialog and presses Return.
std::function<bool(QWidget*)> typeName(const QString& name, const char* dialog) {
    // Any other window, or an input dialog with a different objectName, makes the step wait for a
    // later tick. selectAll makes the typed text replace any name already offered in the field.
    return [name, dialog](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        if (!d || d->objectName() != QLatin1String(dialog))
            return false;
        auto* edit = d->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
}

std::function<bool(QWidget*)> pressFirstButton() {
    // Presses the button named cmdButton0 on any message box, whatever its text.
    return [](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        QTest::mouseClick(box->findChild<QPushButton*>("cmdButton0"), Qt::LeftButton);
        return true;
    };
}

// Clicks the menu item with this caption when the next pop-up menu opens.
void chooseInNextMenu(const QString& caption) {
    // The timer is allocated on the heap and keeps polling until a pop-up menu appears. It then
    // either clicks the item or closes the menu, so that the test does not stay inside a menu that
    // is never answered. After that the timer stops and frees itself.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, caption] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* chosen = nullptr;
        // With duplicate captions the last matching action is the one clicked.
        for (QAction* a : menu->actions())
            if (a->text() == caption)
                chosen = a;
        if (chosen)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        else
            menu->close();
        timer->stop();
        // deleteLater rather than delete, because this runs inside the timer's own timeout slot.
        timer->deleteLater();
    });
    timer->start();
}

// Root may read and write anything; drop that for this process so that a locked
// folder is locked.
void dropDacOverride() {
    // Only an effective user id of 0 is changed. When capget fails the capabilities stay as they
    // are, and the result of capset is not checked.
    if (::geteuid() != 0)
        return;
    // Version 3 of the interface uses two 32-bit data words, hence the array of two.
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &hdr, data) != 0)
        return;
    // Each capability is cleared in word cap / 32 at bit cap % 32; a capability numbered 35, for
    // example, would be bit 3 of data[1]. Only the effective set is changed.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    ::syscall(SYS_capset, &hdr, data);
}

// A small tmpfs at dir while the guard lives, when this process may mount.
struct TmpMount {
    QByteArray dir;
    bool ok = false;
    explicit TmpMount(const QString& d) : dir(QFile::encodeName(d)) {
        // ok is true only when mounting worked. The mount hides what was in the folder until it is
        // unmounted, and "size=1m" caps the file system at one mebibyte.
        ok = ::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TmpMount() {
        // MNT_DETACH lets the unmount go through even if something still has the mount point in
        // use.
        if (ok)
            ::umount2(dir.constData(), MNT_DETACH);
    }
};

// A fresh view per test, tall enough (700 pixels) for every node that the small trees create.
class TreeView : public ::testing::Test {
protected:
    void SetUp() override {
        tv = std::make_unique<BivFolderTreeView>();
        tv->resize(420, 700);
        QObject::connect(tv.get(), &BivFolderTreeView::SelectionChanged, [this] { ++selChanges; });
        QObject::connect(tv.get(), &BivFolderTreeView::UpdatePopmenu, [this] { ++popmenus; });
        // An ASSERT in SetUp ends the test before its body when the window did not come up.
        ASSERT_TRUE(showAndWait(tv.get()));
    }
    void TearDown() override { tv.reset(); }

    QTreeWidget* list() const { return tv->GetTv(); }
    // The first top-level item, which the tests use as the root folder's node.
    QTreeWidgetItem* root() const { return list()->topLevelItem(0); }
    // The node reached from the root through these texts; null when there is none now.
    QTreeWidgetItem* at(const QStringList& texts) const {
        // Goes down one level per text, taking the first child whose column 0 equals it. Once a
        // level has no match, cur stays null for all later texts. An empty list gives the root
        // itself.
        QTreeWidgetItem* cur = root();
        for (const QString& t : texts) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; cur && i < cur->childCount() && !next; ++i)
                if (cur->child(i)->text(0) == t)
                    next = cur->child(i);
            cur = next;
        }
        return cur;
    }
    QTreeWidgetItem* waitFor(const QStringList& texts, int ms = kOutsideChangeMs) {
        QTreeWidgetItem* found = nullptr;
        // found is assigned inside the predicate, so on success it holds the node seen on the last
        // poll, and on timeout it is null.
        waitUntil([&] { return (found = at(texts)) != nullptr; }, ms);
        return found;
    }
    bool waitGone(const QStringList& texts, int ms = kOutsideChangeMs) {
        return waitUntil([&] { return at(texts) == nullptr; }, ms);
    }
    QStringList childTexts(QTreeWidgetItem* item) const {
        // A null item gives an empty list. Order is the tree's own, so tests use this to check
        // sorting.
        QStringList out;
        for (int i = 0; item && i < item->childCount(); ++i)
            out << item->child(i)->text(0);
        return out;
    }
    QPoint centre(QTreeWidgetItem* item) const {
        // Scrolling first keeps the point inside the viewport; a node out of view would otherwise
        // give a point that hits some other row or none.
        list()->scrollToItem(item);
        return list()->visualItemRect(item).center();
    }
    void click(QTreeWidgetItem* item) {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centre(item));
    }
    // A right click on the node, then the menu item with that caption.
    void menuCommand(QTreeWidgetItem* item, const QString& caption) {
        // The right click makes the node current as a user's click would. The menu itself comes
        // from the QContextMenuEvent sent afterwards. chooseInNextMenu is set up before that event
        // so its timer is running while the menu is open.
        const QPoint p = centre(item);
        QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, p);
        chooseInNextMenu(caption);
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, list()->viewport()->mapToGlobal(p));
        QApplication::sendEvent(list()->viewport(), &e);
    }

    std::unique_ptr<BivFolderTreeView> tv;
    int selChanges = 0;
    int popmenus = 0;
};

} // namespace

TEST_F(TreeView, ExpandsAndSelectsThroughRealEvents) {
    // "file.txt" is a file and must not become a node; only folders are listed.
    for (const char* d : {"alpha/beta/gamma", "alpha10/sub", "alpha9", "Zeta"})
        QDir().mkpath(work() + '/' + d);
    biv::test::writeFile(work() + "/file.txt", "files are not shown");
    tv->SetRootFolder(work());
    EXPECT_EQ(tv->RootFolder_Path(), work() + '/');
    EXPECT_EQ(tv->RootFolder_Name(), "work");
    EXPECT_TRUE(tv->IsRoot());
    QTreeWidgetItem* alpha = waitFor({"alpha"});
    ASSERT_TRUE(alpha);
    // Digit runs compare by value, so "alpha9" comes before "alpha10". Letter case does not decide
    // the order either, since "Zeta" comes last; a plain byte order would put "Zeta" first and
    // "alpha10" before "alpha9".
    EXPECT_EQ(childTexts(root()), (QStringList{"alpha", "alpha9", "alpha10", "Zeta"}));
    // Children are read on first expansion only; the expander shows where there are some.
    EXPECT_EQ(alpha->childCount(), 0);
    EXPECT_EQ(alpha->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(at({"Zeta"})->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    // Reset here so that only the clicks and keys below are counted.
    selChanges = 0;
    click(alpha);
    EXPECT_EQ(selChanges, 1);
    EXPECT_EQ(tv->SelFolder_Path(), work() + "/alpha/");
    EXPECT_EQ(tv->SelFolder_Name(), "alpha");
    EXPECT_EQ(tv->SelFolder_Pidl(), Namespace::fromPath(work() + "/alpha"));
    // The hierarchy text is the namespace path with a final backslash, just as the path keeps a
    // final slash.
    EXPECT_EQ(tv->SelFolder_Hier(), Namespace::namespacePath(work() + "/alpha") + '\\');
    EXPECT_TRUE(tv->SelFolder_Attr() & ItemAttr::Folder);
    EXPECT_EQ(tv->ParentPidl(), Namespace::fromPath(work()));
    EXPECT_FALSE(tv->IsRoot());
    EXPECT_FALSE(tv->SelSmallIcon().isNull());

    // Right expands the current node, which reads its children for the first time.
    QTest::keyClick(list(), Qt::Key_Right);
    QTreeWidgetItem* beta = waitFor({"alpha", "beta"});
    ASSERT_TRUE(beta);
    // Down moves from "alpha" to its first child, "beta", and counts as the second selection
    // change.
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(selChanges, 2);
    EXPECT_EQ(tv->SelFolder_Name(), "beta");

    // The expander opens a node without selecting it.
    const QRect r = list()->visualItemRect(beta);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      QPoint(r.left() - list()->indentation() / 2, r.center().y()));
    EXPECT_TRUE(waitFor({"alpha", "beta", "gamma"}));
    EXPECT_EQ(tv->SelFolder_Name(), "beta");

    // A double click below the nodes goes up one level.
    biv::test::doubleClick(list()->viewport(), QPoint(20, list()->viewport()->height() - 4));
    EXPECT_EQ(tv->SelFolder_Name(), "alpha");
    EXPECT_EQ(selChanges, 3);
    // GoToParent returns true while there is a level above and false at the root.
    EXPECT_TRUE(tv->GoToParent());
    EXPECT_TRUE(tv->IsRoot());
    EXPECT_FALSE(tv->GoToParent());

    // Not acting for the user: an expansion reads nothing and a move is not reported.
    tv->m_bSelChange = false;
    list()->expandItem(at({"alpha10"}));
    pump(300);
    EXPECT_EQ(at({"alpha10"})->childCount(), 0);
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(selChanges, 4);
    EXPECT_TRUE(tv->IsRoot());
}

TEST_F(TreeView, FollowsFoldersMadeRenamedAndRemovedOutside) {
    // The expected order ".hidden" before "beta" shows that hidden folders are listed and sorted
    // among the others.
    QDir().mkpath(work() + "/alpha/beta");
    tv->SetRootFolder(work());
    ASSERT_TRUE(waitFor({"alpha"}));
    ASSERT_FALSE(tv->SetSelFolder(work() + "/alpha/beta").isNull());

    ASSERT_TRUE(QDir().mkdir(work() + "/new one"));
    EXPECT_TRUE(waitFor({"new one"}));
    ASSERT_TRUE(QDir().mkdir(work() + "/alpha/.hidden"));
    EXPECT_TRUE(waitFor({"alpha", ".hidden"}));
    EXPECT_EQ(childTexts(at({"alpha"})), (QStringList{".hidden", "beta"}));

    // ::rename changes the name in one step, and the tree must show the new name and drop the old
    // one.
    ASSERT_EQ(::rename(QFile::encodeName(work() + "/new one").constData(),
                       QFile::encodeName(work() + "/renamed").constData()),
              0);
    EXPECT_TRUE(waitFor({"renamed"}));
    EXPECT_TRUE(waitGone({"new one"}));

    // While a node is closed nothing watches it: it is read again when opened.
    QTest::keyClick(list(), Qt::Key_Left); // "beta" is current: up to "alpha"
    QTest::keyClick(list(), Qt::Key_Left); // and close it
    ASSERT_FALSE(at({"alpha"})->isExpanded());
    ASSERT_TRUE(QDir().mkdir(work() + "/alpha/while closed"));
    // The pause gives a watcher time to act if one wrongly still watched the closed node. The
    // folder must then be found only when the node is opened again.
    pump(300);
    QTest::keyClick(list(), Qt::Key_Right);
    EXPECT_TRUE(waitFor({"alpha", "while closed"}));

    // A folder made by the program's own engine inside a closed node gives it an expander.
    ASSERT_EQ(at({"renamed"})->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    // makeFolder returns 0 on success; "renamed" has never been opened, yet its expander must
    // appear.
    ASSERT_EQ(makeFolder(work() + "/renamed/inner"), 0);
    EXPECT_TRUE(
        waitUntil([&] { return at({"renamed"})->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator; },
                  kOutsideChangeMs));

    // The selected folder goes away: the deepest folder left is selected and reported.
    selChanges = 0;
    // Removing "alpha" takes the selected "beta" with it. Exactly one SelectionChanged must
    // follow, for the root.
    ASSERT_TRUE(QDir(work() + "/alpha").removeRecursively());
    EXPECT_TRUE(waitGone({"alpha"}));
    EXPECT_TRUE(waitUntil([&] { return tv->SelFolder_Path() == work() + '/'; }, kOutsideChangeMs));
    EXPECT_EQ(list()->currentItem(), root());
    EXPECT_EQ(selChanges, 1);
}

// Folders made and removed above the rows shown do not move them: the row under the pointer
// stays the one the user is about to click.
TEST_F(TreeView, RowsShownStayPutWhileFoldersAboveComeAndGo) {
    // Names f00 to f79, padded to two digits, so that the sorted order matches the order made.
    for (int i = 0; i < 80; ++i)
        QDir().mkpath(work() + QString("/f%1").arg(i, 2, 10, QChar('0')));
    // A short window so that the list scrolls and rows above "f50" are out of view.
    tv->resize(420, 240);
    tv->SetRootFolder(work());
    ASSERT_TRUE(waitFor({"f79"}));
    pump(50);
    list()->scrollToItem(at({"f50"}), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(list()->itemAt(QPoint(0, 0)), at({"f50"}));
    // The row's place is what must hold; its width follows the column, which may be re-fitted.
    const int before = list()->visualItemRect(at({"f60"})).top();
    // "e1" to "e3" sort before "f00" and "f10" is above "f50", so every change lands above the
    // rows shown.
    for (const char* name : {"e1", "e2", "e3"})
        ASSERT_TRUE(QDir().mkdir(work() + "/" + name));
    ASSERT_TRUE(QDir().rmdir(work() + "/f10"));
    ASSERT_TRUE(waitFor({"e3"}));
    ASSERT_TRUE(waitGone({"f10"}));
    pump(50);
    EXPECT_EQ(list()->itemAt(QPoint(0, 0)), at({"f50"}));
    EXPECT_EQ(list()->visualItemRect(at({"f60"})).top(), before);
}

// Files dropped on a folder's node land in that folder: copied, or moved with Shift; a
// folder dropped on itself or on its own subfolder is refused.
TEST_F(TreeView, FilesDroppedOnANodeAreCopiedOrMovedThere) {
    writeFile(work() + "/src/a.txt", "AAA");
    writeFile(work() + "/src/b.txt", "BBB");
    QDir().mkpath(work() + "/dst/inner");
    tv->SetRootFolder(work());
    ASSERT_FALSE(tv->SetSelFolder(work() + "/dst/inner").isNull());
    QTreeWidgetItem* dst = waitFor({"dst"});
    QTreeWidgetItem* inner = waitFor({"dst", "inner"});
    ASSERT_TRUE(dst && inner);
    // Sends enter, move and drop in the order a real drag gives them, with Copy and Move both
    // offered. It returns IgnoreAction when any of the three is refused, and otherwise the action
    // the view chose.
    const auto drop = [&](const QStringList& files, QTreeWidgetItem* on, Qt::KeyboardModifiers mods) {
        std::unique_ptr<QMimeData> data(mmClipFileCopy::MakeFileListData(files, false));
        const QPoint at = centre(on);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(list()->viewport(), &enter);
        QDragMoveEvent move(at, offered, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(list()->viewport(), &move);
        if (!enter.isAccepted() || !move.isAccepted())
            return Qt::IgnoreAction;
        QDropEvent dropped(at, offered, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(list()->viewport(), &dropped);
        return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    };
    // Without a modifier the file is copied and the source remains.
    EXPECT_EQ(drop({work() + "/src/a.txt"}, dst, Qt::NoModifier), Qt::CopyAction);
    EXPECT_TRUE(waitUntil([&] { return readFile(work() + "/dst/a.txt") == "AAA"; }));
    EXPECT_TRUE(QFileInfo::exists(work() + "/src/a.txt"));
    // With Shift the file is moved, so the source goes away.
    EXPECT_EQ(drop({work() + "/src/b.txt"}, inner, Qt::ShiftModifier), Qt::MoveAction);
    EXPECT_TRUE(waitUntil([&] { return readFile(work() + "/dst/inner/b.txt") == "BBB"; }));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(work() + "/src/b.txt"); }));

    // Refused: a folder onto itself, onto its own subfolder, and a file onto the folder that
    // already holds it.
    EXPECT_EQ(drop({work() + "/dst"}, dst, Qt::ShiftModifier), Qt::IgnoreAction);
    EXPECT_EQ(drop({work() + "/dst"}, inner, Qt::ShiftModifier), Qt::IgnoreAction);
    EXPECT_EQ(drop({work() + "/dst/a.txt"}, dst, Qt::NoModifier), Qt::IgnoreAction);
    // After a pause, "inner" must still hold only "b.txt", so the refused drops wrote nothing into
    // it.
    pump(200);
    EXPECT_EQ(QDir(work() + "/dst/inner").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"b.txt"});
}

TEST_F(TreeView, GoesToChildrenAndRereadsOnTheHostsNotice) {
    QDir().mkpath(work() + "/a");
    tv->SetRootFolder(work());
    ASSERT_FALSE(tv->SetSelFolder(work() + "/a").isNull());
    // Made while "a" is closed, so nothing watches it.
    QDir().mkpath(work() + "/a/late");
    // GoToChild reads the folder itself, so it finds "late" even though no watcher saw it made. A
    // name not there returns false and leaves the selection as it was.
    EXPECT_TRUE(tv->GoToChild("late"));
    EXPECT_EQ(tv->SelFolder_Path(), work() + "/a/late/");
    EXPECT_FALSE(tv->GoToChild("none"));
    EXPECT_EQ(tv->SelFolder_Name(), "late");
    EXPECT_TRUE(tv->GoToParent());
    EXPECT_EQ(tv->SelFolder_Name(), "a");

    list()->collapseItem(at({"a"}));
    QDir().mkpath(work() + "/a/later");
    // ShellNotify returns 0 here and rereads the collapsed folder, so "later" is shown without any
    // expansion.
    EXPECT_EQ(tv->ShellNotify(tv->SelFolder_Pidl()), 0);
    EXPECT_TRUE(waitFor({"a", "later"}));
}

TEST_F(TreeView, HierarchyTextsRoundTripWithPaths) {
    QDir().mkpath(work() + "/a b/c");
    // The C++ literal holds a single backslash, so the folder name contains the hierarchy
    // separator and must still round-trip.
    QDir().mkpath(work() + "/we\\ird/x");
    EXPECT_TRUE(tv->IsRoot());
    EXPECT_EQ(tv->RootFolder_Hier(), "Desktop\\");
    EXPECT_EQ(tv->RootFolder_Pidl(), ItemIdList::desktop());

    for (const QString& path :
         {work() + "/a b/c", work() + "/we\\ird/x", work(), QString("/"), QDir::homePath()}) {
        const ItemIdList pidl = tv->SetSelFolder(path);
        ASSERT_FALSE(pidl.isNull()) << path.toStdString();
        EXPECT_EQ(pidl, Namespace::fromPath(path));
        // Only "/" keeps its path unchanged; every other path gains a final slash.
        EXPECT_EQ(tv->SelFolder_Path(), path == "/" ? path : path + '/');
        const QString hier = tv->SelFolder_Hier();
        EXPECT_EQ(tree::stripHierSeparator(hier), tree::stripHierSeparator(Namespace::namespacePath(path)));
        // Each hierarchy text is tried with and without its final separator, each time starting
        // from the Desktop.
        for (const QString& h : {hier, tree::stripHierSeparator(hier)}) {
            tv->SetSelFolder(ItemIdList::desktop());
            EXPECT_EQ(tv->SetSelFolderByHier(h), pidl) << h.toStdString();
            EXPECT_EQ(tv->SelFolder_Pidl(), pidl);
        }
    }
    // The root by its own text, with or without the final "\".
    for (const char* rootText : {"Desktop", "Desktop\\"}) {
        tv->SetSelFolder(work());
        EXPECT_EQ(tv->SetSelFolderByHier(rootText), ItemIdList::desktop());
        EXPECT_TRUE(tv->IsRoot());
    }
    // Below Home the same folder has a place of its own.
    QString underHome = "Desktop\\Home\\" + QDir(QDir::homePath()).relativeFilePath(work() + "/a b/c");
    EXPECT_FALSE(tv->SetSelFolderByHier(underHome.replace('/', '\\')).isNull());
    EXPECT_EQ(tv->SelFolder_Path(), work() + "/a b/c/");

    // A later part that does not match selects the deepest folder matched.
    const ItemIdList ab = tv->SetSelFolder(work() + "/a b");
    // Parts after "a b" that match nothing still select "a b" and return its list.
    EXPECT_EQ(tv->SetSelFolderByHier(tv->SelFolder_Hier() + "missing\\deeper\\"), ab);
    EXPECT_EQ(tv->SelFolder_Pidl(), ab);
    // Nothing to select: the selection stays.
    EXPECT_TRUE(tv->SetSelFolder(work() + "/nothing").isNull());
    EXPECT_TRUE(tv->SetSelFolderByHier("Desktop\\Nowhere\\x").isNull());
    EXPECT_TRUE(tv->SetSelFolderByHier("Elsewhere\\x").isNull());
    EXPECT_EQ(tv->SelFolder_Pidl(), ab);

    // Lists handed out are values: they outlive every node of the tree.
    static_assert(std::is_copy_constructible_v<ItemIdList> && !std::is_pointer_v<ItemIdList>);
    // The data is taken before Terminate, so the checks below show that it and the list ab stay
    // usable after every node is gone.
    const QHash<QString, cPidl> data = tv->ColItemData();
    ASSERT_FALSE(data.isEmpty());
    tv->Terminate();
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    // While terminated, nothing can be selected until Activate is called.
    EXPECT_TRUE(tv->SetSelFolder(work()).isNull());
    EXPECT_EQ(Namespace::pathOf(ab), work() + "/a b");
    for (const cPidl& d : data)
        EXPECT_EQ(d.pidlFq.last(), d.pidlFq.isDesktop() ? ItemIdList() : d.PidlRel);
    tv->Activate();
    EXPECT_EQ(tv->SetSelFolder(work() + "/a b"), ab);
}

TEST_F(TreeView, AMountUnderAWatchedFolderIsAnnounced) {
    const QString point = work() + "/w/point";
    QDir().mkpath(point + "/under");
    tv->SetRootFolder(work());
    // "point" shows an expander because of its subfolder "under".
    ASSERT_FALSE(tv->SetSelFolder(point).isNull()); // opens "w", which is watched from then on
    ASSERT_EQ(at({"w", "point"})->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    popmenus = 0;
    {
        TmpMount m(point);
        // GTEST_SKIP returns from the test; m is destroyed on the way out, which unmounts only
        // when the mount worked.
        if (!m.ok)
            GTEST_SKIP() << "mounting is not permitted here";
        // Mounting must raise UpdatePopmenu, with up to 8 seconds allowed for the notice.
        EXPECT_TRUE(waitUntil([&] { return popmenus > 0; }, 8000));
        // The empty file system now shown at the mount point has no sub-folders.
        EXPECT_TRUE(waitUntil(
            [&] {
                return at({"w", "point"})->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicator;
            },
            kOutsideChangeMs));
        popmenus = 0;
    }
    // The block has ended, so the mount is gone: a second notice must come and "under" shows
    // again.
    EXPECT_TRUE(waitUntil([&] { return popmenus > 0; }, 8000));
    EXPECT_TRUE(waitUntil(
        [&] {
            return at({"w", "point"})->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
        },
        kOutsideChangeMs));
}

TEST_F(TreeView, ChangesInTheTrashAreNotFollowedButDrivesStillRebuildMenus) {
    const QString files = Trash::homeTrash() + "/files";
    QDir().mkpath(files + "/old");
    QDir().mkpath(work() + "/shown");
    // Home as the root keeps busy system folders out of this tree.
    tv->SetRootFolder(QDir::homePath());
    // Selecting the Trash folder opens the nodes on the way to it, then the selection moves to
    // "shown".
    tv->SetSelFolder(files);
    tv->SetSelFolder(work() + "/shown");
    ASSERT_TRUE(tv->pendingRefresh().isEmpty());
    // OnShellChange is called directly, so nothing depends on real notices arriving.
    tv->OnShellChange({ChangeKind::UpdateDir, files, {}});
    tv->OnShellChange({ChangeKind::MkDir, files + "/old/x", {}});
    EXPECT_TRUE(tv->pendingRefresh().isEmpty());
    EXPECT_EQ(popmenus, 0);
    // A drive change under the Trash still raises UpdatePopmenu exactly once and still queues
    // nothing.
    tv->OnShellChange({ChangeKind::DriveAdd, files + "/old", {}});
    EXPECT_EQ(popmenus, 1);
    EXPECT_TRUE(tv->pendingRefresh().isEmpty());
    // Outside the Trash the same kind of change is queued.
    tv->OnShellChange({ChangeKind::MkDir, work() + "/shown/x", {}});
    // The queue is keyed by hierarchy text without its final separator; the key here is the text
    // of "shown", the folder that changed.
    EXPECT_TRUE(tv->pendingRefresh().contains(tree::stripHierSeparator(tv->SelFolder_Hier())));
}

TEST_F(TreeView, ALockedFolderIsNeitherListedNorReportedOnClick) {
    // Without this, root could still read the folder that chmod 0 locks below.
    dropDacOverride();
    QDir().mkpath(work() + "/locked/inside");
    QDir().mkpath(work() + "/open");
    ASSERT_EQ(::chmod(QFile::encodeName(work() + "/locked").constData(), 0), 0);
    tv->SetRootFolder(work());
    QTreeWidgetItem* locked = waitFor({"locked"});
    ASSERT_TRUE(locked && waitFor({"open"}));
    // Neither the click on the locked node nor any earlier step may count; only the later click on
    // "open" does.
    selChanges = 0;
    click(locked);
    EXPECT_EQ(selChanges, 0);
    EXPECT_TRUE(tv->IsRoot());
    EXPECT_TRUE(tv->m_bSelChange); // only while the button is down
    click(at({"open"}));
    EXPECT_EQ(selChanges, 1);
    EXPECT_EQ(tv->SelFolder_Name(), "open");
}

TEST_F(TreeView, NodeMenuMakesRenamesAndTrashesFolders) {
    QDir().mkpath(work() + "/alpha");
    tv->SetRootFolder(work());
    ASSERT_TRUE(waitFor({"alpha"}));
    tv->SetSelFolder(work() + "/alpha");
    selChanges = 0;

    // A bad name is refused with a message and asked again.
    {
        // Each script lives only within its braces, so its timer stops before the next command.
        ModalScript script(
            {typeName("a/b", "fNewFolder"), pressFirstButton(), typeName("made", "fNewFolder")});
        menuCommand(at({"alpha"}), "&New Folder...");
        // done() is checked right after menuCommand with no wait, so every dialog must have been
        // answered while the context-menu event was being handled.
        EXPECT_TRUE(script.done());
    }
    // "a/b" is refused, so neither "a" nor any other part of it is made.
    EXPECT_FALSE(QFileInfo::exists(work() + "/alpha/a"));
    EXPECT_TRUE(QFileInfo(work() + "/alpha/made").isDir());
    ASSERT_TRUE(at({"alpha", "made"}));
    // The folder made becomes the selection, with one SelectionChanged.
    EXPECT_EQ(tv->SelFolder_Path(), work() + "/alpha/made/");
    EXPECT_EQ(selChanges, 1);

    {
        ModalScript script({typeName("renamed", "fRename")});
        menuCommand(at({"alpha", "made"}), "&Rename...");
        EXPECT_TRUE(script.done());
    }
    EXPECT_TRUE(QFileInfo(work() + "/alpha/renamed").isDir());
    // The node is renamed in place: the old text is gone at once.
    EXPECT_FALSE(at({"alpha", "made"}));
    EXPECT_TRUE(at({"alpha", "renamed"}));
    EXPECT_EQ(tv->SelFolder_Path(), work() + "/alpha/renamed/");

    // A name already taken: the error is shown and nothing changes.
    QDir().mkpath(work() + "/alpha/taken");
    {
        // The error box for the name already taken is answered, and both folders must still exist.
        ModalScript script({typeName("taken", "fRename"), pressFirstButton()});
        menuCommand(at({"alpha", "renamed"}), "&Rename...");
        EXPECT_TRUE(script.done());
    }
    EXPECT_TRUE(QFileInfo(work() + "/alpha/renamed").isDir());
    EXPECT_TRUE(QFileInfo(work() + "/alpha/taken").isDir());

    // Moving to the Trash needs no dialog. Afterwards the folder is in the home Trash's "files",
    // its node is gone and its parent is selected.
    menuCommand(at({"alpha", "renamed"}), "Move to T&rash");
    EXPECT_FALSE(QFileInfo::exists(work() + "/alpha/renamed"));
    EXPECT_TRUE(QFileInfo(Trash::homeTrash() + "/files/renamed").isDir());
    EXPECT_FALSE(at({"alpha", "renamed"}));
    EXPECT_EQ(tv->SelFolder_Path(), work() + "/alpha/");
}

TEST_F(TreeView, MenuKeysOpenTheMenuOfTheCurrentNode) {
    for (const char* d : {"alpha", "beta", "gamma"})
        QDir().mkpath(work() + "/" + d);
    tv->SetRootFolder(work());
    ASSERT_TRUE(waitFor({"gamma"}));
    // The Menu key reaches the list as a keyboard menu request; Shift+F10 as the key itself.
    const std::function<void()> menuKey = [this] {
        QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(), list()->viewport()->mapToGlobal(QPoint()));
        QApplication::sendEvent(list()->viewport(), &e);
    };
    const std::function<void()> shiftF10 = [this] {
        QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
    };
    const std::function<void()> f10 = [this] { QTest::keyClick(list(), Qt::Key_F10); };
    struct Case {
        const char* key;
        const std::function<void()>* press;
        // Reached through a pointer so that all three cases can share one array of lambdas.
        const char* made; // the folder made through the menu; null when no menu may open
    } cases[] = {
        {"Menu", &menuKey, "by-menu"}, {"Shift+F10", &shiftF10, "by-shift-f10"}, {"F10", &f10, nullptr}};
    for (const Case& c : cases) {
        // Clicking "beta" each time makes it both the current node and the selected folder, so the
        // menu must open for it.
        click(at({"beta"})); // a folder made through the menu becomes the selection
        ASSERT_EQ(tv->SelFolder_Path(), work() + "/beta/");
        QString menuName;
        QPoint menuAt;
        // Records the name and position of the first pop-up menu seen, and stops there; it is
        // deleted once the pause ends.
        auto* watch = new QTimer;
        watch->setInterval(20);
        QObject::connect(watch, &QTimer::timeout, [&, watch] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            menuName = menu->objectName();
            menuAt = menu->pos();
            watch->stop();
        });
        watch->start();
        if (c.made)
            chooseInNextMenu("&New Folder...");
        // For F10 the script waits for a dialog that must not come; an empty name is typed only if
        // one does.
        ModalScript script({typeName(c.made ? c.made : "", "fNewFolder")});
        (*c.press)();
        pump(300);
        delete watch;
        if (!c.made) {
            EXPECT_TRUE(menuName.isEmpty()) << c.key;
            continue;
        }
        EXPECT_EQ(menuName, "mnuTreeNode") << c.key;
        // At the node, not where the mouse happens to be.
        const QRect node = list()->visualItemRect(at({"beta"}));
        // The menu opens at the node's bottom-left corner in global coordinates.
        EXPECT_EQ(menuAt, list()->viewport()->mapToGlobal(node.bottomLeft())) << c.key;
        EXPECT_TRUE(waitUntil([&] { return QFileInfo(work() + "/beta/" + c.made).isDir(); })) << c.key;
        // The folder is made in "beta", the node whose menu opened, and not in "alpha".
        EXPECT_FALSE(QFileInfo::exists(work() + "/alpha/" + c.made));
    }
}

TEST_F(TreeView, NodeMenuOpensTerminalFileManagerAndProperties) {
    QDir().mkpath(work() + "/alpha/sub");
    biv::test::writeFile(work() + "/alpha/sub/data", QByteArray(3000, 'x'));
    // Stand-ins for the terminal and the desktop's opener record where they were started.
    const QString bin = work() + "/bin";
    for (const char* prog : {"term", "xdg-open"}) {
        // Each script writes its working folder and then each argument, one per line, to a .tmp
        // file, then renames it to .out. The test therefore never reads a half-written result.
        biv::test::writeFile(bin + '/' + prog,
                             QByteArray("#!/bin/sh\n{ pwd; for a; do echo \"$a\"; done; } > \"$0.tmp\" && ") +
                                 "mv \"$0.tmp\" \"$0.out\"\n");
        QFile::setPermissions(bin + '/' + prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // TERMINAL names the terminal to start, and putting bin first on PATH makes its "xdg-open" the
    // one found.
    qputenv("TERMINAL", (bin + "/term").toUtf8());
    qputenv("PATH", (bin + ':' + qEnvironmentVariable("PATH")).toUtf8());
    tv->SetRootFolder(work());
    ASSERT_TRUE(waitFor({"alpha"}));

    menuCommand(at({"alpha"}), "Open in &Terminal");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(bin + "/term.out"); }));
    // The terminal is started in the folder and given no arguments.
    EXPECT_EQ(readFile(bin + "/term.out"), (work() + "/alpha\n").toUtf8());

    menuCommand(at({"alpha"}), "&Open");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(bin + "/xdg-open.out"); }));
    // The opener's last argument is the folder's path.
    EXPECT_TRUE(readFile(bin + "/xdg-open.out").endsWith((work() + "/alpha\n").toUtf8()));

    menuCommand(at({"alpha"}), "P&roperties");
    QWidget* props = nullptr;
    // The Properties window is found as a visible top-level widget named fProperties.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "fProperties" && w->isVisible())
                props = w;
        return props != nullptr;
    }));
    EXPECT_EQ(props->findChild<QLabel*>("lblName")->text(), "alpha");
    EXPECT_TRUE(waitUntil([&] {
        const QString size = props->findChild<QLabel*>("lblSize")->text();
        // The total counts "sub" and "data". The byte count is accepted with or without a
        // thousands separator, since the locale decides that.
        return size.contains("1 files, 1 folders") &&
               (size.contains("3,000 bytes") || size.contains("3000 bytes"));
    }));
    props->close();

    // The Desktop itself has no menu.
    tv->SetRootFolder(ItemIdList::desktop());
    const QPoint p = centre(root());
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, list()->viewport()->mapToGlobal(p));
    bool shown = false;
    // Closes any pop-up still open after 300 ms, so that the test ends either way, and records
    // that one was shown.
    QTimer::singleShot(300, [&] {
        if (QWidget* w = QApplication::activePopupWidget()) {
            shown = true;
            w->close();
        }
    });
    QApplication::sendEvent(list()->viewport(), &e);
    pump(400);
    EXPECT_FALSE(shown);
}
