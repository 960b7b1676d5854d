#pragma once
// The update window: takes the list of a server folder in place of the local one.
#include "Widgets.h"

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace fonaro {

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
    int copiedCount() const { return m_copied; }
    int missingCount() const { return m_missing; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void resetStatus();
    void addStatus(const QString& line);

    int m_copied = 0;
    int m_missing = 0;
    bool m_busy = false;
    bool m_placed = false;
};

} // namespace fonaro
