#pragma once
// The folder tree: a lazily expanded tree of the namespace (Desktop, Home, Computer
// with its drives, Network, then folders) with a root and a selected folder, each
// readable by name, path, hierarchy text, item-ID list and attributes. It selects a
// folder given by path, item-ID list or hierarchy text, follows changes on disk for
// the folders that are open in it, and offers a folder's commands on a right click.
//
// Item-ID lists are values (biv::ItemIdList): what the tree hands out stays valid
// whatever the tree does afterwards.
#include "TreeCore.h"
#include "platform/ChangeNotifier.h"
#include "platform/ItemIdList.h"

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

class QMenu;
class QTreeWidgetItem;

// The node data of one node: its full list and its last item, relative to the parent.
struct cPidl {
    biv::ItemIdList pidlFq;
    biv::ItemIdList PidlRel;
};

class BivFolderTreeView;

// The tree list inside the control; passes the mouse on to the control first.
class cFolderTreeList : public QTreeWidget {
    Q_OBJECT
public:
    explicit cFolderTreeList(BivFolderTreeView* owner);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Files dropped on a folder's node are copied into it (moved with Shift).
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QString dropFolder(const QPoint& pos) const;
    BivFolderTreeView* m_owner;
    QStringList m_dragFiles; // what the drag over the tree carries
};

class BivFolderTreeView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool m_bSelChange MEMBER m_bSelChange)
    Q_PROPERTY(QString SelFolder_Name READ SelFolder_Name WRITE setSelFolder_Name)
    Q_PROPERTY(QString SelFolder_Path READ SelFolder_Path WRITE setSelFolder_Path)
    Q_PROPERTY(QString SelFolder_Hier READ SelFolder_Hier WRITE setSelFolder_Hier)
    Q_PROPERTY(biv::ItemIdList SelFolder_Pidl READ SelFolder_Pidl WRITE setSelFolder_Pidl)
    Q_PROPERTY(quint32 SelFolder_Attr READ SelFolder_Attr WRITE setSelFolder_Attr)
    Q_PROPERTY(QString RootFolder_Name READ RootFolder_Name WRITE setRootFolder_Name)
    Q_PROPERTY(QString RootFolder_Path READ RootFolder_Path WRITE setRootFolder_Path)
    Q_PROPERTY(QString RootFolder_Hier READ RootFolder_Hier WRITE setRootFolder_Hier)
    Q_PROPERTY(biv::ItemIdList RootFolder_Pidl READ RootFolder_Pidl WRITE setRootFolder_Pidl)
    Q_PROPERTY(quint32 RootFolder_Attr READ RootFolder_Attr WRITE setRootFolder_Attr)

public:
    explicit BivFolderTreeView(QWidget* parent = nullptr);
    ~BivFolderTreeView() override;

    // Whether selection changes and expansions act for the user. While false,
    // expanding a node does not list its children and a selection change is not
    // reported.
    bool m_bSelChange = true;

    // The selected folder and the root. Setting a field only stores the value.
    QString SelFolder_Name() const { return m_sel.name; }
    QString SelFolder_Path() const {
        return m_sel.path;
    } // with its trailing "/"; empty when not a folder on disk
    QString SelFolder_Hier() const { return m_sel.hier; }
    biv::ItemIdList SelFolder_Pidl() const { return m_sel.pidl; }
    quint32 SelFolder_Attr() const { return m_sel.attr; }
    void setSelFolder_Name(const QString& v) { m_sel.name = v; }
    void setSelFolder_Path(const QString& v) { m_sel.path = v; }
    void setSelFolder_Hier(const QString& v) { m_sel.hier = v; }
    void setSelFolder_Pidl(const biv::ItemIdList& v) { m_sel.pidl = v; }
    void setSelFolder_Attr(quint32 v) { m_sel.attr = v; }
    QString RootFolder_Name() const { return m_root.name; }
    QString RootFolder_Path() const { return m_root.path; }
    QString RootFolder_Hier() const { return m_root.hier; }
    biv::ItemIdList RootFolder_Pidl() const { return m_root.pidl; }
    quint32 RootFolder_Attr() const { return m_root.attr; }
    void setRootFolder_Name(const QString& v) { m_root.name = v; }
    void setRootFolder_Path(const QString& v) { m_root.path = v; }
    void setRootFolder_Hier(const QString& v) { m_root.hier = v; }
    void setRootFolder_Pidl(const biv::ItemIdList& v) { m_root.pidl = v; }
    void setRootFolder_Attr(quint32 v) { m_root.attr = v; }

    // The tree list itself.
    QTreeWidget* GetTv() const { return m_tv; }
    // The node data of every node, keyed by the decimal text of the node's number.
    QHash<QString, cPidl> ColItemData() const;

    // Gives the tree list the font family (its size stays); an empty name changes nothing.
    void SetFont(const QString& sFontName, const QFont& hFont = QFont());
    QPixmap SelLargeIcon() const;
    QPixmap SelSmallIcon() const;
    // The full list of the selected node's parent; null at the root.
    biv::ItemIdList ParentPidl() const;

    // Selects the parent of the selected node; false at the root.
    bool GoToParent();
    // Selects the child of the selected node with that text (reading the folder again
    // when it is not there yet); false when there is none.
    bool GoToChild(const QString& sName);
    bool IsRoot() const;

    // Shows the tree from a folder (a path or an item-ID list): the old nodes go, the
    // new root is selected and expanded. A path that names no folder changes nothing.
    void SetRootFolder(const QString& path);
    void SetRootFolder(const biv::ItemIdList& pidl);
    // Selects a folder by path or item-ID list; returns its list, or a null list when
    // nothing was selected. A partial match selects the deepest folder reached.
    biv::ItemIdList SetSelFolder(const QString& path);
    biv::ItemIdList SetSelFolder(const biv::ItemIdList& pidl);
    // Selects by hierarchy text ("Desktop\Computer\File System (/)\home\"), with or
    // without the final "\".
    biv::ItemIdList SetSelFolderByHier(const QString& sHier);
    // Takes the selected node into the selected record and reports it.
    void SelFolderChanged();
    // Queues a folder (path or item-ID list) to be read again; always 0.
    int ShellNotify(const QString& path);
    int ShellNotify(const biv::ItemIdList& pidl);

    // Start-up and shut-down; the constructor activates, the destructor terminates.
    void Activate();
    void Terminate();

    // A change reported by the notifier (the tree subscribes to all of them).
    void OnShellChange(const biv::ShellChange& change);

    // For hosts and tests: the refresh queue, and whether a re-read is in progress.
    QStringList pendingRefresh() const { return m_queue.items(); }
    bool isRefreshing() const { return m_refreshTimer.isActive() || m_jobs > 0; }
    // The node of a hierarchy text among the nodes read so far (no reading); null when absent.
    QTreeWidgetItem* nodeOf(const QString& hier) const;
    QString hierOf(QTreeWidgetItem* node) const;
    biv::ItemIdList pidlOf(QTreeWidgetItem* node) const;

signals:
    // The selected folder changed (its record is already updated).
    void SelectionChanged();
    // A drive was added or removed: menus listing drives should be built again.
    void UpdatePopmenu();

private:
    friend class cFolderTreeList;
    friend class cTreeNode;
    struct Record {
        QString name, path, hier;
        biv::ItemIdList pidl;
        quint32 attr = 0;
        quint64 node = 0;
    };
    // One listing to run: a node, its list, and whether its children are wanted.
    struct JobItem {
        quint64 node = 0;
        quint64 generation = 0;
        biv::ItemIdList pidl;
        bool children = false;
        bool looks = false;
    };
    struct JobResult {
        JobItem item;
        biv::tree::ChildFolder self;
        biv::tree::FolderListing listing;
    };

    class cTreeNode* node(QTreeWidgetItem* item) const;
    class cTreeNode* nodeById(quint64 id) const;
    class cTreeNode* addNode(class cTreeNode* parent, const biv::ItemIdList& parentPidl,
                             const biv::tree::ChildFolder& c, int index = -1);
    void setLooks(class cTreeNode* n, const biv::tree::ChildFolder& c);
    QIcon iconFor(biv::tree::NodeIcon icon, bool link) const;

    // Reading folders.
    static QList<JobResult> runJob(const QList<JobItem>& items);
    QList<JobItem> collectJob(class cTreeNode* n, bool withLooks);
    void startJob(const QList<JobItem>& items, bool refresh);
    // Lists now: at once on local disks; on a file system that may not answer, waiting a
    // moment only (false when the results were not there in time: they are applied
    // when they come).
    bool listNow(const QList<JobItem>& items, const QString& path);
    void jobStarted(const QList<JobItem>& items, bool refresh);
    void jobDone(const QList<JobResult>& results, bool refresh);
    void applyResults(const QList<JobResult>& results);
    void checkSelection();
    void mergeChildren(class cTreeNode* n, const biv::tree::FolderListing& listing);
    void ensureListed(class cTreeNode* n);
    void rereadNow(class cTreeNode* n);

    // Finding and selecting.
    class cTreeNode* walkHier(const QString& hier, bool listing, bool exact);
    class cTreeNode* walkPidl(const biv::ItemIdList& pidl, bool listing);
    biv::ItemIdList selectFound(class cTreeNode* found);
    void selectNode(class cTreeNode* n);
    void fillRecord(Record& r, class cTreeNode* n) const;
    void queueNodesAt(const QString& path);

    // Watching the folders of expanded nodes.
    void watch(class cTreeNode* n);
    void unwatch(class cTreeNode* n);
    void onExpanded(QTreeWidgetItem* item);
    void onCollapsed(QTreeWidgetItem* item);
    void onCurrentChanged(QTreeWidgetItem* current);
    void onRefreshTimer();

    // Mouse.
    void buttonDown(QTreeWidgetItem* item);
    void doubleClicked();
    void showContextMenu(QTreeWidgetItem* item, const QPoint& globalPos);
    void runMenuCommand(const QString& key, quint64 nodeId);

    cFolderTreeList* m_tv;
    Record m_sel, m_root;
    QString m_rootHierText; // the root node's hierarchy text
    QString m_historyPath;  // changes below it are not followed
    biv::tree::cColShell m_queue;
    QTimer m_refreshTimer;
    QTimer m_widthTimer; // fits the column to the names once after a burst of changes
    bool m_active = false;
    bool m_applying = false;  // nodes are being changed by a re-read: the list's selection moves are not ours
    bool m_selecting = false; // the control selects a node itself
    bool m_holdSelection = false;   // a caller selects afterwards: no re-selection meanwhile
    int m_jobs = 0;                 // listings in flight
    int m_refreshJobs = 0;          // of which re-reads for the refresh queue
    QHash<quint64, int> m_inFlight; // listings in flight per node
    int m_notifyId = 0;
    bool m_lastDownHitNode = true;
    quint64 m_nextId = 1;
    QHash<quint64, class cTreeNode*> m_nodes;
    QMultiHash<QString, quint64> m_byPath;
    mutable QHash<int, QIcon> m_icons;
};
