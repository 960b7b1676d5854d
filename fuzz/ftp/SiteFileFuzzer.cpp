// The saved FTP sites as read from disk: the node records and each site's fields, as the site
// manager shows them (host, port and wait checks, the password unscrambled, the protocol's port).
// Saving must keep what was read: the tree written and read again gives the same nodes, a
// site's fields packed and read again give the same fields, and keeping a character set for a
// site changes that site's tag alone.
#include "../FuzzScratch.h"
#include "mSiteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

bool same(const SiteNode& a, const SiteNode& b) {
    return a.Text == b.Text && a.Key == b.Key && a.KeyParent == b.KeyParent && a.Image == b.Image &&
           a.SelectedImage == b.SelectedImage && a.Tag == b.Tag;
}

bool same(const SiteFields& a, const SiteFields& b) {
    return a.Server == b.Server && a.User == b.User && a.Password == b.Password && a.Folder == b.Folder &&
           a.Anonymous == b.Anonymous && a.SavePassword == b.SavePassword && a.Passive == b.Passive &&
           a.Port == b.Port && a.WaitTime == b.WaitTime && a.Protocol == b.Protocol &&
           a.Fingerprint == b.Fingerprint && a.KeyFile == b.KeyFile && a.Charset == b.Charset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file is saved as the manager saves it (a whole new file synced to the disk).
    QTemporaryDir& dir = biv::fuzz::ScratchDir("sites");
    if (!dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("FTPSite.dat"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    bool exists = false;
    const QList<SiteNode> nodes = ReadSiteFile(path, &exists);
    QString site;
    for (const SiteNode& node : nodes) {
        const SiteFields fields = SiteFields::FromTag(node.Tag);
        if (!same(SiteFields::FromTag(fields.ToTag()), fields))
            __builtin_trap();
        (void)HostNameOk(fields.Server);
        (void)PositiveNumber(fields.Port, 65535);
        (void)PositiveNumber(fields.WaitTime);
        (void)DefaultPortFor(fields.Protocol);
        (void)UnscramblePassword(fields.Password, SiteFileScrambleKey());
        if (node.Image == kImageSite && site.isNull())
            site = node.Key;
    }
    // Saving is checked on trees of up to a thousand nodes: a count near the file's limit makes
    // thousands of empty nodes, and writing them each run would slow every run down.
    if (nodes.size() > 1000)
        return 0;
    const QString copy = dir.filePath(QStringLiteral("copy.dat"));
    if (WriteSiteFile(copy, nodes)) {
        const QList<SiteNode> again = ReadSiteFile(copy);
        if (again.size() != nodes.size())
            __builtin_trap();
        for (qsizetype i = 0; i < nodes.size(); ++i)
            if (!same(again[i], nodes[i]))
                __builtin_trap();
    }
    if (!site.isNull() && StoreSiteCharset(path, site, QStringLiteral("KOI8-R"))) {
        const QList<SiteNode> after = ReadSiteFile(path);
        if (after.size() != nodes.size())
            __builtin_trap();
        bool changed = false;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            if (same(after[i], nodes[i]))
                continue;
            SiteFields expected = SiteFields::FromTag(nodes[i].Tag);
            expected.Charset = QStringLiteral("KOI8-R");
            SiteNode n = nodes[i];
            n.Tag = expected.ToTag();
            if (changed || nodes[i].Key != site || !same(after[i], n))
                __builtin_trap(); // one site changed, and only its character set
            changed = true;
        }
    }
    return 0;
}
