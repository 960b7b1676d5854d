/*
 * Turns an archive's entry list into the browser's folder tree and row order, and builds the texts
 * the browser hands on. BuildListing keeps the library's ArcInfo records and stores, for each
 * entry, where its shown name starts and which folder holds it. Folders are made on demand through
 * folderIndex, parents first, and each folder's rows are its child folders and then its files,
 * each part sorted by CompareNames. Names the adapters split their own way go through
 * cArcAdapter::MakeRecord and BuildRows and are kept in oddNames. Record rebuilds an entry's
 * EntryRecord on request, and the remaining functions give texts per selection or per kind.
 */
#include "mArcBrowse.h"

#include "mArcMain.h"

#include "paths/mmFile.h"

#include <QSet>

#include <algorithm>

namespace mArcBrowse {

// Normalizes each record's path to start and end with "\". A file's row sits in its own path; a
// folder entry, which has an empty FileName, sits in the parent: path "\docs\sub\" gives folderKey
// "\docs\", and "\docs\" or "\" give "\".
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

// Folds only ASCII letters to lower case, so "_" (95) sorts before "B", which is compared as "b"
// (98); from the first non-ASCII character on, the rest of both names goes to Qt's
// case-insensitive compare. When one name is a prefix of the other, the shorter comes first ("ab"
// before "abc"), and "Readme" equals "readme".
int CompareNames(QStringView a, QStringView b) {
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80) // beyond ASCII: Qt's own folding from here on
            return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// The returned view points into the listing's own strings, so it is valid only while that listing
// exists unchanged.
QStringView shownName(const Listing& l, int entry) {
    const auto odd = l.oddNames.constFind(entry);
    if (odd != l.oddNames.constEnd())
        return *odd;
    return QStringView(l.entries.at(entry).name).mid(l.nameFrom.at(entry));
}

// Sorts rows by name without regard to case, keeping the order of equal names.
template <class NameOf> void sortByName(QList<int>& items, NameOf nameOf) {
    const auto less = [&](int a, int b) { return CompareNames(nameOf(a), nameOf(b)) < 0; };
    // A list already in order is left without sorting.
    if (!std::is_sorted(items.begin(), items.end(), less))
        std::stable_sort(items.begin(), items.end(), less);
}

} // namespace

QString Listing::FileName(int entry) const {
    return shownName(*this, entry).toString();
}

// The folder's key ends in "\", so the name follows it directly; an entry with no folder is placed
// under "\".
QString Listing::EntryKey(int entry) const {
    const int f = folderOfEntry.value(entry, -1);
    return (f >= 0 ? folders.at(f).key : QStringLiteral("\\")) + FileName(entry);
}

// Rebuilds the record on each call from the stored information, by the same rules as the adapters'
// listings. ACE dates are rewritten as yy/mm/dd here, as cUnAce::FileDate does, while the other
// kinds keep the stored form.
EntryRecord Listing::Record(int entry) const {
    const biv::arc::ArcInfo& e = entries.at(entry);
    if (mode == mArcMain::ArcAce) {
        EntryRecord r = cUnAce::MakeRecord(e);
        r.FileDate = ReadDateAsYyMmDd(r.FileDate);
        return r;
    }
    const QChar sep =
        (mode == mArcMain::ArcLha || mode == mArcMain::ArcCab) ? QLatin1Char('/') : QLatin1Char('-');
    return cArcAdapter::MakeRecord(e, sep, mode == mArcMain::ArcArj ? 5 : 0);
}

Listing BuildListing(int mode, QList<biv::arc::ArcInfo> entries) {
    Listing l;
    l.mode = mode;
    l.entries = std::move(entries);
    const qsizetype n = l.entries.size();
    l.nameFrom.resize(n);
    l.folderOfEntry.fill(-1, n);
    // Folder 0 is the root, with key "\" and parent -1; every other folder has a parent with a
    // lower index.
    l.folders.append({QStringLiteral("\\"), QString(), -1, {}, {}, {}});
    l.folderIndex.insert(QStringLiteral("\\"), 0);
    // The folder of a key, made (after its parents) when first named.
    const auto folderFor = [&l](const QString& key, auto&& self) -> int {
        const auto it = l.folderIndex.constFind(key);
        if (it != l.folderIndex.constEnd())
            return *it;
        // The parent key runs up to the separator before the trailing one, so "\docs\sub\" gives
        // "\docs\" and "\docs\" gives "\", which is found as folder 0. The folder's name is the
        // part before the trailing separator, "sub".
        const QString parentKey = key.left(key.lastIndexOf(QLatin1Char('\\'), -2) + 1);
        const int parent = parentKey.isEmpty() ? 0 : self(parentKey, self);
        const int index = int(l.folders.size());
        l.folders.append({key, key.section(QLatin1Char('\\'), -2, -2), parent, {}, {}, {}});
        l.folderIndex.insert(key, index);
        l.folders[parent].children.append(index);
        return index;
    };
    const bool ace = mode == mArcMain::ArcAce;
    QStringView lastPrefix;
    int lastFolder = 0;
    bool haveLast = false;
    for (qsizetype i = 0; i < n; ++i) {
        const biv::arc::ArcInfo& e = l.entries.at(i);
        if (ace && e.type == biv::arc::EntryType::Folder)
            continue; // folders show through the paths of their files
        // Counts every entry not skipped, including folder entries of the other kinds.
        ++l.records;
        const QString& name = e.name;
        if (!ace && (name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('\\')))) {
            // Names the adapters cut up their own way: through their record.
            QList<Row> one = BuildRows({cArcAdapter::MakeRecord(e, QLatin1Char('-'), 0)});
            const Row& r = one.first();
            // Creates each folder along the path, "\a\" before "\a\b\".
            if (r.path.compare(QLatin1String("\\"), Qt::CaseInsensitive) != 0) {
                QString key = QStringLiteral("\\");
                for (const QString& part : r.path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
                    key += part + QLatin1Char('\\');
                    folderFor(key, folderFor);
                }
            }
            // The cached prefix does not cover this entry, so the next plain name looks its folder
            // up again.
            haveLast = false;
            // A folder entry only creates its folders; a file is stored with its split name in
            // oddNames.
            if (!r.rec.FileName.isEmpty()) {
                const int f = folderFor(r.folderKey, folderFor);
                l.oddNames.insert(int(i), r.rec.FileName);
                l.folderOfEntry[i] = f;
                l.folders[f].files.append(int(i));
            }
            continue;
        }
        // Finds the last "/" not counting a trailing one: "docs/sub/" and "docs/a.txt" both give
        // 4. A name without one gives -1, so the entry lies in the root and its name starts at 0.
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'), name.endsWith(QLatin1Char('/')) ? -2 : -1);
        const bool folderEntry = !ace && name.endsWith(QLatin1Char('/'));
        // The folder the entry names: its own path for a folder entry, else the one it lies in.
        const QStringView prefix = folderEntry ? QStringView(name) : QStringView(name).left(slash + 1);
        int folder = 0;
        // Consecutive entries of one folder reuse its index without building the key; lastPrefix
        // views the name held in l.entries, which is not changed after the move.
        if (haveLast && prefix == lastPrefix) {
            folder = lastFolder;
        } else if (!prefix.isEmpty()) {
            // Turns "docs/sub/" into the key "\docs\sub\".
            QString key = QLatin1Char('\\') + prefix.toString();
            key.replace(QLatin1Char('/'), QLatin1Char('\\'));
            folder = folderFor(key, folderFor);
        }
        lastPrefix = prefix;
        lastFolder = folder;
        haveLast = true;
        if (folderEntry)
            continue; // shown as the folder itself
        // The shown name starts after the last "/"; folder entries never reach here and keep
        // offset 0 and folder -1.
        l.nameFrom[i] = qint32(slash + 1);
        l.folderOfEntry[i] = folder;
        l.folders[folder].files.append(int(i));
    }
    // Each folder's list as first shown: its folders, then its files, each part by name.
    for (Listing::Folder& f : l.folders) {
        // Sorts the children in a copy, so the folder's children list keeps its creation order,
        // while files are sorted in place.
        QList<int> children = f.children;
        sortByName(children, [&l](int c) { return QStringView(l.folders.at(c).name); });
        sortByName(f.files, [&l](int entry) { return shownName(l, entry); });
        f.rows.reserve(children.size() + f.files.size());
        for (int c : std::as_const(children))
            f.rows.append(Listing::RowOfFolder(c));
        for (int entry : std::as_const(f.files))
            f.rows.append(entry);
    }
    return l;
}

// Collects every folder key on the rows' paths, each once, in first-seen order with parents before
// their children: "\a\b\" adds "\a\" then "\a\b\". Root rows add nothing, and keys differing only
// in case are kept apart, since QSet compares exactly.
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

// Gives the options for each kind; a kind not listed gets an empty string.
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

// 7z keeps Name, Original, File Type, Modified, Attr and Type; CAB keeps Name, Original, File
// Type, Modified and Attr; TAR drops Attr, Packed and Ratio.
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

// Only Original and Packed get their unit, and CRC is headed "CRC32" for ZIP alone; other keys are
// used as they are.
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
