#pragma once
// Writing LHA, CAB, tar (plain or compressed) and 7z archives: what the LHA and CAB libraries' command calls
// did for their add, update, freshen, move and delete commands. CAB archives are written through libgcab
// (MSZIP), LHA archives by our own writer (level-2 headers; -lh5- entries, stored as -lh0- when compression
// does not shrink them), tar and 7z through libarchive (a tar archive's compression follows its name: .tar,
// .tar.gz, .tar.bz2, .tar.xz, .tar.zst and their short forms). A rewrite of a tar or 7z archive copies every
// entry it keeps through libarchive with its header as read (name, links, devices, modes, times untouched). A
// new archive is written under a temporary name beside the old one and renamed over it only when whole; a
// move deletes its sources only after that.
#include <QFileInfo>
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
    int level = -1; // tar and 7z: the compression level (0 to 9), -1 for the format's default
};

// The archive being written, known by its file whatever path names it, so that packing never takes it
// into itself: a move would then delete it, and with it everything it had taken in.
class ArchiveItself {
public:
    explicit ArchiveItself(const QString& archivePath);
    // True when the file at path is the archive (false for every path when the archive does not exist).
    bool is(const QString& path) const;
    bool is(const QFileInfo& file) const;

private:
    QString m_name;
    bool m_exists = false;
    unsigned long long m_dev = 0, m_ino = 0;
};

// 0 on success, else a result code; output receives the report.
int Pack(const PackRequest& request, QString* output);

} // namespace biv::arc
