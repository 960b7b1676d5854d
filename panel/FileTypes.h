#pragma once
// The kinds of files a folder shows ("folder", "plain text document", ...), looked
// up through the MIME database by name only (never by content) and kept in one
// process-wide table, so that 100 000 files of a few kinds cost a few look-ups.
// Thread-safe: the lister fills it from its thread, the model reads it.
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QString>
#include <memory>
#include <vector>

struct cFileType {
    QString mimeName;        // "text/plain"
    QString comment;         // "plain text document"
    QString iconName;        // theme icon name ("text-plain")
    QString genericIconName; // theme fallback ("text-x-generic")
    bool isDir = false;
    bool isImage = false; // a candidate for a thumbnail
};

class cFileTypes {
public:
    static cFileTypes& instance();

    // The cache key of a name: its last extension in lower case (with "tar." in
    // front for compressed tar files); empty when the name has no extension.
    static QString extensionKey(const QString& name);

    int folderType();
    int typeForMime(const QString& mimeName);
    // A name with an extension: looked up once per extension.
    int typeForExtension(const QString& key);
    // A name without one ("Makefile", "README"): looked up by the whole name, which is
    // slow in the MIME database, so this is done lazily, for rows that are shown.
    int typeForName(const QString& name, bool executable);
    // The type of a row by its kind and name; lazy = false resolves names without an
    // extension too.
    int typeFor(const QString& name, quint32 mode, bool isDir, bool lazy);

    // Stable for the life of the process.
    const cFileType& type(int id) const;

private:
    cFileTypes() = default;
    int addLocked(const QMimeType& mt, bool isDir);

    mutable QMutex m_lock;
    QMimeDatabase m_db;
    std::vector<std::unique_ptr<cFileType>> m_types;
    QHash<QString, int> m_byMime;
    QHash<QString, int> m_byExtension;
    QHash<QString, int> m_byName;
};
