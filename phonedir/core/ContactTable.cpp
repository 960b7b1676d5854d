/*
 * Keeps a browse-and-edit cursor over the whole contact table, on top of a ContactQueryModel that
 * reads rows in list order as they are needed. Moves and finds first call checkBrowseMode, which
 * posts or drops a pending edit, then work out a row number and read rows up to it. Typed values
 * live in m_buffer until post writes them with one SQL statement and reloads the model at the
 * posted name. positionOf turns a name into its row by counting the rows that sort before it.
 */
#include "ContactTable.h"

#include <QSqlError>
#include <QSqlQuery>

namespace fonaro {

ContactTable::ContactTable(QObject* parent) : QObject(parent), m_rows(new ContactQueryModel(this)) {}

bool ContactTable::fail(const QString& e) {
    m_error = e;
    return false;
}

// stateChanged fires only on a real change, so callers can set the state without checking it
// first.
void ContactTable::setState(State s) {
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

bool ContactTable::open() {
    m_error.clear();
    m_touched = false;
    if (!m_rows->setStatement(wholeTableStatement())) {
        setState(Inactive);
        return fail(m_rows->lastError());
    }
    // Only the first block has been read here, so rowCount is at most kBlock; the cursor starts on
    // row 0, or on -1 for an empty table.
    m_rec = m_rows->rowCount() > 0 ? 0 : -1;
    setState(Browse);
    emit reloaded();
    emit recordChanged();
    return true;
}

void ContactTable::close() {
    m_rows->close();
    m_rec = -1;
    m_touched = false;
    m_buffer = {};
    setState(Inactive);
    emit reloaded();
    emit recordChanged();
}

bool ContactTable::atLast() const {
    // Both tests are needed because rows come in blocks: with 300 rows and blocks of 256, row 255
    // is the last row read, but the statement has not reached its end.
    return m_rec >= m_rows->rowCount() - 1 && m_rows->atEnd();
}

Contact ContactTable::current() const {
    return editing() ? m_buffer : m_rows->row(m_rec);
}

bool ContactTable::checkBrowseMode() {
    if (!editing())
        return true;
    // A typed record is posted and that result is returned, so a failed post stops the move and
    // keeps the typed values; an untouched record is dropped.
    if (m_touched)
        return post();
    cancel();
    return true;
}

bool ContactTable::moveTo(int row) {
    m_error.clear();
    if (!isOpen())
        return fail("A tabela está fechada.");
    if (!checkBrowseMode())
        return false;
    if (row < 0)
        row = 0;
    // Reading on first lets a jump go past the blocks read so far; the row is then clamped, so
    // moveTo(500) on 100 rows lands on 99, and an empty table gives -1.
    m_rows->fetchUpTo(row);
    const int count = m_rows->rowCount();
    const int target = count == 0 ? -1 : std::min(row, count - 1);
    if (target != m_rec) {
        m_rec = target;
        emit recordChanged();
    }
    return true;
}

bool ContactTable::first() {
    return moveTo(0);
}

bool ContactTable::prior() {
    // The edit is settled before m_rec is read, because a post reloads and may put the record at a
    // new place in the list; the step is taken from there. At row 0, moveTo(-1) stays on 0.
    if (!checkBrowseMode())
        return false;
    return moveTo(m_rec - 1);
}

bool ContactTable::next() {
    if (!checkBrowseMode())
        return false;
    return moveTo(m_rec + 1);
}

bool ContactTable::last() {
    if (!isOpen())
        return fail("A tabela está fechada.");
    if (!checkBrowseMode())
        return false;
    // Every row is read so that the last one is known; on an empty table moveTo(-1) leaves the
    // cursor at -1.
    m_rows->fetchAll();
    return moveTo(m_rows->rowCount() - 1);
}

bool ContactTable::insert() {
    if (!isOpen())
        return fail("A tabela está fechada.");
    if (!checkBrowseMode())
        return false;
    emit beforeInsert();
    m_buffer = {};
    m_origKey.clear();
    m_touched = false;
    // On an empty table the new record stands at row 0.
    if (m_rec < 0)
        m_rec = 0;
    setState(Insert);
    emit recordChanged();
    return true;
}

bool ContactTable::edit() {
    if (!isOpen())
        return fail("A tabela está fechada.");
    if (editing())
        return true;
    // An empty table has no record to edit, so a new record is started instead.
    if (isEmpty())
        return insert();
    m_buffer = m_rows->row(m_rec);
    // The stored name is kept because the typed values may change the name, and the update finds
    // the row by it.
    m_origKey = m_buffer.nome;
    m_touched = false;
    setState(Edit);
    emit afterEdit();
    return true;
}

bool ContactTable::setField(int col, const QString& value) {
    if (col < 0 || col > 2 || !isOpen())
        return false;
    if (!editing() && !edit())
        return false;
    // E.g. a 40-character number keeps its first 30 characters, upper-cased.
    m_buffer.setField(col, value.toUpper().left(kFieldSize[col]));
    m_touched = true;
    emit recordChanged();
    return true;
}

bool ContactTable::post() {
    m_error.clear();
    if (!editing())
        return true;
    QSqlQuery q(Database::connection());
    // A field left blank is stored as an empty text, never as a missing value, so that every
    // search (an empty one above all) finds the contact.
    auto text = [](const QString& s) { return s.isNull() ? QString("") : s; };
    if (m_state == Insert) {
        q.prepare("insert into dados (Nome, Numero, Ddd, Chave) values (?, ?, ?, ?)");
    } else {
        q.prepare("update dados set Nome = ?, Numero = ?, Ddd = ?, Chave = ? where Nome = ?");
    }
    q.addBindValue(text(m_buffer.nome));
    q.addBindValue(text(m_buffer.numero));
    q.addBindValue(text(m_buffer.ddd));
    q.addBindValue(sortKey(text(m_buffer.nome)));
    // The fifth bind is for the where clause and is added only on update.
    if (m_state == Edit)
        q.addBindValue(m_origKey);
    if (!q.exec())
        return fail(Database::isDuplicateKey(q.lastError()) ? Database::duplicateNameText(m_buffer.nome)
                                                            : Database::errorText(q.lastError()));
    // An update that matched no row means the stored name is gone; the edit stays open.
    if (m_state == Edit && q.numRowsAffected() == 0)
        return fail("O registro não existe mais na tabela.");
    const QString key = m_buffer.nome;
    m_touched = false;
    // Browse is set before the reload so that current() reads the stored rows, not the buffer.
    setState(Browse);
    reloadAt(key, m_rec);
    emit afterPost();
    return true;
}

void ContactTable::cancel() {
    if (!editing())
        return;
    m_touched = false;
    m_buffer = {};
    // A cancelled insert on an empty table left m_rec at 0 with no rows, so it falls back to -1.
    if (m_rec >= m_rows->rowCount())
        m_rec = m_rows->rowCount() - 1;
    setState(Browse);
    emit recordChanged();
}

bool ContactTable::remove() {
    m_error.clear();
    if (m_state == Insert) {
        cancel();
        return true;
    }
    // An edit in progress is dropped, not posted, before the delete.
    cancel();
    if (!isOpen() || isEmpty() || m_rec < 0)
        return fail("Não há registro para apagar.");
    const QString key = m_rows->row(m_rec).nome;
    QSqlQuery q(Database::connection());
    q.prepare("delete from dados where Nome = ?");
    q.addBindValue(key);
    if (!q.exec())
        return fail(Database::errorText(q.lastError()));
    const int row = m_rec;
    if (!m_rows->setStatement(wholeTableStatement()))
        return fail(m_rows->lastError());
    // The statement is run again and read up to the old row: deleting the last of 10 rows, at row
    // 9, leaves the cursor on row 8.
    m_rows->fetchUpTo(row);
    m_rec = m_rows->rowCount() == 0 ? -1 : std::min(row, m_rows->rowCount() - 1);
    emit reloaded();
    emit recordChanged();
    return true;
}

bool ContactTable::refresh() {
    if (!isOpen())
        return open();
    if (!checkBrowseMode())
        return false;
    return reloadAt(m_rows->row(m_rec).nome, m_rec);
}

int ContactTable::positionOf(const QString& key, bool* exists) {
    // Rows before it in list order: (Chave, Nome) below the name's own pair.
    QSqlQuery q(Database::connection());
    // The row-value comparison follows the listing's order by Chave, Nome, so the count is the row
    // the name has, or would have, in the whole-table listing; the second column tells whether the
    // name is stored.
    q.prepare("select (select count(*) from dados where (Chave, Nome) < (?, ?)), "
              "exists (select 1 from dados where Nome = ?)");
    q.addBindValue(sortKey(key));
    q.addBindValue(key);
    q.addBindValue(key);
    clearVectorUpperState();
    // On failure, -1 comes back, *exists is false and m_error holds the engine's text.
    if (!q.exec() || !q.next()) {
        m_error = Database::errorText(q.lastError());
        if (exists)
            *exists = false;
        return -1;
    }
    if (exists)
        *exists = q.value(1).toBool();
    return q.value(0).toInt();
}

bool ContactTable::reloadAt(const QString& key, int fallbackRow) {
    int pos = positionOf(key, nullptr);
    if (pos < 0)
        pos = fallbackRow;
    if (!m_rows->setStatement(wholeTableStatement())) {
        emit reloaded();
        return fail(m_rows->lastError());
    }
    // The listing is read up to pos, and pos is clamped to the rows present.
    m_rows->fetchUpTo(std::max(pos, 0));
    const int count = m_rows->rowCount();
    m_rec = count == 0 ? -1 : std::clamp(pos, 0, count - 1);
    emit reloaded();
    emit recordChanged();
    return true;
}

bool ContactTable::findKey(const QString& nome) {
    m_error.clear();
    if (!isOpen())
        return fail("A tabela está fechada.");
    if (!checkBrowseMode())
        return false;
    bool exists = false;
    const int pos = positionOf(nome, &exists);
    // A name that is not stored leaves the cursor where it was.
    if (!exists || pos < 0)
        return false;
    return moveTo(pos);
}

bool ContactTable::findTyped(const QString& typed) {
    m_error.clear();
    if (!isOpen())
        return fail("A tabela está fechada.");
    if (!checkBrowseMode())
        return false;
    bool exists = false;
    int pos = positionOf(typed, &exists);
    if (!exists || pos < 0) {
        const QString key = sortKey(typed);
        QSqlQuery q(Database::connection());
        // The first name in list order whose key begins with the typed key: "jo" gives the key
        // "jo", which matches "JOÃO" through its key "joao".
        q.prepare("select Nome from dados where Chave >= ? and Chave < ? order by Chave, Nome limit 1");
        q.addBindValue(key);
        q.addBindValue(keyPrefixUpperBound(key));
        if (!q.exec()) {
            m_error = Database::errorText(q.lastError());
            return false;
        }
        if (!q.next())
            return false;
        const QString nome = q.value(0).toString();
        // The statement is finished before positionOf runs another query on the same connection.
        q.finish();
        pos = positionOf(nome, &exists);
        if (!exists || pos < 0)
            return false;
    }
    return moveTo(pos);
}

} // namespace fonaro
