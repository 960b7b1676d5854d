/*
 * Shows the contact list in a grid with one tab per filter: all contacts, those starting with a
 * digit, and one tab per letter. Each tab runs its own statement on a ContactQueryModel. Tab
 * changes come from the user, from showTab (on showing or on a typed key), or from reloadQuery
 * after the tables reopen. All of them go through runTab, which highlights the tab, reruns the
 * query and selects the first row. A navigator moves through the rows, fetching as it goes, and
 * two buttons preview the whole list or the current tab. In the server build the window also
 * drives a compaction through three steps: compackClick hides the windows, compactTables closes
 * the tables and runs a Job, and endCompaction reports the outcome on the FormBar window.
 */
#include "Form2.h"

#include "App.h"
#include "Form1.h"
#include "ReportForm.h"
#ifdef FONARO_SERVER
#include "Form3.h"
#include "Form4.h"
#include "FormBar.h"
#include "Job.h"
#include "Maintenance.h"
#endif

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace fonaro {

Form2::Form2() {
    setObjectName("Form2");
    // The Qt::Window flag makes the widget a top-level window with its own frame.
    setWindowFlag(Qt::Window);
    setWindowTitle("  Lista:");
    setWindowIcon(fonaroIcon("lista"));
    resize(638, 402);
    setMinimumSize(632, 402);

    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto strip = new QWidget(this);
    strip->setObjectName("Panel1");
    strip->setFixedHeight(33);
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    strip->setPalette(pal);
    auto stripLay = new QHBoxLayout(strip);
    stripLay->setContentsMargins(4, 4, 4, 4);
    stripLay->setSpacing(6);
    DBNavigator1 =
        new Navigator({Navigator::First, Navigator::Prior, Navigator::Next, Navigator::Last}, strip);
    stripLay->addWidget(DBNavigator1);
    visualizarSelecionada = new QToolButton(strip);
    visualizarSelecionada->setObjectName("visualizarSelecionada");
    visualizarSelecionada->setText("Visualizar lista selecionada");
    visualizarSelecionada->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    visualizarSelecionada->setIcon(fonaroIcon("impressao"));
    visualizarTodos = new QToolButton(strip);
    visualizarTodos->setObjectName("visualizarTodos");
    visualizarTodos->setText("Vizualizar todos");
    visualizarTodos->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    visualizarTodos->setIcon(fonaroIcon("impressao"));
    // This button is never shown; Form1::compactarClick clicks it in code.
    compack = new QPushButton("Caompactar", strip);
    compack->setObjectName("compack");
    compack->setVisible(false);
    stripLay->addWidget(visualizarSelecionada);
    stripLay->addWidget(visualizarTodos);
    stripLay->addStretch();
    lay->addWidget(strip);

    PageControl1 = new QTabBar(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setExpanding(false);
    PageControl1->setUsesScrollButtons(true);
    PageControl1->setDrawBase(false);
    // The tabs have a fixed narrow width, with scroll buttons when they do not all fit.
    PageControl1->setStyleSheet("QTabBar::tab { width: 22px; padding: 2px 0px; }");
    for (int i = 0; i < kTabCount; ++i)
        PageControl1->addTab(tabCaption(i));
    lay->addWidget(PageControl1);

    Query1 = new ContactQueryModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setModel(Query1);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // With tab key navigation off, Tab moves the focus out of the grid instead of between cells.
    DBGrid1->setTabKeyNavigation(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setFixedWidth(12);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(0, 352);
    DBGrid1->setColumnWidth(1, 174);
    // The filter turns typed characters into tab changes before the grid sees them.
    DBGrid1->installEventFilter(this);
    lay->addWidget(DBGrid1, 1);

    auto status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    status->setSizeGripEnabled(true);
    StatusBar1 = new QLabel(status);
    StatusBar1->setObjectName("StatusBar1");
    status->addWidget(StatusBar1, 1);
    lay->addWidget(status);

    connect(PageControl1, &QTabBar::currentChanged, this, &Form2::tabChanged);
    connect(DBNavigator1, &Navigator::clicked, this, &Form2::navigate);
    connect(visualizarSelecionada, &QToolButton::clicked, this, &Form2::visualizarSelecionadaClick);
    connect(visualizarTodos, &QToolButton::clicked, this, [this] { app().form5->preview(this); });
#ifdef FONARO_SERVER
    connect(compack, &QPushButton::clicked, this, &Form2::compackClick);
#endif
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &Form2::updateNavigator);
    connect(Query1, &QAbstractItemModel::modelReset, this, &Form2::updateNavigator);
    // Fetching more rows inserts them, which can change whether the end was reached, so the
    // navigator is refreshed.
    connect(Query1, &QAbstractItemModel::rowsInserted, this, &Form2::updateNavigator);
    updateNavigator();
}

int Form2::activeTab() const {
    return PageControl1->currentIndex();
}

QString Form2::statusText() const {
    return StatusBar1->text();
}

void Form2::showTab(int tab) {
    // m_bySelf marks a change made by the program, so tabChanged leaves the status text alone.
    // When the tab is already current, setCurrentIndex would emit nothing, so the query is rerun
    // directly.
    m_bySelf = true;
    if (PageControl1->currentIndex() == tab)
        runTab(tab);
    else
        PageControl1->setCurrentIndex(tab);
    m_bySelf = false;
}

void Form2::tabChanged(int tab) {
    if (!m_bySelf) {
        // Only a change made by the user tells what the grid now holds.
        if (tab == 0)
            StatusBar1->setText("TODOS OS CONTATOS");
        else if (tab == 1)
            StatusBar1->setText(QString::fromUtf8("CONTATOS INICIADOS POR NÚMEROS"));
        else
            StatusBar1->setText(QString::fromUtf8("CONTATOS INICIADOS PELA LETRA: ") + tabCaption(tab));
    }
    runTab(tab);
}

void Form2::runTab(int tab) {
    // The shown tab is highlighted; the one left loses its highlight.
    if (m_shownTab >= 0 && m_shownTab != tab)
        PageControl1->setTabTextColor(m_shownTab, QColor());
    PageControl1->setTabTextColor(tab, QColor(0, 0, 160));
    m_shownTab = tab;
    // The old result is released before the new statement runs; if setStatement fails, its error
    // is shown.
    Query1->close();
    if (!Query1->setStatement(tabStatement(tab)))
        showMessage(this, Query1->lastError());
    // Only the first row is made current; an empty result leaves no current row, and the navigator
    // disabled.
    if (Query1->rowCount() > 0)
        DBGrid1->setCurrentIndex(Query1->index(0, 0));
}

void Form2::closeQuery() {
    Query1->close();
}

void Form2::reloadQuery() {
    // A current index of -1 falls back to the first tab.
    runTab(std::max(activeTab(), 0));
}

void Form2::showEvent(QShowEvent* e) {
    RampWidget::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
    // Each showing goes back to the first tab and reruns its query; the status text is kept
    // because showTab counts as the program's own change.
    showTab(0);
}

bool Form2::eventFilter(QObject* o, QEvent* e) {
    if (o == DBGrid1 && e->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(e)->text();
        // For example, '+' gives tab 0, '7' gives tab 1, and 'c' or 'C' gives tab 4 (2 + 2).
        if (text.size() == 1) {
            const QChar c = text[0];
            const QChar u = c.toUpper();
            int tab = -1;
            if (c == '+')
                tab = 0;
            else if (c >= '0' && c <= '9')
                tab = 1;
            else if (u >= 'A' && u <= 'Z')
                tab = 2 + (u.unicode() - 'A');
            if (tab >= 0) {
                showTab(tab);
                return true;
            }
            // Other printable characters are swallowed, so the grid's keyboard search does not
            // move the selection; keys with no text, such as arrows, go on to the grid.
            if (c.isPrint())
                return true; // other characters do nothing here
        }
    }
    return RampWidget::eventFilter(o, e);
}

void Form2::navigate(Navigator::Button b) {
    // With no current row, the moves count from row 0.
    int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    switch (b) {
    case Navigator::First:
        row = 0;
        break;
    case Navigator::Prior:
        row = std::max(0, row - 1);
        break;
    case Navigator::Next:
        // One row ahead is fetched first, so a row not yet loaded can be reached; at the end the
        // row is clamped to the last one.
        Query1->fetchUpTo(row + 1);
        row = std::min(row + 1, Query1->rowCount() - 1);
        break;
    case Navigator::Last:
        Query1->fetchAll();
        row = Query1->rowCount() - 1;
        break;
    default:
        return;
    }
    // On an empty result the clamps give -1, and nothing is selected.
    if (row >= 0 && row < Query1->rowCount()) {
        // The current column is kept; when there is none (-1), column 0 is used.
        const QModelIndex idx = Query1->index(row, std::max(DBGrid1->currentIndex().column(), 0));
        DBGrid1->setCurrentIndex(idx);
        DBGrid1->scrollTo(idx);
    }
    updateNavigator();
}

void Form2::updateNavigator() {
    const int rows = Query1->rowCount();
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : -1;
    const bool atFirst = rows == 0 || row <= 0;
    // The end counts as reached only when the model has nothing left to fetch, so Next and Last
    // stay enabled on the last loaded row of a partly fetched result.
    const bool atLast = rows == 0 || (row >= rows - 1 && Query1->atEnd());
    DBNavigator1->setButtonEnabled(Navigator::First, !atFirst);
    DBNavigator1->setButtonEnabled(Navigator::Prior, !atFirst);
    DBNavigator1->setButtonEnabled(Navigator::Next, !atLast);
    DBNavigator1->setButtonEnabled(Navigator::Last, !atLast);
}

void Form2::visualizarSelecionadaClick() {
    const int tab = std::max(activeTab(), 0);
    ReportForm* r = app().form6;
    if (tab == 0)
        r->setTitle("FONARO 2.0 - Lista de telefones");
    else if (tab == 1)
        r->setTitle(QString::fromUtf8(" NÚMEROS"));
    else
        r->setTitle("Letra: " + tabCaption(tab));
    // form6 gets the statement of the query shown now, so it prints what the current tab holds.
    r->setSource(Query1->statement());
    r->preview(this);
}

#ifdef FONARO_SERVER
namespace {

// Only the label's text colour changes: blue while preparing, red while running or on failure and
// cancellation, green when done.
void setBarColour(FormBar* bar, const QColor& c) {
    QPalette pal = bar->Label1->palette();
    pal.setColor(QPalette::WindowText, c);
    bar->Label1->setPalette(pal);
}

} // namespace

void Form2::compackClick() {
    // Further clicks are ignored while a compaction is under way; m_compaction goes from Idle to
    // Preparing to Running, and endCompaction sets it back to Idle.
    if (m_compaction != CompactionIdle)
        return;
    App& a = app();
    FormBar* bar = a.formBar;
    m_compaction = CompactionPreparing;
    m_compactionCancelled = false;
    bar->Bar->setValue(0);
    // The FormBar window is not hidden, so the bar stays on screen without the others.
    a.hideWindows();
    setBarColour(bar, Qt::blue);
    bar->Label1->setText("Preparando as tabelas.");
    bar->Bar->setValue(5);
    bar->BCancelar->setEnabled(true);
    // The pause lets the user read the step; the window answers meanwhile and can cancel.
    QTimer::singleShot(1150, this, &Form2::compactTables);
}

// Before the job exists, only the flag is set, and compactTables sees it when the timer fires;
// once the job runs, it is cancelled too. After endCompaction the state is Idle, and a cancel does
// nothing.
void Form2::cancelCompaction() {
    if (m_compaction == CompactionIdle)
        return;
    m_compactionCancelled = true;
    if (m_compactionJob)
        m_compactionJob->cancel();
}

void Form2::compactTables() {
    App& a = app();
    FormBar* bar = a.formBar;
    // The cancel came during the pause, before any table was closed, so endCompaction only reports
    // it.
    if (m_compactionCancelled) {
        endCompaction(false, {});
        return;
    }
    m_compaction = CompactionRunning;
    setBarColour(bar, Qt::red);
    bar->Label1->setText("Compactando as tabelas.");
    bar->Bar->setValue(10);
    // Every statement on the database ends before the file is rewritten; the finished handler
    // reopens them whatever the outcome.
    a.closeTables();
    // These values are set one after another without returning to the event loop, so the bar is
    // next drawn at 90.
    for (int v : {20, 30, 40, 50, 60, 70, 80, 90})
        bar->Bar->setValue(v);
    // The engine rewrites the file on a job: the bar's window keeps answering.
    m_compactionJob =
        new Job([](Job& job, QString* error) { return Maintenance::compact(error, &job); }, this);
    connect(m_compactionJob, &Job::finished, this, [this](bool ok, const QString& error) {
        // The pointer is cleared here, so a cancel from now on no longer reaches the finished job.
        m_compactionJob->deleteLater();
        m_compactionJob = nullptr;
        app().formBar->Bar->setValue(95);
        // The tables are reopened before endCompaction in every outcome: success, failure or
        // cancel.
        app().reopenTables();
        endCompaction(ok, error);
    });
    m_compactionJob->start();
}

void Form2::endCompaction(bool ok, const QString& error) {
    App& a = app();
    FormBar* bar = a.formBar;
    // The state goes back to Idle first, so a new compaction can start once the user has been
    // told.
    m_compaction = CompactionIdle;
    bar->BCancelar->setEnabled(false);
    bar->Bar->setValue(100);
    // On success the main window stays hidden and only the bar window remains; a cancel or a
    // failure brings the main window back.
    if (ok) {
        setBarColour(bar, QColor(0, 255, 0));
        bar->Label1->setText(QString::fromUtf8("Processo concluído."));
    } else if (m_compactionCancelled) {
        // Nothing was rewritten; the tables are open again and the main window is back.
        setBarColour(bar, Qt::red);
        bar->Label1->setText(QString::fromUtf8("Compactação cancelada: nada foi alterado."));
        a.form1->show();
    } else {
        // The tables are open again and the main window is back, so nothing is stranded.
        setBarColour(bar, Qt::red);
        bar->Label1->setText(QString::fromUtf8("Falha na compactação."));
        a.form1->show();
    }
    bar->B1->setEnabled(true);
    // This undoes the busy cursor set by Form1::compactarClick.
    bar->unsetCursor();
    emit compactionEnded();
    // The error text is shown only for a real failure, over the bar window, after compactionEnded
    // has been emitted.
    if (!ok && !m_compactionCancelled)
        showMessage(bar, error);
}
#endif

} // namespace fonaro
