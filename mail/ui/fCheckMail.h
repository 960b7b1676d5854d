#pragma once
// The checking window: each time it is shown after Initialize it first deletes on
// the servers the messages marked for deletion, then checks every account in turn,
// adding what it finds to the mail list, and closes. It shows the progress, the
// command being sent and the seconds since the server last answered.
#include "cMailList.h"
#include "cPop3Account.h"
#include "cPop3Session.h"

#include <QDialog>
#include <QList>
#include <QSslCertificate>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

struct MailCheckOptions {
    bool HeadOnly = true;
    int WaitTime = 20;
    QList<QSslCertificate> CaCertificates;
};

class fCheckMail : public QDialog {
    Q_OBJECT
public:
    fCheckMail(cMailList& mailList, QList<cPop3Account>& accounts, const MailCheckOptions& options,
               QWidget* parent = nullptr);
    ~fCheckMail() override;

    // Re-arms the window: the next showing runs the deletions and checks again.
    void Initialize();
    // True when the mail list holds a message not read.
    bool HasNewMail() const;
    // True when the user cancelled (the window is unloading).
    bool Cancelled() const { return m_cancelled; }
    // The current session's state, 7 once the window is unloading.
    int Pop3State() const;

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    enum class Phase { Idle, Delete, Check };

    void startWork();
    void runAccount(bool retry);
    bool loadAccount(bool retry, Pop3SessionConfig& cfg);
    void onSessionFinished();
    void advance();
    void onNextAccount();
    void onCancel();
    void refreshLines();
    void showError(const QString& text);
    cPop3Session::Mode mode() const;

    cMailList& m_list;
    QList<cPop3Account>& m_accounts;
    MailCheckOptions m_options;
    cPop3Session* m_session;

    QLabel* lblProgress;
    QLabel* lblCommand;
    QLabel* lblTime;
    QProgressBar* pBar;
    QPushButton* cmdNext;
    QPushButton* cmdCancel;
    QTimer* tmrIdle;

    Phase m_phase = Phase::Idle;
    int m_account = 0;
    bool m_activated = false;
    bool m_cancelled = false;
    bool m_running = false; // a session is under way
    QString m_server;
    QString m_pop3Command; // last command of the account's last session (masked)
    qint64 m_shownSeconds = -1;
};
