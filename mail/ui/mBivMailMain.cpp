#include "mBivMailMain.h"

#include "encode/mmEncrypt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

QList<QSslCertificate> MailSettings::CaCertificates() const {
    return CaFile.isEmpty() ? QList<QSslCertificate>{} : QSslCertificate::fromPath(CaFile);
}

namespace mBivMailMain {

// The state outlives every static object: the plug-in object may be destroyed during
// the program's exit (by the plug-in loader), after function statics are gone, and
// still saves the accounts then.
cMailList& MailList() {
    static auto* list = new cMailList;
    return *list;
}

QList<cPop3Account>& Pop3Accounts() {
    static auto* accounts = new QList<cPop3Account>;
    return *accounts;
}

MailSettings& Settings() {
    static auto* settings = new MailSettings;
    return *settings;
}

QString& HostFontName() {
    static auto* name = new QString;
    return *name;
}

bool& MailBusy() {
    static bool busy = false;
    return busy;
}

QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/bivantrol/mail-accounts.json");
}

bool LoadSettings() {
    Pop3Accounts().clear();
    Settings() = MailSettings();
    QFile f(SettingsFile());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    Settings().HeadOnly = root.value(QStringLiteral("Head Only")).toInt(1) != 0;
    Settings().Pop3WaitTime = qMax(1, root.value(QStringLiteral("Wait Time")).toInt(20));
    Settings().CaFile = root.value(QStringLiteral("CA File")).toString();
    // The scrambling key of stored passwords; the built-in key when absent.
    Settings().ScrambleKey = root.value(QStringLiteral("Scramble Key")).toString();
    if (!SetScrambleKey(Settings().ScrambleKey))
        Settings().ScrambleKey.clear();
    for (const QJsonValue& v : root.value(QStringLiteral("Accounts")).toArray()) {
        const QJsonObject o = v.toObject();
        cPop3Account a;
        a.Name = o.value(QStringLiteral("Account Name")).toString().trimmed();
        a.Server = o.value(QStringLiteral("POP3 Server")).toString().trimmed();
        a.User = o.value(QStringLiteral("POP3 User Name")).toString().trimmed();
        a.Password = o.value(QStringLiteral("POP3 Password")).toString();
        const int port = o.value(QStringLiteral("POP3 Port")).toInt(0);
        a.Port = port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
        a.SavePassword = o.value(QStringLiteral("Save Password")).toInt(0) != 0;
        const int sec = o.value(QStringLiteral("Security")).toInt(0);
        a.Security = sec == 1 ? Pop3Security::StartTls : sec == 2 ? Pop3Security::Tls : Pop3Security::Plain;
        Pop3Accounts().append(a);
    }
    return true;
}

bool SaveSettings() {
    QJsonArray accounts;
    for (const cPop3Account& a : Pop3Accounts()) {
        QJsonObject o;
        o.insert(QStringLiteral("Account Name"), a.Name);
        o.insert(QStringLiteral("POP3 Server"), a.Server);
        o.insert(QStringLiteral("POP3 User Name"), a.User);
        o.insert(QStringLiteral("POP3 Password"), a.SavePassword ? a.Password : QString());
        o.insert(QStringLiteral("POP3 Port"), int(a.Port));
        o.insert(QStringLiteral("Save Password"), a.SavePassword ? 1 : 0);
        o.insert(QStringLiteral("Security"), static_cast<int>(a.Security));
        accounts.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("Account Number"), int(accounts.size()));
    root.insert(QStringLiteral("Head Only"), Settings().HeadOnly ? 1 : 0);
    root.insert(QStringLiteral("Wait Time"), Settings().Pop3WaitTime);
    if (!Settings().CaFile.isEmpty())
        root.insert(QStringLiteral("CA File"), Settings().CaFile);
    if (!Settings().ScrambleKey.isEmpty())
        root.insert(QStringLiteral("Scramble Key"), Settings().ScrambleKey);
    root.insert(QStringLiteral("Accounts"), accounts);

    const QString path = SettingsFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(QJsonDocument(root).toJson());
    return f.commit();
}

} // namespace mBivMailMain
