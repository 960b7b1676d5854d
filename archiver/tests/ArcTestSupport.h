#pragma once
// Helpers of the archiver tests: running the real archive tools, a sample tree,
// and capturing what the archiver tells the user.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace arctest {

struct Run {
    int exitCode = -1;
    QString output;
};
// Runs a program with an argument list in a folder.
Run run(const QString& program, const QStringList& args, const QString& workDir = {});
// Runs a Python script (Debian's python3) with arguments.
Run python(const QString& script, const QStringList& args, const QString& workDir = {});

// Wrong passwords for a ZIP with the classic encryption that unzip refuses at the password
// check. That check compares one byte of a random header, so about one wrong password in 256
// passes it (the entry then fails its CRC instead): tests that expect "asked again" use these.
QStringList passwordsRefusedAtTheCheck(const QString& archive, int count);

// The sample tree: relative name -> content. Names with spaces and non-ASCII, an
// empty file, nested folders and a larger binary file.
QMap<QString, QByteArray> sampleTree();
void writeTree(const QString& root, const QMap<QString, QByteArray>& tree);
// Sets the modification time of a file or folder; false when it could not.
bool setModified(const QString& path, const QDateTime& when);
// Every regular file under root, relative name -> content; links are reported as "<link>".
QMap<QString, QByteArray> readTree(const QString& root);

// Runs the event loop until no job of the program is left running (extractions and writes
// run as jobs); false when some still ran after the time.
bool waitForArchiveJobs(int timeoutMs = 60000);

// The messages shown to the user since install().
struct Messages {
    struct Msg {
        QString text, title;
    };
    QList<Msg> shown;
    void install();
    QString all() const;
};

} // namespace arctest
