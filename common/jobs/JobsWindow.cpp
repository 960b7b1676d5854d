/*
 * Lists the registry's jobs in a tree with one row per job, tracked in m_rows so that each job
 * maps to its item. Rows come from the jobs the registry already holds at construction and from
 * jobAdded, and they go on jobRemoved or when the job object is destroyed. A 250 ms timer rewrites
 * every row, the buttons and the details label, while stateChanged updates a single row at once.
 * Pause and Cancel act on the selected rows, and Clear Finished asks the registry to drop finished
 * jobs. cJobsIndicator counts the registry's active jobs into a button label and opens the one
 * shared window.
 */
#include "JobsWindow.h"

#include "ui/SizeText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace biv {

namespace {

// The order must match the header labels set in the constructor; ColCount is not a column but the
// number of columns.
enum Column { ColTitle, ColState, ColProgress, ColSpeed, ColItem, ColCount };

// QPointer goes null when the window, deleted on close, is destroyed, so showJobs makes a fresh
// one next time.
QPointer<cJobsWindow> g_window;

// Joins the byte percentage and the item counts. Example: bytesDone 512 of 2048 and 3 of 10 items
// gives "25%, 3 of 10 items"; no totals and no items done gives an empty string. The percentage
// truncates (1999 of 2000 gives 99%) and is clamped to 100 when done exceeds total.
QString percentText(const JobProgress& p) {
    QString s;
    if (p.bytesTotal > 0)
        s = QStringLiteral("%1%").arg(int(qMin<qint64>(100, p.bytesDone * 100 / p.bytesTotal)));
    if (p.itemsTotal > 0) {
        const QString items = QStringLiteral("%1 of %2 items").arg(p.itemsDone).arg(p.itemsTotal);
        s = s.isEmpty() ? items : s + QStringLiteral(", ") + items;
    } else if (p.itemsDone > 0) {
        const QString items = QStringLiteral("%1 items").arg(p.itemsDone);
        s = s.isEmpty() ? items : s + QStringLiteral(", ") + items;
    }
    return s;
}

} // namespace

QString cJobsWindow::speedText(double bps) {
    // A zero or negative speed leaves the cell empty rather than showing a zero rate.
    if (bps <= 0)
        return {};
    return shortSizeText(qint64(bps)) + QStringLiteral("/s");
}

cJobsWindow::cJobsWindow(cJobRegistry* registry, QWidget* owner)
    : QWidget(owner, Qt::Window), m_registry(registry) {
    setObjectName(QStringLiteral("fJobs"));
    setWindowTitle(QStringLiteral("Jobs"));
    auto* lay = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstJobs"));
    m_list->setColumnCount(ColCount);
    m_list->setHeaderLabels({QStringLiteral("Operation"), QStringLiteral("State"), QStringLiteral("Progress"),
                             QStringLiteral("Speed"), QStringLiteral("Item")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformRowHeights(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(ColTitle, 300);
    lay->addWidget(m_list, 1);
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("lblDetails"));
    m_details->setTextFormat(Qt::PlainText);
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(m_details);
    auto* row = new QHBoxLayout;
    m_pause = new QPushButton(QStringLiteral("&Pause"), this);
    m_pause->setObjectName(QStringLiteral("cmdPause"));
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_clear = new QPushButton(QStringLiteral("Clear &Finished"), this);
    m_clear->setObjectName(QStringLiteral("cmdClear"));
    auto* close = new QPushButton(QStringLiteral("C&lose"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    row->addWidget(m_pause);
    row->addWidget(m_cancel);
    row->addStretch(1);
    row->addWidget(m_clear);
    row->addWidget(close);
    lay->addLayout(row);
    resize(760, 320);

    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // One button toggles: when any selected unfinished job is not paused, every selected job is
    // paused, otherwise every one is resumed. Example: one running and one paused job selected
    // means both get pause().
    connect(m_pause, &QPushButton::clicked, this, [this] {
        const QList<cJob*> jobs = selectedJobs();
        bool anyRunning = false;
        for (cJob* j : jobs)
            anyRunning |= !j->isFinished() && !j->isPaused();
        for (cJob* j : jobs)
            anyRunning ? j->pause() : j->resume();
        // Refreshes on the next event-loop turn instead of waiting up to 250 ms for the timer, so
        // the rows and the button text follow the click.
        QTimer::singleShot(0, this, [this] { refresh(); });
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        for (cJob* j : selectedJobs())
            j->cancel();
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_registry)
            m_registry->removeFinished();
    });
    // Selection drives both the details label and the button states, so both are recomputed right
    // away.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &cJobsWindow::refresh);
    if (registry) {
        connect(registry, &cJobRegistry::jobAdded, this, &cJobsWindow::addRow);
        connect(registry, &cJobRegistry::jobRemoved, this, &cJobsWindow::removeRow);
        // jobs() also lists recently finished jobs, so those get rows too.
        for (cJob* j : registry->jobs())
            addRow(j);
    }
    // Speeds and progress change all the time: a steady refresh, not one per signal.
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &cJobsWindow::refresh);
    m_timer->start();
    refresh();
}

cJobsWindow* cJobsWindow::showJobs(QWidget* owner) {
    if (!g_window) {
        // The owner is used only when the window is first made; later calls just bring the
        // existing window to the front.
        g_window = new cJobsWindow(cJobRegistry::instance(), owner);
        g_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

QTreeWidgetItem* cJobsWindow::rowOf(cJob* job) const {
    return m_rows.value(job);
}

void cJobsWindow::addRow(cJob* job) {
    // addRow runs both from the constructor loop and from jobAdded; this guard keeps one row and
    // one set of connections per job.
    if (m_rows.contains(job))
        return;
    auto* item = new QTreeWidgetItem(m_list);
    m_rows.insert(job, item);
    // Drops the row even if the job is deleted without jobRemoved. A second removeRow is harmless,
    // because take gives nullptr and deleting nullptr does nothing.
    connect(job, &QObject::destroyed, this, [this, job] { removeRow(job); });
    // Looks the row up again because it may already have been removed by the time the signal
    // arrives.
    connect(job, &cJob::stateChanged, this, [this, job] {
        if (QTreeWidgetItem* it = m_rows.value(job))
            updateRow(it, job);
        updateButtons();
    });
    updateRow(item, job);
}

void cJobsWindow::removeRow(cJob* job) {
    // take removes the hash entry and returns the item, and deleting a QTreeWidgetItem also takes
    // it out of the tree.
    delete m_rows.take(job);
    updateButtons();
}

void cJobsWindow::updateRow(QTreeWidgetItem* item, cJob* job) {
    const JobProgress p = job->progress();
    const JobState st = job->state();
    item->setText(ColTitle, job->title());
    item->setToolTip(ColTitle, job->title());
    QString state = jobStateText(st);
    if (st == JobState::Queued && job->isPaused())
        state = QStringLiteral("Queued, paused");
    else if (st == JobState::Running && job->isAsking())
        state = QStringLiteral("Waiting for an answer");
    item->setText(ColState, state);
    item->setText(ColProgress, percentText(p));
    // Speed is shown only while running; queued, paused and finished jobs get an empty cell.
    item->setText(ColSpeed, st == JobState::Running ? speedText(p.bytesPerSecond) : QString());
    // The Item column shows the error for a failed job, the count done for a cancelled one, and
    // otherwise the current item; a failed job's tooltip puts the path on a second line.
    if (st == JobState::Failed) {
        const JobResult r = job->result();
        item->setText(ColItem, r.errorText);
        item->setToolTip(ColItem, r.errorPath.isEmpty() ? r.errorText : r.errorText + '\n' + r.errorPath);
    } else if (st == JobState::Cancelled) {
        const JobResult r = job->result();
        item->setText(ColItem, QStringLiteral("Cancelled after %1 items").arg(r.itemsDone));
        item->setToolTip(ColItem, QString());
    } else {
        item->setText(ColItem, p.currentItem);
        item->setToolTip(ColItem, p.currentItem);
    }
}

void cJobsWindow::refresh() {
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        updateRow(it.value(), it.key());
    updateButtons();
    const QList<cJob*> sel = selectedJobs();
    QString details;
    // Details appear only when exactly one job is selected; with none or several the label is
    // cleared.
    if (sel.size() == 1) {
        cJob* j = sel.first();
        const JobResult r = j->result();
        if (j->state() == JobState::Failed)
            details = r.errorText + (r.errorPath.isEmpty() ? QString() : QStringLiteral("\n") + r.errorPath);
        else if (j->state() == JobState::Done)
            details = QStringLiteral("Done: %1 items").arg(r.itemsDone);
        else if (j->state() == JobState::Cancelled)
            details = QStringLiteral("Cancelled: %1 items were done before").arg(r.itemsDone);
        else
            details = j->progress().currentItem;
    }
    m_details->setText(details);
}

// The order follows the hash's iteration, not the visual row order.
QList<cJob*> cJobsWindow::selectedJobs() const {
    QList<cJob*> out;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.value()->isSelected())
            out << it.key();
    return out;
}

// Cancel is enabled when any selected job is unfinished, and Pause when any unfinished selected
// job can pause. The label reads Resume only when every unfinished selected job is paused. Clear
// Finished looks at all rows, not just the selection.
void cJobsWindow::updateButtons() {
    const QList<cJob*> sel = selectedJobs();
    bool canCancel = false, canPause = false, anyRunning = false;
    for (cJob* j : sel) {
        if (j->isFinished())
            continue;
        canCancel = true;
        if (j->canPause())
            canPause = true;
        anyRunning |= !j->isPaused();
    }
    m_cancel->setEnabled(canCancel);
    m_pause->setEnabled(canPause);
    m_pause->setText(canPause && !anyRunning ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    bool anyFinished = false;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        anyFinished |= it.key()->isFinished();
    m_clear->setEnabled(anyFinished);
}

// --- cJobsIndicator ------------------------------------------------------------------

cJobsIndicator::cJobsIndicator(cJobRegistry* registry, QWidget* parent)
    : QToolButton(parent), m_registry(registry) {
    setObjectName(QStringLiteral("cmdJobs"));
    setAutoRaise(true);
    setToolTip(QStringLiteral("Show the jobs (Ctrl+J)"));
    // The window is opened with this button's top-level window as its owner.
    connect(this, &QToolButton::clicked, this, [this] { cJobsWindow::showJobs(window()); });
    if (registry) {
        connect(registry, &cJobRegistry::activeCountChanged, this, &cJobsIndicator::update);
        // Jobs added later are connected here, and those already listed are connected in the loop
        // below, so each job's state changes reach update.
        connect(registry, &cJobRegistry::jobAdded, this,
                [this](cJob* j) { connect(j, &cJob::stateChanged, this, &cJobsIndicator::update); });
        for (cJob* j : registry->jobs())
            connect(j, &cJob::stateChanged, this, &cJobsIndicator::update);
    }
    update();
}

// Example: 0 running and 2 queued gives "0 jobs running, 2 queued"; only exactly one running job
// uses the singular form.
QString cJobsIndicator::textFor(int running, int queued) {
    if (running == 0 && queued == 0)
        return QStringLiteral("No jobs");
    QString s =
        running == 1 ? QStringLiteral("1 job running") : QStringLiteral("%1 jobs running").arg(running);
    if (queued > 0)
        s += QStringLiteral(", %1 queued").arg(queued);
    return s;
}

void cJobsIndicator::update() {
    int running = 0, queued = 0;
    if (m_registry)
        for (cJob* j : m_registry->activeJobs())
            (j->state() == JobState::Queued ? queued : running)++;
    setText(textFor(running, queued));
}

} // namespace biv
