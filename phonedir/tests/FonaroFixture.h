/*
 * Gives each test a fresh data folder under the test home, points FONARO_DIR at it and opens the
 * database there in SetUp, then closes it in TearDown. The fixture's helpers fill the dados table
 * in one of two ways: row by row inside one transaction, or with a single recursive insert. A
 * third helper reads back the first column of a Statement's query on any named connection. Free
 * functions run the external pdftotext tool to turn a printed PDF into positioned words or
 * laid-out text, and convert millimetres to points so word boxes can be compared with page sizes.
 */
#pragma once
// A fresh data folder with an open database for each test.
#include "FonaroDb.h"
#include "FonaroPaths.h"
#include "testsupport/TestHome.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

// Readable failures for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace fonaro::test {

// One contact as bound into dados, in the column order Nome, Numero, Ddd.
struct Row {
    QString nome, numero, ddd;
};

class FonaroTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FONARO_DIR is set before ensureDataDir and databasePath run, so both resolve to this
        // test's folder; either failure stops SetUp through ASSERT_TRUE and prints the error text
        // the call filled in.
        dir = biv::test::TestHome::current()->root() + "/fonaro";
        qputenv("FONARO_DIR", dir.toLocal8Bit());
        QString error;
        ASSERT_TRUE(ensureDataDir(&error)) << error.toStdString();
        ASSERT_TRUE(Database::open(databasePath(), &error)) << error.toStdString();
    }
    void TearDown() override { Database::close(); }

    // Inserts the rows on the named connection between begin and commit; when the table has a
    // Chave column the key comes from the SQL function fonaro_chave applied to the same name,
    // which is why the name is bound a second time.
    static void add(const QList<Row>& rows, const QString& connection = kConnection) {
        QSqlQuery q(QSqlDatabase::database(connection));
        // A table of an earlier layout (made by a test) has no sort key.
        bool withKey = false;
        q.exec("pragma table_info(dados)");
        while (q.next())
            withKey = withKey || q.value(1).toString() == "Chave";
        q.exec("begin");
        for (const Row& r : rows) {
            q.prepare(withKey
                          ? "insert into dados (Nome, Numero, Ddd, Chave) values (?, ?, ?, fonaro_chave(?))"
                          : "insert into dados (Nome, Numero, Ddd) values (?, ?, ?)");
            q.addBindValue(r.nome);
            q.addBindValue(r.numero);
            q.addBindValue(r.ddd);
            if (withKey)
                q.addBindValue(r.nome);
            // ASSERT_TRUE leaves add at the first insert the engine refuses, printing the engine's
            // reason.
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        q.exec("commit");
    }

    // Makes n contacts "NOME 000001" ... in one statement.
    static void addMany(int n, const QString& prefix = "NOME ") {
        // The recursive CTE counts i from 1 to n, and each row gets the prefix plus i padded to
        // seven digits, a number of 9 followed by those seven digits, DDD 11, and the key of the
        // same name; for n = 2 that is NOME 0000001 / 90000001 / 11 and NOME 0000002 / 90000002 /
        // 11. The prefix is bound twice because the placeholders are positional.
        QSqlQuery q(Database::connection());
        q.prepare(
            "with recursive k(i) as (select 1 union all select i + 1 from k where i < ?) "
            "insert into dados (Nome, Numero, Ddd, Chave) select ? || printf('%07d', i), printf('9%07d', i), "
            "'11', fonaro_chave(? || printf('%07d', i)) from k");
        q.addBindValue(n);
        q.addBindValue(prefix);
        q.addBindValue(prefix);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    // Runs the Statement's SQL with its binds in order and collects column 0 as text; a failed
    // exec records a non-fatal failure and returns an empty list.
    static QStringList names(const Statement& st, const QString& connection = kConnection) {
        QSqlQuery q(QSqlDatabase::database(connection));
        q.prepare(st.sql);
        for (const QVariant& v : st.binds)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // Every name, in the order wholeTableStatement gives, read through the default connection.
    static QStringList allNames() { return names(wholeTableStatement()); }

    QString dir;
};

// One word of a PDF page with its box in points from the page's top-left.
struct PdfWord {
    QString text;
    double xMin, yMin, xMax, yMax;
    int page;
};

// Runs pdftotext -bbox to stdout and waits up to 30 seconds for it. The regex alternation matches
// either a page opening, which raises the counter so the first page's words carry page 1, or a
// word element with its four coordinates and text.
inline QList<PdfWord> pdfWords(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<PdfWord> words;
    int page = 0;
    static const QRegularExpression re(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        QString t = m.captured(5);
        // The word text is escaped as in XML; these replacements turn the five named entities back
        // into their characters.
        t.replace("&amp;", "&")
            .replace("&lt;", "<")
            .replace("&gt;", ">")
            .replace("&quot;", "\"")
            .replace("&apos;", "'");
        words.push_back({t, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), page});
    }
    return words;
}

inline QString pdfText(const QString& pdf) {
    QProcess p;
    // -layout keeps text at its place on the line; pdftotext separates pages with form feeds,
    // which tests split on.
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Points are 1/72 inch and an inch is 25.4 mm, so 10 mm gives 10 × 72 / 25.4 ≈ 28.35 pt.
inline double mmToPt(double mm) {
    return mm * 72.0 / 25.4;
}

} // namespace fonaro::test
