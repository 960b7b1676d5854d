/*
 * Keeps the mail plug-in's options and POP3 accounts in a settings store: one key per hive holds
 * the options and the account count, and each account gets a numbered sub-key. Reads go through
 * read, readText and readNumber, which fall back to a caller's default when a value is missing,
 * refused or of the wrong type. Writes go through Writer, which stops after the first refused
 * write so callers check success once. ReadSettings and WriteSettings mirror each other.
 * MigrateInterimFile moves an older JSON file into the user's hive and confirms the move by
 * reading it back before deleting the file. The remaining functions import POP3 accounts from a
 * desktop mail program's profile and find the program that handles mailto links.
 */
#include "mRegistry.h"

#include "paths/mmFile.h"
#include "platform/Launcher.h"
#include "registry/cRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

// An empty CaFile gives an empty list without touching the file system; otherwise the list holds
// whatever QSslCertificate::fromPath loads from that path.
QList<QSslCertificate> MailSettings::CaCertificates() const {
    return CaFile.isEmpty() ? QList<QSslCertificate>{} : QSslCertificate::fromPath(CaFile);
}

namespace mRegistry {

namespace {

// These value names are shared by the hive reads and writes and by the JSON migration, so the
// interim file's keys and the hive's value names stay the same.
const QString kAccountNumber = QStringLiteral("Account Number");
const QString kHeadOnly = QStringLiteral("Head Only");
const QString kWaitTime = QStringLiteral("Wait Time");
const QString kSoundFile = QStringLiteral("Sound File");
const QString kCaFile = QStringLiteral("CA File");
const QString kScrambleKey = QStringLiteral("Scramble Key");
const QString kAccountName = QStringLiteral("Account Name");
const QString kServer = QStringLiteral("POP3 Server");
const QString kUser = QStringLiteral("POP3 User Name");
const QString kPassword = QStringLiteral("POP3 Password");
const QString kPort = QStringLiteral("POP3 Port");
const QString kSavePassword = QStringLiteral("Save Password");
const QString kSecurity = QStringLiteral("Security");

// Each call uses a fresh cRegistry. Any cRegistryError returns def, so a missing value and a
// refused read look the same to callers.
QVariant read(quint32 hive, const QString& key, const QString& name, qint32 type, const QVariant& def) {
    cRegistry reg;
    reg.SetClassKey(hive);
    reg.SetSectionKey(key);
    reg.SetValueKey(name);
    reg.SetValueType(type);
    reg.SetDefault(def);
    try {
        return reg.Value();
    } catch (const cRegistryError&) {
        return def;
    }
}

// A value that comes back as anything but a string yields def. A string result goes through
// TrimAtNull and then has its surrounding whitespace trimmed.
QString readText(quint32 hive, const QString& key, const QString& name, const QString& def = {}) {
    const QVariant v = read(hive, key, name, REG_SZ, def);
    if (v.metaType().id() != QMetaType::QString)
        return def;
    return TrimAtNull(v.toString()).trimmed();
}

// Only a QVariant holding an Int counts; any other type gives def.
qint32 readNumber(quint32 hive, const QString& key, const QString& name, qint32 def) {
    const QVariant v = read(hive, key, name, REG_DWORD, def);
    return v.metaType().id() == QMetaType::Int ? v.toInt() : def;
}

// Gathers the writes for one hive. ok() is true only if every write so far succeeded; after the
// first failure, later writes are skipped.
class Writer {
public:
    explicit Writer(quint32 hive) : m_hive(hive) {}
    void text(const QString& key, const QString& name, const QString& value, qint32 type = REG_SZ) {
        put(key, name, type, value);
    }
    void number(const QString& key, const QString& name, qint32 value) { put(key, name, REG_DWORD, value); }
    bool ok() const { return m_ok; }

private:
    void put(const QString& key, const QString& name, qint32 type, const QVariant& value) {
        if (!m_ok)
            return; // a hive that refused one write refuses the rest; do not retry each
        cRegistry reg;
        reg.SetClassKey(m_hive);
        reg.SetSectionKey(key);
        reg.SetValueKey(name);
        reg.SetValueType(type);
        try {
            reg.SetValue(value);
        } catch (const cRegistryError&) {
            m_ok = false;
        }
    }
    quint32 m_hive;
    bool m_ok = true;
};

// Reports whether the key exists in the given hive, without reading any of its values.
bool keyExists(quint32 hive, const QString& key) {
    cRegistry reg;
    reg.SetClassKey(hive);
    reg.SetSectionKey(key);
    return reg.KeyExists();
}

// Maps 1 to StartTls and 2 to Tls. Every other number, including negatives and values missing from
// the hive (read as 0), maps to Plain.
Pop3Security securityOf(int n) {
    return n == 1 ? Pop3Security::StartTls : n == 2 ? Pop3Security::Tls : Pop3Security::Plain;
}

} // namespace

QString MailKey() {
    return QStringLiteral("SOFTWARE\\Bivantrol\\Config\\Email Accounts");
}

// For example, n = 12 gives the mail key plus "\00000012". The width of 8 is a minimum, so a
// larger n just gets more digits.
QString AccountKey(int n) {
    return MailKey() + QLatin1Char('\\') + QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

bool HasMailKey(quint32 hive) {
    return keyExists(hive, MailKey());
}

// Clears accounts and resets every option except MailClientPath, which is not stored in the hive.
// When the mail key is absent, the caller gets defaults with defaultSound as the sound file.
bool ReadSettings(quint32 hive, MailSettings& s, QList<cPop3Account>& accounts, const QString& defaultSound) {
    accounts.clear();
    const QString mailClient = s.MailClientPath;
    s = MailSettings();
    s.MailClientPath = mailClient;
    s.SoundFile = defaultSound;
    if (!HasMailKey(hive))
        return false;
    const QString key = MailKey();
    const int count = readNumber(hive, key, kAccountNumber, 0);
    s.HeadOnly = readNumber(hive, key, kHeadOnly, 1) != 0;
    const int wait = readNumber(hive, key, kWaitTime, 20);
    // A stored wait of 0 or less becomes 20, so Pop3WaitTime is always positive.
    s.Pop3WaitTime = wait > 0 ? wait : 20;
    s.SoundFile = readText(hive, key, kSoundFile, defaultSound);
    s.CaFile = readText(hive, key, kCaFile);
    s.ScrambleKey = readText(hive, key, kScrambleKey);
    // The count is capped at 9999, and a negative count reads no accounts. A missing sub-key still
    // yields an account with empty texts and port 110.
    for (int n = 1; n <= count && n <= 9999; ++n) {
        const QString k = AccountKey(n);
        cPop3Account a;
        a.Name = readText(hive, k, kAccountName);
        a.Server = readText(hive, k, kServer);
        a.User = readText(hive, k, kUser);
        a.Password = readText(hive, k, kPassword);
        const qint32 port = readNumber(hive, k, kPort, 110);
        // Out-of-range ports become 0. For example, 70000 or -1 give 0, while a missing value
        // gives the default 110.
        a.Port = port > 0 && port <= 65535 ? quint16(port) : 0;
        a.SavePassword = readNumber(hive, k, kSavePassword, 0) != 0;
        a.Security = securityOf(readNumber(hive, k, kSecurity, 0));
        // A password is loaded only when the save flag is set, so a password left in the hive
        // without the flag is never used.
        if (!a.SavePassword)
            a.Password.clear();
        accounts.append(a);
    }
    return true;
}

// Writes the options first, then accounts 1..size, and deletes leftover account sub-keys only
// after every write has succeeded.
bool WriteSettings(quint32 hive, const MailSettings& s, const QList<cPop3Account>& accounts) {
    Writer w(hive);
    const QString key = MailKey();
    w.number(key, kAccountNumber, qint32(accounts.size()));
    w.number(key, kHeadOnly, s.HeadOnly ? 1 : 0);
    w.number(key, kWaitTime, s.Pop3WaitTime);
    w.text(key, kSoundFile, s.SoundFile, REG_EXPAND_SZ);
    // An empty CaFile writes nothing, so any value already stored stays as it was.
    if (!s.CaFile.isEmpty())
        w.text(key, kCaFile, s.CaFile);
    // The machine's hive never names one; a key that was dropped is blanked.
    if (hive != HKEY_LOCAL_MACHINE &&
        (!s.ScrambleKey.isEmpty() || !readText(hive, key, kScrambleKey).isEmpty()))
        w.text(key, kScrambleKey, s.ScrambleKey);
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const cPop3Account& a = accounts[i];
        // Account i goes to sub-key i+1, so the sub-keys 1..size match the count written above.
        const QString k = AccountKey(int(i + 1));
        w.text(k, kAccountName, a.Name);
        w.text(k, kServer, a.Server);
        w.text(k, kUser, a.User);
        // The machine's hive is readable by every user: no password goes there.
        const bool keep = a.SavePassword && hive != HKEY_LOCAL_MACHINE;
        w.text(k, kPassword, keep ? a.Password : QString());
        // A port of 0 is written as a.EffectivePort() instead, so the hive never holds 0 for a
        // port.
        w.number(k, kPort, a.Port ? a.Port : a.EffectivePort());
        w.number(k, kSavePassword, a.SavePassword ? 1 : 0);
        w.number(k, kSecurity, static_cast<int>(a.Security));
    }
    // On a refused write, the function returns before deleting anything, so extra account sub-keys
    // are kept.
    if (!w.ok())
        return false;
    // Deletes sub-keys one after another, starting just past the count, until one is missing. For
    // example, with 2 accounts and keys 3, 4 and 6 present, it deletes 3 and 4, stops at 5, and
    // leaves 6 alone.
    for (int n = int(accounts.size()) + 1; keyExists(hive, AccountKey(n)); ++n) {
        cRegistry reg;
        reg.SetClassKey(hive);
        reg.SetSectionKey(AccountKey(n));
        try {
            reg.DeleteKey();
        } catch (const cRegistryError&) {
            return false;
        }
    }
    return true;
}

// Both results are ignored; a refused write to the machine's hive does not affect the user's hive.
void SaveSettings(const MailSettings& s, const QList<cPop3Account>& accounts) {
    WriteSettings(HKEY_CURRENT_USER, s, accounts);
    WriteSettings(HKEY_LOCAL_MACHINE, s, accounts);
}

QString InterimFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/bivantrol/mail-accounts.json");
}

// The steps run in this order: check the file exists, drop it if stale, parse, write the user's
// hive, read back, write the machine's hive, and finally remove the file.
bool MigrateInterimFile(const QString& defaultSound) {
    const QString path = InterimFile();
    QFile f(path);
    if (!f.exists())
        return false;
    // If the user's hive already has the mail key, the file is deleted and the function returns
    // false, so nothing in the hive is overwritten.
    if (HasMailKey(HKEY_CURRENT_USER)) {
        // The accounts moved already; this copy only keeps old passwords around.
        f.remove();
        return false;
    }
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    f.close();
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false; // left in place for the user: nothing is lost
    const QJsonObject root = doc.object();
    MailSettings s;
    s.SoundFile = defaultSound;
    s.HeadOnly = root.value(QStringLiteral("Head Only")).toInt(1) != 0;
    // A missing wait gives 20, and 0 or a negative value gives 1.
    s.Pop3WaitTime = qMax(1, root.value(QStringLiteral("Wait Time")).toInt(20));
    s.CaFile = root.value(kCaFile).toString();
    s.ScrambleKey = root.value(kScrambleKey).toString();
    QList<cPop3Account> accounts;
    for (const QJsonValue& v : root.value(QStringLiteral("Accounts")).toArray()) {
        const QJsonObject o = v.toObject();
        cPop3Account a;
        a.Name = o.value(kAccountName).toString().trimmed();
        a.Server = o.value(kServer).toString().trimmed();
        a.User = o.value(kUser).toString().trimmed();
        // The password is taken as stored and, unlike the other texts, is not trimmed.
        a.Password = o.value(kPassword).toString();
        const int port = o.value(kPort).toInt(0);
        a.Port = port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
        a.SavePassword = o.value(kSavePassword).toInt(0) != 0;
        a.Security = securityOf(o.value(kSecurity).toInt(0));
        accounts.append(a);
    }
    if (!WriteSettings(HKEY_CURRENT_USER, s, accounts))
        return false;
    // Only what reads back whole replaces the file.
    MailSettings back;
    QList<cPop3Account> backAccounts;
    // The read-back check compares only the number of accounts. A failure returns false and leaves
    // the file in place.
    if (!ReadSettings(HKEY_CURRENT_USER, back, backAccounts, defaultSound) ||
        backAccounts.size() != accounts.size())
        return false;
    // The machine's hive write result is ignored; once the user's hive has been confirmed, the
    // file is removed either way.
    WriteSettings(HKEY_LOCAL_MACHINE, s, accounts);
    QFile::remove(path);
    return true;
}

// Chooses a profile from profiles.ini. A group whose name starts with "Install" and has a Default
// always replaces the choice. Otherwise, the first group with a path wins if it is marked
// Default=1 or its name does not start with "Profile", with "Profile0" as the last fallback. A
// path is relative to base unless IsRelative is present and 0.
QList<ImportedAccount> SystemMailAccounts() {
    // Thunderbird: the default profile of profiles.ini, its prefs.js.
    const QString base = QDir::homePath() + QStringLiteral("/.thunderbird");
    QSettings ini(base + QStringLiteral("/profiles.ini"), QSettings::IniFormat);
    QString profile;
    for (const QString& group : ini.childGroups()) {
        ini.beginGroup(group);
        const QString p = ini.value(QStringLiteral("Path")).toString();
        const bool relative = ini.value(QStringLiteral("IsRelative"), 1).toInt() != 0;
        const QString full = p.isEmpty() ? QString() : relative ? base + QLatin1Char('/') + p : p;
        if (group.startsWith(QLatin1String("Install")) &&
            !ini.value(QStringLiteral("Default")).toString().isEmpty())
            profile = base + QLatin1Char('/') + ini.value(QStringLiteral("Default")).toString();
        else if (profile.isEmpty() && !full.isEmpty() &&
                 (ini.value(QStringLiteral("Default")).toInt() == 1 ||
                  !group.startsWith(QLatin1String("Profile"))))
            profile = full;
        else if (profile.isEmpty() && !full.isEmpty() && group == QLatin1String("Profile0"))
            profile = full;
        ini.endGroup();
    }
    QList<ImportedAccount> out;
    QFile prefs(profile + QStringLiteral("/prefs.js"));
    // If no profile was found or its prefs.js cannot be opened, the result is an empty list.
    if (profile.isEmpty() || !prefs.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    // Matches user_pref lines for mail.server.serverN.key. Group 3 is a double-quoted string whose
    // backslash escapes are kept as written, and group 4 is an unsigned number. Lines with other
    // kinds of values do not match and are skipped.
    static const QRegularExpression line(QStringLiteral(
        R"re(^\s*user_pref\("mail\.server\.server(\d+)\.(\w+)",\s*(?:"((?:[^"\\]|\\.)*)"|(\d+))\);)re"));
    QMap<int, QMap<QString, QString>> servers;
    QTextStream in(&prefs);
    while (!in.atEnd()) {
        const auto m = line.match(in.readLine());
        if (!m.hasMatch())
            continue;
        // Takes the quoted text unless it is empty and a number was captured. For example,
        // ("port", 995) gives "995", and ("name", "") gives "".
        const QString value = m.capturedLength(3) || m.captured(4).isEmpty() ? m.captured(3) : m.captured(4);
        // Values are grouped by server number, and a later line for the same key overwrites an
        // earlier one.
        servers[m.captured(1).toInt()][m.captured(2)] = value;
    }
    // QMap iterates in ascending server number, so the accounts come out in that order. Only
    // entries with type pop3 and a hostname are kept.
    for (const auto& s : servers) {
        if (s.value(QStringLiteral("type")) != QLatin1String("pop3") ||
            s.value(QStringLiteral("hostname")).isEmpty())
            continue;
        ImportedAccount a;
        a.Server = s.value(QStringLiteral("hostname"));
        a.User = s.value(QStringLiteral("userName"));
        a.Name = s.value(QStringLiteral("name"), a.Server);
        const int port = s.value(QStringLiteral("port")).toInt();
        a.Port = port > 0 && port <= 65535 ? port : 110;
        out.append(a);
    }
    return out;
}

// Writes the found accounts as sub-keys 1..n of the user's hive, with no password and the save
// flag cleared, then writes the count and the first-start options.
int ImportAccounts(const QList<ImportedAccount>& found, const QString& defaultSound) {
    Writer w(HKEY_CURRENT_USER);
    int n = 0;
    for (const ImportedAccount& a : found) {
        // The first entry without a name ends the import, and the entries after it are not
        // written.
        if (a.Name.isEmpty())
            break;
        const QString k = AccountKey(++n);
        w.text(k, kAccountName, a.Name);
        w.text(k, kServer, a.Server);
        w.text(k, kUser, a.User);
        w.text(k, kPassword, QString());
        w.number(k, kPort, a.Port);
        w.number(k, kSavePassword, 0);
    }
    const QString key = MailKey();
    w.number(key, kAccountNumber, n);
    w.number(key, QStringLiteral("Down Lines"), 20);
    w.number(key, QStringLiteral("Check Time"), 30);
    w.number(key, kWaitTime, 20);
    w.number(key, QStringLiteral("Manual Checking"), 1);
    w.text(key, kSoundFile, defaultSound, REG_EXPAND_SZ);
    return n;
}

QString FindMailClient() {
    return MailClientOfEntry(biv::Launcher::defaultApplication(QStringLiteral("x-scheme-handler/mailto")));
}

// Looks up the entry in the application directories and reads only the [Desktop Entry] group,
// where the first Exec line decides the result. A program that does not resolve to an existing
// file gives an empty string.
QString MailClientOfEntry(const QString& desktopEntry) {
    const QString entry = desktopEntry.trimmed();
    if (entry.isEmpty())
        return {};
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString l = in.readLine().trimmed();
        if (l.startsWith(QLatin1Char('[')))
            inEntry = l == QLatin1String("[Desktop Entry]");
        else if (inEntry && l.startsWith(QLatin1String("Exec="))) {
            const QStringList words = biv::Launcher::expandExec(l.mid(5), {});
            if (words.isEmpty())
                return {};
            // A relative first word is resolved with findProgram; an absolute one is used as it
            // is.
            const QString program = QFileInfo(words.first()).isAbsolute()
                                        ? words.first()
                                        : biv::Launcher::findProgram(words.first());
            return QFileInfo(program).isFile() ? program : QString();
        }
    }
    return {};
}

} // namespace mRegistry
