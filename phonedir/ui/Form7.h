#pragma once
// The update window: takes the list of a server folder in place of the local one.
#include "Widgets.h"

#include <QStringList>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace fonaro {

class Job;

class Form7 : public RampDialog {
    Q_OBJECT
public:
    Form7();

    QProgressBar* Gauge1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QPushButton* Cancelar = nullptr;
    QPushButton* Atualizar = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    void atualizarClick();
    // Stops a running update (the list stays as it was).
    void cancelUpdate();
    bool isBusy() const { return m_busy; }
    int copiedCount() const { return m_copied; }
    int missingCount() const { return m_missing; }

signals:
    // An update has ended (done, failed or cancelled) and the tables are open again.
    void updateEnded();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void resetStatus();
    void addStatus(const QString& line);
    void nextFile();
    void fileDone(int i, bool ok, const QString& error);
    void finish();

    int m_copied = 0;
    int m_missing = 0;
    bool m_busy = false;
    bool m_cancelled = false;
    QString m_server;
    QStringList m_errors;
    int m_next = 0;
    Job* m_job = nullptr;
    bool m_placed = false;
};

} // namespace fonaro
