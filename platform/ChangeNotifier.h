#pragma once
// The in-process change notifier. The file operations engine announces every change
// it makes; folders that views show are watched for changes made by others; a mount
// watcher announces drives added and removed. Changes are delivered on the main
// thread, in order, to subscribers of the folder they concern.
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

namespace biv {

enum class ChangeKind {
    Create,       // a file appeared
    Delete,       // a file went away
    MkDir,        // a folder appeared
    RmDir,        // a folder went away
    RenameItem,   // a file was renamed or moved: path -> path2
    RenameFolder, // a folder was renamed or moved: path -> path2
    UpdateItem,   // a file's contents or times changed
    UpdateDir,    // a folder's contents changed in ways not told item by item
    Attributes,   // permissions or times of an item changed
    DriveAdd,     // a drive was mounted: path = mount point
    DriveRemoved, // a drive was unmounted: path = mount point
};

struct ShellChange {
    ChangeKind kind = ChangeKind::UpdateDir;
    QString path;  // absolute, no trailing separator (except "/")
    QString path2; // the new path of a rename
    // The kind as the text consumers test for substrings ("MKDIR", "RENAMEFOLDER", "DRIVEADD"...).
    QString kindText() const;
    // The folders whose listing this change touches.
    QStringList affectedFolders() const;
};

using ChangeCallback = std::function<void(const ShellChange&)>;

class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    // The one notifier of the process (lives on the main thread).
    static ChangeNotifier& instance();

    // Announces a change; callable from any thread. Delivery is queued to the main thread.
    void announce(const ShellChange& change);
    void announce(ChangeKind kind, const QString& path, const QString& path2 = {});

    // Calls fn for every change that touches folder (an item in it, the folder itself
    // renamed or removed, or the folder updated), as long as context lives or until
    // unsubscribe(). With watch, changes made by other programs in that folder are
    // reported as UpdateDir too. Returns an id for unsubscribe().
    int subscribe(const QString& folder, QObject* context, ChangeCallback fn, bool watch = true);
    // Calls fn for every change (drives included).
    int subscribeAll(QObject* context, ChangeCallback fn);
    void unsubscribe(int id);

    // Delivers queued changes now (the main thread only); used where a caller must see
    // the effects of an operation before it goes on.
    void flush();

    // Re-reads the mount table and announces differences (the mount watcher does this
    // by itself when the table changes).
    void checkMounts();

signals:
    // Every change, on the main thread.
    void changed(const biv::ShellChange& change);

private:
    ChangeNotifier();
    ~ChangeNotifier() override;
    struct Private;
    Private* d;
};

} // namespace biv

Q_DECLARE_METATYPE(biv::ShellChange)
