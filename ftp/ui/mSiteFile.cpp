/*
 * Reads and writes the site file and the tag format of each site, plus small helpers for both
 * dialogs. The file is one JSON object: NumberOfNodes plus flat properties whose names end in the
 * node index. ReadSiteFile turns it into SiteNode records, and WriteSiteFile does the reverse
 * through QSaveFile. A site's settings travel inside its Tag, packed and unpacked by
 * SiteFields::ToTag and FromTag. StoreSiteFingerprint and StoreSiteCharset update one site by
 * reading and rewriting the whole file.
 */
#include "mSiteFile.h"

#include "FTPSettings.h"

#include <QHostAddress>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

namespace {
// The site file's property count is a 16-bit number.
constexpr int kMaxNodes = 32767;
// Files larger than 16 MiB are not read, which gives an empty list.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

QString flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

// Fields are joined by CRLF in a fixed order that FromTag reads by position. The charset is
// appended only when set, so a UTF-8 site has twelve fields.
QString SiteFields::ToTag() const {
    QStringList fields{Server,          User,
                       Password,        Folder,
                       flag(Anonymous), flag(SavePassword),
                       flag(Passive),   Port,
                       WaitTime,        QString::number(Protocol),
                       Fingerprint,     KeyFile};
    if (!Charset.isEmpty())
        fields << Charset;
    return fields.join(QStringLiteral("\r\n"));
}

SiteFields SiteFields::FromTag(const QString& tag) {
    QStringList f = tag.split(QStringLiteral("\r\n"));
    // Missing leading fields read as empty, so a tag holding only a server name still gives a site
    // with an empty user, port and so on. The fields from index 9 on use value(), which gives an
    // empty string when they are absent.
    while (f.size() < 9)
        f << QString();
    SiteFields s;
    s.Server = f[0];
    s.User = f[1];
    s.Password = f[2];
    s.Folder = f[3];
    s.Anonymous = f[4] == QLatin1String("1");
    s.SavePassword = f[5] == QLatin1String("1");
    s.Passive = f[6] == QLatin1String("1");
    s.Port = f[7];
    s.WaitTime = f[8];
    // Sites saved before the encryption choice take the default.
    bool ok = false;
    // A protocol that is missing, not a number, or outside 0 to Sftp keeps the starting protocol
    // of SiteFields.
    const int protocol = f.value(9).toInt(&ok);
    if (ok && protocol >= 0 && protocol <= FTPSettings::Sftp)
        s.Protocol = protocol;
    s.Fingerprint = f.value(10);
    s.KeyFile = f.value(11);
    s.Charset = f.value(12);
    return s;
}

QString SiteFilePath() {
    // Falls back to ~/.config when Qt gives no config location.
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/bivantrol/FTPSite.dat");
}

QList<SiteNode> ReadSiteFile(const QString& path, bool* exists) {
    QFile f(path);
    // Reports whether the file is present even when it then fails to open or is too large.
    if (exists)
        *exists = f.exists();
    QList<SiteNode> nodes;
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileSize)
        return nodes;
    // Invalid JSON gives an empty object, so NumberOfNodes reads as 0 and the list is empty.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    // The count is clamped to 0 to 32767. Absent properties read as an empty string or 0, so every
    // index below the count still produces a node.
    const int n = qBound(0, o.value(QStringLiteral("NumberOfNodes")).toInt(0), kMaxNodes);
    for (int i = 0; i < n; ++i) {
        const QString s = QString::number(i);
        SiteNode node;
        node.Text = o.value(QStringLiteral("Text") + s).toString();
        node.Key = o.value(QStringLiteral("Key") + s).toString();
        node.KeyParent = o.value(QStringLiteral("KeyParent") + s).toString();
        node.Image = o.value(QStringLiteral("Image") + s).toInt(0);
        node.SelectedImage = o.value(QStringLiteral("SelectedImage") + s).toInt(0);
        node.Tag = o.value(QStringLiteral("Tag") + s).toString();
        nodes << node;
    }
    return nodes;
}

bool WriteSiteFile(const QString& path, const QList<SiteNode>& nodes) {
    QJsonObject o;
    // Only the first 32767 nodes are written.
    const int n = int(qMin<qsizetype>(nodes.size(), kMaxNodes));
    o.insert(QStringLiteral("NumberOfNodes"), n);
    for (int i = 0; i < n; ++i) {
        const SiteNode& node = nodes[i];
        const QString s = QString::number(i);
        // Properties equal to their defaults are left out, as readers take the default.
        auto text = [&](const char* name, const QString& v) {
            if (!v.isEmpty())
                o.insert(QLatin1String(name) + s, v);
        };
        text("Text", node.Text);
        text("Key", node.Key);
        text("KeyParent", node.KeyParent);
        text("Tag", node.Tag);
        if (node.Image != 0)
            o.insert(QStringLiteral("Image") + s, node.Image);
        if (node.SelectedImage != 0)
            o.insert(QStringLiteral("SelectedImage") + s, node.SelectedImage);
    }
    // Creates the folder first. QSaveFile writes to a temporary file and replaces the target only
    // on commit, so a failed write leaves the old file in place.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Scrambled passwords are not secrets against anyone who can read the file: keep it private.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
    if (!f.commit())
        return false;
    // Permissions are set again on the committed file.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QList<SiteNode> DefaultSiteTree() {
    const QString root = QString::fromLatin1(kSiteRootText);
    // The root has icon 0 and no parent; each of the nine folders names it as KeyParent and uses
    // the same string for its text and key.
    QList<SiteNode> nodes{SiteNode{root, root, QString(), 0, 0, QString()}};
    for (const char* name : {"Computer", "Music", "Game", "Hobby", "Sports", "Applications", "Books",
                             "Programming", "Uploads"}) {
        const QString t = QString::fromLatin1(name);
        nodes << SiteNode{t, t, root, kImageFolder, kImageFolderOpen, QString()};
    }
    return nodes;
}

bool HostNameOk(const QString& host) {
    if (host.isEmpty())
        return false;
    // A colon means the whole text must parse as an IPv6 address.
    if (host.contains(u':')) // an IPv6 address
        return !QHostAddress(host).isNull();
    const QStringList parts = host.split(u'.');
    bool numeric = false;
    parts[0].toLongLong(&numeric);
    if (numeric)
        return parts.size() == 4 && !QHostAddress(host).isNull();
    for (const QString& p : parts) {
        if (p.isEmpty() || p.startsWith(u'-') || p.endsWith(u'-'))
            return false;
        for (QChar c : p)
            if (!(c.isLetterOrNumber() || c == u'-'))
                return false;
    }
    return true;
}

QStringList ProtocolTexts() {
    return {QStringLiteral("FTP"), QStringLiteral("FTP over TLS if offered"),
            QStringLiteral("FTP over TLS (explicit)"), QStringLiteral("FTP over TLS (implicit)"),
            QStringLiteral("SFTP (SSH)")};
}

QStringList CharsetNames() {
    return {QStringLiteral("UTF-8"),      QStringLiteral("ISO-8859-1"),   QStringLiteral("windows-1252"),
            QStringLiteral("ISO-8859-2"), QStringLiteral("windows-1250"), QStringLiteral("ISO-8859-15"),
            QStringLiteral("KOI8-R"),     QStringLiteral("windows-1251"), QStringLiteral("Shift_JIS"),
            QStringLiteral("GBK")};
}

int DefaultPortFor(int protocol) {
    // 22 for SFTP, 990 for implicit TLS, 21 for every other protocol.
    return protocol == FTPSettings::Sftp ? 22 : protocol == FTPSettings::ImplicitTLS ? 990 : 21;
}

// Only the first site with this key is updated, and the whole file is rewritten. The result is
// false when no site has the key or the write fails.
bool StoreSiteFingerprint(const QString& path, const QString& key, const QString& fingerprint) {
    QList<SiteNode> nodes = ReadSiteFile(path);
    for (SiteNode& n : nodes)
        if (n.Key == key && n.Image == kImageSite) {
            SiteFields f = SiteFields::FromTag(n.Tag);
            f.Fingerprint = fingerprint;
            n.Tag = f.ToTag();
            return WriteSiteFile(path, nodes);
        }
    return false;
}

// Same lookup and rewrite as StoreSiteFingerprint; an empty charset drops the field from the tag,
// meaning UTF-8.
bool StoreSiteCharset(const QString& path, const QString& key, const QString& charset) {
    QList<SiteNode> nodes = ReadSiteFile(path);
    for (SiteNode& n : nodes)
        if (n.Key == key && n.Image == kImageSite) {
            SiteFields f = SiteFields::FromTag(n.Tag);
            f.Charset = charset;
            n.Tag = f.ToTag();
            return WriteSiteFile(path, nodes);
        }
    return false;
}

bool PositiveNumber(const QString& text, int max) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    // The text is trimmed first and must fall in 1 to max. With max 65535, "65535" passes, while
    // "0" or "70000" fails.
    return ok && v > 0 && v <= max;
}
