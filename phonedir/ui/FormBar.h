#pragma once
// The compaction progress window (server build).
#include "Widgets.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace fonaro {

class FormBar : public RampDialog {
    Q_OBJECT
public:
    FormBar();

    QLabel* Label1 = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* B1 = nullptr;
    QPushButton* BCancelar = nullptr; // enabled while the compaction runs

    void fecharClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    bool m_placed = false;
};

} // namespace fonaro
