/*
 * Tests how file lists go to the clipboard and come back, and how pasting them copies or moves the
 * files.
 */
#include "shell/mmClipFileCopy.h"

#include "ShellTestUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace shelltest;
using namespace mmClipFileCopy;

TEST(mmClipFileCopy, FileListsTravelInTheFormatsOtherFileManagersUse) {
    const QStringList paths{work() + "/a b.txt", work() + "/c.txt"};
    ASSERT_TRUE(CopyFilesToClipboard(paths));
    const QMimeData* d = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(d);
    // The URI list ends each entry with CRLF and percent-encodes the space; the GNOME form starts
    // with the verb copy and separates entries with bare LF, with no trailing break.
    EXPECT_EQ(d->data("text/uri-list"),
              "file://" + work().toUtf8() + "/a%20b.txt\r\nfile://" + work().toUtf8() + "/c.txt\r\n");
    EXPECT_EQ(d->data("x-special/gnome-copied-files"),
              "copy\nfile://" + work().toUtf8() + "/a%20b.txt\nfile://" + work().toUtf8() + "/c.txt");
    QStringList got;
    EXPECT_EQ(GetFilesFromClipboard(got), 2);
    EXPECT_EQ(got, paths);
    EXPECT_FALSE(ClipboardHoldsCut());

    // What another file manager puts there after a cut.
    auto* other = new QMimeData;
    // The clipboard takes ownership of this QMimeData. The percent-encoded UTF-8 has to come back
    // as é in the path.
    other->setData("x-special/gnome-copied-files", "cut\nfile://" + work().toUtf8() + "/x%C3%A9.txt");
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_EQ(GetFilesFromClipboard(got), 1);
    EXPECT_EQ(got, QStringList{work() + "/xé.txt"});
    EXPECT_TRUE(ClipboardHoldsCut());

    // After clearing, no files are read back, and an empty list is not put on the clipboard.
    ClearClipboard();
    EXPECT_EQ(GetFilesFromClipboard(got), 0);
    EXPECT_FALSE(CopyFilesToClipboard({}));
}

TEST(mmClipFileCopy, PasteCopiesOrMovesAfterACut) {
    write(work() + "/s/a.txt", "a");
    QDir().mkpath(work() + "/t");
    ASSERT_TRUE(CopyFilesToClipboard({work() + "/s/a.txt"}));
    // Pasting a copy leaves the source where it is.
    ASSERT_TRUE(PasteFilesFromClipboard(nullptr, work() + "/t"));
    EXPECT_TRUE(QFileInfo::exists(work() + "/s/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(work() + "/t/a.txt"));
    // Pasting a copy where it came from gives it a name of its own.
    ASSERT_TRUE(PasteFilesFromClipboard(nullptr, work() + "/s"));
    EXPECT_EQ(biv::test::readFile(work() + "/s/a (2).txt"), "a");

    write(work() + "/s/m.txt", "m");
    // After a cut, the paste moves the file instead, and the clipboard is then emptied.
    ASSERT_TRUE(CutFilesToClipboard({work() + "/s/m.txt"}));
    ASSERT_TRUE(PasteFilesFromClipboard(nullptr, work() + "/t"));
    EXPECT_FALSE(QFileInfo::exists(work() + "/s/m.txt"));
    EXPECT_EQ(biv::test::readFile(work() + "/t/m.txt"), "m");
    QStringList got;
    EXPECT_EQ(GetFilesFromClipboard(got), 0); // a cut is pasted once
}
