// The archiver's dialogs driven offscreen with real events: extraction into a
// chosen folder, passwords, the progress window and the settings dialog.
#include "ArcTestSupport.h"
#include "fArcPack.h"
#include "fArcPassword.h"
#include "fArcProgress.h"
#include "fArcUnPack.h"
#include "fConfig.h"
#include "fSelect.h"
#include "mArcMain.h"
#include "mArcUi.h"
#include "mUnPack.h"
#include "mZip.h"

#include "BivFolderTreeView.h"
#include "registry/cRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace arctest;
using namespace biv::test;
using mArcMain::Arc;

namespace {

// Fixture for the dialog tests. Each test gets a fresh work folder with the sample tree under
// src/, archiver state pointed at a temp folder inside it, the UI hooks installed, and shown
// messages captured in `messages` so failures can print them.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        // src keeps its trailing slash, so relative names can be appended directly.
        src = home + "/src/";
        writeTree(src, sampleTree());
        mArcMain::Initialise();
        mArcMain::SetTempDir(home + "/tmp");
        mArcUi::InstallHooks();
        messages.install();
    }
    QString makeZip(const QStringList& extra = {}) {
        const QString archive = home + "/sample.zip";
        // zip runs inside src and archives ".", so entry names are relative to src. Any extra
        // options go before the archive name. Every call writes the same sample.zip, and the path
        // is returned even when zip failed, so a failure shows up only through the EXPECT below.
        const arctest::Run r =
            run(findProgram("zip"), QStringList{"-r", "-q"} + extra + QStringList{archive, "."}, src);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return archive;
    }
    // Opens the extraction dialog as the browser does; drive() acts on it once shown.
    void extractWithDialog(const QString& archive, int mode, const QString& target, const QString& selection,
                           const std::function<void(fArcUnPack*)>& drive) {
        // The dialog takes its archive, kind and starting folder from the session, so these must
        // be set before it opens.
        session->ArcFile = archive;
        session->ArcMode = mode;
        session->ArcDir = target;
        // Stays false if no fArcUnPack ever reached the handler, which the final EXPECT reports.
        bool driven = false;
        // The handler is registered before ExtractWithDialog because that call opens the dialog
        // modally and does not return until it closes. The handler returns false to pass over
        // other windows and true once it has driven the extraction dialog.
        onNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<fArcUnPack*>(w);
            if (!dlg)
                return false;
            driven = true;
            drive(dlg);
            return true;
        });
        mArcUi::ExtractWithDialog(session, selection);
        // Extraction runs as background jobs, so the tree on disk is checked only after they
        // finish.
        EXPECT_TRUE(waitForArchiveJobs());
        EXPECT_TRUE(driven);
    }
    QString home, src;
    // Shared with the archiver calls. Fields such as ArcDir are read back after each dialog to see
    // what it stored.
    ArcSessionPtr session = std::make_shared<cArcSession>();
    Messages messages;
};

} // namespace

// Checks the argument string built for each archive kind, folder option, yes-to-all option and
// choice of entries. For example, ZIP with both options gives " -x -i --j -o", and without them "
// -x -i -j". The strings are compared exactly, including the double spaces in the RAR rows and
// ACE's empty string.
TEST(ExtractionCommand, ByKindAndOptions) {
    using mUnPack::ExtractWhich;
    using namespace mArcMain;
    struct Case {
        int mode;
        bool useFolder, yesToAll;
        ExtractWhich which;
        const char* expected;
    } cases[] = {
        {ArcZip, true, true, ExtractWhich::All, " -x -i --j -o"},
        {ArcZip, false, false, ExtractWhich::All, " -x -i -j"},
        {ArcRar, true, true, ExtractWhich::All, " -x -u  -y"},
        {ArcRar, false, false, ExtractWhich::All, " -e -u "},
        {ArcArj, true, true, ExtractWhich::All, " x -i- -y+ -!@ -y+"},
        {ArcLha, false, false, ExtractWhich::All, " e -a1 -c1 -f1 -jp1 -+"},
        {ArcLha, true, true, ExtractWhich::All, " x -a1 -c1 -f1 -jp1 -+ -m1"},
        {ArcCab, false, true, ExtractWhich::All, " -x -v -j -o"},
        {ArcTar, false, true, ExtractWhich::Selected, " xvfoa"},
        {ArcTar, true, false, ExtractWhich::Files, " xvfo"},
        {ArcAce, true, true, ExtractWhich::All, "-d"},
        {ArcAce, false, false, ExtractWhich::All, ""},
    };
    // On a mismatch, the mode and both flags are streamed out to identify the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(mUnPack::ExtractionCommand(c.mode, c.useFolder, c.yesToAll, c.which), QString(c.expected))
            << c.mode << " " << c.useFolder << c.yesToAll;
}

TEST_F(Dialogs, ExtractsAllIntoTheChosenFolder) {
    const QString archive = makeZip();
    const QString target = home + "/out/";
    QDir().mkpath(target + "chosen");
    extractWithDialog(archive, mArcMain::ArcZip, target, "", [&](fArcUnPack* dlg) {
        // No selection: only "All files" is possible.
        EXPECT_FALSE(dlg->optExtract[0]->isEnabled());
        // With no selection, the default is optExtract[1], the "All files" choice.
        EXPECT_TRUE(dlg->optExtract[1]->isChecked());
        EXPECT_EQ(dlg->windowTitle(), "Extract files in 'sample.zip'");
        EXPECT_EQ(dlg->lblFolder->text(), target);
        // Pick the sub-folder in the tree, then extract there.
        ASSERT_TRUE(dlg->tree->GoToChild("chosen"));
        // The folder label follows the tree asynchronously, so it is polled rather than read right
        // after GoToChild.
        EXPECT_TRUE(waitUntil([&] { return dlg->lblFolder->text() == target + "chosen/"; }));
        click(dlg->cmdOK);
    });
    // The chosen folder is written back to the session with a trailing slash.
    EXPECT_EQ(session->ArcDir, target + "chosen/");
    EXPECT_EQ(readTree(target + "chosen"), sampleTree()) << messages.all().toStdString();
}

TEST_F(Dialogs, ExtractsTheSelectionWithoutFoldersAndCancelKeepsTheChosenFolder) {
    const QString archive = makeZip();
    const QString target = home + "/sel/";
    QDir().mkpath(target + "other");
    const QMap<QString, QByteArray> tree = sampleTree();
    QString one, two;
    // QMap keys come sorted, so `one` is the first sample entry that lies in a subfolder.
    for (const QString& k : tree.keys())
        if (k.count('/') >= 1 && one.isEmpty())
            one = k;
    two = "readme.txt";
    ASSERT_TRUE(tree.contains(two));
    // The selection is passed as CRLF-separated names, with a trailing CRLF after the last one.
    extractWithDialog(archive, mArcMain::ArcZip, target, one + "\r\n" + two + "\r\n", [&](fArcUnPack* dlg) {
        // A non-empty selection makes optExtract[0], the selected-entries choice, the default.
        EXPECT_TRUE(dlg->optExtract[0]->isChecked());
        click(dlg->chkOpt[1]); // "Use folder name" off
        click(dlg->cmdOK);
    });
    const auto got = readTree(target);
    // With folder names turned off, the nested entry lands at the target's top level under its
    // last path component.
    EXPECT_EQ(got.keys(), QStringList({one.section(QChar(0x2f), -1), two})) << messages.all().toStdString();
    // The flattened file must still hold the nested entry's bytes.
    EXPECT_EQ(got.value(one.section('/', -1)), tree.value(one));

    // Choosing another folder and cancelling still keeps it as the next target.
    extractWithDialog(archive, mArcMain::ArcZip, target, "", [&](fArcUnPack* dlg) {
        ASSERT_TRUE(dlg->tree->GoToChild("other"));
        EXPECT_TRUE(waitUntil([&] { return dlg->lblFolder->text() == target + "other/"; }));
        click(dlg->cmdCancel);
    });
    EXPECT_EQ(session->ArcDir, target + "other/");
    // Cancel stores the folder but extracts nothing into it.
    EXPECT_TRUE(readTree(target + "other").isEmpty());
}

TEST_F(Dialogs, FilesPatternAndNewFolder) {
    const QString archive = makeZip();
    const QString target = home + "/pat/";
    QDir().mkpath(target);
    extractWithDialog(archive, mArcMain::ArcZip, target, "", [&](fArcUnPack* dlg) {
        // The pattern box stays disabled until optExtract[2], the files-by-pattern choice, is
        // picked.
        EXPECT_FALSE(dlg->txtExtension->isEnabled());
        click(dlg->optExtract[2]);
        EXPECT_TRUE(dlg->txtExtension->isEnabled());
        // Selecting everything first makes the typed pattern replace whatever the box held.
        dlg->txtExtension->selectAll();
        dlg->txtExtension->setFocus();
        type(dlg->txtExtension, "*.txt");
        // This second handler is registered from inside the first, for the new-folder window that
        // cmdNewFolder opens. That window is recognised by its object name.
        onNextModal([&](QWidget* w) {
            if (w->objectName() != "fNewFolder")
                return false;
            auto* name = child<QLineEdit>(w, "txtName");
            name->setFocus();
            type(name, "made here");
            click(child<QPushButton>(w, "cmdOK"));
            return true;
        });
        click(dlg->cmdNewFolder);
        // The newly made folder becomes the extraction target.
        EXPECT_TRUE(waitUntil([&] { return dlg->lblFolder->text() == target + "made here/"; }));
        click(dlg->cmdOK);
    });
    const auto got = readTree(target + "made here");
    ASSERT_FALSE(got.isEmpty()) << messages.all().toStdString();
    // Only names matching *.txt may come out of the archive.
    for (const QString& k : got.keys())
        EXPECT_TRUE(k.endsWith(".txt")) << k.toStdString();
}

TEST_F(Dialogs, WrongPasswordIsRefusedAndNothingIsWritten) {
    QDir().mkpath(home + "/enc");
    writeTree(home + "/enc", {{"secret.txt", "the secret text\n"}});
    const QString archive = home + "/enc.zip";
    // The test's own fixture: zip takes the password this way only.
    ASSERT_EQ(run(findProgram("zip"), {"-q", "-P", "right", archive, "secret.txt"}, home + "/enc").exitCode,
              0);
    const QString target = home + "/pw/";
    QDir().mkpath(target);

    // Answers the password dialogs in turn; an empty answer cancels.
    auto answerPasswords = [&](QStringList answers, int* asked) {
        onNextModal(
            [answers, asked](QWidget* w) mutable {
                auto* dlg = qobject_cast<fArcPassword*>(w);
                // The "answered" property marks a dialog already handled, so the same window is
                // never answered twice.
                if (!dlg || dlg->property("answered").toBool())
                    return false;
                dlg->setProperty("answered", true);
                ++*asked;
                auto* cmdOK = child<QPushButton>(dlg, "cmdOK");
                // OK must stay disabled while the password field is empty.
                EXPECT_FALSE(cmdOK->isEnabled());
                const QString answer = answers.takeFirst();
                if (answer.isEmpty()) {
                    click(child<QPushButton>(dlg, "cmdCancel"));
                } else {
                    type(child<QLineEdit>(dlg, "txtPassword"), answer);
                    EXPECT_TRUE(cmdOK->isEnabled());
                    click(cmdOK);
                }
                // Returns true only after the last answer is used, so one registration covers the
                // whole run of prompts.
                return answers.isEmpty();
            },
            20000);
    };
    // Two passwords that the archive's check refuses, one for each round below.
    const QStringList refused = passwordsRefusedAtTheCheck(archive, 2);
    ASSERT_EQ(refused.size(), 2);
    int asked = 0;
    // First round: a refused password, then cancel at the second prompt. Nothing is written, and
    // an "Extraction Message" is shown.
    answerPasswords({refused[0], ""}, &asked);
    extractWithDialog(archive, mArcMain::ArcZip, target, "", [&](fArcUnPack* dlg) { click(dlg->cmdOK); });
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(readTree(target).isEmpty());
    ASSERT_FALSE(messages.shown.isEmpty());
    EXPECT_EQ(messages.shown.last().title, "Extraction Message");

    // The counter is reused, so it is reset before the second round.
    asked = 0;
    // Second round: a refused password, then the right one, which extracts the file.
    answerPasswords({refused[1], "right"}, &asked);
    extractWithDialog(archive, mArcMain::ArcZip, target, "", [&](fArcUnPack* dlg) { click(dlg->cmdOK); });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readTree(target).value("secret.txt"), "the secret text\n");
}

// Every control of every archiver window lies wholly inside it, in a large font and
// after the user made the window as small as it goes.
TEST_F(Dialogs, ControlsKeepTheirRoomInALargeFontAndASmallWindow) {
    // Kept so the normal application font can be restored at the end.
    const QFont normal = QApplication::font();
    QFont large = normal;
    large.setPointSize(18);
    QApplication::setFont(large);
    // The archiver's own font setting is switched too, so its windows use the large family.
    Arc().ArcFontName = large.family();
    const QString archive = makeZip();
    session->ArcFile = archive;
    session->ArcMode = mArcMain::ArcZip;
    session->ArcDir = home + "/";
    // Gives the extraction dialog a CRLF-separated selection of two names.
    session->ArcList = "readme.txt\r\ndocs\r\n";
    const auto unpack = [&] {
        auto* d = new fArcUnPack(session);
        // Sets a folder so the target label has text to measure.
        d->SetFolder(home + "/");
        return static_cast<QWidget*>(d);
    };
    const std::pair<const char*, std::function<QWidget*()>> windows[] = {
        {"extraction", unpack},
        {"packing", [&] { return new fArcPack(false, session); }},
        {"chooser", [&] { return new fSelect(home + "/"); }},
        {"settings", [] { return new fConfig; }},
        {"password", [] { return new fArcPassword; }},
        {"progress", [] { return new fArcProgress; }},
    };
    for (const auto& [what, make] : windows) {
        // Each window is deleted when its iteration ends.
        std::unique_ptr<QWidget> w(make());
        ASSERT_TRUE(showAndWait(w.get())) << what;
        // Checked first at the natural size, then after asking for 60x40. Qt keeps a resize at or
        // above the window's minimum size, so the second pass tests the smallest size the window
        // allows.
        for (const QSize size : {w->size(), QSize(60, 40)}) {
            w->resize(size);
            // Lets the layout settle before the geometry is read.
            pump(50);
            for (QWidget* c : w->findChildren<QWidget*>()) {
                // Only visible direct children are checked. Separate top-level windows are
                // skipped.
                if (!c->isVisibleTo(w.get()) || c->isWindow() || c->parentWidget() != w.get())
                    continue;
                const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
                EXPECT_TRUE(w->rect().contains(r))
                    << what << ": " << c->metaObject()->className() << " " << c->objectName().toStdString()
                    << " at " << r.y() << "+" << r.height() << " in " << w->height();
            }
        }
        if (auto* d = qobject_cast<fArcUnPack*>(w.get())) {
            // The target box is as tall as a line of its text and sits above the buttons.
            const QRect box(d->lblFolder->mapTo(d, QPoint(0, 0)), d->lblFolder->size());
            EXPECT_TRUE(d->rect().contains(box));
            EXPECT_GE(box.height(), d->lblFolder->fontMetrics().height());
            // The label's bottom edge must be at or above the top of the OK button.
            EXPECT_LE(box.bottom(), d->cmdOK->mapTo(d, QPoint(0, 0)).y());
        }
    }
    QApplication::setFont(normal);
}

TEST(Progress, SizeLabelCaptionAndCancel) {
    fArcProgress p;
    p.SetCaption("a.zip");
    ASSERT_TRUE(showAndWait(&p));
    // The maximum is 1,048,576 bytes, so 1 % is about 10,486 bytes.
    p.SetPrg1(0, 1024 * 1024);
    EXPECT_EQ(p.windowTitle(), "a.zip");
    // 300 bytes is 0.29 KB and 0.03 %, both rounding to 0, so no size text is shown yet.
    p.SetPrg1(300, -1); // under half a kilobyte, still 0 %
    EXPECT_TRUE(p.lblSize->text().isEmpty());
    // 20000 bytes is 19.5 KB, shown as 20, and 1.9 %, shown as 2. The total of 1024 KB is
    // formatted with the current locale.
    p.SetPrg1(20000, 0); // 2 %
    EXPECT_EQ(p.windowTitle(), "2 % a.zip");
    EXPECT_EQ(p.lblSize->text(), "20/" + QLocale().toString(1024) + " KBytes processed");
    // 20400 bytes is still 20 KB and 2 %, so the label keeps its text even though the value
    // changes.
    p.SetPrg1(20400, 0); // still 2 %: nothing changes
    EXPECT_EQ(p.lblSize->text(), "20/" + QLocale().toString(1024) + " KBytes processed");
    // Two million is past the maximum, so Value() keeps 20400.
    p.SetPrg1(2e6, 0); // beyond the maximum: refused
    EXPECT_EQ(p.Value(), 20400);
    // The summary is shown in lower case after its first character.
    p.Summary("3 Files Added");
    EXPECT_EQ(p.lblSummary->text(), "3 files added");
    // An empty summary leaves the previous text in place.
    p.Summary("");
    EXPECT_EQ(p.lblSummary->text(), "3 files added");
    EXPECT_FALSE(p.Canceled());
    click(child<QPushButton>(&p, "cmdCancel"));
    EXPECT_TRUE(p.Canceled());
}

TEST(Config, ChecksFollowTheMasksAndOkStoresThem) {
    // In a fresh test home no mask is stored yet, and ReadUserMask gives -1.
    Arc().ArcUserMask = mArcMain::ReadUserMask();
    EXPECT_EQ(Arc().ArcUserMask, -1);
    // Every library present except RAR.
    mArcMain::DetectLibraries([](int which) {
        mArcMain::LibraryProbe p;
        if (which == mArcMain::ArcRar)
            return p;
        p.path = QCoreApplication::applicationFilePath();
        p.version = 500;
        return p;
    });
    {
        fConfig dlg;
        EXPECT_EQ(dlg.windowTitle(), "Archiver Configurarion");
        // chkUnPacker[1] is RAR. Having no library, it is disabled and its label ends after "RAR
        // ".
        EXPECT_FALSE(dlg.chkUnPacker[1]->isEnabled());
        EXPECT_EQ(dlg.chkUnPacker[1]->text(), "RAR ");
        EXPECT_TRUE(dlg.chkUnPacker[1]->text().startsWith("RAR "));
        // The -1 mask turns on every bit, so each unpacker that was found starts checked.
        for (int i : {0, 2, 3, 4, 5, 6})
            EXPECT_TRUE(dlg.chkUnPacker[i]->isChecked()) << i;
        onNextModal([](QWidget* w) {
            auto* d = qobject_cast<fConfig*>(w);
            if (!d)
                return false;
            click(d->chkPacker[1]); // LHA writer off
            click(child<QPushButton>(d, "cmdOK"));
            return true;
        });
        // Blocks until the dialog closes. The handler above unchecks the LHA writer and presses
        // OK.
        mArcUi::ConfigureWithDialog();
    }
    const int stored = mArcMain::ReadUserMask();
    EXPECT_FALSE(stored & mArcMain::WriterLha);
    // The RAR bit is stored as off because the probe found no RAR library.
    EXPECT_FALSE(stored & mArcMain::ArcRar); // the missing library stays off once stored
    EXPECT_TRUE(stored & mArcMain::ArcZip);
    // The enabled mask is the stored choice limited to the libraries found.
    EXPECT_EQ(Arc().ArcEnabledMask, stored & Arc().ArcAvailMask);

    // Cancel reads the stored mask back.
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<fConfig*>(w);
        if (!d)
            return false;
        click(d->chkPacker[0]);
        click(child<QPushButton>(d, "cmdCancel"));
        return true;
    });
    mArcUi::ConfigureWithDialog();
    EXPECT_EQ(Arc().ArcUserMask, stored);
}
