/*
 * Implements the three whole-database operations, each on connections of its own named after the
 * calling thread and closed by a ConnectionGuard whatever the outcome. updateFrom() copies the
 * server file into a PrivateDir, checks the copy over a read-only connection, then attaches it to
 * the local database and replaces every row in one immediate transaction. exportTo() writes a
 * vacuum snapshot into a PrivateDir under the target folder and renames it into place. compact()
 * vacuums the local file. A StatementWatch bound to the job's stop flag lets cancel() break off a
 * running statement, and each path checks cancelled() afterwards so that a stop is reported as a
 * cancellation rather than as the engine's error.
 */
#include "Maintenance.h"

#include "FonaroDb.h"
#include "FonaroPaths.h"
#include "Job.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fonaro {

namespace {

// A private folder (mode 0700) inside parent, removed with everything in it when it goes.
class PrivateDir {
public:
    PrivateDir(const QString& parent, const char* prefix) {
        // mkdtemp replaces the six X's in place and creates the folder with mode 0700. On failure
        // m_path stays empty and errno holds the reason, which the callers put in their messages.
        QByteArray tmpl = QFile::encodeName(parent) + "/" + prefix + "XXXXXX";
        if (mkdtemp(tmpl.data()))
            m_path = QFile::decodeName(tmpl);
    }
    ~PrivateDir() {
        // Runs on every return path: the private copy in updateFrom() is deleted, and in
        // exportTo() only the emptied folder remains to remove once the copy has been renamed out.
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    bool ok() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

private:
    QString m_path;
};

// Always returns false, so failures read as "return setError(...)".
bool setError(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Connection names of their own per thread, so that work on a job's thread never meets the
// windows' connections.
QString connectionName(const char* what) {
    // The thread id suffix gives jobs on different threads distinct connection names even for the
    // same operation.
    return QString("fonaro_%1_%2").arg(what).arg(quintptr(QThread::currentThreadId()));
}

QString cancelledText() {
    return QString::fromUtf8("Operação cancelada.");
}

bool cancelled(const Job* job) {
    // A null job, meaning the work runs without a Job, is never cancelled.
    return job && job->isCancelled();
}

void progress(Job* job, int percent) {
    if (job)
        job->setProgress(percent);
}

// Copies a file in blocks, stopping when the job is cancelled; false with a reason.
bool copyFile(const QString& from, const QString& to, Job* job, int p0, int p1, QString* error) {
    QFile src(from), dst(to);
    if (!src.open(QIODevice::ReadOnly))
        return setError(error, QString("%1: %2").arg(from, src.errorString()));
    if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return setError(error, QString("%1: %2").arg(to, dst.errorString()));
    // At least 1, so an empty file does not divide by zero.
    const qint64 total = std::max<qint64>(src.size(), 1);
    qint64 done = 0;
    // One 1 MiB buffer is reused; the stop flag is checked between blocks.
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancelled(job))
            return setError(error, cancelledText());
        const qint64 n = src.read(buf.data(), buf.size());
        if (n < 0)
            return setError(error, QString("%1: %2").arg(from, src.errorString()));
        if (n == 0)
            break;
        if (dst.write(buf.constData(), n) != n)
            return setError(error, QString("%1: %2").arg(to, dst.errorString()));
        done += n;
        // Maps the bytes copied onto p0..p1: with 0..30, 4 MiB done of 10 MiB gives 0 + 30*4/10 =
        // 12.
        progress(job, p0 + int((p1 - p0) * done / total));
    }
    if (!dst.flush())
        return setError(error, QString("%1: %2").arg(to, dst.errorString()));
    // The bytes read must equal the size the source has now; a file that changed length during the
    // copy is rejected.
    if (done != src.size())
        return setError(error, QString::fromUtf8("%1: a cópia ficou incompleta.").arg(from));
    return true;
}

// Closes a connection opened by openExtra() whatever happened.
struct ConnectionGuard {
    QString name;
    ~ConnectionGuard() { Database::closeExtra(name); }
};

} // namespace

bool Maintenance::sameFolder(const QString& a, const QString& b) {
    // canonicalFilePath() is empty for a path that does not exist, so two missing folders never
    // count as the same.
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

bool Maintenance::updateFrom(const QString& serverFile, QString* error, Job* job) {
    PrivateDir work(dataDir(), ".atualizacao-");
    if (!work.ok())
        return setError(error, QString::fromUtf8("Não foi possível criar uma pasta temporária em %1: %2")
                                   .arg(dataDir(), QString::fromLocal8Bit(strerror(errno))));
    // The server's file is read once, into a private copy that nobody else changes.
    const QString copy = work.path() + "/dados.db";
    // The copy fills progress 0..30.
    if (!copyFile(serverFile, copy, job, 0, 30, error))
        return false;
    StatementWatch watch{job ? job->stopFlag() : nullptr, {}};
    {
        // This connection lives in its own block, so the read-only check is closed before the
        // local database is opened.
        ConnectionGuard guard{connectionName("verificacao")};
        QString why;
        QSqlDatabase db = Database::openExtra(guard.name, copy, true, &why, &watch);
        bool good = db.isOpen();
        if (good) {
            good = Database::isPhoneDirectory(db, &why) && Database::integrityOk(db, &why);
        }
        // Tested before the result: a stop makes the watched statements fail, and that failure is
        // reported as a cancellation.
        if (cancelled(job))
            return setError(error, cancelledText());
        if (!good)
            return setError(error, QString("%1: %2").arg(serverFile, why));
    }
    progress(job, 35);

    ConnectionGuard guard{connectionName("atualizacao")};
    QString why;
    QSqlDatabase db = Database::openExtra(guard.name, databasePath(), false, &why, &watch);
    // openExtra may fail because of the stop itself, so cancellation is named first.
    if (!db.isOpen())
        return setError(error, cancelled(job) ? cancelledText() : why);
    RowCounter rows;
    // fonaro_chave() runs once per server row, so rows done map onto 35..95: 2000 of 8000 gives 35
    // + 60*2000/8000 = 50. The min() caps the value at 95.
    rows.report = [job](qint64 done, qint64 total) {
        if (total > 0)
            progress(job, 35 + int(60 * std::min(done, total) / total));
    };
    Database::registerFunctions(db, &rows);
    QSqlQuery q(db);
    // The copy's path is a bound value, not pasted into the statement text.
    q.prepare("attach database ? as servidor");
    q.addBindValue(copy);
    if (!q.exec())
        return setError(error, Database::errorText(q.lastError()));
    // If the count fails, total stays 0 and the report does nothing, so progress rests at 35 until
    // the end.
    if (q.exec("select count(*) from servidor.dados") && q.next())
        rows.total = q.value(0).toLongLong();
    q.finish();
    clearVectorUpperState();
    // The server's rows replace the local ones in one transaction, each with its key
    // computed here (a list written by an earlier version has none).
    bool ok = q.exec("begin immediate");
    // begin immediate takes the write lock before anything is deleted; when it fails, the local
    // rows are untouched.
    if (ok) {
        // Missing numbers and area codes become empty texts, and every row gets its key from this
        // program's sortKey().
        ok = q.exec("delete from main.dados") &&
             q.exec("insert into main.dados (Nome, Numero, Ddd, Chave) select Nome, coalesce(Numero, ''), "
                    "coalesce(Ddd, ''), fonaro_chave(Nome) from servidor.dados");
        // A unique-key failure means the server list repeats a name; any other error gets the
        // general text.
        if (!ok)
            why = Database::isDuplicateKey(q.lastError())
                      ? QString::fromUtf8("%1: a lista do servidor tem nomes repetidos.").arg(serverFile)
                      : Database::errorText(q.lastError());
        // A stop that arrives after the insert has finished still undoes everything before the
        // commit.
        if (ok && cancelled(job)) {
            ok = false;
            why = cancelledText();
        }
        if (ok && !q.exec("commit")) {
            ok = false;
            why = Database::errorText(q.lastError());
        }
        // Every failure, cancellation included, is rolled back, so the local list keeps its old
        // rows.
        if (!ok)
            QSqlQuery(db).exec("rollback");
    } else {
        why = Database::errorText(q.lastError());
    }
    q.finish();
    // Detach runs on both success and failure, and the watch is cleared before the local
    // StatementWatch goes out of scope.
    QSqlQuery(db).exec("detach database servidor");
    Database::watch(db, nullptr);
    // Drops this handle, so no copy of the connection is alive when the guard removes it.
    db = QSqlDatabase();
    // Cancellation wins over the engine's error text.
    if (!ok)
        return setError(error, cancelled(job) ? cancelledText() : why);
    progress(job, 100);
    return true;
}

QStringList Maintenance::restoreNotes(const QDateTime& when) {
    // The notes are Portuguese whatever the system's language: the Brazilian short date and
    // long time, in digits (no month name in another language).
    const QLocale loc(QLocale::Portuguese, QLocale::Brazil);
    const QString stars(50, '*');
    return {
        "Data de criação destes arquivos: " + loc.toString(when.date(), "dd/MM/yyyy") +
            " às: " + loc.toString(when.time(), "HH:mm:ss"),
        "",
        "",
        "Os arquivos gerados nesta pasta pelo Fonaro,",
        "podem ser usados como cópia de segurança, ou como",
        "exportação de Banco de Dados para serem utilizados",
        "em atualizações do Fonaro em outro computador.",
        "Para restaurar estes arquivos (ou atualizar outra",
        "cópia do programa), utilize o menu: \"Programa/atualizar...\",",
        "e indique o diretório onde estes arquivos estão.",
        "",
        "",
        stars,
        "",
        "Fonaro 2.0 - Lista de telefones, equipe Bivantrol para Linux.",
        "",
        "Ajuda do programa: menu \"Ajuda/Sobre\", \"Ajuda do programa\".",
        "",
        stars,
    };
}

bool Maintenance::exportTo(const QString& dir, QString* error, Job* job) {
    // The work folder lies inside dir, so the final rename stays within one file system.
    PrivateDir work(dir, ".fonarobkp-");
    if (!work.ok())
        return setError(error, QString("%1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno))));
    const QString copy = work.path() + "/dados.db";
    {
        ConnectionGuard guard{connectionName("exportacao")};
        QString why;
        qint64 total = 0;
        QElapsedTimer since;
        since.start();
        // The copy grows as the engine writes it: its size tells how far it is.
        StatementWatch watch{job ? job->stopFlag() : nullptr, [&] {
                                 // Throttled to one size check every 100 ms. A 40 MB database with
                                 // 10 MB copied gives 95*10/40 = 23; a total of 0 turns progress
                                 // off.
                                 if (!job || total <= 0 || since.elapsed() < 100)
                                     return;
                                 since.restart();
                                 progress(job, int(95 * std::min(QFileInfo(copy).size(), total) / total));
                             }};
        QSqlDatabase db = Database::openExtra(guard.name, databasePath(), true, &why, &watch);
        bool ok = db.isOpen();
        if (ok) {
            {
                QSqlQuery size(db);
                // page_count * page_size is the database's size in bytes, the yardstick for the
                // growing copy.
                if (size.exec("select page_count * page_size from pragma_page_count(), pragma_page_size()") &&
                    size.next())
                    total = size.value(0).toLongLong();
            }
            // A snapshot taken through the engine: consistent even while the tables are open.
            QSqlQuery q(db);
            // The target path is bound, and the snapshot is written inside the private folder,
            // never straight over an existing dados.db.
            q.prepare("vacuum into ?");
            q.addBindValue(copy);
            clearVectorUpperState();
            ok = q.exec();
            if (!ok)
                why = Database::errorText(q.lastError());
            q.finish();
            // The watch refers to locals of this block, so it is cleared before they go.
            Database::watch(db, nullptr);
        }
        // Released before the guard closes the connection at the end of the block.
        db = QSqlDatabase();
        if (cancelled(job))
            return setError(error, cancelledText());
        if (!ok)
            return setError(error, why);
    }
    // Only a whole copy takes the final name; the notes follow.
    const QString target = dir + "/dados.db";
    // rename() replaces an older dados.db in one step, so readers see either the old file or the
    // whole new one.
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) != 0)
        return setError(error, QString("%1: %2").arg(target, QString::fromLocal8Bit(strerror(errno))));

    // QSaveFile writes to a temporary file and takes the final name only on commit(); a failure
    // leaves any older notes in place.
    QSaveFile notes(dir + "/restaurar.txt");
    if (!notes.open(QIODevice::WriteOnly))
        return setError(error, QString("%1: %2").arg(notes.fileName(), notes.errorString()));
    // The lines are joined by newlines, with a final newline, in UTF-8.
    notes.write((restoreNotes(QDateTime::currentDateTime()).join('\n') + '\n').toUtf8());
    if (!notes.commit())
        return setError(error, QString("%1: %2").arg(notes.fileName(), notes.errorString()));
    progress(job, 100);
    return true;
}

bool Maintenance::compact(QString* error, Job* job) {
    ConnectionGuard guard{connectionName("compactacao")};
    QString why;
    StatementWatch watch{job ? job->stopFlag() : nullptr, {}};
    // Opened for writing because vacuum rewrites the local file itself.
    QSqlDatabase db = Database::openExtra(guard.name, databasePath(), false, &why, &watch);
    if (!db.isOpen())
        return setError(error, cancelled(job) ? cancelledText() : why);
    // The engine rewrites the file in one transaction: a stop leaves it as it was.
    QSqlQuery q(db);
    clearVectorUpperState();
    const bool ok = q.exec("vacuum");
    if (!ok)
        why = Database::errorText(q.lastError());
    q.finish();
    Database::watch(db, nullptr);
    db = QSqlDatabase();
    // A stop during vacuum is reported as a cancellation, whatever error the engine gave.
    if (cancelled(job))
        return setError(error, cancelledText());
    if (!ok)
        return setError(error, why);
    progress(job, 100);
    return true;
}

} // namespace fonaro
