#pragma once
// The interfaces through which the program drives its three plug-ins. Each plug-in
// library exports one QObject (Qt plug-in) that implements one of these; the host
// loads it with QPluginLoader from the program's folder on first use and keeps it
// to the end of the process. A plug-in that cannot be loaded is treated as one
// whose calls do nothing.
//
// Fonts cross as a family name plus the QFont the program owns; windows as a QWidget
// that may be null.
#include <QFont>
#include <QString>
#include <QtPlugin>

class QWidget;

// Archiver plug-in, library "BivPackEx", class cBivPack.
class IBivPack {
public:
    virtual ~IBivPack() = default;
    virtual bool IsBusy() const = 0;
    virtual void SetFont(const QString& sFontName, const QFont& font) = 0;
    virtual void Configure() = 0;
    virtual bool CanCreateArchive() = 0;
    // sArcList: names separated by CR LF, relative to sArcDir.
    virtual bool CreateArchive(const QString& sArcFile, const QString& sArcDir, const QString& sArcList,
                               QWidget* fParent) = 0;
    virtual bool OpenArchive(const QString& sArcFile, const QString& sArcDir, QWidget* fParent) = 0;
    // On success writes the kind value into nArcMode (when given).
    virtual bool CanOpenArchive(const QString& sArcFile, int* nArcMode = nullptr, bool bMsg = false) = 0;
    virtual void SetTempDir(const QString& sTempDir) = 0;
};

// FTP client plug-in, library "BivFtpEx", class cBivFTP.
class IBivFtp {
public:
    virtual ~IBivFtp() = default;
    virtual bool IsBusy() const = 0;
    virtual void SetFont(const QString& sFontName, const QFont& font) = 0;
    virtual void SetAppPath(const QString& sAppPath) = 0;
    virtual void Configure() = 0;
    virtual void FTPConnect() = 0;
    virtual void FTPConnectEx(const QString& sURL, QWidget* fParent) = 0;
    virtual void SetTempDir(const QString& sTempDir) = 0;
};

// Mail check plug-in, library "BivMailEx", class cBivMailEx.
class IBivMail {
public:
    virtual ~IBivMail() = default;
    virtual bool IsBusy() const = 0;
    virtual void SetFont(const QString& sFontName, const QFont& font) = 0;
    virtual void SetParentWnd(QWidget* parent) = 0;
    virtual void Configure() = 0;
    virtual void CheckMail() = 0;
    virtual void ViewMail() = 0;
};

#define IBivPack_iid "org.bivantrol.IBivPack/1.0"
#define IBivFtp_iid "org.bivantrol.IBivFtp/1.0"
#define IBivMail_iid "org.bivantrol.IBivMail/1.0"
Q_DECLARE_INTERFACE(IBivPack, IBivPack_iid)
Q_DECLARE_INTERFACE(IBivFtp, IBivFtp_iid)
Q_DECLARE_INTERFACE(IBivMail, IBivMail_iid)
