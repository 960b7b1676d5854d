// The archive browser driven offscreen: folder tree and list of nested archives,
// opening folders, sorting, extracting a selection, deleting and adding entries.
#include "ArcTestSupport.h"
#include "fArcMain.h"
#include "fArcUnPack.h"
#include "mArcMain.h"
#include "mArcUi.h"

#include "jobs/JobRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include "archive/ArcLibrary.h"
#include "cUnArc.h"
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <cstdio>
#include <gtest/gtest.h>

using namespace arctest;
using namespace biv::test;
using mArcMain::Arc;

namespace {

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        home = TestHome::current()->work();
        mArcMain::Initialise();
        mArcMain::SetTempDir(home + "/tmp");
        mArcUi::InstallHooks();
        messages.install();
        writeTree(home + "/src", {{"a.txt", "A\n"},
                                  {"docs/b.txt", "B\n"},
                                  {"docs/img/c.png", "C\n"},
                                  {"docs/with space.txt", "S\n"}});
        QDir().mkpath(home + "/src/empty");
    }
    void TearDown() override {
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "fArcMain")
                windows << w;
        qDeleteAll(windows);
    }
    fArcMain* open(const QString& archive) {
        EXPECT_TRUE(mArcUi::OpenArchiveWindow(archive, home + "/out", nullptr))
            << messages.all().toStdString();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<fArcMain*>(w); b && b->isVisible()) {
                EXPECT_TRUE(showAndWait(b));
                EXPECT_TRUE(waitForArchiveJobs()); // the listing
                return b;
            }
        return nullptr;
    }
    QString makeZip() {
        const QString archive = home + "/nested.zip";
        const arctest::Run r = run(findProgram("zip"), {"-r", "-q", archive, "."}, home + "/src");
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return archive;
    }
    void answerNextBox(int button) {
        onNextModal([button](QWidget* w) {
            if (w->objectName() != "BivMsgBox")
                return false;
            click(child<QPushButton>(w, QString("cmdButton%1").arg(button)));
            return true;
        });
    }
    QStringList zipNames(const QString& archive) {
        QStringList n = run(findProgram("zipinfo"), {"-1", archive}).output.split('\n', Qt::SkipEmptyParts);
        n.sort();
        return n;
    }
    QString home;
    Messages messages;
};

QStringList treeKeys(QTreeWidget* tv) {
    QStringList keys;
    QTreeWidgetItemIterator it(tv);
    while (*it) {
        keys << (*it)->data(0, Qt::UserRole + 1).toString();
        ++it;
    }
    return keys;
}

} // namespace

TEST_F(Browser, NestedFoldersListAndSort) {
    fArcMain* b = open(makeZip());
    ASSERT_TRUE(b);
    EXPECT_TRUE(mArcUi::AnyBrowserOpen());
    EXPECT_EQ(b->windowTitle(), "nested.zip ");
    QStringList keys = treeKeys(b->TV1);
    keys.sort();
    EXPECT_EQ(keys, QStringList({"\\", "\\docs\\", "\\docs\\img\\", "\\empty\\"}));
    // Folders first, then files; the empty folder entry never shows as a file.
    EXPECT_EQ(b->ListTexts(), QStringList({"docs", "empty", "a.txt"}));
    EXPECT_TRUE(b->ColumnHeadings().contains("CRC32"));
    EXPECT_TRUE(b->sBar1->text().startsWith("Archive has ")) << b->sBar1->text().toStdString();
    b->SortBy(0);
    EXPECT_EQ(b->ListTexts(), QStringList({"a.txt", "empty", "docs"}));
    b->SortBy(0);
    EXPECT_EQ(b->ListTexts().first(), "docs");
    EXPECT_FALSE(b->actGoUp->isEnabled());

    // A double-click on a folder opens it; Backspace goes up again.
    const QRect r = b->LV1->visualRect(b->LV1->model()->index(0, 0));
    doubleClick(b->LV1->viewport(), r.center());
    EXPECT_EQ(b->CurrentKey(), "\\docs\\");
    EXPECT_EQ(b->ListTexts(), QStringList({"img", "b.txt", "with space.txt"}));
    EXPECT_EQ(b->cmbURL->currentText(), "nested.zip/docs/");
    EXPECT_TRUE(b->actGoUp->isEnabled());
    b->LV1->setFocus();
    QTest::keyClick(b->LV1, Qt::Key_Backspace);
    EXPECT_EQ(b->CurrentKey(), "\\");

    // The address box takes a folder of the archive.
    b->cmbURL->setFocus();
    b->cmbURL->lineEdit()->selectAll();
    QTest::keyClicks(b->cmbURL->lineEdit(), "nested.zip/docs/img/");
    QTest::keyClick(b->cmbURL->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(b->CurrentKey(), "\\docs\\img\\");
    EXPECT_EQ(b->ListTexts(), QStringList{"c.png"});

    // The other views show the same items.
    b->SetView(0);
    EXPECT_TRUE(b->LV1Icons->isVisibleTo(b));
    b->SetView(3);
    EXPECT_TRUE(b->LV1->isVisibleTo(b));
    b->close();
    EXPECT_FALSE(mArcUi::AnyBrowserOpen());
}

TEST_F(Browser, ExtractsTheSelection) {
    fArcMain* b = open(makeZip());
    ASSERT_TRUE(b);
    b->FillControl("\\docs\\");
    ASSERT_TRUE(waitForArchiveJobs()); // the listing is a job
    b->SelectKeys({"\\docs\\img\\", "\\docs\\with space.txt"});
    EXPECT_EQ(b->SelectedEntryList(), "docs/img/*.*\r\n\"docs/with space.txt\"\r\n");
    const QString target = home + "/out/";
    QDir().mkpath(target);
    onNextModal([](QWidget* w) {
        auto* dlg = qobject_cast<fArcUnPack*>(w);
        if (!dlg)
            return false;
        EXPECT_TRUE(dlg->optExtract[0]->isChecked());
        click(dlg->cmdOK);
        return true;
    });
    b->LV1->setFocus();
    QTest::keyClick(b->LV1, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_EQ(readTree(target),
              (QMap<QString, QByteArray>{{"docs/img/c.png", "C\n"}, {"docs/with space.txt", "S\n"}}))
        << messages.all().toStdString();
}

TEST_F(Browser, DeletesAndAddsInZipArchives) {
    const QString archive = makeZip();
    fArcMain* b = open(archive);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->actAdd->isEnabled());
    b->SelectKeys({"\\a.txt", "\\docs\\"});
    answerNextBox(0);
    b->LV1->setFocus();
    QTest::keyClick(b->LV1, Qt::Key_Delete);
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_EQ(zipNames(archive), QStringList({"empty/"})) << messages.all().toStdString();
    EXPECT_EQ(b->ListTexts(), QStringList({"empty"}));

    // Adding into a folder of the archive puts the files below it.
    writeTree(home + "/new", {{"n.txt", "N\n"}, {"more/m.txt", "M\n"}});
    b->FillControl("\\empty\\");
    ASSERT_TRUE(waitForArchiveJobs()); // the listing is a job
    // Earlier viewed copies in the work folder never go along.
    writeTree(home + "/tmp", {{"empty/viewed.txt", "V\n"}});
    b->AddPaths({home + "/new/n.txt", home + "/new/more"});
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_EQ(zipNames(archive), QStringList({"empty/", "empty/more/", "empty/more/m.txt", "empty/n.txt"}))
        << messages.all().toStdString();
    EXPECT_EQ(b->CurrentKey(), "\\empty\\");
    EXPECT_EQ(b->ListTexts(), QStringList({"more", "n.txt"}));
    // The staged copy is gone from the work folder, and what was there before stays.
    EXPECT_EQ(readTree(home + "/tmp").keys(), QStringList{"empty/viewed.txt"});

    // Answering No deletes nothing.
    b->SelectKeys({"\\empty\\n.txt"});
    answerNextBox(1);
    b->DeleteCmd();
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_EQ(zipNames(archive).size(), 4);
}

TEST_F(Browser, ReadOnlyKindsAndTheirColumns) {
    const QString cab = home + "/c.cab";
    const arctest::Run r = run(findProgram("gcab"), {"-c", cab, "a.txt", "docs/b.txt"}, home + "/src");
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    fArcMain* b = open(cab);
    ASSERT_TRUE(b);
    for (const char* gone : {"Packed (Bytes)", "Ratio", "Type", "CRC", "CRC32"})
        EXPECT_FALSE(b->ColumnHeadings().contains(gone)) << gone;
    EXPECT_FALSE(b->actAdd->isEnabled());
    b->SelectKeys({"\\a.txt"});
    EXPECT_TRUE(b->actDelete->isEnabled());
    b->DeleteCmd(); // nothing happens for kinds that cannot be written
    EXPECT_TRUE(messages.shown.isEmpty());
    b->close();

    const QString tar = home + "/t.tar";
    ASSERT_EQ(run(findProgram("tar"), {"-cf", tar, "a.txt", "docs"}, home + "/src").exitCode, 0);
    b = open(tar);
    ASSERT_TRUE(b);
    for (const char* gone : {"Attr", "Packed (Bytes)", "Ratio"})
        EXPECT_FALSE(b->ColumnHeadings().contains(gone)) << gone;
    EXPECT_TRUE(b->ColumnHeadings().contains("CRC"));
}

TEST_F(Browser, DroppedFilesAreAddedAfterTheQuestionButNotTheWorkFolders) {
    const QString archive = makeZip();
    fArcMain* b = open(archive);
    ASSERT_TRUE(b);
    writeTree(home + "/drop", {{"d.txt", "D\n"}});
    auto drop = [&](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QWidget* vp = b->LV1->viewport();
        const QPoint at = vp->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        const bool accepted = enter.isAccepted();
        if (accepted) {
            QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &dropEvent);
        }
        return accepted;
    };
    // The browser's own files in the work folder are refused.
    writeTree(home + "/tmp", {{"BIVlist.tmp", "a.txt\n"}});
    EXPECT_FALSE(drop(home + "/tmp/BIVlist.tmp"));

    answerNextBox(0);
    EXPECT_TRUE(drop(home + "/drop/d.txt"));
    EXPECT_TRUE(waitUntil([&] { return zipNames(archive).contains("d.txt"); }));
    EXPECT_TRUE(waitUntil([&] { return b->ListTexts().contains("d.txt"); }));

    // The splitter keeps the list between 10 and 90 percent.
    auto* split = b->findChild<QSplitter*>("InVisLine");
    ASSERT_TRUE(split);
    const int total = split->sizes().value(0) + split->sizes().value(1);
    split->setSizes({total, 0});
    emit split->splitterMoved(total, 1);
    EXPECT_LE(b->SplitPercent(), 91);
    b->SetTreeShown(false);
    EXPECT_FALSE(b->TV1->isVisibleTo(b));
}

TEST_F(Browser, LhaArchivesTakeAddsAndDeletes) {
    const QString archive = home + "/l.lzh";
    auto lha = MakeAdapter(mArcMain::ArcLha);
    lha->SetCommandLine("a -r2 -a1 -x1  " + archive + " " + home + "/src/ a.txt docs");
    ASSERT_EQ(lha->ReturnCode(), 0) << lha->OutPut().toStdString();
    fArcMain* b = open(archive);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ListTexts(), QStringList({"docs", "a.txt"}));
    EXPECT_TRUE(b->actAdd->isEnabled());
    b->SelectKeys({"\\a.txt"});
    answerNextBox(0);
    b->DeleteCmd();
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_EQ(b->ListTexts(), QStringList({"docs"})) << messages.all().toStdString();
    writeTree(home + "/new", {{"n.txt", "N\n"}});
    b->FillControl("\\docs\\");
    ASSERT_TRUE(waitForArchiveJobs()); // the listing is a job
    b->AddPaths({home + "/new/n.txt"});
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_TRUE(b->ListTexts().contains("n.txt")) << messages.all().toStdString();
    const auto got = [&] {
        QDir().mkpath(home + "/by-lhasa");
        EXPECT_EQ(run(findProgram("lhasa"), {"xq", archive}, home + "/by-lhasa").exitCode, 0);
        return readTree(home + "/by-lhasa");
    }();
    EXPECT_EQ(got.value("docs/n.txt"), "N\n");
    EXPECT_FALSE(got.contains("a.txt"));
}

// Tar (compressed) and 7z archives made by their tools take deletes and adds in the browser,
// including a folder deleted with everything under it; a single compressed file does not.
TEST_F(Browser, TarAndSevenZipArchivesTakeAddsAndDeletes) {
    const struct {
        const char* name;
        const char* program;
        QStringList args;
        QStringList extract;
    } kinds[] = {
        {"b.tar.xz", "bsdtar", {"-cJf"}, {"-xf"}},
        {"b.7z", "7z", {"a", "-bd"}, {"x", "-bd", "-y"}},
    };
    writeTree(home + "/new", {{"n.txt", "N\n"}});
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const QString archive = home + "/" + k.name;
        ASSERT_EQ(run(findProgram(k.program), k.args + QStringList{archive, "a.txt", "docs"}, home + "/src")
                      .exitCode,
                  0);
        fArcMain* b = open(archive);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->ListTexts(), QStringList({"docs", "a.txt"}));
        EXPECT_TRUE(b->actAdd->isEnabled());
        b->FillControl("\\docs\\");
        ASSERT_TRUE(waitForArchiveJobs());
        b->SelectKeys({"\\docs\\img\\", "\\docs\\with space.txt"});
        answerNextBox(0);
        b->DeleteCmd();
        EXPECT_TRUE(waitForArchiveJobs());
        EXPECT_EQ(b->ListTexts(), QStringList({"b.txt"})) << messages.all().toStdString();
        b->AddPaths({home + "/new/n.txt"});
        EXPECT_TRUE(waitForArchiveJobs());
        EXPECT_EQ(b->ListTexts(), QStringList({"b.txt", "n.txt"})) << messages.all().toStdString();
        const QString out = home + "/out-" + k.name;
        QDir().mkpath(out);
        EXPECT_EQ(run(findProgram(k.program), k.extract + QStringList{archive}, out).exitCode, 0);
        EXPECT_EQ(readTree(out), (QMap<QString, QByteArray>{
                                     {"a.txt", "A\n"}, {"docs/b.txt", "B\n"}, {"docs/n.txt", "N\n"}}));
        b->close();
    }
    // A single compressed file is browsed but not written to.
    writeTree(home, {{"notes.txt", "notes\n"}});
    ASSERT_EQ(run(findProgram("xz"), {"-k", home + "/notes.txt"}).exitCode, 0);
    fArcMain* b = open(home + "/notes.txt.xz");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ListTexts(), QStringList({"notes.txt"}));
    EXPECT_FALSE(b->actAdd->isEnabled());
}

// A file dropped into a folder of an LHA archive goes below that folder's entry, made by
// us or by another packer: the entry stays as it was (its time too), and there is no second.
TEST_F(Browser, DropIntoAnLhaFolderKeepsTheOneFolderEntry) {
    const QDateTime folderTime(QDate(2020, 5, 6), QTime(7, 8, 10));
    ASSERT_TRUE(setModified(home + "/src/docs", folderTime));
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our writer" : "jlha");
        const QString archive = home + (ours ? "/ours.lzh" : "/jlha.lzh");
        if (ours) {
            auto lha = MakeAdapter(mArcMain::ArcLha);
            lha->SetCommandLine("a -r2 -a1 -x1  " + archive + " " + home + "/src/ a.txt docs");
            ASSERT_EQ(lha->ReturnCode(), 0) << lha->OutPut().toStdString();
        } else {
            ASSERT_EQ(run(findProgram("jlha"), {"a", archive, "a.txt", "docs"}, home + "/src").exitCode, 0);
        }
        const auto folderEntries = [&] {
            const arctest::Run v = run(findProgram("lhasa"), {"v", archive});
            return v.output.count(QRegularExpression(" docs/\\n"));
        };
        const auto folderEntryTime = [&] {
            QList<biv::arc::ArcInfo> entries;
            int error = 0;
            QString message;
            EXPECT_TRUE(biv::arc::ListArchive(biv::arc::KindLha, archive, &entries, &error, &message));
            for (const biv::arc::ArcInfo& e : entries)
                if (e.name == "docs/")
                    return QDateTime::fromSecsSinceEpoch(biv::arc::FromDosDateTime(e.date, e.time))
                        .toString(Qt::ISODate);
            return QString();
        };
        ASSERT_EQ(folderEntries(), 1);
        ASSERT_EQ(folderEntryTime(), folderTime.toString(Qt::ISODate));
        fArcMain* b = open(archive);
        ASSERT_TRUE(b);
        writeTree(home + "/new", {{"n.txt", "N\n"}});
        b->FillControl("\\docs\\");
        ASSERT_TRUE(waitForArchiveJobs()); // the listing is a job
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(home + "/new/n.txt")});
        QWidget* vp = b->LV1->viewport();
        QDragEnterEvent enter(vp->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        ASSERT_TRUE(enter.isAccepted());
        answerNextBox(0);
        QDropEvent dropEvent(QPointF(vp->rect().center()), Qt::CopyAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(vp, &dropEvent);
        EXPECT_TRUE(waitUntil([&] { return b->ListTexts().contains("n.txt"); }))
            << messages.all().toStdString();
        EXPECT_EQ(folderEntries(), 1) << run(findProgram("lhasa"), {"v", archive}).output.toStdString();
        EXPECT_EQ(folderEntryTime(), folderTime.toString(Qt::ISODate));
        const QString out = home + "/x-" + QFileInfo(archive).baseName();
        QDir().mkpath(out);
        EXPECT_EQ(run(findProgram("lhasa"), {"xq", archive}, out).exitCode, 0);
        EXPECT_EQ(readTree(out).value("docs/n.txt"), "N\n");
        delete b;
    }
}

// A drag out of the list starts at once: the copies are extracted by a job while the window
// keeps answering, and what the drop asks for comes only once the copies are whole. A failed
// extraction hands out nothing, so a drop gets no half-made files.
TEST_F(Browser, DragOutExtractsAsAJobAndTheDropWaitsForIt) {
    writeTree(home + "/src", {{"docs/big.bin", QByteArray(24 * 1024 * 1024, 'z')}});
    const QString archive = makeZip();
    fArcMain* b = open(archive);
    ASSERT_TRUE(b);
    b->FillControl("\\docs\\");
    ASSERT_TRUE(waitForArchiveJobs());
    b->SelectKeys({"\\docs\\big.bin", "\\docs\\img\\"});
    QElapsedTimer started;
    started.start();
    std::unique_ptr<QMimeData> data(b->DragData());
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasUrls());
    EXPECT_EQ(biv::cJobRegistry::instance()->activeCount(), 1) << "the extraction runs as a job";
    std::printf("drag data ready %lld ms after the drag began\n", static_cast<long long>(started.elapsed()));
    const QList<QUrl> urls = data->urls(); // what a drop asks for: waits for the job
    EXPECT_EQ(biv::cJobRegistry::instance()->activeCount(), 0);
    ASSERT_EQ(urls.size(), 2);
    QMap<QString, QString> byName;
    for (const QUrl& u : urls)
        byName[QFileInfo(u.toLocalFile()).fileName()] = u.toLocalFile();
    EXPECT_EQ(QFileInfo(byName.value("big.bin")).size(), 24 * 1024 * 1024);
    EXPECT_EQ(readTree(byName.value("img")), (QMap<QString, QByteArray>{{"c.png", "C\n"}}));

    // The archive gone before the drop: the job fails, nothing is handed out.
    b->SelectKeys({"\\docs\\b.txt"});
    QFile::remove(archive);
    std::unique_ptr<QMimeData> lost(b->DragData());
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->urls().isEmpty());
    EXPECT_TRUE(waitForArchiveJobs());
}

TEST_F(Browser, CopyHandsOutExtractedCopiesOfTheSelection) {
    fArcMain* b = open(makeZip());
    ASSERT_TRUE(b);
    const QStringList before = zipNames(home + "/nested.zip");
    b->FillControl("\\docs\\");
    ASSERT_TRUE(waitForArchiveJobs()); // the listing is a job
    b->SelectKeys({"\\docs\\img\\", "\\docs\\b.txt"});
    b->LV1->setFocus();
    QTest::keyClick(b->LV1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(waitForArchiveJobs());
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasUrls());
    QStringList names;
    for (const QUrl& u : data->urls()) {
        const QString p = u.toLocalFile();
        EXPECT_TRUE(p.startsWith(home + "/tmp/")) << p.toStdString();
        names << QFileInfo(p).fileName();
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"b.txt", "img"}));
    const QString img = data->urls().at(0).toLocalFile().endsWith("img") ? data->urls().at(0).toLocalFile()
                                                                         : data->urls().at(1).toLocalFile();
    EXPECT_EQ(readTree(img), (QMap<QString, QByteArray>{{"c.png", "C\n"}}));
    // Pasting the browser's own copies back is refused: nothing is asked, nothing added.
    QTest::keyClick(b->LV1, Qt::Key_V, Qt::ControlModifier);
    pump(400);
    EXPECT_EQ(zipNames(home + "/nested.zip"), before);
    // The staged copies go with the window.
    const QString stage = QFileInfo(img).absolutePath();
    delete b;
    EXPECT_FALSE(QFileInfo::exists(stage));
}

// Opening an archive that is open already brings its window forward, by another path to
// it too; no second window opens on it.
TEST_F(Browser, OpeningAnOpenArchiveBringsItsWindowForward) {
    const QString archive = makeZip();
    fArcMain* a = open(archive);
    ASSERT_TRUE(a);
    QWidget other;
    other.resize(300, 200);
    ASSERT_TRUE(showAndWait(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    a->showMinimized();
    pump(50);
    QDir().mkpath(home + "/via");
    QFile::link(archive, home + "/via/link.zip");
    for (const QString& path : {archive, home + "/via/../nested.zip", home + "/via/link.zip"}) {
        ASSERT_TRUE(mArcUi::OpenArchiveWindow(path, home + "/out", nullptr));
        int windows = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<fArcMain*>(w) && w->isVisible())
                ++windows;
        EXPECT_EQ(windows, 1) << path.toStdString();
        EXPECT_FALSE(a->isMinimized());
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == a; })) << path.toStdString();
        other.activateWindow();
        waitUntil([&] { return QApplication::activeWindow() == &other; });
    }
}

// Two browser windows on two archives: what each one deletes, adds and extracts is its own
// archive's, whichever window was opened last.
TEST_F(Browser, TwoWindowsEachWorkOnTheirOwnArchive) {
    const QString first = makeZip();
    writeTree(home + "/src2", {{"x.txt", "X\n"}, {"y/z.txt", "Z\n"}});
    const QString second = home + "/second.zip";
    ASSERT_EQ(run(findProgram("zip"), {"-r", "-q", second, "."}, home + "/src2").exitCode, 0);
    fArcMain* a = open(first);
    ASSERT_TRUE(a);
    ASSERT_TRUE(mArcUi::OpenArchiveWindow(second, home + "/out2", nullptr));
    fArcMain* b = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<fArcMain*>(w); f && f != a)
            b = f;
    ASSERT_TRUE(b);
    const QStringList secondBefore = zipNames(second);

    // Delete in the first window.
    a->SelectKeys({"\\a.txt"});
    answerNextBox(0);
    a->DeleteCmd();
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_FALSE(zipNames(first).contains("a.txt")) << messages.all().toStdString();
    EXPECT_EQ(zipNames(second), secondBefore);
    EXPECT_EQ(a->ListTexts(), QStringList({"docs", "empty"}));

    // Add in the first window.
    writeTree(home + "/new", {{"n.txt", "N\n"}});
    a->FillControl("\\");
    ASSERT_TRUE(waitForArchiveJobs()); // the listing is a job
    a->AddPaths({home + "/new/n.txt"});
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_TRUE(zipNames(first).contains("n.txt")) << messages.all().toStdString();
    EXPECT_EQ(zipNames(second), secondBefore);

    // Extract in the first window: the first archive's entries, into its own folder.
    const QString outA = home + "/out-a/";
    QDir().mkpath(outA);
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<fArcUnPack*>(w);
        if (!dlg)
            return false;
        EXPECT_EQ(dlg->windowTitle(), "Extract files in 'nested.zip'");
        dlg->SetFolder(outA);
        click(dlg->cmdOK);
        return true;
    });
    a->SelectKeys({"\\n.txt"});
    a->ExtractCmd();
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_EQ(readTree(outA), (QMap<QString, QByteArray>{{"n.txt", "N\n"}})) << messages.all().toStdString();

    // And the second window still deletes from its own.
    b->SelectKeys({"\\x.txt"});
    answerNextBox(0);
    b->DeleteCmd();
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_EQ(zipNames(second), QStringList({"y/", "y/z.txt"}));
    EXPECT_TRUE(zipNames(first).contains("n.txt"));
    EXPECT_EQ(b->windowTitle(), "second.zip ");
}

// Writes to one archive wait for each other in its queue: two adds started at once both land.
TEST_F(Browser, WritesToOneArchiveRunOneAfterAnother) {
    const QString archive = makeZip();
    fArcMain* b = open(archive);
    ASSERT_TRUE(b);
    QStringList added;
    for (int i = 0; i < 4; ++i) {
        const QString name = QString("add%1.txt").arg(i);
        writeTree(home + "/many", {{name, QByteArray(200000 + i, 'a' + i)}});
        b->AddPaths({home + "/many/" + name});
        added << name;
    }
    EXPECT_TRUE(waitForArchiveJobs());
    const QStringList names = zipNames(archive);
    for (const QString& n : added)
        EXPECT_TRUE(names.contains(n)) << n.toStdString() << " in " << names.join(" ").toStdString();
    EXPECT_EQ(run(findProgram("unzip"), {"-tqq", archive}).exitCode, 0);
}

// Closing the windows while an extraction waits in its question: nothing crashes, the job
// ends, and no file stands under a final name that is not whole.
TEST_F(Browser, ClosingTheWindowsMidExtractionLeavesNoPartialFile) {
    writeTree(home + "/src", {{"docs/big.bin", QByteArray(3 * 1024 * 1024, 'b')}});
    const QString archive = makeZip();
    auto* main = new QWidget;
    main->resize(800, 600);
    biv::cJobRegistry::instance()->setMainWindow(main);
    ASSERT_TRUE(showAndWait(main));
    ASSERT_TRUE(mArcUi::OpenArchiveWindow(archive, home + "/out", main));
    fArcMain* b = main->findChild<fArcMain*>();
    ASSERT_TRUE(b);
    const QString target = home + "/busy/";
    // A file of one of the entries' names is there already: the extraction stops at its question.
    writeTree(target, {{"docs/b.txt", "mine\n"}});
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<fArcUnPack*>(w);
        if (!dlg)
            return false;
        dlg->SetFolder(target);
        dlg->chkOpt[0]->setChecked(false); // no "Yes to all": the question comes
        click(dlg->cmdOK);
        return true;
    });
    b->ExtractCmd();
    EXPECT_TRUE(waitUntil(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "fJobQuestion" && w->isVisible())
                    return true;
            return !QApplication::activeModalWidget()
                       ? false
                       : QApplication::activeModalWidget()->objectName() == "fJobQuestion";
        },
        20000));
    ASSERT_EQ(biv::cJobRegistry::instance()->activeCount(), 1);
    delete main; // the browser and the question go with it
    pump(50);
    EXPECT_TRUE(biv::cJobRegistry::instance()->shutdown(5000));
    EXPECT_EQ(biv::cJobRegistry::instance()->activeCount(), 0);
    const auto got = readTree(target);
    EXPECT_EQ(got.value("docs/b.txt"), "mine\n");
    for (auto it = got.begin(); it != got.end(); ++it) {
        EXPECT_FALSE(it.key().contains(".biv-part")) << it.key().toStdString();
        if (it.key() == "docs/big.bin") {
            EXPECT_EQ(it.value().size(), 3 * 1024 * 1024);
        }
    }
}

// The list follows the tree when the tree is walked with the keys, so what is added goes to
// the folder shown.
TEST_F(Browser, ListFollowsTheTreeUnderTheKeys) {
    const QString archive = makeZip();
    fArcMain* b = open(archive);
    ASSERT_TRUE(b);
    b->TV1->setFocus();
    b->TV1->setCurrentItem(b->TV1->topLevelItem(0));
    // Down walks the folders in the tree's order; the list shows each one reached.
    for (int i = 0; i < 4 && b->CurrentKey() != "\\docs\\"; ++i) {
        QTest::keyClick(b->TV1, Qt::Key_Down);
        if (b->CurrentKey() == "\\empty\\") {
            EXPECT_TRUE(b->ListTexts().isEmpty());
        }
    }
    ASSERT_EQ(b->CurrentKey(), "\\docs\\");
    EXPECT_EQ(b->ListTexts(), QStringList({"img", "b.txt", "with space.txt"}));
    EXPECT_EQ(b->cmbURL->currentText(), "nested.zip/docs/");
    QTest::keyClick(b->TV1, Qt::Key_Right); // open it
    QTest::keyClick(b->TV1, Qt::Key_Down);
    EXPECT_EQ(b->CurrentKey(), "\\docs\\img\\");
    EXPECT_EQ(b->ListTexts(), QStringList{"c.png"});
    writeTree(home + "/new", {{"k.txt", "K\n"}});
    b->AddPaths({home + "/new/k.txt"});
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_TRUE(zipNames(archive).contains("docs/img/k.txt")) << zipNames(archive).join(" ").toStdString();
    EXPECT_EQ(b->ListTexts(), QStringList({"c.png", "k.txt"}));
}

// Cancelling an extraction stops it: the job ends cancelled, nothing stands half-written under
// a final name, and the user is not told of an error.
TEST_F(Browser, CancelledExtractionStopsCleanly) {
    writeTree(home + "/src", {{"big1.bin", QByteArray(64 * 1024 * 1024, 'x')},
                              {"big2.bin", QByteArray(64 * 1024 * 1024, 'y')}});
    const QString archive = makeZip();
    fArcMain* b = open(archive);
    ASSERT_TRUE(b);
    const QString target = home + "/cancel/";
    QDir().mkpath(target);
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<fArcUnPack*>(w);
        if (!dlg)
            return false;
        dlg->SetFolder(target);
        click(dlg->cmdOK);
        return true;
    });
    b->ExtractCmd();
    biv::cJob* job = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto jobs = biv::cJobRegistry::instance()->activeJobs();
        job = jobs.isEmpty() ? nullptr : jobs.first();
        return job && job->progress().bytesDone > 0;
    }));
    EXPECT_TRUE(b->sBar1->text().startsWith("Extracting nested.zip")) << b->sBar1->text().toStdString();
    QElapsedTimer t;
    t.start();
    job->cancel();
    EXPECT_TRUE(waitForArchiveJobs());
    std::printf("extraction ended %lld ms after the cancel\n", static_cast<long long>(t.elapsed()));
    for (auto* j : biv::cJobRegistry::instance()->jobs())
        if (j->title().startsWith("Extracting")) { // the listings before it ended well
            EXPECT_EQ(j->state(), biv::JobState::Cancelled);
        }
    const auto got = readTree(target);
    for (auto it = got.begin(); it != got.end(); ++it) {
        EXPECT_FALSE(QFileInfo(it.key()).fileName().startsWith(".biv-part")) << it.key().toStdString();
        if (it.key().startsWith("big")) {
            EXPECT_EQ(it.value().size(), 64 * 1024 * 1024) << it.key().toStdString();
        }
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.all().toStdString();
    EXPECT_TRUE(b->sBar1->text().startsWith("Archive has "));
}
