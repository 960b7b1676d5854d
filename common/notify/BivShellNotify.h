#pragma once
// Shell change notifications for a window: while started, every change the notifier
// learns of (file operations of this program, watched folders, drives) is raised as
// ShellNotify with the change kind as text ("CREATE", "MKDIR", "RENAMEFOLDER",
// "DRIVEADD"...) and, for each of the two items, its item-ID list, name and full path
// and an unused text. A window that shows a folder watches it with WatchFolder.
#include "platform/ChangeNotifier.h"
#include "platform/ItemIdList.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class BivShellNotify : public QObject {
    Q_OBJECT
public:
    explicit BivShellNotify(QObject* parent = nullptr);
    ~BivShellNotify() override;

    void StartNotify();
    void StopNotify();
    bool IsActive() const { return m_sub != 0; }

    // Reports changes that other programs make in folder (changes of this program are
    // reported anyway); UnwatchFolder ends that.
    void WatchFolder(const QString& folder);
    void UnwatchFolder(const QString& folder);

signals:
    void ShellNotify(const QString& kind, const biv::ItemIdList& pidl1, const QString& name1,
                     const QString& path1, const QString& extra1, const biv::ItemIdList& pidl2,
                     const QString& name2, const QString& path2, const QString& extra2);

private:
    void deliver(const biv::ShellChange& c);
    int m_sub = 0;
    QHash<QString, int> m_watches;
};
