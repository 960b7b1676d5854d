#pragma once
// The search window: a field (name, telephone, area code), a kind of match (containing,
// beginning with, ending with) and the text sought.
#include "ContactQueryModel.h"
#include "Widgets.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;
class QToolButton;

namespace fonaro {

class Form4 : public RampDialog {
    Q_OBJECT
public:
    Form4();

    QRadioButton* RB1 = nullptr;
    QRadioButton* RB2 = nullptr;
    QRadioButton* RB3 = nullptr;
    QRadioButton* comtex = nullptr;
    QRadioButton* initex = nullptr;
    QRadioButton* fintex = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* vai = nullptr;
    QToolButton* visualizar = nullptr;
    QToolButton* ajuda = nullptr;
    QTableView* DBGrid1 = nullptr;
    QLabel* StatusBar1 = nullptr;
    ContactQueryModel* Query1 = nullptr;

    void search();
    void closeQuery();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool m_placed = false;
};

} // namespace fonaro
