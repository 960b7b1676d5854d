// Folder sizes against `du -sb --one-file-system` on real trees with links, then the
// command in the folder view with real keys: the Size column, the status line, a folder
// that vanishes, and a cancel.
#include "FolderSizes.h"
#include "FolderView.h"
#include "jobs/JobRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTreeView>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace biv::test;

namespace {

qint64 duBytes(const QString& path) {
    QProcess du;
    du.start("du", {"-sb", "--one-file-system", path});
    if (!du.waitForFinished(30000))
        return -1;
    return QString::fromLatin1(du.readAllStandardOutput()).section('\t', 0, 0).toLongLong();
}

void makeTree(const QString& root, int folders, int filesEach) {
    for (int d = 0; d < folders; ++d) {
        const QString sub = root + QString("/d%1/inner").arg(d);
        QDir().mkpath(sub);
        for (int f = 0; f < filesEach; ++f)
            ASSERT_TRUE(writeFile(sub + QString("/f%1.bin").arg(f), QByteArray(f * 37 + d, 'x')));
    }
}

} // namespace

TEST(FolderSizes, TotalsMatchDuOnATreeWithLinks) {
    const QString root = TestHome::current()->work() + "/tree";
    makeTree(root, 5, 20);
    const QString outside = TestHome::current()->work() + "/outside";
    makeTree(outside, 3, 50);
    // Links are counted as links, never followed: to a file, to a big folder, dangling.
    ASSERT_EQ(::symlink("../outside", QFile::encodeName(root + "/d0/to-outside").constData()), 0);
    ASSERT_EQ(::symlink("inner/f3.bin", QFile::encodeName(root + "/d1/to-file").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root + "/d2/dangling").constData()), 0);
    // A hard link counts once.
    ASSERT_EQ(::link(QFile::encodeName(root + "/d3/inner/f19.bin").constData(),
                     QFile::encodeName(root + "/d4/hard.bin").constData()),
              0);
    // A name with a line break and one that is not UTF-8.
    ASSERT_TRUE(writeFile(root + "/line\nbreak", QByteArray(1000, 'y')));
    ASSERT_TRUE(writeFile(QFile::decodeName(QFile::encodeName(root) + "/bad\xff"), QByteArray(77, 'z')));

    struct Case {
        QString path;
    } cases[] = {{root}, {root + "/d0"}, {root + "/d3"}, {outside}};
    for (const Case& c : cases) {
        const cTreeSize s = measureTree(c.path);
        EXPECT_TRUE(s.complete()) << c.path.toStdString() << " " << s.firstProblem.toStdString();
        EXPECT_EQ(s.bytes, duBytes(c.path)) << c.path.toStdString();
    }
    const cTreeSize s = measureTree(root);
    EXPECT_EQ(s.folders, 10);
    EXPECT_EQ(s.files, 100 + 3 + 1 + 2); // the files, the three links, the hard link, two odd names

    // Another file system mounted below the folder is not entered; a bind mount of the same
    // file system is (both as du counts them). Mounting needs the right to mount.
    const QString mountPoint = root + "/d1/mounted", bound = root + "/d2/bound";
    QDir().mkpath(mountPoint);
    QDir().mkpath(bound);
    if (::mount("bivtest", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "no mounting here (" << strerror(errno) << "): the mount cases were not run";
    }
    ASSERT_TRUE(writeFile(mountPoint + "/big.bin", QByteArray(300000, 'm')));
    const bool bindOk = ::mount(QFile::encodeName(outside).constData(), QFile::encodeName(bound).constData(),
                                nullptr, MS_BIND, nullptr) == 0;
    const cTreeSize withMounts = measureTree(root);
    const qint64 du = duBytes(root);
    ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    if (bindOk)
        ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
    EXPECT_TRUE(bindOk);
    EXPECT_EQ(withMounts.bytes, du);
    EXPECT_LT(withMounts.bytes, s.bytes + 300000); // the tmpfs file was left out
}

TEST(FolderSizes, AFolderVanishingMidWalkEndsCleanly) {
    const QString root = TestHome::current()->work() + "/going";
    makeTree(root, 40, 30);
    // The tree goes away while it is being measured: no crash, and the result says so.
    bool removed = false;
    const cTreeSize s = measureTree(root, [&] {
        if (!removed) {
            removed = true;
            QDir(root).removeRecursively();
        }
        return true;
    });
    EXPECT_TRUE(removed);
    EXPECT_FALSE(s.cancelled);
    EXPECT_TRUE(s.unreadable > 0 || s.files < 40 * 30);
    if (s.unreadable > 0) {
        EXPECT_TRUE(s.firstProblem.contains(root)) << s.firstProblem.toStdString();
    }

    const cTreeSize gone = measureTree(root);
    EXPECT_EQ(gone.error, ENOENT);
    EXPECT_EQ(folderSizeText("going", gone), "'going' is no longer there.");

    // Stopping: cancelled, and said so.
    makeTree(root, 3, 200);
    const cTreeSize stopped = measureTree(root, [] { return false; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(folderSizeText("going", stopped).contains("cancelled"));
}

namespace {

class SizeView : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        dir = TestHome::current()->work() + "/panel/";
        makeTree(dir + "one", 2, 10);
        makeTree(dir + "two", 3, 5);
        ASSERT_TRUE(writeFile(dir + "file.txt", "hello"));
        view = std::make_unique<cFolderView>();
        view->resize(800, 400);
        view->SwitchView(cFolderView::Details);
        ASSERT_TRUE(showAndWait(view.get()));
        QSignalSpy loaded(view.get(), &cFolderView::folderLoaded);
        ASSERT_TRUE(view->navigate(dir));
        ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
        view->currentView()->setFocus();
    }
    void TearDown() override {
        view.reset();
        QLocale::setDefault(QLocale::c());
    }
    QString sizeColumn(const QString& name) {
        return view->model()
            ->data(view->model()->index(view->model()->rowOf(name), cFolderModel::ColSize))
            .toString();
    }
    QString dir;
    std::unique_ptr<cFolderView> view;
};

} // namespace

TEST_F(SizeView, AltShiftReturnMeasuresTheSelectedFolders) {
    EXPECT_TRUE(sizeColumn("one").isEmpty());
    view->SetSelectedFiles({"one", "two", "file.txt"});
    QSignalSpy done(view.get(), &cFolderView::folderSizesDone);
    QTest::keyClick(view->currentView(), Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    const qint64 one = duBytes(dir + "one"), two = duBytes(dir + "two");
    EXPECT_EQ(view->model()->folderSize("one"), one);
    EXPECT_EQ(view->model()->folderSize("two"), two);
    EXPECT_EQ(sizeColumn("one"), cFolderModel::sizeText(one));
    const QString status = done.last().at(0).toString();
    EXPECT_TRUE(status.startsWith("2 FOLDERS: ")) << status.toStdString();
    EXPECT_TRUE(status.contains(QLocale().toString(one + two) + " BYTES")) << status.toStdString();
    EXPECT_EQ(view->statusText(), status);
    EXPECT_EQ(view->folderSizeJob()->state(), biv::JobState::Done);

    // One folder under the cursor, nothing selected; the status says what it holds.
    view->currentView()->selectionModel()->clearSelection();
    view->currentView()->selectionModel()->setCurrentIndex(
        view->model()->index(view->model()->rowOf("two"), 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(view->currentView(), Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return done.count() > 1; }));
    EXPECT_TRUE(done.last().at(0).toString().startsWith("'TWO': "))
        << done.last().at(0).toString().toStdString();
    EXPECT_TRUE(done.last().at(0).toString().contains("15 FILES, 6 FOLDERS"));

    // A folder changed afterwards loses its stale size.
    ASSERT_TRUE(writeFile(dir + "two/more.bin", "12345"));
    view->refresh();
    EXPECT_TRUE(waitUntil([&] { return view->model()->folderSize("two") < 0; }));
}

TEST_F(SizeView, AVanishedFolderIsToldAndEscCancels) {
    view->SetSelectedFiles({"one"});
    QDir(dir + "one").removeRecursively(); // gone before the job reads it
    QSignalSpy done(view.get(), &cFolderView::folderSizesDone);
    QTest::keyClick(view->currentView(), Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    EXPECT_EQ(done.last().at(0).toString(), "'ONE' IS NO LONGER THERE.");
    EXPECT_LT(view->model()->folderSize("one"), 0);

    // A big tree, cancelled with Esc while it is measured.
    makeTree(dir + "two/big", 200, 100);
    view->SetSelectedFiles({"two"});
    QTest::keyClick(view->currentView(), Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_NE(view->folderSizeJob(), nullptr);
    QTest::keyClick(view->currentView(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return done.count() > 1; }));
    EXPECT_TRUE(done.last().at(0).toString().contains("CANCELLED"));
    EXPECT_LT(view->model()->folderSize("two"), 0);
    // Nothing to measure: said so, nothing started.
    view->SetSelectedFiles({"file.txt"});
    view->currentView()->selectionModel()->setCurrentIndex(
        view->model()->index(view->model()->rowOf("file.txt"), 0), QItemSelectionModel::NoUpdate);
    EXPECT_FALSE(view->computeFolderSizes());
    EXPECT_EQ(view->statusText(), "NO FOLDER IS SELECTED TO MEASURE.");
}
