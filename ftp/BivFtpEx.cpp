#include "BivFtpEx.h"

cBivFTP::cBivFTP(QObject* parent) : QObject(parent) {
    // Every new object starts from the default port, wait time, mode and work folder.
    ResetFTPDefaults(FTPMain());
}

bool cBivFTP::IsBusy() const {
    return FTPMain().FTPBusy;
}

void cBivFTP::SetFont(const QString& sFontName, const QFont&) {
    FTPMain().HostFontName = sFontName;
}

void cBivFTP::SetAppPath(const QString& sAppPath) {
    FTPMain().HostAppPath = sAppPath;
}

void cBivFTP::SetTempDir(const QString& sTempDir) {
    SetFTPTempDir(FTPMain(), sTempDir);
}

void cBivFTP::ParseFTPURL(const QString& sURL) {
    ::ParseFTPURL(FTPMain(), sURL);
}

// The site manager and the FTP window are not part of this library yet: until they
// are, configuring shows nothing and connecting only takes over the address.
void cBivFTP::Configure() {}

void cBivFTP::FTPConnect() {}

void cBivFTP::FTPConnectEx(const QString& sURL, QWidget*) {
    if (!sURL.isEmpty())
        ParseFTPURL(sURL);
}
