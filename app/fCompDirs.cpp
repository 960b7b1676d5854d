/*
 * A window that compares two folders and lets the user copy or delete the differences. A
 * background cCompareJob searches both folders. A 50 ms timer, and the job's own callback, call
 * poll, which reads the job's phase, moves finished rows into six list models, reports progress,
 * and at the end finishes or stops. The six lists are three tabs (missing, newer, identical) by
 * two sides, indexed k = 2 * tab + side. Copy and delete build file-operation requests from the
 * selected rows and start a program-wide job. When it ends, each file is checked on disk and the
 * rows that took effect are marked done. m_operating locks the window while a question or an
 * operation is pending.
 */
#include "fCompDirs.h"

#include "icons/mmFormStyle.h"
#include "icons/mmListViewSort.h"
#include "mForms.h"
#include "mSettings.h"
#include "paths/mmFile.h"
#include "pidl/mmShellMacro.h"
#include "platform/FsProbe.h"
#include "shell/FileOpWindow.h"
#include "shell/FolderPicker.h"
#include "shell/mmFileOper.h"
#include "ui/BivMsgBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Indexed by tab; the order matches k = 2 * tab + side.
const char* const kTabCaptions[3] = {"Missing Files", "Newer Files", "Identical Files"};

// Runs of consecutive rows as one selection.
QItemSelection selectionOf(const QAbstractItemModel* model, const std::vector<int>& rows) {
    // Merges ascending rows into runs that span every column. Example: rows {2,3,4,7} give the
    // ranges 2–4 and 7–7. Rows out of order would not be merged.
    QItemSelection sel;
    const int last = model->columnCount() - 1;
    size_t i = 0;
    while (i < rows.size()) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        sel.select(model->index(rows[i], 0), model->index(rows[j], last));
        i = j + 1;
    }
    return sel;
}

} // namespace

// ---- cCompareView ----

cCompareView::cCompareView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not sort itself: header clicks reach the window's columnClicked, which sorts
    // through the model.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    // Once the user sizes a column, the widths are theirs.
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        if (!m_fitting)
            m_userSized = true;
    });
}

cCompareListModel* cCompareView::listModel() const {
    return qobject_cast<cCompareListModel*>(model());
}

void cCompareView::selectRows(bool invert) {
    cCompareListModel* m = listModel();
    if (!m || !selectionModel())
        return;
    std::vector<int> rows;
    rows.reserve(size_t(m->Count()));
    for (int r = 0; r < int(m->Count()); ++r)
        if (!m->IsDone(r))
            rows.push_back(r);
    selectionModel()->select(selectionOf(m, rows),
                             invert ? QItemSelectionModel::Toggle | QItemSelectionModel::Rows
                                    : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void cCompareView::mousePressEvent(QMouseEvent* e) {
    // touched is emitted after the base handling, so listeners count the updated selection.
    QTreeView::mousePressEvent(e);
    emit touched();
}

void cCompareView::mouseReleaseEvent(QMouseEvent* e) {
    QTreeView::mouseReleaseEvent(e);
    emit touched();
}

void cCompareView::keyPressEvent(QKeyEvent* e) {
    // Escape passes through without touched, so the window's shortcut can stop a comparison
    // without the status being overwritten.
    if (e->key() == Qt::Key_Escape) { // the window's stop key, not a selection key
        QTreeView::keyPressEvent(e);
        return;
    }
    if (e->modifiers() == Qt::ControlModifier && (e->key() == Qt::Key_A || e->key() == Qt::Key_I)) {
        selectRows(e->key() == Qt::Key_I);
        e->accept();
    } else {
        QTreeView::keyPressEvent(e);
    }
    emit touched();
}

void cCompareView::resizeEvent(QResizeEvent* e) {
    QTreeView::resizeEvent(e);
    fitColumns();
}

void cCompareView::showEvent(QShowEvent* e) {
    QTreeView::showEvent(e);
    fitColumns(); // a list on a tab not shown yet was sized while hidden
}

void cCompareView::fitColumns() {
    const int w = viewport()->width();
    // Skipped once the user has sized a column, while hidden, or below 200 px.
    if (m_userSized || !isVisible() || w < 200)
        return;
    // The four columns share the list's width until the user sizes one; the size column
    // is never narrower than its caption and its figures, which would show cut.
    int sizeWidth = w * 16 / 100;
    if (model()) {
        const QString caption = model()->headerData(2, Qt::Horizontal).toString();
        const int captionWidth = header()->fontMetrics().horizontalAdvance(caption) +
                                 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header()) +
                                 style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header()) + 6;
        // The size column is at least its caption width and its widest figure, and never more than
        // half the list. Example: w = 1000 gives 160, raised to the caption if that is wider.
        sizeWidth = std::min(w / 2, std::max({sizeWidth, captionWidth, sizeHintForColumn(2)}));
    }
    // Example: rest = 820 gives column 0 = 302 and column 1 = 146. Column 3 takes the remainder
    // less 2 px: 820 − 302 − 146 − 2 = 370.
    const int rest = w - sizeWidth; // shared by the others as 31 : 15 : 38
    // The flag is set so the sectionResized signals from these calls are not taken as user sizing.
    m_fitting = true;
    setColumnWidth(0, rest * 31 / 84);
    setColumnWidth(1, rest * 15 / 84);
    setColumnWidth(2, sizeWidth);
    setColumnWidth(3, rest - rest * 31 / 84 - rest * 15 / 84 - 2);
    m_fitting = false;
}

void cCompareView::keyReleaseEvent(QKeyEvent* e) {
    QTreeView::keyReleaseEvent(e);
    if (e->key() != Qt::Key_Escape)
        emit touched();
}

// ---- fCompDirs ----

fCompDirs::fCompDirs(QWidget* owner) : QWidget(nullptr) {
    // A parentless top-level window. The owner is linked through mmFormStyle rather than as a Qt
    // parent.
    setObjectName(QStringLiteral("fCompDirs"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Compare Files in Two Folders"));
    buildControls();
    if (owner) {
        mmFormStyle::SetOwner(this, owner);
        // 90% of the owner's width and 60% of its height, but never below the window's minimum
        // size hint.
        resize(qMax(minimumSizeHint().width(), owner->width() * 9 / 10),
               qMax(minimumSizeHint().height(), owner->height() * 6 / 10));
        mmFormStyle::CenterForm(this, owner);
    } else {
        resize(900, 520);
    }
    // SearchActive is shared by the process; a new window starts with it cleared.
    SearchActive = false;
    txtSpec->setText(QStringLiteral("*.*"));
    cmdCopy[0]->setEnabled(false);
    cmdCopy[1]->setEnabled(false);
    cmdDelete[0]->setEnabled(false);
    cmdDelete[1]->setEnabled(false);
    ApplyFontToControls(this, ProgramSettings().FontName);
    // The models take the list font after the settings font has been applied to the controls.
    for (cCompareListModel* m : m_models)
        m->SetFont(LVS[0]->font());
    updateCompareEnabled();
    // As if Compare were pressed: nothing happens until both folders are set.
    compareClicked();
}

fCompDirs::~fCompDirs() {
    // Retire takes ownership of the job, so the destructor does not wait on a search stuck on a
    // slow folder.
    if (m_job)
        SearchActive = false;
    // A search held up by a folder that does not answer ends on its own.
    cCompareJob::Retire(std::move(m_job));
}

void fCompDirs::buildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    for (int tab = 0; tab < 3; ++tab) {
        auto* page = new QWidget(SSTab1);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(2);
        for (int side = 0; side < 2; ++side) {
            // Example: tab 1 (newer), right side, gives k = 3.
            const int k = 2 * tab + side;
            LVS[k] = new cCompareView(page);
            LVS[k]->setObjectName(QStringLiteral("LVS%1").arg(k));
            m_models[k] = new cCompareListModel(this);
            LVS[k]->setModel(m_models[k]);
            row->addWidget(LVS[k], 1);
            // k is captured by value, so each list reports its own index.
            connect(LVS[k], &cCompareView::touched, this, [this, k] { listTouched(k); });
            connect(LVS[k]->header(), &QHeaderView::sectionClicked, this,
                    [this, k](int column) { columnClicked(k, column); });
        }
        SSTab1->addTab(page, QString::fromLatin1(kTabCaptions[tab]));
    }
    root->addWidget(SSTab1, 1);

    auto* picBottom = new QWidget(this);
    picBottom->setObjectName(QStringLiteral("picBottom"));
    auto* grid = new QGridLayout(picBottom);
    grid->setContentsMargins(4, 4, 4, 4);
    auto* paths = new QHBoxLayout;
    const char* const folderTips[2] = {"Select Left Folder", "Select Right Folder"};
    for (int i = 0; i < 2; ++i) {
        txtPath[i] = new QLineEdit(picBottom);
        txtPath[i]->setObjectName(QStringLiteral("txtPath%1").arg(i));
        cmdFolder[i] = new QPushButton(QStringLiteral("..."), picBottom);
        cmdFolder[i]->setObjectName(QStringLiteral("cmdFolder%1").arg(i));
        cmdFolder[i]->setToolTip(QString::fromLatin1(folderTips[i]));
        cmdFolder[i]->setAutoDefault(false);
        cmdFolder[i]->setFixedWidth(cmdFolder[i]->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                                    24);
        paths->addWidget(txtPath[i], 1);
        paths->addWidget(cmdFolder[i]);
        connect(txtPath[i], &QLineEdit::textChanged, this, &fCompDirs::pathChanged);
        connect(cmdFolder[i], &QPushButton::clicked, this, [this, i] { folderClicked(i); });
    }
    grid->addLayout(paths, 0, 0);

    auto* buttons = new QHBoxLayout;
    txtSpec = new QLineEdit(picBottom);
    txtSpec->setObjectName(QStringLiteral("txtSpec"));
    txtSpec->setMaximumWidth(120);
    chkSubDir = new QCheckBox(QStringLiteral("&Recurse Subfolders"), picBottom);
    chkSubDir->setObjectName(QStringLiteral("chkSubDir"));
    buttons->addWidget(txtSpec);
    buttons->addWidget(chkSubDir);
    buttons->addStretch(1);
    for (int i = 0; i < 2; ++i) {
        cmdCopy[i] =
            new QPushButton(i == 0 ? QStringLiteral("Copy >>") : QStringLiteral("<< Copy"), picBottom);
        cmdCopy[i]->setObjectName(QStringLiteral("cmdCopy%1").arg(i));
        cmdDelete[i] = new QPushButton(QStringLiteral("Delete"), picBottom);
        cmdDelete[i]->setObjectName(QStringLiteral("cmdDelete%1").arg(i));
        connect(cmdCopy[i], &QPushButton::clicked, this, [this, i] { copyClicked(i); });
        connect(cmdDelete[i], &QPushButton::clicked, this, [this, i] { deleteClicked(i); });
    }
    // Each side's delete and copy buttons stand together.
    buttons->addWidget(cmdDelete[0]);
    buttons->addWidget(cmdCopy[0]);
    buttons->addSpacing(8);
    buttons->addWidget(cmdCopy[1]);
    buttons->addWidget(cmdDelete[1]);
    buttons->addStretch(1);
    cmdCompare = new QPushButton(QStringLiteral("&Compare"), picBottom);
    cmdCompare->setObjectName(QStringLiteral("cmdCompare"));
    cmdCompare->setToolTip(QStringLiteral("Compare Files"));
    cmdClose = new QPushButton(QStringLiteral("C&lose"), picBottom);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    buttons->addWidget(cmdCompare);
    buttons->addWidget(cmdClose);
    grid->addLayout(buttons, 1, 0);
    // The bottom panel keeps its natural height, and the lists take all the space added when the
    // window grows.
    picBottom->setFixedHeight(picBottom->sizeHint().height());
    root->addWidget(picBottom);

    sBar1 = new QStatusBar(this);
    sBar1->setObjectName(QStringLiteral("sBar1"));
    sBar1->setSizeGripEnabled(true);
    m_status = new QLabel(sBar1);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setTextFormat(Qt::PlainText);
    sBar1->addWidget(m_status, 1);
    root->addWidget(sBar1);
    // Too low for the lists, the window is not laid out smaller.
    setMinimumHeight(2 * picBottom->height());

    tmrDoEvents = new QTimer(this);
    tmrDoEvents->setObjectName(QStringLiteral("tmrDoEvents"));
    tmrDoEvents->setInterval(50);
    connect(tmrDoEvents, &QTimer::timeout, this, &fCompDirs::poll);

    connect(SSTab1, &QTabWidget::currentChanged, this, &fCompDirs::tabChanged);
    connect(cmdCompare, &QPushButton::clicked, this, &fCompDirs::compareClicked);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // Escape anywhere in the window stops a running comparison and otherwise does nothing.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, [this] {
        if (m_job)
            stopComparison();
    });
    // Sets the copy captions and button states for the first tab before the window is shown.
    tabChanged(0);
}

void fCompDirs::FirstDir(const QString& dir) {
    // The trailing separator makes equal folders compare equal as text; setting the text also
    // triggers pathChanged.
    txtPath[0]->setText(AppendSeparator(dir));
}

void fCompDirs::SecondDir(const QString& dir) {
    txtPath[1]->setText(AppendSeparator(dir));
}

QString fCompDirs::StatusText() const {
    return m_status->text();
}

void fCompDirs::setStatus(const QString& text) {
    // Every status message is shown in upper case.
    m_status->setText(text.toUpper());
}

void fCompDirs::setBusy(bool busy) {
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

namespace {
bool isFolderText(const QString& t) {
    // Relative texts would depend on the process's current folder, which file
    // operations change. A folder on a mount that does not answer in time counts as
    // there: the comparison, on its own thread, reports what it finds.
    return !t.isEmpty() && QFileInfo(t).isAbsolute() && biv::fsprobe::isDir(t).value_or(true);
}
} // namespace

bool fCompDirs::bothFoldersExist() const {
    return isFolderText(txtPath[0]->text()) && isFolderText(txtPath[1]->text());
}

void fCompDirs::updateCompareEnabled() {
    // Both texts get a separator before comparing, so "a" and "a/" count as the same folder and
    // Compare stays disabled.
    const bool differ = AppendSeparator(txtPath[0]->text()) != AppendSeparator(txtPath[1]->text());
    // A running comparison keeps its Stop button.
    if (!m_job && !m_operating)
        cmdCompare->setEnabled(bothFoldersExist() && differ);
}

void fCompDirs::pathChanged() {
    updateCompareEnabled();
    setWindowTitle(QStringLiteral("Compare Directories"));
    m_status->clear();
}

void fCompDirs::folderClicked(int side) {
    if (m_operating)
        return;
    const QString current = txtPath[side]->text();
    const biv::ItemIdList pidl =
        BrowseForFolder(this, QStringLiteral("Select Folder"), mmBrowse::BIF_RETURNONLYFSDIRS, {},
                        isFolderText(current) ? StripSeparator(current) : QString());
    const QString folder = mmShellMacro::GetPathFromPidl(pidl);
    if (pidl.isNull() || folder.isEmpty())
        return;
    // Picking a folder stops a running comparison and clears the lists, since their rows belong to
    // the old folders.
    if (m_job)
        stopComparison();
    txtPath[side]->setText(AppendSeparator(folder));
    clearLists();
    cmdCopy[0]->setEnabled(false);
    cmdCopy[1]->setEnabled(false);
}

void fCompDirs::clearLists() {
    for (cCompareListModel* m : m_models)
        m->Clear();
}

void fCompDirs::compareClicked() {
    if (m_operating)
        return;
    SSTab1->setCurrentIndex(0);
    // While a job runs, the Compare button acts as Stop.
    if (m_job) {
        stopComparison();
        return;
    }
    if (bothFoldersExist() && !txtSpec->text().isEmpty())
        compare();
}

void fCompDirs::compare() {
    // If the shared flag is already set while this window has no job, for instance because another
    // window is searching, the call only clears it and returns. A later press starts the
    // comparison.
    if (SearchActive) {
        SearchActive = false;
        return;
    }
    SearchActive = true;
    cmdCompare->setText(QStringLiteral("&Stop"));
    cmdCompare->setEnabled(true);
    setBusy(true);
    clearLists();
    for (int side = 0; side < 2; ++side) {
        cmdCopy[side]->setEnabled(false);
        cmdDelete[side]->setEnabled(false);
    }
    const QString left = AppendSeparator(txtPath[0]->text());
    const QString right = AppendSeparator(txtPath[1]->text());
    // Copy and delete work on these folders, not on whatever the path boxes hold later.
    m_listDir[0] = left;
    m_listDir[1] = right;
    m_job = std::make_unique<cCompareJob>(left, right, txtSpec->text(), chkSubDir->isChecked());
    setStatus(QStringLiteral("Searching ") + QuoteIfSpaced(left));
    QPointer<fCompDirs> self(this);
    // The job may call this from its own thread. The queued invoke runs poll on the window's
    // thread, and the QPointer check skips it once the window is gone.
    m_job->start([self] {
        // The window looks at once rather than at its next tick.
        if (self)
            QMetaObject::invokeMethod(self, &fCompDirs::poll, Qt::QueuedConnection);
    });
    tmrDoEvents->start();
}

void fCompDirs::takeRows() {
    if (!m_job)
        return;
    CompareLists rows;
    // takeRows is false when the job has nothing new, and then the models are left alone.
    if (!m_job->takeRows(rows))
        return;
    for (int k = 0; k < 6; ++k)
        m_models[k]->Append(rows.store, std::move(rows[size_t(k)]));
}

void fCompDirs::poll() {
    if (!m_job) {
        tmrDoEvents->stop();
        return;
    }
    // Another window may clear the process-wide flag to stop a search.
    if (!SearchActive) {
        stopComparison();
        return;
    }
    switch (m_job->phase()) {
    case cCompareJob::Searching: {
        const QString folder = m_job->searchingFolder();
        if (!folder.isEmpty())
            setStatus(QStringLiteral("Searching ") + QuoteIfSpaced(folder));
        break;
    }
    case cCompareJob::Loading:
    case cCompareJob::Merging:
        takeRows();
        // A loadedMark of zero means nothing is loaded yet, so the total is shown with the
        // "Loading" text.
        if (const qint64 mark = m_job->loadedMark())
            setStatus(QStringLiteral("%1/%2 files loaded.").arg(mark).arg(m_job->total()));
        else
            setStatus(QStringLiteral("Loading %1 files... Wait a second !").arg(m_job->total()));
        break;
    case cCompareJob::Finished:
        finishComparison();
        break;
    case cCompareJob::Stopped:
        stopComparison();
        break;
    }
}

void fCompDirs::finishComparison() {
    // The job's thread finishes before the last rows are taken and the job is freed.
    m_job->wait();
    takeRows();
    m_job.reset();
    tmrDoEvents->stop();
    std::array<qsizetype, 6> counts{};
    for (int k = 0; k < 6; ++k)
        counts[size_t(k)] = m_models[k]->Count();
    const QString summary = CompareSummary(counts);
    setStatus(summary);
    setWindowTitle(summary);
    // Shows the first tab with rows on either side. Example: no missing files but 3 newer ones on
    // the right selects tab 1.
    for (int tab = 0; tab < 3; ++tab) {
        if (counts[size_t(2 * tab)] || counts[size_t(2 * tab + 1)]) {
            SSTab1->setCurrentIndex(tab);
            break;
        }
    }
    SearchActive = false;
    cmdCompare->setText(QStringLiteral("&Compare"));
    updateCompareEnabled();
    setBusy(false);
    emit ComparisonEnded();
}

void fCompDirs::stopComparison() {
    if (!m_job)
        return;
    SearchActive = false;
    // The job is stopped before taking rows, so no more rows arrive after this take.
    m_job->stop();
    // Lists merged before the stop stay.
    takeRows();
    // The search may be held up by a folder that does not answer: it ends on its own.
    cCompareJob::Retire(std::move(m_job));
    tmrDoEvents->stop();
    cmdCompare->setText(QStringLiteral("&Compare"));
    updateCompareEnabled();
    setStatus(QStringLiteral("User stopped comparison."));
    setBusy(false);
    emit ComparisonEnded();
}

void fCompDirs::tabChanged(int tab) {
    if (tab == 0) {
        cmdCopy[0]->setText(QStringLiteral("Copy >>"));
        cmdCopy[0]->setToolTip(QStringLiteral("Copy missing files to right"));
        cmdCopy[1]->setText(QStringLiteral("<< Copy"));
        cmdCopy[1]->setToolTip(QStringLiteral("Copy missing files to left"));
    } else if (tab == 1) {
        cmdCopy[0]->setText(QStringLiteral("Update >>"));
        cmdCopy[0]->setToolTip(QStringLiteral("Copy newer files to right"));
        cmdCopy[1]->setText(QStringLiteral("<< Update"));
        cmdCopy[1]->setToolTip(QStringLiteral("Copy newer files to left"));
    }
    // currentChanged can report -1 when there is no tab, so the index is checked before any list
    // is used.
    if (tab < 0 || tab > 2 || !LVS[2 * tab])
        return;
    for (int s = 0; s < 2; ++s) {
        // The buttons follow the current tab's selection. The identical tab allows delete only.
        const bool any = !SelectedRows(2 * tab + s).empty();
        // Identical files are never copied.
        cmdCopy[s]->setEnabled(any && tab < 2 && !m_operating);
        cmdDelete[s]->setEnabled(any && !m_operating);
    }
}

std::vector<int> fCompDirs::SelectedRows(int k) const {
    std::vector<int> rows;
    const cCompareListModel* m = m_models[k];
    QItemSelectionModel* sm = LVS[k]->selectionModel();
    // Selection ranges are clipped to the model's row count. The result is ascending and leaves
    // out done rows, which selectionOf relies on.
    if (!m || !sm || m->Count() == 0)
        return rows;
    std::vector<char> mark(size_t(m->Count()), 0);
    for (const QItemSelectionRange& r : sm->selection())
        for (int row = qMax(0, r.top()); row <= r.bottom() && row < int(m->Count()); ++row)
            mark[size_t(row)] = 1;
    for (size_t row = 0; row < mark.size(); ++row)
        if (mark[row] && !m->IsDone(int(row)))
            rows.push_back(int(row));
    return rows;
}

void fCompDirs::listTouched(int k) {
    if (m_operating)
        return;
    const int n = int(SelectedRows(k).size());
    // k % 2 is the side. Lists on the identical tab turn both copy buttons off, whatever is
    // selected.
    cmdCopy[k % 2]->setEnabled(n > 0);
    if (k >= kIdenticalLeft) {
        cmdCopy[0]->setEnabled(false);
        cmdCopy[1]->setEnabled(false);
    }
    cmdDelete[k % 2]->setEnabled(n > 0);
    setStatus(QStringLiteral("%1 files selected.").arg(n));
}

void fCompDirs::columnClicked(int k, int column) {
    if (m_operating)
        return;
    setBusy(true);
    setStatus(QStringLiteral("Sorting by column %1...  Wait a second !").arg(column + 1));
    // m_sortColumn and m_sortOrder are shared by all six lists. A new column starts ascending, and
    // clicking the same column again (in any list) takes 1 minus the previous order.
    m_sortOrder = column == m_sortColumn ? 1 - m_sortOrder : mmListViewSort::kAscending;
    m_sortColumn = column;
    const int order = m_sortOrder;
    // Sizes and times the list has not read yet are read first: the window answers meanwhile.
    m_models[k]->Sort(column, order, [this, k, column, order] {
        LVS[k]->header()->setSortIndicatorShown(true);
        LVS[k]->header()->setSortIndicator(column, order == mmListViewSort::kDescending ? Qt::DescendingOrder
                                                                                        : Qt::AscendingOrder);
        setStatus(QStringLiteral("Sorted by column %1").arg(column + 1));
        setBusy(false);
    });
}

void fCompDirs::setOperating(bool on) {
    m_operating = on;
    SSTab1->setEnabled(!on);
    // Close is locked as well: a pending question or an operation waiting for its outcome must not
    // lose its window.
    for (QWidget* w : {static_cast<QWidget*>(cmdCompare), static_cast<QWidget*>(cmdFolder[0]),
                       static_cast<QWidget*>(cmdFolder[1]), static_cast<QWidget*>(txtPath[0]),
                       static_cast<QWidget*>(txtPath[1]), static_cast<QWidget*>(cmdClose)})
        w->setEnabled(!on);
    if (on) {
        for (int s = 0; s < 2; ++s) {
            cmdCopy[s]->setEnabled(false);
            cmdDelete[s]->setEnabled(false);
        }
    } else {
        // Unlocking recomputes Compare; the copy and delete buttons are set afterwards by
        // tabChanged.
        updateCompareEnabled();
    }
    setBusy(on);
}

// landed is parallel to rows: landed[i] says whether rows[i] took effect.
void fCompDirs::finishOperation(int k, const std::vector<int>& rows, const std::vector<char>& landed) {
    cCompareListModel* m = m_models[k];
    std::vector<int> keep;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (landed[i])
            m->SetDone(rows[i]);
        else
            keep.push_back(rows[i]);
    }
    // Done rows leave the selection; rows that failed stay selected for another try.
    LVS[k]->selectionModel()->select(selectionOf(m, keep),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setOperating(false);
    // Recomputes the copy and delete buttons from the selection that is left.
    tabChanged(SSTab1->currentIndex());
}

void fCompDirs::copyClicked(int s) {
    const int tab = SSTab1->currentIndex();
    // Identical files are never copied.
    if (m_operating || m_job || tab < 0 || tab > 1)
        return;
    const int k = 2 * tab + s;
    setOperating(true);
    // The questions below run their own loops: this window (and the main window) stay
    // until they have returned.
    biv::cCallerGuard guard(this);
    if (BivMsgBox::instance().Ask(tab == 0 ? QStringLiteral("Copy selected files?")
                                           : QStringLiteral("Overwrite selected files?"),
                                  QStringLiteral("Bivantrol"), QStringLiteral("&Yes"), QStringLiteral("&No"),
                                  QString(), this) != 0 ||
        guard.closeRequested()) {
        setOperating(false);
        tabChanged(tab);
        return;
    }
    // Normalises the path boxes. The copy itself uses m_listDir.
    txtPath[0]->setText(AppendSeparator(txtPath[0]->text()));
    txtPath[1]->setText(AppendSeparator(txtPath[1]->text()));
    // The rows name files of the folders they were found in, whatever the path boxes
    // were changed to since.
    const QString source = m_listDir[s];
    const QString target = m_listDir[1 - s];
    const cCompareListModel* m = m_models[k];

    setStatus(QStringLiteral("Collecting folders..."));
    const std::vector<int> rows = SelectedRows(k);
    // The folders in order of first appearance, the compared folder itself last.
    QStringList folders;
    // Groups the selected rows by relative folder. Example: rows in "b/", "", "a/", "b/" give the
    // folders b/, a/ and then "" last. groups maps each folder to indices into rows.
    QHash<QString, std::vector<size_t>> groups;
    bool haveTop = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString rel = m->File(rows[i]).Folder;
        if (rel.isEmpty())
            haveTop = true;
        else if (!groups.contains(rel))
            folders << rel;
        groups[rel].push_back(i);
    }
    if (haveTop)
        folders << QString();

    setStatus(QStringLiteral("Collecting files..."));
    std::vector<char> tried(rows.size(), 0);
    QList<biv::FileOpRequest> requests;
    // Twins are copied one file to one named target, which MultiDestFiles allows.
    biv::FileOpRequest twins; // one full target path per source
    twins.op = biv::FileOpKind::Copy;
    twins.flags = biv::FileOpFlag::MultiDestFiles | biv::FileOpFlag::NoErrorUI;
    for (const QString& rel : folders) {
        const QString targetFolder = rel.isEmpty() ? target : target + rel;
        // The search never enters a link to a folder; neither does a copy, so nothing
        // is written outside the compared folder.
        if (!FolderInside(target, rel)) {
            ShowMessage(QMessageBox::Warning, QStringLiteral("Bivantrol"),
                        QStringLiteral("The files of ") + QuoteSingle(rel) +
                            QStringLiteral(" are not copied: on the other side it is a link to a folder."),
                        QMessageBox::Ok, this);
            continue;
        }
        biv::FileOpRequest req;
        req.op = biv::FileOpKind::Copy;
        std::vector<size_t> members;
        for (size_t i : groups[rel]) {
            const CompareFile& f = m->File(rows[i]);
            // The engine reads "*" and "?" in a name as a pattern: only a name that
            // stands for itself alone is handed over.
            if (!NameIsExact(source + rel, f.Name))
                continue;
            if (!f.Twin.isEmpty()) {
                // A twin spelt otherwise ("sub/a.txt" for "Sub/A.TXT") is written over,
                // not joined by a second file beside it.
                const QString twinFolder = f.Twin.left(f.Twin.lastIndexOf(QLatin1Char('/')) + 1);
                if (!FolderInside(target, twinFolder))
                    continue;
                twins.sources << source + rel + f.Name;
                twins.targets << target + f.Twin;
                tried[i] = 1;
                continue;
            }
            req.sources << source + rel + f.Name;
            members.push_back(i);
        }
        if (req.sources.isEmpty())
            continue;
        // A missing target folder is created. If that fails, the group's rows stay not tried.
        if (!QFileInfo(targetFolder).isDir() && !mmFileOper::MakeFolderPath(targetFolder))
            continue;
        // A single trailing slash marks the target as a folder for the whole group.
        req.targets << StripSeparator(targetFolder) + QLatin1Char('/');
        req.flags |= biv::FileOpFlag::NoErrorUI; // told below, before the rows are updated
        for (size_t i : members)
            tried[i] = 1;
        requests << req;
    }
    // The twin copies go last, after all the folder requests.
    if (!twins.sources.isEmpty())
        requests << twins;
    // A close asked for while collecting drops the copy before anything is written.
    if (guard.closeRequested()) {
        setOperating(false);
        return;
    }
    setStatus(QStringLiteral("Copying files..."));
    // The copy is a job of the program: it goes on (and asks on the main window) when this
    // window is closed; this window learns the outcome when it is still open.
    auto report = [this, k, rows, tried, source, target] {
        const cCompareListModel* m = m_models[k];
        std::vector<char> landed(rows.size(), 0);
        int copied = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const CompareFile& f = m->File(rows[i]);
            landed[i] = tried[i] && CopyLanded(source + f.Folder + f.Name, target + f.TwinPath());
            copied += landed[i];
        }
        const int failed = int(rows.size()) - copied;
        setStatus(failed ? QStringLiteral("%1 files copied, %2 files not copied.").arg(copied).arg(failed)
                         : QStringLiteral("%1 files copied.").arg(copied));
        finishOperation(k, rows, landed);
    };
    // When nothing could be handed over, the outcome is reported at once and every row counts as
    // not copied.
    if (requests.isEmpty()) {
        report();
        return;
    }
    const QString title =
        QStringLiteral("Copying %1 files to %2").arg(rows.size()).arg(StripSeparator(target));
    // The queue comes from the first request.
    auto* job = new cFileOpJob(requests, title, cFileOpJob::queueFor(requests.first()));
    m_opJob = job;
    connect(job, &biv::cJob::finished, this,
            [this, report](const biv::JobResult& r) { operationEnded(r, biv::FileOpKind::Copy, report); });
    StartFileOpJob(this, job);
}

void fCompDirs::operationEnded(const biv::JobResult& r, biv::FileOpKind op,
                               const std::function<void()>& report) {
    m_opJob = nullptr;
    // A cancelled job, or one without error text, goes straight to the per-file check. Only a real
    // error is shown first.
    if (r.ok || r.cancelled || r.errorText.isEmpty()) {
        report();
        return;
    }
    // The failure first; the rows and the status once it is read.
    auto* box = new QMessageBox(QMessageBox::Warning, FileOpTitle(op), r.errorText, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("fFileOpError"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is window-modal, and report runs when it closes, so the rows change only after the
    // error has been read.
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QDialog::finished, this, report);
    box->open();
}

void fCompDirs::deleteClicked(int s) {
    const int tab = SSTab1->currentIndex();
    // Delete is allowed on all three tabs, unlike copy.
    if (m_operating || m_job || tab < 0 || tab > 2)
        return;
    const int k = 2 * tab + s;
    setOperating(true);
    biv::cCallerGuard guard(this);
    if (BivMsgBox::instance().Ask(QStringLiteral("Delete selected files?"), QStringLiteral("Bivantrol"),
                                  QStringLiteral("&Yes"), QStringLiteral("&No"), QString(), this) != 0 ||
        guard.closeRequested()) {
        setOperating(false);
        tabChanged(tab);
        return;
    }
    txtPath[0]->setText(AppendSeparator(txtPath[0]->text()));
    txtPath[1]->setText(AppendSeparator(txtPath[1]->text()));
    const QString folder = m_listDir[s];
    const cCompareListModel* m = m_models[k];

    setStatus(QStringLiteral("Collecting files..."));
    const std::vector<int> rows = SelectedRows(k);
    biv::FileOpRequest req;
    req.op = biv::FileOpKind::Delete;
    req.flags = biv::FileOpFlag::Silent | biv::FileOpFlag::NoConfirmation; // 0x14: for good, no questions
    req.flags |= biv::FileOpFlag::NoErrorUI;                               // told before the rows are updated
    std::vector<char> tried(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const CompareFile& f = m->File(rows[i]);
        // A name the engine would read as a pattern could take other files with it.
        if (NameIsExact(folder + f.Folder, f.Name)) {
            req.sources << folder + f.Folder + f.Name;
            tried[i] = 1;
        }
    }
    // n counts every selected row, tried or not, so the "could not be deleted" figure includes the
    // skipped ones.
    const int n = int(rows.size());
    setStatus(QStringLiteral(" Deleting %1 files in ").arg(n) + QuoteSingle(folder) + QStringLiteral("..."));
    auto report = [this, k, rows, tried, folder, n] {
        const cCompareListModel* m = m_models[k];
        std::vector<char> landed(rows.size(), 0);
        int deleted = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const CompareFile& f = m->File(rows[i]);
            landed[i] = tried[i] && DeleteLanded(folder + f.Folder + f.Name);
            deleted += landed[i];
        }
        const QString done = QStringLiteral("%1 files in ").arg(deleted) + QuoteSingle(folder);
        setStatus(deleted == n
                      ? done + QStringLiteral(" are deleted.")
                      : done +
                            QStringLiteral(" are deleted, %1 files could not be deleted.").arg(n - deleted));
        finishOperation(k, rows, landed);
    };
    // With nothing to delete, the report runs at once and counts zero.
    if (req.sources.isEmpty()) {
        report();
        return;
    }
    cFileOpJob* job = StartFileOperation(this, req);
    m_opJob = job;
    connect(job, &biv::cJob::finished, this,
            [this, report](const biv::JobResult& r) { operationEnded(r, biv::FileOpKind::Delete, report); });
}

void fCompDirs::closeEvent(QCloseEvent* e) {
    // processEvents below can deliver another close; m_unloading ignores it while the lists are
    // cleared.
    if (m_unloading) {
        e->ignore();
        return;
    }
    // A copy or delete of this window is a job of the program: it goes on without the
    // window (the Jobs window shows it), which no longer waits for its outcome.
    if (m_opJob)
        m_opJob->disconnect(this);
    m_opJob = nullptr;
    m_unloading = true;
    if (m_job)
        stopComparison();
    setStatus(QStringLiteral("Unloading files... Wait a second !"));
    setBusy(true);
    for (cCompareListModel* m : m_models) {
        // Events are processed between models, so the window still repaints while large lists are
        // freed.
        m->Clear();
        QCoreApplication::processEvents();
    }
    setBusy(false);
    e->accept();
}

// ---- the main window's command ----

void ShowCompareDirs(QWidget* owner, const QString& left, const QString& right) {
    // There is one compare window: a later call reuses it and only sets its two folders, which
    // also clears its status.
    static QPointer<fCompDirs> open;
    if (!open)
        open = new fCompDirs(owner);
    open->FirstDir(left);
    open->SecondDir(right);
    open->show();
    open->raise();
    open->activateWindow();
}
