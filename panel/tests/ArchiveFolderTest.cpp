// Archives entered in a panel itself, driven with real keys: Ctrl+PgDown goes in, Enter opens a
// folder of the archive, Backspace goes up and out, Copy (F6) extracts the chosen entries into
// the other panel's folder as a job; Enter enters only when the setting says so.
#include "ArchiveFolder.h"
#include "BivFolderBrowser.h"
#include "FolderModel.h"
#include "FolderView.h"
#include "jobs/JobRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QProcess>
#include <QStackedWidget>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace biv::test;

namespace {

// Makes the parent folders first so nested paths such as src/docs/img/c.png can be written in one
// call; the ASSERT inside this void helper ends only the helper on failure, not the calling test.
void put(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Runs the archiver in the given folder so entries are stored relative to it (a.txt, docs/...);
// gives the exit code, or -1 when the tool does not finish within 60 s or crashes.
int runTool(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(findProgram(program), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Polls the job registry until no job is active, for up to 20 s; extraction and listing run as
// jobs, so results on disk are only checked after this.
bool jobsDone() {
    return waitUntil([] { return biv::cJobRegistry::instance()->activeCount() == 0; }, 20000);
}

class ArchivePanel : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestHome::current()->work();
        // A two-level tree (a.txt at the top, docs/b.txt, docs/img/c.png) so an archive has
        // folders to enter and leave.
        put(dir + "/src/a.txt", "A\n");
        put(dir + "/src/docs/b.txt", "B\n");
        put(dir + "/src/docs/img/c.png", "C\n");
        QDir().mkpath(dir + "/files");
        QDir().mkpath(dir + "/target");
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        left = new BivFolderBrowser(window.get());
        right = new BivFolderBrowser(window.get());
        layout->addWidget(left);
        layout->addWidget(right);
        window->resize(1000, 600);
        ASSERT_TRUE(showAndWait(window.get()));
        // The setting is static on the class, so it is reset here for every test; the test that
        // turns it on turns it off again at its end.
        cArchiveFolder::setEnterOpensInPanel(false);
    }
    void TearDown() override { window.reset(); }

    // Shows the folder with the archive in the left panel, the cursor on the archive.
    void cursorOn(const QString& name) {
        ASSERT_TRUE(left->NavigateTV(dir + "/files"));
        left->Refresh();
        QAbstractItemView* v = nullptr;
        int row = -1;
        // The current view is read again on each poll because a loading folder may show a
        // different view; row is reset each time so a stale match from an earlier poll cannot
        // count.
        ASSERT_TRUE(waitUntil([&] {
            v = left->folderView()->currentView();
            row = -1;
            for (int r = 0; v && r < v->model()->rowCount(); ++r)
                if (v->model()->index(r, 0).data(cFolderModel::FullNameRole).toString() == name)
                    row = r;
            return !left->folderView()->isLoading() && row >= 0;
        }));
        // The cursor is put on the archive's row and the list gets the focus, so the key clicks
        // that follow reach this list.
        v->setCurrentIndex(v->model()->index(row, 0));
        v->setFocus();
    }
    cArchiveFolder* archiveView() {
        // The panel's stacked widget is named WebBrowser1; shownIn gives the archive folder shown
        // in it, or null when the panel shows something else, which is how the tests see entering
        // and leaving.
        auto* stack = child<QStackedWidget>(left, "WebBrowser1");
        return cArchiveFolder::shownIn(stack);
    }

    QString dir;
    std::unique_ptr<QWidget> window;
    BivFolderBrowser* left = nullptr;
    BivFolderBrowser* right = nullptr;
};

} // namespace

TEST_F(ArchivePanel, CtrlPgDownEntersAndBackspaceLeavesForEveryKind) {
    const struct {
        const char* name;
        const char* program;
        QStringList args;
    } kinds[] = {
        {"t.zip", "zip", {"-q", "-r"}},
        {"t.tar.zst", "bsdtar", {"--zstd", "-cf"}},
        {"t.7z", "7z", {"a", "-bd"}},
    };
    for (const auto& k : kinds) {
        // Names the archive kind in every failure inside this loop.
        SCOPED_TRACE(k.name);
        QStringList args = k.args;
        // Tool options first, then the archive's path in files/, then the two entries relative to
        // src.
        args << dir + "/files/" + k.name << "a.txt"
             << "docs";
        ASSERT_EQ(runTool(k.program, args, dir + "/src"), 0);
        cursorOn(k.name);
        QAbstractItemView* v = left->folderView()->currentView();
        QTest::keyClick(v, Qt::Key_PageDown, Qt::ControlModifier);
        cArchiveFolder* arc = archiveView();
        ASSERT_TRUE(arc) << "Ctrl+PgDown did not enter the archive";
        ASSERT_TRUE(waitUntil([&] { return !arc->isListing(); }));
        // Folders are listed before files, so docs comes ahead of a.txt.
        EXPECT_EQ(arc->shownNames(), QStringList({"docs", "a.txt"}));
        // Enter opens a folder of the archive, Backspace goes up with the cursor on it.
        arc->view()->setCurrentIndex(arc->view()->model()->index(0, 0));
        QTest::keyClick(arc->view(), Qt::Key_Return);
        EXPECT_EQ(arc->folder(), "docs/");
        EXPECT_EQ(arc->shownNames(), QStringList({"img", "b.txt"}));
        QTest::keyClick(arc->view(), Qt::Key_Backspace);
        EXPECT_EQ(arc->folder(), "");
        EXPECT_EQ(arc->view()->currentIndex().data().toString(), "docs");
        // At the archive's root Backspace leaves it: the folder view is back, with the focus.
        QTest::keyClick(arc->view(), Qt::Key_Backspace);
        EXPECT_EQ(archiveView(), nullptr);
        EXPECT_TRUE(left->folderView()->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == left->folderView());
        EXPECT_EQ(left->SelFolder_URL(), dir + "/files/");
        // Removes this kind's archive before the next kind is made in the same folder.
        QFile::remove(dir + "/files/" + k.name);
    }
}

TEST_F(ArchivePanel, CopyExtractsTheChosenEntriesIntoTheOtherPanelsFolder) {
    ASSERT_EQ(runTool("zip", {"-q", "-r", dir + "/files/t.zip", "a.txt", "docs"}, dir + "/src"), 0);
    cursorOn("t.zip");
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_PageDown, Qt::ControlModifier);
    cArchiveFolder* arc = archiveView();
    ASSERT_TRUE(arc);
    ASSERT_TRUE(waitUntil([&] { return !arc->isListing(); }));
    // Enters docs/ directly; the entries chosen below are then reported with their full paths
    // inside the archive, folders ending in a slash.
    arc->enter("docs/");
    arc->selectNames({"img", "b.txt"});
    EXPECT_EQ(arc->selectedEntries(), QStringList({"docs/img/", "docs/b.txt"}));
    // What the main window's Copy does: the panel's file operation 3 with the other panel's folder.
    put(dir + "/target/b.txt", "mine\n");
    int copy = 3;
    // The question about the file already there is answered Yes.
    onNextModal([](QWidget* w) {
        QAbstractButton* yes = nullptr;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->text() == "&Yes")
                yes = b;
        // A window with no &Yes button is not answered by this handler.
        if (!yes)
            return false;
        click(yes);
        return true;
    });
    left->FileOperation(copy, dir + "/target");
    ASSERT_TRUE(jobsDone());
    QFile b(dir + "/target/b.txt");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "B\n");
    QFile c(dir + "/target/img/c.png");
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), "C\n");
    // Nothing else: no staging folder left, nothing of the archive's other entries.
    QStringList names =
        QDir(dir + "/target").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, QStringList({"b.txt", "img"}));
}

TEST_F(ArchivePanel, EnterEntersOnlyWhenTheSettingSaysSo) {
    ASSERT_EQ(runTool("zip", {"-q", "-r", dir + "/files/t.zip", "a.txt"}, dir + "/src"), 0);
    put(dir + "/files/plain.txt", "x");
    bool browserAsked = false;
    QObject::connect(left, &BivFolderBrowser::OpenArchive, left,
                     [&](const QString&) { browserAsked = true; });
    cursorOn("t.zip");
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_Return);
    EXPECT_EQ(archiveView(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return browserAsked; })) << "Enter keeps opening the browser window";

    cArchiveFolder::setEnterOpensInPanel(true);
    EXPECT_TRUE(cArchiveFolder::enterOpensInPanel());
    cursorOn("t.zip");
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_Return);
    ASSERT_TRUE(archiveView());
    // Entering through Enter lists the archive in the background; the names are read only once no
    // job is active.
    ASSERT_TRUE(jobsDone());
    EXPECT_EQ(archiveView()->shownNames(), QStringList{"a.txt"});
    left->GoUp(); // the main window's Go Up leaves it too
    EXPECT_EQ(archiveView(), nullptr);
    // Puts the static setting back for tests that run later.
    cArchiveFolder::setEnterOpensInPanel(false);
}
