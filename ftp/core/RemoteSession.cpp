/*
 * Picks the session class and the address scheme from the settings' protocol. Only Sftp gets the
 * SFTP session and the sftp scheme; every other protocol value gets the FTP session and ftp.
 */
#include "RemoteSession.h"

#include "FTPRemoteSession.h"
#include "SftpSession.h"

QString RemoteSchemeFor(const FTPSettings& settings) {
    return settings.FTPProtocol == FTPSettings::Sftp ? QStringLiteral("sftp") : QStringLiteral("ftp");
}

cRemoteSession* NewRemoteSession(FTPSettings& settings, QObject* parent) {
    if (settings.FTPProtocol == FTPSettings::Sftp)
        return new cSftpSession(settings, parent);
    return new cFTPRemoteSession(settings, parent);
}
