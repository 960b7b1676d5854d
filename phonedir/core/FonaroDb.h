#pragma once
// The contact table "dados" on SQLite and the statements the windows run on it.
// Every text typed by the user reaches the engine as a bound value; LIKE patterns
// escape "%" and "_" so that they are searched for as they stand.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <functional>

class QSqlError;

namespace fonaro {

// The connection shared by every window of the program.
inline constexpr char kConnection[] = "fonaro";

// A statement and the values bound to its "?" placeholders, in order.
struct Statement {
    QString sql;
    QVariantList binds;
    bool isEmpty() const { return sql.isEmpty(); }
    // The statement with its values written in as SQL literals, for the sqlite3 program.
    QString literal() const;
    bool operator==(const Statement& o) const { return sql == o.sql && binds == o.binds; }
};

// Counts rows passed through fonaro_chave() and reports the share of total done.
struct RowCounter {
    qint64 total = 0;
    qint64 done = 0;
    std::function<void(qint64 done, qint64 total)> report;
};

struct StatementWatch {
    const std::atomic_bool* stop = nullptr;
    std::function<void()> tick;
};

enum class Field { Nome, Numero, Ddd };
enum class Match { Contendo, Iniciando, Finalizando };

// Escapes the LIKE wildcards and the escape character itself ("\\").
QString escapeLike(const QString& text);

// The sort and search key of a name, stored beside it in the column Chave: the name with its
// accents taken off and its letters in lower case ("ÂNGELA" -> "angela", "JOÃO" -> "joao"), so
// that signs and digits come before letters. Lists come in the order of (Chave, Nome), which
// is how Portuguese speakers order names (ANA, ÂNGELA, ÉLIO, JOÃO, JOSÉ, MARIA), and searches
// on names compare keys, so accents and case typed or not typed find the same contacts.
QString sortKey(const QString& text);
// Version of sortKey() whose keys a database holds (pragma user_version).
inline constexpr int kKeyVersion = 2;

// The tabs of the list window: 0 "+", 1 "Nº", 2.. "A".."Z".
inline constexpr int kTabCount = 28;
QString tabCaption(int tab);
Statement tabStatement(int tab);
Statement searchStatement(Field field, Match match, const QString& text);
// The whole table in key order (the full-list report, the register window).
Statement wholeTableStatement();

// The smallest text greater than every key that begins with key (for a range on Chave).
QString keyPrefixUpperBound(const QString& key);

// Code elsewhere in the process (some library routines built for wider vector units) can
// leave the upper halves of the vector registers in use. Until they are cleared, every SSE
// string routine pays a transition penalty on each call, and the engine's LIKE and column
// copies run on such routines: a full scan of a large table then takes two to three times
// as long. Called before every long-running statement.
void clearVectorUpperState();

class Database {
public:
    static bool driverAvailable();
    // Opens (creating when new) the database file as the program's connection.
    static bool open(const QString& path, QString* error);
    static void close();
    static QSqlDatabase connection();

    // Opens another connection on a database file (read-only when asked).
    // With watch, the connection is watched (see watch()) from its first statement on.
    static QSqlDatabase openExtra(const QString& name, const QString& path, bool readOnly, QString* error,
                                  struct StatementWatch* watch = nullptr);
    static void closeExtra(const QString& name);

    // True when db holds the table "dados" with the fields Nome, Numero and Ddd.
    static bool isPhoneDirectory(const QSqlDatabase& db, QString* error);
    // The engine's own integrity check; false with its report when it fails.
    static bool integrityOk(const QSqlDatabase& db, QString* error);

    // Brings a database written by an earlier version to the current layout in one
    // transaction: the sort key column and its index, and empty texts in place of missing
    // numbers and area codes. Nothing changes when it fails.
    static bool upgrade(const QSqlDatabase& db, QString* error);

    // Makes the key function fonaro_chave(text) known to a connection. When rows is given,
    // every call counts one row there (the maintenance work reports its progress so).
    static bool registerFunctions(const QSqlDatabase& db, struct RowCounter* rows = nullptr);
    // From now on statements on db stop with an "interrupted" error soon after *w->stop is set
    // (also while they wait for a lock), and call w->tick now and then. nullptr ends it.
    static void watch(const QSqlDatabase& db, struct StatementWatch* w);

    // What went wrong, said in the program's Portuguese (the engine's own words follow in
    // parentheses only when no better text is known).
    static QString errorText(const QSqlError& e);
    // The text for a name the list holds already.
    static QString duplicateNameText(const QString& nome);
    static bool isDuplicateKey(const QSqlError& e);
};

} // namespace fonaro
