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

QString quoted(const QString& s) {
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace

fCheckMail::fCheckMail(cMailList& mailList, QList<cPop3Account>& accounts, const MailCheckOptions& options,
                       QWidget* parent)
    : QDialog(parent), m_list(mailList), m_accounts(accounts), m_options(options),
      m_session(new cPop3Session(&mailList, this)) {
    setObjectName(QStringLiteral("fCheckMail"));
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
    pBar->setRange(0, 1);
    pBar->setValue(0);
    cmdNext = new QPushButton(tr("&Next Account"), this);
    cmdNext->setObjectName(QStringLiteral("cmdNext"));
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

    tmrIdle = new QTimer(this);
    tmrIdle->setInterval(50);
    connect(tmrIdle, &QTimer::timeout, this, &fCheckMail::refreshLines);
    connect(cmdNext, &QPushButton::clicked, this, &fCheckMail::onNextAccount);
    connect(cmdCancel, &QPushButton::clicked, this, &fCheckMail::onCancel);

    connect(m_session, &cPop3Session::commandSent, this,
            [this](const QString& line) { lblCommand->setText(tr("Command: ") + line); });
    connect(m_session, &cPop3Session::progressText, lblProgress, &QLabel::setText);
    connect(m_session, &cPop3Session::progressRange, this, [this](int max) {
        pBar->setRange(0, qMax(1, max));
        pBar->setValue(0);
    });
    connect(m_session, &cPop3Session::progressValue, pBar, &QProgressBar::setValue);
    connect(m_session, &cPop3Session::socketStateChanged, this, &fCheckMail::refreshLines);
    connect(m_session, &cPop3Session::dataArrived, this, &fCheckMail::refreshLines);
    connect(m_session, &cPop3Session::finished, this, &fCheckMail::onSessionFinished);

    if (!mBivMailMain::HostFontName().isEmpty())
        setFont(QFont(mBivMailMain::HostFontName()));
}

fCheckMail::~fCheckMail() = default;

void fCheckMail::Initialize() {
    m_activated = false;
    m_cancelled = false;
}

bool fCheckMail::HasNewMail() const {
    return m_list.HasUnread();
}

int fCheckMail::Pop3State() const {
    return m_cancelled ? cPop3Session::Unloading : m_session->Pop3State();
}

cPop3Session::Mode fCheckMail::mode() const {
    return m_phase == Phase::Delete ? cPop3Session::Mode::Delete : cPop3Session::Mode::Check;
}

void fCheckMail::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_activated)
        return;
    m_activated = true;
    // Started from the event loop, so that the window is up before the work begins.
    QTimer::singleShot(0, this, &fCheckMail::startWork);
}

void fCheckMail::startWork() {
    if (m_cancelled)
        return;
    tmrIdle->start();
    m_phase = m_list.IsEmpty() ? Phase::Check : Phase::Delete;
    m_account = 0;
    if (m_accounts.isEmpty()) {
        m_phase = Phase::Check;
        advance();
        return;
    }
    runAccount(false);
}

void fCheckMail::runAccount(bool retry) {
    if (m_cancelled)
        return;
    cmdNext->setEnabled(m_account < m_accounts.size() - 1);
    if (retry && !m_pop3Command.isEmpty()) {
        QMessageBox box(QMessageBox::Question, tr("Bivantrol"),
                        tr("Checking mail is failed on ") + quoted(m_server) + ".\r\n" +
                            tr("Last command was ") + quoted(m_pop3Command) + ".\r\n" + tr("Try again ? ") +
                            "\r\n",
                        QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton* yes = box.addButton(tr("&Yes"), QMessageBox::YesRole);
        box.addButton(tr("&No"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.exec();
        if (m_cancelled)
            return;
        if (box.clickedButton() != yes) {
            advance();
            return;
        }
    }
    Pop3SessionConfig cfg;
    if (!loadAccount(retry, cfg)) {
        advance();
        return;
    }
    m_server = cfg.Server;
    QStringList keys;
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
    m_shownSeconds = -1;
    m_pop3Command.clear();
    m_running = true;
    m_session->Start(cfg, mode(), keys);
}

bool fCheckMail::loadAccount(bool retry, Pop3SessionConfig& cfg) {
    cPop3Account& a = m_accounts[m_account];
    if (retry || a.Server.isEmpty() || a.User.isEmpty() || a.Password.isEmpty()) {
        fPop3Site dlg(this);
        dlg.Server = a.Server;
        dlg.User = a.User;
        dlg.Password = UnscramblePassword(a.Password);
        dlg.SavePassword = a.SavePassword;
        dlg.exec();
        if (dlg.Canceled || m_cancelled)
            return false;
        a.Server = dlg.Server;
        a.User = dlg.User;
        // Kept (scrambled) for the rest of the plug-in's life even when it is not to
        // be saved; the settings writer leaves it out then.
        a.Password = ScramblePassword(dlg.Password);
        a.SavePassword = dlg.SavePassword;
    }
    cfg.Server = a.Server;
    cfg.Port = a.EffectivePort();
    cfg.User = a.User;
    cfg.Password = UnscramblePassword(a.Password);
    cfg.Security = a.Security;
    cfg.HeadOnly = m_options.HeadOnly;
    cfg.WaitTime = m_options.WaitTime;
    cfg.CaCertificates = m_options.CaCertificates;
    return true;
}

void fCheckMail::onSessionFinished() {
    m_running = false;
    if (m_cancelled)
        return;
    m_pop3Command = m_session->LastCommand();
    using O = cPop3Session::Outcome;
    switch (m_session->Result()) {
    case O::Done:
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
        showError(tr("POP3 Error: ") + m_session->ErrorText());
        break;
    case O::HostNotFound:
        showError(m_session->ErrorText());
        break;
    case O::SocketError:
        showError(tr("Winsock Error: #") + QString::number(m_session->ErrorNumber()) + "\r\n" +
                  m_session->ErrorText());
        break;
    case O::TlsError:
        showError(tr("The certificate of %1 cannot be trusted:").arg(quoted(m_server)) + "\r\n" +
                  m_session->ErrorText());
        break;
    case O::BadInput:
        showError(m_session->ErrorText());
        break;
    case O::AuthRefused:
    case O::Timeout:
    case O::Closed:
        break; // the retry question says it
    }
    if (!m_cancelled)
        runAccount(true);
}

void fCheckMail::showError(const QString& text) {
    QMessageBox box(QMessageBox::Warning, m_server, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void fCheckMail::advance() {
    if (m_cancelled)
        return;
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

void fCheckMail::onNextAccount() {
    if (m_running)
        m_session->NextAccount();
}

void fCheckMail::onCancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    tmrIdle->stop();
    m_session->Cancel();
    m_running = false;
    m_phase = Phase::Idle;
    QDialog::reject();
}

void fCheckMail::reject() {
    onCancel();
}

void fCheckMail::closeEvent(QCloseEvent* e) {
    if (m_phase != Phase::Idle && !m_cancelled)
        onCancel();
    QDialog::closeEvent(e);
}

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
