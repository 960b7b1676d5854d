/*
 * Fills a QTreeWidget from a search's paths, keeps a hash from each full path to its row, and
 * turns keys and selection into signals for the host. setResults builds the rows and starts a stat
 * pass on a detached thread. The pass sends its results back in batches, and each batch finds its
 * rows again by path on the UI thread, so a row removed in the meantime is simply not found. A
 * newer pass or the destructor sets the old pass's dropped flag. Change notifications rename or
 * remove rows by path.
 */
#include "SearchResults.h"

#include "platform/ChangeNotifier.h"
#include "platform/FsProbe.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>

#include <atomic>
#include <sys/stat.h>
#include <vector>

namespace {

// The full path, the size in bytes and the modification time in ms are all kept on column 0 of
// each row, whichever column shows them.
constexpr int PathRole = Qt::UserRole + 1;
constexpr int SizeRole = Qt::UserRole + 2;
constexpr int TimeRole = Qt::UserRole + 3;

// Sizes and times sort by value, not by their text.
class cResultItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Compares on the tree's current sort column. A row whose stat has not arrived has no size or
    // time data, which reads as 0, so it sorts as the smallest; the other columns compare as text
    // by locale.
    bool operator<(const QTreeWidgetItem& o) const override {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (c == cSearchResults::ColSize)
            return data(0, SizeRole).toLongLong() < o.data(0, SizeRole).toLongLong();
        if (c == cSearchResults::ColModified)
            return data(0, TimeRole).toLongLong() < o.data(0, TimeRole).toLongLong();
        return QString::localeAwareCompare(text(c), o.text(c)) < 0;
    }
};

// One stat result, made on the worker thread and copied to the UI thread; ok is false when stat
// failed.
struct Stat {
    QString path;
    bool ok = false, dir = false;
    qint64 size = 0, mtimeMs = 0;
};

} // namespace

// A pass reading the rows' sizes and times; a newer list drops it.
struct cSearchResults::Pending {
    std::atomic<bool> dropped{false};
};

cSearchResults::cSearchResults(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("searchResults"));
    setColumnCount(ColumnCount);
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("In Folder"), QStringLiteral("Size"),
                     QStringLiteral("Modified")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(true);
    sortByColumn(ColFolder, Qt::AscendingOrder);
    header()->setSectionResizeMode(ColName, QHeaderView::Interactive);
    header()->resizeSection(ColName, 220);
    header()->resizeSection(ColFolder, 260);
    connect(this, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* it) { emit openRequested(it->data(0, PathRole).toString()); });
    // Sends the count of selectedNames and, when there is exactly one, its relative path. It also
    // fires on current-row changes, because selectedNames falls back to the current row.
    auto tell = [this] {
        const QStringList names = selectedNames();
        emit selectionCountChanged(int(names.size()), names.size() == 1 ? names.first() : QString());
    };
    connect(this, &QTreeWidget::itemSelectionChanged, this, tell);
    connect(this, &QTreeWidget::currentItemChanged, this, tell);
    using biv::ChangeNotifier;
    m_subscription = ChangeNotifier::instance().subscribeAll(
        this, [this](const biv::ShellChange& c) { onChange(int(c.kind), c.path, c.path2); });
}

// Marking the pass dropped stops its thread at the next path and makes batches already queued
// return without touching this widget.
cSearchResults::~cSearchResults() {
    if (m_pending)
        m_pending->dropped = true;
    biv::ChangeNotifier::instance().unsubscribe(m_subscription);
}

void cSearchResults::setResults(const QString& root, const QStringList& paths) {
    m_root = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // Sorting is off while the rows go in and back on afterwards, so the list is sorted once
    // rather than per row.
    setSortingEnabled(false);
    clear();
    m_byPath.clear();
    QList<QTreeWidgetItem*> items;
    for (const QString& p : paths) {
        if (!p.startsWith(m_root) || p.size() <= m_root.size())
            continue;
        // With root "/home/u/", "/home/u/a/b.txt" gives name "b.txt" in folder "a", and
        // "/home/u/c" gives name "c" with no folder; the root itself and paths outside it were
        // skipped above.
        const QString rel = p.mid(m_root.size());
        const int slash = int(rel.lastIndexOf(QLatin1Char('/')));
        auto* it = new cResultItem;
        it->setText(ColName, slash < 0 ? rel : rel.mid(slash + 1));
        it->setText(ColFolder, slash < 0 ? QString() : rel.left(slash));
        it->setData(0, PathRole, p);
        it->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
        m_byPath.insert(p, it);
        items << it;
    }
    addTopLevelItems(items);
    setSortingEnabled(true);
    // NoUpdate makes the first row current for the keyboard without selecting it.
    if (topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    statLater();
}

void cSearchResults::statLater() {
    if (m_pending)
        m_pending->dropped = true;
    m_pending = std::make_shared<Pending>();
    // The paths are copied out here, so the thread only ever sees strings and never touches tree
    // items.
    std::vector<QString> paths;
    for (int i = 0; i < topLevelItemCount(); ++i)
        paths.push_back(topLevelItem(i)->data(0, PathRole).toString());
    QPointer<cSearchResults> self(this);
    // A thread of its own: a hanging mount keeps only it waiting.
    biv::fsprobe::runDetached([self, pending = m_pending, paths = std::move(paths)] {
        std::vector<Stat> batch;
        // Sends the batch so far to the UI thread by value and empties it, and sends nothing once
        // the pass is dropped; batches of 500 let sizes appear while a long list is still being
        // read.
        auto post = [&] {
            if (batch.empty() || pending->dropped)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, pending, batch] {
                    // Checked again on the UI thread, since the widget may be gone, or a newer
                    // pass may have started, after the batch was queued.
                    if (!self || pending->dropped)
                        return;
                    const QLocale loc;
                    for (const Stat& s : batch) {
                        QTreeWidgetItem* it = self->itemFor(s.path);
                        // A row deleted since then, or a path stat could not read, keeps its blank
                        // size and time.
                        if (!it || !s.ok)
                            continue;
                        it->setData(0, SizeRole, s.size);
                        it->setData(0, TimeRole, s.mtimeMs);
                        it->setText(ColSize, s.dir ? QStringLiteral("<DIR>") : loc.toString(s.size));
                        it->setText(ColModified, QDateTime::fromMSecsSinceEpoch(s.mtimeMs).toString(
                                                     QStringLiteral("yyyy-MM-dd HH:mm")));
                    }
                },
                Qt::QueuedConnection);
            batch.clear();
        };
        for (const QString& p : paths) {
            if (pending->dropped)
                return;
            Stat s;
            s.path = p;
            struct stat st {};
            if (::stat(QFile::encodeName(p).constData(), &st) == 0) {
                s.ok = true;
                s.dir = S_ISDIR(st.st_mode);
                s.size = s.dir ? 0 : qint64(st.st_size);
                // Seconds and nanoseconds become ms: 12 s and 345 678 901 ns give 12 345 ms.
                s.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            }
            batch.push_back(s);
            if (batch.size() >= 500)
                post();
        }
        post();
    });
}

QTreeWidgetItem* cSearchResults::itemFor(const QString& path) const {
    return m_byPath.value(path);
}

void cSearchResults::onChange(int kind, const QString& path, const QString& path2) {
    using K = biv::ChangeKind;
    switch (K(kind)) {
    case K::Delete:
    case K::RmDir:
    case K::RenameItem:
    case K::RenameFolder: {
        // The row names a real file: gone from its place (moved elsewhere too), it leaves.
        QTreeWidgetItem* it = itemFor(path);
        if (!it)
            return;
        // A rename that lands under the root keeps the row, re-keyed under the new path with its
        // name and folder recomputed. A delete, or a rename to a place outside the root, removes
        // the row, and deleting the item takes it out of the tree.
        const bool stays = !path2.isEmpty() && path2.startsWith(m_root);
        if (stays && (K(kind) == K::RenameItem || K(kind) == K::RenameFolder)) {
            const QString rel = path2.mid(m_root.size());
            const int slash = int(rel.lastIndexOf(QLatin1Char('/')));
            m_byPath.remove(path);
            m_byPath.insert(path2, it);
            it->setData(0, PathRole, path2);
            it->setText(ColName, slash < 0 ? rel : rel.mid(slash + 1));
            it->setText(ColFolder, slash < 0 ? QString() : rel.left(slash));
        } else {
            m_byPath.remove(path);
            delete it;
        }
        break;
    }
    default:
        break;
    }
}

QStringList cSearchResults::selectedNames() const {
    QStringList out;
    QList<QTreeWidgetItem*> items = selectedItems();
    if (items.isEmpty() && currentItem())
        items << currentItem();
    for (QTreeWidgetItem* it : items)
        out << it->data(0, PathRole).toString().mid(m_root.size());
    return out;
}

QString cSearchResults::currentPath() const {
    return currentItem() ? currentItem()->data(0, PathRole).toString() : QString();
}

QStringList cSearchResults::paths() const {
    QStringList out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        out << topLevelItem(i)->data(0, PathRole).toString();
    return out;
}

QString cSearchResults::statusText() const {
    return QStringLiteral("%1 found in %2").arg(topLevelItemCount()).arg(m_root);
}

void cSearchResults::keyPressEvent(QKeyEvent* e) {
    // Only a bare Delete and Ctrl+C or Ctrl+X are taken here; with any other modifiers these keys
    // go on to the tree.
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
        emit deleteRequested();
        e->accept();
        return;
    }
    if (e->modifiers() == Qt::ControlModifier && (e->key() == Qt::Key_C || e->key() == Qt::Key_X)) {
        e->key() == Qt::Key_C ? emit copyRequested() : emit cutRequested();
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentItem()) {
        emit openRequested(currentPath());
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}
