/*
 * Tests the start and end of the main program: the component check and its message boxes, the
 * first-run help and configuration dialogs, leaving through the File menu with settings saved and
 * the scratch folder emptied, closing forms in reverse order, running the built binary on a
 * virtual screen and ending it with SIGTERM, passing font and folders to plug-ins, and the
 * bug-report address. ModalAnswerer records the title and text of each modal window it answers, so
 * a test checks the whole sequence of questions after the call returns. fakeCheck builds a
 * ComponentCheck over files written under the test home, so the check can be fed any mix of
 * present components and library versions.
 */
#include "AppTestUtil.h"
#include "BivFolderBrowser.h"
#include "fConfig.h"
#include "fHelp.h"
#include "fMain.h"
#include "mForms.h"
#include "mMain.h"
#include "mPlugins.h"
#include "mSettings.h"
#include "shell/mmWinVersion.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

using apptest::ModalAnswerer;
using namespace biv::test;

namespace {

// Reads from the user hive under the settings key; sub is appended and may be empty to name the
// key itself, and "<missing>" marks an absent value.
QVariant userValue(const QString& sub, const QString& name, qint32 type = REG_SZ) {
    return ReadRegValue(HKEY_CURRENT_USER, kSettingsKey + sub, name, type, QStringLiteral("<missing>"));
}

// A check against fake files: the program's folder holds the given components, the
// system folder the given versioned libraries (name -> file the name links to).
ComponentCheck fakeCheck(const QStringList& present, const QStringList& wanted,
                         const QList<QPair<QString, QString>>& libs,
                         const QList<QPair<QString, QString>>& platform) {
    // Both folders end in a slash because the files below are named by simple concatenation.
    const QString root = TestHome::current()->work();
    ComponentCheck c;
    c.appFolder = root + "/app/";
    c.systemFolder = root + "/system/";
    QDir().mkpath(c.appFolder);
    QDir().mkpath(c.systemFolder);
    for (const QString& f : present)
        writeFile(c.appFolder + f, "x");
    // Each versioned library is a file under its full name with a symlink from its short name; the
    // link's target is relative, so it resolves inside the system folder.
    for (const auto& [name, target] : libs) {
        writeFile(c.systemFolder + target, "ELF");
        ::symlink(qPrintable(target), qPrintable(c.systemFolder + name));
    }
    // installation lists the components the program folder must hold; platform pairs a library's
    // short name with its minimum version.
    c.installation = wanted;
    c.platform = platform;
    return c;
}

} // namespace

TEST(Startup, CheckComponentsShowsOneMessagePerProblemThenAsks) {
    const QStringList all = {"libbivcommon.so", "libBivMailEx.so", "libBivFtpEx.so"};
    // Installed versions: old 5.80.0, ten 6.10.0, six 6.6.1; the rows below require versions
    // against these.
    const QList<QPair<QString, QString>> libs = {{"libQt6Core.so.6", "libQt6Core.so.6.4.2"},
                                                 {"libold.so.5", "libold.so.5.80.0"},
                                                 {"libten.so.6", "libten.so.6.10.0"},
                                                 {"libsix.so.6", "libsix.so.6.6.1"}};
    // Each row: a label for the trace, the components present, the required library versions, the
    // answer to the closing question, every message text expected, and the check's result.
    const struct {
        const char* what;
        QStringList present;
        QList<QPair<QString, QString>> platform;
        bool answerYes;
        QStringList texts; // every message in order, the question last
        bool result;
    } rows[] = {
        {"all there", all, {{"libQt6Core.so.6", "6.4.x.x"}, {"libten.so.6", "6.7.x.x"}}, true, {}, true},
        {"two components missing, Yes",
         {"libbivcommon.so"},
         {},
         true,
         {"Bivantrol componet 'LIBBIVMAILEX.SO' is missing.\nInstall Bivantrol again !!!",
          "Bivantrol componet 'LIBBIVFTPEX.SO' is missing.\nInstall Bivantrol again !!!",
          "Continue Bivantrol ?"},
         true},
        {"two components missing, No",
         {"libbivcommon.so"},
         {},
         false,
         {"Bivantrol componet 'LIBBIVMAILEX.SO' is missing.\nInstall Bivantrol again !!!",
          "Bivantrol componet 'LIBBIVFTPEX.SO' is missing.\nInstall Bivantrol again !!!",
          "Continue Bivantrol ?"},
         false},
        {"versions compare as numbers",
         all,
         {{"libold.so.5", "5.81.x.x"},
          {"libten.so.6", "6.7.x.x"},
          {"libsix.so.6", "6.7.x.x"},
          {"libgone.so.1", "1.0.x.x"}},
         true,
         {"Control 'LIBOLD.SO.5' is not properly installed.\nBivantrol requires 'LIBOLD.SO.5' version "
          "5.81.x.x",
          "Control 'LIBSIX.SO.6' is not properly installed.\nBivantrol requires 'LIBSIX.SO.6' version "
          "6.7.x.x",
          "Control 'LIBGONE.SO.1' is not properly installed.\nBivantrol requires 'LIBGONE.SO.1' version "
          "1.0.x.x",
          "Continue Bivantrol ?"},
         true},
    };
    // A fresh home per row, so files written by one row do not satisfy the next.
    for (const auto& r : rows) {
        TestHome home;
        SCOPED_TRACE(r.what);
        const ComponentCheck check = fakeCheck(r.present, all, libs, r.platform);
        // Answers Yes or No to the closing question; in the first row no question is expected at
        // all.
        ModalAnswerer answer(r.answerYes);
        EXPECT_EQ(CheckComponentsWith(check), r.result);
        QStringList texts;
        for (const auto& s : answer.seen()) {
            // Keeps two lines of each problem message but only the first line of the closing
            // question, whose full text is checked separately below.
            texts << s.text.section('\n', 0, s.title == "Shutdown Bivantrol" ? 0 : 1);
            // The expected title follows from the kind of message: library problems, the closing
            // question, and missing components each have their own.
            const QString title = s.text.startsWith("Control ")   ? "Missing or improper control"
                                  : s.text.startsWith("Continue") ? "Shutdown Bivantrol"
                                                                  : "Bivantrol";
            EXPECT_EQ(s.title, title);
        }
        EXPECT_EQ(texts, r.texts);
        // The closing question comes only after at least one problem, so its full text is checked
        // just in rows that report one.
        if (!r.texts.isEmpty()) {
            EXPECT_EQ(answer.seen().last().text,
                      "Continue Bivantrol ?\nPlease download and install the required "
                      "controls from Bivantrol home page (" +
                          HomePageAddress() + ") !!!");
        }
    }
}

TEST(Startup, AMissingWebViewEndsTheCheckAtOnce) {
    ComponentCheck check = fakeCheck({}, {"libBivFtpEx.so"}, {}, {});
    // With the browser absent, its message is the only one shown: no component message and no
    // closing question, although the wanted component is missing too.
    check.browserPresent = false;
    ModalAnswerer answer(true);
    EXPECT_FALSE(CheckComponentsWith(check));
    ASSERT_EQ(answer.seen().size(), 1);
    EXPECT_EQ(answer.seen()[0].text, "Install 'Internet Explorer 4' for Bivantrol.");
    EXPECT_EQ(answer.seen()[0].title, "Bivantrol");
}

TEST(Startup, ThisBuildPassesItsOwnCheck) {
    // Built from the real binary folder, so every component it lists must exist there.
    const ComponentCheck check = BuildComponentCheck(BIV_BIN_DIR);
    EXPECT_TRUE(check.installation.contains("libbivcommon.so"));
    for (const QString& f : check.installation)
        EXPECT_TRUE(QFileInfo::exists(QString(BIV_BIN_DIR) + "/" + f)) << f.toStdString();
    // Answering No would make the check fail if any question were asked, so true together with an
    // empty record shows no problem was found.
    ModalAnswerer answer(false);
    EXPECT_TRUE(CheckComponentsWith(check));
    EXPECT_TRUE(answer.seen().isEmpty());
}

TEST(Startup, FirstRunThenCleanExitThenNormalStartThenTestSwitch) {
    const StartOptions options{BIV_BIN_DIR, {}};
    // The first run: the help window, then the configuration dialog.
    {
        ModalAnswerer answer(true, [](QWidget* w) {
            if (auto* help = qobject_cast<fHelp*>(w)) {
                click(help->cmdOk);
                return true;
            }
            if (auto* config = qobject_cast<fConfig*>(w)) {
                config->SelectTab(fConfig::TabFolder);
                apptest::clickIndicator(config->chkWebView); // was on by default
                click(config->cmdOk);
                return true;
            }
            return false;
        });
        ASSERT_TRUE(MainWith(options));
        // The help comes first and the configuration second, each exactly once.
        EXPECT_EQ(answer.names(), (QStringList{"fHelp", "fConfig"}));
    }
    QPointer<fMain> main = MainForm();
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
    // Unticking the box that was on leaves DisableWebView at 0, unlike the first-start default of
    // 1.
    EXPECT_EQ(ProgramSettings().DisableWebView, 0);

    // Scratch files of the plug-ins go at exit; a link out of the folder is removed,
    // not followed.
    const QString temp = ProgramTempFolder();
    ASSERT_FALSE(temp.isEmpty());
    // 0x0077 masks all group and other permission bits, so only the owner may use the folder.
    EXPECT_EQ(QFileInfo(temp).permissions() & 0x0077, 0); // private
    EXPECT_EQ(BivFolderBrowser::TempFolder(), temp);      // the panels' listings go there too
    const QString outside = TestHome::current()->work() + "/keep.txt";
    writeFile(outside, "keep");
    // A nested scratch file and a link to the work folder: after exit the temp folder must be
    // empty while the file outside still exists.
    writeFile(temp + "job/part.tmp", "x");
    ::symlink(qPrintable(TestHome::current()->work()), qPrintable(temp + "link"));

    // Opens File from the menu bar and clicks Exit like a user, so the normal exit path runs.
    click(main->menuBar(), main->menuBar()->actionGeometry(main->mnuFile->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return main->mnuFile->isVisible(); }));
    QTest::mouseClick(main->mnuFile, Qt::LeftButton, {},
                      main->mnuFile->actionGeometry(main->mnuFileExit).center());
    // The QPointer turns null once the main window is deleted, which marks the end of the exit.
    ASSERT_TRUE(waitUntil([&] { return main.isNull(); }));

    // Each of the three subkeys must have been written on exit.
    for (const char* sub : {"Config", "Panels", "Windows"}) {
        cRegistry r;
        r.SetClassKey(HKEY_CURRENT_USER);
        r.SetSectionKey(kSettingsKey + sub);
        EXPECT_TRUE(r.KeyExists()) << sub;
    }
    EXPECT_EQ(userValue("", "Version"), QVariant(BuildProgramVersion()));
    EXPECT_EQ(userValue("Config", "DisableWebView", REG_DWORD), QVariant(0));
    EXPECT_GT(userValue("Windows", "Width", REG_DWORD).toInt(), 0);
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside));
    // Explorer's options are back as they were: missing at start, kept as -1.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kExplorerKey + "Advanced", "WebView", REG_DWORD, 5),
              QVariant(-1));

    // The next start goes straight to the main window.
    {
        // Any window that appears is closed; the answerer must record none at all.
        ModalAnswerer answer(true, [](QWidget* w) {
            w->close();
            return true;
        });
        ASSERT_TRUE(MainWith(options));
        pump(100);
        EXPECT_TRUE(answer.seen().isEmpty());
        ASSERT_TRUE(MainForm());
        MainForm()->close();
    }
    // "/test" anywhere, in any case, runs the first-run sequence again.
    {
        ModalAnswerer answer(true, [](QWidget* w) {
            if (auto* help = qobject_cast<fHelp*>(w))
                click(help->cmdOk);
            else if (auto* config = qobject_cast<fConfig*>(w))
                click(config->cmdCancel);
            else
                return false;
            return true;
        });
        ASSERT_TRUE(MainWith({BIV_BIN_DIR, {"--x", "a/TeSt", "y"}}));
        EXPECT_EQ(answer.names(), (QStringList{"fHelp", "fConfig"}));
        MainForm()->close();
    }
}

TEST(Startup, UnloadAllFormsClosesLastOpenedFirstOnce) {
    // Installed before any form is shown, so the showing of each form is tracked.
    InstallFormTracker();
    QStringList closed;
    struct Form : QWidget {
        QStringList* log;
        void closeEvent(QCloseEvent* e) override {
            *log << objectName();
            UnloadAllForms(); // a nested call returns at once
            e->accept();
        }
    };
    std::vector<std::unique_ptr<Form>> forms;
    for (const char* name : {"first", "second", "third"}) {
        forms.push_back(std::make_unique<Form>());
        forms.back()->setObjectName(name);
        forms.back()->log = &closed;
        ASSERT_TRUE(showAndWait(forms.back().get()));
    }
    forms[0]->hide();
    forms[0]->show(); // shown again: keeps its place
    UnloadAllForms();
    // Last opened closes first; showing the first form again did not move it to the end.
    EXPECT_EQ(closed, (QStringList{"third", "second", "first"}));
    // Every tracked form is gone once closing ends.
    EXPECT_TRUE(OpenForms().isEmpty());
}

namespace {

bool waitForWindow(const QString& display, const QString& title) {
    // Waits, through --sync, until a visible window whose title begins with the given text exists
    // on that display.
    return runXdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title}, display);
}

} // namespace

TEST(Startup, TheProgramStartsOnAScreenAndSavesItsSettingsWhenTerminated) {
    VirtualDisplay display;
    if (!display.start() || findProgram("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    apptest::MarkStartedBefore(); // the main window comes up without questions

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    // Forwarding the child's output puts its messages in the test log.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString(BIV_BIN_DIR) + "/Bivantrol", {});
    // The binary is run directly, so the test exercises its own start-up and signal handling, not
    // the in-process MainWith.
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitForWindow(display.name(), "Bivantrol"));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // A positive width shows the window placement was saved after the signal, not only at a normal
    // close.
    EXPECT_GT(userValue("Windows", "Width", REG_DWORD).toInt(), 0);
    // 8 is the default font size, so this shows settings are written even when nothing changed.
    EXPECT_EQ(userValue("Config", "FontSize", REG_DWORD), QVariant(8));
}

// A termination request while the first-run dialogs are up ends them, closes the main
// window once start-up is off the stack, and saves the settings.
TEST(Startup, TerminatedDuringTheFirstRunDialogsTheProgramStillEndsCleanly) {
    VirtualDisplay display;
    if (!display.start() || findProgram("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // The switch runs the first-run dialogs, which the termination then interrupts.
    program.start(QString(BIV_BIN_DIR) + "/Bivantrol", {"/test"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitForWindow(display.name(), "Help"));
    // Escape closes the help; the key's release may reach a window already gone, which xdotool
    // reports as a failure, so success is the next dialog appearing.
    ASSERT_TRUE(waitUntil(
        [&] {
            runXdotoolOnce(
                {"search", "--onlyvisible", "--name", "^Help$", "windowfocus", "--sync", "key", "Escape"},
                display.name());
            return runXdotoolOnce({"search", "--onlyvisible", "--name", "^Configurarion"}, display.name());
        },
        15000));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The placement is saved although neither first-run dialog was finished.
    EXPECT_GT(userValue("Windows", "Width", REG_DWORD).toInt(), 0);
}

TEST(Startup, PluginsGetTheirFontAndFoldersInOrder) {
    // A program folder holding this build's files, with stand-in plug-ins.
    const QString app = TestHome::current()->work() + "/app";
    // Fills the folder with this build's files and plug-ins that record their calls.
    ASSERT_TRUE(apptest::MakeProgramFolder(app));
    apptest::MarkStartedBefore();
    ASSERT_TRUE(MainWith({app, {}}));
    // They load once the window shows both panels' folders.
    ASSERT_TRUE(waitUntil([] { return MainForm()->StartupFinished(); }));
    const QString font = ProgramSettings().FontName;
    // Each plug-in keeps the calls it received, in order, in a "calls" property.
    auto calls = [](const char* lib) { return PluginObject(lib)->property("calls").toStringList(); };
    // Font comes first, then the program path, then the temp folder; plug-ins that take fewer of
    // these get only theirs, in the same order.
    EXPECT_EQ(calls("BivFtpEx"),
              (QStringList{"SetFont " + font, "SetAppPath " + app, "SetTempDir " + ProgramTempFolder()}));
    EXPECT_EQ(calls("BivMailEx"), QStringList{"SetFont " + font});
    EXPECT_EQ(calls("BivPackEx"), (QStringList{"SetFont " + font, "SetTempDir " + ProgramTempFolder()}));
    MainForm()->close();
}

TEST(Startup, BugReportNamesTheProgramTheSystemAndTheLibraryApart) {
    ResetSettings();
    LoadSettings();
    const QString version = ProgramSettings().ProgramVersion;
    ASSERT_FALSE(version.isEmpty());
    const QString system = QSysInfo::prettyProductName();
    ASSERT_FALSE(system.isEmpty());
    // Built from the support address, the program version, the system's product name and the shell
    // library's version text, in that order.
    EXPECT_EQ(BugReportAddress(),
              "mailto:" + SupportAddress() + "?Subject=Bug Report/Requests/Comments&Body=Bivantrol " +
                  version + " on " + system + ", IE Version " + mmWinVersion::GetShellLibVersionText() +
                  ", I got Bivantrol from http://... ");
}
