#include "Maintenance.h"

#include "FonaroDb.h"
#include "FonaroPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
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
        QByteArray tmpl = QFile::encodeName(parent) + "/" + prefix + "XXXXXX";
        if (mkdtemp(tmpl.data()))
            m_path = QFile::decodeName(tmpl);
    }
    ~PrivateDir() {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    bool ok() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

private:
    QString m_path;
};

bool setError(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

const char kCheckConnection[] = "fonaro_verificacao";
const char kExportConnection[] = "fonaro_exportacao";

} // namespace

bool Maintenance::sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

bool Maintenance::updateFrom(const QString& serverFile, QString* error) {
    PrivateDir work(dataDir(), ".atualizacao-");
    if (!work.ok())
        return setError(error, QString("Não foi possível criar uma pasta temporária em %1: %2")
                                   .arg(dataDir(), QString::fromLocal8Bit(strerror(errno))));
    const QString copy = work.path() + "/dados.db";
    {
        QFile src(serverFile);
        if (!src.copy(copy))
            return setError(error, QString("%1: %2").arg(serverFile, src.errorString()));
        if (QFileInfo(copy).size() != QFileInfo(serverFile).size())
            return setError(error, QString("%1: a cópia ficou incompleta.").arg(serverFile));
    }
    {
        QString why;
        QSqlDatabase db = Database::openExtra(kCheckConnection, copy, true, &why);
        const bool good =
            db.isOpen() && Database::isPhoneDirectory(db, &why) && Database::integrityOk(db, &why);
        db = QSqlDatabase();
        Database::closeExtra(kCheckConnection);
        if (!good)
            return setError(error, QString("%1: %2").arg(serverFile, why));
    }

    QSqlDatabase db = Database::connection();
    QSqlQuery q(db);
    q.prepare("attach database ? as servidor");
    q.addBindValue(copy);
    if (!q.exec())
        return setError(error, Database::errorText(q.lastError()));
    clearVectorUpperState();
    bool ok = q.exec("begin immediate");
    QString why;
    if (ok) {
        ok =
            q.exec("delete from main.dados") &&
            q.exec("insert into main.dados (Nome, Numero, Ddd) select Nome, Numero, Ddd from servidor.dados");
        if (!ok)
            why = Database::errorText(q.lastError());
        if (ok && !q.exec("commit")) {
            ok = false;
            why = Database::errorText(q.lastError());
        }
        if (!ok)
            QSqlQuery(db).exec("rollback");
    } else {
        why = Database::errorText(q.lastError());
    }
    q.finish();
    QSqlQuery(db).exec("detach database servidor");
    if (!ok)
        return setError(error, why);
    return true;
}

QStringList Maintenance::restoreNotes(const QDateTime& when) {
    const QLocale loc = QLocale::system();
    // The long time of the locale without its time zone, which the notes never showed.
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    timeFormat = timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*"))).trimmed();
    const QString stars(50, '*');
    return {
        "Data de criação destes arquivos: " + loc.toString(when.date(), QLocale::ShortFormat) +
            " às: " + loc.toString(when.time(), timeFormat.trimmed()),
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

bool Maintenance::exportTo(const QString& dir, QString* error) {
    PrivateDir work(dir, ".fonarobkp-");
    if (!work.ok())
        return setError(error, QString("%1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno))));
    const QString copy = work.path() + "/dados.db";
    {
        QString why;
        QSqlDatabase db = Database::openExtra(kExportConnection, databasePath(), true, &why);
        bool ok = db.isOpen();
        if (ok) {
            // A snapshot taken through the engine: consistent even while the tables are open.
            QSqlQuery q(db);
            q.prepare("vacuum into ?");
            q.addBindValue(copy);
            clearVectorUpperState();
            ok = q.exec();
            if (!ok)
                why = Database::errorText(q.lastError());
        }
        db = QSqlDatabase();
        Database::closeExtra(kExportConnection);
        if (!ok)
            return setError(error, why);
    }
    const QString target = dir + "/dados.db";
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) != 0)
        return setError(error, QString("%1: %2").arg(target, QString::fromLocal8Bit(strerror(errno))));

    QSaveFile notes(dir + "/restaurar.txt");
    if (!notes.open(QIODevice::WriteOnly))
        return setError(error, QString("%1: %2").arg(notes.fileName(), notes.errorString()));
    notes.write((restoreNotes(QDateTime::currentDateTime()).join('\n') + '\n').toUtf8());
    if (!notes.commit())
        return setError(error, QString("%1: %2").arg(notes.fileName(), notes.errorString()));
    return true;
}

bool Maintenance::compact(QString* error) {
    QSqlQuery q(Database::connection());
    clearVectorUpperState();
    if (!q.exec("vacuum"))
        return setError(error, Database::errorText(q.lastError()));
    return true;
}

} // namespace fonaro
