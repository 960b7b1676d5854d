// The folder comparison window, driven offscreen with real clicks and keys on real
// folders.
#include "fCompDirs.h"
#include "shell/FolderPicker.h"
#include "testsupport/FuseFixture.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace biv::test;

namespace {

constexpr qint64 kBase = 1600000000; // a fixed time for the files

QString work(const QString& rel = {}) {
    return TestHome::current()->work() + "/" + rel;
}

// Writes a file with a given time (seconds since the epoch).
void put(const QString& path, const QByteArray& content, qint64 mtime = kBase) {
    ASSERT_TRUE(writeFile(path, content)) << path.toStdString();
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

qint64 mtimeOf(const QString& path) {
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

// Answers the modal windows that come up, one after another: each gets the first of
// the named buttons it holds clicked. Remembers the texts of message boxes.
class Answerer {
public:
    explicit Answerer(QStringList buttons) : m_buttons(std::move(buttons)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    QStringList texts;
    int answered = 0;

private:
    void tick() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == m_last || !w->isVisible())
            return;
        for (const QString& name : m_buttons) {
            if (auto* b = w->findChild<QPushButton*>(name)) {
                m_last = w;
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    texts << box->text();
                ++answered;
                click(b);
                return;
            }
        }
    }
    QStringList m_buttons;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

struct Window {
    fCompDirs* w = new fCompDirs;
    Window() {
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->resize(1000, 600);
    }
    ~Window() { delete w; }

    void open(const QString& left, const QString& right, bool recurse = false) {
        w->FirstDir(left);
        w->SecondDir(right);
        EXPECT_TRUE(showAndWait(w));
        if (w->chkSubDir->isChecked() != recurse)
            click(w->chkSubDir, QPoint(8, w->chkSubDir->height() / 2));
        ASSERT_EQ(w->chkSubDir->isChecked(), recurse);
    }
    void compare() {
        ASSERT_TRUE(w->cmdCompare->isEnabled());
        click(w->cmdCompare);
        ASSERT_TRUE(waitUntil([&] { return !w->IsComparing(); }, 20000));
    }
    // "folder/name" of each row of list k, in row order.
    QStringList rows(int k) const {
        QStringList out;
        for (int r = 0; r < int(w->Model(k)->Count()); ++r)
            out << w->Model(k)->File(r).Folder + w->Model(k)->File(r).Name;
        return out;
    }
    QString cell(int k, int row, int column) const {
        return w->Model(k)->index(row, column).data().toString();
    }
    void clickRow(int k, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        cCompareView* v = w->List(k);
        const QRect r = v->visualRect(w->Model(k)->index(row, 0));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, mods, r.center());
    }
    void clickHeader(int k, int column) {
        QHeaderView* h = w->List(k)->header();
        const int x = h->sectionViewportPosition(column) + h->sectionSize(column) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, h->height() / 2));
    }
    void keyOnList(int k, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        w->List(k)->setFocus();
        QTest::keyClick(w->List(k), key, mods);
    }
};

} // namespace

// Files on both sides sorted into the six lists: keys ignore case, times decide,
// sizes do not, recursion reaches subfolders only when asked, the pattern filters.
TEST(CompDirs, SortsFilesIntoTheSixLists) {
    struct File {
        const char* path; // "L/..." or "R/..."
        qint64 time;
        const char* content;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        bool recurse;
        const char* pattern;
        QStringList lists[6];
        int tab;
    };
    const std::vector<Case> cases = {
        {"names differing in case, same time: identical",
         {{"L/A.TXT", kBase, "x"}, {"R/a.txt", kBase, "x"}},
         false,
         "*.*",
         {{}, {}, {}, {}, {"A.TXT"}, {"a.txt"}},
         2},
        {"names differing in case, left newer: only the newer one is listed",
         {{"L/A.TXT", kBase + 60, "x"}, {"R/a.txt", kBase, "x"}},
         false,
         "*.*",
         {{}, {}, {"A.TXT"}, {}, {}, {}},
         1},
        {"right newer",
         {{"L/n.txt", kBase, "x"}, {"R/n.txt", kBase + 1, "x"}},
         false,
         "*.*",
         {{}, {}, {}, {"n.txt"}, {}, {}},
         1},
        {"same time, different size: identical",
         {{"L/s.dat", kBase, "short"}, {"R/s.dat", kBase, "a good deal longer"}},
         false,
         "*.*",
         {{}, {}, {}, {}, {"s.dat"}, {"s.dat"}},
         2},
        {"a file only in a subfolder, recursion on",
         {{"L/top.txt", kBase, "t"}, {"R/top.txt", kBase, "t"}, {"L/Sub/deep.txt", kBase, "d"}},
         true,
         "*.*",
         {{"Sub/deep.txt"}, {}, {}, {}, {"top.txt"}, {"top.txt"}},
         0},
        {"a file only in a subfolder, recursion off: subfolders are not searched",
         {{"L/top.txt", kBase, "t"}, {"R/top.txt", kBase, "t"}, {"L/Sub/deep.txt", kBase, "d"}},
         false,
         "*.*",
         {{}, {}, {}, {}, {"top.txt"}, {"top.txt"}},
         2},
        {"two names of one key on the left: the exact twin pairs, the other is missing",
         {{"L/a.txt", kBase, "1"}, {"L/A.TXT", kBase, "2"}, {"R/a.txt", kBase, "1"}},
         false,
         "*.*",
         {{"A.TXT"}, {}, {}, {}, {"a.txt"}, {"a.txt"}},
         0},
        {"the pattern picks the files, case ignored",
         {{"L/a.TXT", kBase, "1"}, {"L/b.dat", kBase, "2"}, {"R/c.txt", kBase, "3"}},
         false,
         "*.txt",
         {{"a.TXT"}, {"c.txt"}, {}, {}, {}, {}},
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = work(QStringLiteral("case%1/").arg(n++));
        QDir().mkpath(root + "L");
        QDir().mkpath(root + "R");
        for (const File& f : c.files)
            put(root + f.path, f.content, f.time);
        Window win;
        win.open(root + "L", root + "R", c.recurse);
        win.w->txtSpec->setText(QString::fromLatin1(c.pattern));
        win.compare();
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(win.rows(k), c.lists[k]) << "list " << k;
        EXPECT_EQ(win.w->SSTab1->currentIndex(), c.tab);
    }
}

TEST(CompDirs, LeftEmptyRightThreeFiles) {
    QDir().mkpath(work("L"));
    for (const char* name : {"one.txt", "two.txt", "three.bin"})
        put(work("R/") + name, "data");
    put(work("R/Sub/hidden-by-recursion.txt"), "data");
    Window win;
    win.open(work("L"), work("R"));
    win.w->SSTab1->setCurrentIndex(2);
    win.compare();
    EXPECT_EQ(win.w->StatusText(), "MISSING FILES (0/3), NEWER FILES (0/0), IDENTICAL FILES (0/0)");
    EXPECT_EQ(win.w->windowTitle(), "Missing Files (0/3), Newer Files (0/0), Identical Files (0/0)");
    EXPECT_EQ(win.w->SSTab1->currentIndex(), 0);
    EXPECT_EQ(win.rows(1), QStringList({"one.txt", "three.bin", "two.txt"}));
    // The columns: name, relative folder, size "#,##0" and time, right-aligned.
    put(work("R/big.bin"), QByteArray(1234567, 'x'));
    win.compare();
    const int big = int(win.rows(1).indexOf("big.bin"));
    ASSERT_GE(big, 0);
    EXPECT_EQ(win.cell(1, big, 0), "big.bin");
    EXPECT_EQ(win.cell(1, big, 1), "");
    // A file without a twin has its size and time read when its row is shown.
    EXPECT_TRUE(waitUntil([&] { return win.cell(1, big, 2) == "1,234,567"; }));
    EXPECT_FALSE(win.cell(1, big, 3).isEmpty());
    EXPECT_EQ(win.w->Model(1)->index(big, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              int(Qt::AlignRight));
    const QStringList headers = {"File Name", "Path", "Size (Bytes)", "Modified"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(win.w->Model(1)->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
}

// The window's own search finds what FindFiles finds: links to files count as files,
// links to folders, broken links, pipes and dot folders are left out.
TEST(CompDirs, SearchMatchesFindFiles) {
    const QString root = work("tree/");
    put(root + "plain.txt", "p");
    put(root + ".hidden", "h");
    put(root + "Sub/inner.TXT", "i", kBase + 5);
    put(root + "Sub/Deeper/x.bin", "xx");
    put(root + ".dot/skipped.txt", "s");
    put(work("outside/target.txt"), "target", kBase + 9);
    ASSERT_EQ(::symlink(QFile::encodeName(work("outside/target.txt")).constData(),
                        QFile::encodeName(root + "link-to-file").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(work("outside")).constData(),
                        QFile::encodeName(root + "link-to-folder").constData()),
              0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root + "broken").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "pipe").constData(), 0600), 0);

    for (const QString& pattern : {QStringLiteral("*.*"), QStringLiteral("*.txt"), QStringLiteral("?n*")}) {
        for (bool recurse : {false, true}) {
            SCOPED_TRACE((pattern + (recurse ? " recursive" : "")).toStdString());
            std::vector<FoundFile> found;
            SearchActive = true;
            FindFiles(root, pattern, found, recurse, root);
            std::vector<CompareFile> ours;
            std::atomic_bool go{true};
            EXPECT_TRUE(SearchCompareFolder(root, pattern, recurse, ours, go));
            QStringList a, b;
            for (const FoundFile& f : found)
                a << QStringLiteral("%1|%2|%3|%4")
                         .arg(f.Folder, f.Name)
                         .arg(f.Size)
                         .arg(f.Modified.toSecsSinceEpoch());
            for (const CompareFile& f : ours)
                b << QStringLiteral("%1|%2|%3|%4").arg(f.Folder, f.Name).arg(f.Size).arg(f.Modified);
            a.sort();
            b.sort();
            EXPECT_EQ(b, a);
            if (recurse || pattern == "*.*") {
                EXPECT_FALSE(b.isEmpty());
            }
        }
    }
    SearchActive = false;
}

TEST(CompDirs, CopyMissingFilesCreatesTheirFolders) {
    put(work("L/top.txt"), "top", kBase + 1);
    put(work("L/a/mid.txt"), "mid", kBase + 2);
    put(work("L/a/b/deep.txt"), "deep", kBase + 3);
    put(work("L/keep.txt"), "keep");
    QDir().mkpath(work("R"));
    Window win;
    win.open(work("L"), work("R"), true);
    win.compare();
    ASSERT_EQ(win.rows(0), QStringList({"keep.txt", "top.txt", "a/mid.txt", "a/b/deep.txt"}));
    EXPECT_EQ(win.w->cmdCopy[0]->text(), "Copy >>");
    EXPECT_EQ(win.w->cmdCopy[0]->toolTip(), "Copy missing files to right");
    EXPECT_EQ(win.w->cmdCopy[1]->toolTip(), "Copy missing files to left");
    EXPECT_FALSE(win.w->cmdCopy[0]->isEnabled());

    // All but keep.txt: Ctrl+A, then Ctrl+click keep.txt off again.
    win.keyOnList(0, Qt::Key_A, Qt::ControlModifier);
    win.clickRow(0, 0, Qt::ControlModifier);
    EXPECT_EQ(win.w->StatusText(), "3 FILES SELECTED.");
    ASSERT_TRUE(win.w->cmdCopy[0]->isEnabled());
    Answerer yes({"cmdButton0", "cmdYes"});
    click(win.w->cmdCopy[0]);
    ASSERT_TRUE(waitUntil([&] { return win.w->SSTab1->isEnabled(); }));
    EXPECT_EQ(yes.texts, QStringList({"Copy selected files?"}));

    for (const char* rel : {"top.txt", "a/mid.txt", "a/b/deep.txt"}) {
        EXPECT_EQ(readFile(work("R/") + rel), readFile(work("L/") + rel)) << rel;
        EXPECT_EQ(mtimeOf(work("R/") + rel), mtimeOf(work("L/") + rel)) << rel;
    }
    EXPECT_FALSE(QFile::exists(work("R/keep.txt")));
    EXPECT_FALSE(win.w->Model(0)->File(0).Done);
    for (int r = 1; r < 4; ++r)
        EXPECT_TRUE(win.w->Model(0)->File(r).Done) << r;
    EXPECT_TRUE(win.w->SelectedRows(0).empty());
    EXPECT_EQ(win.w->StatusText(), "3 FILES COPIED.");
    EXPECT_FALSE(win.w->cmdCopy[0]->isEnabled());
    EXPECT_FALSE(win.w->cmdDelete[0]->isEnabled());

    // A done row cannot be selected again, by click or by Ctrl+A.
    win.clickRow(0, 2);
    EXPECT_TRUE(win.w->SelectedRows(0).empty());
    EXPECT_EQ(win.w->StatusText(), "0 FILES SELECTED.");
    win.keyOnList(0, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(win.w->SelectedRows(0), std::vector<int>({0}));
    EXPECT_EQ(win.w->StatusText(), "1 FILES SELECTED.");
}

TEST(CompDirs, UpdateLeftFromNewerRightAfterTheOverwriteQuestion) {
    put(work("L/doc.txt"), "old text", kBase);
    put(work("R/doc.txt"), "new text, longer", kBase + 3600);
    put(work("L/other.txt"), "left newer", kBase + 10);
    put(work("R/other.txt"), "right older", kBase);
    Window win;
    win.open(work("L"), work("R"));
    win.compare();
    ASSERT_EQ(win.w->SSTab1->currentIndex(), 1);
    EXPECT_EQ(win.w->cmdCopy[0]->text(), "Update >>");
    EXPECT_EQ(win.w->cmdCopy[1]->text(), "<< Update");
    EXPECT_EQ(win.w->cmdCopy[0]->toolTip(), "Copy newer files to right");
    EXPECT_EQ(win.w->cmdCopy[1]->toolTip(), "Copy newer files to left");
    ASSERT_EQ(win.rows(3), QStringList({"doc.txt"}));
    ASSERT_EQ(win.rows(2), QStringList({"other.txt"}));

    win.clickRow(3, 0);
    ASSERT_TRUE(win.w->cmdCopy[1]->isEnabled());
    EXPECT_FALSE(win.w->cmdCopy[0]->isEnabled());
    {
        Answerer yes({"cmdButton0", "cmdYes"});
        click(win.w->cmdCopy[1]);
        ASSERT_TRUE(waitUntil([&] { return win.w->SSTab1->isEnabled(); }));
        // Our question, then the shell's own before it replaces the older file.
        EXPECT_EQ(yes.answered, 2);
        EXPECT_EQ(yes.texts.value(0), "Overwrite selected files?");
    }
    EXPECT_EQ(readFile(work("L/doc.txt")), "new text, longer");
    EXPECT_EQ(mtimeOf(work("L/doc.txt")), kBase + 3600);
    EXPECT_TRUE(win.w->Model(3)->File(0).Done);
    EXPECT_EQ(readFile(work("R/other.txt")), "right older");

    // Update >> the other way, and No to the shell's question: nothing lands, nothing is done.
    win.clickRow(2, 0);
    Answerer no({"cmdButton0", "cmdNo"});
    click(win.w->cmdCopy[0]);
    ASSERT_TRUE(waitUntil([&] { return win.w->SSTab1->isEnabled() && no.answered == 2; }));
    EXPECT_EQ(readFile(work("R/other.txt")), "right older");
    EXPECT_FALSE(win.w->Model(2)->File(0).Done);
    EXPECT_EQ(win.w->SelectedRows(2), std::vector<int>({0}));
    EXPECT_EQ(win.w->StatusText(), "0 FILES COPIED, 1 FILES NOT COPIED.");
}

// Names that differ only in case pair up; updating writes onto the twin as it is spelt
// on the other side, never a second file beside it.
TEST(CompDirs, UpdateWritesOntoATwinSpeltInAnotherCase) {
    put(work("L/Sub/A.TXT"), "new text", kBase + 3600);
    put(work("R/sub/a.txt"), "old", kBase);
    put(work("L/b.txt"), "old b", kBase);
    put(work("R/B.txt"), "new b", kBase + 60);
    Window win;
    win.open(work("L"), work("R"), true);
    win.compare();
    ASSERT_EQ(win.rows(2), QStringList({"Sub/A.TXT"}));
    ASSERT_EQ(win.rows(3), QStringList({"B.txt"}));
    for (int s : {0, 1}) {
        win.clickRow(2 + s, 0);
        Answerer yes({"cmdButton0", "cmdYes"});
        click(win.w->cmdCopy[s]);
        ASSERT_TRUE(waitUntil([&] { return win.w->SSTab1->isEnabled() && yes.answered == 2; }));
        EXPECT_TRUE(win.w->Model(2 + s)->File(0).Done);
    }
    EXPECT_EQ(readFile(work("R/sub/a.txt")), "new text");
    EXPECT_EQ(mtimeOf(work("R/sub/a.txt")), kBase + 3600);
    EXPECT_FALSE(QFileInfo::exists(work("R/Sub"))) << "a second folder beside the twin";
    EXPECT_EQ(readFile(work("L/b.txt")), "new b");
    EXPECT_FALSE(QFileInfo::exists(work("L/B.txt"))) << "a second file beside the twin";
    EXPECT_EQ(win.w->StatusText(), "1 FILES COPIED.");
}

// The shell stops at a file it cannot write: what landed before is done, the rest is
// not, stays selected, and the status says so.
TEST(CompDirs, FailedCopyIsNotMarkedDone) {
    put(work("L/a.txt"), "a");
    put(work("L/b.txt"), "b");
    put(work("L/c.txt"), "c");
    QDir().mkpath(work("R/b.txt")); // a folder where the file should go
    Window win;
    win.open(work("L"), work("R"));
    win.compare();
    ASSERT_EQ(win.rows(0), QStringList({"a.txt", "b.txt", "c.txt"}));
    win.keyOnList(0, Qt::Key_A, Qt::ControlModifier);
    Answerer answers({"cmdButton0", "cmdYes"});
    bool errorShown = false;
    QTimer errorBox;
    QObject::connect(&errorBox, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box && box->objectName() == "fFileOpError") {
            errorShown = true;
            box->accept();
        }
    });
    errorBox.start(10);
    click(win.w->cmdCopy[0]);
    ASSERT_TRUE(waitUntil([&] { return win.w->SSTab1->isEnabled(); }));
    EXPECT_TRUE(errorShown);
    EXPECT_EQ(readFile(work("R/a.txt")), "a");
    EXPECT_TRUE(QFileInfo(work("R/b.txt")).isDir());
    EXPECT_TRUE(win.w->Model(0)->File(0).Done);
    EXPECT_FALSE(win.w->Model(0)->File(1).Done);
    EXPECT_EQ(win.w->Model(0)->File(2).Done, QFile::exists(work("R/c.txt")));
    const int copied = 1 + QFile::exists(work("R/c.txt"));
    EXPECT_EQ(win.w->StatusText(),
              QStringLiteral("%1 FILES COPIED, %2 FILES NOT COPIED.").arg(copied).arg(3 - copied));
    EXPECT_EQ(win.w->SelectedRows(0).size(), size_t(3 - copied));
    EXPECT_TRUE(win.w->cmdCopy[0]->isEnabled());
}

// A folder that is a link on the target side is not written through: the files stay
// inside the compared folder, and the rows for it are not done.
TEST(CompDirs, CopyDoesNotWriteThroughALinkedFolder) {
    put(work("L/y.txt"), "y");
    put(work("L/Sub/x.txt"), "x");
    QDir().mkpath(work("R"));
    QDir().mkpath(work("Outside"));
    ASSERT_EQ(::symlink(QFile::encodeName(work("Outside")).constData(),
                        QFile::encodeName(work("R/Sub")).constData()),
              0);
    Window win;
    win.open(work("L"), work("R"), true);
    win.compare();
    ASSERT_EQ(win.rows(0), QStringList({"y.txt", "Sub/x.txt"}));
    win.keyOnList(0, Qt::Key_A, Qt::ControlModifier);
    Answerer answers({"cmdButton0", "cmdYes"});
    QStringList warnings;
    QTimer warningBox;
    QObject::connect(&warningBox, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box && box->icon() == QMessageBox::Warning) {
            warnings << box->text();
            box->accept();
        }
    });
    warningBox.start(10);
    click(win.w->cmdCopy[0]);
    ASSERT_TRUE(waitUntil([&] { return win.w->SSTab1->isEnabled(); }));
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(QDir(work("Outside")).isEmpty());
    EXPECT_EQ(readFile(work("R/y.txt")), "y");
    EXPECT_TRUE(win.w->Model(0)->File(0).Done);
    EXPECT_FALSE(win.w->Model(0)->File(1).Done);
    EXPECT_EQ(win.w->StatusText(), "1 FILES COPIED, 1 FILES NOT COPIED.");
}

TEST(CompDirs, DeleteRemovesExactlyTheSelectedFiles) {
    QDir().mkpath(work("L"));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "*.txt", "q?.dat"})
        put(work("R/") + name, name);
    Window win;
    win.open(work("L"), work("R"));
    win.compare();
    const QStringList rows = win.rows(1);
    ASSERT_EQ(rows, QStringList({"*.txt", "a.txt", "b.txt", "c.txt", "d.txt", "q?.dat"}));
    // b.txt and d.txt, then "*.txt", which the shell would read as every .txt file, and
    // "q?.dat", which stands for itself alone.
    for (const char* name : {"b.txt", "d.txt", "*.txt", "q?.dat"})
        win.clickRow(1, int(rows.indexOf(name)), Qt::ControlModifier);
    EXPECT_EQ(win.w->StatusText(), "4 FILES SELECTED.");
    ASSERT_TRUE(win.w->cmdDelete[1]->isEnabled());
    EXPECT_FALSE(win.w->cmdDelete[0]->isEnabled());
    {
        Answerer yes({"cmdButton0"});
        click(win.w->cmdDelete[1]);
        ASSERT_TRUE(waitUntil([&] { return win.w->SSTab1->isEnabled(); }));
        EXPECT_EQ(yes.texts, QStringList({"Delete selected files?"}));
    }
    QStringList left = QDir(work("R")).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({"*.txt", "a.txt", "c.txt"}));
    EXPECT_EQ(win.w->StatusText(),
              ("3 FILES IN '" + work("R/") + "' ARE DELETED, 1 FILES COULD NOT BE DELETED.").toUpper());
    for (int r = 0; r < rows.size(); ++r)
        EXPECT_EQ(win.w->Model(1)->File(r).Done, !QFile::exists(work("R/") + rows[r]))
            << rows[r].toStdString();
    EXPECT_EQ(win.w->SelectedRows(1), std::vector<int>({0}));

    // No to the question deletes nothing.
    {
        Answerer no({"cmdButton1"});
        click(win.w->cmdDelete[1]);
        ASSERT_TRUE(waitUntil([&] { return no.answered == 1 && win.w->SSTab1->isEnabled(); }));
        EXPECT_TRUE(QFile::exists(work("R/*.txt")));
    }

    // A folder typed into the path box after the comparison does not redirect the rows:
    // a.txt goes from the compared folder, never from the one typed.
    put(work("Other/a.txt"), "other");
    win.w->txtPath[1]->setText(work("Other"));
    win.clickRow(1, int(rows.indexOf("a.txt")));
    Answerer yes({"cmdButton0"});
    click(win.w->cmdDelete[1]);
    ASSERT_TRUE(waitUntil([&] { return yes.answered == 1 && win.w->SSTab1->isEnabled(); }));
    EXPECT_FALSE(QFile::exists(work("R/a.txt")));
    EXPECT_EQ(readFile(work("Other/a.txt")), "other");
}

// Identical files are never copied; Ctrl+A and Ctrl+I select; columns sort by kind.
// The columns share each list's width on every tab, also on a tab first shown after the window
// got its size, and follow the window until the user sizes one.
TEST(CompDirs, ColumnsFillEveryListUntilTheUserSizesThem) {
    Window win;
    win.open(work("L"), work("R"));
    auto filled = [&](int k) {
        cCompareView* v = win.w->List(k);
        int sum = 0;
        for (int c = 0; c < 4; ++c)
            sum += v->columnWidth(c);
        return std::abs(sum - v->viewport()->width()) <= 4;
    };
    for (int size : {600, 1200}) {
        win.w->resize(size + 100, 500);
        for (int tab = 0; tab < 3; ++tab) {
            win.w->SSTab1->setCurrentIndex(tab);
            pump(50);
            for (int k = 2 * tab; k < 2 * tab + 2; ++k)
                EXPECT_TRUE(filled(k)) << "list " << k << " at " << size;
        }
    }
    cCompareView* v = win.w->List(0);
    win.w->SSTab1->setCurrentIndex(0);
    v->header()->resizeSection(0, 50); // as a drag on the header does
    win.w->resize(900, 500);
    pump(50);
    EXPECT_EQ(v->columnWidth(0), 50);
}

TEST(CompDirs, SelectionRulesAndColumnSorting) {
    for (const char* side : {"L/", "R/"}) {
        put(work(side) + "b-nine.txt", QByteArray(9, 'x'), kBase + 300);
        put(work(side) + "A-ten.txt", QByteArray(10, 'x'), kBase + 100);
        put(work(side) + "c-hundred.txt", QByteArray(100, 'x'), kBase + 200);
    }
    Window win;
    win.open(work("L"), work("R"));
    win.compare();
    ASSERT_EQ(win.w->SSTab1->currentIndex(), 2);
    ASSERT_EQ(win.rows(4), QStringList({"A-ten.txt", "b-nine.txt", "c-hundred.txt"}));

    win.clickRow(4, 1);
    EXPECT_TRUE(win.w->cmdDelete[0]->isEnabled());
    EXPECT_FALSE(win.w->cmdCopy[0]->isEnabled());
    EXPECT_FALSE(win.w->cmdCopy[1]->isEnabled());
    win.keyOnList(4, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(win.w->SelectedRows(4), std::vector<int>({0, 2}));
    EXPECT_EQ(win.w->StatusText(), "2 FILES SELECTED.");
    win.keyOnList(5, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(win.w->SelectedRows(5).size(), 3u);
    EXPECT_TRUE(win.w->cmdDelete[1]->isEnabled());
    EXPECT_FALSE(win.w->cmdCopy[1]->isEnabled());
    // A copy button cannot act on this tab even when clicked.
    win.w->cmdCopy[0]->setEnabled(true);
    click(win.w->cmdCopy[0]);
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(QDir(work("R")).entryList(QDir::Files).size(), 3);

    struct Step {
        int column;
        QStringList order;
    };
    const std::vector<Step> steps = {
        {2, {"b-nine.txt", "A-ten.txt", "c-hundred.txt"}}, // size ascending, as numbers
        {2, {"c-hundred.txt", "A-ten.txt", "b-nine.txt"}}, // again: descending
        {0, {"A-ten.txt", "b-nine.txt", "c-hundred.txt"}}, // another column: ascending, case ignored
        {3, {"A-ten.txt", "c-hundred.txt", "b-nine.txt"}}, // by time
        {3, {"b-nine.txt", "c-hundred.txt", "A-ten.txt"}},
    };
    for (const Step& s : steps) {
        win.clickHeader(4, s.column);
        EXPECT_EQ(win.rows(4), s.order) << "column " << s.column;
        EXPECT_EQ(win.w->StatusText(), QStringLiteral("SORTED BY COLUMN %1").arg(s.column + 1));
    }
    // The selection follows its rows.
    std::vector<int> sel = win.w->SelectedRows(4);
    QStringList selected;
    for (int r : sel)
        selected << win.w->Model(4)->File(r).Name;
    selected.sort();
    EXPECT_EQ(selected, QStringList({"A-ten.txt", "c-hundred.txt"}));
}

TEST(CompDirs, FoldersFromThePickersAndTheCompareButton) {
    QDir().mkpath(work("L"));
    QDir().mkpath(work("R"));
    QDir().mkpath(work("Other"));
    put(work("L/x.txt"), "x");
    Window win;
    EXPECT_TRUE(showAndWait(win.w));
    EXPECT_EQ(win.w->windowTitle(), "Compare Files in Two Folders");
    EXPECT_EQ(win.w->txtSpec->text(), "*.*");
    EXPECT_EQ(win.w->cmdFolder[0]->toolTip(), "Select Left Folder");
    EXPECT_EQ(win.w->cmdFolder[1]->toolTip(), "Select Right Folder");
    EXPECT_EQ(win.w->cmdCompare->toolTip(), "Compare Files");
    EXPECT_EQ(win.w->cmdCompare->text(), "&Compare");
    EXPECT_EQ(win.w->cmdClose->text(), "C&lose");
    EXPECT_EQ(win.w->chkSubDir->text(), "&Recurse Subfolders");
    EXPECT_FALSE(win.w->chkSubDir->isChecked());
    EXPECT_FALSE(win.w->cmdCompare->isEnabled());

    struct Paths {
        QString left, right;
        bool enabled;
    };
    const std::vector<Paths> paths = {
        {work("L"), work("R"), true},
        {work("L"), work("L/"), false},      // the same folder
        {work("L"), work("missing"), false}, // no such folder
        {work("L"), work("L/x.txt"), false}, // a file
        {"L", work("R"), false},             // relative
    };
    for (const Paths& p : paths) {
        win.w->txtPath[0]->setText(p.left);
        win.w->txtPath[1]->setText(p.right);
        EXPECT_EQ(win.w->cmdCompare->isEnabled(), p.enabled)
            << p.left.toStdString() << " " << p.right.toStdString();
        EXPECT_EQ(win.w->windowTitle(), "Compare Directories");
    }

    win.w->FirstDir(work("L"));
    win.w->SecondDir(work("R"));
    EXPECT_EQ(win.w->txtPath[0]->text(), work("L/"));
    win.compare();
    ASSERT_EQ(win.rows(0), QStringList({"x.txt"}));
    win.keyOnList(0, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(win.w->cmdCopy[0]->isEnabled());

    bool picked = false;
    onNextModal([&](QWidget* w) {
        auto* picker = qobject_cast<cFolderPicker*>(w);
        if (!picker)
            return false;
        EXPECT_TRUE(picker->findChild<QLabel*>("lblTitle")->text() == "Select Folder");
        picked = picker->selectPath(work("Other"));
        click(picker->findChild<QPushButton*>("cmdOK"));
        return true;
    });
    click(win.w->cmdFolder[1]);
    ASSERT_TRUE(waitUntil([&] { return win.w->txtPath[1]->text() == work("Other/"); }));
    EXPECT_TRUE(picked);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(win.w->Model(k)->Count(), 0) << k;
    EXPECT_FALSE(win.w->cmdCopy[0]->isEnabled());
    EXPECT_FALSE(win.w->cmdCopy[1]->isEnabled());

    // Cancelling the picker keeps the folder.
    onNextModal([&](QWidget* w) {
        auto* picker = qobject_cast<cFolderPicker*>(w);
        if (picker) {
            click(picker->findChild<QPushButton*>("cmdCancel"));
        }
        return picker != nullptr;
    });
    click(win.w->cmdFolder[0]);
    pump(100);
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
    EXPECT_EQ(win.w->txtPath[0]->text(), work("L/"));
}

// Esc and the Stop button end a running comparison at once; the next one runs whole.
TEST(CompDirs, StopByEscAndByButton) {
    const int files = 20000;
    for (const char* side : {"L", "R"})
        for (int d = 0; d < files / 500; ++d)
            QDir().mkpath(work(QStringLiteral("%1/d%2").arg(side).arg(d)));
    for (int i = 0; i < files; ++i) {
        const QString rel = QStringLiteral("d%1/f%2.txt").arg(i / 500).arg(i);
        QFile l(work("L/") + rel), r(work("R/") + rel);
        ASSERT_TRUE(l.open(QIODevice::WriteOnly));
        if (i % 2) {
            ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        }
    }
    Window win;
    win.open(work("L"), work("R"), true);

    // Esc with the focus in a path box, straight after Compare.
    click(win.w->cmdCompare);
    ASSERT_TRUE(win.w->IsComparing());
    EXPECT_EQ(win.w->cmdCompare->text(), "&Stop");
    EXPECT_TRUE(SearchActive);
    win.w->txtPath[0]->setFocus();
    QTest::keyClick(win.w->txtPath[0], Qt::Key_Escape);
    EXPECT_FALSE(win.w->IsComparing());
    EXPECT_FALSE(SearchActive);
    EXPECT_EQ(win.w->cmdCompare->text(), "&Compare");
    EXPECT_EQ(win.w->StatusText(), "USER STOPPED COMPARISON.");
    EXPECT_TRUE(win.w->isVisible());

    // The Stop button, with a list focused.
    click(win.w->cmdCompare);
    ASSERT_TRUE(win.w->IsComparing());
    click(win.w->cmdCompare);
    EXPECT_FALSE(win.w->IsComparing());
    EXPECT_EQ(win.w->StatusText(), "USER STOPPED COMPARISON.");
    pump(200);
    EXPECT_EQ(win.w->StatusText(), "USER STOPPED COMPARISON.");

    // A whole run after the stopped ones holds exactly its own rows.
    win.compare();
    EXPECT_EQ(win.w->Model(0)->Count(), files / 2);
    const qsizetype matched = win.w->Model(2)->Count() + win.w->Model(3)->Count() + win.w->Model(4)->Count();
    EXPECT_EQ(matched, files / 2);
    EXPECT_EQ(win.w->Model(1)->Count(), 0);

    // Closing during a comparison stops it.
    click(win.w->cmdCompare);
    ASSERT_TRUE(win.w->IsComparing());
    win.w->close();
    EXPECT_FALSE(win.w->IsComparing());
    EXPECT_FALSE(SearchActive);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(win.w->Model(k)->Count(), 0);
}

// The comparison job stops in the middle of its search and keeps nothing it had not
// handed over.
TEST(CompDirs, JobStopsMidway) {
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(writeFile(work(QStringLiteral("L/d%1/f%2").arg(i / 100).arg(i)), "x"));
    QDir().mkpath(work("R"));
    cCompareJob job(work("L/"), work("R/"), "*.*", true);
    job.start();
    job.stop();
    job.wait();
    EXPECT_EQ(job.phase(), cCompareJob::Stopped);
    CompareLists rows;
    job.takeRows(rows);
    EXPECT_LT(rows[0].size(), 4000u);

    cCompareJob whole(work("L/"), work("R/"), "*.*", true);
    std::atomic_bool ended{false};
    whole.start([&] { ended = true; });
    whole.wait();
    EXPECT_TRUE(ended);
    EXPECT_EQ(whole.phase(), cCompareJob::Finished);
    EXPECT_EQ(whole.total(), 4000);
    EXPECT_EQ(whole.loadedMark(), 4000);
    ASSERT_TRUE(whole.takeRows(rows));
    EXPECT_EQ(rows[0].size(), 4000u);
}

TEST(CompDirs, OpenedByTheMainWindowsCommand) {
    QDir().mkpath(work("L"));
    QDir().mkpath(work("R"));
    QWidget owner;
    owner.resize(1000, 800);
    ASSERT_TRUE(showAndWait(&owner));
    ShowCompareDirs(&owner, work("L"), work("R"));
    auto* w = owner.findChild<fCompDirs*>();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), &owner);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->width(), 900);
    EXPECT_EQ(w->height(), 480);
    EXPECT_EQ(w->txtPath[0]->text(), work("L/"));
    EXPECT_EQ(w->txtPath[1]->text(), work("R/"));
    EXPECT_EQ(w->windowTitle(), "Compare Directories");
    EXPECT_FALSE(w->IsComparing());
    EXPECT_TRUE(w->cmdCompare->isEnabled());

    // Again while open: the same window with the new folders.
    ShowCompareDirs(&owner, work("R"), work("L"));
    EXPECT_EQ(owner.findChildren<fCompDirs*>().size(), 1);
    EXPECT_EQ(w->txtPath[0]->text(), work("R/"));

    // Close unloads it; the command then makes a new one.
    QPointer<fCompDirs> gone(w);
    click(w->cmdClose);
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
    ShowCompareDirs(&owner, work("L"), work("R"));
    EXPECT_EQ(owner.findChildren<fCompDirs*>().size(), 1);
}

namespace {

// What a comparison must give, worked out apart from the window: both folders listed
// by FindFiles, files grouped by their name and folder without regard to case; in a
// group exact twins pair, and the rest pair only when one is left on each side.
struct Expected {
    QStringList lists[6];              // "folder/name" per list, in order
    QMap<QString, QString> twinOf[2];  // side -> "folder/name" -> its twin's
    QMap<QString, FoundFile> files[2]; // side -> "folder/name" -> what FindFiles read
};

Expected expectedComparison(const QString& left, const QString& right, const QString& pattern, bool recurse) {
    Expected x;
    struct Item {
        QString path, key;
        qint64 time;
    };
    std::vector<Item> sides[2];
    for (int s = 0; s < 2; ++s) {
        const QString root = (s ? right : left) + "/";
        std::vector<FoundFile> found;
        SearchActive = true;
        FindFiles(root, pattern, found, recurse, root);
        for (const FoundFile& f : found) {
            const QString path = f.Folder + f.Name;
            sides[s].push_back({path, f.Folder.toCaseFolded() + QChar(0) + f.Name.toCaseFolded(),
                                f.Modified.toSecsSinceEpoch()});
            x.files[s].insert(path, f);
        }
        // Key order: folder key, name key, then folder and name as they are spelt.
        std::sort(sides[s].begin(), sides[s].end(), [](const Item& a, const Item& b) {
            const QString fa = a.path.left(a.path.lastIndexOf('/') + 1),
                          fb = b.path.left(b.path.lastIndexOf('/') + 1);
            const QString na = a.path.mid(fa.size()), nb = b.path.mid(fb.size());
            return std::make_tuple(fa.toCaseFolded(), na.toCaseFolded(), fa, na) <
                   std::make_tuple(fb.toCaseFolded(), nb.toCaseFolded(), fb, nb);
        });
    }
    SearchActive = false;
    QMap<QString, std::pair<QList<const Item*>, QList<const Item*>>> groups;
    for (int s = 0; s < 2; ++s)
        for (const Item& i : sides[s])
            (s ? groups[i.key].second : groups[i.key].first) << &i;
    QSet<const Item*> paired;
    QMap<const Item*, const Item*> twin;
    for (auto& [l, r] : groups) {
        QList<const Item*> restL, restR;
        for (const Item* a : l) {
            auto it = std::find_if(r.begin(), r.end(), [&](const Item* b) { return b->path == a->path; });
            if (it != r.end()) {
                twin[a] = *it;
                twin[*it] = a;
            }
        }
        for (const Item* a : l)
            if (!twin.contains(a))
                restL << a;
        for (const Item* b : r)
            if (!twin.contains(b))
                restR << b;
        if (restL.size() == 1 && restR.size() == 1) {
            twin[restL[0]] = restR[0];
            twin[restR[0]] = restL[0];
        }
    }
    for (int s = 0; s < 2; ++s)
        for (const Item& i : sides[s]) {
            const Item* t = twin.value(&i);
            if (!t) {
                x.lists[kMissingLeft + s] << i.path;
                continue;
            }
            x.twinOf[s].insert(i.path, t->path);
            if (i.time > t->time)
                x.lists[kNewerLeft + s] << i.path;
            else if (i.time == t->time)
                x.lists[kIdenticalLeft + s] << i.path;
        }
    return x;
}

} // namespace

// Pairs of trees whose six lists must be what the rules above give: case twins of
// names and folders, several spellings of one name on a side, letters beyond ASCII,
// names that sort around the separator, links, patterns and recursion; every row's
// size and time as FindFiles reads them, whether read in the comparison or later.
TEST(CompDirs, TreePairsGiveTheListsTheRulesSay) {
    struct Case {
        const char* what;
        QStringList left, right; // "path" or "path@seconds after kBase"
        const char* pattern;
        bool recurse;
    };
    const std::vector<Case> cases = {
        {"a mix in subfolders",
         {"a.txt", "b.txt@5", "c.txt", "d/e.txt", "d/f/g.txt@1", "only-left.txt", "d/only-left.bin"},
         {"a.txt", "b.txt", "c.txt@9", "d/e.txt", "d/f/g.txt", "only-right.txt", "x/y/z.txt"},
         "*.*",
         true},
        {"folders and names in another case",
         {"Sub/A.txt@3", "SUB2/x.TXT", "Docs/Read Me.txt"},
         {"sub/a.TXT", "sub2/X.txt@4", "docs/read me.TXT"},
         "*.*",
         true},
        {"two folders of one key on a side",
         {"Sub/f.txt", "sub/f.txt", "Sub/g.txt", "sub/h.txt@2"},
         {"SUB/f.txt", "sub/h.txt", "SUB/g.txt@7"},
         "*.*",
         true},
        {"several spellings of one name",
         {"a.txt", "A.txt", "A.TXT", "B.txt", "b.txt", "C.txt", "c.TXT"},
         {"a.txt@1", "A.Txt", "B.TXT", "C.txt", "c.txt"},
         "*",
         false},
        {"letters beyond ASCII",
         {QStringLiteral("\u00c9t\u00e9.txt"), QStringLiteral("stra\u00dfe.txt"),
          QStringLiteral("\u03a9mega.txt@6"), QStringLiteral("Z\u00fcrich/\u00c4.txt")},
         {QStringLiteral("\u00e9T\u00c9.TXT"), QStringLiteral("STRASSE.txt"),
          QStringLiteral("\u03c9MEGA.txt"), QStringLiteral("z\u00dcRICH/\u00e4.txt")},
         "*.*",
         true},
        {"names around the separator",
         {"a-x/f.txt", "a/f.txt", "a b/f.txt", "A/g.txt", "a.b/f.txt", "a/b/f.txt"},
         {"a/f.txt", "a-x/f.txt@1", "a/b/f.txt", "ab/f.txt"},
         "*.*",
         true},
        {"a pattern, without subfolders",
         {"one.txt", "two.TXT", "three.bin", "sub/four.txt"},
         {"one.txt@2", "three.bin", "two.txt", "sub/four.txt"},
         "*.txt",
         false},
        {"hidden files count, dot folders are not entered",
         {".hidden", ".dot/in.txt", "v/.also"},
         {".hidden@3", ".dot/in.txt", "v/.also"},
         "*.*",
         true},
        {"empty left", {}, {"r1.txt", "r/r2.txt"}, "*.*", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = work(QStringLiteral("pair%1/").arg(n++));
        QDir().mkpath(root + "L");
        QDir().mkpath(root + "R");
        int size = 1;
        for (int s = 0; s < 2; ++s)
            for (const QString& file : s ? c.right : c.left) {
                const QStringList parts = file.split('@');
                put(root + (s ? "R/" : "L/") + parts[0], QByteArray(size++, 'x'),
                    kBase + (parts.size() > 1 ? parts[1].toInt() : 0));
            }
        if (n == 1) {
            // Links: to a file it counts as that file; to a folder, or broken, it is left out.
            ASSERT_EQ(::symlink("a.txt", QFile::encodeName(root + "L/link.txt").constData()), 0);
            ASSERT_EQ(::symlink("d", QFile::encodeName(root + "R/link-to-folder").constData()), 0);
            ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root + "R/link.txt").constData()), 0);
        }
        const Expected x =
            expectedComparison(root + "L", root + "R", QString::fromLatin1(c.pattern), c.recurse);
        Window win;
        win.open(root + "L", root + "R", c.recurse);
        win.w->txtSpec->setText(QString::fromLatin1(c.pattern));
        win.compare();
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(win.rows(k), x.lists[k]) << "list " << k;
            // Sorting by time reads the times a list has not read yet.
            bool sorted = false;
            win.w->Model(k)->Sort(3, 0, [&] { sorted = true; });
            ASSERT_TRUE(waitUntil([&] { return sorted; }));
            for (int r = 0; r < int(win.w->Model(k)->Count()); ++r) {
                const CompareFile f = win.w->Model(k)->File(r);
                const QString path = f.Folder + f.Name;
                const FoundFile found = x.files[k % 2].value(path);
                EXPECT_EQ(f.Size, found.Size) << path.toStdString();
                EXPECT_EQ(f.Modified, found.Modified.toSecsSinceEpoch()) << path.toStdString();
                if (k >= kNewerLeft) {
                    EXPECT_EQ(f.TwinPath(), x.twinOf[k % 2].value(path)) << path.toStdString();
                }
            }
        }
    }
}

// A subfolder on a file system that stops answering: the window answers while the search
// waits on it, Esc stops at once, another comparison starts, that folder can be typed in
// as a side and the window closes, all without waiting for that folder.
TEST(CompDirs, AFolderThatDoesNotAnswerHoldsNothingUp) {
    const QString why = FuseFixture::unavailableReason();
    if (!why.isEmpty())
        GTEST_SKIP() << "FUSE cannot be used here: " << why.toStdString();
    put(work("L/a.txt"), "a");
    put(work("R/a.txt"), "a");
    FuseFixture fs;
    FuseFixture::Options o;
    o.blocked = true;
    ASSERT_TRUE(fs.mount(work("R/stuck"), o)) << fs.error().toStdString();

    auto* win = new Window;
    win->open(work("L"), work("R"), true);
    QElapsedTimer t;
    for (int run = 0; run < 2; ++run) {
        t.start();
        click(win->w->cmdCompare);
        ASSERT_TRUE(win->w->IsComparing());
        pump(300); // the search is now waiting on the stuck folder
        EXPECT_TRUE(win->w->IsComparing());
        QTest::keyClick(win->w->List(0), Qt::Key_Escape);
        EXPECT_FALSE(win->w->IsComparing());
        EXPECT_EQ(win->w->StatusText(), "USER STOPPED COMPARISON.");
        EXPECT_LT(t.elapsed(), 5000) << "run " << run;
    }
    // Typing the stuck folder itself as a side: the window checks it without waiting on it.
    t.start();
    win->w->txtPath[1]->setText(work("R/stuck"));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(win->w->cmdCompare->isEnabled());
    t.start();
    win->w->close();
    delete win;
    EXPECT_LT(t.elapsed(), 5000);
    fs.release();
}
