// The accounts and options in the settings store: the layout other copies of the
// program read, the move from the interim file, and the first-start import.
#include "encode/mmEncrypt.h"
#include "mRegistry.h"
#include "registry/cRegistry.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using biv::test::writeFile;

// Reads one value through a fresh cRegistry set to the given hive, section key and value name. The
// default "<missing>" means an absent value compares unequal to every expected value these tests
// use. When type is given, it receives the value type that cRegistry reports after the read.
QVariant value(quint32 hive, const QString& key, const QString& name, qint32* type = nullptr) {
    cRegistry reg;
    reg.SetClassKey(hive);
    reg.SetSectionKey(key);
    reg.SetValueKey(name);
    reg.SetDefault(QStringLiteral("<missing>"));
    const QVariant v = reg.Value();
    if (type)
        *type = reg.ValueType();
    return v;
}

// Only the section key is set, with no value name, so this answers whether the key itself exists.
// The renumbering and import checks use it.
bool keyExists(quint32 hive, const QString& key) {
    cRegistry reg;
    reg.SetClassKey(hive);
    reg.SetSectionKey(key);
    return reg.KeyExists();
}

// The server and user are derived from the name: "Work" gives server "pop.Work.example" and user
// "work". The password goes through ScramblePassword, so the account holds it in the scrambled
// form the store keeps. The port defaults to 110.
cPop3Account account(const QString& name, const QString& password, bool save, quint16 port = 110) {
    cPop3Account a;
    a.Name = name;
    a.Server = "pop." + name + ".example";
    a.User = name.toLower();
    a.Password = ScramblePassword(password);
    a.SavePassword = save;
    a.Port = port;
    return a;
}

TEST(MailRegistry, WritesTheLayoutAndReadsItBack) {
    MailSettings s;
    s.HeadOnly = false;
    s.Pop3WaitTime = 45;
    s.SoundFile = "/sounds/new.wav";
    QList<cPop3Account> accounts{account("Work", "p1", true, 995), account("Home", "p2", false),
                                 account("Old", "p3", true)};
    // Only the first account gets TLS and port 995, so the ToText comparison further down covers a
    // security setting and a port that differ from the defaults.
    accounts[0].Security = Pop3Security::Tls;
    mRegistry::SaveSettings(s, accounts);

    const QString key = "SOFTWARE\\Bivantrol\\Config\\Email Accounts";
    qint32 type = 0;
    // Account Number equals the list size, 3, and the test also pins its type to REG_DWORD.
    EXPECT_EQ(value(HKEY_CURRENT_USER, key, "Account Number", &type), QVariant(3));
    EXPECT_EQ(type, REG_DWORD);
    // A false HeadOnly is stored as the integer 0.
    EXPECT_EQ(value(HKEY_CURRENT_USER, key, "Head Only"), QVariant(0));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key, "Wait Time"), QVariant(45));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key, "Sound File"), QVariant("/sounds/new.wav"));
    // Each account subkey is its one-based position, zero-padded to eight digits: the first
    // account is 00000001, the second 00000002.
    const QString first = key + "\\00000001";
    EXPECT_EQ(value(HKEY_CURRENT_USER, first, "Account Name", &type), QVariant("Work"));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(value(HKEY_CURRENT_USER, first, "POP3 Server"), QVariant("pop.Work.example"));
    EXPECT_EQ(value(HKEY_CURRENT_USER, first, "POP3 User Name"), QVariant("work"));
    EXPECT_EQ(value(HKEY_CURRENT_USER, first, "POP3 Port", &type), QVariant(995));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value(HKEY_CURRENT_USER, first, "Save Password"), QVariant(1));
    // The password is stored only scrambled, and only where the save flag asks for it.
    const QString stored = value(HKEY_CURRENT_USER, first, "POP3 Password").toString();
    // The stored text must differ from the plain password yet unscramble back to it exactly.
    EXPECT_NE(stored, "p1");
    EXPECT_EQ(UnscramblePassword(stored), "p1");
    EXPECT_FALSE(QFile(cRegistry::HivePath(HKEY_CURRENT_USER)).readAll().contains("p1"));
    // Home was saved with SavePassword false, so its password value exists but is empty, and its
    // flag is stored as 0.
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000002", "POP3 Password"), QVariant(""));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000002", "Save Password"), QVariant(0));
    // The user's hive is private; the machine's, readable by all, holds no password.
    EXPECT_EQ(QFileInfo(cRegistry::HivePath(HKEY_CURRENT_USER)).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    // The machine hive gets the same account subkeys, but its password is empty even for Work,
    // whose save flag is set.
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, first, "Account Name"), QVariant("Work"));
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, first, "POP3 Password"), QVariant(""));

    MailSettings back;
    QList<cPop3Account> backAccounts;
    // ReadSettings returns true when the mail key exists in that hive. The last argument is the
    // sound file to use when none is stored; it is not used here because one was saved.
    ASSERT_TRUE(mRegistry::ReadSettings(HKEY_CURRENT_USER, back, backAccounts, "default.wav"));
    EXPECT_FALSE(back.HeadOnly);
    EXPECT_EQ(back.Pop3WaitTime, 45);
    EXPECT_EQ(back.SoundFile, "/sounds/new.wav");
    ASSERT_EQ(backAccounts.size(), 3);
    // ToText serves as a whole-account comparison, so server, user, port, flags and security must
    // all survive the round trip.
    EXPECT_EQ(backAccounts[0].ToText(), accounts[0].ToText());
    EXPECT_EQ(UnscramblePassword(backAccounts[0].Password), "p1");
    EXPECT_EQ(backAccounts[1].Password, "") << "an unsaved password is not read back";

    // Removing the second account renumbers the rest and drops the last key.
    accounts.removeAt(1);
    // The shorter list moves Old from 00000003 to 00000002. The test expects 00000003 to be
    // deleted in both hives, not merely left past the new count.
    mRegistry::SaveSettings(s, accounts);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key + "\\00000001"));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000002", "Account Name"), QVariant("Old"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key + "\\00000003"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, key + "\\00000003"));
}

// Only the count and one account name are written, so every other setting must come back at its
// default: HeadOnly true, wait time 20, the sound file passed in, port 110 and SavePassword false.
TEST(MailRegistry, MissingValuesTakeTheirDefaultsAndTextsAreCleaned) {
    const QString key = mRegistry::MailKey();
    cRegistry reg;
    // No class key is set here, yet ReadSettings on HKEY_CURRENT_USER is expected to find these
    // values.
    reg.SetSectionKey(key);
    reg.SetValueKey("Account Number");
    reg.SetValueType(REG_DWORD);
    reg.SetValue(1);
    // AccountKey(1) names the first account's subkey under MailKey.
    reg.SetSectionKey(mRegistry::AccountKey(1));
    reg.SetValueKey("Account Name");
    reg.SetValueType(REG_SZ);
    // The name has blanks around it and a NUL followed by more text. The read is expected to cut
    // the name at the NUL and trim it, leaving "Box".
    reg.SetValue(QString("  Box ") + QChar(0) + "rest");

    MailSettings s;
    QList<cPop3Account> accounts;
    ASSERT_TRUE(mRegistry::ReadSettings(HKEY_CURRENT_USER, s, accounts, "/app/Email1.wav"));
    EXPECT_TRUE(s.HeadOnly);
    EXPECT_EQ(s.Pop3WaitTime, 20);
    EXPECT_EQ(s.SoundFile, "/app/Email1.wav");
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].Name, "Box");
    // No port is stored, so EffectivePort falls back to 110.
    EXPECT_EQ(accounts[0].EffectivePort(), 110);
    EXPECT_FALSE(accounts[0].SavePassword);

    // A hive without the key reads as nothing at all.
    EXPECT_FALSE(mRegistry::ReadSettings(HKEY_LOCAL_MACHINE, s, accounts, "x"));
    // The list held one account from the read above, so ReadSettings must also empty its output
    // when it returns false.
    EXPECT_TRUE(accounts.isEmpty());
}

// The interim JSON file holds the options at the top level and one object per account in
// "Accounts". Migration writes them into the store and deletes the file. A Security value of 2 is
// read back as Pop3Security::Tls.
TEST(MailRegistry, TheInterimFileMovesIntoTheStoreOnce) {
    const QJsonObject saved{{"Account Name", "Alice"},
                            {"POP3 Server", "pop.example"},
                            {"POP3 User Name", "alice"},
                            {"POP3 Password", ScramblePassword("secret")},
                            {"POP3 Port", 995},
                            {"Save Password", 1},
                            {"Security", 2}};
    const QJsonObject unsaved{{"Account Name", "Bob"},
                              {"POP3 Server", "pop.example"},
                              {"POP3 User Name", "bob"},
                              {"Save Password", 0}};
    // The array order becomes the subkey order: Alice is 00000001 and Bob is 00000002.
    const QJsonObject root{{"Head Only", 0}, {"Wait Time", 7}, {"Accounts", QJsonArray{saved, unsaved}}};
    const QString file = mRegistry::InterimFile();
    ASSERT_TRUE(writeFile(file, QJsonDocument(root).toJson()));

    // MigrateInterimFile returns true when it moved settings, and the file is gone afterwards.
    EXPECT_TRUE(mRegistry::MigrateInterimFile("/app/Email1.wav"));
    EXPECT_FALSE(QFile::exists(file));
    MailSettings s;
    QList<cPop3Account> accounts;
    ASSERT_TRUE(mRegistry::ReadSettings(HKEY_CURRENT_USER, s, accounts, "/app/Email1.wav"));
    EXPECT_FALSE(s.HeadOnly);
    EXPECT_EQ(s.Pop3WaitTime, 7);
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].Name, "Alice");
    EXPECT_EQ(accounts[0].Port, 995);
    EXPECT_EQ(accounts[0].Security, Pop3Security::Tls);
    EXPECT_EQ(UnscramblePassword(accounts[0].Password), "secret");
    EXPECT_EQ(accounts[1].User, "bob");

    // A copy that turns up again later is stale: removed, the store left as it is.
    ASSERT_TRUE(writeFile(file, QJsonDocument(QJsonObject{{"Accounts", QJsonArray{}}}).toJson()));
    EXPECT_FALSE(mRegistry::MigrateInterimFile("/app/Email1.wav"));
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(mRegistry::ReadSettings(HKEY_CURRENT_USER, s, accounts, "/app/Email1.wav"));
    EXPECT_EQ(accounts.size(), 2);
}

// A file that does not parse is left on disk, so its settings are not lost. No mail key is created
// for it.
TEST(MailRegistry, AnUnreadableInterimFileIsKept) {
    const QString file = mRegistry::InterimFile();
    ASSERT_TRUE(writeFile(file, "{ not json"));
    EXPECT_FALSE(mRegistry::MigrateInterimFile("x"));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(mRegistry::HasMailKey(HKEY_CURRENT_USER));
}

// The profile list points at one relative profile. Its prefs hold five servers: server1 has type
// none, server3 is imap, and server2, server4 and server10 are pop3. Only the three pop3 servers
// are expected to be found.
TEST(MailRegistry, AFirstStartTakesOverTheMailProgramsPop3Accounts) {
    const QString tb = QDir::homePath() + "/.thunderbird";
    ASSERT_TRUE(writeFile(tb + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n"
                                                "Default=1\n\n[General]\nStartWithLastProfile=1\n"));
    ASSERT_TRUE(writeFile(tb + "/abc.default/prefs.js",
                          "user_pref(\"mail.server.server1.type\", \"none\");\n"
                          "user_pref(\"mail.server.server2.hostname\", \"pop.one.example\");\n"
                          "user_pref(\"mail.server.server2.name\", \"One\");\n"
                          "user_pref(\"mail.server.server2.type\", \"pop3\");\n"
                          "user_pref(\"mail.server.server2.userName\", \"u1\");\n"
                          "user_pref(\"mail.server.server3.hostname\", \"imap.example\");\n"
                          "user_pref(\"mail.server.server3.type\", \"imap\");\n"
                          "user_pref(\"mail.server.server4.hostname\", \"pop.two.example\");\n"
                          "user_pref(\"mail.server.server4.name\", \"Two\");\n"
                          "user_pref(\"mail.server.server4.port\", 995);\n"
                          "user_pref(\"mail.server.server4.type\", \"pop3\");\n"
                          "user_pref(\"mail.server.server4.userName\", \"u2\");\n"
                          "user_pref(\"mail.server.server10.hostname\", \"pop.three.example\");\n"
                          "user_pref(\"mail.server.server10.name\", \"Three\");\n"
                          "user_pref(\"mail.server.server10.type\", \"pop3\");\n"));
    const auto found = mRegistry::SystemMailAccounts();
    ASSERT_EQ(found.size(), 3);
    // ImportAccounts returns the number of accounts it wrote, here 3.
    EXPECT_EQ(mRegistry::ImportAccounts(found, "/app/Email1.wav"), 3);

    const QString key = mRegistry::MailKey();
    EXPECT_EQ(value(HKEY_CURRENT_USER, key, "Account Number"), QVariant(3));
    // Along with the accounts, the import also writes Check Time 30 and Manual Checking 1 under
    // the mail key.
    EXPECT_EQ(value(HKEY_CURRENT_USER, key, "Check Time"), QVariant(30));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key, "Manual Checking"), QVariant(1));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000001", "POP3 Server"), QVariant("pop.one.example"));
    // server2 has no port line, so 110 is stored; server4 keeps its 995.
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000001", "POP3 Port"), QVariant(110));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000002", "POP3 Port"), QVariant(995));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000003", "Account Name"), QVariant("Three"));
    // No password is taken over: the value is empty and the save flag is 0.
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000003", "POP3 Password"), QVariant(""));
    EXPECT_EQ(value(HKEY_CURRENT_USER, key + "\\00000003", "Save Password"), QVariant(0));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key + "\\00000004"));
}

} // namespace
