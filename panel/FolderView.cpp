/*
 * Shows a cFolderModel in one of two item views, a details tree or a list view for the icon
 * styles. Only the visible view holds the model, and both share one selection model. An event
 * filter on both views and their viewports turns keys, clicks and drags into the panel's signals.
 * Model signals drive the status text: one timer coalesces updates, and two others mark a slow
 * listing as loading, then unavailable. The selection is saved before each model reset and
 * restored after it, including names a quick filter hides. Quick search runs on a one-thread pool
 * with a generation number, so that only the latest key's answer is shown. Quick filter goes
 * through the model. Folder sizes run as a registry job whose sizes return to the model.
 */
#include "FolderView.h"

#include "FolderSizes.h"
#include "QuickFilter.h"
#include "jobs/JobRegistry.h"
#include "platform/FsProbe.h"
#include "shell/mmClipFileCopy.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// A listing that has not answered by then is said to be loading, and later unavailable.
constexpr int kLoadingStatusMs = 250;
// loadStarted starts both timers and any rows or the end of the listing stop them. A listing with
// no rows after 250 ms says it is loading; after 3000 ms it says the folder is unavailable.
constexpr int kAnswerTimeoutMs = 3000;
} // namespace

// Underlines names by the panel's setting: the one under the pointer, or all.
class cFolderDelegate : public QStyledItemDelegate {
public:
    explicit cFolderDelegate(cFolderView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Every cell of the icon and list styles has the grid's size, so that names are
        // laid out (wrapped, elided) in the whole cell rather than in the first item's.
        const QSize cell = m_view->cellSize();
        // Invalid in the details style or before a grid is set; the delegate then falls back to
        // the normal hint.
        if (cell.isValid())
            return cell;
        return QStyledItemDelegate::sizeHint(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != cFolderModel::ColName)
            return;
        const int mode = m_view->underline();
        // Mode 3 underlines every name, and mode 2 only the row under the pointer; any other mode
        // underlines none.
        if (mode == 3 || (mode == 2 && index.row() == m_view->hoverRow()))
            option->font.setUnderline(true);
    }

private:
    cFolderView* m_view;
};

namespace {

QString quoteSingle(const QString& s) {
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace

// Both views are created without a parent and taken over by the stack below; m_sel is the single
// selection model they share.
cFolderView::cFolderView(QWidget* parent)
    : QWidget(parent), m_model(new cFolderModel(this)), m_sel(new QItemSelectionModel(m_model, this)),
      m_stack(new QStackedWidget(this)), m_details(new QTreeView), m_icons(new QListView),
      m_delegate(new cFolderDelegate(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_stack->addWidget(m_details);
    m_stack->addWidget(m_icons);
    m_details->setObjectName(QStringLiteral("details"));
    m_icons->setObjectName(QStringLiteral("icons"));
    // Room for a typical name, size, type and the locale's date and time.
    const QFontMetrics fm(m_details->font());
    const QString sampleDate =
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    // Default widths in font units: with an average character 7 px wide, the name column gets 280
    // px and the type column 168 px.
    m_colWidths[cFolderModel::ColName] = fm.averageCharWidth() * 40;
    m_colWidths[cFolderModel::ColSize] = fm.horizontalAdvance(QStringLiteral("1,023.9 MB")) + 16;
    m_colWidths[cFolderModel::ColType] = fm.averageCharWidth() * 24;
    m_colWidths[cFolderModel::ColModified] = fm.horizontalAdvance(sampleDate) + 24;

    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    m_details->setAllColumnsShowFocus(true);
    m_details->setSortingEnabled(true);
    m_details->header()->setSortIndicator(0, Qt::AscendingOrder);
    m_details->header()->setSectionsMovable(false);
    m_details->header()->setStretchLastSection(false);
    // Widths are recorded only while the details view shows this model and the size is positive,
    // so a view losing its model does not overwrite them.
    connect(m_details->header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 0 && section < cFolderModel::ColumnCount && size > 0 && m_details->model() == m_model)
            m_colWidths[section] = size;
    });
    m_icons->setUniformItemSizes(true);
    // Lay out a big folder a slice at a time, so that the UI thread never stalls on it.
    m_icons->setLayoutMode(QListView::Batched);
    // Laid out 4000 items at a time, so a big folder's layout is spread over several passes of the
    // event loop.
    m_icons->setBatchSize(4000);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setSelectionRectVisible(true);
    m_icons->setTextElideMode(Qt::ElideMiddle);

    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setItemDelegate(m_delegate);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        v->setMouseTracking(true);
        // Rows are dragged out as files; drops are taken by the event filter.
        v->setDragEnabled(true);
        v->setDragDropMode(QAbstractItemView::DragDrop);
        v->setDefaultDropAction(Qt::CopyAction);
        v->viewport()->setAcceptDrops(true);
        // Both the view and its viewport are filtered: keys reach the view, while mouse, hover and
        // drop events reach the viewport.
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& pos) { emit contextMenuRequested(v->viewport()->mapToGlobal(pos)); });
        applyPalette(v);
    }

    m_statusTimer.setSingleShot(true);
    // Single shot, 100 ms; on timeout it runs UpdateStatus.
    m_statusTimer.setInterval(100);
    connect(&m_statusTimer, &QTimer::timeout, this, &cFolderView::UpdateStatus);
    connect(m_sel, &QItemSelectionModel::selectionChanged, this, &cFolderView::TimerUpdate);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &cFolderView::TimerUpdate);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &cFolderView::TimerUpdate);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &cFolderView::TimerUpdate);
    // The selection is saved by name before the reset; it is restored queued, after the views have
    // cleared theirs.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &cFolderView::saveSelection);
    // After the views have handled the reset (which clears the selection).
    connect(m_model, &QAbstractItemModel::modelReset, this, &cFolderView::restoreSelection,
            Qt::QueuedConnection);
    m_loadingTimer.setSingleShot(true);
    m_loadingTimer.setInterval(kLoadingStatusMs);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(kAnswerTimeoutMs);
    connect(&m_loadingTimer, &QTimer::timeout, this, [this] { showLoadState(false); });
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { showLoadState(true); });
    connect(m_model, &cFolderModel::loadStarted, this, [this] {
        m_loadingTimer.start();
        m_answerTimer.start();
    });
    // Rows coming in are an answer, however slow.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        m_loadingTimer.stop();
        m_answerTimer.stop();
    });
    connect(m_model, &cFolderModel::folderGone, this, [this] {
        m_loadingTimer.stop();
        m_answerTimer.stop();
    });
    // A failed listing that left no rows shows as unavailable. Otherwise the name column width and
    // the status are set at once, rather than on the status timer.
    connect(m_model, &cFolderModel::loadFinished, this, [this](const QString& f, int error) {
        m_loadingTimer.stop();
        m_answerTimer.stop();
        if (error != 0 && m_model->rowCount() == 0) {
            showUnavailable(f);
        } else {
            SetColWidth();
            UpdateStatus();
        }
        emit folderLoaded(f, error);
    });
    connect(m_model, &cFolderModel::folderGone, this, &cFolderView::showUnavailable);

    // The list view starts attached and shown; the details view holds no model until a switch to
    // the details style.
    attach(m_icons);
    m_stack->setCurrentWidget(m_icons);
    applyStyleGeometry();
    setFocusProxy(m_icons);

    m_quickBox = new cQuickFilterBox(this);
    // When the search box times out, the typed letters are forgotten, so the next letter starts a
    // new search. A filter keeps its text.
    connect(m_quickBox, &cQuickFilterBox::timedOut, this, [this] {
        if (!m_filterMode)
            m_quickText.clear();
    });
    // One thread: searches run one after another, and each result is shown only if its generation
    // is still the latest.
    m_searchPool.setMaxThreadCount(1);
    // The names a search runs over are taken again once the rows have changed.
    auto stale = [this] { m_searchNames.reset(); };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, stale);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, stale);
    connect(m_model, &QAbstractItemModel::modelReset, this, stale);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { m_searchNames.reset(); });
    // Only a filter result for the text now typed is shown; late results for older text are
    // dropped. When no row is current, the first one becomes current so that keys work at once.
    connect(m_model, &cFolderModel::filterApplied, this, [this](const QString& text, int shown, int total) {
        if (!m_filterMode || text != m_quickText)
            return;
        const QLocale l;
        m_quickBox->showText(cNameMatcher::Filter, text,
                             QStringLiteral("%1 of %2").arg(l.toString(shown), l.toString(total)));
        if (!m_sel->currentIndex().isValid() && shown > 0)
            m_sel->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::NoUpdate);
    });
}

// Bumping the generation makes any result still queued be ignored, and waitForDone lets tasks that
// captured this finish first. A running size job is cancelled.
cFolderView::~cFolderView() {
    // Searches report back to this view: none may be left running.
    ++m_searchGeneration;
    m_searchPool.waitForDone();
    if (m_sizeJob)
        m_sizeJob->cancel();
    // The item views call back into this view (delegate, event filter) while they go.
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)}) {
        v->removeEventFilter(this);
        v->viewport()->removeEventFilter(this);
    }
    // The stack, and so both views, go before QWidget's destructor, while this view's members
    // still exist for the callbacks made on the way.
    delete m_stack;
}

QAbstractItemView* cFolderView::currentView() const {
    // The details style uses the tree view; every other style shares the list view.
    return m_style == Details ? static_cast<QAbstractItemView*>(m_details) : m_icons;
}

void cFolderView::attach(QAbstractItemView* view) {
    if (view->model() == m_model)
        return;
    // setModel makes the view create a new selection model. The one before and the one created are
    // both deleted later, unless one of them is m_sel, so that every view ends up on m_sel.
    QItemSelectionModel* before = view->selectionModel();
    view->setModel(m_model);
    QItemSelectionModel* created = view->selectionModel();
    view->setSelectionModel(m_sel);
    for (QItemSelectionModel* old : {before, created})
        if (old && old != m_sel)
            old->deleteLater();
    // The details view gets back the remembered widths and the model's sort, since it held no
    // model meanwhile.
    if (view == m_details) {
        for (int c = 0; c < cFolderModel::ColumnCount; ++c)
            m_details->header()->resizeSection(c, m_colWidths[c]);
        const cSortSpec s = m_model->sortSpec();
        m_details->header()->setSortIndicator(s.column, s.order);
    }
}

void cFolderView::detach(QAbstractItemView* view) {
    if (view->model() != m_model)
        return;
    QItemSelectionModel* mine = view->selectionModel();
    view->setModel(nullptr); // a hidden view does no layout work for the rows
    if (mine && mine != m_sel)
        mine->deleteLater();
}

bool cFolderView::SwitchView(int nStyle) {
    // Only styles from LargeIcons to Thumbnails are accepted; others leave the view unchanged.
    if (nStyle < LargeIcons || nStyle > Thumbnails)
        return false;
    const bool hadFocus = currentView()->hasFocus();
    QAbstractItemView* old = currentView();
    m_style = nStyle;
    QAbstractItemView* now = currentView();
    if (old != now) {
        // The name column width is read before the details view loses its model.
        if (old == m_details)
            GetColWidth();
        attach(now);
        detach(old);
        m_stack->setCurrentWidget(now);
        setFocusProxy(now);
        if (hadFocus)
            now->setFocus();
    }
    // Applied even when the view stays the same, since the list styles differ in icon and grid
    // size.
    applyStyleGeometry();
    if (m_sel->currentIndex().isValid())
        now->scrollTo(m_sel->currentIndex());
    return true;
}

QSize cFolderView::cellSize() const {
    if (m_style == Details || !m_icons->gridSize().isValid())
        return {};
    // A cell is the grid less a margin: 4 px in width for List and SmallIcons, 6 px for the
    // others, and 4 px in height. With a 7 px character, a List grid is 16 + 12 + 168 = 196 px
    // wide, so a cell is 192 px.
    return m_icons->gridSize() - QSize(m_style == List || m_style == SmallIcons ? 4 : 6, 4);
}

void cFolderView::applyStyleGeometry() {
    // Only the Thumbnails style asks the model for 128 px pictures; 0 returns to type icons.
    m_model->setThumbnailSize(m_style == Thumbnails ? 128 : 0);
    applyIconStyle(m_icons, m_style);
}

void cFolderView::applyIconStyle(QListView* view, int style) {
    const QFontMetrics fm(view->font());
    const int ch = fm.averageCharWidth();
    const int line = fm.height();
    switch (style) {
    case LargeIcons:
        view->setViewMode(QListView::IconMode);
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
        view->setWordWrap(true);
        view->setIconSize(QSize(48, 48));
        // Two lines of text under a 48 px icon. With a 7 px character and 16 px lines, the grid is
        // max(88, 105) = 105 px wide and 48 + 32 + 14 = 94 px high.
        view->setGridSize(QSize(qMax(48 + 40, ch * 15), 48 + 2 * line + 14));
        break;
    case SmallIcons:
    case List:
        view->setViewMode(QListView::ListMode);
        view->setFlow(style == List ? QListView::TopToBottom : QListView::LeftToRight);
        view->setWrapping(true);
        view->setWordWrap(false);
        view->setIconSize(QSize(16, 16));
        // One line per item: 16 px icon, 12 px gap and room for 24 characters, at least 20 px
        // high.
        view->setGridSize(QSize(16 + 12 + ch * 24, qMax(20, line + 4)));
        break;
    case Thumbnails:
        view->setViewMode(QListView::IconMode);
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
        view->setWordWrap(true);
        view->setIconSize(QSize(128, 128));
        view->setGridSize(QSize(qMax(128 + 28, ch * 18), 128 + 2 * line + 16));
        break;
    default:
        break;
    }
}

void cFolderView::applyPalette(QAbstractItemView* view) {
    QPalette pal = view->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base, m_back);
        pal.setColor(g, QPalette::Text, m_fore);
    }
    view->setPalette(pal);
}

void cFolderView::SetFontColor(const QFont& font, const QColor& back, const QColor& fore) {
    // An invalid colour falls back to white background and black text.
    m_back = back.isValid() ? back : QColor(0xFF, 0xFF, 0xFF);
    m_fore = fore.isValid() ? fore : QColor(0, 0, 0);
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)}) {
        v->setFont(font);
        applyPalette(v);
    }
    // The header may carry a font of its own (a family given to every control): it follows too.
    m_details->header()->setFont(font);
    applyStyleGeometry();
}

void cFolderView::GetColWidth() {
    // Only the name column is saved and restored here; the other widths live in m_colWidths.
    if (m_style == Details && m_details->model() == m_model)
        m_savedColWidth = m_details->header()->sectionSize(0);
}

void cFolderView::SetColWidth() {
    if (m_style == Details && m_savedColWidth > 0 && m_details->model() == m_model)
        m_details->header()->resizeSection(0, m_savedColWidth);
}

void cFolderView::setUnderline(int n) {
    m_underline = n;
    currentView()->viewport()->update();
}

bool cFolderView::navigate(const QString& path) {
    // A folder on a file system that does not answer now is listed all the same: the
    // listing says, in its time, what is there.
    if (path.isEmpty() || !biv::fsprobe::isDir(path).value_or(true)) {
        showUnavailable(path);
        return false;
    }
    GetColWidth();
    setHover({});
    resetQuick();
    // A size job still running measures the old folder; it is cancelled, and its results would be
    // dropped anyway because the folder differs.
    if (m_sizeJob && !m_sizeJob->isFinished())
        m_sizeJob->cancel();
    m_model->setFolder(path);
    SetColWidth();
    currentView()->scrollToTop();
    return true;
}

void cFolderView::showLoadState(bool unavailable) {
    // Acts only while the listing is still running with no rows yet; rows already shown are answer
    // enough.
    if (!m_model->isLoading() || m_model->rowCount() > 0)
        return;
    const QString folder = m_model->folder();
    if (unavailable) {
        m_status.clear(); // said again even when it was the last text
        showUnavailable(folder);
        return;
    }
    // Cleared so that "Loading" is said again even when it was the last text.
    m_status.clear();
    setStatusText(QStringLiteral("Loading ") + quoteSingle(folder) + QStringLiteral(" ..."));
}

void cFolderView::showUnavailable(const QString& folder) {
    setStatusText(quoteSingle(folder) + QLatin1String(" is currently unavailable !!!"));
    emit folderUnavailable(folder);
}

void cFolderView::saveSelection() {
    m_resetFolder = m_model->folder();
    m_resetSelection = selectedNames();
    m_resetCurrent = m_model->nameAt(m_sel->currentIndex().row());
    // In filter mode, names selected but hidden by the filter are added, so they are selected
    // again when the filter lets them back.
    if (m_filterMode && !m_unshownSelection.isEmpty()) {
        // Selected rows a filter hides stay selected, to show so when they come back.
        QSet<QString> have(m_resetSelection.begin(), m_resetSelection.end());
        for (const QString& n : std::as_const(m_unshownSelection))
            if (!have.contains(n))
                m_resetSelection << n;
    }
    // With no current row shown, the current name hidden by the filter is kept instead.
    if (m_filterMode && m_resetCurrent.isEmpty())
        m_resetCurrent = m_unshownCurrent;
}

void cFolderView::restoreSelection() {
    // Header sections are laid out anew on a reset; keep the user's widths.
    if (m_details->model() == m_model)
        for (int c = 0; c < cFolderModel::ColumnCount; ++c)
            m_details->header()->resizeSection(c, m_colWidths[c]);
    SetColWidth();
    // Restores only when the saved folder is still the shown one. Clearing m_resetFolder makes
    // each save restore at most once.
    if (m_resetFolder.isEmpty() || m_resetFolder != m_model->folder())
        return;
    m_resetFolder.clear();
    if (!m_resetSelection.isEmpty())
        SetSelectedFiles(m_resetSelection);
    const int row = m_model->rowOf(m_resetCurrent);
    if (row >= 0)
        m_sel->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    m_unshownSelection.clear();
    m_unshownCurrent.clear();
    // Selected names the filter still hides are remembered again for the next reset, and so is the
    // current name when it has no row.
    if (m_filterMode) {
        const QStringList shown = selectedNames();
        const QSet<QString> shownSet(shown.begin(), shown.end());
        for (const QString& n : std::as_const(m_resetSelection))
            if (!shownSet.contains(n))
                m_unshownSelection << n;
        if (row < 0)
            m_unshownCurrent = m_resetCurrent;
    }
}

int cFolderView::GetSelectedCount() const {
    return int(m_sel->selectedRows().size());
}

QStringList cFolderView::selectedNames() const {
    QModelIndexList rows = m_sel->selectedRows();
    // selectedRows follows the order of selection, so the rows are sorted to give names in row
    // order.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList out;
    out.reserve(rows.size());
    for (const QModelIndex& i : rows)
        out << m_model->nameAt(i.row());
    return out;
}

QString cFolderView::firstSelectedName() const {
    int first = -1;
    for (const QModelIndex& i : m_sel->selectedRows())
        if (first < 0 || i.row() < first)
            first = i.row();
    return m_model->nameAt(first);
}

void cFolderView::SetSelectedFiles(const QStringList& names) {
    QItemSelection sel;
    int first = -1;
    // Either way, first ends as the lowest selected row, which becomes current and is scrolled to.
    if (names.size() <= 4) {
        // A few names: found without hashing every row of a big folder.
        for (const QString& n : names) {
            const int r = m_model->rowOf(n);
            if (r < 0)
                continue;
            sel.select(m_model->index(r, 0), m_model->index(r, cFolderModel::ColumnCount - 1));
            if (first < 0 || r < first)
                first = r;
        }
    } else {
        // For many names, one pass over the rows with a set replaces a lookup for each name.
        const QSet<QString> wanted(names.begin(), names.end());
        for (int r = 0; r < m_model->rowCount(); ++r) {
            if (!wanted.contains(m_model->nameAt(r)))
                continue;
            sel.select(m_model->index(r, 0), m_model->index(r, cFolderModel::ColumnCount - 1));
            if (first < 0)
                first = r;
        }
    }
    m_sel->select(sel, QItemSelectionModel::ClearAndSelect);
    if (first >= 0) {
        m_sel->setCurrentIndex(m_model->index(first, 0), QItemSelectionModel::NoUpdate);
        currentView()->scrollTo(m_model->index(first, 0));
    }
}

void cFolderView::InvertSelection() {
    QItemSelection sel;
    const int n = m_model->rowCount();
    const int last = cFolderModel::ColumnCount - 1;
    int start = -1;
    // r runs to n, one past the last row, so that a run of unselected rows reaching the end is
    // closed. With rows 0 to 4 and rows 1 and 3 selected, the ranges are 0, 2 and 4.
    for (int r = 0; r <= n; ++r) {
        const bool take = r < n && !m_sel->isRowSelected(r, {});
        if (take && start < 0)
            start = r;
        if (!take && start >= 0) {
            sel.append(QItemSelectionRange(m_model->index(start, 0), m_model->index(r - 1, last)));
            start = -1;
        }
    }
    m_sel->select(sel, QItemSelectionModel::ClearAndSelect);
}

void cFolderView::selectAll() {
    currentView()->selectAll();
}

void cFolderView::setStatusText(const QString& text) {
    // Status text is shown in capitals. Empty text or a repeat is not sent; callers clear m_status
    // to force a repeat.
    const QString upper = text.toUpper();
    if (upper.isEmpty() || upper == m_status)
        return;
    m_status = upper;
    emit statusTextChanged(m_status);
}

void cFolderView::UpdateStatus() {
    // Stopped here because UpdateStatus is also called directly, which makes a pending timeout
    // needless.
    m_statusTimer.stop();
    const QModelIndexList rows = m_sel->selectedRows();
    const int n = int(rows.size());
    const int c = m_model->rowCount();
    int first = -1;
    for (const QModelIndex& i : rows)
        if (first < 0 || i.row() < first)
            first = i.row();
    emit NotifySelection(n, m_model->nameAt(first));

    // For one selected row, the status lists the non-empty cells of the size, type and modified
    // columns as "header=value".
    if (n == 1) {
        QStringList parts;
        for (int col = cFolderModel::ColSize; col <= cFolderModel::ColModified; ++col) {
            const QString h = m_model->headerData(col, Qt::Horizontal).toString();
            const QString v = m_model->data(m_model->index(first, col)).toString();
            if (!v.isEmpty())
                parts << (h.isEmpty() ? v : h + QLatin1Char('=') + v);
        }
        if (!parts.isEmpty())
            setStatusText(parts.join(QLatin1String(", ")));
        return;
    }
    // With no rows, the last status text stays.
    if (c <= 0)
        return;
    qint64 bytes = 0;
    bool anyFile = false;
    // With a selection, only selected non-folders add bytes; with none, the total of the folder's
    // files is shown, for example "0/120 Objects selected (3.4 MB)".
    if (n > 0) {
        for (const QModelIndex& i : rows) {
            const cFolderEntry* e = m_model->entry(i.row());
            if (e && !e->isDir()) {
                bytes += e->size;
                anyFile = true;
            }
        }
    } else {
        // Stops at the first file; the size is left out when every row is a folder.
        for (int r = 0; r < c && !anyFile; ++r)
            anyFile = !m_model->entry(r)->isDir();
        bytes = m_model->totalFileSize();
    }
    QString text = QStringLiteral("%1/%2 Objects selected").arg(n).arg(c);
    if (anyFile)
        text += QLatin1String(" (") + cFolderModel::sizeText(bytes) + QLatin1Char(')');
    setStatusText(text);
}

QAbstractItemView* cFolderView::viewOf(QObject* watched) const {
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)})
        if (watched == v || watched == v->viewport())
            return v;
    return nullptr;
}

void cFolderView::setHover(const QModelIndex& index) {
    // Hover is kept on column 0, so moving across the columns of one row changes nothing.
    const QModelIndex idx = index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    if (idx == QModelIndex(m_hover))
        return;
    QAbstractItemView* v = currentView();
    auto repaint = [&](const QModelIndex& i) {
        if (!i.isValid())
            return;
        QRect r = v->visualRect(i);
        if (v == m_details)
            r = QRect(0, r.top(), v->viewport()->width(), r.height());
        v->viewport()->update(r);
    };
    const QModelIndex old = m_hover;
    m_hover = idx;
    // Repainting is needed only when mode 2 underlines the hovered name. In the details view, the
    // whole row width is repainted.
    if (m_underline == 2) {
        repaint(old);
        repaint(idx);
    }
    if (m_openOneClick && idx.isValid())
        v->viewport()->setCursor(Qt::PointingHandCursor);
    else
        v->viewport()->unsetCursor();
}

bool cFolderView::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* v = viewOf(watched);
    // Events are left alone unless the view currently shows this model.
    if (!v || v->model() != m_model)
        return QWidget::eventFilter(watched, event);
    const bool onViewport = watched == v->viewport();
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Letters typed for a search, and Esc or Backspace while one is shown, are the
        // list's own even where the window has a shortcut for them.
        auto* ke = static_cast<QKeyEvent*>(event);
        // Shift is not counted as a modifier, so capitals count as typing.
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        const bool quickShown = m_quickBox->isVisible() || m_filterMode;
        // A space counts as typing only when a search has begun; otherwise the view keeps it.
        const bool typing = mods == Qt::NoModifier && !ke->text().isEmpty() && ke->text().at(0).isPrint() &&
                            (ke->text() != QLatin1String(" ") || !m_quickText.isEmpty());
        if (typing ||
            (quickShown && mods == Qt::NoModifier &&
             (ke->key() == Qt::Key_Escape || ke->key() == Qt::Key_Backspace)) ||
            (ke->key() == Qt::Key_Escape && m_sizeJob && !m_sizeJob->isFinished())) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // Quick search keys come first, so Backspace and Esc serve a search or filter before going
        // up.
        if (handleQuickKey(ke))
            return true;
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ControlModifier) {
            switch (ke->key()) {
            case Qt::Key_X:
                emit cutRequested();
                return true;
            case Qt::Key_C:
                emit copyRequested();
                return true;
            case Qt::Key_V:
                emit pasteRequested();
                return true;
            default:
                break;
            }
        }
        if (mods != Qt::NoModifier)
            break;
        if (ke->key() == Qt::Key_Delete) {
            emit deleteRequested();
            return true;
        }
        if (ke->key() == Qt::Key_Backspace) {
            emit goUpRequested();
            return true;
        }
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            const QString name = firstSelectedName();
            if (name.isEmpty())
                break;
            emit openRequested(name);
            return true;
        }
        if (ke->key() == Qt::Key_F2) {
            // F2 renames the current row, not the first selected one, and the key is taken even
            // when there is none.
            const QString name = m_model->nameAt(m_sel->currentIndex().row());
            if (!name.isEmpty())
                emit renameRequested(name);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        if (!onViewport)
            break;
        int row = -1;
        bool taken = false;
        // cClickRule turns press, release and double click into open or go up; taken tells whether
        // the view must not see the event.
        switch (m_clicks.mouse(v, static_cast<QMouseEvent*>(event), m_openOneClick, &row, &taken)) {
        case cClickRule::Open:
            emit openRequested(m_model->nameAt(row));
            break;
        case cClickRule::GoUp:
            emit goUpRequested();
            break;
        case cClickRule::None:
            break;
        }
        if (taken)
            return true;
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (onViewport)
            return handleDrag(v, event);
        break;
    case QEvent::MouseMove:
        if (onViewport)
            setHover(v->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
    case QEvent::Leave:
        if (onViewport)
            setHover({});
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The folder a drop at pos goes to: a folder row under the pointer, else the shown folder
// (empty when neither is a real folder).
QString cFolderView::dropFolderAt(QAbstractItemView* view, const QPoint& pos) const {
    const QModelIndex idx = view->indexAt(pos);
    if (idx.isValid() && m_model->data(m_model->index(idx.row(), 0), cFolderModel::IsDirRole).toBool()) {
        const QString path = m_model->data(m_model->index(idx.row(), 0), cFolderModel::PathRole).toString();
        if (biv::fsprobe::isDir(path).value_or(false))
            return QDir::cleanPath(path);
    }
    const QString shown = m_model->folder();
    return shown.startsWith(QLatin1Char('/')) && biv::fsprobe::isDir(shown).value_or(false)
               ? QDir::cleanPath(shown)
               : QString();
}

// Files dragged over the view: copied by default, moved with Shift, refused where that would
// do nothing or harm (mmClipFileCopy::DropActionFor).
bool cFolderView::handleDrag(QAbstractItemView* view, QEvent* event) {
    auto* de = static_cast<QDropEvent*>(event);
    // The list is read once per drag: from another program each reading is a round trip to it.
    if (event->type() != QEvent::DragMove)
        m_dragFiles = mmClipFileCopy::FilesFromData(de->mimeData());
    // Each drag event is handed the list read when the drag entered or dropped, never read again
    // on a move.
    const QStringList files = m_dragFiles;
    // Nothing is dropped into a shown folder that is not an absolute path.
    if (files.isEmpty() || !m_model->folder().startsWith(QLatin1Char('/'))) {
        de->ignore();
        return true;
    }
    if (event->type() == QEvent::DragEnter) {
        de->acceptProposedAction(); // moves follow; each one decides for its place
        return true;
    }
    const QString target = dropFolderAt(view, de->position().toPoint());
    const Qt::DropAction action =
        mmClipFileCopy::DropActionFor(files, target, de->possibleActions(), de->modifiers());
    if (action == Qt::IgnoreAction) {
        de->ignore();
        return true;
    }
    de->setDropAction(action);
    de->accept();
    if (event->type() == QEvent::Drop) {
        // The drag ends first (its source may be waiting for the answer); the work after.
        const bool move = action == Qt::MoveAction;
        QTimer::singleShot(0, this, [this, files, target, move] { emit filesDropped(files, target, move); });
    }
    return true;
}

cClickRule::Action cClickRule::mouse(QAbstractItemView* view, QMouseEvent* e, bool openOneClick, int* row,
                                     bool* taken) {
    *taken = false;
    // Only the left button is considered; other buttons reach the view untouched.
    if (e->button() != Qt::LeftButton)
        return None;
    const QPoint pos = e->position().toPoint();
    const QModelIndex idx = view->indexAt(pos);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        m_pressPos = pos;
        m_pressed = idx;
        m_pressOnEmpty = !idx.isValid();
        return None;
    case QEvent::MouseButtonDblClick:
        *taken = true;
        if (openOneClick)
            return None; // the first click has opened it already
        *row = idx.row();
        return idx.isValid() ? Open : GoUp;
    case QEvent::MouseButtonRelease: {
        if (!openOneClick || (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ||
            (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            return None; // a selection, a drag or a rubber band, not a click
        Action a = None;
        // Opens only when press and release fall on the same row; going up needs both on empty
        // space. Both states are reset after each release.
        if (idx.isValid() && m_pressed.isValid() && idx.row() == m_pressed.row()) {
            *row = idx.row();
            a = Open;
        } else if (!idx.isValid() && m_pressOnEmpty) {
            a = GoUp;
        }
        m_pressed = QPersistentModelIndex();
        m_pressOnEmpty = false;
        return a;
    }
    default:
        return None;
    }
}

// ---------------------------------------------------------------------------
// Quick search and quick filter

bool cFolderView::handleQuickKey(QKeyEvent* ke) {
    const Qt::KeyboardModifiers all = ke->modifiers() & ~Qt::KeypadModifier;
    const Qt::KeyboardModifiers mods = all & ~Qt::ShiftModifier;
    // Ctrl+Shift+F toggles the filter and Alt+Shift+Enter measures folders; these are checked
    // before modifiers rule a key out.
    if (all == (Qt::ControlModifier | Qt::ShiftModifier) && ke->key() == Qt::Key_F) {
        toggleQuickFilter();
        return true;
    }
    if (all == (Qt::AltModifier | Qt::ShiftModifier) &&
        (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)) {
        computeFolderSizes();
        return true;
    }
    if (mods != Qt::NoModifier)
        return false;
    if (ke->key() == Qt::Key_Escape) {
        // Esc first cancels a running size job, then clears a search or filter, and otherwise goes
        // to the view.
        if (m_sizeJob && !m_sizeJob->isFinished()) {
            m_sizeJob->cancel();
            return true;
        }
        if (m_filterMode || !m_quickText.isEmpty() || m_quickBox->isVisible()) {
            clearQuickFilter();
            return true;
        }
        return false;
    }
    if (ke->key() == Qt::Key_Backspace) {
        // While a search or filter is shown Backspace takes back a letter; otherwise it
        // goes up as always.
        if (!m_filterMode && (m_quickText.isEmpty() || !m_quickBox->isVisible()))
            return false;
        // Backspace on an empty filter still applies it, leaving the filter open and showing every
        // row.
        if (!m_quickText.isEmpty())
            m_quickText.chop(1);
        applyQuickText();
        return true;
    }
    const QString text = ke->text();
    if (text.isEmpty())
        return false;
    // Any non-printable character in the key's text leaves the key to the view.
    for (const QChar c : text)
        if (!c.isPrint())
            return false;
    // A space begins nothing: with no search under way it keeps its selection meaning.
    if (text == QLatin1String(" ") && m_quickText.isEmpty())
        return false;
    if (!m_filterMode && !m_quickBox->isVisible())
        m_quickText.clear(); // a search begins afresh after its pause
    m_quickText += text;
    applyQuickText();
    return true;
}

void cFolderView::typeQuickText(const QString& text) {
    // Text from elsewhere is handled like typed keys: it starts a new search unless a search or
    // filter is shown.
    if (!m_filterMode && !m_quickBox->isVisible())
        m_quickText.clear();
    m_quickText += text;
    applyQuickText();
}

void cFolderView::applyQuickText() {
    if (m_filterMode) {
        // In filter mode the model filters and filterApplied reports the counts; there is no
        // search.
        m_quickBox->showText(cNameMatcher::Filter, m_quickText);
        m_model->setNameFilter(m_quickText);
        return;
    }
    if (m_quickText.isEmpty()) {
        m_quickBox->hide();
        return;
    }
    m_quickBox->showText(cNameMatcher::Search, m_quickText);
    std::shared_ptr<const cNameIndex> index;
    std::shared_ptr<const std::vector<int>> pos;
    // When the model's folded names are ready, the search runs over them. shown limits it to the
    // rows the filter lets through.
    if (m_model->nameIndex(&index, &pos)) {
        // The model's folded names: the search reads one block of memory.
        const quint64 generation = ++m_searchGeneration;
        const cNameMatcher matcher(m_quickText, cNameMatcher::Search);
        const size_t shown = size_t(m_model->rowCount());
        m_searchPool.start([this, index, pos, shown, matcher, generation] {
            const int found = matcher.firstMatch(*index, *pos, shown);
            QMetaObject::invokeMethod(
                this,
                [this, generation, found, matcher] {
                    if (generation == m_searchGeneration)
                        showSearchResult(matcher.text(), found);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    // Otherwise the names are copied once per set of rows; any row change drops the copy.
    if (!m_searchNames) {
        auto names = std::make_shared<std::vector<QString>>();
        const int n = m_model->rowCount();
        names->reserve(size_t(n));
        for (int r = 0; r < n; ++r)
            names->push_back(m_model->entry(r)->name);
        m_searchNames = std::move(names);
    }
    const quint64 generation = ++m_searchGeneration;
    const std::shared_ptr<const std::vector<QString>> names = m_searchNames;
    const cNameMatcher matcher(m_quickText, cNameMatcher::Search);
    m_searchPool.start([this, names, matcher, generation] {
        const int found = matcher.firstMatch(*names);
        QMetaObject::invokeMethod(
            this,
            [this, names, matcher, generation, found] {
                if (generation != m_searchGeneration)
                    return; // a later key asked again
                int row = found;
                // The rows may have changed while the names were searched.
                if (row >= 0 && m_model->nameAt(row) != (*names)[size_t(row)])
                    row = m_model->rowOf((*names)[size_t(found)]);
                showSearchResult(matcher.text(), row);
            },
            Qt::QueuedConnection);
    });
}

void cFolderView::showSearchResult(const QString& text, int row) {
    // A row past the current rows counts as not found.
    if (row >= m_model->rowCount())
        row = -1;
    if (row >= 0) {
        const QModelIndex i = m_model->index(row, 0);
        m_sel->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        currentView()->scrollTo(i);
    } else {
        m_quickBox->showText(cNameMatcher::Search, text, QStringLiteral("not found"));
    }
    emit quickSearchDone(text, row);
}

void cFolderView::toggleQuickFilter() {
    if (m_filterMode) {
        clearQuickFilter();
        return;
    }
    // The letters of a search under way become the filter's beginning.
    if (!m_quickBox->isVisible())
        m_quickText.clear();
    m_filterMode = true;
    // Drops any search result still on its way, and prepareNameFilter readies the names before the
    // first filter key.
    ++m_searchGeneration;
    m_model->prepareNameFilter();
    applyQuickText();
    currentView()->setFocus();
}

void cFolderView::clearQuickFilter() {
    const bool filtered = m_filterMode;
    m_filterMode = false;
    m_quickText.clear();
    ++m_searchGeneration;
    m_quickBox->hide();
    // The model is told only when a filter was in force, so clearing a plain search costs no model
    // work.
    if (filtered)
        m_model->setNameFilter(QString());
}

// Called when another folder is shown. It leaves the model's filter alone, since setFolder starts
// the new folder unfiltered.
void cFolderView::resetQuick() {
    m_unshownSelection.clear();
    m_unshownCurrent.clear();
    m_filterMode = false;
    m_quickText.clear();
    ++m_searchGeneration;
    m_searchNames.reset();
    m_quickBox->hide();
}

void cFolderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_quickBox->isVisible())
        m_quickBox->place();
}

// ---------------------------------------------------------------------------
// Folder sizes

cFolderSizeJob* cFolderView::folderSizeJob() const {
    return m_sizeJob;
}

bool cFolderView::computeFolderSizes() {
    // A second request while a job runs cancels it instead of starting another.
    if (m_sizeJob && !m_sizeJob->isFinished()) {
        m_sizeJob->cancel();
        return true;
    }
    const QString folder = m_model->folder();
    if (!folder.startsWith(QLatin1Char('/')))
        return false;
    // Only real folders are measured; links to folders are not.
    auto isFolder = [this](int row) {
        const cFolderEntry* e = m_model->entry(row);
        return e && e->isDir() && !(e->flags & cFolderEntry::IsLink); // links are not followed
    };
    QStringList names;
    QModelIndexList rows = m_sel->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        if (isFolder(i.row()))
            names << m_model->nameAt(i.row());
    // With no selected folder, the current row is measured if it is a folder.
    if (names.isEmpty() && m_sel->currentIndex().isValid() && isFolder(m_sel->currentIndex().row()))
        names << m_model->nameAt(m_sel->currentIndex().row());
    if (names.isEmpty()) {
        m_status.clear();
        setStatusText(QStringLiteral("No folder is selected to measure."));
        return false;
    }
    auto* job = new cFolderSizeJob(folder, names);
    job->setObserver(this);
    m_sizeJob = job;
    connect(job, &biv::cJob::progressChanged, this, [this, job] {
        // Progress from a job that is no longer the view's, or that has finished, is ignored, so
        // it cannot overwrite the final sentence.
        if (job != m_sizeJob || job->isFinished())
            return;
        const biv::JobProgress p = job->progress();
        m_statusTimer.stop();
        setStatusText(QStringLiteral("Measuring ... %1 in %2 items so far (Esc cancels)")
                          .arg(cFolderModel::sizeText(p.bytesDone), QLocale().toString(p.itemsDone)));
    });
    connect(job, &biv::cJob::finished, this, [this, job] {
        if (job == m_sizeJob)
            onSizesDone();
    });
    // Cleared so the "Measuring" text shows even when it repeats the last one.
    m_status.clear();
    setStatusText(names.size() == 1
                      ? QStringLiteral("Measuring '%1' ... (Esc cancels)").arg(names.first())
                      : QStringLiteral("Measuring %1 folders ... (Esc cancels)").arg(names.size()));
    biv::cJobRegistry::instance()->add(job, true);
    return true;
}

void cFolderView::onSizesDone() {
    cFolderSizeJob* job = m_sizeJob;
    if (!job)
        return;
    QList<cTreeSize> sizes = job->results();
    const QStringList names = job->names();
    // A cancelled job, or one with a result missing for any name, is shown as cancelled for every
    // name.
    if (job->result().cancelled || sizes.size() != names.size()) {
        sizes.clear();
        for (int i = 0; i < names.size(); ++i) {
            cTreeSize c;
            c.cancelled = true;
            sizes << c;
        }
    }
    if (job->folder() != m_model->folder())
        return; // another folder is shown now
    // Each size measured without error goes to the model's Size column; cancelled and failed names
    // keep what they had.
    for (int i = 0; i < names.size(); ++i)
        if (!sizes[i].cancelled && sizes[i].error == 0)
            m_model->setFolderSize(names[i], sizes[i].bytes);
    const QString text = folderSizesText(names, sizes);
    // Said after the rows' own status, which the new sizes would otherwise bring back.
    m_statusTimer.stop();
    m_status.clear();
    setStatusText(text);
    // The signal carries the status as shown, in capitals.
    emit folderSizesDone(m_status);
}
