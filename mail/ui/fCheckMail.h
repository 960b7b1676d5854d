#pragma once
// The checking window: each time it is shown after Initialize it first deletes on
// the servers the messages marked for deletion, then checks every account in turn,
// adding what it finds to the mail list, and closes. It shows the progress, the
// command being sent and the seconds since the server last answered.
//
// The work never waits in a nested event loop: a question or the connection dialog is
// opened over the window and the work goes on from its answer, so closing or deleting
// the window at any moment leaves nothing running on it.
#include "cMailList.h"
#include "cPop3Account.h"
#include "cPop3Session.h"
#include "encode/mmEncrypt.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

struct MailCheckOptions {
    bool HeadOnly = true;
    int WaitTime = 20;
    QList<QSslCertificate> CaCertificates;
    QString ScrambleKey = DefaultScrambleKey(); // the key the accounts' passwords are kept under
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
    // True when a mailbox could not be checked (an error was shown for it, and it was
    // not checked after all): nobody may be told that there is no mail.
    bool CheckFailed() const { return m_checkFailed; }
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
    void loadAccount(bool retry);
    void startSession();
    void onSessionFinished();
    // Opens a question or dialog over the window; then runs with its result unless the
    // work was cancelled meanwhile.
    void ask(QDialog* dialog, std::function<void(QDialog*)> then);
    void advance();
    void onNextAccount();
    void onCancel();
    void refreshLines();
    void showError(const QString& text, std::function<void()> then);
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
    bool m_running = false;       // a session is under way
    bool m_accountFailed = false; // the current account's check ended with an error
    bool m_checkFailed = false;
    QPointer<QDialog> m_question; // the question or dialog the work waits on
    QString m_server;
    QString m_pop3Command; // last command of the account's last session (masked)
    qint64 m_shownSeconds = -1;
};
