/*
 * Shows the contact table for editing in two linked ways: three bound edit boxes for the current
 * record, and a grid backed by RegisterGridModel, both driven by ContactTable's signals. Navigator
 * clicks, box edits and grid edits all go through the table. The table's recordChanged and
 * stateChanged signals then lead back to showRecord, which refills the boxes, moves the grid's
 * current cell and enables the navigator buttons. m_filling and m_syncing keep those refreshes
 * from being taken as user input. m_modified is kept by the table's insert, edit and post signals
 * and decides whether closing asks to save.
 */
#include "Form3.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

namespace fonaro {

// ---- grid model ----------------------------------------------------------------------------

RegisterGridModel::RegisterGridModel(ContactTable* table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table) {
    // The grid's own model signals are relayed from the table's rows model, so the view sees
    // resets and appended blocks as they happen.
    ContactQueryModel* rows = table->rows();
    connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
        // Recorded at each reset so stateChanged can tell when the extra insert row appears or
        // goes away.
        m_hadVirtual = virtualRow() >= 0;
        endResetModel();
    });
    // Rows are only ever appended, after the row being inserted.
    connect(rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // Appended rows land after the insert row, so their grid numbers move down by one:
                // rows 50 to 99 arriving while a record is inserted at 3 are announced as 51 to
                // 100.
                const int shift = virtualRow() >= 0 ? 1 : 0;
                beginInsertRows({}, first + shift, last + shift);
            });
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(table, &ContactTable::stateChanged, this, [this] {
        const bool hasVirtual = virtualRow() >= 0;
        // Entering or leaving Insert adds or removes a grid row, which needs a reset. Any other
        // state change can alter whether a row shows typed or stored values, so all three columns
        // of every row are refreshed.
        if (hasVirtual != m_hadVirtual) {
            beginResetModel();
            m_hadVirtual = hasVirtual;
            endResetModel();
        } else if (rowCount() > 0) {
            emit dataChanged(index(0, 0), index(rowCount() - 1, 2));
        }
    });
    connect(table, &ContactTable::recordChanged, this, [this] {
        // Only the current record's row is refreshed, and nothing happens when the table has no
        // current row inside the grid.
        const int r = viewRowOfCurrent();
        if (r >= 0 && r < rowCount())
            emit dataChanged(index(r, 0), index(r, 2));
    });
}

int RegisterGridModel::virtualRow() const {
    // While inserting, the new record sits at the current record's place, or at row 0 when recNo
    // is negative; -1 means there is no insert row.
    return m_table->state() == ContactTable::Insert ? std::max(m_table->recNo(), 0) : -1;
}

int RegisterGridModel::viewRowOfCurrent() const {
    // recNo is used as the grid row directly: while inserting with a non-negative recNo it equals
    // virtualRow, and otherwise grid rows and table rows coincide.
    return m_table->recNo();
}

// Maps a grid row back to the table: with the insert row at 2, grid row 1 gives 1, grid row 2
// gives -1 and grid row 3 gives 2.
int RegisterGridModel::tableRow(int viewRow) const {
    const int v = virtualRow();
    if (v < 0)
        return viewRow;
    if (viewRow == v)
        return -1;
    return viewRow > v ? viewRow - 1 : viewRow;
}

int RegisterGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // One more than the stored rows while a record is being inserted.
    return m_table->rows()->rowCount() + (virtualRow() >= 0 ? 1 : 0);
}

int RegisterGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant RegisterGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // The insert row and the record under edit show the table's current values, which hold
        // what has been typed but not posted; every other row shows what is stored.
        const int src = tableRow(index.row());
        if (src < 0 || (m_table->state() == ContactTable::Edit && src == m_table->recNo()))
            return m_table->current().field(index.column());
        return m_table->rows()->row(src).field(index.column());
    }
    if (role == Qt::TextAlignmentRole)
        return int((index.column() == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    return {};
}

QVariant RegisterGridModel::headerData(int section, Qt::Orientation o, int role) const {
    // Column titles are taken from the rows model.
    return m_table->rows()->headerData(section, o, role);
}

Qt::ItemFlags RegisterGridModel::flags(const QModelIndex& index) const {
    // Every cell is editable; an edit reaches the table through setData.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool RegisterGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const int src = tableRow(index.row());
    // Editing a stored row first makes it the table's current record; if the table refuses the
    // move, the edit is dropped.
    if (src >= 0 && src != m_table->recNo() && !m_table->moveTo(src))
        return false;
    const QString text = value.toString();
    // Unchanged text returns true without calling setField, so leaving an editor without changing
    // anything does not reach the table.
    if (text == m_table->current().field(index.column()))
        return true;
    return m_table->setField(index.column(), text);
}

bool RegisterGridModel::canFetchMore(const QModelIndex& parent) const {
    // The rows model reads in blocks; the grid asks for more as it scrolls, and the request is
    // passed on.
    return !parent.isValid() && m_table->rows()->canFetchMore();
}

void RegisterGridModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid())
        m_table->rows()->fetchMore();
}

namespace {

// Cell editor of the grid: upper case, cut to the field's size.
class UpperDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // Only line editors are limited, to the size of the column's field.
        if (auto e = qobject_cast<QLineEdit*>(w))
            makeUpperCase(e, ContactTable::kFieldSize[index.column()]);
        return w;
    }
};

} // namespace

// ---- window ---------------------------------------------------------------------------------

Form3::Form3() {
    setObjectName("Form3");
    setWindowTitle("Cadastro:");
    setWindowIcon(fonaroIcon("cadastro"));
    // No title-bar buttons: the window closes through its own button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    // The fixed size fits the absolute geometry every child gets below.
    setFixedSize(489, 330);

    Table1 = new ContactTable(this);

    // Each of these ten buttons is enabled or disabled by updateNavigator.
    DBNavigator1 = new Navigator({Navigator::First, Navigator::Prior, Navigator::Next, Navigator::Last,
                                  Navigator::Insert, Navigator::Delete, Navigator::Edit, Navigator::Post,
                                  Navigator::Cancel, Navigator::Refresh},
                                 this);
    DBNavigator1->setGeometry(8, 8, 250, 25);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setToolTip("Digite o nome neste campo para poder pesquisar");
    // The search box takes names, so it is limited to the name field's size.
    makeUpperCase(Edit1, ContactTable::kFieldSize[0]);
    Edit1->setGeometry(264, 9, 110, 23);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setToolTip("Pesquisar");
    SpeedButton1->setIcon(fonaroIcon("pesquisa"));
    SpeedButton1->setGeometry(376, 8, 25, 25);
    Auto = new QCheckBox("Auto", this);
    Auto->setObjectName("Auto");
    Auto->setToolTip("Pesquisar automaticamente");
    Auto->setGeometry(406, 11, 50, 19);
    Auto->setStyleSheet("QCheckBox { color: white; }");
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName("SpeedButton2");
    SpeedButton2->setToolTip("Fechar");
    SpeedButton2->setIcon(fonaroIcon("fechar"));
    SpeedButton2->setGeometry(460, 8, 25, 25);

    auto label = [this](const QString& text, int x, int y) {
        auto l = new QLabel(text, this);
        l->setStyleSheet("QLabel { color: white; font-weight: bold; }");
        l->move(x, y);
        return l;
    };
    auto edit = [this](const char* name, int col, QRect geo) {
        auto e = new QLineEdit(this);
        e->setObjectName(name);
        makeUpperCase(e, ContactTable::kFieldSize[col]);
        e->setGeometry(geo);
        // Only text typed by the user is sent to the table, as one setField per change on that
        // column. m_filling skips changes made while showRecord refills the boxes, and a refused
        // change shows the table's error.
        connect(e, &QLineEdit::textEdited, this, [this, col](const QString& text) {
            if (m_filling)
                return;
            if (!Table1->setField(col, text))
                report(false);
        });
        return e;
    };
    label("Nome:", 8, 42);
    EditNome = edit("EditNome", 0, QRect(8, 60, 260, 23));
    label(QString::fromUtf8("Número:"), 276, 42);
    EditNumero = edit("EditNumero", 1, QRect(276, 60, 130, 23));
    label("DDD:", 414, 42);
    EditDdd = edit("EditDdd", 2, QRect(414, 60, 67, 23));

    // The focus colour of the edits is aqua; white otherwise.
    for (QLineEdit* e : {EditNome, EditNumero, EditDdd, Edit1})
        useFocusColours(e, QColor(0, 255, 255), Qt::white);

    gridModel = new RegisterGridModel(Table1, this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setModel(gridModel);
    DBGrid1->setItemDelegate(new UpperDelegate(DBGrid1));
    DBGrid1->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setFixedWidth(12);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(0, 229);
    DBGrid1->setColumnWidth(1, 138);
    DBGrid1->setGeometry(8, 92, 473, 230);

    connect(DBNavigator1, &Navigator::clicked, this, &Form3::navigate);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { lookUp(false); });
    connect(Auto, &QCheckBox::clicked, this, [this] { lookUp(false); });
    // With Auto checked, each change searches again quietly; without it, the red not-found colour
    // is dropped as soon as the text changes.
    connect(Edit1, &QLineEdit::textChanged, this, [this] {
        if (Auto->isChecked())
            lookUp(true);
        else if (m_notFound)
            setNotFound(false);
    });
    connect(SpeedButton2, &QToolButton::clicked, this, &QWidget::close);

    // Starting an insert counts as an unsaved change and puts the cursor in the name box.
    connect(Table1, &ContactTable::beforeInsert, this, [this] {
        m_modified = true;
        EditNome->setFocus();
    });
    connect(Table1, &ContactTable::afterEdit, this, [this] { m_modified = true; });
    connect(Table1, &ContactTable::afterPost, this, [this] { m_modified = false; });
    // Both signals refresh the boxes, the grid's current cell and the navigator.
    connect(Table1, &ContactTable::recordChanged, this, &Form3::showRecord);
    connect(Table1, &ContactTable::stateChanged, this, &Form3::showRecord);
    // A reset drops the grid's current index, so it is put back on the table's record.
    connect(gridModel, &QAbstractItemModel::modelReset, this, &Form3::syncGrid);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                // m_syncing ignores the changes syncGrid makes itself; without it, each resync
                // would try to move the table again.
                if (m_syncing || !cur.isValid())
                    return;
                const int src = gridModel->tableRow(cur.row());
                // The insert row and the record that is already current need no move.
                if (src < 0 || src == Table1->recNo())
                    return;
                if (!Table1->moveTo(src))
                    report(false);
                // Resyncing afterwards puts the grid on the row the table really holds, also when
                // the move failed.
                syncGrid();
            });

    openTable();
}

void Form3::openTable() {
    // A failed open shows the table's error; either way, nothing counts as pending afterwards.
    if (!Table1->open())
        report(false);
    m_modified = false;
}

void Form3::closeTable() {
    Table1->close();
    m_modified = false;
}

void Form3::report(bool ok) {
    // Stays quiet when the table failed without an error text, so callers can pass any result.
    if (!ok && !Table1->lastError().isEmpty())
        showMessage(this, Table1->lastError());
}

void Form3::showRecord() {
    const Contact c = Table1->current();
    m_filling = true;
    const QString values[3] = {c.nome, c.numero, c.ddd};
    QLineEdit* edits[3] = {EditNome, EditNumero, EditDdd};
    for (int i = 0; i < 3; ++i) {
        // Boxes whose text already matches are left alone, which keeps the cursor of the box being
        // typed in. The others keep their cursor, clamped to the new length: a cursor at 8 over
        // "ANA" goes to 3.
        if (edits[i]->text() != values[i]) {
            const int cursor = edits[i]->cursorPosition();
            edits[i]->setText(values[i]);
            edits[i]->setCursorPosition(std::min(cursor, int(values[i].size())));
        }
        // A closed table leaves nothing to edit.
        edits[i]->setEnabled(Table1->isOpen());
    }
    m_filling = false;
    syncGrid();
    updateNavigator();
}

void Form3::syncGrid() {
    const int row = gridModel->viewRowOfCurrent();
    if (row < 0 || row >= gridModel->rowCount())
        return;
    // Keeps the column of the current cell, and uses the name column when there is none.
    const int col = std::max(DBGrid1->currentIndex().column(), 0);
    if (DBGrid1->currentIndex().row() == row && DBGrid1->currentIndex().isValid())
        return;
    // Guarded so that currentRowChanged does not move the table in return.
    m_syncing = true;
    DBGrid1->setCurrentIndex(gridModel->index(row, col));
    DBGrid1->scrollTo(gridModel->index(row, col));
    m_syncing = false;
}

void Form3::updateNavigator() {
    const bool open = Table1->isOpen();
    const bool editing = Table1->editing();
    const bool empty = Table1->isEmpty();
    // Moving and starting an edit are only offered when the table is open and no edit is pending;
    // Post and Cancel are only offered while one is.
    const bool browse = open && !editing;
    DBNavigator1->setButtonEnabled(Navigator::First, browse && !Table1->atFirst());
    DBNavigator1->setButtonEnabled(Navigator::Prior, browse && !Table1->atFirst());
    DBNavigator1->setButtonEnabled(Navigator::Next, browse && !Table1->atLast());
    DBNavigator1->setButtonEnabled(Navigator::Last, browse && !Table1->atLast());
    DBNavigator1->setButtonEnabled(Navigator::Insert, open);
    DBNavigator1->setButtonEnabled(Navigator::Delete, open && !empty);
    DBNavigator1->setButtonEnabled(Navigator::Edit, browse && !empty);
    DBNavigator1->setButtonEnabled(Navigator::Post, editing);
    DBNavigator1->setButtonEnabled(Navigator::Cancel, editing);
    DBNavigator1->setButtonEnabled(Navigator::Refresh, open);
}

void Form3::navigate(Navigator::Button b) {
    bool ok = true;
    switch (b) {
    case Navigator::First:
        ok = Table1->first();
        break;
    case Navigator::Prior:
        ok = Table1->prior();
        break;
    case Navigator::Next:
        ok = Table1->next();
        break;
    case Navigator::Last:
        ok = Table1->last();
        break;
    case Navigator::Insert:
        ok = Table1->insert();
        break;
    case Navigator::Delete:
        // Deleting needs a Yes; any other answer returns without touching the table.
        if (ask(this, "Excluir registro?", QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        ok = Table1->remove();
        break;
    case Navigator::Edit:
        ok = Table1->edit();
        break;
    case Navigator::Post:
        ok = Table1->post();
        break;
    case Navigator::Cancel:
        Table1->cancel();
        // Nothing is left to save once the edit is dropped.
        m_modified = false;
        break;
    case Navigator::Refresh:
        ok = Table1->refresh();
        break;
    default:
        return;
    }
    // Refreshed here as well as through the table's signals, so boxes and buttons show the outcome
    // even when the action failed.
    report(ok);
    showRecord();
}

void Form3::lookUp(bool typing) {
    const QString typed = Edit1->text();
    // When findTyped finds no match, a non-empty lastError marks a failure rather than a miss.
    if (Table1->findTyped(typed)) {
        setNotFound(false);
        return;
    }
    if (!Table1->lastError().isEmpty()) {
        report(false);
        return;
    }
    // Nothing begins with the text: said by the box's colour while typing with "Auto", and in
    // words when the search was asked for.
    setNotFound(!typed.isEmpty());
    if (!typing)
        showMessage(this, QString::fromUtf8("Nenhum nome da lista começa com \"%1\".").arg(typed));
}

void Form3::setNotFound(bool on) {
    m_notFound = on;
    // The dynamic property lets style rules pick out the box; the red text is set directly and is
    // cleared with an empty style sheet.
    Edit1->setProperty("naoEncontrado", on);
    Edit1->setStyleSheet(on ? "QLineEdit { color: rgb(180, 0, 0); }" : QString());
}

bool Form3::confirmClose() {
    // With nothing pending, the window closes without asking.
    if (!m_modified)
        return true;
    const auto answer = ask(this,
                            QString::fromUtf8("Existem alterações que não foram salvas...\n"
                                              "Deseja salva-las antes de fechar o cadastro?"),
                            QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        // A record the engine refuses (a name already in the list) keeps the window open with
        // everything typed, and the engine's reason.
        if (!Table1->post()) {
            report(false);
            return false;
        }
    } else {
        // Answering No drops the pending insert or edit before closing.
        Table1->cancel();
    }
    m_modified = false;
    return true;
}

void Form3::closeEvent(QCloseEvent* e) {
    // A refused save ignores the event, so the window stays open with its typed values.
    if (confirmClose()) {
        e->accept();
        return;
    }
    e->ignore();
}

void Form3::reject() {
    // Escape and other rejects go through close, so they also pass the save question instead of
    // only hiding the dialog.
    close();
}

} // namespace fonaro
