/*
 * Tests mmNetDrive's gio handling against shell scripts named gio and umount that are placed first
 * on PATH. It covers the prompt parser on sample outputs, a connect whose questions are answered
 * in the fNetLogin dialog, and disconnects whose outcome shows in a message box. Helpers find
 * visible top-level windows by object name and fill the login dialog with QTest key and mouse
 * events. Each job started is awaited with a ten second limit before its state is checked.
 */
#include "shell/mmNetDrive.h"

#include "ShellTestUtil.h"

#include "jobs/Job.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace shelltest;
using mmNetDrive::GioPrompt;

namespace {

// A stand-in for gio, put first on PATH, with the given script body.
void fakeProgram(const QString& name, const QByteArray& body) {
    const QString bin = work() + "/bin/";
    write(bin + name, "#!/bin/sh\n" + body);
    QFile::setPermissions(bin + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Prepending only when PATH does not already start with the folder keeps repeated calls within
    // a test from growing PATH.
    if (!qEnvironmentVariable("PATH").startsWith(bin))
        qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());
}

QWidget* visibleWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Fills the login dialog now on screen and presses one of its buttons.
bool answerLogin(const QString& user, const QString& password, const char* button = "cmdOK",
                 QString* message = nullptr) {
    QWidget* d = nullptr;
    // The dialog is shown by the running job, so it is polled for up to ten seconds instead of
    // being expected at once.
    if (!biv::test::waitUntil([&] { return (d = visibleWindow("fNetLogin")) != nullptr; }, 10000))
        return false;
    // Read before typing, so the caller sees the question this dialog was opened for.
    if (message)
        *message = d->findChild<QLabel*>("lblMessage")->text();
    // The user field may be absent; when present, any text already in it is cleared so the typed
    // name replaces it.
    if (auto* e = d->findChild<QLineEdit*>("txtUser")) {
        e->clear();
        QTest::keyClicks(e, user);
    }
    QTest::keyClicks(d->findChild<QLineEdit*>("txtPassword"), password);
    QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
    // Success means the window with that name is no longer this dialog, so a second login dialog
    // shown for a retry also counts as this one being answered.
    return biv::test::waitUntil([&] { return visibleWindow("fNetLogin") != d; });
}

// What a share asks: a user name, a domain and a password, and once more when the
// password was wrong.
const QByteArray kAskingGio = R"(
log="$(dirname "$0")/../gio.log"
ask() {
  echo "Authentication Required"
  echo "Enter user and password for share “share” on “server”:"
  printf 'User [root]: '; read user
  printf 'Domain [WORKGROUP]: '; read domain
  printf 'Password: '; read pass
}
ask
[ "$pass" = "s3cret" ] || ask
echo "$*|$user|$domain|$pass" >> "$log"
[ "$pass" = "s3cret" ] || { echo "gio: smb://server/share/: Permission denied" >&2; exit 2; }
)";

bool finished(biv::cJob* job) {
    return biv::test::waitUntil([&] { return job->isFinished(); }, 10000);
}

} // namespace

TEST(mmNetDrive, GioQuestionsAreRecognised) {
    const struct {
        QString output;
        GioPrompt::Kind kind;
        QString defaultValue, message;
        QStringList choices;
    } cases[] = {
        {"Authentication Required\nEnter password for share:\nUser [root]: ",
         GioPrompt::User,
         "root",
         "Authentication Required\nEnter password for share:",
         {}},
        {"Domain [WORKGROUP]: ", GioPrompt::Domain, "WORKGROUP", "", {}},
        {"Password: ", GioPrompt::Password, "", "", {}},
        {"Can't verify the host key.\n[1] Log In Anyway\n[2] Cancel Login\nChoice: ", GioPrompt::Choice, "",
         "Can't verify the host key.", QStringList{"Log In Anyway", "Cancel Login"}},
        {"User [root]: alice\n", GioPrompt::None, "", "", {}},
        {"Password:", GioPrompt::None, "", "", {}},
        {"Choice: ", GioPrompt::None, "", "", {}},
        {"", GioPrompt::None, "", "", {}},
    };
    for (const auto& c : cases) {
        // Per the table, a prompt counts only when the output ends with it, trailing space
        // included. An answered "User [root]: alice", "Password:" without its space and "Choice: "
        // without numbered lines all give None.
        const GioPrompt p = mmNetDrive::ParseGioPrompt(c.output);
        EXPECT_EQ(p.kind, c.kind) << c.output.toStdString();
        // Default, message and choices are compared only for recognised prompts.
        if (p.kind == GioPrompt::None)
            continue;
        EXPECT_EQ(p.defaultValue, c.defaultValue) << c.output.toStdString();
        EXPECT_EQ(p.message, c.message) << c.output.toStdString();
        EXPECT_EQ(p.choices, c.choices) << c.output.toStdString();
    }
}

// A share that asks who the user is gets the answers through a dialog: they go to gio's
// input, never onto its command line, and nothing of them is kept.
TEST(mmNetDrive, ConnectAnswersTheSharesQuestionsThroughADialog) {
    fakeProgram("gio", kAskingGio);
    QWidget observer;
    observer.show();
    biv::cJob* job = mmNetDrive::StartConnect(&observer, "smb://server/share");
    ASSERT_TRUE(job);
    QString first, second;
    // The first password is wrong, so the script asks again and a second dialog must follow.
    ASSERT_TRUE(answerLogin("alice", "wrong", "cmdOK", &first));
    EXPECT_TRUE(first.contains("Enter user and password for share")) << first.toStdString();
    ASSERT_TRUE(answerLogin("alice", "s3cret", "cmdOK", &second));
    EXPECT_TRUE(second.startsWith("The user name or password was not accepted.")) << second.toStdString();
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), biv::JobState::Done) << job->result().errorText.toStdString();
    // The log holds gio's arguments and the three answers it read from input. The password appears
    // only after the last bar, not among the arguments, and the domain came back empty.
    EXPECT_EQ(biv::test::readFile(work() + "/gio.log"), "mount -- smb://server/share|alice||s3cret\n");

    // Nothing of the password is written anywhere.
    QDirIterator it(biv::test::TestHome::current()->root(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        // gio.log and the scripts are skipped, since the script itself writes the password to the
        // log.
        if (f != work() + "/gio.log" && !f.startsWith(work() + "/bin/")) {
            EXPECT_FALSE(biv::test::readFile(f).contains("s3cret")) << f.toStdString();
        }
    }

    // Cancel in the dialog ends the connection quietly.
    QFile::remove(work() + "/gio.log");
    job = mmNetDrive::StartConnect(&observer, "smb://server/share");
    // Empty answers followed by Cancel. The job must end as Cancelled and show no error box, and
    // the script must never reach its log line.
    ASSERT_TRUE(answerLogin("", "", "cmdCancel"));
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), biv::JobState::Cancelled);
    biv::test::pump(100);
    EXPECT_FALSE(visibleWindow("fNetDriveError"));
    EXPECT_FALSE(QFileInfo::exists(work() + "/gio.log"));
}

// Disconnecting is a job too: the caller goes on at once, and what happened is told.
TEST(mmNetDrive, DisconnectRunsAsAJobAndTellsWhatHappened) {
    QWidget observer;
    observer.show();
    struct Case {
        const char* what;
        QByteArray gio, umount;
        biv::JobState state;
        const char* box;
        QString says;
    } cases[] = {
        {"gio unmounts", "sleep 0.3; echo \"$*\" > \"$(dirname \"$0\")/../gio.log\"\n", "exit 1\n",
         biv::JobState::Done, "fNetDriveDone", "'/mnt/share' is disconnected."},
        {"gio does not know it, umount does", "echo 'gio: not a gio mount' >&2; exit 1\n", "exit 0\n",
         biv::JobState::Done, "fNetDriveDone", "'/mnt/share' is disconnected."},
        {"neither can", "echo 'gio: not a gio mount' >&2; exit 1\n",
         "echo 'umount: target is busy.'; exit 32\n", biv::JobState::Failed, "fNetDriveError",
         "Cannot disconnect '/mnt/share'.\ngio: not a gio mount\numount: target is busy."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both scripts are rewritten for each case, replacing the previous case's gio and umount.
        fakeProgram("gio", c.gio);
        fakeProgram("umount", c.umount);
        biv::cJob* job = mmNetDrive::StartDisconnect(&observer, "/mnt/share");
        ASSERT_TRUE(job);
        // In the first case gio sleeps 0.3 s, so a call that waited for the job would have
        // returned it finished.
        EXPECT_FALSE(job->isFinished()); // nothing waited for it
        ASSERT_TRUE(finished(job));
        EXPECT_EQ(job->state(), c.state) << job->result().errorText.toStdString();
        QWidget* box = nullptr;
        ASSERT_TRUE(biv::test::waitUntil([&] { return (box = visibleWindow(c.box)) != nullptr; }));
        EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), c.says);
        // Closing the box and pumping events keeps it from being found by the next case's lookup.
        box->close();
        biv::test::pump(50);
    }
    // Only the first case's gio writes the log, so after the loop it still holds that run's
    // arguments.
    EXPECT_EQ(biv::test::readFile(work() + "/gio.log"), "mount -u -- /mnt/share\n");
}
