#pragma once
// The contact table "dados" on SQLite and the statements the windows run on it.
// Every text typed by the user reaches the engine as a bound value; LIKE patterns
// escape "%" and "_" so that they are searched for as they stand.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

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

enum class Field { Nome, Numero, Ddd };
enum class Match { Contendo, Iniciando, Finalizando };

// Escapes the LIKE wildcards and the escape character itself ("\").
QString escapeLike(const QString& text);

// The tabs of the list window: 0 "+", 1 "Nº", 2.. "A".."Z".
inline constexpr int kTabCount = 28;
QString tabCaption(int tab);
Statement tabStatement(int tab);
Statement searchStatement(Field field, Match match, const QString& text);
// The whole table in key order (the full-list report, the register window).
Statement wholeTableStatement();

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
    static QSqlDatabase openExtra(const QString& name, const QString& path, bool readOnly, QString* error);
    static void closeExtra(const QString& name);

    // True when db holds the table "dados" with the fields Nome, Numero and Ddd.
    static bool isPhoneDirectory(const QSqlDatabase& db, QString* error);
    // The engine's own integrity check; false with its report when it fails.
    static bool integrityOk(const QSqlDatabase& db, QString* error);

    // The engine's message for an error, as the windows show it.
    static QString errorText(const QSqlError& e);
};

} // namespace fonaro
