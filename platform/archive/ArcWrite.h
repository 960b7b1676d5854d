#pragma once
// Writing LHA and CAB archives: what the LHA and CAB libraries' command calls did
// for their add, update, freshen, move and delete commands. CAB archives are
// written through libgcab (MSZIP), LHA archives by our own writer (level-2
// headers; -lh5- entries, stored as -lh0- when compression does not shrink them). A new archive is written under a temporary name
// beside the old one and renamed over it only when whole; a move deletes its
// sources only after that.
#include <QString>
#include <QStringList>

namespace biv::arc {

struct PackRequest {
    enum Action { Add, Update, Freshen, Move, Delete };
    int kind = 0;
    Action action = Add;
    QString archive;
    QString base; // the folder the names are relative to
    QStringList
        names; // files, folders (a trailing separator: the folder's files), or for Delete entry patterns
    bool recurse = false;
    bool hidden = true; // include hidden files
    bool compress = true;
};

// 0 on success, else a result code; output receives the report.
int Pack(const PackRequest& request, QString* output);

} // namespace biv::arc
