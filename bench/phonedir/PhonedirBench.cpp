// Times what a user waits for in the phone directory, on generated data, against the
// sqlite3 program running the same statement on the same file in the same run:
//   - a letter tab of the list window and a "Contendo:" search of the search window at
//     1 000 000 contacts, each until the grid has painted its first screen of rows;
//   - the list window opening at 100 000 contacts.
// Usage: phonedir_bench [--rows N] [--list-rows N] [--runs N] [--dir D]
#include "../BenchRow.h"
#include "App.h"
#include "FonaroDb.h"
#include "FonaroPaths.h"
#include "Form1.h"
#include "Form2.h"
#include "Form4.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace fonaro;

namespace {

// Sorts a copy and takes the element at size/2, so an even count gives the upper of the two middle
// values (four runs give index 2). An empty vector gives 0 instead of reading out of range.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Fills the table with n contacts with made-up Portuguese names, in key order.
bool generate(const QString& folder, int n) {
    // Deletes any earlier dados.db so each call starts from an empty file. FONARO_DIR is set
    // before ensureDataDir and databasePath run, so those calls see the new folder in the
    // environment.
    QDir().mkpath(folder);
    QFile::remove(folder + "/dados.db");
    qputenv("FONARO_DIR", folder.toLocal8Bit());
    QString error;
    if (!ensureDataDir(&error) || !Database::open(databasePath(), &error)) {
        fprintf(stderr, "cannot open %s: %s\n", qPrintable(databasePath()), qPrintable(error));
        return false;
    }
    // Both name lists are JSON array literals that SQLite reads with json_extract. There are 47
    // first names and 26 last names, which matches the moduli in the statement below.
    const char* first =
        R"(["ANA","ÂNGELA","ANTÔNIO","BEATRIZ","BRUNO","CARLA","CARLOS","DANIELA","DIEGO","EDUARDO","ÉLIO",
        "FÁBIO","FERNANDA","GABRIEL","GISELE","HELENA","HUGO","IARA","IGOR","JOÃO","JULIANA","KARINA","LEONARDO",
        "LUCIA","MARCOS","MARIA","MARIANA","NATALIA","OTAVIO","PAULO","PEDRO","QUITERIA","RAFAEL","RENATA","SANDRA",
        "SERGIO","TATIANA","THIAGO","URSULA","VALTER","VERA","WAGNER","XAVIER","YARA","ZILDA","7 IRMAOS","100 LIMITES"])";
    const char* last =
        R"(["ALMEIDA","ALVES","BARBOSA","CARDOSO","CARVALHO","CASTRO","COSTA","DIAS","FERREIRA","GOMES",
        "LIMA","LOPES","MARTINS","MELO","MOREIRA","NASCIMENTO","OLIVEIRA","PEREIRA","RIBEIRO","ROCHA","RODRIGUES",
        "SANTOS","SILVA","SOUZA","TEIXEIRA","VIEIRA"])";
    QSqlQuery q(Database::connection());
    // The recursive CTE counts i from 1 to the bound n. Each name is first + last + last + i, so
    // the trailing number keeps every name distinct. For i = 1: 7919 % 47 = 23 gives LUCIA, 104729
    // % 26 = 1 gives ALVES, and 1299709 % 26 = 21 gives SANTOS. That makes "LUCIA ALVES SANTOS 1",
    // Numero "0037-0101" and Ddd 12. Rows are inserted sorted by that name, and Chave is filled
    // from fonaro_chave of the name.
    q.prepare(QString("with recursive k(i) as (select 1 union all select i + 1 from k where i < ?) "
                      "insert into dados (Nome, Numero, Ddd, Chave) select n, t, d, fonaro_chave(n) from ("
                      "select json_extract('%1', '$[' || ((i * 7919) % 47) || ']') || ' ' || "
                      "json_extract('%2', '$[' || ((i * 104729) % 26) || ']') || ' ' || "
                      "json_extract('%2', '$[' || ((i * 1299709) % 26) || ']') || ' ' || i as n, "
                      "printf('%04d-%04d', (i * 37) % 10000, (i * 101) % 10000) as t, 11 + i % 89 as d "
                      "from k order by 1)")
                  .arg(first, last));
    q.addBindValue(n);
    if (!q.exec()) {
        fprintf(stderr, "cannot fill the table: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// Wall time of the sqlite3 program running a statement on the database (output discarded).
double sqliteMs(const QString& sqlite, const Statement& st) {
    // The time covers starting the sqlite3 process as well as running the query. Output goes to
    // the null device, so no terminal or pipe cost is counted.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(sqlite, {databasePath(), st.literal()});
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

// Time until a grid has painted its first screen after an action.
double firstScreenMs(QTableView* grid, const std::function<void()>& action) {
    // repaint() paints synchronously, so the measured time covers the action plus drawing the
    // grid's first screen, not just the query.
    QElapsedTimer t;
    t.start();
    action();
    grid->viewport()->repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    // Only prints a warning; the time is still returned and used.
    if (grid->model()->rowCount() == 0 && grid->model()->canFetchMore({}))
        fprintf(stderr, "grid empty after the action\n");
    return ms;
}

struct Line {
    QString what;
    double ours, peer;
};

void print(const Line& l) {
    // The ratio is ours over peer, so values below 1 mean fonaro was faster; a zero peer time
    // prints 0. benchTimeRow receives seconds, with the peer first.
    printf("%-58s fonaro %8.2f ms   sqlite3 %8.2f ms   ratio %.3f\n", qPrintable(l.what), l.ours, l.peer,
           l.peer > 0 ? l.ours / l.peer : 0.0);
    benchTimeRow(qPrintable(l.what), "sqlite3", l.peer / 1000, l.ours / 1000, "<= 1.0");
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication a(argc, argv);
    int rows = 1000000, listRows = 100000, runs = 5;
    QString base;
    const QStringList args = a.arguments();
    // Arguments are read strictly as name/value pairs, stepping by two, so each option must be
    // followed by its value.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rows")
            rows = args[i + 1].toInt();
        else if (args[i] == "--list-rows")
            listRows = args[i + 1].toInt();
        else if (args[i] == "--runs")
            runs = args[i + 1].toInt();
        else if (args[i] == "--dir")
            base = args[i + 1];
    }
    // The sqlite3 program is the peer every measurement is compared to, so without it nothing is
    // run.
    const QString sqlite = QStandardPaths::findExecutable("sqlite3");
    if (sqlite.isEmpty()) {
        fprintf(stderr, "the sqlite3 program is needed (apt install sqlite3)\n");
        return 1;
    }
    // The temporary folder is only made when --dir is absent. The unique_ptr keeps it alive, and
    // on disk, until main returns.
    std::unique_ptr<QTemporaryDir> tmp;
    if (base.isEmpty()) {
        tmp = std::make_unique<QTemporaryDir>();
        base = tmp->path();
    }

    // The list window opening at listRows contacts.
    QElapsedTimer gen;
    gen.start();
    if (!generate(base + "/lista", listRows))
        return 1;
    printf("generated %d contacts in %.1f s\n", listRows, gen.elapsed() / 1000.0);
    {
        // App lives only in this block, so its windows are destroyed before Database::close() and
        // the second database is opened.
        App app;
        app.form1->show();
        (void)QTest::qWaitForWindowExposed(app.form1);
        std::vector<double> ours, peer;
        for (int r = 0; r < runs; ++r) {
            // Form2 is hidden first so that each click on the list button has to open it again.
            // The timed action ends once form2 is exposed and its grid has painted.
            app.form2->hide();
            QApplication::processEvents();
            ours.push_back(firstScreenMs(app.form2->DBGrid1, [&] {
                QTest::mouseClick(app.form1->lista, Qt::LeftButton);
                (void)QTest::qWaitForWindowExposed(app.form2);
            }));
            peer.push_back(sqliteMs(sqlite, tabStatement(0)));
        }
        // Query1's row count shows how many rows the list had read when timing ended.
        printf("list window opens at %d contacts: %.2f ms (target < 100 ms); rows read: %d\n", listRows,
               median(ours), app.form2->Query1->rowCount());
        print({QString("list window \"+\" at %1 vs sqlite3 full listing").arg(listRows), median(ours),
               median(peer)});
    }
    Database::close();

    gen.restart();
    if (!generate(base + "/grande", rows))
        return 1;
    printf("generated %d contacts in %.1f s\n", rows, gen.elapsed() / 1000.0);
    App app;
    app.form2->show();
    (void)QTest::qWaitForWindowExposed(app.form2);
    app.form4->show();
    (void)QTest::qWaitForWindowExposed(app.form4);

    std::vector<Line> lines;
    // The letter tabs are taken to start at index 2, so 'M' - 'A' = 12 gives tab 14.
    const int tabM = 2 + ('M' - 'A');
    {
        std::vector<double> ours, peer;
        for (int r = 0; r < runs; ++r) {
            // Tab 0 is clicked first so that the timed click on "M" is always a real change of
            // tab.
            QTest::mouseClick(app.form2->PageControl1, Qt::LeftButton, Qt::NoModifier,
                              app.form2->PageControl1->tabRect(0).center());
            ours.push_back(firstScreenMs(app.form2->DBGrid1, [&] {
                QTest::mouseClick(app.form2->PageControl1, Qt::LeftButton, Qt::NoModifier,
                                  app.form2->PageControl1->tabRect(tabM).center());
            }));
            peer.push_back(sqliteMs(sqlite, tabStatement(tabM)));
        }
        lines.push_back({QString("tab \"M\" at %1 contacts").arg(rows), median(ours), median(peer)});
    }
    // SILVA is one of the generated last names and matches many rows. No generated name contains
    // '-', so ZZ-NADA measures a search that finds nothing.
    for (const QString& text : {QString("SILVA"), QString("ZZ-NADA")}) {
        std::vector<double> ours, peer;
        for (int r = 0; r < runs; ++r) {
            app.form4->Edit1->setText(text);
            ours.push_back(firstScreenMs(app.form4->DBGrid1,
                                         [&] { QTest::mouseClick(app.form4->vai, Qt::LeftButton); }));
            peer.push_back(sqliteMs(sqlite, searchStatement(Field::Nome, Match::Contendo, text)));
        }
        // The row count in the label is Query1's after the last run of this text.
        lines.push_back({QString("search \"Contendo: %1\" at %2 contacts (%3 rows on screen)")
                             .arg(text)
                             .arg(rows)
                             .arg(app.form4->Query1->rowCount()),
                         median(ours), median(peer)});
    }
    for (const Line& l : lines)
        print(l);
    return 0;
}
