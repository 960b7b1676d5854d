/*
 * Checks checksum files against the coreutils tools sha256sum, sha1sum, md5sum and b2sum. Files
 * written by the create job must pass the tool's -c check, and in the untagged format match its
 * output byte for byte. Files written by the tool must verify in fVerifyChecksums. The tests also
 * cover the parser on both line formats and the create job's refusals. Jobs run through the job
 * registry, and each test waits up to 30 seconds for a finished signal.
 */
#include "Checksum.h"
#include "fChecksums.h"
#include "jobs/Job.h"
#include "jobs/JobRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace biv;
using biv::test::waitUntil;
using biv::test::writeFile;

namespace {

// Each test's own work folder under TestHome, so fixtures do not carry over between tests.
QString folder() {
    return biv::test::TestHome::current()->work() + QStringLiteral("/sums");
}

// Files whose names the sum format must escape, and a sub-folder.
QStringList makeFixture() {
    // File i holds 1000*i+3 copies of the letter 'a'+i. For example plain.txt is 3 bytes and the
    // sixth file is 5003 bytes, so every file has a different digest.
    const QStringList names = {QStringLiteral("plain.txt"),   QStringLiteral("line\nbreak"),
                               QStringLiteral("back\\slash"), QStringLiteral("carriage\rreturn"),
                               QStringLiteral("sp ace"),      QStringLiteral("sub/inner \u00E9.bin")};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_TRUE(
            writeFile(folder() + QLatin1Char('/') + names[i], QByteArray(1000 * i + 3, char('a' + i))));
    return names;
}

// Connects to finished before adding the job, so a job that ends at once is not missed. If the
// wait times out, a default JobResult is returned.
JobResult runJob(cJob* job) {
    JobResult result;
    bool done = false;
    QObject::connect(job, &cJob::finished, [&](const JobResult& r) {
        result = r;
        done = true;
    });
    cJobRegistry::instance()->add(job, true);
    EXPECT_TRUE(waitUntil([&] { return done; }, 30000));
    return result;
}

struct Tool {
    HashAlgorithm a;
    const char* program;
};
const Tool kTools[] = {{HashAlgorithm::Sha256, "sha256sum"},
                       {HashAlgorithm::Sha1, "sha1sum"},
                       {HashAlgorithm::Md5, "md5sum"},
                       {HashAlgorithm::Blake2b, "b2sum"}};

// Runs in the fixture folder, joins stdout and stderr into out, and returns the exit code, or -1
// when the process did not exit normally.
int runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.setWorkingDirectory(folder());
    p.start(program, args);
    p.waitForFinished(30000);
    if (out)
        *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(Checksums, FilesWeWriteAreAcceptedByCoreutils) {
    makeFixture();
    const QStringList selection = {QStringLiteral("plain.txt"),   QStringLiteral("line\nbreak"),
                                   QStringLiteral("back\\slash"), QStringLiteral("carriage\rreturn"),
                                   QStringLiteral("sp ace"),      QStringLiteral("sub")};
    // Each tool and each line format, plain and tagged. The selection names the folder "sub", and
    // six ": OK" lines show that it was expanded to the one file inside it.
    for (const Tool& t : kTools)
        for (bool tagged : {false, true}) {
            SCOPED_TRACE(std::string(t.program) + (tagged ? " tagged" : ""));
            const QString sum = folder() + QStringLiteral("/SUMS");
            const JobResult r = runJob(makeCreateChecksumsJob(folder(), selection, t.a, sum, tagged));
            ASSERT_TRUE(r.ok) << r.errorText.toStdString();
            QByteArray out;
            EXPECT_EQ(runTool(QLatin1String(t.program), {QStringLiteral("-c"), QStringLiteral("SUMS")}, &out),
                      0)
                << out.toStdString();
            EXPECT_EQ(out.count(": OK\n"), 6) << out.toStdString();
            // Byte for byte what the tool itself writes (names in the same order).
            if (!tagged) {
                QByteArray theirs;
                QStringList args = selection.mid(0, 5);
                args << QStringLiteral("sub/inner \u00E9.bin");
                QProcess p;
                p.setWorkingDirectory(folder());
                p.start(QLatin1String(t.program), args);
                ASSERT_TRUE(p.waitForFinished(30000));
                EXPECT_EQ(biv::test::readFile(sum), p.readAllStandardOutput());
            }
        }
}

TEST(Checksums, VerifiesWhatCoreutilsWrites) {
    const QStringList names = makeFixture();
    QStringList args = names;
    QByteArray sums;
    QProcess p;
    p.setWorkingDirectory(folder());
    p.start(QStringLiteral("sha256sum"), args);
    ASSERT_TRUE(p.waitForFinished(30000));
    sums = p.readAllStandardOutput();
    // A line that is no checksum line at all, and one with a bad escape.
    sums += "this is not a checksum line\n";
    // A leading backslash marks an escaped name; this one holds an escape that is not valid, so it
    // must count as a bad line.
    sums += "\\" + QByteArray(64, 'a') + "  bad\\xescape\n";
    ASSERT_TRUE(writeFile(folder() + QStringLiteral("/SHA256SUMS"), sums));
    // Change one file, remove another.
    ASSERT_TRUE(writeFile(folder() + QStringLiteral("/sp ace"), "changed"));
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/back\\slash")));

    fVerifyChecksums w;
    w.show();
    QSignalSpy done(&w, &fVerifyChecksums::done);
    w.start(folder() + QStringLiteral("/SHA256SUMS"));
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }, 30000));
    QMap<QString, VerifyStatus> status;
    for (const VerifyResult& r : w.results())
        status[r.name] = r.status;
    // names[2] was removed and names[4] rewritten; the escaped names still verify OK. The two
    // added lines give "2 line(s) not in checksum format".
    const QMap<QString, VerifyStatus> want = {
        {names[0], VerifyStatus::Ok}, {names[1], VerifyStatus::Ok},     {names[2], VerifyStatus::Missing},
        {names[3], VerifyStatus::Ok}, {names[4], VerifyStatus::Failed}, {names[5], VerifyStatus::Ok}};
    EXPECT_EQ(status, want);
    EXPECT_EQ(w.table()->rowCount(), 6);
    EXPECT_EQ(w.table()->item(1, 0)->text(), QStringLiteral("line\\nbreak")); // shown on one row
    EXPECT_EQ(w.totalsText(),
              QStringLiteral("4 OK, 1 FAILED, 1 missing, 0 unreadable, 2 line(s) not in checksum format"));
}

TEST(Checksums, ParsesBothFormatsAndPicksTheAlgorithm) {
    const QByteArray d64(64, 'a'), d40(40, 'b'), d32(32, 'c'), d128(128, 'd');
    // Untagged lines take the algorithm from the digest length: 64 digits give SHA-256, 40 give
    // SHA-1, and " *" is the binary marker. The MD5 name shows the split is at the last ") = ".
    // The BLAKE2b line has an escaped name and a CRLF ending. The final empty line is neither an
    // entry nor a bad line.
    const QByteArray text = d64 + "  one\n" + d40 + " *two\n" + "MD5 (th) = ree) = " + d32 + "\n" +
                            "\\BLAKE2b (a\\\\b\\nc) = " + d128 + "\r\n" + "SHA1 (x) = " + d64 + "\n" + "\n";
    const SumFile f = parseSumFile(text);
    ASSERT_EQ(f.entries.size(), 4);
    EXPECT_EQ(f.entries[0].algorithm, HashAlgorithm::Sha256);
    EXPECT_EQ(f.entries[1].algorithm, HashAlgorithm::Sha1);
    EXPECT_EQ(f.entries[1].name, QStringLiteral("two"));
    EXPECT_EQ(f.entries[2].algorithm, HashAlgorithm::Md5);
    EXPECT_EQ(f.entries[2].name, QStringLiteral("th) = ree"));
    EXPECT_EQ(f.entries[3].algorithm, HashAlgorithm::Blake2b);
    EXPECT_EQ(f.entries[3].name, QStringLiteral("a\\b\nc"));
    EXPECT_EQ(f.badLines, 1); // a SHA1 tag with a 64-digit digest
    EXPECT_EQ(f.badLineNumbers, QList<int>{5});
}

TEST(Checksums, AnUnreadableFileWritesNoSumFile) {
    makeFixture();
    // A dangling link fails the whole job, names the file and leaves no sum file behind.
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/nowhere"), folder() + QStringLiteral("/dangling")));
    const QString sum = folder() + QStringLiteral("/SHA256SUMS");
    const JobResult r =
        runJob(makeCreateChecksumsJob(folder(), {QStringLiteral("plain.txt"), QStringLiteral("dangling")},
                                      HashAlgorithm::Sha256, sum, false));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("dangling"))) << r.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(sum));
    // A pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder() + QStringLiteral("/pipe")).constData(), 0600), 0);
    const JobResult pipe =
        runJob(makeCreateChecksumsJob(folder(), {QStringLiteral("pipe")}, HashAlgorithm::Sha256, sum, false));
    EXPECT_FALSE(pipe.ok);
    EXPECT_TRUE(pipe.errorText.contains(QStringLiteral("not a regular file")))
        << pipe.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(sum));
    // A selection that vanished is named as well.
    const JobResult gone = runJob(
        makeCreateChecksumsJob(folder(), {QStringLiteral("gone.txt")}, HashAlgorithm::Sha256, sum, false));
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(gone.errorText.contains(QStringLiteral("gone.txt")));
    EXPECT_FALSE(QFile::exists(sum));
}
