#pragma once
// The saved FTP sites: the node records of the site tree as the site file holds them,
// the nine fields of a site, and the checks both connection dialogs make. No widgets.
#include "encode/mmEncrypt.h"

#include <QList>
#include <QString>
#include <QStringList>

// Node pictures: a folder shows 1 (2 when open), a site 3. A node is a site only by its picture.
inline constexpr int kImageFolder = 1;
inline constexpr int kImageFolderOpen = 2;
inline constexpr int kImageSite = 3;
// The password of sites made by the manager and of the built-in sites.
inline constexpr const char* kSiteDefaultPassword = "@guestuser";
inline constexpr const char* kSiteRootText = "FTP sites";

// One node as stored: nodes come in pre-order from the root.
struct SiteNode {
    QString Text, Key, KeyParent;
    int Image = 0, SelectedImage = 0;
    QString Tag;
};

// The nine fields of a site's tag (joined by CR LF in the tag).
struct SiteFields {
    QString Server, User, Password; // Password is the scrambled form
    QString Folder;
    bool Anonymous = true, SavePassword = false, Passive = true;
    QString Port = QStringLiteral("21"), WaitTime = QStringLiteral("30");
    // Fields 10 and 11, after the nine older readers know: the encryption
    // (FTPSettings::Protocol) and the SHA-256 fingerprint of a certificate trusted for the site.
    int Protocol = 1;
    QString Fingerprint;
    // Field 12: SFTP's private key file (empty: the agent and ~/.ssh/id_*).
    QString KeyFile;
    // Field 13: the server's character set (FTPSettings::FTPCharset), empty for UTF-8.
    QString Charset;

    QString ToTag() const;
    static SiteFields FromTag(const QString& tag);
};

// The site file in the user's configuration folder.
QString SiteFilePath();
// The key of the passwords in the site file: the built-in one, whatever key other stores
// keep their passwords under.
inline QString SiteFileScrambleKey() {
    return DefaultScrambleKey();
}
// Reads the nodes; exists tells whether the file was there. A file that cannot be
// read or parsed gives no nodes.
QList<SiteNode> ReadSiteFile(const QString& path, bool* exists = nullptr);
// Replaces the file in one piece (mode 0600); false when it could not be written.
bool WriteSiteFile(const QString& path, const QList<SiteNode>& nodes);
// The tree shown when there is no site file: the root and its nine folders.
QList<SiteNode> DefaultSiteTree();

// A host name (letters, digits, "-" and dots; "localhost" and single-label names too),
// an IPv4 address of four parts, or an IPv6 address.
bool HostNameOk(const QString& host);

// The texts of the protocol choice, in the order of FTPSettings::Protocol.
QStringList ProtocolTexts();
// The character sets a server's names can be read in, UTF-8 (the default) first.
QStringList CharsetNames();
// The port a protocol's servers listen on unless told otherwise (21, 990 or 22).
int DefaultPortFor(int protocol);

// Keeps the certificate fingerprint the user trusted in the site with this key; false when
// the site is not in the file or the file could not be written.
bool StoreSiteFingerprint(const QString& path, const QString& key, const QString& fingerprint);
// Keeps the character set chosen for the site with this key (empty: UTF-8).
bool StoreSiteCharset(const QString& path, const QString& key, const QString& charset);
// A port or a wait time: a whole number greater than 0 (a port at most 65535).
bool PositiveNumber(const QString& text, int max = 0x7fffffff);
