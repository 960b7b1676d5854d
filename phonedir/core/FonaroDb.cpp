#include "FonaroDb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace fonaro {

QString Statement::literal() const {
    QString out;
    qsizetype next = 0;
    for (const QChar c : sql) {
        if (c == '?' && next < binds.size()) {
            const QVariant& v = binds[next++];
            out += v.isNull() ? QString("NULL") : "'" + v.toString().replace("'", "''") + "'";
        } else {
            out += c;
        }
    }
    return out;
}

void clearVectorUpperState() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

QString escapeLike(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

QString tabCaption(int tab) {
    if (tab == 0)
        return "+";
    if (tab == 1)
        return QString::fromUtf8("Nº");
    return QString(QChar('A' + tab - 2));
}

// Every listing comes in key order, as the grid and the reports show it; the primary key
// carries the order, so the engine never sorts.
static const char kSelect[] = "select * from dados";
static const char kOrder[] = " order by nome";

Statement tabStatement(int tab) {
    if (tab <= 0 || tab >= kTabCount)
        return {QString(kSelect) + kOrder, {}};
    if (tab == 1) // names that begin with a digit: one key range
        return {QString(kSelect) + " where nome >= '0' and nome < ':'" + kOrder, {}};
    return {QString(kSelect) + " where nome LIKE ? ESCAPE '\\'" + kOrder, {tabCaption(tab) + "%"}};
}

Statement searchStatement(Field field, Match match, const QString& text) {
    const char* column = field == Field::Nome ? "nome" : field == Field::Numero ? "numero" : "ddd";
    const QString t = escapeLike(text);
    QString pattern;
    switch (match) {
    case Match::Contendo:
        pattern = "%" + t + "%";
        break;
    case Match::Iniciando:
        pattern = t + "%";
        break;
    case Match::Finalizando:
        pattern = "%" + t;
        break;
    }
    return {QString(kSelect) + " where " + column + " LIKE ? ESCAPE '\\'" + kOrder, {pattern}};
}

Statement wholeTableStatement() {
    return {QString(kSelect) + kOrder, {}};
}

bool Database::driverAvailable() {
    return QSqlDatabase::isDriverAvailable("QSQLITE");
}

static const char kSchema[] = "create table if not exists dados ("
                              "Nome varchar(255) not null collate nocase, "
                              "Numero varchar(30), "
                              "Ddd varchar(10), "
                              "primary key (Nome)) without rowid";

bool Database::open(const QString& path, QString* error) {
    close();
    QString err;
    QSqlDatabase db = openExtra(kConnection, path, false, &err);
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = err;
        return false;
    }
    QSqlQuery q(db);
    // A rollback journal keeps the database one file whenever no write is under way.
    if (!q.exec("pragma journal_mode=delete") || !q.exec(kSchema)) {
        if (error)
            *error = errorText(q.lastError());
        close();
        return false;
    }
    if (!isPhoneDirectory(db, error)) {
        close();
        return false;
    }
    return true;
}

void Database::close() {
    closeExtra(kConnection);
}

QSqlDatabase Database::connection() {
    return QSqlDatabase::database(kConnection, false);
}

QSqlDatabase Database::openExtra(const QString& name, const QString& path, bool readOnly, QString* error) {
    closeExtra(name);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    db.setConnectOptions(readOnly ? "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"
                                  : "QSQLITE_BUSY_TIMEOUT=5000");
    if (!db.open()) {
        if (error)
            *error = errorText(db.lastError());
        return db;
    }
    // The file may be anything: make the engine read it now so that a foreign file fails here.
    QSqlQuery q(db);
    if (!q.exec("select count(*) from sqlite_schema")) {
        if (error)
            *error = errorText(q.lastError());
        db.close();
    }
    return db;
}

void Database::closeExtra(const QString& name) {
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool Database::isPhoneDirectory(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    QStringList fields;
    if (q.exec("pragma table_info(dados)")) {
        while (q.next())
            fields << q.value(1).toString().toLower();
    }
    if (fields.size() < 3 || !fields.contains("nome") || !fields.contains("numero") ||
        !fields.contains("ddd")) {
        if (error)
            *error = q.lastError().isValid() ? errorText(q.lastError())
                                             : QString("O arquivo não contém a tabela de telefones (dados).");
        return false;
    }
    return true;
}

bool Database::integrityOk(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    if (!q.exec("pragma integrity_check")) {
        if (error)
            *error = errorText(q.lastError());
        return false;
    }
    QStringList report;
    while (q.next())
        report << q.value(0).toString();
    if (report == QStringList{"ok"})
        return true;
    if (error)
        *error = report.isEmpty() ? errorText(q.lastError()) : report.join('\n');
    return false;
}

QString Database::errorText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.text().trimmed();
    return t;
}

} // namespace fonaro
