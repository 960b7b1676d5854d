/*
 * Shows the rows of one prepared SQL statement as a three-column table that fills lazily.
 * setStatement resets everything, runs the statement forward-only and reads a first block;
 * fetchMore, fetchUpTo and fetchAll read further blocks through readRows, and announce then makes
 * them visible by advancing m_shown. Each row's three texts lie back to back as UTF-8 in one
 * shared byte array, located by a RowRef holding the offset and three lengths. m_query stays set
 * only while rows remain, so canFetchMore turns false once the statement has ended or failed.
 */
#include "ContactQueryModel.h"

#include <QFont>
#include <QSqlError>

namespace fonaro {

ContactQueryModel::ContactQueryModel(QObject* parent)
    : QAbstractTableModel(parent), m_titles{"Nome:", QString::fromUtf8("Número:"), "DDD:"} {}

ContactQueryModel::~ContactQueryModel() = default;

void ContactQueryModel::setTitles(const QStringList& titles) {
    m_titles = titles;
    // Only columns 0 to 2 exist, so that range is signalled whatever the length of titles; titles
    // past the third are never shown and missing ones show empty.
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

bool ContactQueryModel::setStatement(const Statement& st, const QString& connection) {
    beginResetModel();
    m_query.reset();
    m_rows.clear();
    m_blob.clear();
    m_statement = st;
    m_error.clear();
    m_active = false;
    auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(connection, false));
    q->setForwardOnly(true);
    bool ok = q->prepare(st.sql);
    if (ok) {
        for (const QVariant& v : st.binds)
            q->addBindValue(v);
        clearVectorUpperState();
        ok = q->exec();
    }
    if (!ok) {
        m_error = Database::errorText(q->lastError());
    } else {
        m_query = std::move(q);
        m_active = true;
        readRows(kBlock);
    }
    // m_shown is set directly rather than through announce, since the reset already makes views
    // read the count afresh; after a failure it is zero.
    m_shown = int(m_rows.size());
    endResetModel();
    return ok;
}

void ContactQueryModel::close() {
    beginResetModel();
    m_query.reset();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_blob = QByteArray();
    m_active = false;
    m_shown = 0;
    endResetModel();
}

int ContactQueryModel::readRows(int max) {
    int n = 0;
    clearVectorUpperState();
    while (m_query && n < max) {
        if (!m_query->next()) {
            if (m_query->lastError().isValid())
                m_error = Database::errorText(m_query->lastError());
            m_query.reset(); // the statement ends here and releases the database
            break;
        }
        RowRef ref;
        ref.off = m_blob.size();
        for (int c = 0; c < 3; ++c) {
            QByteArray u = m_query->value(c).toString().toUtf8();
            // Each length is kept in 16 bits, so a field longer than 65535 bytes is cut to that
            // size.
            if (u.size() > 0xFFFF)
                u.truncate(0xFFFF);
            ref.len[c] = quint16(u.size());
            m_blob.append(u);
        }
        m_rows.push_back(ref);
        ++n;
    }
    return n;
}

int ContactQueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

int ContactQueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

Contact ContactQueryModel::row(int r) const {
    Contact c;
    if (r < 0 || r >= m_shown)
        return c;
    const RowRef& ref = m_rows[size_t(r)];
    const char* p = m_blob.constData() + ref.off;
    c.nome = QString::fromUtf8(p, ref.len[0]);
    p += ref.len[0];
    c.numero = QString::fromUtf8(p, ref.len[1]);
    p += ref.len[1];
    c.ddd = QString::fromUtf8(p, ref.len[2]);
    return c;
}

QVariant ContactQueryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        const RowRef& ref = m_rows[size_t(index.row())];
        qint64 off = ref.off;
        // The column's text starts after the lengths of the columns before it: with lengths 5, 9
        // and 2 at offset 100, column 2 starts at 114.
        for (int c = 0; c < index.column(); ++c)
            off += ref.len[c];
        return QString::fromUtf8(m_blob.constData() + off, ref.len[index.column()]);
    }
    if (role == Qt::TextAlignmentRole)
        return int((index.column() == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    return {};
}

QVariant ContactQueryModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Vertical) // the grid's row indicator column carries no numbers
        return {};
    if (section < 0 || section >= 3)
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole)
        return m_titles.value(section);
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

bool ContactQueryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_query;
}

void ContactQueryModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !m_query)
        return;
    announce(readRows(kBlock));
}

void ContactQueryModel::announce(int n) {
    // Rows are read first and shown after, so the view never sees a half-read block.
    if (n <= 0)
        return;
    beginInsertRows({}, m_shown, m_shown + n - 1);
    m_shown += n;
    endInsertRows();
}

bool ContactQueryModel::fetchUpTo(int r) {
    while (r >= m_shown && m_query)
        announce(readRows(std::max(kBlock, r + 1 - m_shown)));
    return r < m_shown;
}

void ContactQueryModel::fetchAll() {
    // Reads in large chunks until the statement ends, each chunk announced as its own insertion.
    while (m_query)
        announce(readRows(65536));
}

} // namespace fonaro
