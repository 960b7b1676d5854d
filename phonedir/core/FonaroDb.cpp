/*
 * Wraps the SQLite contact database behind Qt's SQL layer. It builds the listing statements (the
 * whole table, the key range of one tab, a LIKE search), each ordered by the sort key and then the
 * name; sortKey makes that key and the Chave column stores it. Database opens the named connection
 * and registers fonaro_chave so that SQL computes the same keys. It creates the dados table or
 * rebuilds it in one transaction, and checks that the file holds a phone directory. watch hooks in
 * progress and busy callbacks so a long statement can be stopped, and errorText turns engine
 * errors into messages.
 */
#include "FonaroDb.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <sqlite3.h>

namespace fonaro {

// Gives the SQL with each ? replaced by its bind in quotes, for showing: the bind o'k becomes
// 'o''k', a null bind becomes NULL, and a ? past the last bind stays as it is.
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
        // Each LIKE wildcard, and the backslash itself, gets a backslash to match ESCAPE '\' in
        // searchStatement: "50%" becomes "50\%".
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

QString sortKey(const QString& text) {
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    // Plain ASCII only needs lower case: "JOAO" gives "joao".
    if (ascii)
        return text.toLower();
    // Compatibility decomposition splits "Ã" into "A" and a combining tilde and "ª" into "a";
    // the marks are dropped. Letters without a decomposition (Ø, Æ, ß) stay as they are.
    const QString d = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(d.size());
    for (const QChar c : d) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
            cat == QChar::Mark_Enclosing)
            continue;
        out += c;
    }
    // E.g. "JOÃO" decomposes to J, O, A, a combining tilde and O; the tilde is dropped and the
    // result is "joao", the same key as "JOAO" has.
    return out.toLower();
}

QString keyPrefixUpperBound(const QString& key) {
    // Keys compare as UTF-8 bytes; no character encodes above U+10FFFF.
    return key + QString::fromUcs4(U"\U0010FFFF");
}

QString tabCaption(int tab) {
    if (tab == 0)
        return "+";
    if (tab == 1)
        return QString::fromUtf8("Nº");
    // Tab 2 is "A", tab 3 is "B", and so on, one letter per tab.
    return QString(QChar('A' + tab - 2));
}

// Every listing comes in list order (the sort key, then the name), as the grids and the
// reports show it; the index on (Chave, Nome, ...) carries the order, so the engine never sorts.
static const char kSelect[] = "select Nome, Numero, Ddd from dados";
static const char kOrder[] = " order by Chave, Nome";

Statement tabStatement(int tab) {
    // Tab 0, and any tab out of range, lists the whole table.
    if (tab <= 0 || tab >= kTabCount)
        return {QString(kSelect) + kOrder, {}};
    // A tab is one range of keys: names that begin with a digit, or with a letter, accented
    // or not ("ÂNGELA" is under "A").
    if (tab == 1)
        return {QString(kSelect) + " where Chave >= '0' and Chave < ':'" + kOrder, {}};
    // Keys are lower case, so tab 2 lists keys from "a" up to, but not including, "b".
    const QChar letter('a' + tab - 2);
    return {QString(kSelect) + " where Chave >= ? and Chave < ?" + kOrder,
            {QString(letter), QString(QChar(letter.unicode() + 1))}};
}

Statement searchStatement(Field field, Match match, const QString& text) {
    // Names are searched by their keys, so "joao" finds "JOÃO" and "JOAO".
    const char* column = field == Field::Nome ? "Chave" : field == Field::Numero ? "Numero" : "Ddd";
    // The text is folded like the keys and then escaped: with Iniciando, "Jo%" gives the pattern
    // "jo\%%".
    const QString t = escapeLike(sortKey(text));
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

// The contact table; Nome is the key. Chave is sortKey(Nome), written with every row.
static const char kCreateTable[] = "create table %1 ("
                                   "Nome varchar(255) not null collate nocase, "
                                   "Numero varchar(30) not null default '', "
                                   "Ddd varchar(10) not null default '', "
                                   "Chave varchar(255) not null default '', "
                                   "primary key (Nome)) without rowid";
// The list order with every column the grids show: listings, tabs and searches read this
// index alone, in order, and never look a row up in the table.
static const char kCreateIndex[] = "create index if not exists dados_lista on dados (Chave, Nome, Numero, Ddd)";

static sqlite3* handleOf(const QSqlDatabase& db) {
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    // The driver hands out the engine's handle as a QVariant of type "sqlite3*"; with any other
    // type the result is null, and the callers then do nothing.
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

static void chaveFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A null name gets an empty key, as the column's default is.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    } else {
        const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(argv[0]));
        const int bytes = sqlite3_value_bytes16(argv[0]);
        // The engine gives the length in bytes, so half of it is the count of UTF-16 units;
        // SQLITE_TRANSIENT has the engine copy the result, because key is freed on return.
        const QByteArray key = sortKey(QString::fromUtf16(text, bytes / 2)).toUtf8();
        sqlite3_result_text(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    }
    if (auto* rows = static_cast<RowCounter*>(sqlite3_user_data(ctx))) {
        ++rows->done;
        // The count grows on every call; the report runs on every 1024th call, at 1024, 2048 and
        // so on.
        if (rows->report && (rows->done & 1023) == 0)
            rows->report(rows->done, rows->total);
    }
}

bool Database::registerFunctions(const QSqlDatabase& db, RowCounter* rows) {
    sqlite3* h = handleOf(db);
    if (!h)
        return false;
    // With a counter, each call has an effect beyond its result, so the function is declared
    // deterministic only when there is no counter.
    const int flags = SQLITE_UTF16 | (rows ? 0 : SQLITE_DETERMINISTIC);
    return sqlite3_create_function_v2(h, "fonaro_chave", 1, flags, rows, chaveFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK;
}

static bool stopped(const StatementWatch* w) {
    return w->stop && w->stop->load(std::memory_order_relaxed);
}

static int watchStep(void* p) {
    auto* w = static_cast<StatementWatch*>(p);
    if (w->tick)
        w->tick();
    // Called every 4000 engine steps; a nonzero return makes the engine interrupt the statement,
    // and errorText reports that as "Operação cancelada.".
    return stopped(w) ? 1 : 0;
}

// Waits for a lock in 20 ms steps for up to 5 s, giving up at once when asked to stop.
static int watchBusy(void* p, int count) {
    // 250 waits of 20 ms make up the 5 s.
    if (stopped(static_cast<StatementWatch*>(p)) || count >= 250)
        return 0;
    QThread::msleep(20);
    return 1;
}

void Database::watch(const QSqlDatabase& db, StatementWatch* w) {
    sqlite3* h = handleOf(db);
    if (!h)
        return;
    if (w) {
        sqlite3_progress_handler(h, 4000, watchStep, w);
        sqlite3_busy_handler(h, watchBusy, w);
    } else {
        sqlite3_progress_handler(h, 0, nullptr, nullptr);
        // Without a watcher the progress hook is removed, and a plain 5 s busy timeout replaces
        // the busy handler.
        sqlite3_busy_timeout(h, 5000);
    }
}

static bool hasColumn(const QSqlDatabase& db, const QString& column) {
    QSqlQuery q(db);
    if (!q.exec("pragma table_info(dados)"))
        return false;
    while (q.next())
        if (q.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

static int userVersion(const QSqlDatabase& db) {
    QSqlQuery q(db);
    return q.exec("pragma user_version") && q.next() ? q.value(0).toInt() : 0;
}

bool Database::upgrade(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    auto fail = [&](const QSqlQuery& failed) {
        if (error)
            *error = errorText(failed.lastError());
        // The rollback runs on a new query so that an open transaction is not left holding the
        // write lock.
        QSqlQuery(db).exec("rollback");
        return false;
    };
    if (!q.exec("select count(*) from sqlite_schema where type = 'table' and name = 'dados'") || !q.next())
        return fail(q);
    const bool exists = q.value(0).toInt() > 0;
    // Frees the statement before the transaction begins.
    q.finish();
    if (!exists) {
        // A new file gets the table, its index and the key version together, or none of them.
        if (!q.exec("begin immediate") || !q.exec(QString(kCreateTable).arg("dados")) ||
            !q.exec(kCreateIndex) || !q.exec(QString("pragma user_version = %1").arg(kKeyVersion)) ||
            !q.exec("commit"))
            return fail(q);
        return true;
    }
    if (userVersion(db) == kKeyVersion && hasColumn(db, "Chave"))
        return (q.exec(kCreateIndex) && q.exec("drop index if exists dados_chave")) || fail(q);
    // An earlier layout: the rows move to a new table with their keys, all in one transaction.
    if (!isPhoneDirectory(db, error))
        return false;
    // Other layouts are rebuilt only after the three columns have been found, and "begin
    // immediate" takes the write lock before the rows are read.
    if (!q.exec("begin immediate"))
        return fail(q);
    // Missing numbers and area codes become empty texts, and each key comes from fonaro_chave,
    // which openExtra registered; if any step fails, fail rolls all of them back.
    if (!q.exec("drop table if exists dados_novo") || !q.exec(QString(kCreateTable).arg("dados_novo")) ||
        !q.exec("insert into dados_novo (Nome, Numero, Ddd, Chave) select Nome, coalesce(Numero, ''), "
                "coalesce(Ddd, ''), fonaro_chave(Nome) from dados") ||
        !q.exec("drop table dados") || !q.exec("alter table dados_novo rename to dados") ||
        !q.exec(kCreateIndex) || !q.exec(QString("pragma user_version = %1").arg(kKeyVersion)) ||
        !q.exec("commit"))
        return fail(q);
    return true;
}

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
    if (!q.exec("pragma journal_mode=delete")) {
        if (error)
            *error = errorText(q.lastError());
        // Closing on failure leaves no half-open connection under the name.
        close();
        return false;
    }
    q.finish();
    // The upgrade runs first, so a new file has its table before the check.
    if (!upgrade(db, error) || !isPhoneDirectory(db, error)) {
        close();
        return false;
    }
    return true;
}

void Database::close() {
    closeExtra(kConnection);
}

QSqlDatabase Database::connection() {
    // false: the connection is only looked up, not opened.
    return QSqlDatabase::database(kConnection, false);
}

QSqlDatabase Database::openExtra(const QString& name, const QString& path, bool readOnly, QString* error,
                                 StatementWatch* watcher) {
    // Any connection under the name is closed and removed first, so the name can be used again.
    closeExtra(name);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    db.setConnectOptions(readOnly ? "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"
                                  : "QSQLITE_BUSY_TIMEOUT=5000");
    if (!db.open()) {
        if (error)
            *error = errorText(db.lastError());
        // On failure the connection comes back not open; callers test isOpen.
        return db;
    }
    registerFunctions(db);
    if (watcher)
        watch(db, watcher);
    // Whole-list reads go through the file's pages mapped in memory, without a copy each.
    QSqlQuery(db).exec("pragma mmap_size = 1073741824");
    // The file may be anything: make the engine read it now so that a foreign file fails here.
    QSqlQuery q(db);
    if (!q.exec("select count(*) from sqlite_schema")) {
        if (error)
            *error = errorText(q.lastError());
        // The connection is closed but still returned, so callers see it as not open.
        db.close();
    }
    return db;
}

void Database::closeExtra(const QString& name) {
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The copy lives in its own block so that it is destroyed before removeDatabase, which Qt
        // expects to run with no connection object left in use.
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
            *error = q.lastError().isValid()
                         ? errorText(q.lastError())
                         : QString::fromUtf8(
                               "O arquivo não contém a lista de telefones do Fonaro (tabela dados).");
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
    // The check passes only when its report is the single line "ok".
    if (report == QStringList{"ok"})
        return true;
    if (error)
        *error = report.isEmpty() ? errorText(q.lastError())
                                  : QString::fromUtf8("O Banco de Dados está danificado.");
    return false;
}

bool Database::isDuplicateKey(const QSqlError& e) {
    const int code = e.nativeErrorCode().toInt();
    const QString t = e.databaseText();
    // Extended codes keep the primary code in their low byte; when only the bare constraint code
    // comes, the engine's words tell a unique or primary-key failure from the others.
    return code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE ||
           ((code & 0xff) == SQLITE_CONSTRAINT &&
            (t.contains("UNIQUE", Qt::CaseInsensitive) || t.contains("PRIMARY KEY", Qt::CaseInsensitive)));
}

QString Database::duplicateNameText(const QString& nome) {
    return QString::fromUtf8("O nome \"%1\" já existe na lista: cada nome aparece uma só vez. "
                             "Altere o nome ou procure o contato que já existe.")
        .arg(nome);
}

QString Database::errorText(const QSqlError& e) {
    QString engine = e.databaseText().trimmed();
    // Some errors carry their text only in the driver's part.
    if (engine.isEmpty())
        engine = e.text().trimmed();
    // When there is no error at all, the text is empty.
    if (!e.isValid() && engine.isEmpty())
        return {};
    if (isDuplicateKey(e))
        return QString::fromUtf8("Este nome já existe na lista: cada nome aparece uma só vez.");
    // The low byte is the primary code, so every extended code falls into its general case.
    int code = e.nativeErrorCode().toInt() & 0xff;
    // Some messages come without the engine's number; their words tell them apart.
    if (code == 0) {
        if (engine.contains("not a database", Qt::CaseInsensitive))
            code = SQLITE_NOTADB;
        else if (engine.contains("malformed", Qt::CaseInsensitive))
            code = SQLITE_CORRUPT;
        else if (engine.contains("locked", Qt::CaseInsensitive))
            code = SQLITE_BUSY;
        else if (engine.contains("interrupt", Qt::CaseInsensitive))
            code = SQLITE_INTERRUPT;
        else if (engine.contains("unable to open", Qt::CaseInsensitive))
            code = SQLITE_CANTOPEN;
    }
    const char* text = nullptr;
    switch (code) {
    case SQLITE_NOTADB:
        text = "O arquivo não é um Banco de Dados do Fonaro.";
        break;
    case SQLITE_CORRUPT:
        text = "O Banco de Dados está danificado.";
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = "O Banco de Dados está em uso por outro programa. Tente novamente em instantes.";
        break;
    case SQLITE_READONLY:
        text = "O Banco de Dados só pode ser lido: não há permissão para gravar nele.";
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        text = "Não há permissão para acessar o Banco de Dados.";
        break;
    case SQLITE_CANTOPEN:
        text = "Não foi possível abrir o Banco de Dados.";
        break;
    case SQLITE_FULL:
        text = "O disco está cheio: não há espaço para gravar o Banco de Dados.";
        break;
    case SQLITE_IOERR:
        text = "Erro de leitura ou gravação no disco do Banco de Dados.";
        break;
    case SQLITE_INTERRUPT:
        text = "Operação cancelada.";
        break;
    case SQLITE_CONSTRAINT:
        text = "Os dados não foram aceitos pelo Banco de Dados.";
        break;
    case SQLITE_TOOBIG:
        text = "O texto é grande demais para o Banco de Dados.";
        break;
    default:
        break;
    }
    if (text)
        return QString::fromUtf8(text);
    // A code without a message of its own shows the engine's text inside the generic one.
    return QString::fromUtf8("Erro no Banco de Dados (%1).").arg(engine);
}

} // namespace fonaro
