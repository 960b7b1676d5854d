#pragma once
// The archive browser's model of one listing: rows with their archive folder,
// the folder keys ("\", "\dir\", "\dir\sub\") in the order the listing first
// names them, and the entry list of a selection. Non-GUI.
#include "cUnArc.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace mArcBrowse {

struct Row {
    QString folderKey; // the archive folder the row belongs to
    QString path;      // "\" or "\dir\sub\"
    EntryRecord rec;   // name and the other fields as the adapter gave them
};

QList<Row> BuildRows(const QList<EntryRecord>& entries);

// A whole archive as the browser shows it, built in one pass off the user-interface thread: the
// layer's entries, the archive's folders (the tree) and each folder's rows in the order first
// shown (folders first, each part by name). The texts of the columns are made only when asked
// for (Record), so a listing of any size costs one record per entry.
struct Listing {
    struct Folder {
        QString key;  // "\" or "\dir\sub\"
        QString name; // its last component
        int parent = -1;
        QList<int> children; // folders, in first-mention order (the tree's order)
        QList<int> files;    // entries shown in it, in listing order
        QList<qint32> rows;  // the list: RowOfFolder(child) for folders, then entry indexes
    };
    int mode = 0;
    QList<biv::arc::ArcInfo> entries;
    QList<Folder> folders; // [0] is the root; every folder comes after its parent
    QHash<QString, int> folderIndex;
    int records = 0; // the entries the adapters hand on (the status line's count)

    // -1 when there is no such folder.
    int FolderOf(const QString& key) const { return folderIndex.value(key, -1); }
    static bool IsFolderRow(qint32 row) { return row < 0; }
    static qint32 RowOfFolder(int folder) { return -1 - folder; }
    static int FolderOfRow(qint32 row) { return -1 - row; }
    // The name shown for an entry (the last component of its path).
    QString FileName(int entry) const;
    // The entry's key: its folder's key and its name.
    QString EntryKey(int entry) const;
    // The record the adapters make of the entry, with every column's text.
    EntryRecord Record(int entry) const;

    QList<qint32> nameFrom;       // where an entry's shown name starts in its cleaned name
    QHash<int, QString> oddNames; // shown names that are not a tail of the cleaned name
    QList<qint32> folderOfEntry;  // the folder an entry is shown in, -1 when none
};
Listing BuildListing(int mode, QList<biv::arc::ArcInfo> entries);
// Case-blind order of names, as QString::compare(..., Qt::CaseInsensitive) gives it.
int CompareNames(QStringView a, QStringView b);
// Every folder key below the root, each after its parent, in first-mention order.
QStringList FolderKeys(const QList<Row>& rows);
// The entry list of selected keys: "docs/*.*" for a folder, quoted when spaced, CR LF after each.
QString SelectedEntryList(const QStringList& keys);
// The extraction command with folders of a kind, used to view entries.
QString ViewCommand(int mode);
// The list columns a kind shows, in order (keys of the column table).
QStringList Columns(int mode);
QString ColumnHeading(const QString& key, int mode);

} // namespace mArcBrowse
