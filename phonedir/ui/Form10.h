#pragma once
// Choice of the export folder and the export itself (server build).
#include "Widgets.h"

class QProgressBar;
class QPushButton;

namespace fonaro {

class FolderTree;
class Job;

class Form10 : public RampDialog {
    Q_OBJECT
public:
    Form10();

    FolderTree* directorycop = nullptr;
    QPushButton* Cancelar = nullptr;
    QPushButton* Exportar = nullptr;
    QProgressBar* Progresso = nullptr; // shown while an export runs
    bool isBusy() const { return m_job != nullptr; }
    QString chosenFolder() const { return m_chosen; }

    void exportarClick();

signals:
    void exportEnded();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QString m_chosen;
    Job* m_job = nullptr;
    bool m_placed = false;
};

} // namespace fonaro
