#pragma once
// The archive browser's model of one listing: rows with their archive folder,
// the folder keys ("\", "\dir\", "\dir\sub\") in the order the listing first
// names them, and the entry list of a selection. Non-GUI.
#include "cUnArc.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mArcBrowse {

struct Row {
    QString folderKey; // the archive folder the row belongs to
    QString path;      // "\" or "\dir\sub\"
    EntryRecord rec;   // name and the other fields as the adapter gave them
};

QList<Row> BuildRows(const QList<EntryRecord>& entries);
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
