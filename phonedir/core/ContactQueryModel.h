#pragma once
// The rows of one statement on the contact table, fetched as the grid needs them:
// the first block when the statement runs, the next ones as the view scrolls to them.
// Rows already read are kept packed (UTF-8 in one buffer), so a long list that is
// scrolled to its end costs tens of bytes per row.
#include "FonaroDb.h"

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <memory>
#include <vector>

namespace fonaro {

struct Contact {
    QString nome, numero, ddd;
    QString field(int col) const { return col == 0 ? nome : col == 1 ? numero : ddd; }
    void setField(int col, const QString& v) { (col == 0 ? nome : col == 1 ? numero : ddd) = v; }
    bool operator==(const Contact& o) const = default;
};

class ContactQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kBlock = 256;

    explicit ContactQueryModel(QObject* parent = nullptr);
    ~ContactQueryModel() override;

    // Runs the statement on the connection and reads its first block. On failure the model is
    // empty and lastError() holds the engine's text.
    bool setStatement(const Statement& st, const QString& connection = kConnection);
    // Drops the rows and ends the statement, so that nothing holds the database.
    void close();
    bool isActive() const { return m_active; }
    const Statement& statement() const { return m_statement; }
    QString lastError() const { return m_error; }

    // Column titles; the list and register windows use "Nome:", "Número:", "DDD:".
    void setTitles(const QStringList& titles);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

    Contact row(int r) const;
    // Reads on until row r is present (or the rows end); true when it is.
    bool fetchUpTo(int r);
    void fetchAll();
    bool atEnd() const { return !m_query; }

private:
    int readRows(int max);
    void announce(int n);

    struct RowRef {
        qint64 off;
        quint16 len[3];
    };
    Statement m_statement;
    std::unique_ptr<QSqlQuery> m_query;
    QByteArray m_blob;
    std::vector<RowRef> m_rows;
    QStringList m_titles;
    QString m_error;
    int m_shown = 0;
    bool m_active = false;
};

} // namespace fonaro
