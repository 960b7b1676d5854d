/*
 * Exercises the User menu's shortcut and menu code: splitting the Exec line of desktop entries
 * into arguments, writing, reading, renaming and starting shortcut files, building the menu from a
 * program folder and a link folder, copying installed applications by the desktop's rules,
 * grouping many shortcuts into category submenus, and offering the settings dialog when the menu
 * is empty. Every path lies below the current test home's work folder, and ScopedEnv must stay
 * alive across each call that reads the XDG variables it sets. Menu tests attach a BivIconMenu to
 * a bare window whose User menu carries the object name mnuUserMenu.
 */
#include "AppTestUtil.h"
#include "fConfig.h"
#include "fMain.h"
#include "mMain.h"
#include "mSettings.h"
#include "mShortcut.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

using apptest::ModalAnswerer;
using namespace biv::test;

namespace {

QString work() {
    return TestHome::current()->work();
}

// QFile::copy does not overwrite, so the old file goes first; an ASSERT here leaves only this
// helper, and the calling test goes on after a failed copy.
void copyExecutable(const QString& from, const QString& to) {
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to));
    ::chmod(qPrintable(to), 0755);
}

// Sets an environment variable while it lives.
struct ScopedEnv {
    // had tells an unset variable from one set to empty, so the destructor can unset it instead of
    // leaving it empty.
    QByteArray name, old;
    bool had;
    // old is read in the initialiser list, before qputenv overwrites the variable.
    ScopedEnv(const char* n, const QString& value)
        : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
        qputenv(n, value.toLocal8Bit());
    }
    ~ScopedEnv() {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// more is appended as it stands after Exec, so each extra key needs its own line break, as in
// entry("X", "Hidden=true\n").
QByteArray entry(const QString& name, const QString& more = {}) {
    return ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + more).toUtf8();
}

// Reads only the User menu's top level: a separator shows as "-", a category submenu as its title,
// so "&&" stays doubled.
QStringList captions(BivIconMenu& menu) {
    QStringList out;
    QMenu* user = menu.MenuHandle("mnuUserMenu");
    for (QAction* a : user->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

// The rows cover dropping %U, quotes grouping a path with spaces, backslash escapes inside quotes,
// %% as a literal %, %i as "--icon" plus the icon, %c as the name and %k as the entry's path; an
// unterminated quote yields no arguments at all.
TEST(UserMenu, DesktopExecLinesSplitIntoArguments) {
    DesktopEntry e;
    e.name = "Editor";
    e.icon = "accessories-text-editor";
    const struct {
        const char* exec;
        QStringList args;
    } rows[] = {
        {"gedit --new-window %U", {"gedit", "--new-window"}},
        {"\"/opt/My App/run\" -x", {"/opt/My App/run", "-x"}},
        {"sh -c \"echo \\\"hi\\\" \\$HOME\"", {"sh", "-c", "echo \"hi\" $HOME"}},
        {"prog \"100%%\" 50%%", {"prog", "100%", "50%"}},
        {"prog %i --title=%c %k",
         {"prog", "--icon", "accessories-text-editor", "--title=Editor", "/x.desktop"}},
        {"prog \"unterminated", {}},
    };
    // One entry is reused and only exec changes, so the icon and name stay fixed for the %i and %c
    // row; streaming r.exec names the failing row.
    for (const auto& r : rows) {
        e.exec = r.exec;
        EXPECT_EQ(SplitDesktopExec(e, "/x.desktop"), r.args) << r.exec;
    }
}

TEST(UserMenu, ShortcutsToAWeirdlyNamedProgramStartIt) {
    // A program whose path holds every character the entry format must escape.
    const QString dir = work() + "/My \"odd\" $dir\\ 100%/";
    QDir().mkpath(dir);
    const QString marker = work() + "/started";
    const QString program = dir + "run me";
    writeFile(program, "#!/bin/sh\necho ran > \"" + marker.toUtf8() + "\"\n");
    ::chmod(qPrintable(program), 0755);
    QDir().mkpath(work() + "/links");

    // The slash of the caption becomes a dash in the file name; a second shortcut of the same
    // caption gets " (2)" instead of overwriting the first.
    const QString entry = WriteShortcut(work() + "/links", "Run/Me", program);
    ASSERT_EQ(entry, work() + "/links/Run-Me.desktop");
    EXPECT_EQ(WriteShortcut(work() + "/links", "Run/Me", program), work() + "/links/Run-Me (2).desktop");
    const DesktopEntry e = ReadDesktopEntry(entry);
    EXPECT_EQ(e.type, "Application");
    EXPECT_EQ(e.name, "Run-Me");
    // Read back, the Exec line must give the program's path whole, as a single argument.
    EXPECT_EQ(SplitDesktopExec(e, entry), QStringList{program});
    ASSERT_TRUE(OpenUserMenuItem(entry));
    // The script runs on its own, so the marker file is awaited for up to 5000 ms.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }, 5000));

    // Renaming rewrites Name only; the Exec line stays as it was.
    EXPECT_TRUE(RenameShortcut(entry, "Renamed \\ one"));
    EXPECT_EQ(ReadDesktopEntry(entry).name, "Renamed \\ one");
    EXPECT_EQ(ReadDesktopEntry(entry).exec, e.exec);
    // The caption ".." and a target holding a line break, which would add an Exec key to the file,
    // are both refused with an empty path.
    EXPECT_EQ(WriteShortcut(work() + "/links", "..", program), "");
    EXPECT_EQ(WriteShortcut(work() + "/links", "x", "/tmp/a\nExec=evil"), "");
    EXPECT_FALSE(OpenUserMenuItem(work() + "/links/missing.desktop"));
}

TEST(UserMenu, ListsProgramsAndShortcutsAndSkipsTheProgramsOwnFiles) {
    const QString app = work() + "/app/";
    const QString links = work() + "/links/";
    QDir().mkpath(app);
    QDir().mkpath(links);
    const QString someProgram = QStandardPaths::findExecutable("true");
    // Every copy is the same `true` binary, so only the name decides what is listed: of these six,
    // BivOCR and Tool are shown and the other four are skipped.
    for (const char* name : {"BivOCR", "unins000", "UninstallX", "BivantrolHelper", "bivantrol.bin", "Tool"})
        copyExecutable(someProgram, app + name);
    // A shared library from the build folder, expected not to be listed.
    copyExecutable(QString(BIV_BIN_DIR) + "/libbivcommon.so", app + "libbivcommon.so"); // a library
    writeFile(app + "script.sh", "#!/bin/sh\n");
    ::chmod(qPrintable(app + "script.sh"), 0755);
    writeFile(app + "readme.txt", "not a program");
    ASSERT_FALSE(WriteShortcut(links, "Docs", work()).isEmpty());
    writeFile(links + "notes.txt", "not a shortcut");

    QMainWindow window;
    window.menuBar()->addMenu("&User")->setObjectName("mnuUserMenu");
    BivIconMenu menu;
    menu.Attach(&window);
    // Clear and add run twice; the count of five below shows that the second round replaced the
    // first.
    for (int round = 0; round < 2; ++round) { // building twice adds nothing twice
        ClearUserMenu(menu);
        AddUserMenuItems(menu, app, "*.exe");
        AddUserMenuItems(menu, links, "*.lnk");
    }
    // Three programs, whose order is left open and so sorted, then a separator, then the shortcut;
    // script.sh shows without its extension, and the library and readme.txt do not show.
    QStringList shown = captions(menu);
    ASSERT_EQ(shown.size(), 5) << shown.join("|").toStdString();
    QStringList programs = shown.mid(0, 3);
    programs.sort();
    EXPECT_EQ(programs, (QStringList{"BivOCR", "Tool", "script"}));
    EXPECT_EQ(shown.mid(3), (QStringList{"-", "Docs"}));
    // Only shortcuts from the link folder count as keys, never the programs.
    EXPECT_EQ(ShortcutKeys(), QStringList{links + "Docs.desktop"});
    EXPECT_TRUE(HasUserMenuItems());

    // A shortcut deleted while the program runs goes at the next rebuild.
    QFile::remove(links + "Docs.desktop");
    ClearUserMenu(menu);
    // HasUserMenuItems turns false at the clear and stays false with programs alone, so it follows
    // shortcuts only.
    EXPECT_FALSE(HasUserMenuItems());
    AddUserMenuItems(menu, app, "*.exe");
    AddUserMenuItems(menu, links, "*.lnk");
    // Four entries: the three programs and the separator, without Docs.
    EXPECT_EQ(captions(menu).size(), 4);
    EXPECT_FALSE(HasUserMenuItems());
}

TEST(UserMenu, DesktopShortcutsAreCopiedIntoTheLinkFolder) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/";
    const QString links = work() + "/links/";
    QDir().mkpath(links);
    // A folder that does not exist, so no system applications join the copy.
    ScopedEnv noSystem("XDG_DATA_DIRS", work() + "/no-system");
    writeFile(desktop + "editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
    writeFile(desktop + "photo.jpg", "jpg");
    writeFile(desktop + "sub/deep.desktop", "[Desktop Entry]\nType=Application\nName=Deep\nExec=true\n");
    writeFile(links + "editor.desktop", "old");
    // Only .desktop files on the desktop's top level are copied: photo.jpg and sub/deep.desktop
    // stay out, and the "old" editor.desktop is overwritten.
    CopyStartMenuShortcuts(links);
    CopyStartMenuShortcuts(links); // a second copy over the first is harmless
    QStringList files = QDir(links).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList{"editor.desktop"});
    EXPECT_EQ(ReadDesktopEntry(links + "editor.desktop").name, "Editor");
}

// On a fresh install the menu gets the installed applications, as the desktop's own
// menus show them.
TEST(UserMenu, InstalledApplicationsAreCopiedAsTheDesktopsMenusShowThem) {
    const QString links = work() + "/links/";
    const QString high = work() + "/sys-high/applications/"; // first in XDG_DATA_DIRS: wins
    const QString low = work() + "/sys-low/applications/";
    const QString user = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/";
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/";
    QDir().mkpath(links);
    // High comes before low in XDG_DATA_DIRS, so its plain.desktop is the one copied.
    ScopedEnv dirs("XDG_DATA_DIRS", work() + "/sys-high:" + work() + "/sys-low");
    // A colon list; GNOME in it matches OnlyShowIn=XFCE;GNOME; and NotShowIn=GNOME;.
    ScopedEnv current("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    writeFile(low + "plain.desktop", entry("Plain (low)"));
    writeFile(high + "plain.desktop", entry("Plain"));
    writeFile(low + "nodisplay.desktop", entry("NoDisplay", "NoDisplay=true\n"));
    writeFile(low + "hidden.desktop", entry("Hidden", "Hidden=true\n"));
    writeFile(low + "kde-only.desktop", entry("KDE only", "OnlyShowIn=KDE;LXQt;\n"));
    writeFile(low + "gnome-only.desktop", entry("GNOME only", "OnlyShowIn=XFCE;GNOME;\n"));
    writeFile(low + "not-gnome.desktop", entry("Not GNOME", "NotShowIn=GNOME;\n"));
    writeFile(low + "tryexec.desktop", entry("Missing", "TryExec=no-such-program-here\n"));
    writeFile(low + "folder.desktop", "[Desktop Entry]\nType=Directory\nName=Folder\n");
    writeFile(low + "removed.desktop", entry("Removed by the user"));
    // A user copy marked Hidden removes the system entry of the same name.
    writeFile(user + "removed.desktop", entry("Removed by the user", "Hidden=true\n"));
    writeFile(user + "mine.desktop", entry("Mine"));
    writeFile(low + "sub/deep.desktop", entry("Deep"));
    writeFile(desktop + "on-desktop.desktop", entry("On the desktop"));
    CopyStartMenuShortcuts(links);

    QStringList files = QDir(links).entryList(QDir::Files);
    files.sort();
    // Dropped: NoDisplay, Hidden, another desktop's OnlyShowIn, NotShowIn GNOME, a missing
    // TryExec, Type=Directory, the user-removed entry and a subfolder entry.
    EXPECT_EQ(files,
              (QStringList{"gnome-only.desktop", "mine.desktop", "on-desktop.desktop", "plain.desktop"}));
    EXPECT_EQ(ReadDesktopEntry(links + "plain.desktop").name, "Plain");
    // The folders come back in the order low, high, desktop, user, low first although it is second
    // in XDG_DATA_DIRS.
    EXPECT_EQ(StartMenuFolders(), (QStringList{low, high, desktop, user}));
}

TEST(UserMenu, ManyShortcutsAreGroupedByCategory) {
    const QString links = work() + "/links/";
    QDir().mkpath(links);
    const struct {
        const char* file;
        const char* categories;
    } apps[] = {{"editor", "Utility;TextEditor;"},
                {"calc", "Utility;Calculator;"},
                {"browser", "Network;WebBrowser;"},
                {"mail", "Network;Email;"},
                {"player", "AudioVideo;Player;"},
                {"ide", "Development;IDE;"},
                {"chess", "Game;BoardGame;"},
                {"paint", "Graphics;2DGraphics;"},
                {"none", ""}};
    // Files are named by app and copy number, so fill(3) rewrites the copy-0 files of fill(1) and
    // adds two more of each: 27 shortcuts.
    auto fill = [&](int copies) {
        for (int n = 0; n < copies; ++n)
            for (const auto& a : apps)
                writeFile(
                    links + QString("%1%2.desktop").arg(a.file).arg(n),
                    entry(QString("%1 %2").arg(a.file).arg(n), QString("Categories=%1\n").arg(a.categories)));
    };
    QMainWindow window;
    window.menuBar()->addMenu("&User")->setObjectName("mnuUserMenu");
    BivIconMenu menu;
    menu.Attach(&window);

    // A few shortcuts stay in the menu itself.
    fill(1);
    ClearUserMenu(menu);
    AddUserMenuItems(menu, links, "*.lnk");
    // Nine shortcuts stay flat; with no program folder, no separator is added.
    EXPECT_EQ(captions(menu).size(), 9);

    // Many go into submenus by category, sorted; those without a category stay.
    fill(3);
    ClearUserMenu(menu);
    AddUserMenuItems(menu, links, "*.lnk");
    const QStringList shown = captions(menu);
    // Six category submenus plus the three copies of "none", which has no category.
    ASSERT_EQ(shown.size(), 6 + 3) << shown.join("|").toStdString();
    EXPECT_EQ(shown.mid(0, 6),
              (QStringList{"Accessories", "Games", "Graphics", "Internet", "Programming", "Sound && Video"}));
    EXPECT_TRUE(shown.mid(6).join("|").startsWith("none ")) << shown.join("|").toStdString();
    EXPECT_EQ(ShortcutKeys().size(), 27);
    QMenu* internet = menu.MenuHandle("mnuUserMenu")->actions().at(3)->menu();
    ASSERT_TRUE(internet);
    // Internet, fourth entry, holds browser and mail three times each: six.
    EXPECT_EQ(internet->actions().size(), 6);
    // An item in a submenu is chosen like any other.
    int clicked = 0;
    // ItemClicked carries an item number that Key maps back to the shortcut's path.
    QObject::connect(&menu, &BivIconMenu::ItemClicked, [&](int item) { clicked = item; });
    internet->actions().first()->trigger();
    EXPECT_TRUE(menu.Key(clicked).startsWith(links));
    // Rebuilding leaves no empty submenu behind.
    for (const QString& f : QDir(links).entryList(QDir::Files))
        QFile::remove(links + f);
    ClearUserMenu(menu);
    AddUserMenuItems(menu, links, "*.lnk");
    // With every file gone, the rebuilt menu keeps neither a separator nor an empty submenu.
    EXPECT_TRUE(captions(menu).isEmpty()) << captions(menu).join("|").toStdString();
    EXPECT_FALSE(HasUserMenuItems());
}

TEST(UserMenu, AShortcutThatCannotBeAddedIsNotCounted) {
    const QString links = work() + "/links/";
    writeFile(links + "one.desktop", entry("One"));
    // Without mnuUserMenu the shortcut cannot be placed, so it must add no key and no count.
    QMainWindow window; // a window without a User menu: nothing can be added
    window.menuBar()->addMenu("&File")->setObjectName("mnuFile");
    BivIconMenu menu;
    menu.Attach(&window);
    ClearUserMenu(menu);
    AddUserMenuItems(menu, links, "*.lnk");
    EXPECT_FALSE(HasUserMenuItems());
    EXPECT_TRUE(ShortcutKeys().isEmpty());
}

TEST(UserMenu, OpeningTheMenuWithoutShortcutsOffersToMakeThem) {
    apptest::MarkStartedBefore();
    ASSERT_TRUE(MainWith({BIV_BIN_DIR, {}}));
    fMain* main = MainForm();
    ASSERT_TRUE(main);
    int tab = -1;
    // Only the settings dialog is handled here: the open tab is recorded and Cancel pressed;
    // returning false leaves any other window to the answerer's plain reply.
    ModalAnswerer answer(true, [&](QWidget* w) {
        auto* config = qobject_cast<fConfig*>(w);
        if (!config)
            return false;
        tab = config->tabConfig->currentIndex();
        click(config->cmdCancel);
        return true;
    });
    // The program was started with no shortcuts in its link folder, so opening the User menu
    // should bring up the settings dialog on its User Menu tab.
    click(main->menuBar(), main->menuBar()->actionGeometry(main->mnuUserMenu->menuAction()).center());
    EXPECT_TRUE(waitUntil([&] { return tab >= 0; }));
    EXPECT_EQ(tab, int(fConfig::TabUserMenu));
    main->close();
}
