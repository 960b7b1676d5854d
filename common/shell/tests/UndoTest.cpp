// The undo list over real operations on real files: each kind undone, in reverse order,
// and each refusal (the item changed since, its old name taken, its folder gone, a new
// folder no longer empty), after which nothing has changed and the entry is still there.
#include "shell/FileOpWindow.h"
#include "shell/UndoJournal.h"
#include "shell/mmFileOper.h"

#include "ShellTestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace shelltest;
using namespace mmFileOper;
using biv::cUndoJournal;

namespace {

cUndoJournal* journal() {
    return cUndoJournal::instance();
}

bool exists(const QString& p) {
    QFileInfo fi(p);
    return fi.exists() || fi.isSymLink();
}

// Runs an operation and waits until the journal has its entry.
template <class F> bool recorded(F op) {
    const int before = int(journal()->entries().size());
    if (!op())
        return false;
    return biv::test::waitUntil([&] { return journal()->entries().size() > before; });
}

// Undoes the last entry; gives the refusal ("" when it was undone).
QString undo() {
    QSignalSpy done(journal(), &cUndoJournal::undone);
    EXPECT_NE(journal()->undoLast(nullptr), nullptr);
    EXPECT_TRUE(biv::test::waitUntil([&] { return !done.isEmpty(); }));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "fUndoError")
            w->close();
    return done.isEmpty() ? QString("no answer") : done.last().at(1).toString();
}

// The new-folder dialog as the user fills it in.
class FakeNewFolder : public QDialog {
public:
    explicit FakeNewFolder(const QString& name) { setProperty("NewFolder", name); }
    int exec() override { return Accepted; }
};

QString trashFiles() {
    return biv::test::TestHome::current()->dataDir() + "/Trash/files/";
}

} // namespace

TEST(Undo, EachKindIsUndoneInReverseOrder) {
    const QString s = work() + "/s/", t = work() + "/t/";
    write(s + "a.txt", "a");
    write(s + "m.txt", "move me");
    write(s + "tree/x/y.txt", "y");
    write(s + "c.txt", "copy me");
    write(s + "bin.txt", "trash me");
    QDir().mkpath(t);

    // Rename.
    ASSERT_TRUE(recorded([&] { return RenameItem(nullptr, s + "a.txt", s + "b.txt"); }));
    EXPECT_EQ(journal()->undoText(), "&Undo Rename 'a.txt' to 'b.txt'");
    EXPECT_EQ(undo(), "");
    EXPECT_TRUE(exists(s + "a.txt"));
    EXPECT_FALSE(exists(s + "b.txt"));

    // Move of a file and a folder.
    ASSERT_TRUE(recorded([&] { return MoveItems(nullptr, s, t, QStringList{"m.txt", "tree"}, false); }));
    EXPECT_EQ(journal()->undoText(), "&Undo Move of 2 items");
    EXPECT_EQ(undo(), "");
    EXPECT_EQ(biv::test::readFile(s + "tree/x/y.txt"), "y");
    EXPECT_EQ(biv::test::readFile(s + "m.txt"), "move me");
    EXPECT_FALSE(exists(t + "m.txt"));
    EXPECT_FALSE(exists(t + "tree"));

    // Copy: the copies go to the Trash, the originals stay.
    ASSERT_TRUE(recorded([&] { return CopyItems(nullptr, s, t, QStringList{"c.txt", "tree"}, 0); }));
    EXPECT_EQ(journal()->undoText(), "&Undo Copy of 2 items");
    EXPECT_EQ(undo(), "");
    EXPECT_FALSE(exists(t + "c.txt"));
    EXPECT_FALSE(exists(t + "tree"));
    EXPECT_EQ(biv::test::readFile(trashFiles() + "c.txt"), "copy me");
    EXPECT_TRUE(exists(trashFiles() + "tree/x/y.txt"));
    EXPECT_EQ(biv::test::readFile(s + "c.txt"), "copy me");

    // New folder.
    FakeNewFolder dialog("fresh");
    ASSERT_TRUE(recorded([&] { return NewFolderWithDialog(s, &dialog) == "fresh"; }));
    EXPECT_EQ(journal()->undoText(), "&Undo New Folder 'fresh'");
    EXPECT_EQ(undo(), "");
    EXPECT_FALSE(exists(s + "fresh"));
    // A folder that was there already is no new folder: nothing to undo for it.
    const int before = int(journal()->entries().size());
    FakeNewFolder again("tree");
    EXPECT_EQ(NewFolderWithDialog(s, &again), "tree");
    biv::test::pump(100);
    EXPECT_EQ(journal()->entries().size(), before);

    // Move to the Trash: it comes back, and the Trash forgets it.
    ASSERT_TRUE(recorded([&] {
        return ShellFileOperation(nullptr, FO_DELETE, s + "bin.txt", "", FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    }));
    EXPECT_FALSE(exists(s + "bin.txt"));
    EXPECT_EQ(journal()->undoText(), "&Undo Move to Trash of 'bin.txt'");
    EXPECT_EQ(undo(), "");
    EXPECT_EQ(biv::test::readFile(s + "bin.txt"), "trash me");
    EXPECT_FALSE(exists(trashFiles() + "bin.txt"));
    EXPECT_FALSE(exists(biv::test::TestHome::current()->dataDir() + "/Trash/info/bin.txt.trashinfo"));

    // Two operations: the later one is undone first.
    ASSERT_TRUE(recorded([&] { return RenameItem(nullptr, s + "a.txt", s + "r.txt"); }));
    ASSERT_TRUE(recorded([&] { return MoveItems(nullptr, s, t, QStringList{"r.txt"}, false); }));
    EXPECT_EQ(undo(), "");
    EXPECT_TRUE(exists(s + "r.txt"));
    EXPECT_EQ(journal()->undoText(), "&Undo Rename 'a.txt' to 'r.txt'");
    EXPECT_EQ(undo(), "");
    EXPECT_TRUE(exists(s + "a.txt"));
    // Deleting for good leaves nothing to undo.
    const int kept = int(journal()->entries().size());
    EXPECT_TRUE(DeleteItems(nullptr, s, QStringList{"a.txt"}, false));
    biv::test::pump(100);
    EXPECT_EQ(journal()->entries().size(), kept);
}

TEST(Undo, RefusesWhatWouldLoseOrOverwriteAnything) {
    const QString s = work() + "/s/", t = work() + "/t/";
    QDir().mkpath(t);
    struct Case {
        const char* name;
        std::function<bool()> op;      // the operation to undo
        std::function<void()> perturb; // what happens afterwards
        const char* why;               // the refusal must name this file
        std::function<bool()> untouched;
    } cases[] = {
        {"rename, then the file changed",
         [&] { return write(s + "a1", "a") && RenameItem(nullptr, s + "a1", s + "b1"); },
         [&] { write(s + "b1", "edited since"); },
         "'"
         "%1b1' has changed since",
         [&] { return !exists(s + "a1") && exists(s + "b1"); }},
        {"rename, then the old name taken",
         [&] { return write(s + "a2", "a") && RenameItem(nullptr, s + "a2", s + "b2"); },
         [&] { write(s + "a2", "someone else"); }, "'%1a2' is taken",
         [&] { return biv::test::readFile(s + "a2") == "someone else" && exists(s + "b2"); }},
        {"move, then its folder gone",
         [&] {
             return write(s + "gone/m3", "m") && MoveItems(nullptr, s + "gone", t, QStringList{"m3"}, false);
         },
         [&] { QDir(s + "gone").removeRecursively(); }, "'%1gone' is no longer there",
         [&] { return exists(t + "m3"); }},
        {"copy, then the copy changed",
         [&] { return write(s + "c4", "c") && CopyItems(nullptr, s, t, QStringList{"c4"}, 0); },
         [&] { write(t + "c4", "work done on the copy"); }, "'%1c4' has changed since",
         [&] { return biv::test::readFile(t + "c4") == "work done on the copy"; }},
        {"new folder, then something put in it",
         [&] {
             FakeNewFolder d("nf5");
             return NewFolderWithDialog(s, &d) == "nf5";
         },
         [&] { write(s + "nf5/keep.txt", "k"); }, "'%1nf5' is not empty",
         [&] { return exists(s + "nf5/keep.txt"); }},
        {"move to the Trash, then the name taken",
         [&] {
             return write(s + "t6", "old") &&
                    ShellFileOperation(nullptr, FO_DELETE, s + "t6", "", FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
         },
         [&] { write(s + "t6", "new one"); }, "'%1t6' is taken",
         [&] { return biv::test::readFile(s + "t6") == "new one" && exists(trashFiles() + "t6"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(recorded(c.op));
        c.perturb();
        const int entries = int(journal()->entries().size());
        const QString why = undo();
        const QString folder = QString(c.why).contains("gone'") ? s : (QString(c.why).contains("c4") ? t : s);
        EXPECT_TRUE(why.contains(QString(c.why).arg(folder))) << why.toStdString();
        EXPECT_TRUE(why.startsWith("Cannot undo the ")) << why.toStdString();
        EXPECT_TRUE(c.untouched());
        EXPECT_EQ(journal()->entries().size(), entries); // still there, to try again
    }
}
