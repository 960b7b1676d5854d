/*
 * Browses one archive in a window with a folder tree and a file list in detail or icon views, and
 * runs adding, deleting, extracting, viewing, copying and dragging out of entries. FillControl
 * lists the archive in a background job. Its result goes through showListing, which builds the
 * tree; fillList then gives one folder's rows to cArcListModel, which formats texts only on
 * request and sorts by reordering row numbers. Both list views share one model and one selection
 * model, so SelectedKeys reads the same selection whichever view shows. Writes go through
 * startWrite as jobs that list the archive again on success. Keys start with a backslash, folder
 * keys end with one, and the root is a single backslash.
 */
#include "fArcMain.h"

#include "cUnArc.h"
#include "mArcMain.h"
#include "mArcUi.h"
#include "mArcWork.h"
#include "mTypeNames.h"
#include "mUnPack.h"
#include "mZip.h"

#include "archive/ArcLibrary.h"
#include "jobs/Job.h"
#include "jobs/StagedCopies.h"
#include "jobs/JobRegistry.h"

#include "images/BivVbIml.h"
#include "paths/mmFile.h"
#include "shell/mmShellExe.h"
#include "shell/mmWinDefs.h"
#include "ui/BivMsgBox.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>

using namespace mArcMain;

namespace {

// The item's archive key, in both tree and list. KeyRole + 1 gives "0" for folder rows and "1" for
// file rows.
constexpr int KeyRole = Qt::UserRole + 1;

// Pads on the left with spaces. Longer text is returned whole. For example, "12" at width 6 gives
// "    12".
QString rightAligned(const QString& text, int width) {
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

// Separators and spaces are stripped before parsing, so "1.234.567" gives 1234567, shown in the
// locale's grouping and right-aligned in 10. Zero and unparsable sizes show as blank.
QString sizeColumn(const QString& sizeText) {
    QString digits = sizeText;
    digits.remove(QLatin1Char(',')).remove(QLatin1Char('.')).remove(QLatin1Char(' '));
    bool ok = false;
    const qlonglong v = digits.toLongLong(&ok);
    return rightAligned(ok && v != 0 ? QLocale().toString(v) : QString(), 10);
}

// QDate reads a two-digit year "yy" as 19yy. Years before 1980 are therefore moved a century on:
// "05/03/01" gives 1905 and then 2005. An unreadable date or time is shown as its raw text.
QString modifiedText(const QString& date, const QString& time) {
    const QString ymd = ReadDateAsYyMmDd(date);
    QDate d = QDate::fromString(ymd, QStringLiteral("yy/MM/dd"));
    if (d.isValid() && d.year() < 1980)
        d = d.addYears(100);
    const QTime t = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
    const QLocale loc;
    QString out = d.isValid() ? loc.toString(d, QLocale::ShortFormat) : date;
    out += QLatin1Char(' ') + (t.isValid() ? loc.toString(t, QLocale::ShortFormat) : time);
    return out;
}

// The type is found by extension only, so the file is never read. The fallbacks are the theme's
// icon, then its generic icon, then the platform's plain file icon.
QIcon fileIcon(const QString& name) {
    static QMimeDatabase db;
    const QMimeType mt = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mt.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mt.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

QString typeName(const QString& name) {
    return cTypeNames::Lookup(name);
}

// Copies files and folders without following links; false on the first failure.
bool copyTree(const QString& from, const QString& to) {
    const QFileInfo fi(from);
    // Links are skipped and count as success, so a link never stops the copy.
    if (fi.isSymLink())
        return true;
    if (fi.isDir()) {
        if (!QDir().mkpath(to))
            return false;
        for (const QString& n :
             QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            if (!copyTree(from + QLatin1Char('/') + n, to + QLatin1Char('/') + n))
                return false;
        return true;
    }
    // QFile::copy does not overwrite, so an existing target is removed first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

// The list of one archive folder: rows of the listing, their texts made when a view asks for
// them (only the rows on screen are ever formatted), sorted by moving row numbers.
class cArcListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A new listing resets the rows, the record cache, the icon cache and the type-name lookup.
    // The list shows nothing until showFolder is called.
    void setListing(std::shared_ptr<const mArcBrowse::Listing> listing, const QStringList& columns,
                    const QStringList& headings) {
        beginResetModel();
        m_listing = std::move(listing);
        m_columns = columns;
        m_headings = headings;
        m_rows.clear();
        m_cachedEntry = -1;
        m_icons.clear();
        m_types = cTypeNames();
        // The folder type text comes from the type-name lookup, with "Folder" used when it has
        // none.
        m_folderType = typeName(QStringLiteral("folder/"));
        if (m_folderType.isEmpty())
            m_folderType = QStringLiteral("Folder");
        endResetModel();
    }
    // Drops the shared listing as well as the rows.
    void clear() { setListing(nullptr, {}, {}); }
    // Shows the folder's rows as first listed (folders first, by name).
    void showFolder(int folder) {
        beginResetModel();
        // With no listing or an out-of-range folder the list becomes empty.
        m_rows = m_listing && folder >= 0 && folder < m_listing->folders.size()
                     ? m_listing->folders.at(folder).rows
                     : QList<qint32>();
        endResetModel();
    }
    // Folder rows give their folder's key and entry rows the listing's entry key. Rows out of
    // range give an empty string.
    QString key(int row) const {
        if (row < 0 || row >= m_rows.size() || !m_listing)
            return {};
        const qint32 r = m_rows.at(row);
        return mArcBrowse::Listing::IsFolderRow(r)
                   ? m_listing->folders.at(mArcBrowse::Listing::FolderOfRow(r)).key
                   : m_listing->EntryKey(r);
    }
    // The row and column must be in range, since data() checks them before calling here. Folder
    // rows have only a name and a type. Entry rows read their record once: a view asks column
    // after column along one row, and m_cachedEntry keeps that record until another row is asked
    // for.
    QString text(int row, int column) const {
        const qint32 r = m_rows.at(row);
        const QString& c = m_columns.at(column);
        if (mArcBrowse::Listing::IsFolderRow(r)) {
            if (c == QLatin1String("Name"))
                return m_listing->folders.at(mArcBrowse::Listing::FolderOfRow(r)).name;
            return c == QLatin1String("File Type") ? m_folderType : QString();
        }
        if (c == QLatin1String("Name"))
            return m_listing->FileName(r);
        if (c == QLatin1String("File Type"))
            return m_types.TypeOf(m_listing->FileName(r));
        if (r != m_cachedEntry) {
            m_cached = m_listing->Record(r);
            m_cachedEntry = r;
        }
        if (c == QLatin1String("Original"))
            return sizeColumn(m_cached.FileOriginal);
        if (c == QLatin1String("Packed"))
            return sizeColumn(m_cached.FilePacked);
        if (c == QLatin1String("Ratio"))
            return rightAligned(m_cached.FileRatio, 6);
        if (c == QLatin1String("Modified"))
            return modifiedText(m_cached.FileDate, m_cached.FILETIME);
        if (c == QLatin1String("Attr"))
            return m_cached.FileAttr;
        if (c == QLatin1String("Type"))
            return m_cached.FileType;
        if (c == QLatin1String("CRC"))
            return m_cached.FileCRC;
        return {};
    }
    // Stable sort of the shown rows by a column's text (folders before files), as given.
    void sortBy(int column, bool ascending) {
        if (column < 0 || column >= m_columns.size() || !m_listing)
            return;
        emit layoutAboutToBeChanged();
        // Sorting by name compares the names straight from the listing, so no text list is built.
        const bool byName = m_columns.at(column) == QLatin1String("Name");
        QList<QString> texts;
        if (!byName) {
            // A column's text depends on one or two fields of the entry: each distinct value is
            // formatted once (a large folder's entries mostly share their times, methods, modes).
            const QString& c = m_columns.at(column);
            // For ACE listings Ratio is not keyed by the entry's ratio number and falls to the
            // unmemoized branch below.
            const bool ace = m_listing->mode == mArcMain::ArcAce;
            QHash<quint64, QString> byNumber;
            QHash<QString, QString> byText;
            texts.reserve(m_rows.size());
            for (int i = 0; i < m_rows.size(); ++i) {
                const qint32 r = m_rows.at(i);
                if (mArcBrowse::Listing::IsFolderRow(r)) {
                    // Folder rows are few, so they are formatted directly.
                    texts << text(i, column);
                    continue;
                }
                const biv::arc::ArcInfo& e = m_listing->entries.at(r);
                // Attr and Type texts depend on one text field each, which serves as the memo key.
                const QString* textKey = c == QLatin1String("Attr")   ? &e.attr
                                         : c == QLatin1String("Type") ? &e.method
                                                                      : nullptr;
                if (textKey) {
                    auto it = byText.constFind(*textKey);
                    if (it == byText.constEnd())
                        it = byText.insert(*textKey, text(i, column));
                    texts << *it;
                    continue;
                }
                bool memo = true;
                quint64 key = 0;
                if (c == QLatin1String("Original"))
                    key = e.original;
                else if (c == QLatin1String("Packed"))
                    key = e.packed;
                else if (c == QLatin1String("Ratio") && !ace)
                    key = e.ratio;
                else if (c == QLatin1String("Modified"))
                    key = (quint64(e.date) << 16) | e.time;
                else if (c == QLatin1String("CRC"))
                    key = e.crc;
                else
                    memo = false;
                if (!memo) {
                    texts << text(i, column);
                    continue;
                }
                auto it = byNumber.constFind(key);
                if (it == byNumber.constEnd())
                    it = byNumber.insert(key, text(i, column));
                texts << *it;
            }
        }
        // Positions into m_rows are sorted, not the rows, so texts stay indexed by position during
        // the sort.
        QList<int> order(m_rows.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        // Three-way comparison with folder rows before file rows. wanted reverses it when
        // descending, the folder rule included.
        const auto cmp = [&](int a, int b) {
            const bool fa = mArcBrowse::Listing::IsFolderRow(m_rows.at(a));
            const bool fb = mArcBrowse::Listing::IsFolderRow(m_rows.at(b));
            if (fa != fb)
                return fa ? -1 : 1;
            if (!byName)
                return mArcBrowse::CompareNames(texts.at(a), texts.at(b));
            return mArcBrowse::CompareNames(nameOf(a), nameOf(b));
        };
        const auto wanted = [&](int a, int b) { return ascending ? cmp(a, b) < 0 : cmp(a, b) > 0; };
        // Passing the comparison with its arguments swapped asks whether the rows are already
        // fully in the opposite order.
        if (std::is_sorted(order.begin(), order.end(), [&](int a, int b) { return wanted(b, a); })) {
            // In the other direction already (the click after the list's own order): the runs of
            // equal rows change places, each keeping its order, as a stable sort would leave them.
            QList<int> turned;
            turned.reserve(order.size());
            // Walks from the end and takes each run of equal rows in its own order. For example,
            // texts A, A, B at positions 0, 1, 2 become 2, 0, 1 when turned.
            for (qsizetype end = order.size(); end > 0;) {
                qsizetype start = end - 1;
                while (start > 0 && cmp(order.at(start - 1), order.at(end - 1)) == 0)
                    --start;
                for (qsizetype i = start; i < end; ++i)
                    turned << order.at(i);
                end = start;
            }
            order = std::move(turned);
        } else if (!std::is_sorted(order.begin(), order.end(), wanted)) {
            std::stable_sort(order.begin(), order.end(), wanted);
        }
        QList<qint32> rows;
        rows.reserve(order.size());
        // movedTo maps each old position to its new one, for moving the persistent indexes.
        QList<int> movedTo(order.size());
        for (int i = 0; i < order.size(); ++i) {
            rows << m_rows.at(order.at(i));
            movedTo[order.at(i)] = i;
        }
        m_rows = std::move(rows);
        // The selection and the current row stay on their items.
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        for (const QModelIndex& i : from)
            to << index(movedTo.value(i.row()), i.column());
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
            return {};
        const qint32 r = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return text(index.row(), index.column());
        case Qt::DecorationRole:
            if (index.column() != 0)
                return {};
            if (mArcBrowse::Listing::IsFolderRow(r)) {
                // Made once and shared by every folder row.
                static const QIcon folder = QFileIconProvider().icon(QFileIconProvider::Folder);
                return folder;
            } else {
                const QString name = m_listing->FileName(r);
                auto it = m_icons.constFind(name);
                if (it == m_icons.constEnd()) {
                    // The icon cache is emptied once it passes 4096 names, so memory stays bounded
                    // for large archives.
                    if (m_icons.size() > 4096)
                        m_icons.clear();
                    it = m_icons.insert(name, fileIcon(name));
                }
                return *it;
            }
        case Qt::TextAlignmentRole: {
            const QString& c = m_columns.at(index.column());
            if (c == QLatin1String("Original") || c == QLatin1String("Packed") || c == QLatin1String("Ratio"))
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (c == QLatin1String("Modified"))
                return int(Qt::AlignCenter);
            return {};
        }
        case KeyRole:
            return index.column() == 0 ? key(index.row()) : QVariant();
        // "0" sorts before "1" as text, which puts folders before files.
        case KeyRole + 1:
            return index.column() == 0
                       ? QString(mArcBrowse::Listing::IsFolderRow(r) ? QLatin1Char('0') : QLatin1Char('1'))
                       : QVariant();
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < m_headings.size())
            return m_headings.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // The invalid index also takes drops, so files can be dropped on the empty area of a view.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid()
                   ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
                   : Qt::ItemIsDropEnabled;
    }

private:
    // Returns a view into the listing, so no string is copied while sorting. A name in oddNames
    // takes precedence. Otherwise the name is the part of the entry's name from its nameFrom
    // offset.
    QStringView nameOf(int row) const {
        const qint32 r = m_rows.at(row);
        if (mArcBrowse::Listing::IsFolderRow(r))
            return m_listing->folders.at(mArcBrowse::Listing::FolderOfRow(r)).name;
        const auto odd = m_listing->oddNames.constFind(r);
        if (odd != m_listing->oddNames.constEnd())
            return *odd;
        return QStringView(m_listing->entries.at(r).name).mid(m_listing->nameFrom.at(r));
    }

    // Shared with the window, which keeps the same listing in its m_listing.
    std::shared_ptr<const mArcBrowse::Listing> m_listing;
    QStringList m_columns, m_headings;
    QList<qint32> m_rows;
    QString m_folderType;
    // The caches are mutable because data() and text() are const.
    mutable int m_cachedEntry = -1;
    mutable EntryRecord m_cached;
    mutable QHash<QString, QIcon> m_icons;
    mutable cTypeNames m_types;
};

// With no session given, the window starts one of its own.
fArcMain::fArcMain(ArcSessionPtr session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session ? std::move(session) : std::make_shared<cArcSession>()) {
    setObjectName(QStringLiteral("fArcMain"));
    // The window is deleted when closed. Callbacks that outlive it therefore hold it through
    // QPointer and check it first.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 520);

    tBar1 = new QToolBar(this);
    tBar1->setObjectName(QStringLiteral("tBar1"));
    tBar1->setIconSize(QSize(16, 16));
    actAdd = tBar1->addAction(BivVbIml::ImageForKey(QStringLiteral("Add")), QStringLiteral("Add Files"));
    actAdd->setObjectName(QStringLiteral("Add"));
    actExtract =
        tBar1->addAction(BivVbIml::ImageForKey(QStringLiteral("Extract")), QStringLiteral("Extract Files"));
    actExtract->setObjectName(QStringLiteral("Extract"));
    actGoUp = tBar1->addAction(BivVbIml::ImageForKey(QStringLiteral("GoUp")), QStringLiteral("Go Upward"));
    actGoUp->setObjectName(QStringLiteral("GoUp"));
    cmbURL = new QComboBox(this);
    cmbURL->setObjectName(QStringLiteral("cmbURL"));
    cmbURL->setEditable(true);
    cmbURL->setInsertPolicy(QComboBox::NoInsert);
    cmbURL->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_model = new cArcListModel(this);
    LV1 = new QTreeView(this);
    LV1->setObjectName(QStringLiteral("LV1"));
    LV1->setModel(m_model);
    LV1->setRootIsDecorated(false);
    LV1->setUniformRowHeights(true); // rows of one height: no row is measured to lay out the list
    LV1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV1->setAcceptDrops(true);
    LV1->viewport()->setAcceptDrops(true);
    LV1->setDragDropMode(QAbstractItemView::DropOnly);
    LV1->header()->setSectionsClickable(true);
    LV1Icons = new QListView(this);
    LV1Icons->setObjectName(QStringLiteral("LV1Icons"));
    LV1Icons->setModel(m_model);
    // The icon view uses LV1's selection model, so one selection serves both views and survives a
    // change of view.
    LV1Icons->setSelectionModel(LV1->selectionModel());
    LV1Icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV1Icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV1Icons->setAcceptDrops(true);
    LV1Icons->viewport()->setAcceptDrops(true);
    LV1Icons->setDragDropMode(QAbstractItemView::DropOnly);
    LV1Icons->setVisible(false);
    TV1 = new QTreeWidget(this);
    TV1->setObjectName(QStringLiteral("TV1"));
    TV1->setHeaderHidden(true);
    // The tree never takes drops; only the list views do.
    TV1->setAcceptDrops(false);
    auto* listBox = new QWidget(this);
    auto* listLay = new QVBoxLayout(listBox);
    listLay->setContentsMargins(0, 0, 0, 0);
    listLay->addWidget(LV1);
    listLay->addWidget(LV1Icons);
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("InVisLine"));
    m_split->addWidget(listBox);
    m_split->addWidget(TV1);
    m_split->setChildrenCollapsible(false);
    m_split->setSizes({50, 50});
    // The list keeps between 10 and 90 percent of the height it shares with the tree.
    connect(m_split, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_split->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // The rule does not apply while the tree is hidden.
        if (total <= 0 || !TV1->isVisible())
            return;
        const int list = qBound(total / 10, sizes.value(0), total - total / 10);
        if (list != sizes.value(0))
            m_split->setSizes({list, total - list});
    });

    tBar2 = new QToolBar(this);
    tBar2->setObjectName(QStringLiteral("tBar2"));
    actTree = tBar2->addAction(QStringLiteral("Tree"));
    actTree->setObjectName(QStringLiteral("Tree"));
    actTree->setCheckable(true);
    actTree->setChecked(true);
    sBar1 = new QLabel(this);
    sBar1->setObjectName(QStringLiteral("sBar1"));
    sBar1->setTextFormat(Qt::PlainText);
    sBar1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(2, 2, 2, 0);
    top->addWidget(tBar1);
    top->addWidget(cmbURL, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(2, 0, 2, 2);
    bottom->addWidget(tBar2);
    bottom->addWidget(sBar1, 1);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    lay->addLayout(top);
    lay->addWidget(m_split, 1);
    lay->addLayout(bottom);

    // The Edit menu, used as the list's context menu.
    mnuEdit = new QMenu(QStringLiteral("&Edit"), this);
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    QAction* mAdd = mnuEdit->addAction(QStringLiteral("A&dd..."), this, &fArcMain::AddCmd);
    mAdd->setObjectName(QStringLiteral("mnuAdd"));
    QAction* mExtract = mnuEdit->addAction(QStringLiteral("&Extract..."), this, &fArcMain::ExtractCmd);
    mExtract->setObjectName(QStringLiteral("mnuExtract"));
    actDelete = mnuEdit->addAction(QStringLiteral("&Delete..."), this, &fArcMain::DeleteCmd);
    actDelete->setObjectName(QStringLiteral("mnuDelete"));
    QMenu* view = mnuEdit->addMenu(QStringLiteral("&View"));
    // The index of each item is the mode passed to SetView, with 3 meaning details.
    const char* const viewText[4] = {"L&arge Icons", "&Small Icons", "&List", "&Details"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = view->addAction(QLatin1String(viewText[i]), this, [this, i] { SetView(i); });
        a->setCheckable(true);
        a->setObjectName(QStringLiteral("mnuView(%1)").arg(i));
    }
    // The check marks are set from m_view each time the menu opens, so they follow view changes
    // made elsewhere.
    connect(view, &QMenu::aboutToShow, this, [this, view] {
        const auto acts = view->actions();
        for (int i = 0; i < acts.size(); ++i)
            acts.at(i)->setChecked(i == m_view);
    });
    mnuEdit->addSeparator();
    mnuEdit->addAction(QStringLiteral("Select &All"), this, &fArcMain::SelectAll);
    mnuEdit->addAction(QStringLiteral("&Invert Selection"), this, &fArcMain::InvertSelection);
    mnuEdit->addSeparator();
    mnuEdit->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
    connect(mAdd, &QAction::changed, this, [] {});
    // Menu items follow the toolbar's state.
    connect(actAdd, &QAction::changed, mAdd, [this, mAdd] { mAdd->setEnabled(actAdd->isEnabled()); });
    connect(actExtract, &QAction::changed, mExtract,
            [this, mExtract] { mExtract->setEnabled(actExtract->isEnabled()); });

    connect(actAdd, &QAction::triggered, this, &fArcMain::AddCmd);
    connect(actExtract, &QAction::triggered, this, &fArcMain::ExtractCmd);
    connect(actGoUp, &QAction::triggered, this, &fArcMain::GoUp);
    connect(actTree, &QAction::toggled, this, &fArcMain::SetTreeShown);
    // Return in the address field and picking an entry from the drop-down both lead to
    // addressEntered.
    connect(cmbURL->lineEdit(), &QLineEdit::returnPressed, this, &fArcMain::addressEntered);
    connect(cmbURL, &QComboBox::activated, this, &fArcMain::addressEntered);
    // The list follows the tree however its current node changes: click, keys, code.
    connect(TV1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
        // buildTree sets the current item while m_buildingTree is on. showListing fills the list
        // itself afterwards, so this handler skips that change.
        if (!it || m_buildingTree)
            return;
        const QString key = it->data(0, KeyRole).toString();
        // The folder already shown is not refilled, which would clear its selection and sort.
        if (key != m_shownKey)
            fillList(key);
        updateCommands();
    });
    connect(TV1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* it) {
        // The root node stays expanded.
        if (!it->parent())
            it->setExpanded(true);
    });
    // Each header click toggles the direction in SortBy.
    connect(LV1->header(), &QHeaderView::sectionClicked, this, &fArcMain::SortBy);
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(LV1), static_cast<QAbstractItemView*>(LV1Icons)}) {
        // The viewport receives the mouse and drag events and the view itself receives the keys;
        // eventFilter handles both.
        v->viewport()->installEventFilter(this);
        v->installEventFilter(this);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& p) { mnuEdit->popup(v->viewport()->mapToGlobal(p)); });
        connect(v, &QAbstractItemView::clicked, this, [this] { showSelectionCount(); });
    }
    connect(LV1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateCommands(); });
    TV1->viewport()->installEventFilter(this);
    TV1->installEventFilter(this);
    // Dropped or pasted paths are confirmed 200 ms later in dropTimer, so the question is asked
    // after the drop event has been handled.
    tmrOLE.setSingleShot(true);
    tmrOLE.setInterval(200);
    connect(&tmrOLE, &QTimer::timeout, this, &fArcMain::dropTimer);

    mmWinDefs::ApplyFontToControls(this, Arc().ArcFontName);
    updateCommands();
}

// Staging folders made for drags and copies last as long as the window, so dropped or pasted
// copies stay readable until it goes.
fArcMain::~fArcMain() {
    for (const QString& d : m_stages)
        QDir(d).removeRecursively();
}

// Returns null when nothing is selected, no archive is open or the staging folder cannot be made.
// The session is copied, so the job works on this snapshot even if the window's session changes.
QMimeData* fArcMain::DragData() {
    const cArcSession sess = *m_session;
    const QStringList keys = SelectedKeys();
    if (keys.isEmpty() || sess.ArcFile.isEmpty())
        return nullptr;
    // mkdtemp replaces the trailing XXXXXX and creates a new folder of that name.
    QByteArray tmpl = QFile::encodeName(AppendSeparator(Arc().ArcTempDir) + QStringLiteral("out-XXXXXX"));
    if (!::mkdtemp(tmpl.data()))
        return nullptr;
    const QString stage = QFile::decodeName(tmpl);
    m_stages << stage;
    QList<QUrl> urls;
    for (const QString& k : keys) {
        // The leading backslash is dropped and backslashes become '/'. For example, "\docs\a.txt"
        // gives stage/docs/a.txt, where the extraction will put it.
        QString rel = k.mid(1);
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = QDir::cleanPath(stage + QLatin1Char('/') + rel);
        // A name whose cleaned path leaves the staging folder, for example through "..", gets no
        // URL.
        if (path.startsWith(stage + QLatin1Char('/')))
            urls << QUrl::fromLocalFile(path);
    }
    const QString listFile = mUnPack::MakeListFile(SelectedEntryList());
    auto outcome = std::make_shared<mUnPack::Outcome>();
    auto ok = std::make_shared<bool>(false);
    biv::cJob* job = mArcWork::Start(
        QStringLiteral("Copying from ") + GetNamePart(sess.ArcFile), QString(), this,
        [=](biv::cJob& job) {
            *outcome = mUnPack::Extraction(sess.ArcMode, mArcBrowse::ViewCommand(sess.ArcMode), sess.ArcFile,
                                           stage, mUnPack::ListArgument(listFile));
            QFile::remove(listFile);
            outcome->cancelled = job.isCancelled();
            *ok = outcome->ok && !outcome->cancelled;
            return outcome->ok;
        },
        [outcome](const biv::JobResult&) {
            // A cancelled extraction is not reported.
            if (!outcome->cancelled)
                mUnPack::ReportOutcome(*outcome);
        });
    return new biv::cStagedCopies(job, urls, ok, this);
}

void fArcMain::CopyCmd() {
    // The copies are extracted by a job; the clipboard gets them once they are whole.
    const cArcSession sess = *m_session;
    const QStringList keys = SelectedKeys();
    if (keys.isEmpty() || sess.ArcFile.isEmpty())
        return;
    QByteArray tmpl = QFile::encodeName(AppendSeparator(Arc().ArcTempDir) + QStringLiteral("out-XXXXXX"));
    if (!::mkdtemp(tmpl.data()))
        return;
    const QString stage = QFile::decodeName(tmpl);
    m_stages << stage;
    const QString listFile = mUnPack::MakeListFile(SelectedEntryList());
    auto outcome = std::make_shared<mUnPack::Outcome>();
    // The job's result decides r.ok in the callback below.
    mArcWork::Start(
        QStringLiteral("Copying from ") + GetNamePart(sess.ArcFile), QString(), this,
        [=](biv::cJob& job) {
            *outcome = mUnPack::Extraction(sess.ArcMode, mArcBrowse::ViewCommand(sess.ArcMode), sess.ArcFile,
                                           stage, mUnPack::ListArgument(listFile));
            QFile::remove(listFile);
            outcome->cancelled = job.isCancelled();
            return outcome->ok;
        },
        [outcome, keys, stage](const biv::JobResult& r) {
            if (outcome->cancelled)
                return;
            mUnPack::ReportOutcome(*outcome);
            if (!r.ok)
                return;
            QList<QUrl> urls;
            QByteArray gnome("copy");
            for (const QString& k : keys) {
                QString rel = k.mid(1);
                rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
                const QString path = QDir::cleanPath(stage + QLatin1Char('/') + rel);
                if (!path.startsWith(stage + QLatin1Char('/')) || !QFileInfo::exists(path))
                    continue;
                urls << QUrl::fromLocalFile(path);
                gnome += '\n' + QUrl::fromLocalFile(path).toEncoded();
            }
            if (urls.isEmpty())
                return;
            auto* data = new QMimeData;
            data->setUrls(urls);
            data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
            QApplication::clipboard()->setMimeData(data);
        });
}

void fArcMain::closeEvent(QCloseEvent* e) {
    // The listing and tree are released before the window closes.
    m_model->clear();
    TV1->clear();
    QWidget::closeEvent(e);
}

QWidget* fArcMain::currentView() const {
    // Mode 3 is the details view; every other mode uses the icon view.
    return m_view == 3 ? static_cast<QWidget*>(LV1) : static_cast<QWidget*>(LV1Icons);
}

void fArcMain::FillControl(const QString& key) {
    const cArcSession s = *m_session;
    // Archives of no known kind are not listed.
    if (!KindByMode(s.ArcMode))
        return;
    // The archive is listed by a job of its own (a large one takes seconds): the window keeps
    // answering, shows the listing in its status line, and fills its tree and list once it is read.
    const int generation = ++m_listGeneration;
    auto listing = std::make_shared<mArcBrowse::Listing>();
    auto failure = std::make_shared<QString>();
    // The window may be closed and deleted before the job ends.
    QPointer<fArcMain> self(this);
    // Mode and file are copied, so the job never reads the session.
    const int mode = s.ArcMode;
    const QString file = s.ArcFile;
    mArcWork::Start(
        QStringLiteral("Listing ") + GetNamePart(file), QString(), this,
        [listing, failure, mode, file](biv::cJob& job) {
            // The whole listing is made here, off the user-interface thread: the entries, the
            // folders and each folder's order; the window only takes it over.
            QList<biv::arc::ArcInfo> entries;
            int error = 0;
            QString message;
            if (!biv::arc::ListArchive(mode, file, &entries, &error, &message)) {
                // A cancelled listing fails silently: no text, no message.
                if (job.isCancelled()) {
                    failure->clear();
                } else {
                    *failure =
                        QStringLiteral("Can not open '") + file + QStringLiteral("' (corrupted archive) !");
                    job.fail(*failure, file);
                }
                return false;
            }
            *listing = mArcBrowse::BuildListing(mode, std::move(entries));
            return true;
        },
        [self, listing, failure, key, generation, mode](const biv::JobResult&) {
            if (!self || generation != self->m_listGeneration)
                return; // gone, or listed again since
            if (!failure->isEmpty()) {
                const KindInfo* k = KindByMode(mode);
                ShowMessage(*failure, QString::fromLatin1(k ? k->name : "") + QStringLiteral(" Message"),
                            MsgIcon::Warning);
            }
            // A failed listing is shown as an empty one, which clears the tree and list.
            self->showListing(failure->isEmpty() ? std::move(listing) : nullptr, key);
        });
}

void fArcMain::showListing(std::shared_ptr<const mArcBrowse::Listing> listing, const QString& key) {
    const cArcSession& s = *m_session;
    const int mode = s.ArcMode;
    // An empty Listing stands in for none, so the code below reads its members without null
    // checks.
    if (!listing)
        listing = std::make_shared<const mArcBrowse::Listing>();
    m_listing = std::move(listing);
    // The archive's status line is only built when it has entries. It is shown now only if no job
    // is writing to the status bar; otherwise ObserveJob restores it when the last job finishes.
    if (m_listing->records > 0) {
        const QFileInfo fi(s.ArcFile);
        m_statusText = QStringLiteral("Archive has ") + QString::number(m_listing->records) +
                       QStringLiteral(" files ") + QLocale().toString(fi.size()) + QStringLiteral(" Bytes ") +
                       fi.lastModified().toString(QStringLiteral("yy/MM/dd HH:mm:ss"));
        if (m_running == 0)
            sBar1->setText(m_statusText);
    }
    m_columns = mArcBrowse::Columns(mode);
    QStringList headings;
    for (const QString& c : m_columns)
        headings << mArcBrowse::ColumnHeading(c, mode);
    m_model->setListing(m_listing, m_columns, headings);
    const QFontMetrics fm(font());
    static const QMap<QString, double> factor{{"Name", 4.0},  {"Original", 1.4},  {"Packed", 1.2},
                                              {"Ratio", 2.2}, {"File Type", 2.6}, {"Modified", 2.8},
                                              {"Attr", 2.3},  {"Type", 2.1},      {"CRC", 2.3}};
    // Each width is a factor times the measured width of a sample text, with 2.0 for columns not
    // in the table. For example, if "Ratio" measures 30 px the column gets 66 px.
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString sample =
            m_columns.at(i) == QLatin1String("Original") ? QStringLiteral("Original (Bytes)")
            : m_columns.at(i) == QLatin1String("Packed") ? QStringLiteral("Packed  (Bytes)")
                                                         : m_columns.at(i);
        LV1->setColumnWidth(i, int(factor.value(m_columns.at(i), 2.0) * fm.horizontalAdvance(sample)));
    }
    QString selected;
    // Cleared so the key chosen by buildTree is always compared afresh later.
    m_shownKey.clear();
    m_buildingTree = true;
    buildTree(key, &selected);
    m_buildingTree = false;
    fillList(selected);
    setWindowTitle(GetNamePart(s.ArcFile) + QLatin1Char(' '));
}

// folders[0] is the root and every other folder is a node at its own index. Each folder's children
// are folder indices. The whole branch goes into the tree with the root in one step.
void fArcMain::buildTree(const QString& key, QString* selected) {
    TV1->clear();
    QFileIconProvider icons;
    const QIcon folder = icons.icon(QFileIconProvider::Folder);
    auto* root = new QTreeWidgetItem(QStringList{GetNamePart(m_session->ArcFile)});
    root->setData(0, KeyRole, QStringLiteral("\\"));
    root->setIcon(0, fileIcon(m_session->ArcFile));
    // The nodes are made while the root is not yet in the tree, then put in at once.
    const QList<mArcBrowse::Listing::Folder>& folders = m_listing->folders;
    QList<QTreeWidgetItem*> nodes(folders.size(), nullptr);
    // An empty listing gives a tree of the root alone.
    if (!nodes.isEmpty())
        nodes[0] = root;
    for (int i = 1; i < folders.size(); ++i) {
        auto* node = new QTreeWidgetItem(QStringList{folders.at(i).name});
        node->setData(0, KeyRole, folders.at(i).key);
        node->setIcon(0, folder);
        nodes[i] = node;
    }
    for (int i = 0; i < folders.size(); ++i) {
        QList<QTreeWidgetItem*> children;
        children.reserve(folders.at(i).children.size());
        for (int c : folders.at(i).children)
            children << nodes.at(c);
        if (!children.isEmpty())
            nodes.at(i)->addChildren(children);
    }
    TV1->addTopLevelItem(root);
    // The exact key is tried first, then a case-insensitive match, where the last match wins. A
    // key that is not found selects the root.
    int at = m_listing->FolderOf(key);
    if (at < 0) {
        for (int i = 0; i < folders.size(); ++i)
            if (folders.at(i).key.compare(key, Qt::CaseInsensitive) == 0)
                at = i;
    }
    QTreeWidgetItem* sel = at >= 0 ? nodes.at(at) : nullptr;
    if (!sel)
        sel = root;
    for (QTreeWidgetItem* p = sel; p; p = p->parent())
        p->setExpanded(true);
    TV1->setCurrentItem(sel);
    *selected = sel->data(0, KeyRole).toString();
}

// Shows one folder in the address field and the list, and resets the sort to the first column
// ascending, the order showFolder gives.
void fArcMain::fillList(const QString& key) {
    m_shownKey = key;
    // Shown with this system's separator; the keys keep the archive's own.
    const QString address =
        GetNamePart(m_session->ArcFile) + QString(key).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The drop-down keeps every folder visited, sorted without regard to case. For example,
    // "a.zip/b/" goes between "a.zip/" and "a.zip/docs/".
    int pos = cmbURL->findText(address, Qt::MatchExactly);
    if (pos < 0) {
        // A sorted list of every folder shown.
        int at = 0;
        while (at < cmbURL->count() && cmbURL->itemText(at).compare(address, Qt::CaseInsensitive) < 0)
            ++at;
        cmbURL->insertItem(at, address);
        pos = at;
    }
    cmbURL->setCurrentIndex(pos);
    cmbURL->lineEdit()->setCursorPosition(address.size());
    // An archive with no entries only updates the address.
    if (!m_listing || m_listing->records == 0)
        return;
    LV1->clearSelection();
    m_model->showFolder(m_listing->FolderOf(key)); // folders first, by name: as sorted by the first column
    m_ascending = true;
    m_sortColumn = 0;
    updateCommands();
}

// Every click toggles the direction, even on a new column. After fillList, the first click
// therefore sorts descending.
void fArcMain::SortBy(int column) {
    if (column < 0 || column >= m_model->columnCount())
        return;
    m_ascending = !m_ascending;
    m_sortColumn = column;
    m_model->sortBy(column, m_ascending);
}

void fArcMain::updateCommands() {
    cArcSession& s = *m_session;
    // With no archive the mode is reset, so nothing treats the window as holding an archive kind.
    if (s.ArcFile.isEmpty())
        s.ArcMode = 0;
    const bool known = !s.ArcFile.isEmpty();
    // Add and drops need a writable kind, Extract needs listed entries, Delete needs a selection
    // and Go Up needs a parent node.
    const bool writable = WritableKind(s.ArcMode, s.ArcFile);
    actAdd->setEnabled(known && writable);
    actExtract->setEnabled(known && m_listing && m_listing->records > 0);
    actDelete->setEnabled(known && LV1->selectionModel()->hasSelection());
    LV1->setAcceptDrops(writable);
    LV1->viewport()->setAcceptDrops(writable);
    LV1Icons->setAcceptDrops(writable);
    LV1Icons->viewport()->setAcceptDrops(writable);
    QTreeWidgetItem* node = TV1->currentItem();
    actGoUp->setEnabled(node && node->parent());
}

void fArcMain::showSelectionCount() {
    // Counts selected rows through LV1's selection model, which both views share.
    sBar1->setText(QString::number(LV1->selectionModel()->selectedRows().size()) +
                   QStringLiteral(" Objects are selected."));
}

QString fArcMain::CurrentKey() const {
    QTreeWidgetItem* node = TV1->currentItem();
    // With no current node the root key is returned.
    return node ? node->data(0, KeyRole).toString() : QStringLiteral("\\");
}

// Keys come in the list's display order, not the order they were selected.
QStringList fArcMain::SelectedKeys() const {
    QStringList keys;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (LV1->selectionModel()->isRowSelected(r, QModelIndex()))
            keys << m_model->key(r);
    return keys;
}

QString fArcMain::SelectedEntryList() const {
    return mArcBrowse::SelectedEntryList(SelectedKeys());
}

// Returns the keys of all shown rows, in display order.
QStringList fArcMain::ListKeys() const {
    QStringList keys;
    for (int r = 0; r < m_model->rowCount(); ++r)
        keys << m_model->key(r);
    return keys;
}

// Returns the name column of all shown rows, in display order.
QStringList fArcMain::ListTexts() const {
    QStringList t;
    for (int r = 0; r < m_model->rowCount(); ++r)
        t << m_model->text(r, 0);
    return t;
}

QStringList fArcMain::ColumnHeadings() const {
    QStringList h;
    for (int c = 0; c < m_model->columnCount(); ++c)
        h << m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return h;
}

// Keys must match exactly. Keys of rows that are not shown are ignored.
void fArcMain::SelectKeys(const QStringList& keys) {
    LV1->clearSelection();
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (keys.contains(m_model->key(r)))
            LV1->selectionModel()->select(m_model->index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Searches every node case-insensitively and takes the first match. An unknown key changes
// nothing.
void fArcMain::selectNode(const QString& key) {
    QTreeWidgetItemIterator it(TV1);
    while (*it) {
        if ((*it)->data(0, KeyRole).toString().compare(key, Qt::CaseInsensitive) == 0) {
            TV1->setCurrentItem(*it);
            (*it)->setExpanded(true);
            // setCurrentItem has usually filled the list already through currentItemChanged. This
            // check keeps it from filling twice and fills it when that handler was skipped.
            if (m_shownKey != (*it)->data(0, KeyRole).toString())
                fillList((*it)->data(0, KeyRole).toString());
            return;
        }
        ++it;
    }
}

// Does nothing at the root.
void fArcMain::GoUp() {
    QTreeWidgetItem* node = TV1->currentItem();
    if (!node || !node->parent())
        return;
    TV1->setCurrentItem(node->parent());
    if (m_shownKey != node->parent()->data(0, KeyRole).toString())
        fillList(node->parent()->data(0, KeyRole).toString());
    updateCommands();
}

void fArcMain::OpenItem(const QString& key) {
    // A key ending in a backslash is a folder, so opening it navigates instead of extracting.
    if (key.endsWith(QLatin1Char('\\'))) {
        selectNode(key);
        updateCommands();
        return;
    }
    const cArcSession s = *m_session;
    QString entry = key.mid(1);
    entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString tempDir = AppendSeparator(Arc().ArcTempDir);
    const QString target = QDir::cleanPath(tempDir + entry);
    // The entry's name decides the path: it must stay in the work folder.
    if (!target.startsWith(QDir::cleanPath(tempDir) + QLatin1Char('/')))
        return;
    // An earlier copy, or a link at that spot, is removed, so the file opened afterwards is the
    // fresh extraction.
    if (QFileInfo(target).isFile() || QFileInfo(target).isSymLink())
        QFile::remove(target);
    // The name goes in a list file: a name such as "-y" or "@x" is never read as a switch.
    const QString listFile = mUnPack::MakeListFile(mArcBrowse::SelectedEntryList({key}));
    auto outcome = std::make_shared<mUnPack::Outcome>();
    mArcWork::Start(
        QStringLiteral("Viewing ") + GetNamePart(target), QString(), this,
        [=](biv::cJob& job) {
            *outcome = mUnPack::Extraction(s.ArcMode, mArcBrowse::ViewCommand(s.ArcMode), s.ArcFile,
                                           StripSeparator(tempDir), mUnPack::ListArgument(listFile));
            outcome->cancelled = job.isCancelled();
            QFile::remove(listFile);
            // A cancel counts as success, so it is not reported as a failed job.
            return outcome->ok || outcome->cancelled;
        },
        [outcome, target](const biv::JobResult&) {
            if (!outcome->cancelled)
                mUnPack::ReportOutcome(*outcome);
            // The file is opened if it is there. Otherwise the same name with spaces turned to
            // underscores is tried, for example "my file.txt" as "my_file.txt".
            if (QFileInfo(target).isFile()) {
                mmShellExe::OpenWithShell(target, true);
            } else {
                QString alt = target;
                alt.replace(QLatin1Char(' '), QLatin1Char('_'));
                if (QFileInfo(alt).isFile())
                    mmShellExe::OpenWithShell(alt, true);
            }
        });
}

// m_running counts the jobs shown in the status line. While any run, it shows the latest job's
// title and percent; when the last one finishes it goes back to the archive's status text.
void fArcMain::ObserveJob(biv::cJob* job) {
    ++m_running;
    const auto show = [this, job] {
        if (job->isFinished())
            return; // a late report must not stand over the archive's own line
        const biv::JobProgress p = job->progress();
        QString text = job->title();
        // The percent is clamped to 0 to 100. For example, 300 of 1200 bytes shows " 25 %".
        if (p.bytesTotal > 0)
            text +=
                QStringLiteral(" %1 %").arg(qBound<qint64>(0, p.bytesDone * 100 / p.bytesTotal, qint64(100)));
        if (job->state() == biv::JobState::Queued)
            text += QStringLiteral(" (waiting)");
        sBar1->setText(text);
    };
    show();
    connect(job, &biv::cJob::progressChanged, this, show);
    connect(job, &biv::cJob::stateChanged, this, show);
    connect(job, &biv::cJob::finished, this, [this] {
        if (--m_running == 0)
            sBar1->setText(m_statusText);
    });
}

void fArcMain::ExtractCmd() {
    if (m_session->ArcFile.isEmpty())
        return;
    QPointer<fArcMain> self(this);
    // The dialog may outlive the window, which deletes itself on close, so the window is checked
    // before being used again.
    mArcUi::ExtractWithDialog(m_session, SelectedEntryList(), this);
    if (self)
        updateCommands();
}

void fArcMain::AddCmd() {
    const cArcSession& s = *m_session;
    if (!WritableKind(s.ArcMode, s.ArcFile))
        return;
    const QString key = CurrentKey();
    // The session's list of chosen items is cleared before the dialog fills it.
    m_session->ArcList.clear();
    QPointer<fArcMain> self(this);
    // The dialog starts the writing; the list is filled again once it is done.
    mArcUi::PackWithDialog(true, m_session, this, [self, key](bool ok) {
        if (self && ok)
            self->FillControl(key);
    });
}

// write runs inside the job and puts a "title\ntext" message in error on failure. The job is
// marked failed only when there is text. A success lists the archive again at key. A failure is
// shown unless it was cancelled or came without text. These jobs run under the session's queue
// name, while listing jobs pass none.
void fArcMain::startWrite(const QString& title, std::function<bool(QString* error)> write,
                          const QString& key) {
    QPointer<fArcMain> self(this);
    auto error = std::make_shared<QString>();
    auto cancelled = std::make_shared<bool>(false);
    mArcWork::Start(
        title, m_session->QueueName(), this,
        [write, error, cancelled](biv::cJob& job) {
            const bool ok = write(error.get());
            *cancelled = job.isCancelled();
            if (!ok && !error->isEmpty())
                job.fail(*error);
            return ok;
        },
        [self, key, error, cancelled](const biv::JobResult& r) {
            if (!self)
                return;
            if (r.ok)
                self->FillControl(key);
            else if (!*cancelled && !error->isEmpty())
                self->showWriteError(*error);
        });
}

void fArcMain::showWriteError(const QString& error) {
    // "title\ntext": the message box of the writer that failed.
    ShowMessage(error.section(QLatin1Char('\n'), 1), error.section(QLatin1Char('\n'), 0, 0),
                MsgIcon::Warning);
}

void fArcMain::DeleteCmd() {
    const cArcSession s = *m_session;
    if (!WritableKind(s.ArcMode, s.ArcFile))
        return;
    const QString list = SelectedEntryList();
    if (list.isEmpty())
        return;
    QPointer<fArcMain> self(this);
    // Ask returns 0 for the first button, Yes.
    const int answer = BivMsgBox::instance().Ask(
        QStringLiteral("Delete the following files/folders ? \r\n\r\n") + list, QStringLiteral("Deleting..."),
        QStringLiteral("&Yes"), QStringLiteral("&No"), QString(), this);
    // The window may have been closed while the question was open.
    if (!self || answer != 0)
        return;
    const QString key = CurrentKey();
    if (s.ArcMode == ArcZip) {
        QString plain, folders;
        // Folder patterns, the lines holding "*.*", are passed after the plain names. For example,
        // "docs\*.*" then "a.txt" becomes "a.txt" then "docs\*.*".
        for (const QString& line : list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            (line.contains(QLatin1String("*.*")) ? folders : plain) += line + QStringLiteral("\r\n");
        const QString archive = s.ArcFile;
        startWrite(
            QStringLiteral("Deleting from ") + GetNamePart(archive),
            [archive, names = plain + folders](QString* error) {
                // The ZIP writer is driven through the job's own control UI.
                const int code =
                    mZip::RunCommand(QStringLiteral("d"), archive, QString(), names, mZip::WorkControlUi());
                if (code != mZip::ZipOk && !mZip::CodeText(code).isEmpty())
                    *error = QStringLiteral("Compression Error\n") + mZip::CodeText(code);
                return code == mZip::ZipOk;
            },
            key);
    } else {
        const QString listFile = mUnPack::MakeListFile(list);
        const QString archive = s.ArcFile;
        const int mode = s.ArcMode;
        startWrite(
            QStringLiteral("Deleting from ") + GetNamePart(archive),
            [archive, listFile, mode](QString* error) {
                auto lha = MakeAdapter(mode);
                lha->SetCursorMode(false);
                lha->SetBackGroundMode(true);
                lha->SetCommandLine(QStringLiteral("d ") + QuoteIfSpaced(archive) + QLatin1Char(' ') +
                                    mUnPack::ListArgument(listFile));
                QFile::remove(listFile);
                // A user cancel is not given a message, but still counts as a failure.
                if (lha->ReturnCode() != 0 && lha->ReturnCode() != biv::arc::ErrUserCancel)
                    *error = QStringLiteral("BivPackEx\n") + lha->ErrString();
                return lha->ReturnCode() == 0;
            },
            key);
    }
}

// Adds dropped or pasted paths to the folder shown in the tree. Paths are made relative to the
// folder of the first path. For example, "/home/u/a.txt" and "/home/u/dir" with base "/home/u/"
// give "a.txt" and "dir". A path outside that folder is kept whole.
void fArcMain::AddPaths(const QStringList& paths) {
    const cArcSession s = *m_session;
    if ((!WritableKind(s.ArcMode, s.ArcFile)) || paths.isEmpty())
        return;
    const QString key = CurrentKey();
    const QString base = AppendSeparator(GetFolderPart(StripSeparator(paths.first())));
    // This is the current folder without its leading backslash. For example, "\docs\" gives
    // "docs\", and the root gives an empty string.
    const QString sub = key.mid(1);
    QStringList relNames;
    for (const QString& p : paths) {
        if (p.isEmpty())
            continue;
        QString n = StripSeparator(p);
        if (n.startsWith(base))
            n = n.mid(base.size());
        relNames << n;
    }
    // The work folder and archive are read here, so the job does not touch the session.
    const QString workFolder = AppendSeparator(Arc().ArcTempDir);
    const QString archive = s.ArcFile;
    const int mode = s.ArcMode;
    startWrite(
        QStringLiteral("Adding to ") + GetNamePart(archive),
        [=](QString* error) {
            QString source = base;
            QString names;
            for (const QString& n : relNames)
                names += n + QStringLiteral("\r\n");
            QString staged;
            if (!sub.isEmpty()) {
                // Below the archive root: the items are copied into that folder of a private
                // staging folder of their own, so nothing else of the work folder goes along.
                QByteArray tmpl = QFile::encodeName(workFolder + QStringLiteral("add-XXXXXX"));
                if (!::mkdtemp(tmpl.data()))
                    return false;
                staged = QFile::decodeName(tmpl);
                QString subPath = sub;
                subPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
                // For example, with subPath "docs/" each item is copied to staged/docs/ plus its
                // name.
                const QString into = staged + QLatin1Char('/') + subPath;
                bool copied = QDir().mkpath(into);
                for (const QString& n : relNames)
                    copied = copied && !biv::arc::WorkCancelled() && copyTree(base + n, into + n);
                if (!copied) {
                    QDir(staged).removeRecursively();
                    // A failed staging returns without error text, so startWrite shows no message.
                    return false;
                }
                source = AppendSeparator(staged);
                // Only the top folder of the staged branch is named. The recursive add takes
                // everything below it, so "docs/sub/" gives "docs".
                names = subPath.section(QLatin1Char('/'), 0, 0) + QStringLiteral("\r\n");
            }
            bool ok = false;
            if (mode == ArcZip) {
                // The switches are -s for hidden files, -r for recurse and level 6.
                const int code = mZip::RunCommand(QStringLiteral("a -s -r -l6"), archive, source, names,
                                                  mZip::WorkControlUi());
                if (code != mZip::ZipOk && !mZip::CodeText(code).isEmpty())
                    *error = QStringLiteral("Compression Error\n") + mZip::CodeText(code);
                ok = code == mZip::ZipOk;
            } else {
                auto lha = MakeAdapter(mode);
                lha->SetCursorMode(false);
                lha->SetBackGroundMode(true);
                const QString listFile =
                    mUnPack::MakeListFile(mUnPack::BuildPackList(source, names, QString()));
                lha->SetCommandLine(
                    (mode == ArcLha ? QStringLiteral("a -r2 -a1 -x1  ") : QStringLiteral("a -r -a1 ")) +
                    QuoteIfSpaced(archive) + QLatin1Char(' ') + QuoteIfSpaced(source) + QLatin1Char(' ') +
                    mUnPack::ListArgument(listFile));
                QFile::remove(listFile);
                if (lha->ReturnCode() != 0 && lha->ReturnCode() != biv::arc::ErrUserCancel)
                    *error = lha->MessageTitle() + QLatin1Char('\n') + lha->ErrString();
                ok = lha->ReturnCode() == 0;
            }
            // The staging folder is removed whatever the outcome.
            if (!staged.isEmpty())
                QDir(staged).removeRecursively();
            return ok;
        },
        key);
}

void fArcMain::SetView(int mode) {
    // Modes outside 0 to 3 are clamped. 0 is large icons, 1 small icons, 2 a list wrapping top to
    // bottom, and 3 the details view.
    m_view = qBound(0, mode, 3);
    LV1->setVisible(m_view == 3);
    LV1Icons->setVisible(m_view != 3);
    switch (m_view) {
    case 0:
        LV1Icons->setViewMode(QListView::IconMode);
        LV1Icons->setIconSize(QSize(32, 32));
        break;
    case 1:
        LV1Icons->setViewMode(QListView::IconMode);
        LV1Icons->setIconSize(QSize(16, 16));
        break;
    case 2:
        LV1Icons->setViewMode(QListView::ListMode);
        LV1Icons->setFlow(QListView::TopToBottom);
        LV1Icons->setWrapping(true);
        LV1Icons->setIconSize(QSize(16, 16));
        break;
    default:
        break;
    }
    // Static movement keeps items from being dragged around in the icon view. doItemsLayout lays
    // the items out again in the new mode.
    LV1Icons->setMovement(QListView::Static);
    LV1Icons->setResizeMode(QListView::Adjust);
    LV1Icons->doItemsLayout();
}

void fArcMain::SelectAll() {
    // Selecting in LV1 selects in both views, since they share one selection model.
    LV1->selectAll();
    showSelectionCount();
    updateCommands();
}

void fArcMain::InvertSelection() {
    // Each row is toggled, which turns the selection over.
    for (int r = 0; r < m_model->rowCount(); ++r)
        LV1->selectionModel()->select(m_model->index(r, 0),
                                      QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    showSelectionCount();
    updateCommands();
}

void fArcMain::SetTreeShown(bool shown) {
    TV1->setVisible(shown);
    // The action is only set when it differs. Its toggled signal calls this method again, and the
    // check stops that from looping.
    if (actTree->isChecked() != shown)
        actTree->setChecked(shown);
}

int fArcMain::SplitPercent() const {
    const QList<int> sizes = m_split->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // This is the list's share of the split in percent. For example, 300 of 500 px gives 60. It
    // returns 50 when there are no sizes.
    return total > 0 ? qRound(100.0 * sizes.value(0) / total) : 50;
}

void fArcMain::addressEntered() {
    QString text = cmbURL->currentText();
    if (text.isEmpty())
        return;
    cmbURL->lineEdit()->setCursorPosition(text.size());
    if (!TV1->currentItem())
        return;
    // Every occurrence of the archive's name is removed and '/' becomes a backslash. For example,
    // "a.zip/docs/" becomes "\docs\". The match is case-insensitive, and an unknown key changes
    // nothing.
    const QString key =
        text.remove(GetNamePart(m_session->ArcFile)).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (key.compare(CurrentKey(), Qt::CaseInsensitive) != 0)
        selectNode(key);
    updateCommands();
}

bool fArcMain::acceptsDrop(const QMimeData* data) const {
    const cArcSession& s = *m_session;
    // Drops need a built tree, a writable archive kind and a local first URL.
    if (!data || !data->hasUrls() || TV1->topLevelItemCount() == 0)
        return false;
    if (!WritableKind(s.ArcMode, s.ArcFile))
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    // The browser's own files in the work folder are never taken back.
    const QString first = QDir::cleanPath(urls.first().toLocalFile());
    const QString temp = QDir::cleanPath(Arc().ArcTempDir);
    // Only the first URL is checked against the work folder.
    return !(first == temp || first.startsWith(temp + QLatin1Char('/')));
}

void fArcMain::dropTimer() {
    tmrOLE.stop();
    if (m_pending.isEmpty())
        return;
    // The pending paths are taken and cleared before asking, so a drop made while the question is
    // open starts a new list.
    const QStringList paths = m_pending;
    m_pending.clear();
    if (BivMsgBox::instance().Ask(
            QStringLiteral("Compress ") + QString::number(paths.size()) +
                QStringLiteral(" files and folders ?\r\nIf files already exist, they will "
                               "be overwritten."),
            QStringLiteral("Compressing..."), QStringLiteral("&Yes"), QStringLiteral("&No"), QString(),
            this) == 0)
        AddPaths(paths);
}

// Handles mouse, drag and drop events on both list viewports; Add, Extract, Delete, Select All,
// Invert, Copy, Paste, Open and Go Up keys on both list views; typed characters on the tree; and
// double clicks on the tree's empty area.
bool fArcMain::eventFilter(QObject* watched, QEvent* e) {
    const bool onList = watched == LV1->viewport() || watched == LV1Icons->viewport();
    const bool onListWidget = watched == LV1 || watched == LV1Icons;
    if (onList) {
        auto* view = watched == LV1->viewport() ? static_cast<QAbstractItemView*>(LV1)
                                                : static_cast<QAbstractItemView*>(LV1Icons);
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            const QModelIndex idx = view->indexAt(me->position().toPoint());
            // Records whether the press hit an empty spot.
            m_noItemAtPress = !idx.isValid();
            // A left press on a selected item arms a drag out of the list.
            m_dragArmed = me->button() == Qt::LeftButton && idx.isValid() &&
                          !(me->modifiers() & Qt::ControlModifier) &&
                          view->selectionModel()->isRowSelected(idx.row(), QModelIndex());
            m_pressPos = me->position().toPoint();
            if (m_dragArmed)
                return true; // keeps the selection as it is for the drag
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            // The drag starts only once the mouse has moved the platform's drag distance with the
            // left button held.
            if (m_dragArmed && (me->buttons() & Qt::LeftButton) &&
                (me->position().toPoint() - m_pressPos).manhattanLength() >=
                    QApplication::startDragDistance()) {
                m_dragArmed = false;
                // The copies are extracted by a job while the drag goes on; the drop waits for them.
                if (QMimeData* data = DragData()) {
                    auto* drag = new QDrag(this);
                    drag->setMimeData(data);
                    // exec runs until the drop ends. Without drag data, for example with nothing
                    // selected, no drag starts.
                    drag->exec(Qt::CopyAction);
                }
                // The move is consumed either way, so the view does not start a selection drag.
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragArmed) {
                // A click on a selected item without a drag selects it alone.
                m_dragArmed = false;
                auto* me = static_cast<QMouseEvent*>(e);
                const QModelIndex idx = view->indexAt(me->position().toPoint());
                if (idx.isValid()) {
                    view->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
                    view->setCurrentIndex(idx);
                }
                showSelectionCount();
            }
            break;
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(e);
            const QModelIndex idx = view->indexAt(me->position().toPoint());
            // A double click on an empty area of the list goes up one folder.
            if (!idx.isValid()) {
                GoUp();
            } else {
                OpenItem(m_model->key(idx.row()));
            }
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* de = static_cast<QDropEvent*>(e);
            if (acceptsDrop(de->mimeData())) {
                de->setDropAction(Qt::CopyAction);
                de->accept();
            } else {
                de->ignore();
            }
            // The drag events are consumed, so the view's own drop handling never acts on them.
            return true;
        }
        case QEvent::Drop: {
            auto* de = static_cast<QDropEvent*>(e);
            if (acceptsDrop(de->mimeData())) {
                m_pending.clear();
                // Only local file URLs are kept.
                for (const QUrl& u : de->mimeData()->urls())
                    if (u.isLocalFile())
                        m_pending << u.toLocalFile();
                de->setDropAction(Qt::CopyAction);
                de->accept();
                tmrOLE.start();
            } else {
                de->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    if (onListWidget && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const bool ctrl = ke->modifiers() & Qt::ControlModifier;
        // onlyCtrl ignores the keypad flag. Ctrl+C and Ctrl+V act only with Ctrl alone, while the
        // other shortcuts take Ctrl with any other keys.
        const bool onlyCtrl = (ke->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
        switch (ke->key()) {
        case Qt::Key_D:
            if (ctrl) {
                AddCmd();
                return true;
            }
            break;
        case Qt::Key_E:
            if (ctrl) {
                ExtractCmd();
                return true;
            }
            break;
        case Qt::Key_Delete:
            // Delete needs no modifier.
            DeleteCmd();
            return true;
        case Qt::Key_A:
            if (ctrl) {
                SelectAll();
                return true;
            }
            break;
        case Qt::Key_I:
            if (ctrl) {
                InvertSelection();
                return true;
            }
            break;
        case Qt::Key_C:
            if (onlyCtrl) {
                CopyCmd();
                return true;
            }
            break;
        case Qt::Key_V:
            if (onlyCtrl) {
                const QMimeData* data = QApplication::clipboard()->mimeData();
                if (acceptsDrop(data)) {
                    m_pending.clear();
                    for (const QUrl& u : data->urls())
                        if (u.isLocalFile())
                            m_pending << u.toLocalFile();
                    tmrOLE.start();
                }
                return true;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const QModelIndex idx = LV1->currentIndex();
            // Enter opens the current row only if it is also selected.
            if (idx.isValid() && LV1->selectionModel()->isRowSelected(idx.row(), QModelIndex()))
                OpenItem(m_model->key(idx.row()));
            return true;
        }
        case Qt::Key_Backspace:
            GoUp();
            return true;
        default:
            break;
        }
    }
    if (watched == TV1 && e->type() == QEvent::KeyPress) {
        // Typed characters do not search the tree; navigation keys still work.
        auto* ke = static_cast<QKeyEvent*>(e);
        // A printable typed character is consumed, so the tree does not jump to a matching node.
        if (!ke->text().isEmpty() && ke->text().at(0).isPrint())
            return true;
    }
    if (watched == TV1->viewport()) {
        // A double click goes up only if its first press hit an empty area of the tree.
        if (e->type() == QEvent::MouseButtonPress)
            m_noItemAtPress = !TV1->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        else if (e->type() == QEvent::MouseButtonDblClick && m_noItemAtPress) {
            GoUp();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}
