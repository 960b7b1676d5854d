/*
 * Keeps one process-wide FTPSettings and fills it in. FTPMain hands out a single object built on
 * first use. ResetFTPDefaults restores the wait time, port, passive mode and work folder.
 * ParseFTPURL splits a site address into protocol, credentials, host, port and folder.
 * SetFTPTempDir is the one place the work folder is set, so the default folder and one the user
 * chose both get the trailing separator and owner-only permissions.
 */
#include "FTPSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

FTPSettings& FTPMain() {
    // A function-local static is built once, on the first call, and lives until the process ends,
    // so every caller reads and changes this same object.
    static FTPSettings settings;
    return settings;
}

// Falls back to the system temporary folder when no cache location is known. The result always
// ends with a slash, as SetFTPTempDir expects.
QString DefaultFTPTempDir() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    return cache + QStringLiteral("/bivantrol/BivTmp/");
}

void SetFTPTempDir(FTPSettings& s, const QString& sTempDir) {
    QString dir = sTempDir;
    // An empty folder leaves the current work folder unchanged rather than clearing it.
    if (dir.isEmpty())
        return;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    // The folder is stored even when it cannot be made. Its permissions are narrowed only when
    // mkpath reports that the folder exists or was created.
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

// sURL is taken by value so the trimming below leaves the caller's string alone. Host, user,
// password and folder are cleared first, so an empty address leaves them empty. The protocol
// changes only for a recognised scheme, and an unrecognised one keeps the value already set.
void ParseFTPURL(FTPSettings& s, QString sURL) {
    s.FTPHost.clear();
    s.FTPUser.clear();
    s.FTPPassword.clear();
    s.FTPFolder.clear();
    if (sURL.isEmpty())
        return;
    if (sURL.endsWith(u'/'))
        sURL.chop(1);
    // ftps:// is TLS from the first byte (port 990), ftpes:// TLS asked for with AUTH TLS,
    // ftp:// TLS where the server offers it, sftp:// and ssh:// SFTP (port 22).
    const int scheme = sURL.indexOf(QLatin1String("//"));
    // Plain FTP and both explicit TLS forms use 21. An unknown scheme also gets 21.
    int defaultPort = 21;
    if (scheme >= 0) {
        const QString name = sURL.left(scheme).toLower();
        if (name == QLatin1String("ftps:")) {
            s.FTPProtocol = FTPSettings::ImplicitTLS;
            defaultPort = 990;
        } else if (name == QLatin1String("ftpes:")) {
            s.FTPProtocol = FTPSettings::ExplicitTLS;
        } else if (name == QLatin1String("ftp:")) {
            s.FTPProtocol = FTPSettings::ExplicitIfOffered;
        } else if (name == QLatin1String("sftp:") || name == QLatin1String("ssh:")) {
            s.FTPProtocol = FTPSettings::Sftp;
            defaultPort = 22;
        }
        sURL = sURL.mid(scheme + 2);
    }
    // [user[:password]@]host[:port][/folder]; the host may be an IPv6 address in brackets.
    const int slash = sURL.indexOf(u'/');
    QString authority = slash >= 0 ? sURL.left(slash) : sURL;
    if (slash >= 0)
        s.FTPFolder = sURL.mid(slash);
    // The last @ separates credentials from the host, so an @ inside the user or password
    // survives: a@b:p@w@host gives user a@b and password p@w.
    const int at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        // The first colon splits user from password, so the password may itself hold colons.
        const int colon = userInfo.indexOf(u':');
        s.FTPUser = colon >= 0 ? userInfo.left(colon) : userInfo;
        if (colon >= 0)
            s.FTPPassword = userInfo.mid(colon + 1);
        authority = authority.mid(at + 1);
    }
    int port = defaultPort;
    // [::1]:2121 gives host ::1 and port 2121. Without a closing bracket, everything after the [
    // becomes the host.
    if (authority.startsWith(u'[')) {
        const int close = authority.indexOf(u']');
        s.FTPHost = close > 0 ? authority.mid(1, close - 1) : authority.mid(1);
        if (close > 0 && authority.mid(close + 1).startsWith(u':'))
            port = authority.mid(close + 2).toInt();
    } else if (authority.count(u':') == 1) {
        const int colon = authority.indexOf(u':');
        s.FTPHost = authority.left(colon);
        port = authority.mid(colon + 1).toInt();
    } else {
        s.FTPHost = authority; // a bare IPv6 address, or a host without a port
    }
    s.FTPPort = port > 0 && port <= 65535 ? port : defaultPort;
    // The anonymous account, in any letter case, always logs on with the fixed password, and any
    // password written in the address is replaced.
    if (s.FTPUser.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0)
        s.FTPPassword = QString::fromLatin1(kDefaultAnonPassword);
}
