/*
 * Tests mmShellExe against real files and processes. It covers the properties dialog, found among
 * the top-level widgets, and the sizes and counts it fills in. It also covers RunAndWait's exit
 * codes, the refusals of OpenWithShell and OpenPidl, and the question asked before a launcher
 * outside the user's applications folder runs. Modal boxes are answered through onNextModal
 * handlers set up before each call.
 */
#include "shell/PropertiesDialog.h"
#include "shell/mmShellExe.h"

#include "ShellTestUtil.h"

#include "platform/Namespace.h"

#include <QApplication>
#include <QLabel>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace shelltest;

namespace {
cPropertiesDialog* openProperties() {
    // Returns the first properties dialog among the top-level widgets, or nullptr when none is
    // open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<cPropertiesDialog*>(w))
            return d;
    return nullptr;
}
} // namespace

TEST(mmShellExe, PropertiesShowFilesAndCountFolders) {
    // A missing path is refused without opening a dialog.
    EXPECT_FALSE(mmShellExe::ShowProperties(nullptr, work() + "/missing"));
    EXPECT_EQ(openProperties(), nullptr);

    write(work() + "/p/a.txt", "12345");
    write(work() + "/p/sub/b.bin", QByteArray(2000, 'x'));
    ASSERT_TRUE(mmShellExe::ShowProperties(nullptr, work() + "/p"));
    cPropertiesDialog* d = openProperties();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "p Properties");
    // Location is the parent folder, not the item itself.
    EXPECT_EQ(d->value("Location"), work());
    // The size is filled in after the dialog appears, so it is awaited. The 5 bytes of a.txt plus
    // the 2000 of sub/b.bin make 2,005 bytes in 2 files, and sub is the one folder.
    EXPECT_TRUE(biv::test::waitUntil([&] { return d->value("Size").endsWith("2 files, 1 folders"); }))
        << d->value("Size").toStdString();
    EXPECT_TRUE(d->value("Size").startsWith("2,005 bytes"));
    d->close();
    biv::test::pump(10);

    ASSERT_TRUE(mmShellExe::ShowProperties(nullptr, biv::Namespace::fromPath(work() + "/p/a.txt")));
    d = openProperties();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value("Size"), "5 bytes");
    EXPECT_TRUE(d->value("Permissions").startsWith("rw"));
    d->close();
}

TEST(mmShellExe, RunAndWaitWaitsForTheEndWithoutAShell) {
    const QString out = work() + "/done.txt";
    // Exit code 3 comes back, and the file existing right after the call shows that it waited past
    // the sleep.
    EXPECT_EQ(mmShellExe::RunAndWait("sh -c \"sleep 0.2; echo x > '" + out + "'; exit 3\"", 0), 3);
    EXPECT_TRUE(QFileInfo::exists(out));
    // Shell syntax is not interpreted: the ';' is an argument of touch.
    EXPECT_EQ(mmShellExe::RunAndWait("touch '" + work() + "/a;b'", 0), 0);
    EXPECT_TRUE(QFileInfo::exists(work() + "/a;b"));
    // A program that cannot be started gives -1.
    EXPECT_EQ(mmShellExe::RunAndWait("no-such-program-here", 0), -1);
}

TEST(mmShellExe, OpenWithShellRequiresAnAssociationWhenAsked) {
    write(work() + "/blob.nosuchtype", QByteArray("\x00\x01\x02\xff", 4));
    // With the second argument true, a type with no association is refused.
    EXPECT_FALSE(mmShellExe::OpenWithShell(work() + "/blob.nosuchtype", true));
    EXPECT_FALSE(mmShellExe::OpenWithShell(work() + "/missing.txt", false));
    EXPECT_FALSE(mmShellExe::OpenPidl(nullptr, biv::Namespace::specialFolder(biv::SpecialFolder::Drives)));
}

// A launcher from a download runs only when the user says so; one kept where launchers
// are kept, marked executable, runs at once.
TEST(mmShellExe, UntrustedLaunchersAskBeforeTheyRun) {
    const QString marker = work() + "/ran";
    const QByteArray entry =
        "[Desktop Entry]\nType=Application\nName=Evil\nExec=touch " + marker.toUtf8() + "\n";
    const QString downloaded = work() + "/Downloads/evil.desktop";
    write(downloaded, entry);
    QFile::setPermissions(downloaded, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Enter alone does not run it.
    QString text;
    biv::test::onNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        text = box->text();
        // Return triggers the box's default button, which must not be the one that runs the
        // launcher.
        QTest::keyClick(box, Qt::Key_Return);
        return true;
    });
    EXPECT_FALSE(mmShellExe::OpenWithShell(downloaded, false));
    EXPECT_TRUE(
        text.contains("'evil.desktop' is a program or a program launcher that is not marked as trusted"))
        << text.toStdString();
    // The same file opened through OpenPidl asks again, and Cancel refuses it too.
    auto noAgain = answerNext("cmdCancel");
    EXPECT_FALSE(mmShellExe::OpenPidl(nullptr, biv::Namespace::fromPath(downloaded)));
    EXPECT_TRUE(noAgain->seen);
    // Waits 300 ms, so a launch, had one started, would have had time to create the marker.
    biv::test::pump(300);
    EXPECT_FALSE(QFileInfo::exists(marker));

    auto yes = answerNext("cmdRun");
    EXPECT_TRUE(mmShellExe::OpenWithShell(downloaded, false));
    EXPECT_TRUE(yes->seen);
    EXPECT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(marker); }));
    QFile::remove(marker);

    // Trusted: executable, in the user's applications folder. No question.
    const QString kept = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/kept.desktop";
    write(kept, entry);
    QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Any modal box shown while this lives is rejected and flagged, so the trusted launch and the
    // text file must open without one.
    NoModal none;
    EXPECT_TRUE(mmShellExe::OpenWithShell(kept, false));
    EXPECT_TRUE(biv::test::waitUntil([&] { return QFileInfo::exists(marker); }));
    // A plain document opens without a question too.
    write(work() + "/note.txt", "text");
    EXPECT_TRUE(mmShellExe::MayRun(work() + "/note.txt"));
    EXPECT_FALSE(none.appeared);
}
