/*
 * Runs the mail check as a modal dialog that is driven only by signals. Showing the window
 * schedules startWork. startWork picks the Delete phase when the mail list holds messages and the
 * Check phase otherwise, then takes each account through runAccount, loadAccount and startSession.
 * The cPop3Session reports progress and its end through signals, and onSessionFinished turns the
 * outcome into list removals, an error box or a retry question. advance moves to the next account,
 * switches from Delete to Check, and finally accepts the dialog. Questions continue from their
 * finished signal, and m_cancelled, set once by onCancel, makes every later step return early.
 */
#include "fCheckMail.h"

#include "encode/mmEncrypt.h"
#include "fPop3Site.h"
#include "mBivMailMain.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Wraps a server name or command in single quotes for messages, so "mail" becomes 'mail'.
QString quoted(const QString& s) {
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace

// Holds references to mailList and accounts, so both must outlive the dialog; the options are kept
// as a member copy. The session is given the mail list and this dialog as its parent.
fCheckMail::fCheckMail(cMailList& mailList, QList<cPop3Account>& accounts, const MailCheckOptions& options,
                       QWidget* parent)
    : QDialog(parent), m_list(mailList), m_accounts(accounts), m_options(options),
      m_session(new cPop3Session(&mailList, this)) {
    setObjectName(QStringLiteral("fCheckMail"));
    mBivMailMain::TrackWindow(this);
    setModal(true);
    setWindowTitle(tr("Checking mail"));
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblCommand = new QLabel(this);
    lblCommand->setObjectName(QStringLiteral("lblCommand"));
    lblTime = new QLabel(this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    for (QLabel* l : {lblProgress, lblCommand, lblTime})
        l->setTextFormat(Qt::PlainText); // server names and replies are shown as text
    pBar = new QProgressBar(this);
    pBar->setObjectName(QStringLiteral("pBar"));
    // A 0..1 range at value 0 shows an empty bar until the session sends its own range.
    pBar->setRange(0, 1);
    pBar->setValue(0);
    cmdNext = new QPushButton(tr("&Next Account"), this);
    cmdNext->setObjectName(QStringLiteral("cmdNext"));
    // Neither button becomes the default on focus, so Enter in the dialog does not press Next
    // Account or Cancel.
    cmdNext->setAutoDefault(false);
    cmdCancel = new QPushButton(tr("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblTime, 1);
    buttons->addWidget(cmdNext);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblProgress);
    layout->addWidget(pBar);
    layout->addWidget(lblCommand);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // Every 50 ms refreshLines updates the seconds and socket lines; it does nothing unless
    // m_running is set. startWork starts the timer, and the end of advance or onCancel stops it.
    tmrIdle = new QTimer(this);
    tmrIdle->setInterval(50);
    connect(tmrIdle, &QTimer::timeout, this, &fCheckMail::refreshLines);
    connect(cmdNext, &QPushButton::clicked, this, &fCheckMail::onNextAccount);
    connect(cmdCancel, &QPushButton::clicked, this, &fCheckMail::onCancel);

    connect(m_session, &cPop3Session::commandSent, this,
            [this](const QString& line) { lblCommand->setText(tr("Command: ") + line); });
    connect(m_session, &cPop3Session::progressText, lblProgress, &QLabel::setText);
    // A maximum of 0 is raised to 1, so a session that reports no messages gets a 0..1 range at
    // value 0 rather than a 0..0 range.
    connect(m_session, &cPop3Session::progressRange, this, [this](int max) {
        pBar->setRange(0, qMax(1, max));
        pBar->setValue(0);
    });
    connect(m_session, &cPop3Session::progressValue, pBar, &QProgressBar::setValue);
    // A socket state change or arriving data refreshes the lines at once instead of waiting for
    // the next tick.
    connect(m_session, &cPop3Session::socketStateChanged, this, &fCheckMail::refreshLines);
    connect(m_session, &cPop3Session::dataArrived, this, &fCheckMail::refreshLines);
    connect(m_session, &cPop3Session::finished, this, &fCheckMail::onSessionFinished);

    if (!mBivMailMain::HostFontName().isEmpty())
        setFont(QFont(mBivMailMain::HostFontName()));
}

fCheckMail::~fCheckMail() = default;

// Clearing m_activated is what lets the next showEvent schedule startWork again; the cancel and
// failure flags start fresh for that run.
void fCheckMail::Initialize() {
    m_activated = false;
    m_cancelled = false;
    m_checkFailed = false;
}

bool fCheckMail::HasNewMail() const {
    return m_list.HasUnread();
}

// After a cancel this reports Unloading whatever state the session is still in.
int fCheckMail::Pop3State() const {
    return m_cancelled ? cPop3Session::Unloading : m_session->Pop3State();
}

cPop3Session::Mode fCheckMail::mode() const {
    return m_phase == Phase::Delete ? cPop3Session::Mode::Delete : cPop3Session::Mode::Check;
}

// Only the first showing after Initialize starts the work; showing the window again later does not
// start a second run.
void fCheckMail::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_activated)
        return;
    m_activated = true;
    // Started from the event loop, so that the window is up before the work begins.
    QTimer::singleShot(0, this, &fCheckMail::startWork);
}

// A cancel that arrives before the zero-delay timer fires leaves the run unstarted.
void fCheckMail::startWork() {
    if (m_cancelled)
        return;
    tmrIdle->start();
    // The Delete phase is chosen only when the list has messages; startSession then skips any
    // account with nothing marked for deletion.
    m_phase = m_list.IsEmpty() ? Phase::Check : Phase::Delete;
    m_account = 0;
    m_accountFailed = false;
    // With no accounts, advance raises m_account to 1, 1 < 0 fails, and because the phase is Check
    // the dialog shows the count and accepts at once.
    if (m_accounts.isEmpty()) {
        m_phase = Phase::Check;
        advance();
        return;
    }
    runAccount(false);
}

// The dialog is remembered in m_question so onCancel can close it. open returns at once, so the
// continuation runs later from the finished signal, and the dialog is deleted after it answers.
void fCheckMail::ask(QDialog* dialog, std::function<void(QDialog*)> then) {
    m_question = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog, then = std::move(then)] {
        dialog->deleteLater();
        // The field is cleared only while it still points to this dialog, so a question opened
        // meanwhile stays reachable for onCancel.
        if (m_question == dialog)
            m_question = nullptr;
        if (!m_cancelled)
            then(dialog);
    });
    dialog->open();
}

void fCheckMail::runAccount(bool retry) {
    if (m_cancelled)
        return;
    if (!retry)
        m_accountFailed = false;
    // Next Account is enabled only while a later account exists: with 3 accounts it is on at index
    // 1 and off at index 2.
    cmdNext->setEnabled(m_account < m_accounts.size() - 1);
    // The retry question appears only when the failed session had sent a command. Otherwise
    // loadAccount(true) opens the connection dialog directly.
    if (retry && !m_pop3Command.isEmpty()) {
        auto* box = new QMessageBox(QMessageBox::Question, tr("Bivantrol"),
                                    tr("Checking mail is failed on ") + quoted(m_server) + ".\r\n" +
                                        tr("Last command was ") + quoted(m_pop3Command) + ".\r\n" +
                                        tr("Try again ? ") + "\r\n",
                                    QMessageBox::NoButton, this);
        box->setTextFormat(Qt::PlainText);
        QPushButton* yes = box->addButton(tr("&Yes"), QMessageBox::YesRole);
        box->addButton(tr("&No"), QMessageBox::NoRole);
        box->setDefaultButton(yes);
        // Yes reopens the connection dialog for this account so the details can be corrected; No
        // moves to the next account.
        ask(box, [this, yes](QDialog* d) {
            if (static_cast<QMessageBox*>(d)->clickedButton() == yes)
                loadAccount(true);
            else
                advance();
        });
        return;
    }
    loadAccount(retry);
}

void fCheckMail::loadAccount(bool retry) {
    const cPop3Account& a = m_accounts[m_account];
    // The connection dialog is skipped only on a first try with server, user and stored password
    // all non-empty. A retry always shows it.
    if (!retry && !a.Server.isEmpty() && !a.User.isEmpty() && !a.Password.isEmpty()) {
        startSession();
        return;
    }
    auto* dlg = new fPop3Site(this);
    dlg->Server = a.Server;
    dlg->User = a.User;
    dlg->Password = UnscramblePassword(a.Password, m_options.ScrambleKey);
    dlg->SavePassword = a.SavePassword;
    // The index is captured and checked against the list size in the callback, because the account
    // list is shared and is only read through a reference.
    const int account = m_account;
    ask(dlg, [this, account](QDialog* d) {
        auto* site = static_cast<fPop3Site*>(d);
        if (site->Canceled || account >= m_accounts.size()) {
            advance();
            return;
        }
        // The answers are written into the shared account list, so they outlast this dialog.
        cPop3Account& acc = m_accounts[account];
        acc.Server = site->Server;
        acc.User = site->User;
        // Kept (scrambled) for the rest of the plug-in's life even when it is not to
        // be saved; the settings writer leaves it out then.
        acc.Password = ScramblePassword(site->Password, m_options.ScrambleKey);
        acc.SavePassword = site->SavePassword;
        startSession();
    });
}

// The password is unscrambled only into the session config; the account keeps its scrambled form.
void fCheckMail::startSession() {
    const cPop3Account& a = m_accounts[m_account];
    Pop3SessionConfig cfg;
    cfg.Server = a.Server;
    cfg.Port = a.EffectivePort();
    cfg.User = a.User;
    cfg.Password = UnscramblePassword(a.Password, m_options.ScrambleKey);
    cfg.Security = a.Security;
    cfg.HeadOnly = m_options.HeadOnly;
    cfg.WaitTime = m_options.WaitTime;
    cfg.CaCertificates = m_options.CaCertificates;
    // m_server feeds the window title, the error box titles and the lines that refreshLines
    // writes.
    m_server = cfg.Server;
    QStringList keys;
    // In the Delete phase only messages marked Delete whose account key matches this server, port
    // and user are sent. An account with none is skipped without connecting.
    if (m_phase == Phase::Delete) {
        const QString account = cMessage::AccountKey(cfg.Server, cfg.Port, cfg.User);
        for (const auto& m : m_list.Items())
            if (m->Delete && cMessage::AccountKey(m->Server, m->Port, m->User) == account)
                keys << m->Key();
        if (keys.isEmpty()) {
            advance();
            return;
        }
    }
    const bool del = m_phase == Phase::Delete;
    setWindowTitle((del ? tr("Deleting emails of ") : tr("Checking mail box of ")) + quoted(cfg.Server) +
                   " ...");
    lblProgress->setText((del ? tr("Connecting to ") : tr("Connecting ")) + quoted(cfg.Server) + " ...");
    lblCommand->setText(tr("Command: ") + tr("Connecting to ") + cfg.Server);
    pBar->setRange(0, 1);
    pBar->setValue(0);
    // -1 differs from any real count, so the first refresh always writes the seconds label.
    m_shownSeconds = -1;
    // Clearing the last command means a failure before any command goes straight to the connection
    // dialog instead of the retry question.
    m_pop3Command.clear();
    m_running = true;
    m_session->Start(cfg, mode(), keys);
}

void fCheckMail::onSessionFinished() {
    m_running = false;
    if (m_cancelled)
        return;
    m_pop3Command = m_session->LastCommand();
    using O = cPop3Session::Outcome;
    const O outcome = m_session->Result();
    // Only Check-phase failures count toward CheckFailed. Done, Skipped, Cancelled and Running do
    // not mark the account as failed.
    if (m_phase == Phase::Check)
        m_accountFailed =
            outcome != O::Done && outcome != O::Skipped && outcome != O::Cancelled && outcome != O::Running;
    const auto retry = [this] { runAccount(true); };
    switch (outcome) {
    case O::Done:
        // After a delete session, the keys the session reports as deleted and those it reports as
        // gone both leave the mail list.
        if (m_session->SessionMode() == cPop3Session::Mode::Delete) {
            for (const QString& key : m_session->DeletedKeys())
                m_list.Remove(key);
            for (const QString& key : m_session->GoneKeys())
                m_list.Remove(key);
        }
        advance();
        return;
    case O::Skipped:
    case O::Cancelled:
    case O::Running:
        advance();
        return;
    case O::ServerError:
        showError(tr("POP3 Error: ") + m_session->ErrorText(), retry);
        return;
    case O::HostNotFound:
        showError(m_session->ErrorText(), retry);
        return;
    case O::SocketError:
        // Nothing answered at that address and port: no user name or password can help,
        // so none is asked for; the next account follows.
        showError(tr("Cannot connect to %1 port %2:").arg(quoted(m_server)).arg(m_session->Config().Port) +
                      "\r\n" + m_session->ErrorText(),
                  [this] { advance(); });
        return;
    case O::TlsError:
        showError(tr("The certificate of %1 cannot be trusted:").arg(quoted(m_server)) + "\r\n" +
                      m_session->ErrorText(),
                  retry);
        return;
    case O::BadInput:
        showError(m_session->ErrorText(), retry);
        return;
    case O::AuthRefused:
    case O::Timeout:
    case O::Closed:
        retry(); // the retry question says it
        return;
    }
}

// The warning is titled with the server name, and then runs once the box is closed, unless the
// work was cancelled.
void fCheckMail::showError(const QString& text, std::function<void()> then) {
    auto* box = new QMessageBox(QMessageBox::Warning, m_server, text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    ask(box, [then = std::move(then)](QDialog*) { then(); });
}

// advance turns a failed Check account into m_checkFailed, then moves to the next account. After
// the last account, a Delete pass restarts at account 0 in Check. A Check pass ends the run.
void fCheckMail::advance() {
    if (m_cancelled)
        return;
    if (m_phase == Phase::Check && m_accountFailed)
        m_checkFailed = true;
    m_accountFailed = false;
    // With 2 accounts at index 1, m_account becomes 2, which is not below 2, so the phase switch
    // below is taken.
    ++m_account;
    if (m_account < m_accounts.size()) {
        runAccount(false);
        return;
    }
    if (m_phase == Phase::Delete) {
        lblProgress->setText(tr("Emails are deleted !!!"));
        m_phase = Phase::Check;
        m_account = 0;
        runAccount(false);
        return;
    }
    lblProgress->setText(QString::number(m_list.Count()) + tr(" are in the mail boxes !!!"));
    m_phase = Phase::Idle;
    tmrIdle->stop();
    accept();
}

// The press is passed on only while a session runs; between sessions it is ignored.
void fCheckMail::onNextAccount() {
    if (m_running)
        m_session->NextAccount();
}

// m_cancelled is set first, so any finished signal that Cancel triggers returns early in
// onSessionFinished. A second call does nothing.
void fCheckMail::onCancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    tmrIdle->stop();
    m_session->Cancel();
    m_running = false;
    m_phase = Phase::Idle;
    // A question or the connection dialog goes with the window.
    if (m_question)
        m_question->close();
    // QDialog::reject is called directly, because fCheckMail::reject would lead back here.
    QDialog::reject();
}

// Escape and any other reject cancel the run through onCancel.
void fCheckMail::reject() {
    onCancel();
}

// Closing mid-run cancels the work; once the phase is Idle after accept, the window just closes.
void fCheckMail::closeEvent(QCloseEvent* e) {
    if (m_phase != Phase::Idle && !m_cancelled)
        onCancel();
    QDialog::closeEvent(e);
}

// The seconds label is rewritten only when the count changes. The progress line is overwritten for
// lookup, connecting and closing, and other states keep the text the session sent.
void fCheckMail::refreshLines() {
    if (!m_running)
        return;
    const qint64 secs = m_session->SecondsSinceActivity();
    if (secs != m_shownSeconds) {
        m_shownSeconds = secs;
        lblTime->setText(QString::number(secs) + tr(" seconds"));
    }
    switch (m_session->SocketState()) {
    case QAbstractSocket::HostLookupState:
        lblProgress->setText(tr("Resolving host ") + quoted(m_server) + " ...");
        break;
    case QAbstractSocket::ConnectingState:
        lblProgress->setText(tr("Connecting ") + quoted(m_server) + " ...");
        break;
    case QAbstractSocket::ClosingState:
        lblProgress->setText(tr("Closing connection to ") + quoted(m_server) + " ...");
        break;
    default:
        break;
    }
}
