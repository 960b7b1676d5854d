#pragma once
// What a properties window shows about an item, and the running total of a folder's
// size, counted off the UI thread.
#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace biv {

struct FileProperties {
    bool exists = false;
    QString path;
    QString name;
    QString location; // the folder holding the item
    QString typeName; // "Plain text document", "Folder"
    QString mimeType;
    bool isDir = false;
    bool isLink = false;
    QString linkTarget;
    qint64 size = 0; // of a file (a folder's total comes from FolderSizeCounter)
    QDateTime modified, accessed, changed, created; // created may be invalid
    uint mode = 0;                                  // permission bits (07777)
    QString permissions;                            // "rwxr-xr-x"
    QString owner, group;
};

FileProperties readProperties(const QString& path);

// "rwxr-xr-x" (with s/t where set-id or sticky bits are set).
QString permissionText(uint mode);

// The type name of a file for lists: the MIME type's description with a capital
// first letter, looked up by contents when byNameOnly is false and the file exists.
// Empty when the type is unknown.
QString typeNameOf(const QString& path, bool byNameOnly = false);
QString folderTypeName();

// Sums the sizes of everything below a folder on a worker thread (links are not
// followed).
class FolderSizeCounter : public QObject {
    Q_OBJECT
public:
    explicit FolderSizeCounter(const QString& folder, QObject* parent = nullptr);
    ~FolderSizeCounter() override;
    void start();
    bool isFinished() const;
    qint64 bytes() const;
    qint64 files() const;
    qint64 folders() const;

signals:
    void progress(qint64 bytes, qint64 files, qint64 folders);
    void finished(qint64 bytes, qint64 files, qint64 folders);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace biv
