#include "mBivMailMain.h"

#include "encode/mmEncrypt.h"
#include "fCheckMail.h"
#include "icons/mmFormStyle.h"
#include "mRegistry.h"
#include "paths/mmAppFolders.h"
#include "registry/cRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#ifdef BIV_MAIL_SOUND
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#endif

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

QString Title() {
    return QStringLiteral("BivMailEx");
}

QString PluginFolder() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QString DefaultSoundFile() {
    return DataFilePath(QStringLiteral("Email1.wav"));
}

void LoadSettings() {
    const QString sound = DefaultSoundFile();
    mRegistry::MigrateInterimFile(sound);
    if (!mRegistry::HasMailKey(HKEY_CURRENT_USER))
        mRegistry::ImportAccounts(mRegistry::SystemMailAccounts(), sound);
    Settings().MailClientPath = mRegistry::FindMailClient();
    if (!mRegistry::ReadSettings(HKEY_CURRENT_USER, Settings(), Pop3Accounts(), sound))
        mRegistry::ReadSettings(HKEY_LOCAL_MACHINE, Settings(), Pop3Accounts(), sound);
    if (!SetScrambleKey(Settings().ScrambleKey))
        Settings().ScrambleKey.clear();
}

void SaveSettings() {
    mRegistry::SaveSettings(Settings(), Pop3Accounts());
}

void PlayNotification(const QString& file) {
#ifdef BIV_MAIL_SOUND
    if (file.isEmpty() || !QFileInfo(file).isFile() || QMediaDevices::audioOutputs().isEmpty())
        return;
    // One effect at a time; the last one stays until the next sound replaces it.
    static QSoundEffect* effect = nullptr;
    delete effect;
    effect = new QSoundEffect;
    effect->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    effect->play();
#else
    Q_UNUSED(file);
#endif
}

QString ViewFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/bivantrol/BivTmp/BivMailEx");
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir + QStringLiteral("/BivMailEx$$$.eml");
}

bool RunCheckWindow(QWidget* parent) {
    const MailSettings& s = Settings();
    MailCheckOptions options;
    options.HeadOnly = s.HeadOnly;
    options.WaitTime = s.Pop3WaitTime;
    options.CaCertificates = s.CaCertificates();
    fCheckMail check(MailList(), Pop3Accounts(), options, parent);
    check.Initialize();
    PrepareWindow(&check);
    check.exec();
    return check.HasNewMail();
}

void PrepareWindow(QWidget* w) {
    if (!HostFontName().isEmpty())
        w->setFont(QFont(HostFontName()));
    mmFormStyle::CenterForm(w);
}

} // namespace mBivMailMain
