/*
 * Supports the archiver tests by running outside programs and Python scripts, building a fixed
 * sample tree, writing and reading trees of files as maps from relative name to content,
 * collecting the messages the archiver would show, and waiting for archive jobs to end. writeTree
 * and readTree use the same relative names, so the map given to one can be compared with what the
 * other finds under another root, for example after a tool extracted there. Messages::install must
 * run before the code whose messages it should collect.
 */
#include "ArcTestSupport.h"

#include "mArcMain.h"

#include "testsupport/TestServers.h"

#include "jobs/JobRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>

namespace arctest {

Run run(const QString& program, const QStringList& args, const QString& workDir) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    Run r;
    // A program still running after 60 seconds gives exitCode -1 and no output.
    if (!p.waitForFinished(60000))
        return r;
    // A crash also reports -1, so only a normal exit passes on the program's own code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

Run python(const QString& script, const QStringList& args, const QString& workDir) {
    return run(biv::test::systemPython(), QStringList{QStringLiteral("-c"), script} + args, workDir);
}

QMap<QString, QByteArray> sampleTree() {
    QMap<QString, QByteArray> t;
    t[QStringLiteral("readme.txt")] = "Read me first.\n";
    t[QStringLiteral("with space.txt")] = "spaces in the name\n";
    t[QStringLiteral("ünïcödé name.txt")] = "non-ASCII name\n";
    t[QStringLiteral("empty.dat")] = QByteArray();
    QByteArray big(150 * 1024, Qt::Uninitialized);
    // The fixed seed makes every call give the same bytes, so trees from separate calls compare
    // equal.
    QRandomGenerator gen(42);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 7 == 0 ? gen.bounded(256) : 'a' + (i % 13));
    t[QStringLiteral("docs/manual/intro.bin")] = big;
    t[QStringLiteral("docs/notes.txt")] = "nested notes\n";
    return t;
}

void writeTree(const QString& root, const QMap<QString, QByteArray>& tree) {
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        // Parent folders are made first so nested names can be written; a file that cannot be
        // opened is skipped without notice.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(it.value());
    }
}

QMap<QString, QByteArray> readTree(const QString& root) {
    QMap<QString, QByteArray> t;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        const QFileInfo fi(path);
        // Links are not followed, so their targets are never read.
        if (fi.isSymLink()) {
            t[rel] = "<link>";
            continue;
        }
        QFile f(path);
        t[rel] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return t;
}

void Messages::install() {
    // The hook keeps this, so the Messages object must outlive every message shown.
    mArcMain::SetMessageHook([this](const QString& text, const QString& title, mArcMain::MsgIcon) {
        shown.append({text, title});
    });
}

QString Messages::all() const {
    QString s;
    for (const Msg& m : shown)
        s += m.title + QStringLiteral(": ") + m.text + QLatin1Char('\n');
    return s;
}

QStringList passwordsRefusedAtTheCheck(const QString& archive, int count) {
    QStringList refused;
    // At most 100 candidates are tried, so fewer than count may come back.
    for (int i = 0; refused.size() < count && i < 100; ++i) {
        const QString candidate = QStringLiteral("wrong") + QString::number(i);
        if (run(biv::test::findProgram(QStringLiteral("unzip")),
                {QStringLiteral("-tqq"), QStringLiteral("-P"), candidate, archive})
                .exitCode == 82) // no file could be decrypted
            refused << candidate;
    }
    return refused;
}

bool waitForArchiveJobs(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The ends of the jobs reach their observers through queued calls, and an end may start
    // the next job (a write lists the archive again): waits until none is left after that.
    do {
        while (biv::cJobRegistry::instance()->activeCount() > 0) {
            if (t.elapsed() > timeoutMs)
                return false;
            // Runs events for up to 20 ms, then sleeps 5 ms, so the loop does not spin while jobs
            // run.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // Processing again after the posted events lets calls those events queue be handled as
        // well.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    } while (biv::cJobRegistry::instance()->activeCount() > 0);
    return true;
}

bool setModified(const QString& path, const QDateTime& when) {
    struct timespec times[2]{};
    // Access and modification times both get the same whole second.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when.toSecsSinceEpoch());
    // Flags 0 follows links, and a relative path starts from the current folder.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace arctest
