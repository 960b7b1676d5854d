#pragma once
// The whole contact table as an editable record set with a current record, the way the
// register window works on it: browse, edit, insert, post, cancel, delete, find by key.
// Moving off a record that is being edited posts it first (or drops it when nothing
// was typed); a failed post keeps the record and its typed values.
#include "ContactQueryModel.h"

#include <QObject>

namespace fonaro {

class ContactTable : public QObject {
    Q_OBJECT
public:
    enum State { Inactive, Browse, Edit, Insert };
    static constexpr int kFieldSize[3] = {255, 30, 10};

    explicit ContactTable(QObject* parent = nullptr);

    bool open();
    // Closes the table; a record being edited is dropped.
    void close();
    bool isOpen() const { return m_state != Inactive; }
    State state() const { return m_state; }
    bool editing() const { return m_state == Edit || m_state == Insert; }

    // The stored rows in key order, read as they are needed.
    ContactQueryModel* rows() const { return m_rows; }
    // The current row of rows(); in Insert, the row the new record stands before. -1 when empty.
    int recNo() const { return m_rec; }
    bool isEmpty() const { return m_rows->rowCount() == 0; }
    bool atFirst() const { return m_rec <= 0; }
    bool atLast() const;

    // The current record as shown: the typed values while editing.
    Contact current() const;
    // True when a field was typed since the record entered editing.
    bool touched() const { return m_touched; }

    // Sets a field of the current record (upper case, cut to the field's size); a record in
    // browse state enters editing first.
    bool setField(int col, const QString& value);

    bool first();
    bool prior();
    bool next();
    bool last();
    bool moveTo(int row);
    bool insert();
    bool edit();
    bool post();
    void cancel();
    bool remove();
    bool refresh();
    // Exact search on the key; the current record stays when no record has the name.
    bool findKey(const QString& nome);
    // What the register window's search box does with what was typed: the contact of that
    // exact name, else the first in list order whose name begins with it (accents and case
    // aside). False, the current record staying, when no name begins so.
    bool findTyped(const QString& typed);

    QString lastError() const { return m_error; }

signals:
    void recordChanged();
    void stateChanged();
    void reloaded();
    void beforeInsert();
    void afterEdit();
    void afterPost();

private:
    bool checkBrowseMode();
    bool reloadAt(const QString& key, int fallbackRow);
    int positionOf(const QString& key, bool* exists);
    void setState(State s);
    bool fail(const QString& e);

    ContactQueryModel* m_rows;
    State m_state = Inactive;
    int m_rec = -1;
    Contact m_buffer;
    QString m_origKey;
    bool m_touched = false;
    QString m_error;
};

} // namespace fonaro
