/*
 * Declares the folder dialog whose OK hands the picked folder to the update window. chosenFolder
 * returns the pick made since the window was last shown.
 */
#pragma once
// Choice of the server folder for updates.
#include "Widgets.h"

class QPushButton;

namespace fonaro {

class FolderTree;

class Form8 : public RampDialog {
    Q_OBJECT
public:
    Form8();

    FolderTree* directory = nullptr;
    QPushButton* Cancelar = nullptr;
    QPushButton* OK = nullptr;
    QString chosenFolder() const { return m_chosen; }

    void okClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString m_chosen;
    bool m_placed = false;
};

} // namespace fonaro
