/*
 * Exercises Launcher's command building and program starting against small shell scripts written
 * under the test home. The splitting checks compare word lists directly. The run checks start a
 * recorder script, which leaves its arguments in a file, and wait with the event loop until that
 * file appears. The association and trust checks first set up desktop entries, MIME data and
 * permission bits in the test home's data and config folders, and FileProperties and
 * FolderSizeCounter are checked on a small tree of known sizes.
 */
#include "platform/Launcher.h"
#include "platform/FileProperties.h"
#include "platform/Namespace.h"

#include "FsTestUtil.h"
#include "testsupport/TestHome.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace biv;

namespace {
QString work() {
    return biv::test::TestHome::current()->work();
}

// A script that records its arguments in a file.
QString recorder(const QString& name, const QString& out) {
    // The script writes to a .tmp file and then renames it, so a wait on the output existing never
    // sees it half written; printf puts each argument on its own line.
    const QString p = work() + "/bin/" + name;
    fstest::write(
        p, ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n")
               .toUtf8());
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return p;
}
} // namespace

// The cases cover the desktop-entry field codes. %U turns a path into a percent-encoded file URL,
// %f passes a path as one word so its shell characters do nothing, %% is a literal percent and %i
// becomes --icon followed by the icon name. With no field code, the files are appended, as in prog
// followed by /f.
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

// Quotes and backslashes group and escape as in sh, but $HOME and $PATH stay literal, '' yields an
// empty word, and 'don'\''t' joins three pieces into one word.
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
    // An executable is run directly; the output file is removed after each step so that the next
    // wait only sees the next run.
    ASSERT_TRUE(Launcher::openPath(prog));
    ASSERT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(out); }));
    QFile::remove(out);

    fstest::write(work() + "/entry.desktop",
                  ("[Desktop Entry]\nType=Application\nName=T\nExec=" + prog + " --x %f\n").toUtf8());
    // The entry's %f has no file to fill in, so only --x reaches the program.
    ASSERT_TRUE(Launcher::openPath(work() + "/entry.desktop"));
    ASSERT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(out); }));
    EXPECT_EQ(biv::test::readFile(out), "--x\n");
    QFile::remove(out);

    // VISUAL holds a program and one argument; it is split into words, and the file name with a
    // blank arrives after them as a single argument.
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
    // A MIME type matched by glob, with the viewer entry set as its default in mimeapps.list, all
    // inside the test home.
    fstest::write(
        biv::test::TestHome::current()->dataDir() + "/mime/packages/bivtest.xml",
        "<?xml version=\"1.0\"?><mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
        "<mime-type type=\"application/x-bivtest\"><comment>Test data</comment>"
        "<glob pattern=\"*.bivtest\"/></mime-type></mime-info>");
    fstest::write(biv::test::TestHome::current()->configDir() + "/mimeapps.list",
                  "[Default Applications]\napplication/x-bivtest=bivtest-viewer.desktop\n");
    fstest::write(work() + "/doc.bivtest", "d");
    fstest::write(work() + "/doc.nosuchtype", QByteArray("\x00\x01\x02\xff", 4));
    // The lookup depends on xdg-mime, so an empty answer skips the test instead of failing it.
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
    // 5 bytes of a.txt plus 1000 of s/b.bin; the folder count is 1 because only s is counted, not
    // p itself.
    EXPECT_EQ(c.bytes(), 1005);
    EXPECT_EQ(c.files(), 2);
    EXPECT_EQ(c.folders(), 1);
    EXPECT_EQ(typeNameOf("x.xyz", true), "");
}

// The console box: every terminal gets the command in its own form, and the command is
// followed by the user's shell so that the window stays open to read the output.
TEST(Launcher, TerminalsRunTheCommandInTheirOwnFormAndStayOpen) {
    const QString cmd = "ls -l 'my dir' | grep x";
    // sh -c runs the script with the trailing sh as $0 and the command as $1; eval runs the
    // command, then exec replaces sh with the user's shell, or /bin/sh, so the window stays open.
    const QStringList words{"sh", "-c", R"(eval "$1"; exec "${SHELL:-/bin/sh}")", "sh", cmd};
    // The same words joined for terminals that take one string: each word is single-quoted, and
    // each inner quote is written as '\''.
    const QString oneString =
        R"('sh' '-c' 'eval "$1"; exec "${SHELL:-/bin/sh}"' 'sh' 'ls -l '\''my dir'\'' | grep x')";
    struct Case {
        QString terminal;
        QStringList expect;
    } cases[] = {
        {"xterm", QStringList{"-e"} + words},
        {"/usr/bin/uxterm", QStringList{"-e"} + words},
        {"konsole", QStringList{"-e"} + words},
        {"alacritty", QStringList{"-e"} + words},
        {"gnome-terminal", QStringList{"--"} + words},
        {"kgx", QStringList{"--"} + words},
        {"mate-terminal", QStringList{"--"} + words},
        {"xfce4-terminal", QStringList{"-x"} + words},
        {"terminator", QStringList{"-x"} + words},
        {"lxterminal", {"-e", oneString}},
        {"qterminal", {"-e", oneString}},
        {"tilix", {"-e", oneString}},
        {"foot", words},
        {"kitty", words},
        {"wezterm", QStringList{"start", "--"} + words},
        {"some-unknown-term", QStringList{"-e"} + words},
    };
    // The terminals fall into groups by how they take a command: -e before separate words, -- or
    // -x before them, -e with one string, the words alone, or start -- for wezterm; an unknown
    // name gets -e.
    for (const Case& c : cases)
        EXPECT_EQ(Launcher::terminalArguments(c.terminal, cmd), c.expect) << c.terminal.toStdString();

    // x-terminal-emulator is judged by the terminal it points to.
    const QString dir = work() + "/alt/";
    fstest::write(dir + "gnome-terminal", "#!/bin/sh\n");
    // The link's target name decides the form; a plain file with that name has no target to follow
    // and gets the -e form.
    QFile::link(dir + "gnome-terminal", dir + "x-terminal-emulator");
    EXPECT_EQ(Launcher::terminalArguments(dir + "x-terminal-emulator", cmd), QStringList{"--"} + words);
    fstest::write(dir + "plain/x-terminal-emulator", "#!/bin/sh\n");
    EXPECT_EQ(Launcher::terminalArguments(dir + "plain/x-terminal-emulator", cmd), QStringList{"-e"} + words);

    // A run through a terminal that does what xterm does with "-e": the typed command
    // runs in the folder, then the user's shell starts in the same window.
    const QString term = work() + "/bin/xterm";
    // The script exits 9 unless its first argument is -e and then runs the rest, so the run only
    // works when the xterm form is used.
    fstest::write(term, "#!/bin/sh\n[ \"$1\" = -e ] || exit 9\nshift\nexec \"$@\"\n");
    QFile::setPermissions(term, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString shell = work() + "/bin/shell";
    fstest::write(shell, ("#!/bin/sh\npwd > '" + work() + "/shell-started'\n").toUtf8());
    QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(work() + "/here");
    qputenv("TERMINAL", term.toUtf8());
    qputenv("SHELL", shell.toUtf8());
    // The command holds a quote and a redirection, so out.txt appears in here only if eval runs
    // the command in that folder.
    ASSERT_TRUE(Launcher::openTerminal(work() + "/here", "echo \"it's run\" > out.txt"));
    EXPECT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(work() + "/shell-started"); }));
    qunsetenv("TERMINAL");
    qunsetenv("SHELL");
    EXPECT_EQ(biv::test::readFile(work() + "/here/out.txt"), "it's run\n");
    EXPECT_EQ(biv::test::readFile(work() + "/shell-started"), (work() + "/here\n").toUtf8());
}

// A launcher or program runs on a double-click only when it is trusted: executable and
// in a place where launchers are kept, or the system's own.
TEST(Launcher, OnlyTrustedLaunchersAndProgramsRunWithoutAsking) {
    // The trusted places in these cases are the applications folder under XDG_DATA_HOME, the
    // desktop folder and the BivLink folder.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/";
    const QString desktop = biv::Namespace::desktopPath() + "/";
    const QString links = qEnvironmentVariable("XDG_DATA_HOME") + "/bivantrol/BivLink/";
    const QString downloads = work() + "/Downloads/";
    const QByteArray app = "[Desktop Entry]\nType=Application\nName=X\nExec=true\n";
    const QByteArray link = "[Desktop Entry]\nType=Link\nName=X\nURL=https://example.org/\n";
    const struct {
        QString path;
        QByteArray data;
        bool executable;
        bool runs, trusted;
    } cases[] = {
        {downloads + "evil.desktop", app, true, true, false},
        {downloads + "plain.desktop", app, false, true, false},
        {downloads + "web.desktop", link, false, false, false},
        {downloads + "run.sh", "#!/bin/sh\n", true, true, false},
        {downloads + "notes.sh", "#!/bin/sh\n", false, false, false},
        {downloads + "notes.txt", "text", false, false, false},
        {apps + "mine.desktop", app, true, true, true},
        {apps + "unmarked.desktop", app, false, true, false},
        {desktop + "marked.desktop", app, true, true, true},
        {desktop + "unmarked.desktop", app, false, true, false},
        {links + "shortcut.desktop", app, true, true, true},
        {links + "sub/deeper.desktop", app, true, true, false},
    };
    // For running on open, Application entries run whatever their mode, a Link entry does not,
    // scripts run only when executable, and text never runs. For trust, the file must be
    // executable and lie directly in a trusted place; a subfolder of BivLink is not enough.
    for (const auto& c : cases) {
        fstest::write(c.path, c.data);
        QFile::setPermissions(c.path, QFile::ReadOwner | QFile::WriteOwner |
                                          (c.executable ? QFile::ExeOwner : QFile::Permissions()));
        EXPECT_EQ(Launcher::runsWhenOpened(c.path), c.runs) << c.path.toStdString();
        EXPECT_EQ(Launcher::isTrustedToRun(c.path), c.trusted) << c.path.toStdString();
    }
    // A link in a trusted place to an untrusted launcher is not trusted.
    QFile::link(downloads + "evil.desktop", apps + "alias.desktop");
    EXPECT_FALSE(Launcher::isTrustedToRun(apps + "alias.desktop"));
    // The system's programs are trusted.
    EXPECT_TRUE(Launcher::isTrustedToRun(QStandardPaths::findExecutable("true", {"/usr/bin", "/bin"})));
}
