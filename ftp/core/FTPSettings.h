#pragma once
// The FTP plug-in's process-wide settings, shared by the plug-in object, the FTP
// window, its dialogs and the session.
#include <QString>

// What the anonymous account logs on with: a mail address without a domain.
inline constexpr const char* kDefaultAnonPassword = "guestuser@";

struct FTPSettings {
    QString FTPHost;
    QString FTPUser;
    QString FTPPassword;
    QString FTPFolder; // changed to right after logon when not empty
    int FTPPort = 21;
    int FTPWaitTime = 30; // seconds
    bool FTPPassive = true;
    bool FTPBusy = false;
    QString HostFontName;
    QString HostAppPath;
    QString FTPTempDir; // ends with a separator
    // Encryption: plain FTP, TLS asked for with AUTH TLS where the server offers it (the
    // default; a warning when it does not), AUTH TLS required, or TLS from the first byte.
    // SFTP: files over SSH (port 22), the server known by its host key.
    enum Protocol { PlainFTP = 0, ExplicitIfOffered = 1, ExplicitTLS = 2, ImplicitTLS = 3, Sftp = 4 };
    int FTPProtocol = ExplicitIfOffered;
    // The SHA-256 fingerprint (hex) of a certificate the user trusted for this site.
    QString FTPTrustedFingerprint;
    // SFTP: a private key file to log on with, besides the agent and ~/.ssh/id_*.
    QString FTPKeyFile;
    // How the server spells names in bytes ("UTF-8" when empty; "ISO-8859-1", "windows-1252", ...).
    QString FTPCharset;
    // The key of the saved site the settings came from (empty for quick connect).
    QString FTPSiteKey;
};

// The one set of settings of the process.
FTPSettings& FTPMain();

// Sets the defaults that every creation of the plug-in object restores.
void ResetFTPDefaults(FTPSettings& s);

// The default work folder: a private folder (mode 0700) in the user's cache folder.
QString DefaultFTPTempDir();

// Makes sTempDir the work folder: separator appended, created, private to the user.
void SetFTPTempDir(FTPSettings& s, const QString& sTempDir);

// Sets host, user, password and folder from [scheme://][user[:password]@]host[/folder].
void ParseFTPURL(FTPSettings& s, QString sURL);
