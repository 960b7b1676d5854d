#include "mArcBrowse.h"

#include "mArcMain.h"

#include "paths/mmFile.h"

#include <QSet>

namespace mArcBrowse {

QList<Row> BuildRows(const QList<EntryRecord>& entries) {
    QList<Row> rows;
    rows.reserve(entries.size());
    for (const EntryRecord& e : entries) {
        Row r;
        r.rec = e;
        r.path = e.FilePath;
        r.path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (!r.path.startsWith(QLatin1Char('\\')))
            r.path.prepend(QLatin1Char('\\'));
        if (!r.path.endsWith(QLatin1Char('\\')))
            r.path += QLatin1Char('\\');
        if (!e.FileName.isEmpty()) {
            r.folderKey = r.path;
        } else {
            QString parent = r.path.chopped(1);
            const int i = parent.lastIndexOf(QLatin1Char('\\'));
            parent = i >= 0 ? parent.left(i + 1) : QString();
            r.folderKey = parent.isEmpty() ? QStringLiteral("\\") : parent;
        }
        rows << r;
    }
    return rows;
}

QStringList FolderKeys(const QList<Row>& rows) {
    QStringList keys;
    QSet<QString> seen;
    for (const Row& r : rows) {
        if (r.path.compare(QLatin1String("\\"), Qt::CaseInsensitive) == 0)
            continue;
        QString key = QStringLiteral("\\");
        for (const QString& part : r.path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            key += part + QLatin1Char('\\');
            if (!seen.contains(key)) {
                seen.insert(key);
                keys << key;
            }
        }
    }
    return keys;
}

QString SelectedEntryList(const QStringList& keys) {
    QString out;
    for (const QString& k : keys) {
        QString e = k.startsWith(QLatin1Char('\\')) ? k.mid(1) : k;
        if (e.endsWith(QLatin1Char('\\')))
            e += QStringLiteral("*.*");
        QString line = QuoteIfSpaced(e);
        // A name that itself begins with a quote keeps it: list files take one pair off.
        if (line == e && e.startsWith(QLatin1Char('"')))
            line = QLatin1Char('"') + e + QLatin1Char('"');
        out += line + QStringLiteral("\r\n");
    }
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

QString ViewCommand(int mode) {
    using namespace mArcMain;
    switch (mode) {
    case ArcZip:
        return QStringLiteral(" -x -i --j");
    case ArcArj:
        return QStringLiteral(" x -i- -y+ -!@");
    case ArcRar:
        return QStringLiteral(" -x -u ");
    case ArcLha:
        return QStringLiteral(" x -a1 -c1 -f1 -jp1 -+");
    case ArcCab:
        return QStringLiteral(" -x -v");
    case ArcTar:
        return QStringLiteral(" xvfo");
    case ArcAce:
        return QStringLiteral("-d");
    case Arc7z:
        return QStringLiteral(" x -y");
    default:
        return {};
    }
}

QStringList Columns(int mode) {
    using namespace mArcMain;
    QStringList c{"Name", "Original", "Packed", "Ratio", "File Type", "Modified", "Attr", "Type", "CRC"};
    if (mode == ArcTar || mode == ArcAce)
        c.removeAll(QStringLiteral("Attr"));
    if (mode == ArcCab || mode == ArcTar || mode == Arc7z) {
        c.removeAll(QStringLiteral("Packed"));
        c.removeAll(QStringLiteral("Ratio"));
    }
    if (mode == ArcCab) {
        c.removeAll(QStringLiteral("Type"));
        c.removeAll(QStringLiteral("CRC"));
    }
    if (mode == Arc7z)
        c.removeAll(QStringLiteral("CRC")); // libarchive does not hand the stored CRCs on
    return c;
}

QString ColumnHeading(const QString& key, int mode) {
    if (key == QLatin1String("Original"))
        return QStringLiteral("Original (Bytes)");
    if (key == QLatin1String("Packed"))
        return QStringLiteral("Packed (Bytes)");
    if (key == QLatin1String("CRC") && mode == mArcMain::ArcZip)
        return QStringLiteral("CRC32");
    return key;
}

} // namespace mArcBrowse
