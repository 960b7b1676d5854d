// Two real panels side by side, driven with real keys and clicks.
#include "BivFolderBrowser.h"
#include "BivFolderTreeView.h"
#include "FolderView.h"
#include "WebView.h"
#include "platform/Drives.h"
#include "shell/mmClipFileCopy.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace biv::test;

// PrintTo is declared in Qt's namespace so googletest finds it by argument-dependent lookup and
// prints QString values as quoted text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed English locale keeps texts built with numbers and upper case comparable;
        // TearDown sets the C locale again.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // dir ends in a slash, so expected folder URLs are built by concatenation, for example dir
        // + "alpha/beta/".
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
    // The address box is found by its object name cmbURL.
    QComboBox* address(BivFolderBrowser* p) { return child<QComboBox>(p, "cmbURL"); }
    // Types a location into the address box and presses Enter.
    void typeAddress(BivFolderBrowser* p, const QString& text) {
        QComboBox* box = address(p);
        box->setFocus();
        // Select all plus Backspace clears the old text with real key events, so the box sees the
        // same edits a user makes before the new text is typed.
        box->lineEdit()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    bool loaded(BivFolderBrowser* p) {
        return waitUntil([&] { return !p->folderView()->isLoading(); });
    }

    QString dir;
    std::unique_ptr<QWidget> window;
    BivFolderBrowser* left = nullptr;
    BivFolderBrowser* right = nullptr;
};

} // namespace

TEST_F(Panels, TypedPathMovesViewAndTreeTogether) {
    QDir().mkpath(dir + "alpha/beta");
    writeFile(dir + "alpha/beta/one.txt", "1");
    QSignalSpy urls(left, &BivFolderBrowser::NotifyURL);
    typeAddress(left, dir + "alpha/beta");
    ASSERT_TRUE(loaded(left));
    // A path typed without a final slash comes back with one in every place that shows it: panel,
    // folder view, tree, address box and the NotifyURL signal.
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/beta/");
    EXPECT_EQ(left->folderView()->folder(), dir + "alpha/beta/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), dir + "alpha/beta/");
    EXPECT_EQ(address(left)->currentText(), dir + "alpha/beta/");
    ASSERT_FALSE(urls.isEmpty());
    EXPECT_EQ(urls.last().at(0).toString(), dir + "alpha/beta/");
    // The folder holds one.txt only, so one item is expected once loading ends.
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->itemCount() == 1; }));
    // The other panel stays where it was.
    EXPECT_NE(right->SelFolder_URL(), dir + "alpha/beta/");

    // Going up adds a history entry, so Back returns to beta and Forward to alpha again.
    left->GoUp();
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), dir + "alpha/");
    left->GoBack();
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/beta/");
    left->GoForward();
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/");
}

TEST_F(Panels, EachLocationKindGoesToItsPlace) {
    // Archives are recognised by their file names here (.zip, .lzh), not by a full archive body.
    writeFile(dir + "pack.zip", "PK");
    writeFile(dir + "old.lzh", "x");
    // An internet shortcut with CRLF line ends and a freedesktop Link entry; both are routed by
    // the address they hold, not by their own path.
    writeFile(dir + "site.url", "[InternetShortcut]\r\nURL=http://example.org/a\r\n");
    writeFile(dir + "link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org/b\n");
    QDir().mkpath(dir + "start");
    left->NavigateTV(dir + "start");
    ASSERT_EQ(left->SelFolder_URL(), dir + "start/");

    QSignalSpy archives(left, &BivFolderBrowser::OpenArchive);
    QSignalSpy links(left, &BivFolderBrowser::OpenURL);
    QSignalSpy ftps(left, &BivFolderBrowser::OpenFTP);
    struct Case {
        QString typed;
        QSignalSpy* spy;
        QString argument;
    } cases[] = {
        {dir + "pack.zip", &archives, dir + "pack.zip"},
        {dir + "old.lzh", &archives, dir + "old.lzh"},
        {dir + "site.url", &links, "http://example.org/a"},
        {dir + "link.desktop", &links, "https://example.org/b"},
        {"ftp://files.example.org/pub", &ftps, "ftp://files.example.org/pub"},
        {"ftp.example.org", &ftps, "ftp.example.org"},
    };
    for (const Case& c : cases) {
        // All three spies are cleared on each case, so the sum below counts only the signals of
        // the location just typed.
        archives.clear();
        links.clear();
        ftps.clear();
        typeAddress(left, c.typed);
        // Exactly one of the three signals fires for each location.
        EXPECT_EQ(archives.count() + links.count() + ftps.count(), 1) << c.typed.toStdString();
        ASSERT_EQ(c.spy->count(), 1) << c.typed.toStdString();
        EXPECT_EQ(c.spy->last().at(0).toString(), c.argument);
        // None of them moves the panel; the address box shows the location again.
        EXPECT_EQ(left->SelFolder_URL(), dir + "start/");
        // Only the FTP cases check that the address box was reset to the panel's folder.
        if (c.spy == &ftps) {
            EXPECT_EQ(address(left)->currentText(), dir + "start/");
        }
    }
}

TEST_F(Panels, MissingPathsGiveTheUnavailableText) {
    QDir().mkpath(dir + "here");
    ASSERT_TRUE(left->NavigateTV(dir + "here"));
    struct Case {
        QString typed;
        QString status;
    } cases[] = {
        {dir + "gone/away", "'" + (dir + "gone/away").toUpper() + "' IS CURRENTLY UNAVAILABLE !!!"},
        {"C:\\Nothing\\Here", "'C:\\NOTHING\\HERE' IS CURRENTLY UNAVAILABLE !!!"},
        {"\\\\nosuchserver\\share\\x", "'\\\\NOSUCHSERVER\\SHARE\\X' IS CURRENTLY UNAVAILABLE !!!"},
    };
    for (const Case& c : cases) {
        typeAddress(left, c.typed);
        EXPECT_EQ(left->statusText(), c.status);
        EXPECT_EQ(left->SelFolder_URL(), dir + "here/");
        EXPECT_EQ(address(left)->currentText(), dir + "here/") << "the address box is reset";
    }
    // Nothing at all for an empty text or an about: address.
    EXPECT_FALSE(left->NavigateTV(""));
    EXPECT_FALSE(left->NavigateTV("about:blank"));
    EXPECT_EQ(left->SelFolder_URL(), dir + "here/");
}

TEST_F(Panels, UnclearAddressAsksForItsType) {
    QDir().mkpath(dir + "here");
    ASSERT_TRUE(left->NavigateTV(dir + "here"));
    QSignalSpy ftps(left, &BivFolderBrowser::OpenFTP);
    QString question;
    // Queues a handler for the next modal window: it clicks the button with the given object name
    // and keeps the text of the message box label, which is named qt_msgbox_label.
    auto answer = [&](const char* button) {
        onNextModal([&question, button](QWidget* w) {
            auto* b = w->findChild<QAbstractButton*>(button);
            if (!b)
                return false;
            question = w->findChild<QLabel*>("qt_msgbox_label")->text();
            b->click();
            return true;
        });
    };
    answer("cmdButton1"); // FTP URL
    // A single word with no scheme, dot or slash is not clearly a path or an FTP host, so the
    // panel asks which it is.
    typeAddress(left, "intranet");
    EXPECT_EQ(question, "Select URL Type of 'intranet'");
    ASSERT_EQ(ftps.count(), 1);
    EXPECT_EQ(ftps.last().at(0).toString(), "intranet");

    answer("cmdButton2"); // Cancel
    // NavigateTV still returns true when the question is cancelled; no FTP signal follows and the
    // panel and address box stay on here/.
    EXPECT_TRUE(left->NavigateTV("intranet"));
    EXPECT_EQ(ftps.count(), 1);
    EXPECT_EQ(left->SelFolder_URL(), dir + "here/");
    EXPECT_EQ(address(left)->currentText(), dir + "here/");
}

namespace {

// Centre of the named row's first cell in the current view; rowOf gives the model row, so hasRow
// should be awaited first for files that are still loading.
QPoint pointOf(BivFolderBrowser* p, const QString& name) {
    cFolderView* v = p->folderView();
    return v->currentView()->visualRect(v->model()->index(v->model()->rowOf(name), 0)).center();
}

// Item views take mouse events on their viewport, so clicks and drops are sent there.
QWidget* viewport(BivFolderBrowser* p) {
    return p->folderView()->currentView()->viewport();
}

// Rows arrive after the folder is read, so their presence is polled.
bool hasRow(BivFolderBrowser* p, const QString& name) {
    return waitUntil([&] { return p->folderView()->model()->rowOf(name) >= 0; });
}

} // namespace

TEST_F(Panels, BackForwardAndUpSpanFoldersAndPages) {
    const QString a = dir + "a/";
    QDir().mkpath(a + "sub");
    writeFile(a + "page.html", "<html><head><title>My Page</title></head><body>Hello</body></html>");
    // Each PanelProperty carries the title, then whether back, forward and up are possible.
    QSignalSpy props(left, &BivFolderBrowser::PanelProperty);
    ASSERT_TRUE(left->NavigateTV(a));
    ASSERT_TRUE(hasRow(left, "page.html"));

    // Opening the page from the list shows it in the panel.
    doubleClick(viewport(left), pointOf(left, "page.html"));
    // Waits up to 30 s because showing the first page may have to start the web view.
    ASSERT_TRUE(waitUntil([&] { return left->SelFolder_URL() == a + "page.html"; }, 30000));
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Page);
    EXPECT_EQ(left->Title(), "My Page");
    // A page has no folder item-ID list, unlike a folder.
    EXPECT_TRUE(left->SelFolder_Pidl().isNull());
    EXPECT_EQ(address(left)->currentText(), a + "page.html");
    ASSERT_FALSE(props.isEmpty());
    EXPECT_EQ(props.last().at(0).toString(), "My Page");
    EXPECT_TRUE(props.last().at(1).toBool());  // back
    EXPECT_FALSE(props.last().at(2).toBool()); // forward
    EXPECT_TRUE(props.last().at(3).toBool());  // up: to the page's folder

    left->GoBack();
    EXPECT_EQ(left->SelFolder_URL(), a);
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Folder);
    EXPECT_TRUE(left->CanGoForward());
    EXPECT_FALSE(props.last().at(1).toBool() && left->SelFolder_URL() == dir);

    left->GoForward();
    ASSERT_TRUE(waitUntil([&] { return left->SelFolder_URL() == a + "page.html"; }, 30000));
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Page);

    left->GoUp();
    EXPECT_EQ(left->SelFolder_URL(), a);
    EXPECT_EQ(left->tree()->SelFolder_Path(), a);
    ASSERT_TRUE(hasRow(left, "sub"));
    doubleClick(viewport(left), pointOf(left, "sub"));
    // Opening a folder row takes effect at once, so no wait is needed here.
    EXPECT_EQ(left->SelFolder_URL(), a + "sub/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), a + "sub/");
    // Opening sub after going back and up drops the forward entries.
    EXPECT_FALSE(left->CanGoForward());

    // Back over all of it: the folder, the page, the folder.
    left->GoBack();
    EXPECT_EQ(left->SelFolder_URL(), a);
    left->GoBack();
    ASSERT_TRUE(waitUntil([&] { return left->SelFolder_URL() == a + "page.html"; }, 30000));
    left->GoBack();
    EXPECT_EQ(left->SelFolder_URL(), a);
    // The first folder shown is the start of the history, so there is nothing to go back to.
    EXPECT_FALSE(left->CanGoBack());

    // Backspace in the list and a double click on empty space go up.
    left->folderView()->currentView()->setFocus();
    // From a/ Backspace in the list goes up to dir.
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_Backspace);
    EXPECT_EQ(left->SelFolder_URL(), dir);
}

TEST_F(Panels, AllFiveStylesShowTheFolder) {
    writeFile(dir + "notes.txt", "x");
    QDir().mkpath(dir + "folder");
    // The style set before a folder is shown is the style it is shown in.
    for (int style = 0; style <= 4; ++style) {
        right->setStyle_(style);
        ASSERT_TRUE(right->NavigateTV(dir));
        ASSERT_TRUE(hasRow(right, "notes.txt"));
        // Lets the view lay out its rows before their rectangles are measured.
        pump(30);
        cFolderView* v = right->folderView();
        EXPECT_EQ(v->viewStyle(), style);
        EXPECT_TRUE(v->currentView()->isVisible());
        for (const char* name : {"folder", "notes.txt"}) {
            const QRect r = v->currentView()->visualRect(v->model()->index(v->model()->rowOf(name), 0));
            // Each row must have a valid rectangle that overlaps the viewport, so both are visible
            // without scrolling.
            EXPECT_TRUE(r.isValid() && v->currentView()->viewport()->rect().intersects(r)) << style << name;
        }
    }
    // SwitchView changes the view, not the style the next folder takes.
    right->SwitchView(1);
    EXPECT_EQ(right->folderView()->viewStyle(), 1);
    EXPECT_EQ(right->Style(), 4);
    // 7 is past the five styles; the view stays in style 1.
    right->SwitchView(7);
    EXPECT_EQ(right->folderView()->viewStyle(), 1);
    // Reload shows the folder again in the stored style, so the view returns to 4.
    right->Reload();
    EXPECT_EQ(right->folderView()->viewStyle(), 4);
}

TEST_F(Panels, SelectionReachesTheHost) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
        writeFile(dir + n, "123");
    left->setStyle_(1);
    ASSERT_TRUE(left->NavigateTV(dir));
    ASSERT_TRUE(hasRow(left, "c.txt"));
    QSignalSpy sel(left, &BivFolderBrowser::NotifySelection);
    // A plain click on c.txt, then Ctrl+click on a.txt, selects two rows.
    QTest::mouseClick(viewport(left), Qt::LeftButton, {}, pointOf(left, "c.txt"));
    QTest::mouseClick(viewport(left), Qt::LeftButton, Qt::ControlModifier, pointOf(left, "a.txt"));
    // NotifySelection gives the count first; with two selected its name is a.txt, the row clicked
    // last.
    ASSERT_TRUE(waitUntil([&] { return !sel.isEmpty() && sel.last().at(0).toInt() == 2; }));
    EXPECT_EQ(sel.last().at(1).toString(), "a.txt");
    // Each file holds "123", so two selected give 3 + 3 = 6 bytes out of 3 objects.
    EXPECT_EQ(left->statusText(), "2/3 OBJECTS SELECTED (6 BYTES)");

    QString one = "unchanged";
    // With more than one item selected the name argument is left as it was; with exactly one it is
    // set to that name.
    EXPECT_EQ(left->GetSelectedCount(one), 2);
    EXPECT_EQ(one, "unchanged");
    QString list;
    EXPECT_EQ(left->GetSelectedFileList(list), 2);
    // Each selected name is followed by CRLF, a.txt before c.txt.
    EXPECT_EQ(list, "a.txt\r\nc.txt\r\n");

    left->InvertSelection();
    EXPECT_EQ(left->GetSelectedCount(one), 1);
    EXPECT_EQ(one, "b.txt");
    // UpdateStatus sends the selection again; with one file selected the status shows its size and
    // type instead of a count.
    left->UpdateStatus();
    EXPECT_EQ(sel.last().at(0).toInt(), 1);
    EXPECT_EQ(sel.last().at(1).toString(), "b.txt");
    EXPECT_TRUE(left->statusText().startsWith("SIZE=3 BYTES, TYPE=")) << left->statusText().toStdString();
}

TEST_F(Panels, SetSelectedFilesTakesWholeNamesOnly) {
    for (const char* n : {"ab.txt", "b.txt", "xb.txt.bak", "other.txt"})
        writeFile(dir + n, "1");
    ASSERT_TRUE(left->NavigateTV(dir));
    ASSERT_TRUE(hasRow(left, "other.txt"));
    // Each call adds the listed names to the selection, so the two calls leave two rows selected.
    left->SetSelectedFiles("other.txt\r\n");
    left->SetSelectedFiles("ab.txt\r\n");
    QString list;
    EXPECT_EQ(left->GetSelectedFileList(list), 2);
    EXPECT_EQ(list, "ab.txt\r\nother.txt\r\n") << "b.txt is a part of ab.txt, not a listed name";
    // An empty list selects nothing more and keeps the two already selected.
    left->SetSelectedFiles("");
    EXPECT_EQ(left->GetSelectedFileList(list), 2);
}

TEST_F(Panels, FilesMadeOutsideAppearWithoutRefresh) {
    ASSERT_TRUE(left->NavigateTV(dir));
    ASSERT_TRUE(right->NavigateTV(dir));
    // Both panels must have finished reading before the files are made, so the new rows can only
    // come from watching the folder.
    ASSERT_TRUE(
        waitUntil([&] { return !left->folderView()->isLoading() && !right->folderView()->isLoading(); }));
    writeFile(dir + "later.txt", "new");
    QDir().mkpath(dir + "later-folder");
    EXPECT_TRUE(hasRow(left, "later.txt"));
    EXPECT_TRUE(hasRow(right, "later-folder"));
    QFile::remove(dir + "later.txt");
    // Removing the file outside the panel also takes its row away without a refresh.
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->model()->rowOf("later.txt") < 0; }));
}

namespace {

// Replaces the text of the dialog's name box as typed keys.
void retype(QWidget* dialog, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>("txtName");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

QAbstractButton* button(QWidget* dialog, const char* name) {
    return dialog->findChild<QAbstractButton*>(name);
}

// Answers the next warning box, keeping its text.
void closeWarning(QString* text) {
    // Only a window named fNameWarning is answered; its first button closes it and its message
    // text is kept.
    onNextModal([text](QWidget* w) {
        if (w->objectName() != "fNameWarning")
            return false;
        *text = w->findChild<QLabel*>("qt_msgbox_label")->text();
        w->findChildren<QAbstractButton*>().first()->click();
        return true;
    });
}

} // namespace

TEST_F(Panels, RenameRefusesImpossibleNamesAndSelectsTheNewOne) {
    writeFile(dir + "old.txt", "keep me");
    writeFile(dir + "other.txt", "x");
    ASSERT_TRUE(left->NavigateTV(dir));
    ASSERT_TRUE(hasRow(left, "old.txt"));
    QTest::mouseClick(viewport(left), Qt::LeftButton, {}, pointOf(left, "old.txt"));

    QString warning, caption, shownOld;
    bool okWhenUnchanged = true;
    // The handler runs while the rename dialog is open; OK is read before any typing, so
    // okWhenUnchanged tells whether OK is enabled with the old name.
    onNextModal([&](QWidget* w) {
        if (w->objectName() != "fRename")
            return false;
        caption = w->windowTitle();
        shownOld = w->findChild<QLineEdit*>("txtName")->text();
        okWhenUnchanged = button(w, "cmdOK")->isEnabled();
        // Queued before OK is clicked, so the warning raised by the refused name is answered and
        // recorded.
        closeWarning(&warning);
        retype(w, "it's.txt");
        button(w, "cmdOK")->click(); // refused: the dialog stays
        EXPECT_TRUE(w->isVisible());
        retype(w, "new.txt");
        QTest::keyClick(w->findChild<QLineEdit*>("txtName"), Qt::Key_Return);
        return true;
    });
    // F2 on the list opens the rename dialog for the current row, old.txt.
    QTest::keyClick(left->folderView()->currentView(), Qt::Key_F2);
    EXPECT_EQ(caption, "Rename");
    EXPECT_EQ(shownOld, "old.txt");
    EXPECT_FALSE(okWhenUnchanged);
    EXPECT_EQ(warning, "Rename to 'it's.txt' is impossible.");
    // The rename moved the file: the old name is gone and the new one holds the content.
    EXPECT_FALSE(QFileInfo::exists(dir + "old.txt"));
    EXPECT_EQ(readFile(dir + "new.txt"), "keep me");
    ASSERT_TRUE(hasRow(left, "new.txt"));
    // The renamed file becomes the only selected row.
    EXPECT_TRUE(waitUntil([&] {
        QString one;
        return left->GetSelectedCount(one) == 1 && one == "new.txt";
    }));

    // Renaming onto an existing name is refused by the file operation and loses nothing.
    onNextModal([&](QWidget* w) {
        if (w->objectName() != "fRename")
            return false;
        retype(w, "other.txt");
        button(w, "cmdOK")->click();
        return true;
    });
    // Answers whatever else the operation shows after OK with No, Cancel or an OK button, so the
    // rename onto other.txt does not replace it.
    onNextModal([](QWidget* w) {
        if (w->objectName() == "fRename")
            return false;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->objectName() == "cmdNo" || b->objectName() == "cmdCancel" || b->text().contains("OK")) {
                b->click();
                return true;
            }
        return false;
    });
    int index = 0;
    // Index 0 runs the rename of the selected new.txt, which brings up the fRename dialog handled
    // above.
    left->FileOperation(index);
    EXPECT_EQ(readFile(dir + "new.txt"), "keep me");
    EXPECT_EQ(readFile(dir + "other.txt"), "x");
}

TEST_F(Panels, NewFolderRefusesPathsAndSelectsTheFolder) {
    ASSERT_TRUE(left->NavigateTV(dir));
    ASSERT_TRUE(waitUntil([&] { return !left->folderView()->isLoading(); }));
    QString warning;
    bool okWhenEmpty = true;
    onNextModal([&](QWidget* w) {
        if (w->objectName() != "fNewFolder")
            return false;
        EXPECT_EQ(w->windowTitle(), "New Folder");
        // OK is read before typing, so okWhenEmpty tells whether OK is enabled with an empty name.
        okWhenEmpty = button(w, "cmdOK")->isEnabled();
        closeWarning(&warning);
        // A name with a slash is refused with a warning and the dialog stays open, so the second
        // name can be typed into it.
        retype(w, "x/y");
        button(w, "cmdOK")->click();
        retype(w, "Fresh Folder");
        button(w, "cmdOK")->click();
        return true;
    });
    int index = 5; // runs with nothing selected
    left->FileOperation(index);
    EXPECT_FALSE(okWhenEmpty);
    EXPECT_EQ(warning, "New folder 'x/y' is impossible.");
    // Nothing of the refused path is made.
    EXPECT_FALSE(QFileInfo::exists(dir + "x"));
    EXPECT_TRUE(QFileInfo(dir + "Fresh Folder").isDir());
    ASSERT_TRUE(hasRow(left, "Fresh Folder"));
    EXPECT_TRUE(waitUntil([&] {
        QString one;
        return left->GetSelectedCount(one) == 1 && one == "Fresh Folder";
    }));

    // Cancel makes nothing.
    onNextModal([&](QWidget* w) {
        if (w->objectName() != "fNewFolder")
            return false;
        retype(w, "Not Made");
        button(w, "cmdCancel")->click();
        return true;
    });
    // The same index runs the New Folder dialog again, this time cancelled.
    left->FileOperation(index);
    EXPECT_FALSE(QFileInfo::exists(dir + "Not Made"));
}

namespace {

// The events of a drag that enters a panel's list, moves to a point and drops there;
// gives the action the list took (IgnoreAction when it refused).
Qt::DropAction dragAndDrop(BivFolderBrowser* p, const QMimeData* data, const QPoint& at,
                           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* viewport = p->folderView()->currentView()->viewport();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    // The drag offers both copy and move; the list decides which one it takes from the modifiers
    // and the target, and a refusal at any of the three steps gives IgnoreAction.
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, mods);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, mods);
    QApplication::sendEvent(viewport, &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(at, offered, data, Qt::LeftButton, mods);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

QPoint rowCentre(BivFolderBrowser* p, const QString& name) {
    QAbstractItemView* v = p->folderView()->currentView();
    // Same point as pointOf, from the view's own index for the model row.
    return v->visualRect(v->model()->index(p->folderView()->model()->rowOf(name), 0)).center();
}

QPoint emptySpot(BivFolderBrowser* p) {
    QWidget* viewport = p->folderView()->currentView()->viewport();
    // A point four pixels in from the viewport's bottom-right corner, away from the few rows these
    // folders list, so a drop there goes to the folder shown and not into a row.
    return {viewport->width() - 4, viewport->height() - 4};
}

} // namespace

// Rows leave a list as files; files dropped on a list are copied there (moved with Shift),
// into a folder when dropped on its row; drops that would do nothing or put a folder into
// itself are refused.
TEST_F(Panels, DraggedFilesAreCopiedOrMovedWhereTheyAreDropped) {
    writeFile(dir + "src/a.txt", "AAA");
    writeFile(dir + "src/b.txt", "BBB");
    QDir().mkpath(dir + "dst/deep");
    ASSERT_TRUE(left->NavigateTV(dir + "src"));
    ASSERT_TRUE(right->NavigateTV(dir + "dst"));
    ASSERT_TRUE(hasRow(left, "b.txt"));
    ASSERT_TRUE(hasRow(right, "deep"));

    // What a drag of the two rows carries.
    cFolderModel* model = left->folderView()->model();
    // Two indexes on the b.txt row (columns 0 and 2) must still carry b.txt once; the file list
    // holds each file once, in row order.
    std::unique_ptr<QMimeData> dragged(
        model->mimeData({model->index(model->rowOf("a.txt"), 0), model->index(model->rowOf("b.txt"), 0),
                         model->index(model->rowOf("b.txt"), 2)}));
    ASSERT_TRUE(dragged);
    EXPECT_TRUE(model->flags(model->index(model->rowOf("a.txt"), 0)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(mmClipFileCopy::FilesFromData(dragged.get()),
              (QStringList{dir + "src/a.txt", dir + "src/b.txt"}));
    EXPECT_FALSE(mmClipFileCopy::DataHoldsCut(dragged.get()));

    // A drop with no modifier on empty space copies into dst and leaves the sources in src.
    EXPECT_EQ(dragAndDrop(right, dragged.get(), emptySpot(right)), Qt::CopyAction);
    EXPECT_TRUE(waitUntil([&] { return readFile(dir + "dst/b.txt") == "BBB"; }));
    EXPECT_EQ(readFile(dir + "dst/a.txt"), "AAA");
    EXPECT_TRUE(QFileInfo::exists(dir + "src/a.txt"));

    std::unique_ptr<QMimeData> one(mmClipFileCopy::MakeFileListData({dir + "src/a.txt"}, false));
    // Shift on the deep row moves a.txt into dst/deep.
    EXPECT_EQ(dragAndDrop(right, one.get(), rowCentre(right, "deep"), Qt::ShiftModifier), Qt::MoveAction);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(dir + "src/a.txt"); }));
    EXPECT_EQ(readFile(dir + "dst/deep/a.txt"), "AAA");

    // Refused: onto the folder the file is in; a folder onto itself or into its own subfolder.
    std::unique_ptr<QMimeData> here(mmClipFileCopy::MakeFileListData({dir + "src/b.txt"}, false));
    // b.txt dropped on the folder it is already in is refused.
    EXPECT_EQ(dragAndDrop(left, here.get(), emptySpot(left)), Qt::IgnoreAction);
    std::unique_ptr<QMimeData> folder(mmClipFileCopy::MakeFileListData({dir + "dst"}, false));
    // dst dropped on its own list, then moved onto its own subfolder deep; both are refused.
    EXPECT_EQ(dragAndDrop(right, folder.get(), emptySpot(right)), Qt::IgnoreAction);
    EXPECT_EQ(dragAndDrop(right, folder.get(), rowCentre(right, "deep"), Qt::ShiftModifier),
              Qt::IgnoreAction);
    // Gives any wrongly started copy or move time to run before the folders are checked unchanged.
    pump(200);
    EXPECT_EQ(QDir(dir + "src").entryList(QDir::Files), QStringList{"b.txt"});
    EXPECT_EQ(QDir(dir + "dst/deep").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"a.txt"});
}

TEST_F(Panels, CopyAndMoveToTheOtherPanelAskFirst) {
    QDir().mkpath(dir + "src");
    QDir().mkpath(dir + "dst");
    writeFile(dir + "src/a.txt", "AAA");
    writeFile(dir + "src/b.txt", "BBB");
    ASSERT_TRUE(left->NavigateTV(dir + "src"));
    ASSERT_TRUE(right->NavigateTV(dir + "dst"));
    ASSERT_TRUE(hasRow(left, "b.txt"));

    // Nothing selected: no command runs and nothing is asked.
    int copy = 3;
    left->FileOperation(copy, right->SelFolder_URL());

    // Selects a.txt by name, CRLF-terminated as SetSelectedFiles takes it.
    left->SetSelectedFiles("a.txt\r\n");
    QString question, caption;
    auto answer = [&](const char* which) {
        // Keeps the question text and the window title of the message box before clicking the
        // chosen button.
        onNextModal([&question, &caption, which](QWidget* w) {
            auto* b = w->findChild<QAbstractButton*>(which);
            if (!b)
                return false;
            question = w->findChild<QLabel*>("qt_msgbox_label")->text();
            caption = w->windowTitle();
            b->click();
            return true;
        });
    };
    answer("cmdYes");
    left->FileOperation(copy, right->SelFolder_URL());
    EXPECT_EQ(caption, "Copying...");
    EXPECT_TRUE(question.startsWith("Copy following files and folders ? ")) << question.toStdString();
    EXPECT_TRUE(question.contains("a.txt"));
    // The copy is read straight after FileOperation returns, with no wait.
    EXPECT_EQ(readFile(dir + "dst/a.txt"), "AAA");
    EXPECT_TRUE(hasRow(right, "a.txt")) << "the other panel shows the copy";

    // A plain click replaces the selection with b.txt.
    QTest::mouseClick(viewport(left), Qt::LeftButton, {}, pointOf(left, "b.txt"));
    int move = 4;
    // No leaves b.txt in src; the second run with Yes moves it.
    answer("cmdNo");
    left->FileOperation(move, right->SelFolder_URL());
    EXPECT_EQ(caption, "Moving...");
    EXPECT_TRUE(QFileInfo::exists(dir + "src/b.txt"));
    answer("cmdYes");
    left->FileOperation(move, right->SelFolder_URL());
    EXPECT_FALSE(QFileInfo::exists(dir + "src/b.txt"));
    EXPECT_EQ(readFile(dir + "dst/b.txt"), "BBB");
    // The left list loses the moved row and the right one gains it.
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->model()->rowOf("b.txt") < 0; }));
    EXPECT_TRUE(hasRow(right, "b.txt"));
}

TEST_F(Panels, TreeButtonAndSplitterKeepTheTreeWithinBounds) {
    QDir().mkpath(dir + "one/two");
    ASSERT_TRUE(left->NavigateTV(dir + "one"));
    // TreeButton toggles the tree; InVisLine is the splitter line just under the view, and the
    // tree starts at half the height.
    QWidget* treeButton = child<QWidget>(left, "TreeButton");
    ASSERT_NE(treeButton, nullptr);
    click(treeButton);
    ASSERT_TRUE(left->IsTreeVisible());
    ASSERT_TRUE(left->tree()->isVisible());
    QWidget* line = child<QWidget>(left, "InVisLine");
    QWidget* view = child<QWidget>(left, "WebBrowser1");
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_EQ(line->y(), view->geometry().bottom() + 1);
    EXPECT_NEAR(left->SplitPercent(), 50.0, 0.01);

    // The view follows a folder chosen in the tree.
    QTreeWidget* tv = left->tree()->GetTv();
    QTreeWidgetItem* current = tv->currentItem();
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->parent(), nullptr);
    // The tree is given time to fit its column before an item's rectangle is measured.
    pump(100); // the column is fitted to the names just after they change
    const QRect parentRect = tv->visualItemRect(current->parent());
    tv->scrollToItem(current->parent());
    // Clicking the parent of the tree's current item (one/) selects dir in the tree, and the view
    // follows it.
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualItemRect(current->parent()).center());
    Q_UNUSED(parentRect);
    EXPECT_TRUE(waitUntil([&] { return left->SelFolder_URL() == dir; }));

    struct Case {
        int toY; // in the panel
        double percent;
    } cases[] = {
        {5, 10.0},
        {left->height() - 5, 90.0},
        {left->height() / 2, -1},
    };
    for (const Case& c : cases) {
        const QPoint start(line->width() / 2, line->height() / 2);
        QTest::mousePress(line, Qt::LeftButton, {}, start);
        // DragLine is shown while the line is held and hidden once it is released.
        EXPECT_TRUE(child<QWidget>(left, "DragLine")->isVisible());
        QTest::mouseMove(line, line->mapFrom(left, QPoint(start.x(), c.toY)));
        QTest::mouseRelease(line, Qt::LeftButton, {}, line->mapFrom(left, QPoint(start.x(), c.toY)));
        EXPECT_FALSE(child<QWidget>(left, "DragLine")->isVisible());
        if (c.percent > 0) {
            EXPECT_DOUBLE_EQ(left->SplitPercent(), c.percent) << c.toY;
        } else {
            EXPECT_GT(left->SplitPercent(), 40.0);
            EXPECT_LT(left->SplitPercent(), 60.0);
        }
        // After each drag the view ends right above the line and the tree starts 3 px below the
        // line's top.
        EXPECT_EQ(line->y(), view->geometry().bottom() + 1);
        EXPECT_EQ(left->tree()->y(), line->y() + 3);
    }

    click(treeButton);
    EXPECT_FALSE(left->IsTreeVisible());
    EXPECT_FALSE(line->isVisible());
}

TEST_F(Panels, LocationMenuListsDrivesAndPlaces) {
    ASSERT_TRUE(left->NavigateTV(dir));
    QStringList top, system;
    // The location menu runs its own event loop, so it is read from a timer: the top entries are
    // kept, System Folder's entries are kept and its submenu is opened with Right, and a second
    // timer clicks Home there.
    QTimer::singleShot(200, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QMenu* sub = nullptr;
        for (QAction* a : menu->actions()) {
            top << a->text();
            if (a->menu() && a->text() == "&System Folder") {
                sub = a->menu();
                for (QAction* s : sub->actions())
                    system << s->text();
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Right);
            }
        }
        QTimer::singleShot(100, [sub] {
            for (QAction* s : sub ? sub->actions() : QList<QAction*>())
                if (s->text() == "&Home")
                    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(s).center());
        });
    });
    // DrvFixed opens the location menu; the click returns once a choice closed the menu.
    click(child<QWidget>(left, "DrvFixed"));
    EXPECT_TRUE(top.contains("&File System (/)")) << top.join('|').toStdString();
    EXPECT_TRUE(top.contains("&System Folder"));
    EXPECT_TRUE(system.contains("&Desktop"));
    EXPECT_TRUE(system.contains("&Computer"));
    EXPECT_TRUE(system.contains("&Home"));
    EXPECT_EQ(left->SelFolder_URL(), QDir::homePath() + "/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), QDir::homePath() + "/");
}

TEST_F(Panels, DriveRootAndNextDriveComeBackRound) {
    QDir().mkpath(dir + "deep/er");
    ASSERT_TRUE(left->NavigateTV(dir + "deep/er"));
    const QString root = biv::driveRootOf(dir);
    left->GoToDriveRoot();
    // The drive root gets a final slash when driveRootOf gives it without one.
    EXPECT_EQ(left->SelFolder_URL(), root.endsWith('/') ? root : root + "/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), left->SelFolder_URL());
    ASSERT_TRUE(left->NavigateTV(dir + "deep/er"));

    // Every ready drive once, then back to the folder last shown on this one.
    int ready = 0;
    // Counts the drives GoToNextDrive can reach: ready and with a mount point that is a folder.
    for (const biv::DriveInfo& d : biv::drives(true))
        ready += d.ready && QFileInfo(d.mountPoint).isDir();
    ASSERT_GT(ready, 0);
    QStringList seen;
    // Stepping once per ready drive comes round to the drive the panel started on, which shows
    // again the folder last shown there, deep/er/.
    for (int i = 0; i < ready; ++i) {
        left->GoToNextDrive();
        seen << left->SelFolder_URL();
    }
    EXPECT_EQ(seen.last(), dir + "deep/er/") << seen.join(" ").toStdString();
    // No drive is visited twice in the round.
    EXPECT_EQ(seen.removeDuplicates(), 0);
}

TEST_F(Panels, NoPanelPropertyBeforeActivation) {
    // A panel that is not in the window; focus alone sends no PanelProperty until it has been
    // activated.
    BivFolderBrowser hidden;
    QSignalSpy props(&hidden, &BivFolderBrowser::PanelProperty);
    ASSERT_TRUE(hidden.NavigateTV(dir));
    hidden.ThisGotFocus();
    EXPECT_EQ(props.count(), 0);
    hidden.Activate();
    hidden.ThisGotFocus();
    ASSERT_EQ(props.count(), 1);
    // Argument 3 is the up flag.
    EXPECT_TRUE(props.last().at(3).toBool()); // a folder in the file system can go up
}

TEST_F(Panels, OtherFilesOpenWithTheirProgram) {
    // A text program of the test's own, the desktop's choice for text files.
    TestHome* home = TestHome::current();
    const QString marker = home->work() + "/opened";
    const QString program = home->root() + "/mark.sh";
    // The program appends its first argument, the opened file, to the marker file.
    writeFile(program, QString("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Registers the program as a desktop application for text/plain and makes it the default in
    // mimeapps.list under the test's home.
    writeFile(home->dataDir() + "/applications/bivmark.desktop",
              QString("[Desktop Entry]\nType=Application\nName=Mark\nExec=%1 %f\nMimeType=text/plain;\n")
                  .arg(program)
                  .toUtf8());
    writeFile(home->configDir() + "/mimeapps.list", "[Default Applications]\ntext/plain=bivmark.desktop\n");
    qputenv("DISPLAY", ":4242"); // xdg-open asks the desktop's choice only with a display named

    QDir().mkpath(dir + "files");
    writeFile(dir + "files/notes.txt", "text");
    writeFile(dir + "files/more.txt", "text");
    ASSERT_TRUE(left->NavigateTV(dir + "files"));
    // A text file typed in the address box is handed to its program, not shown in the panel.
    typeAddress(left, dir + "files/notes.txt");
    EXPECT_TRUE(waitUntil([&] { return readFile(marker).contains("notes.txt"); }, 10000));
    ASSERT_TRUE(hasRow(left, "more.txt"));
    // A double click on a text file's row opens it the same way.
    doubleClick(viewport(left), pointOf(left, "more.txt"));
    EXPECT_TRUE(waitUntil([&] { return readFile(marker).contains("more.txt"); }, 10000));
    EXPECT_EQ(left->SelFolder_URL(), dir + "files/") << "the panel stays in the folder";
}

#ifdef BIVANTROL_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>

TEST_F(Panels, LinksInPagesAreRoutedLikeTypedLocations) {
    QDir().mkpath(dir + "site/sub");
    for (const char* f : {"a", "bb", "c", "dd"})
        writeFile(dir + "site/sub/" + f, f);
    writeFile(dir + "site/pack.zip", "PK");
    writeFile(dir + "site/index.html", "<html><head><title>Index</title></head><body>"
                                       "<a id='f' href='sub/'>folder</a> <a id='z' href='pack.zip'>zip</a>"
                                       "</body></html>");
    ASSERT_TRUE(left->NavigateTV(dir + "site/index.html"));
    ASSERT_TRUE(waitUntil([&] { return left->Title() == "Index"; }, 30000));
    // The page of the web engine view inside the panel runs JavaScript that clicks links, as a
    // user's click would.
    auto* page = left->webView()->findChild<QWebEngineView*>()->page();
    QSignalSpy archives(left, &BivFolderBrowser::OpenArchive);
    page->runJavaScript("document.getElementById('z').click()");
    ASSERT_TRUE(waitUntil([&] { return archives.count() == 1; }, 10000));
    // The zip link gives OpenArchive with the file's full path, and the page stays shown.
    EXPECT_EQ(archives.last().at(0).toString(), dir + "site/pack.zip");
    EXPECT_EQ(left->SelFolder_URL(), dir + "site/index.html");

    // A link to a program shows the program in its folder; it does not start it.
    const QString marker = dir + "ran";
    writeFile(dir + "site/tool.sh", QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(dir + "site/tool.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The link to the script is added to the page at run time and clicked.
    page->runJavaScript("var a = document.createElement('a'); a.id = 't'; a.href = 'tool.sh';"
                        "document.body.appendChild(a); a.click();");
    // A link to an executable file moves the panel to its folder with the file selected.
    ASSERT_TRUE(waitUntil([&] { return left->SelFolder_URL() == dir + "site/"; }, 10000));
    EXPECT_TRUE(waitUntil([&] {
        QString one;
        return left->GetSelectedCount(one) == 1 && one == "tool.sh";
    }));
    // Gives a started program time to make the marker before its absence is checked.
    pump(300);
    EXPECT_FALSE(QFileInfo::exists(marker));

    left->GoBack();
    ASSERT_TRUE(waitUntil([&] { return left->Title() == "Index" && !left->IsBusy(); }, 30000));
    // The page is looked up again after going back instead of using the earlier pointer.
    page = left->webView()->findChild<QWebEngineView*>()->page();
    page->runJavaScript("document.getElementById('f').click()");
    ASSERT_TRUE(waitUntil([&] { return left->SelFolder_URL() == dir + "site/sub/"; }, 10000));
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Folder);
    EXPECT_EQ(left->tree()->SelFolder_Path(), dir + "site/sub/");
    // The page's cancelled load ends after the folder is shown: the status stays the folder's.
    ASSERT_TRUE(loaded(left));
    ASSERT_TRUE(waitUntil([&] { return !left->webView()->isBusy(); }, 10000));
    pump(500);
    // sub holds a, bb, c and dd, whose contents are their own names: 1 + 2 + 1 + 2 = 6 bytes.
    EXPECT_EQ(left->statusText(), "0/4 OBJECTS SELECTED (6 BYTES)");
    EXPECT_EQ(left->SelFolder_URL(), dir + "site/sub/");
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Folder);
}
#endif

TEST_F(Panels, AddressBoxKeepsPlacesCompletesAndReportsFocus) {
    QDir().mkpath(dir + "alpha");
    QDir().mkpath(dir + "alpine");
    QDir().mkpath(dir + "beta");
    writeFile(dir + "alps.txt", "x");
    QComboBox* box = address(left);
    QSignalSpy gotFocus(left, &BivFolderBrowser::CombUrlGotFocus);
    QSignalSpy lostFocus(left, &BivFolderBrowser::CombUrlLostFocus);
    // beta is typed twice; the box keeps one entry per place, so only two entries under dir are
    // expected.
    for (const char* f : {"beta", "alpha", "beta"})
        typeAddress(left, dir + f);
    EXPECT_EQ(left->SelFolder_URL(), dir + "beta/");
    EXPECT_GE(gotFocus.count(), 1);
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    // filter counts the entries whose text contains dir.
    EXPECT_EQ(entries.filter(dir).size(), 2) << entries.join('|').toStdString();
    EXPECT_LT(entries.indexOf(dir + "alpha/"), entries.indexOf(dir + "beta/")) << "kept sorted";

    // Choosing an entry only puts its text in the box; Enter goes there.
    box->setFocus();
    box->setCurrentIndex(entries.indexOf(dir + "beta/"));
    // Up moves the box from beta/ to alpha/ just above it, changing its text without navigating.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->currentText(), dir + "alpha/");
    EXPECT_EQ(left->SelFolder_URL(), dir + "beta/");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/");

    // Typing completes paths from the disk, folders first.
    box->lineEdit()->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, dir + "alp");
    auto* completer = box->completer();
    // "alp" matches alpha/, alpine/ and alps.txt on disk; folders carry a slash and come first.
    ASSERT_TRUE(waitUntil([&] { return completer->completionCount() == 3; }));
    QStringList completions;
    // setCurrentRow returns false past the last completion, which ends the loop.
    for (int i = 0; completer->setCurrentRow(i); ++i)
        completions << completer->currentCompletion();
    EXPECT_EQ(completions, (QStringList{dir + "alpha/", dir + "alpine/", dir + "alps.txt"}));
    // Hides the completion popup before the focus is moved to the list.
    completer->popup()->hide();

    left->folderView()->currentView()->setFocus();
    // Moving the focus from the box to the list sends CombUrlLostFocus.
    EXPECT_TRUE(waitUntil([&] { return lostFocus.count() >= 1; }));
}

TEST_F(Panels, ContextMenuOffersTheFileCommands) {
    writeFile(dir + "victim.txt", "bye");
    writeFile(dir + "keeper.txt", "stay");
    left->setStyle_(1);
    ASSERT_TRUE(left->NavigateTV(dir));
    ASSERT_TRUE(hasRow(left, "victim.txt"));
    QTest::mouseClick(viewport(left), Qt::LeftButton, {}, pointOf(left, "victim.txt"));
    QStringList items;
    // The context menu runs its own event loop, so a timer reads it: the object names of all
    // non-separator actions are kept and mnuDelete is clicked.
    QTimer::singleShot(150, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items << a->objectName();
        for (QAction* a : menu->actions())
            if (a->objectName() == "mnuDelete")
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    // Deleting goes to the Trash after a question.
    onNextModal([](QWidget* w) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->objectName() == "cmdYes") {
                b->click();
                return true;
            }
        return false;
    });
    const QPoint at = pointOf(left, "victim.txt");
    // A mouse context menu event at the row, with its global position, sent to the viewport; it
    // returns after the menu is closed by the timer.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, viewport(left)->mapToGlobal(at));
    QApplication::sendEvent(viewport(left), &ev);
    EXPECT_TRUE(items.contains("mnuOpen"));
    EXPECT_TRUE(items.contains("mnuRename"));
    EXPECT_TRUE(items.contains("mnuNewFolder"));
    EXPECT_TRUE(items.contains("mnuProperties"));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(dir + "victim.txt"); }));
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->model()->rowOf("victim.txt") < 0; }));
    EXPECT_TRUE(QFileInfo::exists(dir + "keeper.txt"));
    // The deleted file is found in the Trash under the test's data folder.
    EXPECT_TRUE(QFileInfo::exists(TestHome::current()->dataDir() + "/Trash/files/victim.txt"));
}

TEST_F(Panels, FavouritesAndFolderListings) {
    QDir().mkpath(dir + "docs/inner");
    writeFile(dir + "docs/b.txt", "12345");
    writeFile(dir + "docs/a.md", "1");
    ASSERT_TRUE(left->NavigateTV(dir + "docs"));

    // A favourite is an internet shortcut named after the place, holding its address.
    QString proposed;
    // Keeps the name the save dialog proposes and accepts it with Return.
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg)
            return false;
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        proposed = name->text();
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    });
    left->AddFavoriteEx();
    EXPECT_EQ(proposed, "docs.url");
    const QString favourite = TestHome::current()->dataDir() + "/bivantrol/Favorites/docs.url";
    // The shortcut is the internet shortcut form, with CRLF line ends and the folder's address
    // with its final slash.
    EXPECT_EQ(readFile(favourite), "[InternetShortcut]\r\nURL=" + (dir + "docs/").toUtf8() + "\r\n");
    // Opened in a panel, it goes to the host like any internet shortcut.
    QSignalSpy links(right, &BivFolderBrowser::OpenURL);
    // Opened in the other panel, the favourite gives OpenURL with its address; the panel does not
    // move to it.
    right->NavigateTV(favourite);
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.last().at(0).toString(), dir + "docs/");

    // Printing a folder writes its listing and opens it in the editor; a second listing replaces it.
    const QString edited = TestHome::current()->work() + "/edited";
    const QString editor = TestHome::current()->root() + "/edit.sh";
    writeFile(editor, QString("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(edited).toUtf8());
    QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // VISUAL names the editor the listing is opened with; the script appends the path it is given
    // to the edited file.
    qputenv("VISUAL", editor.toUtf8());
    // Without a folder from the host the listing goes to a private folder of its own, never to a
    // fixed name in the shared one (where another user could have put a link to one of our files).
    const QString shared = TestHome::current()->work() + "/shared";
    QDir().mkpath(shared);
    qputenv("TMPDIR", shared.toUtf8());
    writeFile(TestHome::current()->work() + "/victim", "mine");
    // A link at the listing's fixed name in the shared folder leads to the victim file; victim
    // keeping "mine" shows the listing was not written through it.
    QFile::link(TestHome::current()->work() + "/victim", shared + "/BivFldBR21.txt");
    left->PrintEx();
    ASSERT_TRUE(waitUntil([&] { return readFile(edited).contains("BivFldBR21.txt"); }, 10000));
    EXPECT_EQ(readFile(TestHome::current()->work() + "/victim"), "mine");
    // The folder of the path the editor received must be a new folder inside shared, not shared
    // itself.
    const QString own = QFileInfo(QString::fromUtf8(readFile(edited)).trimmed()).absolutePath();
    EXPECT_NE(own, shared);
    EXPECT_EQ(QFileInfo(own).absolutePath(), shared);
    EXPECT_EQ(QFileInfo(own).permissions() & 0x0077, 0) << qPrintable(own); // no group or other rights
    QFile::remove(edited);
    // With a folder from the host the listing is written there under its fixed name.
    left->SetTempDir(TestHome::current()->work() + "/tmp");
    left->PrintEx();
    const QString listing = TestHome::current()->work() + "/tmp/BivFldBR21.txt";
    ASSERT_TRUE(waitUntil([&] { return readFile(edited).contains("BivFldBR21.txt"); }, 10000));
    const QString text = QString::fromUtf8(readFile(listing));
    // The listing gives folders a <DIR> column, sorts a.md before b.txt and counts the 2 files.
    EXPECT_TRUE(text.contains("<DIR>          inner"));
    EXPECT_LT(text.indexOf("a.md"), text.indexOf("b.txt")) << text.toStdString();
    EXPECT_TRUE(text.contains("2 File(s)"));
    writeFile(dir + "docs/c.txt", "1");
    // A second listing after adding c.txt replaces the same file, so the new name shows up in it.
    left->PrintEx();
    EXPECT_TRUE(waitUntil([&] { return QString::fromUtf8(readFile(listing)).contains("c.txt"); }));

    // Saving is for web pages only.
    left->SaveAs();
    // On a folder SaveAs opens no dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Panels, OrganizingFavouritesWorksOnTheirFolderInADialog) {
    const QString favourites = TestHome::current()->dataDir() + "/bivantrol/Favorites/";
    ASSERT_FALSE(QFileInfo::exists(favourites));
    QDir().mkpath(dir + "here");
    ASSERT_TRUE(left->NavigateTV(dir + "here"));
    // The desktop has no program for folders: the dialog does not need one.
    qputenv("PATH", (TestHome::current()->root() + "/nobin").toUtf8());

    // The folder is made when missing; an empty one shows empty.
    QString shown = "-";
    onNextModal([&](QWidget* w) {
        auto* v = w->findChild<cFolderView*>("favoritesView");
        // The handler answers only once the dialog's favoritesView has finished loading; shown
        // then joins the folder with its item count.
        if (w->objectName() != "fOrgFavorite" || !v || v->isLoading())
            return false;
        shown = v->folder() + QString::number(v->itemCount());
        click(child<QPushButton>(w, "cmdClose"));
        return true;
    });
    left->OrgFavoriteEx();
    // The missing favourites folder was made and listed with 0 items.
    EXPECT_EQ(shown, favourites + "0");

    writeFile(favourites + "old.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n");
    writeFile(favourites + "gone.url", "[InternetShortcut]\r\nURL=http://example.org/g\r\n");
    writeFile(favourites + "moved.url", "[InternetShortcut]\r\nURL=http://example.org/m\r\n");
    QDir().mkpath(favourites + "News");
    QStringList listed;
    onNextModal([&](QWidget* w) {
        auto* v = w->findChild<cFolderView*>("favoritesView");
        // Waits for all four items, so the listing is complete before names are read.
        if (w->objectName() != "fOrgFavorite" || !v || v->isLoading() || v->itemCount() != 4)
            return false;
        // The folder News comes first, then the files by name.
        for (int r = 0; r < v->itemCount(); ++r)
            listed << v->model()->nameAt(r);
        // Rename through the panel's rename dialog.
        v->SetSelectedFiles({"old.url"});
        onNextModal([](QWidget* r) {
            if (r->objectName() != "fRename")
                return false;
            auto* name = child<QLineEdit>(r, "txtName");
            name->selectAll();
            QTest::keyClicks(name, "new.url");
            click(child<QPushButton>(r, "cmdOK"));
            return true;
        });
        click(child<QPushButton>(w, "cmdRename"));
        // Delete after the question, to the Trash.
        v->selectAll();
        v->InvertSelection();
        v->SetSelectedFiles({"gone.url"});
        onNextModal([](QWidget* q) {
            auto* yes = q->findChild<QAbstractButton*>("cmdYes");
            if (!yes)
                return false;
            yes->click();
            return true;
        });
        click(child<QPushButton>(w, "cmdDelete"));
        // Move into a folder of the favourites.
        v->selectAll();
        v->InvertSelection();
        v->SetSelectedFiles({"moved.url"});
        // Move asks for the target folder in a file dialog; News is chosen in it.
        onNextModal([&](QWidget* f) {
            if (!qobject_cast<QFileDialog*>(f))
                return false;
            QString why;
            EXPECT_TRUE(chooseInFileDialog(f, {favourites + "News"}, &why)) << why.toStdString();
            return true;
        });
        click(child<QPushButton>(w, "cmdMove"));
        click(child<QPushButton>(w, "cmdClose"));
        return true;
    });
    left->OrgFavoriteEx();
    EXPECT_EQ(listed, (QStringList{"News", "gone.url", "moved.url", "old.url"}));
    EXPECT_TRUE(QFileInfo::exists(favourites + "new.url"));
    EXPECT_FALSE(QFileInfo::exists(favourites + "old.url"));
    EXPECT_FALSE(QFileInfo::exists(favourites + "gone.url"));
    EXPECT_TRUE(QFileInfo::exists(TestHome::current()->dataDir() + "/Trash/files/gone.url"));
    EXPECT_TRUE(QFileInfo::exists(favourites + "News/moved.url"));
    EXPECT_FALSE(QFileInfo::exists(favourites + "moved.url"));
    // The panel stays where it was.
    EXPECT_EQ(left->SelFolder_URL(), dir + "here/");
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Folder);
}

namespace {

// Answers every request on 127.0.0.1 with one page.
class OnePageServer : public QTcpServer {
public:
    explicit OnePageServer(QByteArray body) {
        // The HTTP/1.0 response is built once, with a Content-Length matching the body.
        const QByteArray response = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                    QByteArray::number(body.size()) + "\r\n\r\n" + body;
        connect(this, &QTcpServer::newConnection, this, [this, response] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s, response] {
                    // Answers once the data read holds the blank line that ends the request
                    // headers, then closes the connection; each socket is deleted after it
                    // disconnects.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write(response);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Listens on the loopback address on a port chosen by the system, read later with
        // serverPort.
        listen(QHostAddress::LocalHost);
    }
};

} // namespace

TEST_F(Panels, WebAddressesShowInThePanel) {
    OnePageServer server("<html><head><title>Served</title></head><body>served page</body></html>");
    ASSERT_TRUE(server.isListening());
    ASSERT_TRUE(left->NavigateTV(dir));
    QSignalSpy urls(left, &BivFolderBrowser::NotifyURL);
    QSignalSpy sel(left, &BivFolderBrowser::NotifySelection);
    // The address with the chosen port and a final slash, which is also what SelFolder_URL gives
    // back.
    const QString address = QString("http://127.0.0.1:%1/").arg(server.serverPort());
    typeAddress(left, address);
    ASSERT_TRUE(waitUntil([&] { return left->SelFolder_URL() == address; }, 30000));
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Page);
    EXPECT_EQ(left->Title(), "Served");
    // A web page has no item-ID list, attributes 0 and no level above it, unlike the local page
    // earlier whose up led to its folder.
    EXPECT_TRUE(left->SelFolder_Pidl().isNull());
    EXPECT_EQ(left->SelFolder_Attr(), 0u);
    EXPECT_FALSE(left->CanGoUp());
    ASSERT_FALSE(urls.isEmpty());
    EXPECT_EQ(urls.last().at(0).toString(), address);
    ASSERT_FALSE(sel.isEmpty());
    // A page reports a selection of 0, and the selected file list is empty.
    EXPECT_EQ(sel.last().at(0).toInt(), 0);
    QString list;
    EXPECT_EQ(left->GetSelectedFileList(list), 0);

    // A server that is not there: the panel stays on its page and says so.
    const quint16 closed = freePort();
    typeAddress(left, QString("http://127.0.0.1:%1/").arg(closed));
    // A refused connection gives the unavailable text in the status, and the panel keeps the page
    // it showed.
    EXPECT_TRUE(waitUntil([&] { return left->statusText().contains("IS CURRENTLY UNAVAILABLE !!!"); }, 30000))
        << left->statusText().toStdString();
    EXPECT_EQ(left->SelFolder_URL(), address);

    // Back returns from the page to the folder shown before it.
    left->GoBack();
    EXPECT_EQ(left->SelFolder_URL(), dir);
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Folder);
}

TEST_F(Panels, PlacesWithoutAPathShowTheirItems) {
    ASSERT_TRUE(left->NavigateTV("computer:///"));
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Places);
    EXPECT_EQ(left->SelFolder_LocName(), "Computer");
    EXPECT_EQ(address(left)->currentText(), "Computer");
    EXPECT_EQ(left->tree()->SelFolder_Name(), "Computer");
    auto* places = child<QListWidget>(left, "placesView");
    QListWidgetItem* root = nullptr;
    for (int i = 0; i < places->count(); ++i)
        if (places->item(i)->text() == "File System (/)")
            root = places->item(i);
    ASSERT_NE(root, nullptr);
    // A double click on the root item shows / as a folder, in the tree too.
    doubleClick(places->viewport(), places->visualItemRect(root).center());
    EXPECT_EQ(left->SelFolder_URL(), "/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), "/");
    // Up from / leads back to the Computer place.
    left->GoUp();
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Places);
    EXPECT_EQ(left->SelFolder_LocName(), "Computer");
    // Typing the name the address box shows goes there again by its item-ID list.
    ASSERT_TRUE(left->NavigateTV(dir));
    // The name shown for the place can be typed to go there again.
    typeAddress(left, "Computer");
    EXPECT_EQ(left->SelFolder_LocName(), "Computer");
    EXPECT_EQ(left->tree()->SelFolder_Name(), "Computer");
}

TEST_F(Panels, PlacesFollowTheViewStyleTheClickRuleAndTheStatus) {
    auto* places = child<QListWidget>(left, "placesView");
    struct Case {
        int style;
        QListView::ViewMode mode;
        int icon;
    } cases[] = {{3, QListView::ListMode, 16}, {0, QListView::IconMode, 48}, {1, QListView::ListMode, 16}};
    for (const Case& c : cases) {
        left->setStyle_(c.style);
        ASSERT_TRUE(left->NavigateTV("computer:///"));
        ASSERT_EQ(left->shown(), BivFolderBrowser::Shown::Places);
        EXPECT_EQ(places->viewMode(), c.mode) << c.style;
        EXPECT_EQ(places->iconSize(), QSize(c.icon, c.icon)) << c.style;
    }
    // Switching the view on a place restyles it as it does a folder.
    left->SwitchView(2);
    EXPECT_EQ(places->viewMode(), QListView::ListMode);
    EXPECT_EQ(places->flow(), QListView::LeftToRight);

    const int count = places->count();
    ASSERT_GT(count, 0);
    // The places status gives the selected count without bytes.
    EXPECT_EQ(left->statusText(), QString("0/%1 OBJECTS SELECTED").arg(count));
    QListWidgetItem* root = nullptr;
    for (int i = 0; i < count; ++i)
        if (places->item(i)->text() == "File System (/)")
            root = places->item(i);
    ASSERT_NE(root, nullptr);
    const QPoint at = places->visualItemRect(root).center();
    // A click selects; with single-click opening it opens, unless Ctrl or Shift is held.
    QTest::mouseClick(places->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Places);
    EXPECT_EQ(left->statusText(), QString("1/%1 OBJECTS SELECTED").arg(count));
    // Turns on opening with a single click.
    left->setOpenOneClick(1);
    // Ctrl+click on the selected item unselects it and does not open it.
    QTest::mouseClick(places->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Places);
    EXPECT_EQ(left->statusText(), QString("0/%1 OBJECTS SELECTED").arg(count));
    // A plain click now opens the root, showing / as a folder.
    QTest::mouseClick(places->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(left->SelFolder_URL(), "/");
    EXPECT_EQ(left->shown(), BivFolderBrowser::Shown::Folder);
    EXPECT_EQ(left->tree()->SelFolder_Path(), "/");
}

namespace {

// Selects the named rows with real clicks, the first plain, the others with Ctrl.
void clickSelect(BivFolderBrowser* p, const QStringList& names) {
    // No modifier for the first click; every later click adds with Ctrl.
    Qt::KeyboardModifiers mods;
    for (const QString& n : names) {
        // The ASSERT ends only this helper when the row never appears.
        ASSERT_TRUE(hasRow(p, n));
        QTest::mouseClick(viewport(p), Qt::LeftButton, mods, pointOf(p, n));
        mods = Qt::ControlModifier;
    }
}

QStringList clipboardFiles() {
    QStringList files;
    // Fills the list from the clipboard's file data.
    mmClipFileCopy::GetFilesFromClipboard(files);
    return files;
}

} // namespace

TEST_F(Panels, GivingThePanelTheFocusPutsItInItsList) {
    ASSERT_TRUE(left->NavigateTV(dir));
    for (int style : {1, 3}) {
        left->setStyle_(style);
        // The focus is first put on the other panel so setFocus on left really moves it.
        right->setFocus();
        left->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), left->folderView()->currentView()) << "style " << style;
    }
}

TEST_F(Panels, CtrlCAndCtrlXPutTheFilesOnTheClipboardForCtrlVInTheOtherPanel) {
    const struct {
        Qt::Key key;
        bool sourcesStay;
    } cases[] = {{Qt::Key_C, true}, {Qt::Key_X, false}};
    left->setStyle_(1);
    right->setStyle_(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourcesStay ? "copy" : "cut");
        // Separate folders for each case so files from the copy case cannot make the cut case
        // pass.
        const QString src = dir + (c.sourcesStay ? "copy-src/" : "cut-src/");
        const QString dst = dir + (c.sourcesStay ? "copy-dst/" : "cut-dst/");
        writeFile(src + "a.txt", "alpha");
        writeFile(src + "b.txt", "beta");
        writeFile(src + "c.txt", "gamma");
        QDir().mkpath(dst);
        ASSERT_TRUE(left->NavigateTV(src));
        ASSERT_TRUE(right->NavigateTV(dst));
        ASSERT_TRUE(loaded(left) && loaded(right));
        left->setFocus();
        clickSelect(left, {"a.txt", "b.txt"});
        // The key goes to the widget with the focus after the clicks, the left list.
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::ControlModifier);
        // The files themselves, not the name of the current row as text.
        EXPECT_EQ(clipboardFiles(), (QStringList{src + "a.txt", src + "b.txt"}));
        EXPECT_EQ(mmClipFileCopy::ClipboardHoldsCut(), !c.sourcesStay);

        right->setFocus();
        // Ctrl+V must reach the right list, so its focus is checked first.
        ASSERT_EQ(QApplication::focusWidget(), right->folderView()->currentView());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(
            waitUntil([&] { return QFileInfo::exists(dst + "a.txt") && QFileInfo::exists(dst + "b.txt"); }));
        EXPECT_EQ(readFile(dst + "a.txt"), "alpha");
        EXPECT_EQ(readFile(dst + "b.txt"), "beta");
        // c.txt was not selected and must not arrive.
        EXPECT_FALSE(QFileInfo::exists(dst + "c.txt"));
        EXPECT_TRUE(hasRow(right, "a.txt") && hasRow(right, "b.txt"));
        EXPECT_EQ(QFileInfo::exists(src + "a.txt"), c.sourcesStay);
        EXPECT_EQ(QFileInfo::exists(src + "b.txt"), c.sourcesStay);
        EXPECT_TRUE(QFileInfo::exists(src + "c.txt"));
    }
}

TEST_F(Panels, DeleteKeyTrashesTheSelectionOnlyAfterYes) {
    writeFile(dir + "a.txt", "alpha");
    writeFile(dir + "b.txt", "beta");
    writeFile(dir + "keep.txt", "stay");
    left->setStyle_(1);
    ASSERT_TRUE(left->NavigateTV(dir));
    ASSERT_TRUE(loaded(left));
    left->setFocus();
    const QString trash = TestHome::current()->dataDir() + "/Trash/files/";
    for (const char* button : {"cmdNo", "cmdYes"}) {
        SCOPED_TRACE(button);
        // Each pass checks the result of the answer given: No keeps both files, Yes trashes them.
        const bool yes = QByteArray(button) == "cmdYes";
        window->activateWindow(); // a closed question leaves the focus nowhere here
        left->setFocus();
        clickSelect(left, {"a.txt", "b.txt"});
        QString question;
        onNextModal([&question, button](QWidget* w) {
            auto* b = w->findChild<QAbstractButton*>(button);
            if (!b)
                return false;
            question = static_cast<QMessageBox*>(w)->text();
            b->click();
            return true;
        });
        QTest::keyClick(left->folderView()->currentView(), Qt::Key_Delete);
        EXPECT_TRUE(waitUntil([&] { return !question.isEmpty(); }));
        EXPECT_EQ(question, "Are you sure you want to move these 2 items to the Trash?");
        // Waits until b.txt's presence in the Trash matches the answer, then checks both files in
        // both places.
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(trash + "b.txt") == yes; }));
        EXPECT_EQ(QFileInfo::exists(dir + "a.txt"), !yes);
        EXPECT_EQ(QFileInfo::exists(dir + "b.txt"), !yes);
        EXPECT_EQ(QFileInfo::exists(trash + "a.txt"), yes);
    }
    // After the Yes pass the list drops the trashed rows; keep.txt was never selected.
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->model()->rowOf("a.txt") < 0; }));
    EXPECT_TRUE(QFileInfo::exists(dir + "keep.txt"));
}

TEST_F(Panels, CtrlCInTheAddressBoxCopiesItsText) {
    writeFile(dir + "a.txt", "alpha");
    ASSERT_TRUE(left->NavigateTV(dir));
    // Files are put on the clipboard first, so the check below shows Ctrl+C in the box replaced
    // them with its text.
    mmClipFileCopy::CopyFilesToClipboard({dir + "a.txt"});
    QLineEdit* edit = address(left)->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir);
    EXPECT_TRUE(clipboardFiles().isEmpty());
    // Ctrl+V there pastes the text and no files arrive.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), dir + dir);
    // No file arrives in the folder from pasting in the box.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"a.txt"});
}

// The places views give their items a context menu: open, properties, and the drive
// commands that apply; an unmounted drive leaves the view at once.
TEST_F(Panels, PlacesHaveAContextMenuWithTheDriveCommands) {
    const QString stick = dir + "stick";
    QDir().mkpath(stick);
    // Mounting a tmpfs needs privileges; the test is skipped where it fails.
    if (::mount("tmpfs", QFile::encodeName(stick).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting is not permitted here";
    // A gio first on PATH that exits with 2 answers no request from the panel.
    writeFile(dir + "bin/gio", "#!/bin/sh\nexit 2\n"); // no desktop mounter answers here
    QFile::setPermissions(dir + "bin/gio", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", (dir + "bin:").toUtf8() + path);
    ASSERT_TRUE(left->NavigateTV("computer:///"));
    auto* places = child<QListWidget>(left, "placesView");
    // Finds a place by the end of its text, such as "(/)" or the stick's path in parentheses.
    auto itemOf = [&](const QString& end) -> QListWidgetItem* {
        for (int i = 0; i < places->count(); ++i)
            if (places->item(i)->text().endsWith(end))
                return places->item(i);
        return nullptr;
    };
    // Opens an item's context menu and, from a timer, keeps the object names of its actions and
    // clicks the one named command; returns those names.
    auto choose = [&](QListWidgetItem* it, const QString& command) {
        QStringList items;
        QTimer::singleShot(150, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    items << a->objectName();
            for (QAction* a : menu->actions())
                if (a->objectName() == command)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        });
        const QPoint at = places->visualItemRect(it).center();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, places->viewport()->mapToGlobal(at));
        QApplication::sendEvent(places->viewport(), &ev);
        return items;
    };
    // Waits until the mounted stick appears in the places.
    ASSERT_TRUE(waitUntil([&] { return itemOf("(" + stick + ")") != nullptr; }));
    // The root offers only open and properties; choosing open shows / in the panel.
    EXPECT_EQ(choose(itemOf("(/)"), "mnuPlaceOpen"), (QStringList{"mnuPlaceOpen", "mnuPlaceProperties"}));
    EXPECT_EQ(left->SelFolder_URL(), "/");

    left->GoBack();
    ASSERT_EQ(left->shown(), BivFolderBrowser::Shown::Places);
    ASSERT_TRUE(waitUntil([&] { return itemOf("(" + stick + ")") != nullptr; }));
    // The mounted stick also offers unmount; after choosing it the stick leaves the places within
    // 10 s.
    EXPECT_EQ(choose(itemOf("(" + stick + ")"), "mnuPlaceUnmount"),
              (QStringList{"mnuPlaceOpen", "mnuPlaceUnmount", "mnuPlaceProperties"}));
    EXPECT_TRUE(waitUntil([&] { return itemOf("(" + stick + ")") == nullptr; }, 10000));
    // Restores PATH for later tests.
    qputenv("PATH", path);
    ::umount2(QFile::encodeName(stick).constData(), MNT_DETACH); // when the command failed
}
