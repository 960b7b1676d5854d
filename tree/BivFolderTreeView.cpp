/*
 * A folder tree control: a QTreeWidget subclass handles drops, clicks and menu keys, and the
 * control fills it from the namespace one folder at a time, rooted at the desktop when activated.
 * Every cTreeNode registers itself in the control's id map and, when it is a folder on disk, in
 * its path map, so listing results and change notifications find nodes by id or path and simply
 * miss those deleted meanwhile. Listings are batched as JobItems, run on other threads or waited
 * on for a short while by listNow, and merged only while their generation still matches the
 * node's. Change notifications queue hierarchy texts that the refresh timer turns into re-reads of
 * the open branches, and m_sel records the selected folder so a lost selection falls back to its
 * deepest surviving folder.
 */
#include "BivFolderTreeView.h"

#include "TreeShellOps.h"
#include "platform/FsProbe.h"
#include "platform/Namespace.h"
#include "shell/mmClipFileCopy.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <condition_variable>
#include <mutex>

using namespace biv;
using namespace biv::tree;

// One node: its node data, where it lies on disk, and how far it has been read.
class cTreeNode : public QTreeWidgetItem {
public:
    // The item type that node() tests before casting, so items of other types are never taken for
    // nodes.
    static constexpr int Type = QTreeWidgetItem::UserType + 20;

    // Takes the next id from the owner and registers the node; m_byPath can hold several ids for
    // one path, since the same folder can appear under more than one place.
    cTreeNode(BivFolderTreeView* owner, const cPidl& d)
        : QTreeWidgetItem(Type), owner(owner), id(owner->m_nextId++), data(d),
          path(Namespace::pathOf(d.pidlFq)) {
        owner->m_nodes.insert(id, this);
        if (!path.isEmpty())
            owner->m_byPath.insert(path, id);
    }
    // Unregistering here means a node deleted by a merge or by clearing the tree is never found by
    // id again, which every nodeById check after a re-read relies on.
    ~cTreeNode() override {
        owner->unwatch(this);
        owner->m_nodes.remove(id);
        if (!path.isEmpty())
            owner->m_byPath.remove(path, id);
    }

    BivFolderTreeView* owner;
    // Ids come from a counter that only grows in this file, and nodeById treats 0 as none, so an
    // id kept across a re-read finds either the same node or nothing.
    const quint64 id;
    const cPidl data;
    const QString path; // empty for places that are not folders on disk
    // ItemAttr bits from the last describe or listing; walks stop at a child without the Folder
    // bit.
    quint32 attrs = 0;
    // Copied from the listing; Open and Open in Terminal are enabled only while it is set.
    bool ready = true;
    bool listed = false;    // the children were read
    bool stale = false;     // collapsed since: changes may have been missed
    // Raised for each listing asked for; a result carrying an older number is not merged, so only
    // the newest listing fills the node.
    quint64 generation = 0; // of the last listing asked for
    // The ChangeNotifier subscription while the node is open; 0 when not watched.
    int watchId = 0;
};

namespace {

// How long a walk through the tree waits for the listing of a folder on a file system
// that may not answer; past it the walk ends at the deepest folder it reached and the
// listing is shown when it arrives.
constexpr int kListWaitMs = 40;

} // namespace

// ---- the tree list ----

cFolderTreeList::cFolderTreeList(BivFolderTreeView* owner) : QTreeWidget(owner), m_owner(owner) {
    // Drag events land on the viewport of an item view, so it has to accept drops as well.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

// The path of the node under the point; empty over empty space or over places with no folder on
// disk.
QString cFolderTreeList::dropFolder(const QPoint& pos) const {
    const cTreeNode* n = m_owner->node(itemAt(pos));
    return n && !n->path.isEmpty() ? n->path : QString();
}

void cFolderTreeList::dragEnterEvent(QDragEnterEvent* e) {
    // The list is read once per drag: from another program each reading is a round trip to it.
    m_dragFiles = mmClipFileCopy::FilesFromData(e->mimeData());
    if (m_dragFiles.isEmpty())
        e->ignore();
    else
        e->acceptProposedAction(); // moves follow; each one decides for its node
}

// Decides per position, from the file list read when the drag entered.
void cFolderTreeList::dragMoveEvent(QDragMoveEvent* e) {
    const Qt::DropAction action = mmClipFileCopy::DropActionFor(
        m_dragFiles, dropFolder(e->position().toPoint()), e->possibleActions(), e->modifiers());
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
}

void cFolderTreeList::dropEvent(QDropEvent* e) {
    // The list is read again here rather than taken from m_dragFiles, so the drop works from what
    // this event carries.
    const QStringList files = mmClipFileCopy::FilesFromData(e->mimeData());
    const QString target = dropFolder(e->position().toPoint());
    const Qt::DropAction action =
        mmClipFileCopy::DropActionFor(files, target, e->possibleActions(), e->modifiers());
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
    // The drag ends first (its source may be waiting for the answer); the work after.
    QPointer<BivFolderTreeView> owner = m_owner;
    // QPointer drops the work if the control is gone before the queued call runs; the move flag is
    // captured as a plain bool.
    QTimer::singleShot(0, m_owner, [owner, files, target, move = action == Qt::MoveAction] {
        if (owner)
            mmClipFileCopy::TransferFiles(owner, files, target, move);
    });
}

void cFolderTreeList::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // A right click shows the node's menu and leaves the selection alone.
        e->accept();
        return;
    }
    // buttonDown runs before the base handling, which changes the current item: onCurrentChanged
    // then sees the m_bSelChange that buttonDown chose for this click.
    if (e->button() == Qt::LeftButton)
        m_owner->buttonDown(itemAt(e->position().toPoint()));
    QTreeWidget::mousePressEvent(e);
}

// m_bSelChange is set back only after the base handling of the release, so a press that blocked
// selection affects just that click.
void cFolderTreeList::mouseReleaseEvent(QMouseEvent* e) {
    QTreeWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton)
        m_owner->m_bSelChange = true;
}

void cFolderTreeList::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click on empty space goes to the parent, through doubleClicked; on an item it keeps
    // the list's own handling.
    if (e->button() == Qt::LeftButton && !itemAt(e->position().toPoint())) {
        m_owner->doubleClicked();
        e->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(e);
}

void cFolderTreeList::contextMenuEvent(QContextMenuEvent* e) {
    // A keyboard request has no position of its own: it uses the current item and puts the menu at
    // the bottom left of its row.
    QTreeWidgetItem* item = e->reason() == QContextMenuEvent::Mouse ? itemAt(e->pos()) : currentItem();
    if (!item)
        return;
    const QPoint at = e->reason() == QContextMenuEvent::Mouse
                          ? e->globalPos()
                          : viewport()->mapToGlobal(visualItemRect(item).bottomLeft());
    m_owner->showContextMenu(item, at);
}

void cFolderTreeList::keyPressEvent(QKeyEvent* e) {
    // The window system turns only the Menu key into a menu request; Shift+F10 is the other
    // key for it.
    if (e->key() == Qt::Key_F10 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        // The position given here is not used: a Keyboard request is placed from the current item
        // in contextMenuEvent.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), viewport()->mapToGlobal(QPoint()),
                               e->modifiers());
        contextMenuEvent(&menu);
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

// ---- the control ----

BivFolderTreeView::BivFolderTreeView(QWidget* parent) : QWidget(parent), m_tv(new cFolderTreeList(this)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_tv);
    m_tv->setObjectName(QStringLiteral("TV"));
    m_tv->setColumnCount(1);
    m_tv->setHeaderHidden(true);
    m_tv->setIndentation(19);
    m_tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tv->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tv->setUniformRowHeights(true);
    m_tv->setIconSize(QSize(16, 16));
    m_tv->setAnimated(false);
    // Long names scroll sideways rather than being cut. The column is fitted to the names
    // once after each burst of changes: fitting it on every change (the header's own
    // resize-to-contents) measures the shown names again for each item that changes, which
    // froze the window for minutes on a folder of a few thousand subfolders.
    m_tv->header()->setStretchLastSection(false);
    m_tv->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_widthTimer.setSingleShot(true);
    m_widthTimer.setInterval(30);
    connect(&m_widthTimer, &QTimer::timeout, this, [this] { m_tv->resizeColumnToContents(0); });
    // Tied to the timer, so that nothing reaches it once it is gone (the list's items are
    // taken down after the control's members).
    QAbstractItemModel* items = m_tv->model();
    QTimer* fit = &m_widthTimer;
    const auto fitLater = [fit] { fit->start(); };
    connect(items, &QAbstractItemModel::rowsInserted, fit, fitLater);
    connect(items, &QAbstractItemModel::rowsRemoved, fit, fitLater);
    connect(items, &QAbstractItemModel::dataChanged, fit, fitLater);
    connect(items, &QAbstractItemModel::modelReset, fit, fitLater);
    connect(m_tv, &QTreeView::expanded, fit, fitLater);
    connect(m_tv, &QTreeView::collapsed, fit, fitLater);
    setFocusProxy(m_tv);
    connect(m_tv, &QTreeWidget::itemExpanded, this, &BivFolderTreeView::onExpanded);
    connect(m_tv, &QTreeWidget::itemCollapsed, this, &BivFolderTreeView::onCollapsed);
    connect(m_tv, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentChanged(current); });
    // The timer repeats, batching notifications into one run every 200 ms; onRefreshTimer stops it
    // once the queue is drained and leaves it running while a refresh is still going.
    m_refreshTimer.setInterval(200);
    connect(&m_refreshTimer, &QTimer::timeout, this, &BivFolderTreeView::onRefreshTimer);
    // Activate roots the tree at the desktop and subscribes to all changes.
    Activate();
}

BivFolderTreeView::~BivFolderTreeView() {
    // Terminate returns at once if the control was already deactivated.
    Terminate();
}

cTreeNode* BivFolderTreeView::node(QTreeWidgetItem* item) const {
    // Null for a null item and for any item whose type is not cTreeNode::Type.
    return item && item->type() == cTreeNode::Type ? static_cast<cTreeNode*>(item) : nullptr;
}

cTreeNode* BivFolderTreeView::nodeById(quint64 id) const {
    // Id 0 never names a node.
    return id ? m_nodes.value(id, nullptr) : nullptr;
}

QHash<QString, cPidl> BivFolderTreeView::ColItemData() const {
    QHash<QString, cPidl> out;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
        out.insert(QString::number(it.key()), it.value()->data);
    return out;
}

ItemIdList BivFolderTreeView::pidlOf(QTreeWidgetItem* item) const {
    cTreeNode* n = node(item);
    return n ? n->data.pidlFq : ItemIdList();
}

QString BivFolderTreeView::hierOf(QTreeWidgetItem* item) const {
    if (!item)
        return {};
    QStringList parts;
    // The loop stops before the top-level item, whose text m_rootHierText already stands for; each
    // item below adds its text and a backslash, giving for example "Desktop\Computer\File System
    // (/)\".
    for (QTreeWidgetItem* i = item; i->parent(); i = i->parent())
        parts.prepend(i->text(0));
    QString t = m_rootHierText;
    for (const QString& p : parts)
        t += p + '\\';
    return t;
}

QTreeWidgetItem* BivFolderTreeView::nodeOf(const QString& hier) const {
    // An exact walk that lists nothing, so only nodes already in the tree are found.
    return const_cast<BivFolderTreeView*>(this)->walkHier(hier, false, true);
}

// ---- looks ----

QIcon BivFolderTreeView::iconFor(NodeIcon icon, bool link) const {
    // Two cache entries per NodeIcon, plain and link: Folder as a link is kept under
    // int(Folder)*2+1.
    const int key = int(icon) * 2 + (link ? 1 : 0);
    auto cached = m_icons.constFind(key);
    if (cached != m_icons.cend())
        return *cached;
    QStyle* st = style();
    auto themed = [&](const char* name, QStyle::StandardPixmap fallback) {
        return QIcon::fromTheme(QString::fromLatin1(name), st->standardIcon(fallback));
    };
    QIcon normal, open;
    switch (icon) {
    case NodeIcon::Desktop:
        normal = themed("user-desktop", QStyle::SP_DesktopIcon);
        break;
    case NodeIcon::Home:
        normal = themed("user-home", QStyle::SP_DirHomeIcon);
        break;
    case NodeIcon::Computer:
        normal = themed("computer", QStyle::SP_ComputerIcon);
        break;
    case NodeIcon::Network:
        normal = themed("network-workgroup", QStyle::SP_DriveNetIcon);
        break;
    case NodeIcon::Drive:
        normal = themed("drive-harddisk", QStyle::SP_DriveHDIcon);
        break;
    case NodeIcon::RemovableDrive:
        normal = themed("drive-removable-media", QStyle::SP_DriveFDIcon);
        break;
    case NodeIcon::OpticalDrive:
        normal = themed("drive-optical", QStyle::SP_DriveCDIcon);
        break;
    case NodeIcon::NetworkDrive:
        normal = themed("folder-remote", QStyle::SP_DriveNetIcon);
        break;
    case NodeIcon::Folder:
        normal = themed("folder", QStyle::SP_DirIcon);
        open = themed("folder-open", QStyle::SP_DirOpenIcon);
        break;
    }
    if (open.isNull())
        open = normal;
    QIcon out;
    // Each icon holds 16 and 32 pixel images, the sizes SelSmallIcon and SelLargeIcon ask for.
    for (int size : {16, 32}) {
        QPixmap n = normal.pixmap(size, size), o = open.pixmap(size, size);
        if (link) {
            // A small arrow in the lower left corner marks a link.
            for (QPixmap* p : {&n, &o}) {
                QPainter painter(p);
                painter.setRenderHint(QPainter::Antialiasing);
                // The mark covers the lower left quarter: at 16 pixels s is 8 and the box runs
                // from (0,8) to (8,16). One line goes from the box's lower left to its upper
                // right, inset by s/4, and two short strokes from that corner make the arrow's
                // head.
                const qreal s = size / 2.0;
                const QRectF box(0, size - s, s, s);
                painter.fillRect(box, Qt::white);
                painter.setPen(QPen(Qt::black, size / 16.0));
                painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
                painter.drawLine(box.bottomLeft() + QPointF(s * 0.25, -s * 0.25),
                                 box.topRight() + QPointF(-s * 0.25, s * 0.25));
                painter.drawLine(box.topRight() + QPointF(-s * 0.25, s * 0.25),
                                 box.topRight() + QPointF(-s * 0.6, s * 0.25));
                painter.drawLine(box.topRight() + QPointF(-s * 0.25, s * 0.25),
                                 box.topRight() + QPointF(-s * 0.25, s * 0.6));
            }
        }
        out.addPixmap(n, QIcon::Normal);
        // Any icon without an open image uses the normal one in both modes.
        out.addPixmap(o, QIcon::Selected); // the open folder while selected
    }
    m_icons.insert(key, out);
    return out;
}

void BivFolderTreeView::setLooks(cTreeNode* n, const ChildFolder& c) {
    if (n->text(0) != c.name)
        n->setText(0, c.name);
    n->attrs = c.attrs;
    n->ready = c.ready;
    n->setIcon(0, iconFor(c.icon, c.attrs & ItemAttr::Link));
    // Before a node is listed its expander follows the HasSubfolder bit; once listed it follows
    // the children actually there.
    if (n->listed)
        n->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    else
        n->setChildIndicatorPolicy((c.attrs & ItemAttr::HasSubfolder) ? QTreeWidgetItem::ShowIndicator
                                                                      : QTreeWidgetItem::DontShowIndicator);
}

cTreeNode* BivFolderTreeView::addNode(cTreeNode* parent, const ItemIdList& fq, const ChildFolder& c,
                                      int index) {
    auto* n = new cTreeNode(this, cPidl{fq, c.rel});
    setLooks(n, c);
    // A negative or too large index appends.
    if (!parent)
        m_tv->addTopLevelItem(n);
    else if (index < 0 || index >= parent->childCount())
        parent->addChild(n);
    else
        parent->insertChild(index, n);
    return n;
}

// ---- reading folders ----

QList<BivFolderTreeView::JobResult> BivFolderTreeView::runJob(const QList<JobItem>& items) {
    // Reads only the JobItems and never the tree, which is why listing threads can run it; each
    // result keeps its JobItem so the UI thread can find the node and check the generation.
    QList<JobResult> out;
    out.reserve(items.size());
    for (const JobItem& item : items) {
        JobResult r;
        r.item = item;
        if (item.looks)
            r.self = describe(item.pidl);
        if (item.children)
            r.listing = listSubfolders(item.pidl);
        out.append(r);
    }
    return out;
}

QList<BivFolderTreeView::JobItem> BivFolderTreeView::collectJob(cTreeNode* n, bool withLooks) {
    QList<JobItem> items;
    // Children are asked for only when the node was listed before, and only then is its generation
    // raised: an unlisted node gets just its looks.
    JobItem self{n->id, 0, n->data.pidlFq, n->listed, withLooks};
    if (self.children)
        self.generation = ++n->generation;
    items.append(self);
    // Open branches below are read with it; closed ones are read when opened again.
    QList<cTreeNode*> todo;
    // Breadth first over the descendants: listed open nodes are re-read, listed closed nodes are
    // marked stale and their branches skipped, and unlisted nodes are skipped.
    for (int i = 0; i < n->childCount(); ++i)
        todo.append(node(n->child(i)));
    while (!todo.isEmpty()) {
        cTreeNode* c = todo.takeFirst();
        if (!c || !c->listed)
            continue;
        if (!c->isExpanded()) {
            c->stale = true;
            continue;
        }
        items.append(JobItem{c->id, ++c->generation, c->data.pidlFq, true, false});
        for (int i = 0; i < c->childCount(); ++i)
            todo.append(node(c->child(i)));
    }
    return items;
}

// Listings run on threads of their own and hand their results to the UI thread: a folder
// on a server that does not answer holds up neither other listings nor the program's exit,
// and a result that comes after the control has gone is dropped.
void BivFolderTreeView::startJob(const QList<JobItem>& items, bool refresh) {
    // An empty list starts nothing, so the counters in jobStarted stay balanced.
    if (items.isEmpty())
        return;
    // Counted before the thread starts, so the matching jobDone always finds them raised.
    jobStarted(items, refresh);
    QPointer<QObject> self(this);
    BivFolderTreeView* tree = this;
    fsprobe::runDetached([items, self, tree, refresh] {
        auto results = std::make_shared<QList<JobResult>>(runJob(items));
        fsprobe::deliver(self, [tree, results, refresh] { tree->jobDone(*results, refresh); });
    });
}

bool BivFolderTreeView::listNow(const QList<JobItem>& items, const QString& path) {
    if (items.isEmpty())
        return true;
    // A file system that cannot stall is read inline and applied before returning.
    if (!fsprobe::mayStall(path)) {
        applyResults(runJob(items));
        return true;
    }
    // A file system that does not answer now is not asked again from here: its folders
    // are read when the user opens them.
    if (fsprobe::isStalled(path))
        return false;
    struct Shared {
        std::mutex m;
        bool done = false;
        bool late = false;
        QList<JobResult> results;
    };
    // done and late, under the mutex, decide who applies the result: if the thread finishes within
    // the wait, this call applies it; if the wait ends first, late is set and the thread delivers
    // it later. Exactly one of the two sees the other's flag.
    auto s = std::make_shared<Shared>();
    QPointer<QObject> self(this);
    BivFolderTreeView* tree = this;
    jobStarted(items, false);
    const fsprobe::detail::Outcome outcome = fsprobe::detail::runBounded(
        path,
        [s, items, self, tree] {
            QList<JobResult> r = runJob(items);
            std::lock_guard<std::mutex> l(s->m);
            s->results = std::move(r);
            s->done = true;
            if (s->late)
                fsprobe::deliver(self, [tree, s] { tree->jobDone(s->results, false); });
        },
        kListWaitMs);
    // A refused run never reaches jobDone, so the counts raised by jobStarted are taken back here.
    if (outcome == fsprobe::detail::Outcome::Refused) {
        --m_jobs;
        for (const JobItem& i : items)
            if (--m_inFlight[i.node] <= 0)
                m_inFlight.remove(i.node);
        return false;
    }
    {
        std::lock_guard<std::mutex> l(s->m);
        if (!s->done) {
            s->late = true; // applied when it comes
            return false;
        }
    }
    // true tells the caller the nodes were updated before return; false means the listing is
    // missing or arrives later.
    jobDone(s->results, false);
    return true;
}

void BivFolderTreeView::jobStarted(const QList<JobItem>& items, bool refresh) {
    // m_inFlight counts the jobs still pending for each node id, and a node leaves the map when
    // its count reaches zero.
    ++m_jobs;
    if (refresh)
        ++m_refreshJobs;
    for (const JobItem& i : items)
        m_inFlight[i.node]++;
}

void BivFolderTreeView::jobDone(const QList<JobResult>& results, bool refresh) {
    // Counters are balanced even after Terminate, but results are applied only while active.
    --m_jobs;
    if (refresh)
        --m_refreshJobs;
    for (const JobResult& r : results)
        if (--m_inFlight[r.item.node] <= 0)
            m_inFlight.remove(r.item.node);
    if (m_active)
        applyResults(results);
}

void BivFolderTreeView::applyResults(const QList<JobResult>& results) {
    // m_applying makes onExpanded, onCollapsed and onCurrentChanged ignore the expand, collapse
    // and current-item changes the merge causes, and holds back SelectionChanged.
    m_applying = true;
    // The node at the top of the view stays there: folders coming and going above it must
    // not move the rows under the user's pointer.
    const cTreeNode* top = node(m_tv->itemAt(QPoint(0, 0)));
    const quint64 topId = top ? top->id : 0;
    const int topY = top ? m_tv->visualItemRect(top).top() : 0;
    for (const JobResult& r : results) {
        cTreeNode* n = nodeById(r.item.node);
        if (!n)
            continue; // gone with a branch read before it
        if (r.item.looks)
            setLooks(n, r.self);
        // A result whose generation is older than the node's is dropped: a later listing has been
        // asked for and will bring the newer state.
        if (r.item.children && r.item.generation == n->generation)
            mergeChildren(n, r.listing);
    }
    if (cTreeNode* keep = topId ? nodeById(topId) : nullptr) {
        if (m_tv->visualItemRect(keep).top() != topY)
            m_tv->scrollToItem(keep, QAbstractItemView::PositionAtTop);
    }
    m_applying = false;
    checkSelection();
}

void BivFolderTreeView::mergeChildren(cTreeNode* n, const FolderListing& listing) {
    n->listed = true;
    // A closed node is not watched: what it shows may age from now on (its flag was
    // set when it closed, and stays).
    if (n->isExpanded())
        n->stale = false;
    // The node is listed from here on even if the merge ends early for a first listing.
    if (n->childCount() == 0) {
        // First listing: all nodes in one go, which the list handles far faster.
        QList<QTreeWidgetItem*> made;
        made.reserve(listing.children.size());
        for (const ChildFolder& c : listing.children) {
            auto* child = new cTreeNode(this, cPidl{n->data.pidlFq + c.rel, c.rel});
            setLooks(child, c);
            made.append(child);
        }
        n->addChildren(made);
        n->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        return;
    }
    // Merging runs in two passes: children the listing no longer holds are deleted, then the
    // listing is walked in order, reusing, moving or inserting nodes. With children A, B, C and a
    // listing B, A, C, step 0 finds B later and moves it first; A and C then match in place.
    QSet<QByteArray> wanted;
    for (const ChildFolder& c : listing.children)
        wanted.insert(c.rel.bytes());
    QSet<QByteArray> kept;
    // Deleted from the end, so the indices still to visit stay valid.
    for (int i = n->childCount() - 1; i >= 0; --i) {
        cTreeNode* c = node(n->child(i));
        if (!c || !wanted.contains(c->data.PidlRel.bytes()))
            delete n->child(i);
        else
            kept.insert(c->data.PidlRel.bytes());
    }
    for (int i = 0; i < listing.children.size(); ++i) {
        const ChildFolder& c = listing.children[i];
        cTreeNode* at = i < n->childCount() ? node(n->child(i)) : nullptr;
        if (at && at->data.PidlRel == c.rel) {
            setLooks(at, c);
            continue;
        }
        cTreeNode* moved = nullptr;
        // Only names kept from before are searched for further down; a new name goes straight to
        // insertion.
        for (int j = i + 1; j < n->childCount() && !moved && kept.contains(c.rel.bytes()); ++j) {
            cTreeNode* cand = node(n->child(j));
            if (cand && cand->data.PidlRel == c.rel)
                moved = cand;
        }
        if (!moved) {
            addNode(n, n->data.pidlFq + c.rel, c, i);
            continue;
        }
        // Out of order (a drive's name changed): move it, keeping its open branches open.
        QList<cTreeNode*> open;
        // The branch's open nodes are noted before the take and opened again after the insert.
        QList<QTreeWidgetItem*> todo{moved};
        while (!todo.isEmpty()) {
            QTreeWidgetItem* t = todo.takeFirst();
            if (t->isExpanded())
                open.append(node(t));
            for (int k = 0; k < t->childCount(); ++k)
                todo.append(t->child(k));
        }
        n->takeChild(n->indexOfChild(moved));
        n->insertChild(i, moved);
        for (cTreeNode* o : open)
            if (o)
                o->setExpanded(true);
        setLooks(moved, c);
    }
    // A listing whose listed flag is false also clears the node's HasSubfolder bit.
    if (!listing.listed)
        n->attrs &= ~ItemAttr::HasSubfolder;
    n->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void BivFolderTreeView::ensureListed(cTreeNode* n) {
    // A listed node that has been watched since its listing needs nothing.
    if (n->listed && !n->stale)
        return;
    // The node is found again by id after the listing, since applying results can delete nodes.
    const quint64 id = n->id;
    JobItem item{id, ++n->generation, n->data.pidlFq, true, false};
    // Read just now, for a caller that opens or searches it at once.
    if (listNow({item}, n->path) && (n = nodeById(id)))
        n->stale = false;
}

// Re-reads the node's looks and listing together with every open branch below it, applied before
// return when the file system answers in time.
void BivFolderTreeView::rereadNow(cTreeNode* n) {
    listNow(collectJob(n, true), n->path);
}

// Keeps the selected record pointing at a live node: when a re-read took the
// selected folder away, the deepest folder of its path that is left is selected.
void BivFolderTreeView::checkSelection() {
    // Returns while a walk holds the selection, when inactive, when nothing was selected or when
    // the selected node is still alive.
    if (m_holdSelection || !m_active || !m_sel.node || nodeById(m_sel.node))
        return;
    cTreeNode* found = walkHier(m_sel.hier, false, false);
    if (!found)
        found = node(m_tv->topLevelItem(0));
    if (found)
        selectNode(found);
}

// ---- finding and selecting ----

static cTreeNode* childByText(QTreeWidgetItem* parent, const QString& text) {
    // Exact, case-sensitive match on the shown name.
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text && parent->child(i)->type() == cTreeNode::Type)
            return static_cast<cTreeNode*>(parent->child(i));
    return nullptr;
}

// With listing set each level is read first, and the walk gives up if the root or the current node
// went away meanwhile. It stops at the first missing or non-folder name: exact then gives null,
// otherwise the deepest node reached, or null when not even the first name matched, never the
// root.
cTreeNode* BivFolderTreeView::walkHier(const QString& hier, bool listing, bool exact) {
    cTreeNode* root = node(m_tv->topLevelItem(0));
    if (!root)
        return nullptr;
    const QString target = stripHierSeparator(hier);
    const QString rootText = stripHierSeparator(m_rootHierText);
    if (target == rootText)
        return root;
    if (!target.startsWith(rootText + '\\'))
        return nullptr;
    // For root text "Desktop" and hier "Desktop\Computer\File System (/)\home" the parts are
    // Computer, "File System (/)" and home.
    const QStringList parts = stripHierSeparator(target.mid(rootText.size() + 1)).split('\\');
    cTreeNode* cur = root;
    cTreeNode* found = nullptr;
    int i = 0;
    const quint64 rootId = root->id;
    while (i < parts.size()) {
        if (listing) {
            const quint64 curId = cur->id;
            ensureListed(cur);
            if (!nodeById(rootId) || !nodeById(curId))
                return nullptr;
        }
        // A name may itself hold a "\": try the shortest run of parts first.
        cTreeNode* child = nullptr;
        QString name;
        int j = i;
        for (; j < parts.size(); ++j) {
            name = j == i ? parts[i] : name + '\\' + parts[j];
            if ((child = childByText(cur, name)))
                break;
        }
        if (!child || !(child->attrs & ItemAttr::Folder))
            break;
        found = cur = child;
        i = j + 1;
    }
    if (exact && i < parts.size())
        return nullptr;
    return found;
}

// The same walk over item-id lists: one level per item past the root's own, each item compared
// with the children's relative items rather than their names.
cTreeNode* BivFolderTreeView::walkPidl(const ItemIdList& pidl, bool listing) {
    cTreeNode* root = node(m_tv->topLevelItem(0));
    if (!root || pidl.isNull())
        return nullptr;
    const ItemIdList rootPidl = root->data.pidlFq;
    if (pidl == rootPidl)
        return root;
    if (!pidl.startsWith(rootPidl))
        return nullptr;
    cTreeNode* cur = root;
    cTreeNode* found = nullptr;
    for (int k = rootPidl.count() + 1; k <= pidl.count(); ++k) {
        if (listing) {
            const quint64 curId = cur->id;
            ensureListed(cur);
            if (!nodeById(curId))
                return nullptr;
        }
        const ItemIdList item = pidl.itemAt(k);
        cTreeNode* child = nullptr;
        for (int i = 0; i < cur->childCount() && !child; ++i) {
            cTreeNode* c = node(cur->child(i));
            if (c && c->data.PidlRel == item)
                child = c;
        }
        if (!child || !(child->attrs & ItemAttr::Folder))
            break;
        found = cur = child;
    }
    return found;
}

// Every ancestor is opened so the node can be shown; a top-level node is opened itself.
ItemIdList BivFolderTreeView::selectFound(cTreeNode* found) {
    if (!found)
        return {};
    for (QTreeWidgetItem* p = found->parent(); p; p = p->parent())
        p->setExpanded(true);
    if (!found->parent())
        found->setExpanded(true);
    selectNode(found);
    return found->data.pidlFq;
}

// m_selecting keeps onCurrentChanged from reporting this change; SelFolderChanged is called once
// here instead.
void BivFolderTreeView::selectNode(cTreeNode* n) {
    m_selecting = true;
    m_tv->setCurrentItem(n);
    m_selecting = false;
    m_tv->scrollToItem(n);
    SelFolderChanged();
}

// The path gets a trailing slash and stays empty for places not on disk.
void BivFolderTreeView::fillRecord(Record& r, cTreeNode* n) const {
    r.pidl = n->data.pidlFq;
    r.name = n->text(0);
    r.path = n->path.isEmpty() ? QString() : (n->path.endsWith('/') ? n->path : n->path + '/');
    r.attr = Namespace::attributes(r.pidl);
    r.hier = hierOf(n);
    r.node = n->id;
}

// A new node for the folder already recorded, as after a re-read, only updates the node id; the
// rest of the record is filled only when the folder differs.
void BivFolderTreeView::SelFolderChanged() {
    cTreeNode* n = node(m_tv->currentItem());
    if (n) {
        if (n->data.pidlFq != m_sel.pidl)
            fillRecord(m_sel, n);
        else
            m_sel.node = n->id;
    }
    if (!m_applying)
        emit SelectionChanged();
}

// Reacts only to changes the user made: not while selecting or applying, nor after a press that
// blocked selection.
void BivFolderTreeView::onCurrentChanged(QTreeWidgetItem* current) {
    if (m_selecting || m_applying || !m_bSelChange || !node(current))
        return;
    SelFolderChanged();
}

// An empty text is not parsed at all.
ItemIdList BivFolderTreeView::SetSelFolder(const QString& path) {
    if (path.isEmpty())
        return {};
    return SetSelFolder(Namespace::parse(path));
}

// The walks list folders as they go; holding the selection keeps checkSelection, called from the
// results they apply, from moving the selection partway.
ItemIdList BivFolderTreeView::SetSelFolder(const ItemIdList& pidl) {
    if (pidl.isNull() || !m_active)
        return {};
    QList<ItemIdList> candidates{pidl};
    // A folder below Home or the Desktop is found there when the root is one of them.
    const QString path = Namespace::pathOf(pidl);
    // placesOf gives the same folder as reached through other places, tried after the list itself.
    if (!path.isEmpty())
        for (const ItemIdList& p : placesOf(path))
            if (!candidates.contains(p))
                candidates.append(p);
    cTreeNode* found = nullptr;
    m_holdSelection = true;
    for (const ItemIdList& c : candidates)
        if ((found = walkPidl(c, true)))
            break;
    m_holdSelection = false;
    if (!found) {
        checkSelection();
        return {};
    }
    return selectFound(found);
}

// A walk that stops short still selects the deepest folder it reached.
ItemIdList BivFolderTreeView::SetSelFolderByHier(const QString& sHier) {
    if (!m_active)
        return {};
    m_holdSelection = true;
    cTreeNode* found = walkHier(sHier, true, false);
    m_holdSelection = false;
    if (!found) {
        checkSelection();
        return {};
    }
    return selectFound(found);
}

// Returns false when nothing is current or the current node is the top-level one.
bool BivFolderTreeView::GoToParent() {
    m_bSelChange = true;
    cTreeNode* n = node(m_tv->currentItem());
    if (!n || !n->parent())
        return false;
    selectNode(node(n->parent()));
    return true;
}

bool BivFolderTreeView::GoToChild(const QString& sName) {
    m_bSelChange = true;
    cTreeNode* n = node(m_tv->currentItem());
    if (!n)
        return false;
    const quint64 id = n->id;
    m_holdSelection = true;
    // Listed first, so a child not yet read can be found; the node may go away meanwhile, hence
    // the id checks.
    ensureListed(n);
    cTreeNode* child = nodeById(id) ? childByText(n, sName) : nullptr;
    if (!child && nodeById(id)) {
        // Not there yet: read the folder again and look once more.
        rereadNow(n);
        if ((n = nodeById(id)))
            child = childByText(n, sName);
    }
    m_holdSelection = false;
    if (!child) {
        checkSelection();
        return false;
    }
    selectFound(child);
    return true;
}

bool BivFolderTreeView::IsRoot() const {
    // Compares folders, not nodes, so it holds after the root is re-read.
    return m_sel.pidl == m_root.pidl;
}

ItemIdList BivFolderTreeView::ParentPidl() const {
    cTreeNode* n = node(m_tv->currentItem());
    return n && n->parent() ? node(n->parent())->data.pidlFq : ItemIdList();
}

QPixmap BivFolderTreeView::SelLargeIcon() const {
    cTreeNode* n = nodeById(m_sel.node);
    return n ? n->icon(0).pixmap(32, 32) : QPixmap();
}

QPixmap BivFolderTreeView::SelSmallIcon() const {
    cTreeNode* n = nodeById(m_sel.node);
    return n ? n->icon(0).pixmap(16, 16) : QPixmap();
}

// Only the family changes; the font argument is not used, and an empty name changes nothing.
void BivFolderTreeView::SetFont(const QString& sFontName, const QFont&) {
    if (sFontName.isEmpty())
        return;
    QFont f = m_tv->font();
    f.setFamily(sFontName);
    m_tv->setFont(f);
    m_tv->viewport()->update();
}

void BivFolderTreeView::SetRootFolder(const QString& path) {
    const ItemIdList pidl = Namespace::parse(path);
    if (!pidl.isNull())
        SetRootFolder(pidl);
}

// Clearing under m_applying keeps the removals from being handled as user changes; the queued
// texts belong to the old tree and go with it.
void BivFolderTreeView::SetRootFolder(const ItemIdList& pidl) {
    if (pidl.isNull())
        return;
    m_applying = true;
    m_tv->clear();
    m_applying = false;
    m_queue.clear();
    m_rootHierText = Namespace::hierarchyText(pidl);
    cTreeNode* root = addNode(nullptr, pidl, describe(pidl));
    if (root->data.pidlFq != m_root.pidl)
        fillRecord(m_root, root);
    else
        m_root.node = root->id;
    selectNode(root);
    // Opening the root runs onExpanded, which asks for its listing.
    root->setExpanded(true);
}

// ---- change notifications ----

void BivFolderTreeView::queueNodesAt(const QString& path) {
    // Every node showing the path is queued by its hierarchy text, not by pointer, so a node gone
    // before the tick is simply not found.
    bool any = false;
    for (quint64 id : m_byPath.values(path)) {
        if (cTreeNode* n = nodeById(id)) {
            m_queue.Add(hierOf(n));
            any = true;
        }
    }
    if (any && !m_refreshTimer.isActive())
        m_refreshTimer.start();
}

// Always returns 0; relative and empty paths are ignored.
int BivFolderTreeView::ShellNotify(const QString& path) {
    if (!m_active || path.isEmpty() || !QDir::isAbsolutePath(path))
        return 0;
    queueNodesAt(QDir::cleanPath(path));
    return 0;
}

int BivFolderTreeView::ShellNotify(const ItemIdList& pidl) {
    if (!m_active || pidl.isNull())
        return 0;
    const QString path = Namespace::pathOf(pidl);
    // Changes in the History folder or below it are ignored.
    if (!m_historyPath.isEmpty() && !path.isEmpty() &&
        (path == m_historyPath || path.startsWith(m_historyPath + '/')))
        return 0;
    if (!path.isEmpty()) {
        queueNodesAt(path);
        return 0;
    }
    // A place with no path, such as Computer, is queued by its hierarchy text.
    m_queue.Add(Namespace::hierarchyText(pidl));
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
    return 0;
}

void BivFolderTreeView::OnShellChange(const ShellChange& c) {
    const QString kind = c.kindText();
    // The kind is chosen by its text: kinds naming a drive, a network share, a DIR or a FOLDER
    // cause re-reads of the folders they touch.
    const bool drive = kind.contains(QLatin1String("DRIVE"));
    if (!c.path.isEmpty() && !isInTrash(c.path) &&
        (drive || kind.contains(QLatin1String("NETSHARE")) || kind.contains(QLatin1String("DIR")) ||
         kind.contains(QLatin1String("FOLDER")))) {
        for (const QString& f : c.affectedFolders())
            ShellNotify(f);
        if (drive) {
            // A drive change also re-reads Computer and Network, whose children are the drives.
            ShellNotify(ItemIdList::item(ItemKind::Computer, {}));
            ShellNotify(ItemIdList::item(ItemKind::Network, {}));
        }
    }
    // Sent for any drive change, even one with no path.
    if (drive)
        emit UpdatePopmenu();
}

void BivFolderTreeView::onRefreshTimer() {
    if (m_refreshJobs > 0)
        return; // one run at a time: the queue waits for the next tick
    QList<JobItem> items;
    QSet<quint64> seen;
    while (!m_queue.isEmpty()) {
        const QString text = m_queue.takeFirst();
        // Only nodes already in the tree are matched, and without listing.
        cTreeNode* n = walkHier(text, false, true);
        // A place above the root (Computer, for a tree rooted on a drive) covers all of it.
        if (!n && hierCovers(text, stripHierSeparator(m_rootHierText)))
            n = node(m_tv->topLevelItem(0));
        // Each node is collected once per run, however many texts name it.
        if (!n || seen.contains(n->id))
            continue;
        seen.insert(n->id);
        items += collectJob(n, true);
    }
    m_refreshTimer.stop();
    // Folders on file systems that may not answer are read apart: a run waiting on a dead
    // server would hold up every later re-read. One that does not answer now is left until
    // it is opened again.
    QList<JobItem> local, remote;
    for (const JobItem& i : items) {
        const QString path = Namespace::pathOf(i.pidl);
        if (!fsprobe::mayStall(path))
            local.append(i);
        else if (!fsprobe::isStalled(path))
            remote.append(i);
        else if (cTreeNode* n = nodeById(i.node))
            n->stale = true;
    }
    // Only the local run counts as a refresh, so only it holds back the next tick; the run for
    // file systems that may stall goes its own way.
    startJob(local, true);
    startJob(remote, false);
}

void BivFolderTreeView::watch(cTreeNode* n) {
    if (n->watchId || n->path.isEmpty())
        return;
    // The callback does nothing: changes reach the tree through the subscription made in Activate,
    // and this one is made with true as its last argument.
    n->watchId = ChangeNotifier::instance().subscribe(
        n->path, this, [](const ShellChange&) {}, true);
}

void BivFolderTreeView::unwatch(cTreeNode* n) {
    if (!n->watchId)
        return;
    ChangeNotifier::instance().unsubscribe(n->watchId);
    n->watchId = 0;
}

void BivFolderTreeView::onExpanded(QTreeWidgetItem* item) {
    cTreeNode* n = node(item);
    // Ignored while applying, and after a press that blocked selection.
    if (!n || m_applying || !m_bSelChange)
        return;
    watch(n);
    if (!n->listed || n->stale) {
        // Cleared before the job starts, so opening again before it returns does not ask a second
        // time.
        n->stale = false;
        startJob({JobItem{n->id, ++n->generation, n->data.pidlFq, true, false}}, false);
    }
}

void BivFolderTreeView::onCollapsed(QTreeWidgetItem* item) {
    cTreeNode* n = node(item);
    if (!n || m_applying)
        return;
    // A closed node is no longer watched, so what it shows may age.
    unwatch(n);
    n->stale = true;
}

// ---- life ----

void BivFolderTreeView::Activate() {
    // The History path is read once here and used by ShellNotify.
    if (m_active)
        return;
    m_active = true;
    m_historyPath = Namespace::pathOf(Namespace::specialFolder(SpecialFolder::History));
    m_bSelChange = true;
    SetRootFolder(ItemIdList::desktop());
    m_notifyId =
        ChangeNotifier::instance().subscribeAll(this, [this](const ShellChange& c) { OnShellChange(c); });
}

void BivFolderTreeView::Terminate() {
    if (!m_active)
        return;
    // Set inactive first, so results still arriving are counted but no longer applied.
    m_active = false;
    if (m_notifyId)
        ChangeNotifier::instance().unsubscribe(m_notifyId);
    m_notifyId = 0;
    m_refreshTimer.stop();
    m_queue.clear();
    m_applying = true;
    m_tv->clear();
    m_applying = false;
}

// ---- mouse and menu ----

void BivFolderTreeView::buttonDown(QTreeWidgetItem* item) {
    // Kept for doubleClicked: only a double click on empty space goes to the parent.
    m_lastDownHitNode = item != nullptr;
    cTreeNode* n = node(item);
    if (!n) {
        m_bSelChange = true;
        return;
    }
    // The kind of the node's last item: a drive, a network mount, or other.
    const ItemKind k = n->data.pidlFq.count() ? n->data.pidlFq.kindAt(-1) : ItemKind::Invalid;
    if (k == ItemKind::Drive || k == ItemKind::NetMount) {
        // A medium may have come or gone since the drive was drawn.
        if (k == ItemKind::Drive)
            setLooks(n, describe(n->data.pidlFq));
    }
    if (Namespace::attributes(n->data.pidlFq) & ItemAttr::Folder) {
        // A folder whose file system does not answer is selected all the same: the view
        // says it is loading, then that it is unavailable.
        m_bSelChange = canList(n->data.pidlFq) || fsprobe::isStalled(n->path);
    } else {
        // Gone: read its folder again.
        ShellNotify(n->data.pidlFq);
        if (cTreeNode* p = node(n->parent()))
            ShellNotify(p->data.pidlFq);
        m_bSelChange = false;
    }
}

void BivFolderTreeView::doubleClicked() {
    if (!m_lastDownHitNode)
        GoToParent();
}

void BivFolderTreeView::showContextMenu(QTreeWidgetItem* item, const QPoint& globalPos) {
    cTreeNode* n = node(item);
    if (!n || n->data.pidlFq.isDesktop())
        return;
    const quint64 id = n->id;
    // The attributes are read fresh, not taken from the node, so a folder that has gone gets a
    // menu with its commands disabled.
    const quint32 attrs = Namespace::attributes(n->data.pidlFq);
    const bool onDisk = !n->path.isEmpty() && (attrs & ItemAttr::Folder);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuTreeNode"));
    auto add = [&](const QString& text, const QString& key, bool enabled) {
        QAction* a = menu.addAction(text);
        a->setObjectName(key);
        a->setData(key);
        a->setEnabled(enabled);
    };
    add(QStringLiteral("&Open"), QStringLiteral("open"), onDisk && n->ready);
    add(QStringLiteral("Open in &Terminal"), QStringLiteral("terminal"), onDisk && n->ready);
    menu.addSeparator();
    add(QStringLiteral("&New Folder..."), QStringLiteral("newfolder"),
        onDisk && !(attrs & ItemAttr::ReadOnly));
    add(QStringLiteral("&Rename..."), QStringLiteral("rename"), onDisk && (attrs & ItemAttr::CanRename));
    add(QStringLiteral("Move to T&rash"), QStringLiteral("trash"), onDisk && (attrs & ItemAttr::CanDelete));
    menu.addSeparator();
    add(QStringLiteral("P&roperties"), QStringLiteral("properties"), onDisk);
    // exec runs its own event loop, during which the node can be deleted, so the command gets its
    // id rather than a pointer.
    QAction* chosen = menu.exec(globalPos);
    if (chosen)
        runMenuCommand(chosen->data().toString(), id);
}

void BivFolderTreeView::runMenuCommand(const QString& key, quint64 nodeId) {
    // Found again by id, as the menu's event loop may have taken the node away.
    cTreeNode* n = nodeById(nodeId);
    if (!n)
        return;
    const QString path = n->path;
    if (key == QLatin1String("open")) {
        shellops::openFolder(path, this);
    } else if (key == QLatin1String("terminal")) {
        shellops::openTerminal(path, this);
    } else if (key == QLatin1String("properties")) {
        shellops::showProperties(path, this);
    } else if (key == QLatin1String("newfolder")) {
        const QString name = shellops::newFolder(path, this);
        if (name.isEmpty() || !(n = nodeById(nodeId)))
            return;
        m_holdSelection = true;
        // Marked stale so ensureListed reads the folder again at once; the new folder is then
        // found by name and selected.
        n->stale = true;
        ensureListed(n);
        m_holdSelection = false;
        cTreeNode* made = nodeById(nodeId) ? childByText(n, name) : nullptr;
        if (made)
            selectFound(made);
        else
            checkSelection();
    } else if (key == QLatin1String("rename") || key == QLatin1String("trash")) {
        const bool renaming = key == QLatin1String("rename");
        // Whether the selection lies in the branch, and where below it.
        const ItemIdList branch = n->data.pidlFq;
        // Taken before the operation, since the re-read can take the branch and its nodes away.
        const ItemIdList selected = m_sel.pidl;
        const bool selInside = !selected.isNull() && selected.startsWith(branch);
        const quint64 parentId = n->parent() ? node(n->parent())->id : 0;
        QString newPath;
        if (renaming) {
            newPath = shellops::renameFolder(path, this);
            if (newPath.isEmpty())
                return;
        } else if (!shellops::trashFolder(path, this)) {
            return;
        }
        cTreeNode* parent = nodeById(parentId);
        if (!parent)
            return;
        // The selection is held only when a renamed branch contains it, since it is moved below;
        // otherwise checkSelection, after the results are applied, moves a lost selection to the
        // deepest folder left.
        m_holdSelection = renaming && selInside;
        rereadNow(parent);
        m_holdSelection = false;
        if (renaming && selInside) {
            // Follow the renamed folder with the selection.
            ItemIdList moved =
                branch.parent() + ItemIdList::item(ItemKind::Folder, QFileInfo(newPath).fileName());
            for (int i = branch.count() + 1; i <= selected.count(); ++i)
                moved = moved + selected.itemAt(i);
            if (SetSelFolder(moved).isNull())
                checkSelection();
        }
    }
}
