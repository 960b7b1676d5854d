// The plug-in library loaded the way the program loads it, driven through its interface.
#include "DovecotServer.h"
#include "ModalScript.h"
#include "encode/mmEncrypt.h"
#include "plugins/BivPlugins.h"
#include "registry/cRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace {

// The interim JSON file that the plug-in moves into the settings store when it loads.
QString settingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/bivantrol/mail-accounts.json";
}

// No class key is set, so this reads from cRegistry's default hive, and no default value is given.
QVariant regValue(const QString& key, const QString& name) {
    cRegistry reg;
    reg.SetSectionKey(key);
    reg.SetValueKey(name);
    return reg.Value();
}

// Settings as an older copy of the plug-in kept them (moved into the settings store on load).
bool writeMailSettings(const QJsonObject& root) {
    // The directory may not exist yet in a fresh test home, so it is created first. The function
    // returns false only when the file cannot be opened.
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile f(settingsFile());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(root).toJson());
    return true;
}

// EXPECT records the loader's error but does not stop the test. The caller's ASSERT on the
// returned pointer does that.
IBivMail* load(QPluginLoader& loader) {
    loader.setFileName(QString(BIV_BIN_DIR) + "/BivMailEx");
    QObject* o = loader.instance();
    EXPECT_TRUE(o) << loader.errorString().toStdString();
    return qobject_cast<IBivMail*>(o);
}

// The sound the options name at first is there to play: a PCM wave file beside the programs.
TEST(MailPlugin, TheDefaultSoundIsShippedBesideThePrograms) {
    QFile f(QStringLiteral(BIV_BIN_DIR "/Email1.wav"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first 44 bytes are checked: "RIFF" at offset 0, "WAVEfmt " at 8, a format byte of 1 at
    // 20, and "data" at 36.
    const QByteArray head = f.read(44);
    ASSERT_EQ(head.size(), 44);
    EXPECT_EQ(head.left(4), "RIFF");
    EXPECT_EQ(head.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(head.at(20), 1); // PCM
    EXPECT_EQ(head.mid(36, 4), "data");
    // The size check requires sound data well beyond the header.
    EXPECT_GT(f.size(), 10000);
}

TEST(MailPlugin, WithoutAccountsAsksAndDoesNothing) {
    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    ModalScript script(nullptr);
    script.answer("&No");
    mail->CheckMail();
    // Each seen entry is "title|text". Answering No to the configure question leaves the plug-in
    // idle.
    EXPECT_EQ(script.seen,
              QStringList{"BivMailEx|You have no POP3 mail account. Config POP3 mail account now ?"});
    EXPECT_FALSE(mail->IsBusy());

    // Viewing an empty list offers a check, which again finds no account.
    script.answer("&Yes");
    script.answer("&No");
    mail->ViewMail();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(script.seen.value(1), "BivMailEx|You have no mails. Check POP3 mail server now ?");
    EXPECT_FALSE(mail->IsBusy());
}

TEST(MailPlugin, ChecksTheStoredAccountsAndKeepsUnsavedPasswordsOutOfTheFile) {
    DovecotServer server;
    server.addUser("empty", "nothing");
    server.addUser("alice", "secret");
    server.putMessage("alice", DovecotServer::sample("hello"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();

    // The first account uses TLS with a saved password. The second uses a plain port with no saved
    // password, so the check has to ask for that password.
    QJsonObject tlsAccount{{"Account Name", "Empty box"},
                           {"POP3 Server", "127.0.0.1"},
                           {"POP3 User Name", "empty"},
                           {"POP3 Password", ScramblePassword("nothing")},
                           {"POP3 Port", server.tlsPort()},
                           {"Save Password", 1},
                           {"Security", 2}};
    QJsonObject plainAccount{{"Account Name", "Alice"},
                             {"POP3 Server", "127.0.0.1"},
                             {"POP3 User Name", "alice"},
                             {"POP3 Port", server.plainPort()},
                             {"Save Password", 0}};
    // CA File gives the plug-in the certificate that the test server's TLS port uses.
    QJsonObject root{{"Head Only", 1},
                     {"Wait Time", 10},
                     {"CA File", server.caFile()},
                     {"Accounts", QJsonArray{tlsAccount, plainAccount}}};
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(root).toJson());
    f.close();

    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    ModalScript script(nullptr);
    bool busyDuringCheck = false;
    // The first dialog is the password prompt for Alice. IsBusy is read while it is open, showing
    // that the plug-in reports busy during a check.
    script.then([&](QWidget* d) {
        busyDuringCheck = mail->IsBusy();
        auto* password = d->findChild<QLineEdit*>("txtPassword");
        ASSERT_TRUE(password);
        QTest::keyClicks(password, "secret");
        QTest::mouseClick(d->findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
    });
    // New mail: the list window shows what was found.
    QString listTitle;
    int rows = -1;
    // The second window is the message list. Its title and row count show the one message found.
    script.then([&](QWidget* d) {
        listTitle = d->windowTitle();
        auto* lv = d->findChild<QTreeWidget*>("LV");
        rows = lv ? lv->topLevelItemCount() : -1;
        QTest::mouseClick(d->findChild<QPushButton*>("cmdClose"), Qt::LeftButton);
    });
    mail->CheckMail();
    EXPECT_TRUE(script.done()) << script.seen.join("\n").toStdString();
    EXPECT_TRUE(script.seen.isEmpty()) << "new mail: no 'no mail' message";
    EXPECT_EQ(listTitle, "1 MAILS (1 NEW MAILS)");
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(busyDuringCheck);
    EXPECT_FALSE(mail->IsBusy());
    const QString log = server.log();
    // The server log shows that both accounts logged in: one with its stored password, the other
    // with the password typed in the prompt.
    EXPECT_TRUE(log.contains("Login: user=<empty>")) << log.toStdString();
    EXPECT_TRUE(log.contains("Login: user=<alice>")) << log.toStdString();

    ASSERT_TRUE(loader.unload());
    // The interim file moved into the settings store when the plug-in loaded.
    EXPECT_FALSE(QFile::exists(settingsFile()));
    // After unload, the interim file is gone and the hive file allows no group or other access.
    EXPECT_EQ(QFileInfo(cRegistry::HivePath(HKEY_CURRENT_USER)).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    const QString key = "SOFTWARE\\Bivantrol\\Config\\Email Accounts\\";
    // Only the saved password reaches the store; the password typed for Alice does not. The
    // security value 2 is kept.
    EXPECT_EQ(UnscramblePassword(regValue(key + "00000001", "POP3 Password").toString()), "nothing");
    EXPECT_EQ(regValue(key + "00000002", "POP3 Password").toString(), "");
    EXPECT_EQ(regValue(key + "00000001", "Security").toInt(), 2);
}

TEST(MailPlugin, AnEmptyMailboxSaysSo) {
    DovecotServer server;
    server.addUser("empty", "nothing");
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // There is one account with a saved password and an empty mailbox, so the check ends with a
    // single message box and no list.
    QJsonObject account{{"Account Name", "Empty"},         {"POP3 Server", "127.0.0.1"},
                        {"POP3 User Name", "empty"},       {"POP3 Password", ScramblePassword("nothing")},
                        {"POP3 Port", server.plainPort()}, {"Save Password", 1}};
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"Accounts", QJsonArray{account}}}).toJson());
    f.close();

    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    ModalScript script(nullptr);
    script.answer("OK");
    mail->CheckMail();
    EXPECT_EQ(script.seen, QStringList{"BivMailEx|You have no mail not read."});
}

// The field is replaced through key events: focus, select all, delete, then type. The edit sees
// the change as typing.
void fillField(QWidget* d, const char* name, const QString& text) {
    auto* e = d->findChild<QLineEdit*>(name);
    ASSERT_TRUE(e) << name;
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// A failed ASSERT here returns only from this helper, not from the test that called it. markRead
// sends Ctrl+A and then Ctrl+R to the list before it is closed.
void closeList(QWidget* d, int* rows = nullptr, bool markRead = false) {
    auto* lv = d->findChild<QTreeWidget*>("LV");
    ASSERT_TRUE(lv) << d->metaObject()->className();
    if (rows)
        *rows = lv->topLevelItemCount();
    if (markRead) {
        // The list's keys work once its window has the focus.
        d->activateWindow();
        ASSERT_TRUE(biv::test::waitUntil([d] { return QApplication::activeWindow() == d; }));
        lv->setFocus();
        QTest::keyClick(lv, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(lv, Qt::Key_R, Qt::ControlModifier);
    }
    QTest::mouseClick(d->findChild<QPushButton*>("cmdClose"), Qt::LeftButton);
}

// An account entered in the settings window is checked, its message marked read, and the next
// check finds nothing new. After a reload, the account and its password are still there but the
// messages are not.
TEST(MailPlugin, TheSettingsWindowsAccountsAreCheckedAndKeptAcrossLoads) {
    DovecotServer server;
    server.addUser("alice", "secret");
    server.putMessage("alice", DovecotServer::sample("hello"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();

    {
        QPluginLoader loader;
        IBivMail* mail = load(loader);
        ASSERT_TRUE(mail);
        ModalScript script(nullptr);
        bool busyWhileOpen = false;
        script.then([&](QWidget* d) {
            busyWhileOpen = mail->IsBusy();
            // The account fields are on tab 1 of tabConfig, and cmdNew starts a blank account
            // there.
            d->findChild<QTabWidget*>("tabConfig")->setCurrentIndex(1);
            QTest::mouseClick(d->findChild<QPushButton*>("cmdNew"), Qt::LeftButton);
            fillField(d, "txtName", "Alice");
            fillField(d, "txtServer", "127.0.0.1");
            fillField(d, "txtUser", "alice");
            fillField(d, "txtPassword", "secret");
            fillField(d, "txtPort", QString::number(server.plainPort()));
            auto* save = d->findChild<QCheckBox*>("chkSavePassword");
            // The click lands 8 pixels from the left at mid-height, turning the save flag on so
            // that the password is stored.
            QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(8, save->height() / 2));
            QTest::mouseClick(d->findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
        });
        mail->Configure();
        EXPECT_TRUE(busyWhileOpen);
        EXPECT_FALSE(mail->IsBusy());

        // New mail shows the list; marked read there, the next check finds nothing new.
        int rows = 0;
        script.then([&](QWidget* d) { closeList(d, &rows, true); });
        mail->CheckMail();
        EXPECT_EQ(rows, 1);
        // The only message is read now, so the second check ends with the "no mail not read" box.
        script.answer("OK");
        mail->CheckMail();
        script.then([&](QWidget* d) { closeList(d, &rows); });
        // The read message is still held, so ViewMail opens the list directly without asking to
        // check.
        mail->ViewMail();
        EXPECT_TRUE(script.done()) << script.seen.join("\n").toStdString();
        EXPECT_EQ(script.seen, QStringList{"BivMailEx|You have no mail not read."});
        EXPECT_TRUE(loader.unload());
    }

    // Loaded again: the messages are gone, the account (with its password) is not.
    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    ModalScript script(nullptr);
    // After the reload the list is empty. Yes starts a check, which logs in with the stored
    // password without a prompt and shows the message again in the list.
    script.answer("&Yes");
    int rows = 0;
    script.then([&](QWidget* d) { closeList(d, &rows); });
    mail->ViewMail();
    EXPECT_TRUE(script.done()) << script.seen.join("\n").toStdString();
    EXPECT_EQ(script.seen, QStringList{"BivMailEx|You have no mails. Check POP3 mail server now ?"});
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(mail->IsBusy());
}

// A mailbox that cannot be reached ends with the system's own words for it: nothing about
// credentials, and no claim that there is no mail.
TEST(MailPlugin, ARefusedConnectionEndsWithItsError) {
    // The port is expected to have no listener, so the connection is refused.
    const quint16 closed = biv::test::freePort();
    QJsonObject account{{"Account Name", "Nobody home"}, {"POP3 Server", "127.0.0.1"},
                        {"POP3 User Name", "alice"},     {"POP3 Password", ScramblePassword("secret")},
                        {"POP3 Port", closed},           {"Save Password", 1}};
    ASSERT_TRUE(writeMailSettings(QJsonObject{{"Accounts", QJsonArray{account}}}));
    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    ModalScript script(nullptr);
    script.answer("OK");
    mail->CheckMail();
    ASSERT_EQ(script.seen.size(), 1) << script.seen.join("\n").toStdString();
    // The message box title is the server host, and the text carries the system's refusal wording
    // without an error number.
    EXPECT_TRUE(script.seen[0].startsWith("127.0.0.1|")) << script.seen[0].toStdString();
    EXPECT_TRUE(script.seen[0].contains("Connection refused")) << script.seen[0].toStdString();
    EXPECT_FALSE(script.seen[0].contains("Winsock")) << script.seen[0].toStdString();
    EXPECT_FALSE(script.seen[0].contains("#")) << script.seen[0].toStdString();
    EXPECT_FALSE(mail->IsBusy());
}

// Returns the first visible top-level widget with this object name, or nullptr when there is none.
QWidget* visibleWindow(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName) && w->isVisible())
            return w;
    return nullptr;
}

// The program drops its plug-ins when it ends (closing its window, SIGTERM), possibly while a
// check waits in the connection dialog: every window of the check goes with the plug-in, and
// the check's caller returns without touching what is gone.
TEST(MailPlugin, TeardownDuringACheckClosesItsWindows) {
    // With no saved password, the check opens the connection dialog fPop3Site. That is where the
    // plug-in is torn down.
    QJsonObject account{{"Account Name", "Alice"},
                        {"POP3 Server", "127.0.0.1"},
                        {"POP3 User Name", "alice"},
                        {"POP3 Port", biv::test::freePort()},
                        {"Save Password", 0}};
    ASSERT_TRUE(writeMailSettings(QJsonObject{{"Accounts", QJsonArray{account}}}));
    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    // This is the same root object that load cast. Deleting it stands for the program dropping the
    // plug-in.
    QObject* object = loader.instance();
    QWidget host;
    ASSERT_TRUE(biv::test::showAndWait(&host));
    // The host gives the plug-in's windows a parent, as the program's main window does.
    mail->SetParentWnd(&host);

    ModalScript script(nullptr);
    QPointer<QWidget> dialog, check;
    bool checkShownWithDialog = false, dialogOpenAfter = true, checkOpenAfter = true;
    // Inside the dialog, the test records it and the checking window, deletes the plug-in, and
    // then checks that both windows are closed or deleted.
    script.then([&](QWidget* d) {
        dialog = d;
        check = visibleWindow("fCheckMail");
        checkShownWithDialog = check != nullptr;
        delete object; // as the program does at its end
        dialogOpenAfter = dialog && dialog->isVisible();
        checkOpenAfter = check && check->isVisible();
    });
    // Whatever the outcome, the test ends: windows left open are closed after a while.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        for (const char* name : {"fPop3Site", "fCheckMail"})
            if (QWidget* w = visibleWindow(name))
                w->close();
    });
    rescue.start(5000);
    mail->CheckMail();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(checkShownWithDialog);
    // A deleted dialog leaves the QPointer null, and the fallback name passes the check. Either a
    // deleted dialog or one with the expected name is accepted.
    EXPECT_EQ(dialog.data() ? dialog->objectName() : QString("fPop3Site"), "fPop3Site");
    EXPECT_FALSE(dialogOpenAfter) << "the connection dialog stayed open";
    EXPECT_FALSE(checkOpenAfter) << "the checking window stayed open";
    // Nothing more was asked or said once the plug-in was gone.
    EXPECT_EQ(script.seen, QStringList()) << script.seen.join("\n").toStdString();
}

// The host's window may go while a check waits (the program's window closed under it): the
// check's windows are not the host's to delete, and the check ends cleanly.
TEST(MailPlugin, TheHostWindowGoingMidCheckEndsTheCheckCleanly) {
    QJsonObject account{{"Account Name", "Alice"},
                        {"POP3 Server", "127.0.0.1"},
                        {"POP3 User Name", "alice"},
                        {"POP3 Port", biv::test::freePort()},
                        {"Save Password", 0}};
    ASSERT_TRUE(writeMailSettings(QJsonObject{{"Accounts", QJsonArray{account}}}));
    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    // The host is created on the heap so the dialog callback can delete it while the check is
    // still waiting.
    auto* host = new QWidget;
    ASSERT_TRUE(biv::test::showAndWait(host));
    mail->SetParentWnd(host);
    ModalScript script(nullptr);
    script.then([&](QWidget* d) {
        // The dialog is held in a QPointer because it may have been deleted along with the host;
        // it is clicked only if it still exists.
        QPointer<QWidget> dialog(d);
        delete host;
        if (dialog)
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    script.answer("OK");
    mail->CheckMail();
    EXPECT_TRUE(script.done()) << script.seen.join("\n").toStdString();
    EXPECT_EQ(script.seen, QStringList{"BivMailEx|You have no mail not read."});
    EXPECT_FALSE(mail->IsBusy());
    EXPECT_FALSE(visibleWindow("fCheckMail"));
}

// The FTP site file and the mail accounts each keep their passwords under their own key: a
// key of the mail settings changes nothing in how the FTP plug-in reads its sites, whichever
// plug-in the program loads first.
class ScrambleKeys : public ::testing::Test {
protected:
    // This is the mail settings' Scramble Key that goes into the interim file. The test only
    // passes it along and never interprets it.
    static constexpr const char* kMailKey = "6101776-076110";
    void SetUp() override {
        // The site file as any copy of the program writes it, with the built-in key.
        ftpStored = ScramblePassword("ftp pass 1");
        // Node 0 is the "FTP sites" root, and node 1, "Work", is its child. Tag1 joins the site
        // fields with CR LF, with host, user and the stored password first.
        QJsonObject site{
            {"NumberOfNodes", 2},
            {"Text0", "FTP sites"},
            {"Key0", "FTP sites"},
            {"Text1", "Work"},
            {"Key1", "Work"},
            {"KeyParent1", "FTP sites"},
            {"Image1", 3},
            {"SelectedImage1", 3},
            {"Tag1",
             QStringList{"ftp.example.org", "bob", ftpStored, "", "0", "1", "1", "21", "30"}.join("\r\n")}};
        const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             "/bivantrol/FTPSite.dat";
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(biv::test::writeFile(file, QJsonDocument(site).toJson()));
        // The mail account's password under the mail settings' own key.
        const QString mailStored =
            ApplyKey(ApplyKey(ScramblePassword("mail pass 2"), DefaultKey()), kMailKey);
        QJsonObject account{{"Account Name", "Alice"},   {"POP3 Server", "127.0.0.1"},
                            {"POP3 User Name", "alice"}, {"POP3 Password", mailStored},
                            {"POP3 Port", 110},          {"Save Password", 1}};
        ASSERT_TRUE(
            writeMailSettings(QJsonObject{{"Scramble Key", kMailKey}, {"Accounts", QJsonArray{account}}}));
    }
    static QString DefaultKey() { return "1706107-716017"; }

    // The password the FTP site manager shows for the site.
    QString ftpPassword(IBivFtp* ftp) {
        QString shown = "(no site manager)";
        ModalScript script(nullptr);
        script.then([&](QWidget* d) {
            auto* tree = d->findChild<QTreeWidget*>("TV1");
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if ((*it)->text(0) == "Work") {
                    tree->setCurrentItem(*it);
                    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                      tree->visualItemRect(*it).center());
                }
            shown = d->findChild<QLineEdit*>("txtPassword")->text();
            QTest::mouseClick(d->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        });
        ftp->Configure();
        return shown;
    }
    // The password the mail settings window shows for the account.
    QString mailPassword(IBivMail* mail) {
        QString shown = "(no settings window)";
        ModalScript script(nullptr);
        script.then([&](QWidget* d) {
            d->findChild<QTabWidget*>("tabConfig")->setCurrentIndex(1);
            shown = d->findChild<QLineEdit*>("txtPassword")->text();
            QTest::mouseClick(d->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        });
        mail->Configure();
        return shown;
    }
    IBivFtp* loadFtp() {
        ftpLoader.setFileName(QString(BIV_BIN_DIR) + "/BivFtpEx");
        QObject* o = ftpLoader.instance();
        EXPECT_TRUE(o) << ftpLoader.errorString().toStdString();
        return qobject_cast<IBivFtp*>(o);
    }

    QString ftpStored;
    // Both loaders are members, so both plug-ins stay loaded together for the whole test.
    QPluginLoader mailLoader, ftpLoader;
};

// A key that could put a line end into a stored password is refused, and the user is told
// so; what was stored under it reads back once and is kept under the built-in key from then
// on, so no password is lost.
TEST(MailPlugin, AKeyThatCouldMakeALineEndIsRefused) {
    const QString refused = "7106107-Z16017";
    // The stored password is built the same way as in ScrambleKeys, but under the refused key.
    const QString stored = ApplyKey(ApplyKey(ScramblePassword("mail pass 3"), "1706107-716017"), refused);
    QJsonObject account{{"Account Name", "Alice"}, {"POP3 Server", "127.0.0.1"}, {"POP3 User Name", "alice"},
                        {"POP3 Password", stored}, {"POP3 Port", 110},           {"Save Password", 1}};
    ASSERT_TRUE(writeMailSettings(QJsonObject{{"Scramble Key", refused}, {"Accounts", QJsonArray{account}}}));
    {
        QPluginLoader loader;
        IBivMail* mail = load(loader);
        ASSERT_TRUE(mail);
        ModalScript script(nullptr);
        // OK answers the refusal message; the settings window follows it and is closed with OK,
        // which saves.
        script.answer("OK");
        QString shown;
        script.then([&](QWidget* d) {
            d->findChild<QTabWidget*>("tabConfig")->setCurrentIndex(1);
            shown = d->findChild<QLineEdit*>("txtPassword")->text();
            QTest::mouseClick(d->findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
        });
        mail->Configure();
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_TRUE(
            script.seen[0].startsWith("BivMailEx|The \"Scramble Key\" of the mail settings is refused: "))
            << script.seen[0].toStdString();
        EXPECT_TRUE(script.seen[0].contains("line end")) << script.seen[0].toStdString();
        EXPECT_EQ(shown, "mail pass 3");
        // Said once.
        script.then(
            [](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton); });
        mail->Configure();
        EXPECT_EQ(script.seen.size(), 1);
        ASSERT_TRUE(loader.unload());
    }
    const QString key = "SOFTWARE\\Bivantrol\\Config\\Email Accounts";
    // After saving, Scramble Key is empty, and the password unscrambles with UnscramblePassword
    // alone.
    EXPECT_EQ(regValue(key, "Scramble Key").toString(), "");
    EXPECT_EQ(UnscramblePassword(regValue(key + "\\00000001", "POP3 Password").toString()), "mail pass 3");
}

// The mail password must read the same before and after the FTP plug-in loads, and the FTP site's
// password must be unaffected by the mail settings' key.
TEST_F(ScrambleKeys, MailFirstThenFtp) {
    IBivMail* mail = load(mailLoader);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mailPassword(mail), "mail pass 2");
    IBivFtp* ftp = loadFtp();
    ASSERT_TRUE(ftp);
    EXPECT_EQ(ftpPassword(ftp), "ftp pass 1");
    EXPECT_EQ(mailPassword(mail), "mail pass 2");
}

// The reverse load order must give the same passwords on both sides.
TEST_F(ScrambleKeys, FtpFirstThenMail) {
    IBivFtp* ftp = loadFtp();
    ASSERT_TRUE(ftp);
    EXPECT_EQ(ftpPassword(ftp), "ftp pass 1");
    IBivMail* mail = load(mailLoader);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mailPassword(mail), "mail pass 2");
    EXPECT_EQ(ftpPassword(ftp), "ftp pass 1");
}

} // namespace
