/*
 * Tests the file operations: deleting, moving and copying named items, confirmations, replace
 * questions, the progress window, error boxes, folder creation and the new-folder and rename
 * dialogs. Names come either as one text, with each name followed by CRLF, or as a QStringList.
 * The tests play the user through onNextModal handlers: a handler returns false to pass a window
 * on and true once it has answered it. NoModal records whether any modal window appeared, and
 * answerNext presses the named button in the next question and keeps its title and text.
 */
#include "shell/FileOpWindow.h"
#include "shell/mmFileOper.h"

#include "ShellTestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace shelltest;
using namespace mmFileOper;

TEST(mmFileOper, DeleteWithPatternAndNoTrashAsksNothing) {
    write(work() + "/d/a.txt", "a");
    write(work() + "/d/.b", "b");
    write(work() + "/d/sub/c", "c");
    NoModal watch;
    // The pattern "*.*" with the trash off also takes the hidden .b and the subfolder sub, and
    // asks nothing.
    EXPECT_TRUE(DeleteItems(nullptr, work() + "/d", "*.*", false));
    EXPECT_TRUE(QDir(work() + "/d").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(watch.appeared);
    // A source folder that does not exist gives false.
    EXPECT_FALSE(DeleteItems(nullptr, work() + "/missing", "*.*", false));
}

TEST(mmFileOper, DeleteToTrashAsksFirst) {
    write(work() + "/d/a.txt", "a");
    auto no = answerNext("cmdNo");
    // Moving to the trash asks first, naming the Trash; No leaves the file and gives false.
    EXPECT_FALSE(DeleteItems(nullptr, work() + "/d", "a.txt\r\n", true));
    EXPECT_TRUE(no->seen);
    EXPECT_TRUE(no->text.contains("Trash"));
    EXPECT_TRUE(QFileInfo::exists(work() + "/d/a.txt"));
    auto yes = answerNext("cmdYes");
    EXPECT_TRUE(DeleteItems(nullptr, work() + "/d", "a.txt\r\n", true));
    EXPECT_FALSE(QFileInfo::exists(work() + "/d/a.txt"));
}

TEST(mmFileOper, MoveWithoutAskingCreatesFoldersAndAsksNothing) {
    write(work() + "/s/a.txt", "a");
    write(work() + "/s/tree/x/y.txt", "y");
    QDir().mkpath(work() + "/t");
    NoModal watch;
    // Both a file and a whole tree move, and the target's subfolders are created, without a single
    // window.
    EXPECT_TRUE(MoveItems(nullptr, work() + "/s", work() + "/t", "a.txt\r\ntree\r\n", false));
    EXPECT_FALSE(watch.appeared);
    EXPECT_EQ(biv::test::readFile(work() + "/t/tree/x/y.txt"), "y");
    EXPECT_FALSE(QFileInfo::exists(work() + "/s/a.txt"));
    // After the move, the process's current directory is the source folder.
    EXPECT_EQ(QDir::currentPath(), work() + "/s");
}

TEST(mmFileOper, ConfirmCopyAsksWithTheListAndNoCopiesNothing) {
    write(work() + "/s/a.txt", "a");
    write(work() + "/s/b.txt", "b");
    QDir().mkpath(work() + "/t");
    auto no = answerNext("cmdNo");
    EXPECT_FALSE(ConfirmCopyItems(nullptr, work() + "/s", work() + "/t", "a.txt\r\nb.txt\r\n"));
    EXPECT_EQ(no->title, "Copying...");
    // The question repeats the list exactly as it was given, CRLFs included, after a fixed
    // heading.
    EXPECT_EQ(no->text, "Copy following files and folders ? \r\n\r\na.txt\r\nb.txt\r\n");
    EXPECT_TRUE(QDir(work() + "/t").isEmpty());

    auto yes = answerNext("cmdYes");
    EXPECT_TRUE(ConfirmCopyItems(nullptr, work() + "/s", work() + "/t", "a.txt\r\nb.txt\r\n"));
    EXPECT_EQ(biv::test::readFile(work() + "/t/b.txt"), "b");
    // A target folder that does not exist gives false.
    EXPECT_FALSE(ConfirmMoveItems(nullptr, work() + "/s", work() + "/nowhere", "a.txt\r\n"));
}

// Overwrites ask in the replace box, one file at a time.
TEST(mmFileOper, OverwriteAsksPerFile) {
    write(work() + "/s/a.txt", "new a");
    write(work() + "/s/b.txt", "new b");
    write(work() + "/t/a.txt", "old a");
    write(work() + "/t/b.txt", "old b");
    QStringList asked;
    biv::test::onNextModal(
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || box->objectName() != "fFileOpQuestion")
                return false;
            asked << box->windowTitle() + ": " + box->text().section('\n', 0, 0);
            w->findChild<QAbstractButton*>(asked.size() == 1 ? "cmdNo" : "cmdYes")->click();
            if (asked.size() < 2)
                biv::test::onNextModal([&](QWidget* w2) {
                    auto* b2 = qobject_cast<QMessageBox*>(w2);
                    if (!b2 || b2 == box || b2->objectName() != "fFileOpQuestion")
                        return false;
                    asked << b2->windowTitle() + ": " + b2->text().section('\n', 0, 0);
                    w2->findChild<QAbstractButton*>("cmdYes")->click();
                    return true;
                });
            return true;
        },
        10000);
    // Flags 0 asks about each existing file separately; the result is true even though one file
    // was kept.
    EXPECT_TRUE(CopyItems(nullptr, work() + "/s", work() + "/t", "a.txt\r\nb.txt\r\n", 0));
    EXPECT_EQ(asked,
              (QStringList{"Confirm File Replace: This folder already contains a file named 'a.txt'.",
                           "Confirm File Replace: This folder already contains a file named 'b.txt'."}));
    EXPECT_EQ(biv::test::readFile(work() + "/t/a.txt"), "old a");
    EXPECT_EQ(biv::test::readFile(work() + "/t/b.txt"), "new b");
}

// A question stays in front: the progress window, due while the question is up, waits for
// the answer (shown over the question it would hide it and leave only its Cancel to press).
TEST(mmFileOper, QuestionsStayInFrontOfTheProgressWindow) {
    write(work() + "/s/a.txt", "new a");
    write(work() + "/t/a.txt", "old a");
    bool asked = false, progressOverQuestion = false;
    biv::test::onNextModal(
        [&](QWidget* w) {
            // progressOverQuestion is set by any visible progress window that is not the
            // question's parent; a progress window that owns the question stays behind it.
            if (w->objectName() != "fFileOpQuestion")
                return false;
            asked = true;
            // Events run for 300 ms here, so the progress window has time to appear while the
            // question is up.
            biv::test::pump(300); // past the progress window's delay
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == "fFileOpProgress" && top->isVisible() && w->parentWidget() != top)
                    progressOverQuestion = true;
            w->findChild<QAbstractButton*>("cmdYes")->click();
            return true;
        },
        10000);
    biv::FileOpRequest req{biv::FileOpKind::Copy, {work() + "/s/a.txt"}, {work() + "/t/"}, 0};
    EXPECT_TRUE(RunFileOperation(nullptr, req, 50).ok);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(progressOverQuestion);
    EXPECT_EQ(biv::test::readFile(work() + "/t/a.txt"), "new a");
}

// Cancel in the progress window stops the operation: nothing half-written stays.
TEST(mmFileOper, CancelInTheProgressWindowLosesNothing) {
    write(work() + "/s/a.txt", "new a");
    write(work() + "/s/b.txt", "new b");
    write(work() + "/t/a.txt", "old a");
    biv::test::onNextModal(
        [&](QWidget* w) {
            if (w->objectName() != "fFileOpQuestion")
                return false;
            // The operation waits on the question: press Cancel in its window now, then go on.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == "fFileOpProgress")
                    top->findChild<QPushButton*>("cmdCancel")->click();
            w->findChild<QAbstractButton*>("cmdYes")->click();
            return true;
        },
        10000);
    biv::FileOpRequest req{
        biv::FileOpKind::Copy, {work() + "/s/a.txt", work() + "/s/b.txt"}, {work() + "/t/"}, 0};
    // The operation ends as aborted: the old a.txt stays, b.txt is never started, and no partial
    // or temporary file is left, hidden ones included.
    biv::FileOpResult r = RunFileOperation(nullptr, req, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(biv::test::readFile(work() + "/t/a.txt"), "old a");
    EXPECT_FALSE(QFileInfo::exists(work() + "/t/b.txt"));
    EXPECT_EQ(QDir(work() + "/t").entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
}

TEST(mmFileOper, ErrorsAreShownUnlessToldNotTo) {
    write(work() + "/s/a.txt", "a");
    biv::test::onNextModal(
        [](QWidget* w) {
            if (w->objectName() != "fFileOpError")
                return false;
            static_cast<QMessageBox*>(w)->accept();
            return true;
        },
        5000);
    // Copying a file into its own folder fails; without flags the failure is shown in an
    // fFileOpError box, which the handler accepts.
    EXPECT_FALSE(ShellFileOperation(nullptr, FO_COPY, work() + "/s/a.txt", work() + "/s/", 0));
    NoModal watch;
    // FOF_NOERRORUI still gives false, but shows no window.
    EXPECT_FALSE(ShellFileOperation(nullptr, FO_COPY, work() + "/s/a.txt", work() + "/s/", FOF_NOERRORUI));
    EXPECT_FALSE(watch.appeared);
}

TEST(mmFileOper, MakeFolderPathCreatesMissingLevelsOrShowsTheSystemError) {
    QDir().mkpath(work() + "/a");
    EXPECT_TRUE(MakeFolderPath(work() + "/a/b/c"));
    EXPECT_TRUE(QFileInfo(work() + "/a/b/c").isDir());
    // A path that already exists, with a trailing slash, also counts as success.
    EXPECT_TRUE(MakeFolderPath(work() + "/a/b/c/"));
    write(work() + "/file", "f");
    QString shown;
    biv::test::onNextModal(
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            shown = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            box->accept();
            return true;
        },
        5000);
    // A path that runs through a regular file fails, and a warning box shows the system's text for
    // the error.
    EXPECT_FALSE(MakeFolderPath(work() + "/file/x/y"));
    EXPECT_TRUE(shown.startsWith("Not a directory")) << shown.toStdString();
}

TEST(mmFileOper, NewFolderAndRenameThroughTheirDialogs) {
    QDir().mkpath(work() + "/f");
    QDialog dlg;
    // The dialog collects the name; here the test plays the user.
    biv::test::onNextModal([&](QWidget* w) {
        if (w != &dlg)
            return false;
        // The new-folder dialog hands back its name through the dynamic property NewFolder.
        dlg.setProperty("NewFolder", "New One");
        dlg.accept();
        return true;
    });
    EXPECT_EQ(NewFolderWithDialog(work() + "/f", &dlg), "New One");
    EXPECT_TRUE(QFileInfo(work() + "/f/New One").isDir());

    QDialog ren;
    QString oldName;
    biv::test::onNextModal([&](QWidget* w) {
        if (w != &ren)
            return false;
        // RenameWithDialog sets OldName to the current name before showing the dialog, and reads
        // the new name from NewName.
        oldName = ren.property("OldName").toString();
        ren.setProperty("NewName", "Renamed");
        ren.accept();
        return true;
    });
    EXPECT_EQ(RenameWithDialog(nullptr, &ren, work() + "/f/New One"), "Renamed");
    EXPECT_EQ(oldName, "New One");
    EXPECT_TRUE(QFileInfo(work() + "/f/Renamed").isDir());
    // Renaming a source that does not exist gives false.
    EXPECT_FALSE(RenameItem(nullptr, work() + "/f/missing", work() + "/f/x"));
    // A name that would leave the folder is not a folder name.
    QDialog bad;
    biv::test::onNextModal([&](QWidget* w) {
        if (w != &bad)
            return false;
        bad.setProperty("NewFolder", "../outside");
        bad.accept();
        return true;
    });
    // A name that climbs out of the folder creates nothing and gives an empty result.
    EXPECT_EQ(NewFolderWithDialog(work() + "/f", &bad), "");
    EXPECT_FALSE(QFileInfo::exists(work() + "/outside"));
}

// Names are taken as written: a literal "*" or "a?b" is that one file, a name may
// hold a line break when given as a list, and no name may reach outside its folder.
TEST(mmFileOper, NamesActOnTheirOwnItemsInsideTheirFolder) {
    const QString d = work() + "/d", t = work() + "/t";
    // The literal names "*" and "a?b" and names with LF and CRLF sit next to names that patterns
    // would match.
    const QStringList all{"*", "a.txt", "a?b", "axb", "x", "x\ny", "x\r\ny", "y"};
    // Each case starts from the same files, and outside.txt is written again one level above d.
    auto fill = [&] {
        QDir(d).removeRecursively();
        QDir(t).removeRecursively();
        QDir().mkpath(t);
        for (const QString& n : all)
            write(d + "/" + n, n.toUtf8());
        write(work() + "/outside.txt", "o");
    };
    // Sorted, and hidden and system entries included, so the lists compare exactly.
    auto entries = [](const QString& dir) {
        QStringList l = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        l.sort();
        return l;
    };
    auto without = [&](const QStringList& gone) {
        QStringList l = all;
        for (const QString& g : gone)
            l.removeOne(g);
        return l;
    };
    auto watch = std::make_unique<NoModal>();
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool ok;
        QStringList gone, arrived;
    };
    // Each case gives its expected result, the names that must leave d and the names that must
    // arrive in t.
    const Case cases[] = {
        {"delete *", [&] { return DeleteItems(nullptr, d, QStringList{"*"}, false); }, true, {"*"}, {}},
        {"delete a?b as text", [&] { return DeleteItems(nullptr, d, "a?b\r\n", false); }, true, {"a?b"}, {}},
        {"copy * as text", [&] { return CopyItems(nullptr, d, t, "*\r\n", 0x14); }, true, {}, {"*"}},
        {"move a?b",
         [&] { return MoveItems(nullptr, d, t, QStringList{"a?b"}, false); },
         true,
         {"a?b"},
         {"a?b"}},
        {"delete a pattern",
         [&] { return DeleteItems(nullptr, d, QStringList{"a*"}, false); },
         true,
         {"a.txt", "a?b", "axb"},
         {}},
        {"delete names with line breaks",
         [&] {
             return DeleteItems(nullptr, d, QStringList{"x\r\ny", "x\ny"}, false);
         },
         true,
         {"x\r\ny", "x\ny"},
         {}},
        {"move a name with a line break",
         [&] { return MoveItems(nullptr, d, t, QStringList{"x\ny"}, false); },
         true,
         {"x\ny"},
         {"x\ny"}},
        {"a full path inside",
         [&] { return DeleteItems(nullptr, d, QStringList{d + "/y"}, false); },
         true,
         {"y"},
         {}},
        // Any name outside the folder refuses the whole call.
        {"text reaching out",
         [&] { return DeleteItems(nullptr, d, "y\r\n../outside.txt", false); },
         false,
         {},
         {}},
        {"list reaching out",
         [&] {
             // After normalization this path lands outside d, so the whole call is refused and y
             // stays too.
             return MoveItems(nullptr, d, t, QStringList{"y", "sub/../../outside.txt"}, false);
         },
         false,
         {},
         {}},
        {"a full path elsewhere",
         [&] { return CopyItems(nullptr, d, t, QStringList{work() + "/outside.txt"}, 0x14); },
         false,
         {},
         {}},
        {"the folder itself",
         [&] {
             // Naming the folder itself, or an empty name, refuses the call before anything is
             // touched.
             return DeleteItems(nullptr, d, QStringList{"y", "."}, false);
         },
         false,
         {},
         {}},
        {"an empty name",
         [&] {
             return DeleteItems(nullptr, d, QStringList{"y", ""}, false);
         },
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's name, since every case runs through the same checks.
        SCOPED_TRACE(c.what);
        fill();
        EXPECT_EQ(c.call(), c.ok);
        EXPECT_EQ(entries(d), without(c.gone));
        EXPECT_EQ(entries(t), c.arrived);
        for (const QString& n : c.arrived)
            EXPECT_EQ(biv::test::readFile(t + "/" + n), n.toUtf8());
        // outside.txt has to survive every case, including the ones that are refused.
        EXPECT_TRUE(QFileInfo::exists(work() + "/outside.txt"));
    }
    // No case shows a window: none asks, and the refused ones fail without a dialog.
    EXPECT_FALSE(watch->appeared);
    watch.reset();

    // The question shows each name of a list whole.
    fill();
    auto yes = answerNext("cmdYes");
    EXPECT_TRUE(ConfirmCopyItems(nullptr, d, t, QStringList{"x\r\ny", "*"}));
    // The names are shown whole, the CRLF inside "x\r\ny" included, so the dialog text cannot be
    // split back into the list.
    EXPECT_EQ(yes->text, "Copy following files and folders ? \r\n\r\nx\r\ny\r\n*\r\n");
    EXPECT_EQ(entries(t), (QStringList{"*", "x\r\ny"}));
    // A copy leaves every source file in place.
    EXPECT_EQ(entries(d), all);
}
