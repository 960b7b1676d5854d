// The plug-in library loaded the way the program loads it, driven through its interface.
#include "DovecotServer.h"
#include "ModalScript.h"
#include "encode/mmEncrypt.h"
#include "plugins/BivPlugins.h"
#include "registry/cRegistry.h"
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
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QString settingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/bivantrol/mail-accounts.json";
}

QVariant regValue(const QString& key, const QString& name) {
    cRegistry reg;
    reg.SetSectionKey(key);
    reg.SetValueKey(name);
    return reg.Value();
}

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
    const QByteArray head = f.read(44);
    ASSERT_EQ(head.size(), 44);
    EXPECT_EQ(head.left(4), "RIFF");
    EXPECT_EQ(head.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(head.at(20), 1); // PCM
    EXPECT_EQ(head.mid(36, 4), "data");
    EXPECT_GT(f.size(), 10000);
}

TEST(MailPlugin, WithoutAccountsAsksAndDoesNothing) {
    QPluginLoader loader;
    IBivMail* mail = load(loader);
    ASSERT_TRUE(mail);
    ModalScript script(nullptr);
    script.answer("&No");
    mail->CheckMail();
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
    EXPECT_TRUE(log.contains("Login: user=<empty>")) << log.toStdString();
    EXPECT_TRUE(log.contains("Login: user=<alice>")) << log.toStdString();

    ASSERT_TRUE(loader.unload());
    // The interim file moved into the settings store when the plug-in loaded.
    EXPECT_FALSE(QFile::exists(settingsFile()));
    EXPECT_EQ(QFileInfo(cRegistry::HivePath(HKEY_CURRENT_USER)).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    const QString key = "SOFTWARE\\Bivantrol\\Config\\Email Accounts\\";
    EXPECT_EQ(UnscramblePassword(regValue(key + "00000001", "POP3 Password").toString()), "nothing");
    EXPECT_EQ(regValue(key + "00000002", "POP3 Password").toString(), "");
    EXPECT_EQ(regValue(key + "00000001", "Security").toInt(), 2);
}

TEST(MailPlugin, AnEmptyMailboxSaysSo) {
    DovecotServer server;
    server.addUser("empty", "nothing");
    ASSERT_TRUE(server.start()) << server.error().toStdString();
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

void fillField(QWidget* d, const char* name, const QString& text) {
    auto* e = d->findChild<QLineEdit*>(name);
    ASSERT_TRUE(e) << name;
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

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
            d->findChild<QTabWidget*>("tabConfig")->setCurrentIndex(1);
            QTest::mouseClick(d->findChild<QPushButton*>("cmdNew"), Qt::LeftButton);
            fillField(d, "txtName", "Alice");
            fillField(d, "txtServer", "127.0.0.1");
            fillField(d, "txtUser", "alice");
            fillField(d, "txtPassword", "secret");
            fillField(d, "txtPort", QString::number(server.plainPort()));
            auto* save = d->findChild<QCheckBox*>("chkSavePassword");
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
        script.answer("OK");
        mail->CheckMail();
        script.then([&](QWidget* d) { closeList(d, &rows); });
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
    script.answer("&Yes");
    int rows = 0;
    script.then([&](QWidget* d) { closeList(d, &rows); });
    mail->ViewMail();
    EXPECT_TRUE(script.done()) << script.seen.join("\n").toStdString();
    EXPECT_EQ(script.seen, QStringList{"BivMailEx|You have no mails. Check POP3 mail server now ?"});
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(mail->IsBusy());
}

} // namespace
