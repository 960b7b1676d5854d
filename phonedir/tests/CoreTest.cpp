// The data layer without windows: statements, the record set, maintenance and the report.
#include "ContactTable.h"
#include "FonaroConfig.h"
#include "FonaroFixture.h"
#include "Job.h"
#include "Maintenance.h"
#include "Report.h"
#include "Termination.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <map>

using namespace fonaro;
using namespace fonaro::test;

namespace {

// Names carrying the characters that LIKE and SQL quoting treat specially (', %, _, \), as well as
// leading digits, signs, a space and accents. ZÉ also puts % in its number and _ in its area code.
// There are twelve rows, all with distinct names.
const QList<Row> kPeople = {
    {"O'BRIEN JOSE", "1111-0001", "11"}, {"100% SILVA", "2222-0002", "21"},
    {"ANA_MARIA", "3333-0003", "31"},    {"ANAXMARIA", "4444-0004", "41"},
    {"BACK\\SLASH", "5555-0005", "51"},  {"MARIA SILVA", "6666-0006", "61"},
    {"SILVANA", "7777-0007", "71"},      {"7 BELO", "8888-0008", "11"},
    {"ÁLVARO", "9999-0009", "19"},       {"(PONTO)", "1234-5678", "12"},
    {" ESPACO", "8765-4321", "21"},      {"ZÉ", "5%50", "1_"},
};

// One search: the field, the kind of match, the typed text and the names it must return.
struct SearchCase {
    Field field;
    Match match;
    QString text;
    QStringList expected; // in key order; {"*"} for every contact
};

} // namespace

class Search : public FonaroTest {};

// Each case proves that a special character matches only itself: "ANA_" as a start finds ANA_MARIA
// but not ANAXMARIA, which it would find if _ were a wildcard.
TEST_F(Search, TypedTextIsSearchedLiterallyInEveryFieldAndMatch) {
    add(kPeople);
    // In the last case every area code in kPeople holds a 1 (11, 21, 19, 1_ …), so all twelve
    // names come back.
    const QList<SearchCase> cases = {
        {Field::Nome, Match::Contendo, "'", {"O'BRIEN JOSE"}},
        {Field::Nome, Match::Contendo, "%", {"100% SILVA"}},
        {Field::Nome, Match::Contendo, "_", {"ANA_MARIA"}},
        {Field::Nome, Match::Iniciando, "ANA_", {"ANA_MARIA"}},
        {Field::Nome, Match::Contendo, "\\", {"BACK\\SLASH"}},
        {Field::Nome, Match::Iniciando, "\"", {}},
        {Field::Nome, Match::Finalizando, "SILVA", {"100% SILVA", "MARIA SILVA"}},
        {Field::Nome, Match::Iniciando, "SILVA", {"SILVANA"}},
        {Field::Nome, Match::Contendo, "SILVA", {"100% SILVA", "MARIA SILVA", "SILVANA"}},
        {Field::Numero, Match::Iniciando, "1111", {"O'BRIEN JOSE"}},
        {Field::Numero, Match::Finalizando, "0007", {"SILVANA"}},
        {Field::Numero, Match::Contendo, "%", {"ZÉ"}},
        {Field::Ddd, Match::Iniciando, "2", {" ESPACO", "100% SILVA"}},
        {Field::Ddd, Match::Finalizando, "_", {"ZÉ"}},
        {Field::Ddd,
         Match::Contendo,
         "1",
         {" ESPACO", "(PONTO)", "100% SILVA", "7 BELO", "ANAXMARIA", "ANA_MARIA", "BACK\\SLASH",
          "MARIA SILVA", "O'BRIEN JOSE", "SILVANA", "ZÉ", "ÁLVARO"}},
    };
    // Both sides are sorted, so only the set of matches is checked here, not its order.
    for (const SearchCase& c : cases) {
        QStringList got = names(searchStatement(c.field, c.match, c.text)), expected = c.expected;
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected) << "field " << int(c.field) << " match " << int(c.match) << " text "
                                 << c.text.toStdString();
    }
    // An empty text gives every contact, whichever field and match.
    for (Field f : {Field::Nome, Field::Numero, Field::Ddd})
        for (Match m : {Match::Contendo, Match::Iniciando, Match::Finalizando})
            EXPECT_EQ(names(searchStatement(f, m, "")).size(), kPeople.size());
}

// Tab 0 is the whole list and tab 1 holds names starting with a digit; tab 2 + n holds the letter
// n places after A.
TEST_F(Search, TabsSplitByInitialAccentedOrNotInListOrder) {
    add(kPeople);
    const QStringList all = names(tabStatement(0));
    EXPECT_EQ(all, allNames());
    // Signs and digits before letters; accents and case do not move a name.
    EXPECT_EQ(all, QStringList({" ESPACO", "(PONTO)", "100% SILVA", "7 BELO", "ÁLVARO", "ANA_MARIA",
                                "ANAXMARIA", "BACK\\SLASH", "MARIA SILVA", "O'BRIEN JOSE", "SILVANA", "ZÉ"}));
    EXPECT_EQ(names(tabStatement(1)), QStringList({"100% SILVA", "7 BELO"}));
    EXPECT_EQ(names(tabStatement(2)), QStringList({"ÁLVARO", "ANA_MARIA", "ANAXMARIA"}));
    // 2 + 25 = 27 is the Z tab, where ZÉ stands despite its accent.
    EXPECT_EQ(names(tabStatement(2 + ('Z' - 'A'))), QStringList({"ZÉ"}));
    // Names that begin with a sign or a space are only under "+".
    QStringList underLetters;
    for (int t = 1; t < kTabCount; ++t)
        underLetters += names(tabStatement(t));
    for (const QString& n : {QString("(PONTO)"), QString(" ESPACO")})
        EXPECT_FALSE(underLetters.contains(n)) << n.toStdString();
    // Every name except the two starting with a sign or a space falls under some tab from 1 on: 12
    // − 2 = 10.
    EXPECT_EQ(underLetters.size(), kPeople.size() - 2);
}

class Order : public FonaroTest {};

// Every way of reading the list must give Portuguese order, where an initial with an accent or
// cedilla sorts with its base letter.
TEST_F(Order, PortugueseOrderInEveryListingTabSearchRecordSetAndReport) {
    add({{"MARIA", "1", "11"},
         {"JOSÉ", "2", "11"},
         {"ÉLIO", "3", "11"},
         {"JOÃO", "4", "11"},
         {"ÂNGELA", "5", "11"},
         {"ANA", "6", "11"},
         {"ÊNIO", "7", "11"},
         {"ÇAIRO", "8", "11"}});
    const QStringList expected = {"ANA", "ÂNGELA", "ÇAIRO", "ÉLIO", "ÊNIO", "JOÃO", "JOSÉ", "MARIA"};
    EXPECT_EQ(names(tabStatement(0)), expected);
    EXPECT_EQ(names(wholeTableStatement()), expected);
    EXPECT_EQ(names(searchStatement(Field::Nome, Match::Contendo, "")), expected);
    EXPECT_EQ(names(tabStatement(2)), QStringList({"ANA", "ÂNGELA"}));
    EXPECT_EQ(names(tabStatement(2 + ('C' - 'A'))), QStringList({"ÇAIRO"}));
    EXPECT_EQ(names(tabStatement(2 + ('E' - 'A'))), QStringList({"ÉLIO", "ÊNIO"}));

    ContactTable t;
    ASSERT_TRUE(t.open());
    t.rows()->fetchAll();
    QStringList rows;
    for (int r = 0; r < t.rows()->rowCount(); ++r)
        rows << t.rows()->row(r).nome;
    EXPECT_EQ(rows, expected);
    ASSERT_TRUE(t.findKey("JOSÉ"));
    // Zero-based: ANA, ÂNGELA, ÇAIRO, ÉLIO, ÊNIO and JOÃO come first, which puts JOSÉ at 6.
    EXPECT_EQ(t.recNo(), 6);
    // A new name takes its place in the order.
    ASSERT_TRUE(t.insert());
    t.setField(0, "éder");
    ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    // Typed in lower case, the name is stored in upper case and lands right after ÇAIRO, at 3.
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(t.current().nome, "ÉDER");

    const QString pdf = biv::test::TestHome::current()->work() + "/ordem.pdf";
    {
        QPdfWriter w(pdf);
        Report::setupPage(&w);
        QString error;
        // Nine rows fit on a single page.
        ASSERT_EQ(Report::paint(&w, "Ordem", wholeTableStatement(), QDate(2026, 1, 2), &error), 1);
    }
    QStringList printed;
    // Keeping only upper-case words that are contact names drops the title, headers, date and page
    // number, leaving the printed names in order.
    for (const PdfWord& w : pdfWords(pdf))
        if (w.text == w.text.toUpper() && allNames().contains(w.text))
            printed << w.text;
    EXPECT_EQ(printed,
              QStringList({"ANA", "ÂNGELA", "ÇAIRO", "ÉDER", "ÉLIO", "ÊNIO", "JOÃO", "JOSÉ", "MARIA"}));
}

// Here the results are compared in list order, not sorted.
TEST_F(Search, NamesMatchWithAccentsAndCaseFolded) {
    add({{"JOÃO", "1", "11"}, {"JOAO PAULO", "2", "11"}, {"ÂNGELA", "3", "11"}, {"JOSÉ", "4", "11"}});
    const QList<SearchCase> cases = {
        {Field::Nome, Match::Contendo, "joao", {"JOÃO", "JOAO PAULO"}},
        {Field::Nome, Match::Contendo, "JOÃO", {"JOÃO", "JOAO PAULO"}},
        {Field::Nome, Match::Iniciando, "ange", {"ÂNGELA"}},
        {Field::Nome, Match::Finalizando, "se", {"JOSÉ"}},
        {Field::Nome, Match::Finalizando, "JOSE", {"JOSÉ"}},
        {Field::Nome, Match::Contendo, "ZZ", {}},
    };
    for (const SearchCase& c : cases)
        EXPECT_EQ(names(searchStatement(c.field, c.match, c.text)), c.expected) << c.text.toStdString();
}

class Table : public FonaroTest {};

TEST_F(Table, DuplicateNameIsRefusedAndKeepsWhatWasTyped) {
    add({{"MARIA", "1", "11"}});
    ContactTable t;
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.insert());
    // Differs from MARIA only in case, which the unique name check does not tell apart.
    t.setField(0, "maria");
    t.setField(1, "555");
    EXPECT_FALSE(t.post());
    EXPECT_EQ(t.lastError(), Database::duplicateNameText("MARIA"));
    EXPECT_TRUE(t.lastError().contains("O nome \"MARIA\" já existe na lista")) << t.lastError().toStdString();
    // The row stays in insert state with the typed values, upper-cased, so the user can change the
    // name and post again.
    EXPECT_EQ(t.state(), ContactTable::Insert);
    EXPECT_EQ(t.current().nome, "MARIA");
    EXPECT_EQ(t.current().numero, "555");
    // Moving away tries to post, fails the same way and stays.
    EXPECT_FALSE(t.next());
    EXPECT_EQ(t.state(), ContactTable::Insert);
    t.setField(0, "MARIANA");
    // With the name changed the same pending row posts, and the typed number goes with it.
    EXPECT_TRUE(t.post());
    EXPECT_EQ(allNames(), QStringList({"MARIA", "MARIANA"}));
    EXPECT_EQ(t.current().nome, "MARIANA");
}

TEST_F(Table, BlankNumberAndAreaCodeAreStoredAsTextAndFoundByEverySearch) {
    add(kPeople);
    ContactTable t;
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.insert());
    t.setField(0, "SEM TELEFONE");
    ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    QSqlQuery q(Database::connection());
    // Blank fields are stored as empty text rather than NULL; NULL LIKE any pattern is never true,
    // so such a row would be missed by every search.
    ASSERT_TRUE(q.exec("select count(*) from dados where Numero is null or Ddd is null") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    q.finish();
    for (Field f : {Field::Nome, Field::Numero, Field::Ddd})
        for (Match m : {Match::Contendo, Match::Iniciando, Match::Finalizando})
            EXPECT_TRUE(names(searchStatement(f, m, "")).contains("SEM TELEFONE")) << int(f) << int(m);
}

TEST_F(Table, SearchBoxFindsWhatIsTypedNotOnlyTheWholeName) {
    add({{"ANA", "1", "1"},
         {"MARCOS", "2", "2"},
         {"MARIA", "3", "3"},
         {"MARIA JOSÉ", "4", "4"},
         {"ÉLIO", "5", "5"}});
    ContactTable t;
    ASSERT_TRUE(t.open());
    const QList<std::pair<QString, QString>> cases = {
        {"MARIA", "MARIA"}, // the exact name first
        {"MAR", "MARCOS"},  // else the first that begins with the text
        {"MARIA J", "MARIA JOSÉ"}, {"maria jose", "MARIA JOSÉ"}, {"ELI", "ÉLIO"}, {"A", "ANA"},
    };
    // Each typed text finds the exact name if there is one, else the first name in order that
    // starts with it, with accents and case set aside: "ELI" finds ÉLIO.
    for (const auto& [typed, found] : cases) {
        EXPECT_TRUE(t.findTyped(typed)) << typed.toStdString();
        EXPECT_EQ(t.current().nome, found) << typed.toStdString();
    }
    // Nothing begins with it: the record stays.
    EXPECT_FALSE(t.findTyped("ZULMIRA"));
    EXPECT_TRUE(t.lastError().isEmpty());
    EXPECT_EQ(t.current().nome, "ANA");
}

TEST_F(Table, FindsExactKeysDeepInALongList) {
    // The 3000 rows are named NOME 0000001 to NOME 0003000.
    addMany(3000);
    ContactTable t;
    ASSERT_TRUE(t.open());
    // Rows are read in batches, so fewer than 3000 are loaded right after opening.
    EXPECT_LT(t.rows()->rowCount(), 3000); // read as needed
    // A prefix of a name is not a key: the lookup fails and the position stays at 0.
    EXPECT_FALSE(t.findKey("NOME 000250"));
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_TRUE(t.findKey("NOME 0002500"));
    // Zero-based, the 2500th name sits at 2499, well past the first batch.
    EXPECT_EQ(t.recNo(), 2499);
    EXPECT_EQ(t.current().nome, "NOME 0002500");
    // An edit posted in the middle of the list keeps its place.
    ASSERT_TRUE(t.setField(1, "12345"));
    ASSERT_TRUE(t.post());
    EXPECT_EQ(t.recNo(), 2499);
    EXPECT_EQ(t.current().numero, "12345");
    ASSERT_TRUE(t.last());
    EXPECT_EQ(t.recNo(), 2999);
    ASSERT_TRUE(t.remove());
    // Removing the last row moves to the one before it.
    EXPECT_EQ(t.recNo(), 2998);
    EXPECT_EQ(allNames().size(), 2999);
}

class Upgrade : public FonaroTest {};

TEST_F(Upgrade, EarlierDatabaseIsUpgradedInPlaceWithEveryRow) {
    Database::close();
    // The layout written by the first version: no sort key, blank fields stored as NULL.
    QFile::remove(databasePath());
    {
        QString error;
        QSqlDatabase db = Database::openExtra("antigo", databasePath(), false, &error);
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec("create table dados (Nome varchar(255) not null collate nocase, Numero varchar(30), "
                   "Ddd varchar(10), primary key (Nome)) without rowid"));
        ASSERT_TRUE(q.exec("insert into dados values ('ÉLIO', '1', '11'), ('ANA', NULL, NULL), "
                           "('ÂNGELA', '3', NULL), ('MARIA', NULL, '21')"));
    }
    Database::closeExtra("antigo");
    QString error;
    // Opening runs the upgrade: NULLs become empty text, the dados_lista index is created and
    // user_version is set to kKeyVersion.
    ASSERT_TRUE(Database::open(databasePath(), &error)) << error.toStdString();
    EXPECT_EQ(allNames(), QStringList({"ANA", "ÂNGELA", "ÉLIO", "MARIA"}));
    EXPECT_EQ(names(tabStatement(2)), QStringList({"ANA", "ÂNGELA"}));
    // An empty-text search over Numero reaching all 4 rows shows that no NULL is left there.
    EXPECT_EQ(names(searchStatement(Field::Numero, Match::Contendo, "")).size(), 4);
    QSqlQuery q(Database::connection());
    ASSERT_TRUE(q.exec("select Numero, Ddd from dados where Nome = 'ANA'") && q.next());
    EXPECT_FALSE(q.value(0).isNull());
    EXPECT_EQ(q.value(0).toString(), "");
    ASSERT_TRUE(q.exec("pragma user_version") && q.next());
    EXPECT_EQ(q.value(0).toInt(), kKeyVersion);
    ASSERT_TRUE(q.exec("select count(*) from sqlite_schema where name = 'dados_lista'") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    q.finish();
    // Opening it again changes nothing.
    Database::close();
    ASSERT_TRUE(Database::open(databasePath(), &error)) << error.toStdString();
    EXPECT_EQ(allNames(), QStringList({"ANA", "ÂNGELA", "ÉLIO", "MARIA"}));
}

TEST_F(Upgrade, DatabaseErrorsAreSaidInPortuguese) {
    Database::close();
    const QString work = biv::test::TestHome::current()->work();
    ASSERT_TRUE(
        biv::test::writeFile(work + "/texto.db", QByteArray("isto nao e um banco de dados").repeated(100)));
    struct Case {
        QString path, said;
    };
    // A file that is not a database and a path whose folder does not exist each give their own
    // message.
    const QList<Case> cases = {
        {work + "/texto.db", "O arquivo não é um Banco de Dados do Fonaro."},
        {work + "/nao/existe/dados.db", "Não foi possível abrir o Banco de Dados."},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(Database::open(c.path, &error)) << c.path.toStdString();
        EXPECT_EQ(error, c.said) << c.path.toStdString();
    }
    QString error;
    ASSERT_TRUE(Database::open(databasePath(), &error));
}

class Maint : public FonaroTest {
protected:
    // Made on every call; mkpath succeeds when the folder already exists.
    QString serverDir() {
        const QString d = biv::test::TestHome::current()->work() + "/servidor";
        QDir().mkpath(d);
        return d;
    }
};

TEST_F(Maint, ExportThenUpdateRoundTripsWhileTablesAreOpen) {
    add(kPeople);
    // A grid holding a partly read statement must not stop the export.
    ContactQueryModel open;
    ASSERT_TRUE(open.setStatement(tabStatement(0)));
    const QString server = serverDir();
    QString error;
    ASSERT_TRUE(Maintenance::exportTo(server, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(server + "/dados.db").isFile());
    // The export writes exactly the database and the restore notes, and nothing temporary.
    EXPECT_EQ(QDir(server).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"dados.db", "restaurar.txt"}));
    const QStringList notes = QString::fromUtf8(biv::test::readFile(server + "/restaurar.txt")).split('\n');
    ASSERT_EQ(notes.size(), 20); // 19 lines and the final line break
    // Day, month and year in digits whatever the system's language (no "Dec").
    EXPECT_TRUE(
        QRegularExpression("^Data de criação destes arquivos: \\d\\d/\\d\\d/\\d{4} às: \\d\\d:\\d\\d:\\d\\d$")
            .match(notes[0])
            .hasMatch())
        << notes[0].toStdString();
    // A fixed moment shows the format: day and month in two digits, and the time with seconds.
    EXPECT_EQ(Maintenance::restoreNotes(QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)))[0],
              "Data de criação destes arquivos: 13/12/2026 às: 14:05:09");
    EXPECT_EQ(notes[8], "cópia do programa), utilize o menu: \"Programa/atualizar...\",");
    EXPECT_EQ(notes[12], QString(50, '*'));
    EXPECT_EQ(notes[18], QString(50, '*'));
    open.close();

    // Removes the names starting with A and adds NOVO, so the update must bring the former back
    // and drop the latter.
    QSqlQuery(Database::connection()).exec("delete from dados where Nome like 'A%'");
    add({{"NOVO", "1", "1"}});
    ASSERT_TRUE(Maintenance::updateFrom(server + "/dados.db", &error)) << error.toStdString();
    QStringList expected;
    for (const Row& r : kPeople)
        expected << r.nome;
    QStringList got = allNames();
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    // After the update the list matches the exported kPeople exactly.
    EXPECT_EQ(got, expected);
    // Nothing is left behind in the data folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"ajuda", "dados.db"}));
}

TEST_F(Maint, DamagedOrForeignServerFileChangesNothing) {
    addMany(2000);
    const QString server = serverDir();
    QString error;
    ASSERT_TRUE(Maintenance::exportTo(server, &error));
    // The good export, kept so it can be damaged in several ways below.
    const QByteArray good = biv::test::readFile(server + "/dados.db");
    add({{"SO LOCAL", "1", "1"}});
    const QStringList before = allNames();

    // A foreign SQLite file: a database without the contact table.
    {
        QSqlDatabase other = Database::openExtra("outro", server + "/outro.db", false, &error);
        QSqlQuery(other).exec("create table clientes (nome text)");
    }
    Database::closeExtra("outro");

    struct Bad {
        const char* what;
        QByteArray bytes;
    };
    // One byte in every 512 from offset 4096 on is altered, leaving the first 4096 bytes as they
    // were.
    QByteArray flipped = good;
    for (qsizetype i = 4096; i < flipped.size(); i += 512)
        flipped[i] = char(flipped[i] ^ 0x5A);
    const QList<Bad> bad = {
        {"truncated", good.left(good.size() / 2)},
        {"not a database", QByteArray("este arquivo nao e um banco de dados").repeated(200)},
        {"damaged pages", flipped},
        {"foreign", biv::test::readFile(server + "/outro.db")},
        {"empty", QByteArray()},
    };
    // Each bad file must make the update fail with a message and leave the local list as it was.
    for (const Bad& b : bad) {
        ASSERT_TRUE(biv::test::writeFile(server + "/dados.db", b.bytes));
        error.clear();
        EXPECT_FALSE(Maintenance::updateFrom(server + "/dados.db", &error)) << b.what;
        EXPECT_FALSE(error.isEmpty()) << b.what;
        EXPECT_EQ(allNames(), before) << b.what;
    }
    // A missing file fails the same way.
    EXPECT_FALSE(Maintenance::updateFrom(server + "/nada.db", &error));
    EXPECT_EQ(allNames(), before);
    // No temporary copy is left in the data folder after any of these failures.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"ajuda", "dados.db"}));
}

TEST_F(Maint, CompactionShrinksTheFileAndKeepsTheRows) {
    // The 20000 rows are then cut to the first 1000, leaving mostly free pages for compaction to
    // drop.
    addMany(20000);
    QSqlQuery q(Database::connection());
    ASSERT_TRUE(q.exec("delete from dados where Nome > 'NOME 0001000'"));
    q.finish();
    const qint64 before = QFileInfo(databasePath()).size();
    QString error;
    ASSERT_TRUE(Maintenance::compact(&error)) << error.toStdString();
    const qint64 after = QFileInfo(databasePath()).size();
    // The file must shrink to under a fifth of its size.
    EXPECT_LT(after * 5, before) << before << " -> " << after;
    EXPECT_EQ(allNames().size(), 1000);
    EXPECT_EQ(allNames().last(), "NOME 0001000");
}

TEST_F(Maint, FolderPathsAndSeparators) {
    EXPECT_EQ(withSeparator("/srv/fonaro"), "/srv/fonaro/");
    EXPECT_EQ(withSeparator("/srv/fonaro/"), "/srv/fonaro/");
    // A path already ending in a backslash is left as it is.
    EXPECT_EQ(withSeparator("\\\\srv\\fonaro\\"), "\\\\srv\\fonaro\\");
    // ".." is resolved, so both paths name the data folder.
    EXPECT_TRUE(Maintenance::sameFolder(dir + "/", dir + "/ajuda/.."));
    EXPECT_FALSE(Maintenance::sameFolder(dir, dir + "/ajuda"));
    // A folder that does not exist is not the same as any folder, not even its own path.
    EXPECT_FALSE(Maintenance::sameFolder(dir + "/nada", dir + "/nada"));
}

// A sound settings file takes the window's place and keeps the server folder, and reads as it
// says; one the settings layer cannot read whole stays byte for byte as it was (written back, a
// value that read empty could come back as something else).
TEST_F(Maint, SettingsFileWrittenOnlyWhenReadWhole) {
    // Writes the settings file directly, replacing whatever was there.
    const auto put = [](const QByteArray& bytes) {
        QFile f(configPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto bytes = [] {
        QFile f(configPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    put("[atualizacao]\nservidor=/srv/fonaro\n");
    Config::write("posicao", "top", "12");
    EXPECT_EQ(Config::read("posicao", "top"), "12");
    EXPECT_EQ(Config::read("atualizacao", "servidor"), "/srv/fonaro");
    // A stray header of the same group: the server folder reads as the file says, before and after.
    QFile::remove(configPath());
    // The stray "[atualizacao/]" header follows the real group.
    put("[atualizacao]\nservidor=/srv/fonaro\n[atualizacao/]\n");
    EXPECT_EQ(Config::read("atualizacao", "servidor"), "/srv/fonaro");
    Config::write("posicao", "top", "12");
    EXPECT_EQ(Config::read("atualizacao", "servidor"), "/srv/fonaro");

    // The length 55 is passed because the text holds a NUL byte, which would otherwise end the
    // array there.
    const QByteArray damaged("[atualizacao]\nservidor=a\0b\n[atualizacao/\nx]\nservidor=q\n", 55);
    QFile::remove(configPath());
    put(damaged);
    const QString before = Config::read("atualizacao", "servidor");
    Config::write("posicao", "top", "12");
    Config::write("posicao", "left", "34");
    // Neither write changed a single byte of the file.
    EXPECT_EQ(bytes(), damaged);
    EXPECT_EQ(Config::read("atualizacao", "servidor"), before);
}

// ---- report --------------------------------------------------------------------------------

class ReportLayout : public FonaroTest {
protected:
    // Renders to lista.pdf in the work folder with a fixed footer date, and fails the calling test
    // if paint reports an error.
    QString render(const QString& title, const Statement& st, int* pages) {
        const QString pdf = biv::test::TestHome::current()->work() + "/lista.pdf";
        QPdfWriter w(pdf);
        Report::setupPage(&w);
        QString error;
        *pages = Report::paint(&w, title, st, QDate(2024, 3, 9), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return pdf;
    }
    // Returns the nth word, counted from 0, that equals text on the given page; nth counts down
    // only on such words.
    static const PdfWord* find(const QList<PdfWord>& words, const QString& text, int page, int nth = 0) {
        for (const PdfWord& w : words)
            if (w.text == text && w.page == page && nth-- == 0)
                return &w;
        return nullptr;
    }
};

TEST_F(ReportLayout, BandsStandWhereTheirMillimetresSay) {
    addMany(120);
    int pages = 0;
    const QString pdf = render("FONARO 2.0 - Lista de telefones", wholeTableStatement(), &pages);
    // 50 rows fit under the title on the first page, 52 on the next ones.
    EXPECT_EQ(pages, 3);
    const QList<PdfWord> words = pdfWords(pdf);
    // The 10 mm margins in PDF points; each position may be up to 2 points off.
    const double left = mmToPt(10), top = mmToPt(10), tol = 2.0;
    auto centreX = [](const PdfWord* w) { return (w->xMin + w->xMax) / 2; };
    auto centreY = [](const PdfWord* w) { return (w->yMin + w->yMax) / 2; };

    const PdfWord* titleFirst = find(words, "FONARO", 1);
    const PdfWord* titleLast = find(words, "telefones", 1);
    ASSERT_TRUE(titleFirst && titleLast);
    // The title's centre sits at 95 mm, half of the 190 mm printable width.
    EXPECT_NEAR((titleFirst->xMin + titleLast->xMax) / 2, left + mmToPt(95), tol);
    EXPECT_NEAR(centreY(titleFirst), top + mmToPt(9.3 / 2), tol);
    EXPECT_EQ(find(words, "FONARO", 2), nullptr); // the title is on the first page only

    for (int page = 1; page <= 3; ++page) {
        // Only the first page has the 9.3 mm title band above its header.
        const double headerTop = top + (page == 1 ? mmToPt(9.3) : 0);
        const PdfWord* nome = find(words, "Nome:", page);
        const PdfWord* tel = find(words, "Telefone:", page);
        const PdfWord* ddd = find(words, "DDD:", page);
        ASSERT_TRUE(nome && tel && ddd) << "page " << page;
        EXPECT_NEAR(nome->xMin, left + mmToPt(2.1), tol);
        EXPECT_NEAR(centreX(tel), left + mmToPt(114.3 + 55.3 / 2), tol);
        EXPECT_NEAR(centreX(ddd), left + mmToPt(169.3 + 18.3 / 2), tol);
        EXPECT_NEAR(centreY(nome), headerTop + mmToPt(5.6 / 2), tol);

        const PdfWord* data = find(words, "Data:", page);
        const PdfWord* pagina = find(words, "Página:", page);
        ASSERT_TRUE(data && pagina);
        const PdfWord* number = find(words, QString::number(page), page);
        ASSERT_TRUE(number);
        EXPECT_NEAR(data->xMin, left + mmToPt(2.1), tol);
        EXPECT_NEAR(number->xMax, left + mmToPt(187.8), tol);
        // The footer band's centre: the 277 mm printable height less half of 8.5 mm.
        EXPECT_NEAR(centreY(data), top + mmToPt(277 - 8.5 / 2), tol);
    }
    // The Portuguese short date whatever the system's language.
    EXPECT_EQ(pdfText(pdf).count("Data: 09/03/2024"), 3);
    // Detail rows: one every 5 mm under the header, the columns centred where the header is.
    const PdfWord* first = nullptr;
    const PdfWord* second = nullptr;
    for (const PdfWord& w : words) {
        if (w.text == "0000001" && w.page == 1)
            first = &w;
        if (w.text == "0000002" && w.page == 1)
            second = &w;
    }
    ASSERT_TRUE(first && second);
    // 9.3 mm of title plus 5.6 mm of header plus half of a 5 mm row: 17.4 mm.
    EXPECT_NEAR(centreY(first), top + mmToPt(9.3 + 5.6 + 2.5), tol);
    EXPECT_NEAR(centreY(second) - centreY(first), mmToPt(5.0), 0.5);
    const PdfWord* phone = find(words, "90000001", 1);
    ASSERT_TRUE(phone);
    EXPECT_NEAR(centreX(phone), left + mmToPt(114.3 + 55.3 / 2), tol);
    // The rows split 50 / 52 / 18 over the pages.
    EXPECT_TRUE(find(words, "0000050", 1) == nullptr ? false : true);
    const PdfWord* p2first = nullptr;
    for (const PdfWord& w : words)
        if (w.text == "0000051")
            p2first = &w;
    ASSERT_TRUE(p2first);
    EXPECT_EQ(p2first->page, 2);
    // On later pages the first row sits right under the header: 5.6 + 2.5 = 8.1 mm.
    EXPECT_NEAR(centreY(p2first), top + mmToPt(5.6 + 2.5), tol);
}

TEST_F(ReportLayout, EmptyListStillPrintsItsBands) {
    add(kPeople);
    // A tab without rows, and no statement at all (a search window before its first search).
    for (const Statement& st : {tabStatement(2 + ('Q' - 'A')), Statement{}}) {
        int pages = 0;
        const QString pdf = render("Letra: Q", st, &pages);
        EXPECT_EQ(pages, 1);
        const QString text = pdfText(pdf);
        for (const char* s : {"Letra: Q", "Nome:", "Telefone:", "DDD:", "Data:", "Página: 1"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains("SILVA"));
    }
}

TEST(Termination, SignalsRunTheHandlerFromTheEventLoopWhileItsOwnerLives) {
    int calls = 0;
    {
        QObject owner;
        ASSERT_TRUE(installTerminationHandler(&owner, [&] { ++calls; }));
        for (int sig : {SIGTERM, SIGINT}) {
            const int before = calls;
            ASSERT_EQ(::raise(sig), 0);
            // raise returns once the handler has run, and the handler only wrote a byte, so the
            // callback has not run yet.
            EXPECT_EQ(calls, before) << "runs inside the signal handler, signal " << sig;
            EXPECT_TRUE(biv::test::waitUntil([&] { return calls == before + 1; })) << "signal " << sig;
        }
        // Signals that arrive together close the window once.
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        // The three signals are raised before the loop runs; their bytes are drained together and
        // the callback runs once, taking calls from 2 to 3.
        EXPECT_TRUE(biv::test::waitUntil([&] { return calls == 3; }));
        EXPECT_FALSE(biv::test::waitUntil([&] { return calls > 3; }, 200));
    }
    // With the owner gone its notifier went too, and both signals are back at their default
    // action.
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << sig;
    }
}

// ---- work on a job's thread ------------------------------------------------------------------

class Jobs : public Maint {
protected:
    // Runs the work on a job, cancels it at the given moment and returns how long the job
    // took from the cancel to its end, in ms (-1 when it did not end within 5 s).
    qint64 cancelled(const Job::Work& work, const std::function<void(Job&)>& whenToCancel, bool* ok,
                     QString* error) {
        Job job(work);
        QElapsedTimer sinceCancel;
        std::atomic_bool cancelledOnce{false};
        bool done = false;
        QObject::connect(&job, &Job::finished, &job, [&](bool k, const QString& e) {
            *ok = k;
            *error = e;
            done = true;
        });
        job.start();
        whenToCancel(job);
        // Started after whenToCancel returns, so time spent before the cancel, such as the 150 ms
        // sleep, is not counted.
        sinceCancel.start();
        if (!biv::test::waitUntil([&] { return done; }, 5000))
            return -1;
        return sinceCancel.elapsed();
    }
    static QStringList dataFolder(const QString& d) {
        return QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(Jobs, CancelEndsEveryKindOfWorkSoonAndChangesNothing) {
    // 200000 rows go to the server folder and are then cut to the first 100000 plus SO LOCAL, so a
    // full update would have much to write.
    addMany(200000);
    const QString server = serverDir();
    QString error;
    ASSERT_TRUE(Maintenance::exportTo(server, &error)) << error.toStdString();
    QSqlQuery(Database::connection()).exec("delete from dados where Nome > 'NOME 0100000'");
    add({{"SO LOCAL", "1", "1"}});
    const QStringList before = allNames();
    // The file's bytes, to show that a cancelled job left it untouched.
    const QByteArray file = biv::test::readFile(databasePath());
    const QString target = biv::test::TestHome::current()->work() + "/copia";
    QDir().mkpath(target);

    struct Kind {
        const char* what;
        Job::Work work;
    };
    const QList<Kind> kinds = {
        {"update", [&](Job& j, QString* e) { return Maintenance::updateFrom(server + "/dados.db", e, &j); }},
        {"export", [&](Job& j, QString* e) { return Maintenance::exportTo(target, e, &j); }},
        {"compaction", [&](Job& j, QString* e) { return Maintenance::compact(e, &j); }},
    };
    std::map<std::string, qint64> stoppedAfter; // cancelled at once: ms from cancel to end
    // Cancelled at once, and while it waits for the database that another program holds.
    for (const Kind& k : kinds) {
        // Each kind runs twice: with the database free and with it held by an exclusive
        // transaction.
        for (bool locked : {false, true}) {
            QSqlQuery lock(Database::connection());
            if (locked) {
                // The transaction on the program's own connection holds the database, so the job's
                // work must wait for it.
                ASSERT_TRUE(lock.exec("begin exclusive"));
            }
            bool ok = true;
            const qint64 ms = cancelled(
                k.work,
                [&](Job& j) {
                    if (locked)
                        QThread::msleep(150); // the work is waiting for the lock by now
                    j.cancel();
                },
                &ok, &error);
            // Released only after the job has ended, so the cancelled work never got the lock.
            if (locked)
                lock.exec("rollback");
            EXPECT_GE(ms, 0) << k.what << " did not end";
            // Held by the lock, the work would wait 5 s for it; free, it would run to its
            // end, which is timed below under the same conditions (slower builds, load).
            if (locked)
                EXPECT_LT(ms, 2500) << k.what << " (locked)";
            else
                stoppedAfter[k.what] = ms;
            EXPECT_FALSE(ok) << k.what;
            // A cancelled job reports this exact message instead of a database error.
            EXPECT_EQ(error, "Operação cancelada.") << k.what;
            EXPECT_EQ(allNames(), before) << k.what;
            EXPECT_EQ(biv::test::readFile(databasePath()), file) << k.what;
            EXPECT_EQ(dataFolder(target), QStringList()) << k.what;
            EXPECT_EQ(dataFolder(dir), QStringList({"ajuda", "dados.db"})) << k.what;
        }
    }

    // The update cancelled half-way through its rows (from the work's own thread, so that it
    // happens while the rows are being written).
    bool ok = true;
    const qint64 ms = cancelled(
        kinds[0].work,
        [](Job& j) {
            // DirectConnection runs the slot on the work's thread at the moment progress is
            // emitted.
            QObject::connect(
                &j, &Job::progressChanged, &j,
                [&j](int p) {
                    // Progress at 50 or more cancels the update once about half the rows are
                    // written.
                    if (p >= 50)
                        j.cancel();
                },
                Qt::DirectConnection);
        },
        &ok, &error);
    EXPECT_GE(ms, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Operação cancelada.");
    EXPECT_EQ(allNames(), before);
    EXPECT_EQ(dataFolder(dir), QStringList({"ajuda", "dados.db"}));

    // Not cancelled, each reports its progress up to 100 and does its work.
    for (const Kind& k : kinds) {
        Job job(k.work);
        QList<int> seen;
        bool done = false;
        QObject::connect(&job, &Job::progressChanged, &job, [&](int p) { seen << p; });
        // k2 keeps the outer loop's k visible inside the lambda.
        QObject::connect(&job, &Job::finished, &job, [&](bool k2, const QString& e) {
            ok = k2;
            error = e;
            done = true;
        });
        QElapsedTimer whole;
        whole.start();
        job.start();
        ASSERT_TRUE(biv::test::waitUntil([&] { return done; }, 60000)) << k.what;
        // A cancel that was not heard would have taken about this long.
        EXPECT_LT(stoppedAfter[k.what] * 2, whole.elapsed()) << k.what << ": " << stoppedAfter[k.what] << " ms cancelled, "
                                                            << whole.elapsed() << " ms whole";
        EXPECT_TRUE(ok) << k.what << error.toStdString();
        ASSERT_FALSE(seen.isEmpty()) << k.what;
        EXPECT_EQ(seen.last(), 100) << k.what;
        // Progress never goes down.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << k.what;
    }
    // The update restored all 200000 exported rows, and the export and compaction that followed
    // kept them.
    EXPECT_EQ(allNames().size(), 200000);
    // The export that was not cancelled wrote its copy.
    EXPECT_TRUE(QFileInfo(target + "/dados.db").isFile());
}
