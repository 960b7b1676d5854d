/*
 * Exercises cRegistry end to end against real hive files. Each test builds a configured object
 * through at(), writes with SetValue, reads back with Value and ValueType, and, where the stored
 * form matters, parses the user hive JSON directly through userHiveAt. The tests take their
 * folders from TestHome::current() and set or clear BIVANTROL_REGISTRY_DIR themselves. The last
 * two tests start the writer program named by REGISTRY_WRITER and kill it, then check that the
 * lock and temporary files it leaves behind neither block nor damage later reads and writes.
 */
#include "registry/cRegistry.h"

#include "testsupport/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

using biv::test::readFile;
using biv::test::TestHome;
using biv::test::writeFile;

namespace {

// Returns a registry object aimed at one value. The type defaults to REG_SZ. Callers that only
// read pass REG_NONE, because a successful read overwrites ValueType with the stored type anyway.
cRegistry at(quint32 hive, const QString& section, const QString& name, qint32 type = REG_SZ) {
    cRegistry r;
    r.SetClassKey(hive);
    r.SetSectionKey(section);
    r.SetValueKey(name);
    r.SetValueType(type);
    return r;
}

// The JSON object at a path of names in the user hive file.
QJsonObject userHiveAt(const QStringList& path) {
    // Hive layout as the tests see it: each key segment is an object under "keys", and each value
    // is a {type, data} object under "values". A name that is missing yields an empty object, so a
    // wrong path gives an empty result rather than an error, and the comparisons made on it then
    // fail.
    QJsonObject o = QJsonDocument::fromJson(readFile(cRegistry::HivePath(HKEY_CURRENT_USER))).object();
    for (const QString& name : path)
        o = o.value(name).toObject();
    return o;
}

// This backslash path is stored as the nested keys SOFTWARE, Bivantrol and Config, as the
// userHiveAt path in WritesAndReadsEveryType shows.
const QString kSection = QStringLiteral("SOFTWARE\\Bivantrol\\Config");

} // namespace

// At the start, TestHome's registry folder holds both hives. Once the variable is cleared, the
// user hive falls back under the config folder, while the machine hive goes to its fixed system
// path.
TEST(Registry, HivesLiveInTheRegistryFolder) {
    const QString dir = TestHome::current()->registryDir();
    EXPECT_EQ(cRegistry::HivePath(HKEY_CURRENT_USER), dir + "/user.json");
    EXPECT_EQ(cRegistry::HivePath(HKEY_LOCAL_MACHINE), dir + "/machine.json");
    qunsetenv("BIVANTROL_REGISTRY_DIR");
    EXPECT_EQ(cRegistry::HivePath(HKEY_CURRENT_USER),
              TestHome::current()->configDir() + "/bivantrol/user.json");
    EXPECT_EQ(cRegistry::HivePath(HKEY_LOCAL_MACHINE), "/etc/xdg/bivantrol/machine.json");
}

// Table-driven round trip. Each case writes with one type, then reads with REG_NONE and the
// default "missing", so a write that stored nothing shows up as "missing".
TEST(Registry, WritesAndReadsEveryType) {
    // Gives the expansion case a known variable, so that %BIV_REG_TEST%\bin must read back as
    // /opt/x\bin.
    qputenv("BIV_REG_TEST", "/opt/x");
    struct Case {
        const char* what;
        qint32 writeType;
        QVariant written;
        const char* storedType;
        QVariant read;
        qint32 readType;
    };
    const QByteArray bytes36 =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                            "fffe0080");
    // Checks the table data itself: the first hex literal gives 32 bytes and the second gives 4.
    ASSERT_EQ(bytes36.size(), 36);
    // Text with an inner NUL, to check that REG_SZ keeps everything after the first NUL.
    const QString withNul = QStringLiteral("one") + QChar(0) + QStringLiteral("two");
    // The stored type can differ from the requested one. REG_SZ text that contains a %NAME% pair
    // is stored as REG_EXPAND_SZ, even if the variable is unknown. REG_EXPAND_SZ text with only a
    // lone % or with %% is stored as REG_SZ. DWORDs fold to signed 32 bits, so 0xFFFFFFFFu reads
    // back as -1, and REG_DWORD_BIG_ENDIAN writes a plain REG_DWORD.
    const Case cases[] = {
        {"plain text", REG_SZ, QString("Tahoma"), "REG_SZ", QString("Tahoma"), REG_SZ},
        {"variable name between percent signs", REG_SZ, QString("%BIV_REG_TEST%\\bin"), "REG_EXPAND_SZ",
         QString("/opt/x\\bin"), REG_EXPAND_SZ},
        {"unknown variable stays", REG_SZ, QString("%BIV_NO_SUCH%"), "REG_EXPAND_SZ",
         QString("%BIV_NO_SUCH%"), REG_EXPAND_SZ},
        {"single percent with type 2", REG_EXPAND_SZ, QString("50% off"), "REG_SZ", QString("50% off"),
         REG_SZ},
        {"adjacent percent signs", REG_EXPAND_SZ, QString("100%%"), "REG_SZ", QString("100%%"), REG_SZ},
        {"inner NUL kept", REG_SZ, withNul, "REG_SZ", withNul, REG_SZ},
        {"number as text", REG_SZ, 42, "REG_SZ", QString("42"), REG_SZ},
        {"36 bytes", REG_BINARY, bytes36, "REG_BINARY", bytes36, REG_BINARY},
        {"number", REG_DWORD, 0xFFFFFF, "REG_DWORD", 0xFFFFFF, REG_DWORD},
        {"minus one", REG_DWORD, -1, "REG_DWORD", -1, REG_DWORD},
        {"unsigned all ones", REG_DWORD, 0xFFFFFFFFu, "REG_DWORD", -1, REG_DWORD},
        {"16-bit number", REG_DWORD, QVariant::fromValue<qint16>(-2), "REG_DWORD", -2, REG_DWORD},
        {"big-endian type writes a plain number", REG_DWORD_BIG_ENDIAN, 7, "REG_DWORD", 7, REG_DWORD},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own value name (V0, V1, ...), so no case reads another case's data.
        const QString name = QStringLiteral("V%1").arg(n++);
        cRegistry w = at(HKEY_CURRENT_USER, kSection, name, c.writeType);
        w.SetValue(c.written);
        cRegistry r = at(HKEY_CURRENT_USER, kSection, name, REG_NONE);
        r.SetDefault(QString("missing"));
        EXPECT_EQ(r.Value(), c.read);
        EXPECT_EQ(r.ValueType(), c.readType);
        // Checks the type name actually written into the file, which is the one that can differ
        // from the type the writer asked for.
        const QJsonObject entry =
            userHiveAt({"keys", "SOFTWARE", "keys", "Bivantrol", "keys", "Config", "values", name});
        EXPECT_EQ(entry["type"].toString(), QString(c.storedType));
    }
}

// A miss returns the default exactly as given, even when it is a number for a text value.
// ValueType stays as it was set, since only a successful read changes it. Three misses are
// checked: before anything is written, a key without the value, and an unknown hive number.
TEST(Registry, MissingValuesGiveTheDefaultUnchanged) {
    cRegistry r = at(HKEY_CURRENT_USER, kSection, "FontName", REG_SZ);
    r.SetDefault(8); // a number default for a text value
    EXPECT_EQ(r.Value(), QVariant(8));
    EXPECT_EQ(r.ValueType(), REG_SZ);

    at(HKEY_CURRENT_USER, kSection, "Other", REG_SZ).SetValue(QString("x"));
    EXPECT_EQ(r.Value(), QVariant(8)); // key exists, value does not
    r.SetClassKey(0x80000005u);        // a hive this platform does not have
    EXPECT_EQ(r.Value(), QVariant(8));
}

// After 9 is stored, every mismatched pair of type and value must leave 9 in place and raise
// nothing. The pairs are: text or bytes or a fraction for REG_DWORD, a number beyond 32 bits (1 <<
// 40), text for REG_BINARY or REG_MULTI_SZ, and any write with REG_NONE.
TEST(Registry, ValuesOfTheWrongKindWriteNothing) {
    cRegistry r = at(HKEY_CURRENT_USER, kSection, "FontSize", REG_DWORD);
    r.SetValue(9);
    const struct {
        qint32 type;
        QVariant value;
    } wrong[] = {{REG_DWORD, QString("12")},
                 {REG_DWORD, QByteArray("\x0c")},
                 {REG_DWORD, 3.5},
                 {REG_DWORD, qint64(1) << 40},
                 {REG_BINARY, QString("ab")},
                 {REG_MULTI_SZ, QString("a")},
                 {REG_NONE, 1}};
    for (const auto& w : wrong) {
        r.SetValueType(w.type);
        EXPECT_NO_THROW(r.SetValue(w.value));
        // The read runs with ValueType set to the mismatched type and still returns the stored 9,
        // so reads do not filter by ValueType.
        EXPECT_EQ(r.Value(), QVariant(9)) << w.value.toString().toStdString();
    }
}

// Lookup ignores case and a trailing backslash. A write through differently cased names updates
// the existing entry, so the file keeps a single value named LFolder under the keys Software,
// Bivantrol and Panels as first cased.
TEST(Registry, NamesMatchWithoutCaseAndKeepTheirCase) {
    at(HKEY_CURRENT_USER, "Software\\Bivantrol\\Panels", "LFolder").SetValue(QString("/home"));
    cRegistry r = at(HKEY_CURRENT_USER, "SOFTWARE\\BIVANTROL\\panels\\", "lfolder");
    EXPECT_EQ(r.Value(), QVariant(QString("/home")));
    r.SetValue(QString("/tmp"));
    const QJsonObject values =
        userHiveAt({"keys", "Software", "keys", "Bivantrol", "keys", "Panels", "values"});
    EXPECT_EQ(values.keys(), QStringList{"LFolder"});
    EXPECT_EQ(values.value("LFolder").toObject().value("data").toString(), "/tmp");
}

// KeyExists answers per hive. SetValue creates the key path even when it rejects the value.
// DeleteKey raises cRegistryError for a key that has subkeys or that is missing, and returns true
// when it succeeds.
TEST(Registry, KeysExistPerHiveAndDeleteOnlyWithoutSubkeys) {
    cRegistry r = at(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bivantrol\\Config\\Email Accounts\\00000001", "POP3 Port",
                     REG_DWORD);
    r.SetValue(110);
    EXPECT_TRUE(r.KeyExists());
    r.SetClassKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(r.KeyExists()); // only under the other hive

    // A write of nothing still creates the key.
    cRegistry empty = at(HKEY_CURRENT_USER, "SOFTWARE\\Bivantrol\\Windows", "Left", REG_DWORD);
    empty.SetValue(QString("not a number"));
    EXPECT_TRUE(empty.KeyExists());

    cRegistry parent = at(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bivantrol\\Config\\Email Accounts", "");
    try {
        parent.DeleteKey();
        FAIL() << "a key with subkeys was deleted";
    } catch (const cRegistryError& e) {
        EXPECT_EQ(e.Number(), 26001);
        // The hive appears in its signed 32-bit form: HKEY_LOCAL_MACHINE, 0x80000002, prints as
        // -2147483646.
        EXPECT_EQ(e.Description(), "Failed to delete registry Key: '-2147483646',Section: "
                                   "'SOFTWARE\\Bivantrol\\Config\\Email Accounts");
        // Source is the running program's base name followed by ".cRegistry".
        EXPECT_EQ(e.Source(),
                  QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".cRegistry");
    }
    r.SetClassKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(r.DeleteKey());
    EXPECT_FALSE(r.KeyExists());
    EXPECT_TRUE(parent.KeyExists());
    // Deleting a key that is already gone raises rather than returning false.
    EXPECT_THROW(r.DeleteKey(), cRegistryError); // gone now
    // The parent no longer has a subkey, so deleting it now succeeds.
    EXPECT_TRUE(parent.DeleteKey());
}

// Two write failures: a folder that cannot be created, and a hive path that is a directory. Both
// raise cRegistryError. The message names the hive, key and value name but never the data, and a
// hive that cannot be read is neither overwritten nor renamed to .corrupt.
TEST(Registry, WriteFailureNamesThePlaceButNeverTheValue) {
    // A registry folder below a plain file can never be created, whatever the user's rights.
    const QString blocker = TestHome::current()->work() + "/file";
    ASSERT_TRUE(writeFile(blocker, "x"));
    qputenv("BIVANTROL_REGISTRY_DIR", (blocker + "/reg").toLocal8Bit());
    cRegistry r =
        at(HKEY_CURRENT_USER, "SOFTWARE\\Bivantrol\\Config\\Email Accounts\\00000001", "POP3 Password");
    try {
        r.SetValue(QString("s3cr3t-pass"));
        FAIL() << "no error raised";
    } catch (const cRegistryError& e) {
        EXPECT_EQ(e.Number(), 26001);
        // -2147483647 is HKEY_CURRENT_USER, 0x80000001, read as a signed 32-bit number.
        EXPECT_EQ(e.Description(),
                  "Failed to set registry value Key: '-2147483647',Section: "
                  "'SOFTWARE\\Bivantrol\\Config\\Email Accounts\\00000001',Key: 'POP3 Password'");
        // what() carries the same text, and must hold no part of the secret.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains("s3cr3t"));
    }

    // A hive that exists but cannot be read is never replaced.
    qputenv("BIVANTROL_REGISTRY_DIR", TestHome::current()->registryDir().toLocal8Bit());
    // Creating a directory at the hive's own path gives a hive that exists but cannot be read as a
    // file.
    QDir().mkpath(cRegistry::HivePath(HKEY_CURRENT_USER));
    EXPECT_THROW(r.SetValue(QString("x")), cRegistryError);
    EXPECT_TRUE(QFileInfo(cRegistry::HivePath(HKEY_CURRENT_USER)).isDir());
    EXPECT_FALSE(QFileInfo::exists(cRegistry::HivePath(HKEY_CURRENT_USER) + ".corrupt"));
}

// A write creates the user hive with mode 0600. A hive that does not parse reads as missing and
// returns the default. The next write starts a fresh hive after keeping the broken bytes as
// <hive>.corrupt.
TEST(Registry, UserHiveIsPrivateAndBrokenHivesAreKeptAside) {
    at(HKEY_CURRENT_USER, kSection, "FontName").SetValue(QString("Arial"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(cRegistry::HivePath(HKEY_CURRENT_USER)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString path = cRegistry::HivePath(HKEY_CURRENT_USER);
    ASSERT_TRUE(writeFile(path, "{ \"keys\": { broken"));
    cRegistry r = at(HKEY_CURRENT_USER, kSection, "FontName");
    r.SetDefault(QString("Tahoma"));
    EXPECT_EQ(r.Value(), QVariant(QString("Tahoma")));
    r.SetValue(QString("Arial"));
    EXPECT_EQ(r.Value(), QVariant(QString("Arial")));
    EXPECT_EQ(readFile(path + ".corrupt"), QByteArray("{ \"keys\": { broken"));
}

// Hand-written data. REG_MULTI_SZ is a JSON array, read back with a NUL after each item.
// REG_DWORD_BIG_ENDIAN is read as a plain number. Type 11, given as a number with hex text, reads
// as bytes and keeps 11 as ValueType. REG_DWORD data that is not a number reads as missing.
TEST(Registry, ReadsHandWrittenTypes) {
    ASSERT_TRUE(writeFile(cRegistry::HivePath(HKEY_CURRENT_USER), R"({"keys":{"K":{"values":{
        "Multi":{"type":"REG_MULTI_SZ","data":["a","bc"]},
        "Big":{"type":"REG_DWORD_BIG_ENDIAN","data":258},
        "Q":{"type":11,"data":"0100000000000000"},
        "Bad":{"type":"REG_DWORD","data":"x"}}}}})"));
    cRegistry r = at(HKEY_CURRENT_USER, "K", "Multi");
    EXPECT_EQ(r.Value(), QVariant(QString("a") + QChar(0) + "bc" + QChar(0)));
    EXPECT_EQ(r.ValueType(), REG_MULTI_SZ);
    r.SetValueKey("Big");
    EXPECT_EQ(r.Value(), QVariant(258));
    EXPECT_EQ(r.ValueType(), REG_DWORD_BIG_ENDIAN);
    r.SetValueKey("Q");
    EXPECT_EQ(r.Value(), QVariant(QByteArray::fromHex("0100000000000000")));
    EXPECT_EQ(r.ValueType(), 11);
    r.SetValueKey("Bad");
    r.SetDefault(5);
    EXPECT_EQ(r.Value(), QVariant(5));
}

// Reads are not cached: once another process rewrites the hive, later Value() calls here return
// the new data. The loop waits for the writer's 16-byte payload, gives up after 30 s, and stops
// early if the writer exits.
TEST(Registry, ChangesByAnotherProcessAreSeen) {
    cRegistry r = at(HKEY_CURRENT_USER, "Test", "Payload", REG_BINARY);
    r.SetValue(QByteArray(4, 'a'));
    EXPECT_EQ(r.Value().toByteArray(), QByteArray(4, 'a'));
    QProcess writer;
    writer.start(REGISTRY_WRITER, {"16"});
    ASSERT_TRUE(writer.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Generous: on a loaded machine the writer can take seconds to start.
    while (r.Value().toByteArray().size() != 16 && t.elapsed() < 30000 &&
           writer.state() == QProcess::Running)
        QThread::msleep(5);
    // Remembers whether the writer was still running before the kill, so a failure message can
    // tell a timeout apart from a writer that ended on its own.
    const bool running = writer.state() == QProcess::Running;
    writer.kill();
    writer.waitForFinished();
    EXPECT_EQ(r.Value().toByteArray().size(), 16)
        << "writer " << (running ? "still running" : "ended early") << ": "
        << writer.readAllStandardError().toStdString();
    // A lock left by the killed writer does not block this process.
    r.SetValue(QByteArray(4, 'b'));
    EXPECT_EQ(r.Value().toByteArray(), QByteArray(4, 'b'));
    // Nor does one whose writer died before it could name itself in it.
    QFile empty(cRegistry::HivePath(HKEY_CURRENT_USER) + ".lock");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    r.SetValue(QByteArray(4, 'c'));
    EXPECT_EQ(r.Value().toByteArray(), QByteArray(4, 'c'));
}

// Each round starts a writer of large payloads, spins until its .tmp file holds data, and kills it
// with SIGKILL. After every kill, the hive must still parse and the value must be one whole write
// at full size.
TEST(Registry, AKillDuringAWriteLeavesThePreviousHiveReadable) {
    // 4 << 20 is 4194304 bytes per value.
    const int size = 4 << 20; // large enough that each write takes a while
    const QString hive = cRegistry::HivePath(HKEY_CURRENT_USER);
    const QByteArray tmp = QFile::encodeName(hive + ".tmp");
    cRegistry r = at(HKEY_CURRENT_USER, "Test", "Payload", REG_BINARY);
    r.SetValue(QByteArray(size, '\0'));

    // Keep killing writers until a few died with their update half done (their
    // temporary file left behind); the hive must parse and hold one whole value after
    // every kill.
    int caughtMidWrite = 0;
    // Stops after three kills caught mid-write or after 60 rounds, whichever comes first.
    for (int round = 0; round < 60 && caughtMidWrite < 3; ++round) {
        QProcess writer;
        writer.start(REGISTRY_WRITER, {QString::number(size)});
        ASSERT_TRUE(writer.waitForStarted());
        // Wait for the temporary file of a write in progress and kill the writer at once.
        struct stat st {};
        QElapsedTimer t;
        t.start();
        bool seen = false;
        // Spins without sleeping, so the kill follows the first sight of data in the temporary
        // file as closely as possible.
        while (t.elapsed() < 10000) {
            if (::stat(tmp.constData(), &st) == 0 && st.st_size > 0) {
                seen = true;
                break;
            }
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();
        ASSERT_TRUE(seen) << "the writer never started a write";
        // A .tmp file still present after the kill means that write never reached its rename. If
        // it is gone, the kill landed between writes.
        if (::stat(tmp.constData(), &st) == 0)
            ++caughtMidWrite; // it died between starting its temporary file and the rename

        QJsonParseError err{};
        QJsonDocument::fromJson(readFile(hive), &err);
        ASSERT_EQ(err.error, QJsonParseError::NoError) << "hive damaged in round " << round;
        const QByteArray v = r.Value().toByteArray();
        ASSERT_EQ(v.size(), size);
        // Each write fills the value with a single byte, so if every byte equals the first one,
        // the value came from one write only.
        EXPECT_EQ(v.count(v.at(0)), size) << "value mixes two writes";
    }
    // At least one kill must have landed mid-write, or the rounds proved nothing about interrupted
    // writes.
    EXPECT_GT(caughtMidWrite, 0);
    // The next write replaces the leftover temporary file and goes through.
    r.SetValue(QByteArray(8, 'z'));
    EXPECT_EQ(r.Value().toByteArray(), QByteArray(8, 'z'));
}
