#include "mBivMailMain.h"

#include "encode/mmEncrypt.h"
#include "fCheckMail.h"
#include "icons/mmFormStyle.h"
#include "mRegistry.h"
#include "paths/mmAppFolders.h"
#include "platform/Launcher.h"
#include "registry/cRegistry.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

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

namespace {

QString& settingsNotice() {
    static auto* notice = new QString;
    return *notice;
}

bool sendable(const QString& s) {
    return !s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')) && !s.contains(QChar(0));
}

// A key that could put a line end into a stored password is not used to store anything.
// What was stored under it still reads back exactly with it, so nothing is lost: those
// passwords move to the built-in key (saved so with the settings) and the key goes.
void refuseUnusableKey() {
    const QString key = Settings().ScrambleKey;
    if (key.isEmpty())
        return;
    const QString why = ScrambleKeyProblem(key);
    if (why.isEmpty())
        return;
    for (cPop3Account& a : Pop3Accounts()) {
        if (a.Password.isEmpty())
            continue;
        const QString password = UnscramblePassword(a.Password, key);
        // One that does not read back as a password is asked for at the next check.
        a.Password = sendable(password) ? ScramblePassword(password, DefaultScrambleKey()) : QString();
    }
    Settings().ScrambleKey.clear();
    settingsNotice() =
        QCoreApplication::translate("BivMailEx", "The \"Scramble Key\" of the mail settings is "
                                                 "refused: %1\r\nThe mail passwords are kept "
                                                 "under the built-in key from now on.")
            .arg(why);
}

// The desktop's mail program is asked of xdg-mime, a script of some sixty processes: it
// runs while the program goes on starting, and its answer is taken unless the path was
// set meanwhile (by the settings window, say).
void lookUpMailClient() {
    const QString xdgMime = biv::Launcher::findProgram(QStringLiteral("xdg-mime"));
    QCoreApplication* app = QCoreApplication::instance();
    if (xdgMime.isEmpty() || !app)
        return;
    const QString before = Settings().MailClientPath;
    auto* query = new QProcess(app); // goes with the application at the latest
    query->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(query, &QProcess::finished, app, [query, before] {
        const QString found =
            mRegistry::MailClientOfEntry(QString::fromLocal8Bit(query->readAllStandardOutput()));
        if (Settings().MailClientPath == before)
            Settings().MailClientPath = found;
        query->deleteLater();
    });
    QObject::connect(query, &QProcess::errorOccurred, app, [query](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            query->deleteLater();
    });
    query->start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                           QStringLiteral("x-scheme-handler/mailto")});
}

} // namespace

void LoadSettings() {
    const QString sound = DefaultSoundFile();
    mRegistry::MigrateInterimFile(sound);
    if (!mRegistry::HasMailKey(HKEY_CURRENT_USER))
        mRegistry::ImportAccounts(mRegistry::SystemMailAccounts(), sound);
    lookUpMailClient();
    if (!mRegistry::ReadSettings(HKEY_CURRENT_USER, Settings(), Pop3Accounts(), sound))
        mRegistry::ReadSettings(HKEY_LOCAL_MACHINE, Settings(), Pop3Accounts(), sound);
    refuseUnusableKey();
}

QString PasswordKey() {
    const QString& key = Settings().ScrambleKey;
    return key.isEmpty() ? DefaultScrambleKey() : key;
}

QString TakeSettingsNotice() {
    QString notice = settingsNotice();
    settingsNotice().clear();
    return notice;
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

CheckResult RunCheckWindow(QWidget* owner) {
    const MailSettings& s = Settings();
    MailCheckOptions options;
    options.HeadOnly = s.HeadOnly;
    options.WaitTime = s.Pop3WaitTime;
    options.CaCertificates = s.CaCertificates();
    options.ScrambleKey = PasswordKey();
    // Owned here, not by the owner window: whatever happens to that window while the
    // check runs, the check window is deleted once, by this function.
    QPointer<fCheckMail> check = new fCheckMail(MailList(), Pop3Accounts(), options);
    SetOwner(check, owner);
    check->Initialize();
    PrepareWindow(check);
    check->exec();
    CheckResult result;
    result.NewMail = MailList().HasUnread();
    if (check) {
        result.Failed = check->CheckFailed();
        delete check;
    }
    return result;
}

void PrepareWindow(QWidget* w) {
    if (!HostFontName().isEmpty())
        w->setFont(QFont(HostFontName()));
    // A window not sized by its code is centred at the size it will show with.
    if (!w->isVisible() && !w->testAttribute(Qt::WA_Resized))
        w->adjustSize();
    mmFormStyle::CenterForm(w);
}

void SetOwner(QWidget* w, QWidget* owner) {
    if (!w || !owner)
        return;
    w->winId();
    if (QWindow* handle = w->windowHandle())
        handle->setTransientParent(owner->window()->windowHandle());
}

namespace {
QList<QPointer<QWidget>>& trackedWindows() {
    static auto* windows = new QList<QPointer<QWidget>>;
    return *windows;
}
} // namespace

namespace {
// A message box without a button for Escape ignores being closed: it is rejected then.
void closeWindow(QWidget* w) {
    QPointer<QWidget> guard(w);
    if (guard && guard->isVisible())
        guard->close();
    if (auto* dialog = qobject_cast<QDialog*>(guard.data()); dialog && dialog->isVisible())
        dialog->reject();
}
} // namespace

void TrackWindow(QWidget* w) {
    QList<QPointer<QWidget>>& windows = trackedWindows();
    windows.removeAll(nullptr);
    windows.append(w);
}

void CloseWindows() {
    const QList<QPointer<QWidget>> windows = trackedWindows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QPointer<QWidget> w = *it;
        if (!w)
            continue;
        // Questions open over the window are windows of their own: a closed parent
        // would leave them up.
        const QList<QDialog*> dialogs = w->findChildren<QDialog*>();
        for (auto d = dialogs.crbegin(); d != dialogs.crend(); ++d) {
            QPointer<QDialog> dialog = *d;
            closeWindow(dialog);
        }
        closeWindow(w);
    }
}

} // namespace mBivMailMain
