#pragma once
// The FTP plug-in object the program loads: it hands over the program's settings
// (font, folders), parses ftp addresses into the shared connection settings, and
// opens the FTP window.
#include "FTPSettings.h"
#include "plugins/BivPlugins.h"

#include <QObject>

class fFTPMain;

class cBivFTP : public QObject, public IBivFtp {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IBivFtp_iid FILE "BivFtpEx.json")
    Q_INTERFACES(IBivFtp)
    Q_PROPERTY(QString FTPHost READ host)
    Q_PROPERTY(QString FTPUser READ user)
    Q_PROPERTY(QString FTPPassword READ password)
    Q_PROPERTY(QString FTPFolder READ folder)
    Q_PROPERTY(int FTPPort READ port)
    Q_PROPERTY(int FTPWaitTime READ waitTime)
    Q_PROPERTY(bool FTPPassive READ passive)
    Q_PROPERTY(QString HostFontName READ hostFontName)
    Q_PROPERTY(QString HostAppPath READ hostAppPath)
    Q_PROPERTY(QString FTPTempDir READ tempDir)
public:
    explicit cBivFTP(QObject* parent = nullptr);
    ~cBivFTP() override;

    bool IsBusy() const override;
    void SetFont(const QString& sFontName, const QFont& font) override;
    void SetAppPath(const QString& sAppPath) override;
    void Configure() override;
    void FTPConnect() override;
    void FTPConnectEx(const QString& sURL, QWidget* fParent) override;
    void SetTempDir(const QString& sTempDir) override;

    Q_INVOKABLE void ParseFTPURL(const QString& sURL);

private:
    // The one FTP window of the process, made on first use and kept.
    fFTPMain* window(QWidget* fParent);

    QString host() const { return FTPMain().FTPHost; }
    QString user() const { return FTPMain().FTPUser; }
    QString password() const { return FTPMain().FTPPassword; }
    QString folder() const { return FTPMain().FTPFolder; }
    int port() const { return FTPMain().FTPPort; }
    int waitTime() const { return FTPMain().FTPWaitTime; }
    bool passive() const { return FTPMain().FTPPassive; }
    QString hostFontName() const { return FTPMain().HostFontName; }
    QString hostAppPath() const { return FTPMain().HostAppPath; }
    QString tempDir() const { return FTPMain().FTPTempDir; }
};
