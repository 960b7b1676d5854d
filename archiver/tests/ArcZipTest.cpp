// The ZIP writer: create, update, freshen, move, delete and repair, checked with
// the zip tools (unzip -t, zipinfo) on real files.
#include "ArcTestSupport.h"
#include "mArcMain.h"
#include "mZip.h"

#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace arctest;

namespace {

// Answers the writer's questions and records what it showed.
class FakeUi : public mZip::ZipUi {
public:
    // Keeps every caption and summary in order, so a test can check the whole sequence of calls.
    // Only the latest maximum survives in max, and tests compare it with the total of the last
    // Begin call.
    void Begin(const QString& caption, const QString& summary, double maximum) override {
        captions << caption;
        summaries << summary;
        max = maximum;
    }
    // Only the latest progress value is kept. The second argument is ignored.
    void Progress(double v, double) override { last = v; }
    // Stores the frame text joined directly to the file name, ignoring the middle argument. For
    // example, "Adding... " and "brand new.txt" give "Adding... brand new.txt", the form
    // UpdateFreshenAndDelete looks for.
    void Working(const QString& frame, const QString&, const QString& file) override {
        frames << frame + file;
    }
    void Summary(const QString& text) override { summaries << text; }
    // With cancelAfter at -1 this never cancels. With cancelAfter 1 it reports a cancel once two
    // frames have been shown (frames.size() 2 > 1), so the writer is stopped partway through a
    // multi-file job.
    bool Canceled() override { return cancelAfter >= 0 && frames.size() > cancelAfter; }
    void End() override { ended = true; }
    // An empty password counts as the user refusing. PasswordAndComment relies on this to check
    // that no archive is written.
    bool AskPassword(QString* pw) override {
        *pw = password;
        return !password.isEmpty();
    }
    // The comment is always accepted, even an empty one.
    bool AskComment(QString* c) override {
        *c = comment;
        return true;
    }
    // Everything the writer showed, in call order. frames holds frame plus file name as built in
    // Working.
    QStringList captions, summaries, frames;
    double max = 0, last = 0;
    bool ended = false;
    // A value of -1 means never cancel. Otherwise it is the number of frames allowed before
    // Canceled turns true.
    int cancelAfter = -1;
    // These are the answers given to AskPassword and AskComment.
    QString password, comment;
};

// Each test gets a fresh work folder holding the sample tree under src/. The writer's temp folder
// is set to home/tmp, messages are captured, and this fixture's FakeUi is installed as the
// writer's UI.
class ZipWriter : public ::testing::Test {
protected:
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        src = home + "/src/";
        writeTree(src, sampleTree());
        mArcMain::SetTempDir(home + "/tmp");
        messages.install();
        mZip::SetUi(&ui);
    }
    // Removes the UI pointer installed in SetUp, since ui is destroyed with the fixture.
    void TearDown() override { mZip::SetUi(nullptr); }
    // Gives the first path component of each sample key, once each, in key order. For example,
    // "docs/a.txt", "docs/b.txt" and "readme.txt" give "docs" and "readme.txt". Joined with "\r\n"
    // this is the writer's name list for a whole-tree archive.
    QStringList topNames() {
        QStringList top;
        for (const QString& k : sampleTree().keys())
            if (!top.contains(k.section('/', 0, 0)))
                top << k.section('/', 0, 0);
        return top;
    }
    // The entries unzip lists (files only), after unzip -t passed.
    QStringList entries(const QString& archive, const QString& password = {}) {
        // -t tests every entry and -q keeps the output short. -P supplies the password for
        // encrypted archives.
        QStringList args{"-tq"};
        if (!password.isEmpty())
            args << "-P" << password;
        const arctest::Run t = run(biv::test::findProgram("unzip"), args + QStringList{archive});
        // A failed test is recorded, but the names are still returned, so the caller's comparison
        // also reports what was found.
        EXPECT_EQ(t.exitCode, 0) << t.output.toStdString();
        const arctest::Run z = run(biv::test::findProgram("zipinfo"), {"-1", archive});
        // zipinfo -1 prints one name per line. Folder entries end in '/' and are removed, so only
        // files are compared.
        QStringList names = z.output.split('\n', Qt::SkipEmptyParts);
        names.erase(
            std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.endsWith('/'); }),
            names.end());
        // QMap keys come out sorted by QString ordering, and sort() uses the same ordering, so the
        // list compares directly with sampleTree().keys().
        names.sort();
        return names;
    }
    // Extracts into dir and reads it back as a name-to-content map, so the result compares
    // directly with sampleTree().
    QMap<QString, QByteArray> unzipped(const QString& archive, const QString& dir) {
        QDir().mkpath(dir);
        const arctest::Run r = run(biv::test::findProgram("unzip"), {"-q", archive, "-d", dir});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return readTree(dir);
    }
    // Rewrites the file and then moves its modification time 60 seconds ahead. Freshen and update
    // then see it as newer than the archived entry even within ZIP's two-second time resolution.
    void touchLater(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        // setFileTime only works on an open file, so the file is opened again after writing.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    }
    QString home, src;
    Messages messages;
    FakeUi ui;
};

} // namespace

TEST(ZipCommand, ParsingSpacesCaseAndLevels) {
    mZip::Options o;
    // Runs of spaces between switches are accepted. -r sets recurse, -s sets hidden and -l9 sets
    // the level.
    EXPECT_EQ(mZip::ParseCommand("a  -r     -s   -l9", &o), mZip::ParseOk);
    EXPECT_TRUE(o.recurse && o.hidden);
    EXPECT_EQ(o.level, 9);
    mZip::Options lower;
    // The same switches single-spaced must give the same level.
    EXPECT_EQ(mZip::ParseCommand("a -r -s -l9", &lower), mZip::ParseOk);
    EXPECT_EQ(lower.level, o.level);
    // The Options object is reused here. -p, -d, -c and -v set encrypt, fullPaths, comment and
    // verbose, and "u" selects Update.
    EXPECT_EQ(mZip::ParseCommand("u -p -d -c -v -l0", &o), mZip::ParseOk);
    EXPECT_TRUE(o.encrypt && o.fullPaths && o.comment && o.verbose);
    EXPECT_EQ(o.command, mZip::Command::Update);
    EXPECT_EQ(o.level, 0);
    // A level that is not a digit is refused with its own code. An unknown command letter gives a
    // different code.
    EXPECT_EQ(mZip::ParseCommand("a -lx", &o), mZip::LevelError);
    EXPECT_EQ(mZip::ParseCommand("z -r", &o), mZip::UnknownCommand);
    // These pin the exact summary wording for the counts passed.
    EXPECT_EQ(mZip::SummaryText(4, 0, 0, 0), "3 files added");
    EXPECT_EQ(mZip::SummaryText(2, 3, 1, 0), "1 files added, 2 files updated");
}

TEST_F(ZipWriter, CreatesWholeArchivesReadByUnzip) {
    const QString archive = home + "/out/new.zip";
    QDir().mkpath(home + "/out");
    // The name list is every top-level name of the sample tree, joined with "\r\n", taken
    // recursively and with hidden files.
    ASSERT_TRUE(mZip::ZipFiles("a -r -s -v -l6", archive, src, topNames().join("\r\n")))
        << messages.all().toStdString();
    EXPECT_EQ(entries(archive), QStringList(sampleTree().keys()));
    EXPECT_EQ(unzipped(archive, home + "/x1"), sampleTree());
    EXPECT_EQ(ui.captions, QStringList{"new.zip"});
    EXPECT_EQ(ui.summaries.first(), "Preprocessing ... Wait a second!");
    EXPECT_TRUE(ui.ended);
    // The progress maximum is the sum of the sample files' byte sizes, so progress is counted in
    // bytes.
    qint64 total = 0;
    for (const QByteArray& b : sampleTree())
        total += b.size();
    EXPECT_EQ(ui.max, total);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(home + "/out").entryList(QDir::Files), QStringList{"new.zip"});

    // Level 0 stores.
    const QString stored = home + "/out/stored.zip";
    // At level 0 the entry must be stored, which zipinfo shows as "stor" in its method column.
    ASSERT_TRUE(mZip::ZipFiles("a -l0", stored, src, "readme.txt"));
    const arctest::Run info = run(biv::test::findProgram("zipinfo"), {stored});
    EXPECT_TRUE(info.output.contains("stor")) << info.output.toStdString();

    // Full paths: the names carry the base folder.
    const QString full = home + "/out/full.zip";
    ASSERT_TRUE(mZip::ZipFiles("a -d", full, src, "readme.txt"));
    // With -d the entry name is the full source path without its leading '/'. For example,
    // "/w/src/readme.txt" is stored as "w/src/readme.txt".
    EXPECT_EQ(entries(full), QStringList{(src + "readme.txt").mid(1)});
}

// A folder entry carries the folder's own time and permissions, not the time of packing
// or the library's default of everyone may write.
TEST_F(ZipWriter, FolderEntriesKeepTheFoldersTimeAndPermissions) {
    // The seconds are even because ZIP's DOS time keeps only every second second, so an odd second
    // would not round-trip.
    const QDateTime folderTime(QDate(2020, 5, 6), QTime(7, 8, 10));
    writeTree(src, {{"sub dir/inner.txt", "inside\n"}});
    // These owner rwx and group r-x bits are what zipinfo shows as "drwxr-x---" below.
    ASSERT_TRUE(QFile::setPermissions(src + "sub dir", QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadGroup |
                                                           QFile::ExeGroup));
    ASSERT_TRUE(setModified(src + "sub dir", folderTime));
    const QString archive = home + "/dirs.zip";
    ASSERT_TRUE(mZip::ZipFiles("a -r -s -l6", archive, src, "sub dir\r\nreadme.txt"))
        << messages.all().toStdString();
    // zipinfo -T prints times as yyyymmdd.hhmmss, the format matched below.
    const arctest::Run z = run(biv::test::findProgram("zipinfo"), {"-T", archive});
    QString line;
    for (const QString& l : z.output.split('\n'))
        if (l.endsWith(" sub dir/"))
            line = l;
    EXPECT_TRUE(line.contains(folderTime.toString("yyyyMMdd.hhmmss"))) << z.output.toStdString();
    EXPECT_TRUE(line.startsWith("drwxr-x--- ")) << z.output.toStdString();
}

// A replaced entry carries the new file's time, also where the archive's maker stored the
// old one a second time in the entry's extra fields (the zip tool does).
TEST_F(ZipWriter, ReplacedEntriesTakeTheNewFilesTime) {
    // Both times have even seconds, so each survives the DOS time field exactly.
    const QDateTime oldTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    const QDateTime newTime(QDate(2021, 7, 8), QTime(9, 10, 12));
    // Add, update and freshen each get their own archive, named by the command letter, for example
    // "a.zip".
    for (const char* command : {"a -r", "u -r", "f -r"}) {
        SCOPED_TRACE(command);
        const QString archive = home + "/" + QString(command).left(1) + ".zip";
        writeTree(src, {{"readme.txt", "old text\n"}});
        ASSERT_TRUE(setModified(src + "readme.txt", oldTime));
        // The zip tool makes the first archive, so the entry also carries the old time in its
        // extra fields.
        ASSERT_EQ(run(biv::test::findProgram("zip"), {"-q", archive, "readme.txt"}, src).exitCode, 0);
        writeTree(src, {{"readme.txt", "new text\n"}});
        ASSERT_TRUE(setModified(src + "readme.txt", newTime));
        ASSERT_TRUE(mZip::ZipFiles(command, archive, src, "readme.txt")) << messages.all().toStdString();
        const arctest::Run z = run(biv::test::findProgram("zipinfo"), {"-T", archive, "readme.txt"});
        EXPECT_TRUE(z.output.contains(newTime.toString("yyyyMMdd.hhmmss"))) << z.output.toStdString();
        EXPECT_EQ(unzipped(archive, home + "/x-" + QString(command).left(1)).value("readme.txt"),
                  "new text\n");
        // unzip restores the file time on extraction. A stale time in the extra fields would
        // therefore show up here.
        EXPECT_EQ(QFileInfo(home + "/x-" + QString(command).left(1) + "/readme.txt").lastModified(), newTime);
    }
}

TEST_F(ZipWriter, UpdateFreshenAndDelete) {
    const QString archive = home + "/edit.zip";
    // Starts with readme.txt and the docs folder.
    ASSERT_TRUE(mZip::ZipFiles("a -r", archive, src, "readme.txt\r\ndocs"));
    const QStringList before = entries(archive);

    // Freshen replaces only what is there and newer; a new file is not taken.
    touchLater(src + "readme.txt", "fresher\n");
    writeTree(src, {{"brand new.txt", "new\n"}});
    // Freshen is given a name that is not yet in the archive, and the entry list must stay as it
    // was.
    ASSERT_TRUE(mZip::ZipFiles("f -r", archive, src, "readme.txt\r\nbrand new.txt"));
    EXPECT_EQ(entries(archive), before);
    EXPECT_EQ(unzipped(archive, home + "/x2").value("readme.txt"), "fresher\n");
    EXPECT_TRUE(ui.frames.contains("Freshening... readme.txt"));

    // Update takes the new file and leaves the unchanged ones.
    ui.frames.clear();
    ASSERT_TRUE(mZip::ZipFiles("u -r", archive, src, "readme.txt\r\nbrand new.txt"));
    // readme.txt is unchanged since the freshen, so update must show only the new file's frame.
    EXPECT_EQ(ui.frames, QStringList{"Adding... brand new.txt"});
    EXPECT_TRUE(entries(archive).contains("brand new.txt"));

    // Delete: a folder's entries and a file, names as the browser passes them.
    ASSERT_TRUE(mZip::ZipFiles("d", archive, src, "docs\\*.*\r\n\"brand new.txt\""));
    EXPECT_EQ(entries(archive), QStringList{"readme.txt"});
    const arctest::Run z = run(biv::test::findProgram("zipinfo"), {"-1", archive});
    // The folder entry itself must go as well, not just the files under it.
    EXPECT_FALSE(z.output.contains("docs/")) << z.output.toStdString();
    EXPECT_EQ(ui.max, 3);

    // Nothing matching: an error, archive unchanged.
    EXPECT_FALSE(mZip::ZipFiles("d", archive, src, "absent.txt"));
    EXPECT_EQ(messages.shown.last().text, "Nothing To Do");
    EXPECT_EQ(messages.shown.last().title, "Compression Error");
    EXPECT_EQ(entries(archive), QStringList{"readme.txt"});
}

TEST_F(ZipWriter, MoveDeletesSourcesOnlyWhenTheArchiveIsWhole) {
    writeTree(home + "/mv", {{"one.txt", "1\n"}, {"sub/two.txt", "2\n"}});
    const QString archive = home + "/moved.zip";
    // sub is moved recursively with its file.
    ASSERT_TRUE(mZip::ZipFiles("m -r", archive, home + "/mv", "one.txt\r\nsub"));
    EXPECT_EQ(entries(archive), QStringList({"one.txt", "sub/two.txt"}));
    EXPECT_FALSE(QFileInfo::exists(home + "/mv/one.txt"));
    // The emptied source folder is removed too.
    EXPECT_FALSE(QFileInfo::exists(home + "/mv/sub"));

    // A move into an archive that cannot be written leaves every source.
    writeTree(home + "/mv2", {{"keep.txt", "keep\n"}});
    // The archive's parent folder does not exist, so the write fails before any source is touched.
    EXPECT_FALSE(mZip::ZipFiles("m", home + "/no such folder/x.zip", home + "/mv2", "keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(home + "/mv2/keep.txt"));
    EXPECT_FALSE(messages.shown.isEmpty());

    // Moving a folder's files into an archive inside it leaves the archive out: taken in, it
    // would be deleted as a moved source with all it held.
    writeTree(home + "/box", {{"a.txt", "first"}, {"b.txt", "second"}});
    const QString inside = home + "/box/pack.zip";
    // The archive first exists inside the very folder whose files are moved into it.
    ASSERT_TRUE(mZip::ZipFiles("a", inside, home + "/box", "a.txt"));
    ASSERT_TRUE(mZip::ZipFiles("m", inside, home + "/box", "a.txt\r\nb.txt\r\npack.zip"))
        << messages.all().toStdString();
    ASSERT_TRUE(QFileInfo::exists(inside));
    // QDir::Hidden also catches any hidden temporary file left behind.
    EXPECT_EQ(QDir(home + "/box").entryList(QDir::Files | QDir::Hidden), QStringList{"pack.zip"});
    EXPECT_EQ(entries(inside), QStringList({"a.txt", "b.txt"}));
}

TEST_F(ZipWriter, CancelAndErrorsLeaveTheOldArchive) {
    const QString archive = home + "/keep.zip";
    ASSERT_TRUE(mZip::ZipFiles("a", archive, src, "readme.txt"));
    // These are the archive's exact bytes before the interrupted run, compared afterwards.
    const QByteArray old = [&] {
        QFile f(archive);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Cancels after the second frame, partway through the whole-tree add.
    ui.cancelAfter = 1;
    EXPECT_FALSE(mZip::ZipFiles("a -r", archive, src, topNames().join("\r\n")));
    EXPECT_EQ(messages.shown.last().text, "User Interrupted Or Abnormal Termination");
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    // Restored so the later calls in this test run to the end.
    ui.cancelAfter = -1;

    // A file that is no ZIP archive is never overwritten.
    writeTree(home, {{"notzip.zip", "plain text, not an archive\n"}});
    EXPECT_FALSE(mZip::ZipFiles("a", home + "/notzip.zip", src, "readme.txt"));
    EXPECT_EQ(messages.shown.last().text, "Zip File Structure Error");
    EXPECT_EQ(readTree(home).value("notzip.zip"), "plain text, not an archive\n");

    // Bad commands are refused before anything runs.
    EXPECT_FALSE(mZip::ZipFiles("a -lq", home + "/none.zip", src, "readme.txt"));
    EXPECT_EQ(messages.shown.last().text, "Compression Level Error");
    EXPECT_EQ(messages.shown.last().title, "Zip Message");
    EXPECT_FALSE(mZip::ZipFiles("q", home + "/none.zip", src, "readme.txt"));
    EXPECT_EQ(messages.shown.last().text, "Unknown command");
    EXPECT_FALSE(QFileInfo::exists(home + "/none.zip"));
    // A name list of only a line break names nothing and is refused.
    EXPECT_FALSE(mZip::ZipFiles("a", home + "/none.zip", src, "\r\n"));
}

TEST_F(ZipWriter, PasswordAndComment) {
    const QString archive = home + "/secret.zip";
    ui.password = "s3cret";
    ui.comment = "made by the test";
    // -p asks for the password and -c asks for the comment, both answered by FakeUi.
    ASSERT_TRUE(mZip::ZipFiles("a -p -c", archive, src, "readme.txt"));
    EXPECT_EQ(entries(archive, "s3cret"), QStringList{"readme.txt"});
    // A wrong password must make unzip's test fail.
    const arctest::Run wrong = run(biv::test::findProgram("unzip"), {"-tq", "-P", "nope", archive});
    EXPECT_NE(wrong.exitCode, 0);
    // zipinfo -z prints the archive comment.
    const arctest::Run z = run(biv::test::findProgram("zipinfo"), {"-z", archive});
    EXPECT_TRUE(z.output.contains("made by the test")) << z.output.toStdString();

    // No password given: nothing is written.
    ui.password.clear();
    // FakeUi refuses an empty password, and the archive must not be created.
    EXPECT_FALSE(mZip::ZipFiles("a -p", home + "/nopw.zip", src, "readme.txt"));
    EXPECT_FALSE(QFileInfo::exists(home + "/nopw.zip"));
}

// Delete takes the names the listing shows: "a?b.txt" is that entry and no other, and entries
// stored with "\\" or a leading "/" are deleted by their cleaned names.
TEST_F(ZipWriter, DeleteTakesListedNamesAsThey) {
    const QString archive = home + "/names.zip";
    // Writes raw entry names that zip tools would not make: wildcard characters, a backslash and a
    // leading '/'.
    ASSERT_EQ(python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
for n in ['a?b.txt', 'axb.txt', 'a*.txt', 'dir\\back.txt', '/lead.txt', 'keep.txt']:
    z.writestr(zipfile.ZipInfo(n), n)
z.close()
)",
                     {archive})
                  .exitCode,
              0);
    const auto names = [&] {
        QStringList n =
            run(biv::test::findProgram("zipinfo"), {"-1", archive}).output.split('\n', Qt::SkipEmptyParts);
        n.sort();
        return n;
    };
    // "a?b.txt" must remove only the entry of that exact name, leaving "axb.txt". "a*.txt"
    // likewise removes only its own entry.
    ASSERT_TRUE(mZip::ZipFiles("d", archive, QString(), "a?b.txt\r\na*.txt")) << messages.all().toStdString();
    EXPECT_EQ(names(), (QStringList{"/lead.txt", "axb.txt", "dir\\back.txt", "keep.txt"}));
    // "dir/back.txt" removes the entry stored as "dir\back.txt", and "lead.txt" removes
    // "/lead.txt".
    ASSERT_TRUE(mZip::ZipFiles("d", archive, QString(), "dir/back.txt\r\nlead.txt"))
        << messages.all().toStdString();
    EXPECT_EQ(names(), (QStringList{"axb.txt", "keep.txt"}));
    // A pattern no entry bears as its name still works as the zip tool reads it.
    ASSERT_TRUE(mZip::ZipFiles("d", archive, QString(), "a?b.txt"));
    EXPECT_EQ(names(), QStringList{"keep.txt"});
}
