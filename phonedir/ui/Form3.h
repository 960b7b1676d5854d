#pragma once
// The register window (server build): the whole table with a navigator, data-bound edits,
// an editable grid and a search by exact name.
#include "ContactTable.h"
#include "Widgets.h"

#include <QAbstractTableModel>

class QCheckBox;
class QLineEdit;
class QTableView;
class QToolButton;

namespace fonaro {

// The table's rows as the grid shows them: the record being edited shows its typed values
// and a record being inserted shows as an extra row before the current one.
class RegisterGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RegisterGridModel(ContactTable* table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The grid row of the current record, and the table row of a grid row (-1 for the new one).
    int viewRowOfCurrent() const;
    int tableRow(int viewRow) const;

private:
    int virtualRow() const;
    ContactTable* m_table;
    bool m_hadVirtual = false;
};

class Form3 : public RampDialog {
    Q_OBJECT
public:
    Form3();

    ContactTable* Table1 = nullptr;
    RegisterGridModel* gridModel = nullptr;
    Navigator* DBNavigator1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QCheckBox* Auto = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QLineEdit* EditNome = nullptr;
    QLineEdit* EditNumero = nullptr;
    QLineEdit* EditDdd = nullptr;
    QTableView* DBGrid1 = nullptr;

    bool modified() const { return m_modified; }

    void openTable();
    void closeTable();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void navigate(Navigator::Button b);
    // Finds what the search box holds; typing (with "Auto") says nothing when nothing is found.
    void lookUp(bool typing);
    void setNotFound(bool on);
    void showRecord();
    void syncGrid();
    void updateNavigator();
    void report(bool ok);
    bool confirmClose();

    bool m_modified = false;
    bool m_syncing = false;
    bool m_filling = false;
    bool m_notFound = false;
};

} // namespace fonaro
