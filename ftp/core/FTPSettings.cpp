#include "FTPSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

FTPSettings& FTPMain() {
    static FTPSettings settings;
    return settings;
}

QString DefaultFTPTempDir() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    return cache + QStringLiteral("/bivantrol/BivTmp/");
}

void SetFTPTempDir(FTPSettings& s, const QString& sTempDir) {
    QString dir = sTempDir;
    if (dir.isEmpty())
        return;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    s.FTPTempDir = dir;
    // Files opened from servers and the drag markers live here: keep it private.
    if (QDir().mkpath(dir))
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ResetFTPDefaults(FTPSettings& s) {
    s.FTPWaitTime = 30;
    s.FTPPort = 21;
    s.FTPPassive = true;
    SetFTPTempDir(s, DefaultFTPTempDir());
}

void ParseFTPURL(FTPSettings& s, QString sURL) {
    s.FTPHost.clear();
    s.FTPUser.clear();
    s.FTPPassword.clear();
    s.FTPFolder.clear();
    if (sURL.isEmpty())
        return;
    if (sURL.endsWith(u'/'))
        sURL.chop(1);
    int scheme = sURL.indexOf(QLatin1String("//"));
    if (scheme >= 0)
        sURL = sURL.mid(scheme + 2);
    // A colon always separates user, password and host: a port is not recognised.
    QString t = sURL;
    t.replace(u'@', u':');
    QStringList parts = t.split(u':');
    QString hostPart;
    switch (parts.size()) {
    case 1:
        hostPart = parts[0];
        break;
    case 2:
        s.FTPUser = parts[0];
        hostPart = parts[1];
        break;
    case 3:
        s.FTPUser = parts[0];
        s.FTPPassword = parts[1];
        hostPart = parts[2];
        break;
    default:
        break;
    }
    if (!hostPart.isEmpty()) {
        int slash = hostPart.indexOf(u'/');
        if (slash >= 0) {
            s.FTPHost = hostPart.left(slash);
            s.FTPFolder = hostPart.mid(slash);
        } else {
            s.FTPHost = hostPart;
        }
    }
    if (s.FTPUser.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0)
        s.FTPPassword = QString::fromLatin1(kDefaultAnonPassword);
}
