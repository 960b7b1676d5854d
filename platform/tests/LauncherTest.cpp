#include "platform/Launcher.h"
#include "platform/FileProperties.h"

#include "FsTestUtil.h"
#include "testsupport/TestHome.h"

#include <gtest/gtest.h>

using namespace biv;

namespace {
QString work() {
    return biv::test::TestHome::current()->work();
}

// A script that records its arguments in a file.
QString recorder(const QString& name, const QString& out) {
    const QString p = work() + "/bin/" + name;
    fstest::write(
        p, ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n")
               .toUtf8());
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return p;
}
} // namespace

TEST(Launcher, ExecLinesSplitWithoutAShell) {
    struct Case {
        QString exec;
        QStringList files;
        QStringList expect;
    } cases[] = {
        {"gedit %U", {"/t/a b.txt"}, {"gedit", "file:///t/a%20b.txt"}},
        {"vlc --started-from-file %f", {"/x;rm -rf ~"}, {"vlc", "--started-from-file", "/x;rm -rf ~"}},
        {"\"/opt/my app/run\" --name=\"a \\\"q\\\"\" %F",
         {"/1", "/2"},
         {"/opt/my app/run", "--name=a \"q\"", "/1", "/2"}},
        {"prog 100%% %i", {}, {"prog", "100%", "--icon", "ic"}},
        {"prog", {"/f"}, {"prog", "/f"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Launcher::expandExec(c.exec, c.files, "ic"), c.expect) << c.exec.toStdString();
}

TEST(Launcher, CommandLinesSplitLikeAShellWithoutExpanding) {
    struct Case {
        QString line;
        QStringList words;
    } cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"touch 'x;y' \"$HOME\" \\$PATH", {"touch", "x;y", "$HOME", "$PATH"}},
        {"say \"it\\\"s\" ''", {"say", "it\"s", ""}},
        {"e 'don'\\''t'", {"e", "don't"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Launcher::splitCommandLine(c.line), c.words) << c.line.toStdString();
}

TEST(Launcher, OpensProgramsDesktopEntriesAndEditsWithTheUsersEditor) {
    const QString out = work() + "/ran.txt";
    const QString prog = recorder("tool", out);
    ASSERT_TRUE(Launcher::openPath(prog));
    ASSERT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(out); }));
    QFile::remove(out);

    fstest::write(work() + "/entry.desktop",
                  ("[Desktop Entry]\nType=Application\nName=T\nExec=" + prog + " --x %f\n").toUtf8());
    ASSERT_TRUE(Launcher::openPath(work() + "/entry.desktop"));
    ASSERT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(out); }));
    EXPECT_EQ(biv::test::readFile(out), "--x\n");
    QFile::remove(out);

    qputenv("VISUAL", (prog + " --edit").toUtf8());
    fstest::write(work() + "/note with blank.txt", "n");
    ASSERT_TRUE(Launcher::editFile(work() + "/note with blank.txt"));
    ASSERT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(out); }));
    EXPECT_EQ(biv::test::readFile(out), ("--edit\n" + work() + "/note with blank.txt\n").toUtf8());
    qunsetenv("VISUAL");
}

TEST(Launcher, AssociationsComeFromTheUsersMimeApps) {
    const QString out = work() + "/opened.txt";
    const QString prog = recorder("viewer", out);
    const QString apps = biv::test::TestHome::current()->dataDir() + "/applications";
    fstest::write(apps + "/bivtest-viewer.desktop",
                  ("[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=application/x-bivtest;\nExec=" +
                   prog + " %f\n")
                      .toUtf8());
    fstest::write(
        biv::test::TestHome::current()->dataDir() + "/mime/packages/bivtest.xml",
        "<?xml version=\"1.0\"?><mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
        "<mime-type type=\"application/x-bivtest\"><comment>Test data</comment>"
        "<glob pattern=\"*.bivtest\"/></mime-type></mime-info>");
    fstest::write(biv::test::TestHome::current()->configDir() + "/mimeapps.list",
                  "[Default Applications]\napplication/x-bivtest=bivtest-viewer.desktop\n");
    fstest::write(work() + "/doc.bivtest", "d");
    fstest::write(work() + "/doc.nosuchtype", QByteArray("\x00\x01\x02\xff", 4));
    if (Launcher::defaultApplication("application/x-bivtest").isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed";
    EXPECT_TRUE(Launcher::hasAssociation(work() + "/doc.bivtest"));
    EXPECT_FALSE(Launcher::hasAssociation(work() + "/doc.nosuchtype"));
}

TEST(FileProperties, DescribesFilesAndCountsFolders) {
    fstest::write(work() + "/p/a.txt", "12345");
    fstest::write(work() + "/p/s/b.bin", QByteArray(1000, 'x'));
    ::chmod(QFile::encodeName(work() + "/p/a.txt").constData(), 04755);
    FileProperties p = readProperties(work() + "/p/a.txt");
    ASSERT_TRUE(p.exists);
    EXPECT_EQ(p.name, "a.txt");
    EXPECT_EQ(p.location, work() + "/p");
    EXPECT_EQ(p.size, 5);
    EXPECT_EQ(p.permissions, "rwsr-xr-x");
    EXPECT_FALSE(p.typeName.isEmpty());
    EXPECT_FALSE(readProperties(work() + "/missing").exists);
    FolderSizeCounter c(work() + "/p");
    c.start();
    ASSERT_TRUE(biv::test::waitUntil([&] { return c.isFinished(); }));
    EXPECT_EQ(c.bytes(), 1005);
    EXPECT_EQ(c.files(), 2);
    EXPECT_EQ(c.folders(), 1);
    EXPECT_EQ(typeNameOf("x.xyz", true), "");
}
