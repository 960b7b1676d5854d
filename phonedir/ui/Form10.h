#pragma once
// Choice of the export folder and the export itself (server build).
#include "Widgets.h"

class QPushButton;

namespace fonaro {

class FolderTree;

class Form10 : public RampDialog {
    Q_OBJECT
public:
    Form10();

    FolderTree* directorycop = nullptr;
    QPushButton* Cancelar = nullptr;
    QPushButton* Exportar = nullptr;
    QString chosenFolder() const { return m_chosen; }

    void exportarClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString m_chosen;
    bool m_placed = false;
};

} // namespace fonaro
