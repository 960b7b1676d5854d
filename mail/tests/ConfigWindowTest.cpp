// The settings window driven with real events: what it writes into the settings
// store, and what Cancel leaves alone.
#include "ModalScript.h"
#include "encode/mmEncrypt.h"
#include "fConfig.h"
#include "mBivMailMain.h"
#include "mRegistry.h"
#include "registry/cRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Reads one named value under a settings key. With "<missing>" set as the default, a value that
// was never written cannot compare equal to the numbers and strings the tests expect.
QVariant regValue(const QString& key, const QString& name, quint32 hive = HKEY_CURRENT_USER) {
    cRegistry reg;
    reg.SetClassKey(hive);
    reg.SetSectionKey(key);
    reg.SetValueKey(name);
    reg.SetDefault(QStringLiteral("<missing>"));
    return reg.Value();
}

// Checks a whole key rather than one value, to tell whether an account's key was removed. Unlike
// regValue it sets no hive, so it looks wherever cRegistry looks by default.
bool keyExists(const QString& key) {
    cRegistry reg;
    reg.SetSectionKey(key);
    return reg.KeyExists();
}

// Finds a named child of the dialog and names it in the failure when it is absent. It uses EXPECT,
// not ASSERT, because gtest's ASSERT macros only work in functions that return void.
template <class T> T* get(QWidget* d, const char* name) {
    T* w = d->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

// Replaces a line edit's text with real key events. Select-all and Delete empty it first, so the
// typed text becomes the whole new content, and the widget reacts as it would to a user's typing.
void fill(QWidget* d, const char* name, const QString& text) {
    auto* e = get<QLineEdit>(d, name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

void click(QWidget* d, const char* name) {
    QTest::mouseClick(get<QPushButton>(d, name), Qt::LeftButton);
}

// Clicks the middle of one row of the account list, so the list's own mouse handling changes the
// current account. The row must exist, because item(row) is used for its rectangle.
void clickRow(QWidget* d, int row) {
    auto* list = get<QListWidget>(d, "lstAccounts");
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// Picks a file as a user does: its folder, its name typed, then "Open" (the dialog's
// accept; Return may go to the name completion list instead).
void pick(QFileDialog* dlg, const QString& file) {
    auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    dlg->setDirectory(QFileInfo(file).absolutePath());
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, QFileInfo(file).fileName());
    QMetaObject::invokeMethod(dlg, "accept");
    // Waits up to 5000 ms for the dialog to close. A timeout is recorded as a failure, but the
    // script goes on.
    EXPECT_TRUE(biv::test::waitUntil([&] { return !dlg->isVisible(); }, 5000));
}

// Builds an account whose fields all derive from the name, so saved accounts can be told apart.
// For example, "B" gives server "pop.B", user "B", port 110 and a password scrambled from "pw-B".
cPop3Account named(const QString& name) {
    cPop3Account a;
    a.Name = name;
    a.Server = "pop." + name;
    a.User = name;
    a.Password = ScramblePassword("pw-" + name);
    a.SavePassword = true;
    a.Port = 110;
    return a;
}

// The accounts and settings live in process-wide mBivMailMain state. Each test therefore starts
// from an empty account list and default MailSettings.
class ConfigWindow : public ::testing::Test {
protected:
    void SetUp() override {
        mBivMailMain::Pop3Accounts().clear();
        mBivMailMain::Settings() = MailSettings();
    }
};

// Uses both tabs in one window session: general settings on the first, two new accounts on the
// second, then OK. It checks the stored values and that LoadSettings reads them back.
TEST_F(ConfigWindow, NewAccountsAreWrittenWithTheirScrambledPasswords) {
    fConfig w;
    ModalScript script(nullptr);
    QStringList seen;
    script.then([&](QWidget* d) {
        // Records the title and tab index at opening, which proves the window starts on the first
        // tab (index 0).
        seen << d->windowTitle() << QString::number(get<QTabWidget>(d, "tabConfig")->currentIndex());
        // This choice is why "Head Only" is later stored as 0 and HeadOnly ends up false.
        QTest::mouseClick(get<QRadioButton>(d, "optHeadBody"), Qt::LeftButton);
        fill(d, "txtWaitTime", "35");
        fill(d, "txtSoundFile", "/sounds/mail.wav");
        get<QTabWidget>(d, "tabConfig")->setCurrentIndex(1);
        // Nothing to edit before an account is chosen.
        EXPECT_FALSE(get<QLineEdit>(d, "txtName")->isEnabled());
        EXPECT_FALSE(get<QPushButton>(d, "cmdDelete")->isEnabled());
        click(d, "cmdNew");
        EXPECT_EQ(get<QListWidget>(d, "lstAccounts")->currentItem()->text(), "New1");
        EXPECT_TRUE(get<QLineEdit>(d, "txtName")->isEnabled());
        // The spaces around " Work " do not survive. The list then shows "Work", and the stored
        // name is "Work".
        fill(d, "txtName", " Work ");
        fill(d, "txtServer", "pop.work.example");
        fill(d, "txtUser", "alice");
        // Enters a password containing a space and a port that is no number. The port is then
        // shown and stored as 110.
        fill(d, "txtPassword", "se cret");
        fill(d, "txtPort", "abc");
        auto* save = get<QCheckBox>(d, "chkSavePassword");
        // Clicks at x 8, half the height, to hit the box rather than its label. This turns Save
        // Password on for the first account only: it is stored as 1 there and 0 for the second.
        QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(8, save->height() / 2)); // on the box
        // Pressing New while an account is being edited stores that account in the list and starts
        // another one. The following fills therefore go to the second account.
        click(d, "cmdNew"); // stores the first account
        EXPECT_EQ(get<QListWidget>(d, "lstAccounts")->item(0)->text(), "Work");
        fill(d, "txtName", "Home");
        fill(d, "txtServer", "pop.home.example");
        fill(d, "txtUser", "bob");
        fill(d, "txtPassword", "pw");
        // Choosing row 0 keeps "Home" as the second account and shows "Work" again. The fields
        // then hold the trimmed name, the password as typed and port 110 in place of "abc".
        clickRow(d, 0);
        seen << get<QLineEdit>(d, "txtName")->text() << get<QLineEdit>(d, "txtPassword")->text()
             << get<QLineEdit>(d, "txtPort")->text();
        // The password field is masked on screen, even though text() returns the plain value.
        EXPECT_EQ(get<QLineEdit>(d, "txtPassword")->echoMode(), QLineEdit::Password);
        click(d, "cmdOk");
    });
    w.exec();
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(w.Canceled());
    // The order is the window title, the first tab index, then the name, password and port read
    // back after reselecting the first account.
    EXPECT_EQ(seen, (QStringList{"POP3 Mail Configurarion", "0", "Work", "se cret", "110"}));

    const QString key = mRegistry::MailKey();
    // Two accounts are counted. Head Only is 0 because of the optHeadBody choice, and the typed
    // wait time and sound file are stored.
    EXPECT_EQ(regValue(key, "Account Number"), QVariant(2));
    EXPECT_EQ(regValue(key, "Head Only"), QVariant(0));
    EXPECT_EQ(regValue(key, "Wait Time"), QVariant(35));
    EXPECT_EQ(regValue(key, "Sound File"), QVariant("/sounds/mail.wav"));
    const QString first = mRegistry::AccountKey(1), second = mRegistry::AccountKey(2);
    EXPECT_EQ(regValue(first, "Account Name"), QVariant("Work"));
    EXPECT_EQ(regValue(first, "POP3 Server"), QVariant("pop.work.example"));
    EXPECT_EQ(regValue(first, "POP3 User Name"), QVariant("alice"));
    EXPECT_EQ(regValue(first, "POP3 Port"), QVariant(110));
    EXPECT_EQ(regValue(first, "Save Password"), QVariant(1));
    // The stored password differs from the typed one, yet unscrambles back to it.
    const QString stored = regValue(first, "POP3 Password").toString();
    EXPECT_NE(stored, "se cret");
    EXPECT_EQ(UnscramblePassword(stored), "se cret");
    EXPECT_EQ(regValue(second, "Account Name"), QVariant("Home"));
    // Without Save Password, the second account is written with an empty password and Save
    // Password 0.
    EXPECT_EQ(regValue(second, "POP3 Password"), QVariant(""));
    EXPECT_EQ(regValue(second, "Save Password"), QVariant(0));
    // The unsaved password stays for the rest of the session.
    ASSERT_EQ(mBivMailMain::Pop3Accounts().size(), 2);
    EXPECT_EQ(UnscramblePassword(mBivMailMain::Pop3Accounts()[1].Password), "pw");
    EXPECT_FALSE(mBivMailMain::Settings().HeadOnly);

    // What was written is what the plug-in reads at its next start.
    mBivMailMain::Pop3Accounts().clear();
    // Emptying the in-memory list first means the count and password below can only come from what
    // LoadSettings reads from the store.
    mBivMailMain::LoadSettings();
    ASSERT_EQ(mBivMailMain::Pop3Accounts().size(), 2);
    EXPECT_EQ(UnscramblePassword(mBivMailMain::Pop3Accounts()[0].Password), "se cret");
    EXPECT_EQ(mBivMailMain::Settings().Pop3WaitTime, 35);
}

// Runs the same window steps twice, first ending with Cancel and then with OK. Memory and the
// store are checked after Cancel, and the store again after OK.
TEST_F(ConfigWindow, DeletingTakesEffectOnOkAndCancelDropsEverything) {
    mBivMailMain::Pop3Accounts() = {named("A"), named("B"), named("C")};
    // Stores A, B and C as accounts 1 to 3. The copy in before is used to compare each account
    // after Cancel.
    mBivMailMain::SaveSettings();
    const QList<cPop3Account> before = mBivMailMain::Pop3Accounts();

    for (const char* finish : {"cmdCancel", "cmdOk"}) {
        fConfig w;
        ModalScript script(nullptr);
        QString shown;
        script.then([&](QWidget* d) {
            get<QTabWidget>(d, "tabConfig")->setCurrentIndex(1);
            // Selects B (row 1) and renames it before deleting it, so the edited name must not
            // survive anywhere.
            clickRow(d, 1);
            fill(d, "txtName", "Renamed");
            click(d, "cmdDelete");
            shown = get<QLineEdit>(d, "txtName")->text();
            fill(d, "txtWaitTime", "99");
            click(d, finish);
        });
        w.exec();
        EXPECT_TRUE(script.done());
        EXPECT_EQ(shown, "C") << "the next account takes the deleted one's place";
        if (QString(finish) == "cmdCancel") {
            EXPECT_TRUE(w.Canceled());
            ASSERT_EQ(mBivMailMain::Pop3Accounts().size(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(mBivMailMain::Pop3Accounts()[i].ToText(), before[i].ToText());
            // 20 is the wait time of the default MailSettings from SetUp. The typed 99 must not
            // reach memory on Cancel.
            EXPECT_EQ(mBivMailMain::Settings().Pop3WaitTime, 20);
            // Account 3's key is still there, so Cancel removed nothing from the store.
            EXPECT_TRUE(keyExists(mRegistry::AccountKey(3)));
        }
    }
    // After the OK run there are two accounts: B is gone, C has moved to number 2, the third key
    // is removed and the wait time 99 is stored.
    EXPECT_EQ(regValue(mRegistry::MailKey(), "Account Number"), QVariant(2));
    EXPECT_EQ(regValue(mRegistry::AccountKey(1), "Account Name"), QVariant("A"));
    EXPECT_EQ(regValue(mRegistry::AccountKey(2), "Account Name"), QVariant("C"));
    EXPECT_FALSE(keyExists(mRegistry::AccountKey(3)));
    EXPECT_EQ(regValue(mRegistry::MailKey(), "Wait Time"), QVariant(99));
}

// Types a wait time that is no number and opens Help. OK must then keep the previous value 25.
TEST_F(ConfigWindow, HelpAndAWaitTimeThatIsNoNumber) {
    mBivMailMain::Settings().Pop3WaitTime = 25;
    fConfig w;
    ModalScript script(nullptr);
    script.then([&](QWidget* d) {
        fill(d, "txtWaitTime", "ten");
        // The help box opens from here; the next step answers it.
        QTimer::singleShot(0, d, [d] { click(d, "cmdHelp"); });
    });
    // Presses OK on the help box. Each answered box is recorded in script.seen as title|text,
    // which is checked below.
    script.answer("OK");
    script.then([&](QWidget* d) {
        // Acts only when the window handed to this step is the settings window itself.
        if (d->objectName() == "fConfig")
            click(d, "cmdOk");
    });
    w.exec();
    // On failure, prints every window the script saw.
    EXPECT_TRUE(script.done()) << script.seen.join("\n").toStdString();
    EXPECT_EQ(script.seen.value(0),
              "POP3 Mail Configurarion|1. All passwords are stored as encrypted text for the password "
              "protection.\r\n2. All POP3 email account details are stored in Registry.\r\n");
    EXPECT_EQ(mBivMailMain::Settings().Pop3WaitTime, 25) << "the old wait time stays";
}

TEST_F(ConfigWindow, FileDialogsChooseTheSoundAndTheMailProgram) {
    const QString wav = biv::test::TestHome::current()->work() + "/ding.wav";
    // Creates the file so there is a real file to pick; its content is four bytes.
    ASSERT_TRUE(biv::test::writeFile(wav, "RIFF"));
    mBivMailMain::Settings().SoundFile = "/old.wav";
    fConfig w;
    ModalScript script(nullptr);
    // Adds a step that clicks the named button from a zero-time timer. The file dialog that click
    // opens then runs after the step returns and becomes the next step's window.
    auto open = [&](const char* button) {
        script.then([button](QWidget* d) { QTimer::singleShot(0, d, [d, button] { click(d, button); }); });
    };
    QStringList seen;
    open("cmdSelectWave");
    script.then([&](QWidget* d) { // cancelled: nothing changes
        auto* dlg = qobject_cast<QFileDialog*>(d);
        ASSERT_TRUE(dlg);
        // Records the sound dialog's title, name filter and default suffix before cancelling it.
        seen << dlg->windowTitle() << dlg->selectedNameFilter() << dlg->defaultSuffix();
        dlg->reject();
    });
    script.then([&](QWidget* d) {
        // After the cancel, the field still shows "/old.wav".
        seen << get<QLineEdit>(d, "txtSoundFile")->text();
        QTimer::singleShot(0, d, [d] { click(d, "cmdSelectWave"); });
    });
    script.then([&](QWidget* d) {
        auto* dlg = qobject_cast<QFileDialog*>(d);
        ASSERT_TRUE(dlg);
        // Picks the same wave file through the dialog, so the sound field should then show that
        // path.
        pick(dlg, wav);
    });
    script.then([&](QWidget* d) {
        seen << get<QLineEdit>(d, "txtSoundFile")->text();
        QTimer::singleShot(0, d, [d] { click(d, "cmdSelectClient"); });
    });
    script.then([&](QWidget* d) {
        auto* dlg = qobject_cast<QFileDialog*>(d);
        ASSERT_TRUE(dlg);
        seen << dlg->windowTitle();
        pick(dlg, wav);
    });
    script.then([&](QWidget* d) {
        seen << get<QLineEdit>(d, "txtMailClient")->text();
        click(d, "cmdTestWave"); // plays nothing without an audio output, and says nothing
        click(d, "cmdOk");
    });
    w.exec();
    EXPECT_TRUE(script.done()) << script.seen.join("\n").toStdString();
    // The expected order is the sound dialog's title, filter and suffix; the unchanged old path;
    // the picked path; the mail program dialog's title; and the path picked there.
    EXPECT_EQ(seen, (QStringList{"Select Wave File", "Wave Files (*.wav)", "wav", "/old.wav", wav,
                                 "Select Default Email Client", wav}));
    EXPECT_EQ(mBivMailMain::Settings().SoundFile, wav);
    EXPECT_EQ(regValue(mRegistry::MailKey(), "Sound File"), QVariant(wav));
}

} // namespace
