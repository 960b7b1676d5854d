// Two real panels next to a FUSE file system whose calls hang until the test lets them
// go: every user action near it keeps the window answering (the longest gap between the
// ticks of a 10 ms timer, less waits for a free core, stays under 100 ms), the hanging
// folder is said to be loading, then unavailable, the other panel keeps listing, and the
// program ends without waiting.
#include "BivFolderBrowser.h"
#include "BivFolderTreeView.h"
#include "FolderView.h"
#include "PanelAddressBox.h"
#include "testsupport/FuseFixture.h"
#include "testsupport/StallMeter.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace biv::test;

namespace {

constexpr int kMaxStallMs = 100;
const char* const kChildMount = "BIV_SLOWMOUNT_CHILD";

class SlowMount : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = FuseFixture::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << "FUSE cannot be used here: " << why.toStdString();
        home = QDir::homePath();
        stuck = home + "/stuck";
        FuseFixture::Options o;
        o.blocked = true;
        ASSERT_TRUE(fs.mount(stuck, o)) << fs.error().toStdString();
        local = TestHome::current()->work() + "/local/";
        for (const char* name : {"one.txt", "two.txt", "inner/three.txt"})
            ASSERT_TRUE(writeFile(local + name, "x"));
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        left = new BivFolderBrowser(window.get());
        right = new BivFolderBrowser(window.get());
        layout->addWidget(left);
        layout->addWidget(right);
        window->resize(1000, 700);
        ASSERT_TRUE(showAndWait(window.get()));
    }
    void TearDown() override {
        window.reset();
        fs.unmount();
    }
    // Types text one key at a time, letting events run between the keys as they do
    // for a user.
    void typeSlowly(BivFolderBrowser* p, const QString& text) {
        auto* box = child<QComboBox>(p, "cmbURL");
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        for (const QChar c : text) {
            QTest::keyClicks(box, QString(c));
            pump(5);
        }
    }
    static QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& text) {
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == text)
                return parent->child(i);
        return nullptr;
    }

    FuseFixture fs;
    QString home, stuck, local;
    std::unique_ptr<QWidget> window;
    BivFolderBrowser* left = nullptr;
    BivFolderBrowser* right = nullptr;
};

} // namespace

TEST_F(SlowMount, EveryActionNearAHangingMountKeepsTheWindowAnswering) {
    // Each panel lists a plain folder first, so that what a first listing loads once (file
    // types, icons) is not counted against the steps near the mount.
    left->NavigateTV(local);
    ASSERT_TRUE(waitUntil([&] { return left->folderView()->model()->rowCount() == 3; }));
    right->NavigateTV(local + "inner");
    ASSERT_TRUE(waitUntil([&] { return right->folderView()->model()->rowCount() == 1; }));
    pump(50);
    StallMeter stalls;

    stalls.at("next to it");
    // Next to it: the folder that holds the mount lists, the mount among its folders.
    left->NavigateTV(home);
    ASSERT_TRUE(waitUntil([&] { return !left->folderView()->isLoading(); }));
    cFolderModel* model = left->folderView()->model();
    const int stuckRow = model->rowOf("stuck");
    ASSERT_GE(stuckRow, 0);
    EXPECT_TRUE(model->data(model->index(stuckRow, cFolderModel::ColModified)).toString().isEmpty());

    stalls.at("into it");
    // Into it, as a user opens it: the panel goes there and says it is loading, then that
    // it is unavailable.
    QAbstractItemView* list = left->folderView()->currentView();
    list->setFocus();
    list->setCurrentIndex(left->folderView()->model()->index(left->folderView()->model()->rowOf("stuck"), 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(left->SelFolder_URL(), stuck + "/");
    EXPECT_TRUE(waitUntil([&] { return left->statusText().startsWith("LOADING"); }, 2000))
        << left->statusText().toStdString();
    EXPECT_TRUE(left->statusText().contains(stuck.toUpper())) << left->statusText().toStdString();

    stalls.at("the other panel");
    // The other panel keeps listing meanwhile, twice.
    right->NavigateTV(local);
    ASSERT_TRUE(waitUntil([&] { return right->folderView()->model()->rowCount() == 3; }));
    right->NavigateTV(local + "inner");
    ASSERT_TRUE(waitUntil([&] { return right->folderView()->model()->rowCount() == 1; }));

    EXPECT_TRUE(waitUntil([&] { return left->statusText().contains("IS CURRENTLY UNAVAILABLE"); }, 6000))
        << left->statusText().toStdString();
    EXPECT_EQ(left->statusText(), "'" + stuck.toUpper() + "/' IS CURRENTLY UNAVAILABLE !!!");

    stalls.at("the tree");
    // The tree opened over it: Home, then the mount in it.
    left->OpenTreeView();
    BivFolderTreeView* tree = left->tree();
    QTreeWidget* tv = tree->GetTv();
    QTreeWidgetItem* homeNode = childNamed(tv->topLevelItem(0), "Home");
    ASSERT_NE(homeNode, nullptr);
    homeNode->setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return childNamed(homeNode, "stuck") != nullptr; }));
    QTreeWidgetItem* stuckNode = childNamed(homeNode, "stuck");
    tv->scrollToItem(stuckNode);
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualItemRect(stuckNode).center());
    stuckNode->setExpanded(true);
    pump(200);
    EXPECT_EQ(stuckNode->childCount(), 0);

    stalls.at("typing its path");
    // Its path typed in the address box, with completions asked at every key.
    typeSlowly(left, stuck + "/su");
    auto* box = child<cAddressBox>(left, "cmbURL");
    pump(100);
    EXPECT_TRUE(box->isReading()); // the read of the hanging folder is still out

    stalls.at("selecting by path");
    // Selected by path through it: the tree stops at the deepest folder it reached, the
    // mount itself.
    const biv::ItemIdList got = tree->SetSelFolder(stuck + "/sub/deeper");
    EXPECT_FALSE(got.isNull());
    EXPECT_EQ(tree->SelFolder_Path(), stuck + "/");
    stalls.at("entering a folder in it");
    // And a folder in it typed and entered: loading, then unavailable.
    QTest::keyClicks(box, "b");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(left->statusText().startsWith("LOADING")) << left->statusText().toStdString();
    pump(50);

    // The same panel, with listings of the hanging folder still out, lists another folder.
    stalls.at("the same panel elsewhere");
    left->NavigateTV(local);
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->model()->rowCount() == 3; }));
    EXPECT_EQ(left->SelFolder_URL(), local);

    const qint64 longest = stalls.longestMs();
    RecordProperty("longest_stall_ms", int(longest));
    std::printf("longest event-loop stall: %lld ms (%s), %lld ms by the wall clock\n",
                static_cast<long long>(longest), stalls.where().c_str(),
                static_cast<long long>(stalls.longestWallMs()));
    EXPECT_LT(longest, kMaxStallMs) << stalls.where();

    // Once the file system answers, the same folder lists.
    fs.release();
    left->NavigateTV(stuck + "/sub");
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->model()->rowCount() == 2; }, 10000))
        << left->statusText().toStdString();
    EXPECT_EQ(left->SelFolder_URL(), stuck + "/sub/");
}

TEST_F(SlowMount, ClosingThePanelsWhileListingsHangReturnsAtOnce) {
    left->OpenTreeView();
    left->NavigateTV(stuck);
    right->NavigateTV(stuck + "/sub");
    typeSlowly(right, stuck + "/big/f");
    pump(300);
    ASSERT_TRUE(left->folderView()->isLoading());
    StallMeter stalls;
    stalls.at("closing");
    QElapsedTimer t;
    t.start();
    window.reset();
    EXPECT_LT(t.elapsed(), kMaxStallMs);
    // What the hanging calls bring back when they come goes nowhere.
    stalls.at("late answers");
    fs.release();
    pump(500);
    EXPECT_LT(stalls.longestMs(), kMaxStallMs) << stalls.where();
}

// Run as a program of its own by the test below: goes into the hanging mount, then ends.
TEST(SlowMountChild, GoesIntoTheMountAndEnds) {
    const QString mount = qEnvironmentVariable(kChildMount);
    if (mount.isEmpty())
        GTEST_SKIP() << "run by ProgramEndsWithoutWaitingForAHangingListing";
    auto* panel = new BivFolderBrowser;
    panel->resize(600, 500);
    panel->show();
    panel->OpenTreeView();
    panel->NavigateTV(mount + "/sub");
    panel->NavigateTV(mount);
    ASSERT_TRUE(waitUntil([&] { return panel->statusText().startsWith("LOADING"); }, 3000));
    std::fputs("inside\n", stdout);
    std::fflush(stdout);
    delete panel;
}

TEST_F(SlowMount, ProgramEndsWithoutWaitingForAHangingListing) {
    window.reset();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildMount, stuck);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SlowMountChild.GoesIntoTheMountAndEnds"});
    ASSERT_TRUE(child.waitForStarted());
    QString out;
    ASSERT_TRUE(waitUntil(
        [&] {
            out += QString::fromUtf8(child.readAll());
            return out.contains("inside");
        },
        15000))
        << out.toStdString();
    // The program ends at once: all that is left is a thread the kernel holds in a call the
    // file system has not answered (the process is a zombie until it does), not the program
    // waiting for it.
    const QString stat = QString("/proc/%1/stat").arg(child.processId());
    auto ended = [&] {
        if (child.state() == QProcess::NotRunning)
            return true;
        QFile f(stat);
        if (!f.open(QIODevice::ReadOnly))
            return true;
        const QByteArray s = f.readAll();
        return s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
    };
    EXPECT_TRUE(waitUntil(ended, 3000));
    EXPECT_TRUE(FuseFixture::isMounted(stuck)); // it never answered meanwhile
    fs.release();
    ASSERT_TRUE(child.waitForFinished(15000));
    out += QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
