// The packing dialog and its file chooser driven offscreen: ZIP, LHA and CAB
// archives read back by unzip, lhasa and cabextract.
#include "ArcTestSupport.h"
#include "fArcPack.h"
#include "fArcProgress.h"
#include "fSelect.h"
#include "mArcMain.h"
#include "mArcUi.h"

#include "BivFolderBrowser.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace arctest;
using namespace biv::test;
using mArcMain::Arc;

namespace {

// Each test gets a fresh copy of the sample tree in src, the real libraries and temp folder, the
// UI hooks, and a capture of shown messages. The session starts in src with the tree's top-level
// names, each followed by CRLF.
class Packing : public ::testing::Test {
protected:
    void SetUp() override {
        home = TestHome::current()->work();
        src = home + "/src/";
        writeTree(src, sampleTree());
        mArcMain::Initialise();
        mArcMain::SetTempDir(home + "/tmp");
        mArcUi::InstallHooks();
        messages.install();
        QStringList top;
        for (const QString& k : sampleTree().keys())
            if (!top.contains(k.section('/', 0, 0)))
                top << k.section('/', 0, 0);
        session->ArcDir = src;
        session->ArcList = top.join("\r\n") + "\r\n";
    }
    // Runs the dialog as CreateArchive does; drive() acts on it once shown.
    bool pack(const QString& archive, bool addOnly, const std::function<void(fArcPack*)>& drive) {
        // ArcFile is set before the dialog opens, so the dialog starts from this name.
        session->ArcFile = archive;
        bool driven = false;
        // Any modal window that is not the packing dialog gets false. driven records that the
        // dialog really appeared.
        onNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<fArcPack*>(w);
            if (!dlg)
                return false;
            driven = true;
            drive(dlg);
            return true;
        });
        const bool ok = mArcUi::PackWithDialog(addOnly, session);
        // The packing runs as a job, so the test waits for it before the archive is read.
        EXPECT_TRUE(waitForArchiveJobs());
        EXPECT_TRUE(driven);
        return ok;
    }
    // Runs the tool inside dir, so it extracts there, and returns the tree it wrote for comparison
    // with sampleTree.
    QMap<QString, QByteArray> extractWith(const QString& program, const QStringList& args,
                                          const QString& dir) {
        QDir().mkpath(dir);
        const arctest::Run r = run(findProgram(program), args, dir);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return readTree(dir);
    }
    QString home, src;
    ArcSessionPtr session = std::make_shared<cArcSession>();
    Messages messages;
};

} // namespace

TEST_F(Packing, ZipWithTheDefaultsDropsTheArchivesOwnName) {
    ASSERT_TRUE(Arc().ArcEnabledMask & mArcMain::WriterZip);
    // The archive's own name is put in the list. The dialog must drop it, so the archive cannot be
    // packed into itself.
    session->ArcList += "new.zip\r\n";
    const QString archive = home + "/out/new.zip";
    QDir().mkpath(home + "/out");
    ASSERT_TRUE(pack(archive, false, [&](fArcPack* dlg) {
        EXPECT_EQ(dlg->cmbPacker->currentText(), "Zip");
        EXPECT_EQ(dlg->ZipCommand(), "a -r -s -v -l6");
        // One row is expected per CRLF-ended name still in the list after new.zip is dropped.
        EXPECT_EQ(dlg->lstArcList->count(), session->ArcList.count("\r\n"));
        EXPECT_FALSE(session->ArcList.contains("new.zip"));
        EXPECT_TRUE(dlg->cmdOk->isEnabled());
        click(dlg->cmdOk);
    }));
    EXPECT_EQ(session->ArcFile, archive);
    const arctest::Run t = run(findProgram("unzip"), {"-tq", archive});
    EXPECT_EQ(t.exitCode, 0) << t.output.toStdString() << messages.all().toStdString();
    // The extracted tree must equal the sample tree exactly, which also shows that new.zip was not
    // packed.
    EXPECT_EQ(extractWith("unzip", {"-q", archive}, home + "/by-unzip"), sampleTree());
}

TEST_F(Packing, LhaAndCabReadBackByTheirTools) {
    ASSERT_TRUE(pack(home + "/a.zip", false, [&](fArcPack* dlg) {
        dlg->cmbPacker->setCurrentIndex(dlg->cmbPacker->findText("Lha"));
        // Choosing Lha changes the typed extension, so a.zip becomes a.lzh.
        EXPECT_EQ(dlg->txtArcFile->text(), home + "/a.lzh");
        EXPECT_FALSE(dlg->cmbLevel->isEnabled());
        EXPECT_TRUE(dlg->chkArc[3]->isEnabled());
        EXPECT_FALSE(dlg->chkArc[2]->isEnabled());
        EXPECT_EQ(dlg->LhaCommand(), "a -r2 -a1 -x1 ");
        click(dlg->cmdOk);
    }));
    EXPECT_EQ(session->ArcFile, home + "/a.lzh") << messages.all().toStdString();
    EXPECT_EQ(extractWith("lhasa", {"xq", home + "/a.lzh"}, home + "/by-lhasa"), sampleTree());

    // ArcDir is set again, so the CAB run packs from src whatever the LHA run left in the session.
    session->ArcDir = src;
    ASSERT_TRUE(pack(home + "/b.zip", false, [&](fArcPack* dlg) {
        dlg->cmbPacker->setCurrentIndex(dlg->cmbPacker->findText("Cab"));
        EXPECT_EQ(dlg->txtArcFile->text(), home + "/b.cab");
        EXPECT_FALSE(dlg->cmbAction->isEnabled());
        for (int i = 1; i < 5; ++i)
            EXPECT_FALSE(dlg->chkArc[i]->isEnabled()) << i;
        EXPECT_EQ(dlg->CabCommand(), "-a -mz -k -r ");
        // A point eight pixels from the left edge, halfway down, lands on the box itself rather
        // than the label. The first click drops -r from the command, and the second click puts it
        // back before OK.
        const QPoint box(8, dlg->chkArc[0]->height() / 2);
        click(dlg->chkArc[0], box);
        EXPECT_EQ(dlg->CabCommand(), "-a -mz -k ");
        click(dlg->chkArc[0], box);
        click(dlg->cmdOk);
    }));
    EXPECT_EQ(extractWith("cabextract", {"-q", home + "/b.cab"}, home + "/by-cabextract"), sampleTree())
        << messages.all().toStdString();
}

TEST_F(Packing, PackerFollowsTheOfferedWritersAndTheName) {
    const int libarchiveWriters = Arc().ArcEnabledMask & (mArcMain::WriterTar | mArcMain::Writer7z);
    // With the ZIP, TAR and 7z writers off, only two packers remain, and the dialog falls back to
    // Lha and the .lzh name.
    Arc().ArcEnabledMask &= ~(mArcMain::WriterZip | mArcMain::WriterTar | mArcMain::Writer7z);
    pack(home + "/c.zip", false, [&](fArcPack* dlg) {
        EXPECT_EQ(dlg->cmbPacker->count(), 2);
        EXPECT_EQ(dlg->cmbPacker->currentText(), "Lha");
        EXPECT_EQ(dlg->txtArcFile->text(), home + "/c.lzh");
        click(dlg->cmdCancel);
    });
    // Restores the ZIP writer, plus only those TAR and 7z writers that were enabled before the
    // test.
    Arc().ArcEnabledMask |= mArcMain::WriterZip | libarchiveWriters;
    pack(home + "/c.zip", false, [&](fArcPack* dlg) {
        // Level index 2 is expected to end the ZIP command with -l0.
        dlg->cmbLevel->setCurrentIndex(2);
        EXPECT_TRUE(dlg->ZipCommand().endsWith("-l0"));
        click(dlg->cmdCancel);
    });
    // Both dialogs were cancelled. readTree gives an empty value for a missing key, so this passes
    // only if c.zip is absent or empty.
    EXPECT_TRUE(readTree(home).value("c.zip").isEmpty());
}

// The tar packers (one a compression) and 7z: the name follows the packer and the packer the
// name, and what they write is read back by bsdtar and 7z.
TEST_F(Packing, TarAndSevenZipPackersWriteWhatThePeersRead) {
    const struct {
        const char* packer;
        const char* typed;    // the name typed or given
        const char* expected; // the name the packer makes of it
        QStringList (*extract)(const QString& archive);
        const char* peer;
    } cases[] = {
        {"Tar.zst", "x.zip", "x.tar.zst",
         [](const QString& a) {
             return QStringList{"-xf", a};
         },
         "bsdtar"},
        {"Tar.xz", "y.txz", "y.txz",
         [](const QString& a) {
             return QStringList{"-xf", a};
         },
         "bsdtar"},
        {"Tar", "z.tar.gz", "z.tar",
         [](const QString& a) {
             return QStringList{"-xf", a};
         },
         "bsdtar"},
        {"7z", "w.tar.bz2", "w.7z",
         [](const QString& a) {
             return QStringList{"x", "-bd", "-y", a};
         },
         "7z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packer);
        session->ArcDir = src;
        const QString expected = home + "/" + c.expected;
        ASSERT_TRUE(pack(home + "/" + c.typed, false, [&](fArcPack* dlg) {
            // The packer is set only when the dialog has not already picked it from the typed
            // name.
            if (dlg->cmbPacker->currentText() != c.packer)
                dlg->cmbPacker->setCurrentIndex(dlg->cmbPacker->findText(c.packer));
            EXPECT_EQ(dlg->cmbPacker->currentText(), c.packer);
            EXPECT_EQ(dlg->txtArcFile->text(), expected);
            EXPECT_TRUE(dlg->chkArc[3]->isEnabled());
            EXPECT_FALSE(dlg->chkArc[2]->isEnabled()); // no password for these
            click(dlg->cmdOk);
        }));
        EXPECT_EQ(session->ArcFile, expected) << messages.all().toStdString();
        // Each case extracts into its own by-<name> folder, so the results of different cases
        // cannot mix.
        EXPECT_EQ(extractWith(c.peer, c.extract(expected), home + "/by-" + c.expected), sampleTree());
    }
}

TEST_F(Packing, AddOnlyChoosesNamesInTheChooser) {
    const QString archive = home + "/add.zip";
    // With an empty list, OK stays disabled until the chooser supplies names.
    session->ArcList.clear();
    ASSERT_TRUE(pack(archive, true, [&](fArcPack* dlg) {
        EXPECT_FALSE(dlg->txtArcFile->isEnabled());
        EXPECT_FALSE(dlg->cmbPacker->isEnabled());
        EXPECT_FALSE(dlg->cmdOk->isEnabled());
        // This handles the file chooser that cmdArcList opens from inside the packing dialog.
        onNextModal([&](QWidget* w) {
            auto* sel = qobject_cast<fSelect*>(w);
            if (!sel)
                return false;
            EXPECT_FALSE(sel->cmdOK->isEnabled());
            EXPECT_TRUE(waitUntil([&] { return sel->panel->SelFolder_URL() == src; }));
            // The selection is set again on every poll until OK becomes enabled, because the panel
            // may still be loading src.
            EXPECT_TRUE(waitUntil([&] {
                sel->panel->SetSelectedFiles("readme.txt\r\n");
                return sel->cmdOK->isEnabled();
            }));
            click(sel->cmdOK);
            return true;
        });
        click(dlg->cmdArcList);
        EXPECT_EQ(dlg->lstArcList->count(), 1);
        EXPECT_TRUE(dlg->cmdOk->isEnabled());
        click(dlg->cmdOk);
    }));
    // zipinfo -1 prints names only, so the archive must hold readme.txt and nothing else.
    const arctest::Run z = run(findProgram("zipinfo"), {"-1", archive});
    EXPECT_EQ(z.output.trimmed(), "readme.txt") << messages.all().toStdString();
}

// Packing runs as a job with the progress window; its Cancel stops the job and leaves neither
// an archive nor a temporary file behind.
TEST_F(Packing, CancelInTheProgressWindowStopsThePacking) {
    // 96 MiB of data makes the packing last long enough for the progress window to appear and be
    // cancelled.
    writeTree(src, {{"big.bin", QByteArray(96 * 1024 * 1024, 'z')}});
    session->ArcDir = src;
    session->ArcList = "big.bin\r\nreadme.txt\r\n";
    const QString archive = home + "/out/cancel.zip";
    QDir().mkpath(home + "/out");
    session->ArcFile = archive;
    bool ended = false, ok = true;
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<fArcPack*>(w);
        if (!dlg)
            return false;
        click(dlg->cmdOk);
        return true;
    });
    // The callback records that the job ended and whether it packed anything.
    ASSERT_TRUE(mArcUi::PackWithDialog(false, session, nullptr, [&](bool packed) {
        ended = true;
        ok = packed;
    }));
    fArcProgress* progress = nullptr;
    // Polls the top-level widgets until a visible progress window appears, then keeps the last one
    // found.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<fArcProgress*>(w); p && p->isVisible())
                progress = p;
        return progress != nullptr;
    }));
    click(child<QPushButton>(progress, "cmdCancel"));
    EXPECT_TRUE(waitForArchiveJobs());
    EXPECT_TRUE(ended);
    EXPECT_FALSE(ok);
    // The output folder must be empty: no archive and no temporary file.
    EXPECT_EQ(readTree(home + "/out").size(), 0) << readTree(home + "/out").keys().join(" ").toStdString();
    // A cancel by the user must not show any message.
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.all().toStdString();
}
