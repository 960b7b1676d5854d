// Hostile names and entries, encrypted ZIP entries, and damaged archives: nothing is
// written outside the target, no link or device is made, and no partial file is
// left looking complete.
#include "ArcTestSupport.h"
#include "cUnArc.h"
#include "mArcBrowse.h"
#include "mArcMain.h"
#include "mUnPack.h"

#include "archive/ArcLibrary.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace arctest;

namespace {

// Fixture shared by the safety tests: each test gets a fresh home, an extraction target two levels
// below it, a work folder and a capture of the messages the code would show.
class Safety : public ::testing::Test {
protected:
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        // The target sits two levels down so that escapes one or two levels up land in
        // folders the test can see.
        base = home + "/a/b";
        // The target lies beside the archives under a/b, which is why strayFiles excludes the
        // a/b/out/ and a/b/arc. prefixes.
        target = base + "/out";
        QDir().mkpath(target);
        // The work folder is kept under home/tmp so that anything left there stays visible to
        // readTree, and strayFiles skips it by its tmp/ prefix.
        mArcMain::SetTempDir(home + "/tmp");
        // From here on, messages.shown collects each title and text the code would have shown, so
        // tests can count and compare them.
        messages.install();
    }
    // Password hooks installed by tests capture that test's locals by reference, so the hook is
    // cleared here to keep it from outliving them.
    void TearDown() override { biv::arc::SetPasswordHook({}); }

    // Everything under home except the target, the archives and the work folder.
    QStringList strayFiles() const {
        QStringList stray;
        const auto all = readTree(home);
        for (const QString& k : all.keys())
            if (!k.startsWith("a/b/out/") && !k.startsWith("src/") && !k.startsWith("tmp/") &&
                !k.startsWith("a/b/arc."))
                stray << k;
        return stray;
    }

    QString home, base, target;
    Messages messages;
};

// Names that climb out with .., start at the root, use backslashes or drive letters, and one plain
// name; the test expects each to be reduced to a path inside the target, for example
// 'ok/../../up.txt' to ok/up.txt and 'C:\\drive\\d.txt' to drive/d.txt.
const char* kHostileZip = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
for n in ['../escape.txt', '../../escape2.txt', '/abs/root.txt', '..\\..\\win.txt', 'C:\\drive\\d.txt',
          'C:evil.txt', 'ok/../../up.txt', './dot/./x.txt', 'good.txt']:
    z.writestr(zipfile.ZipInfo(n), 'data of ' + n)
z.close()
)";

// Links first, then files placed through them; hard links, devices and fifos that must never be
// made; absolute and climbing names; pre/into.txt, which meets the link the test plants at
// target/pre; and a name holding a newline.
const char* kHostileTar = R"(
import io, sys, tarfile
t = tarfile.open(sys.argv[1], 'w')
def add(name, kind, data=b'', link=''):
    i = tarfile.TarInfo(name)
    i.type = kind
    i.linkname = link
    i.size = len(data)
    t.addfile(i, io.BytesIO(data) if data else None)
add('link', tarfile.SYMTYPE, link='../..')
add('link/through.txt', tarfile.REGTYPE, b'through the link')
add('abslink', tarfile.SYMTYPE, link='/etc')
add('abslink/passwd', tarfile.REGTYPE, b'not the real one')
add('hard', tarfile.LNKTYPE, link='/etc/passwd')
add('dev', tarfile.CHRTYPE)
add('fifo', tarfile.FIFOTYPE)
add('/abs.txt', tarfile.REGTYPE, b'absolute')
add('../../../up.txt', tarfile.REGTYPE, b'up')
add('pre/into.txt', tarfile.REGTYPE, b'via a link already on disk')
add('plain.txt', tarfile.REGTYPE, b'plain')
add('bad\nname.txt', tarfile.REGTYPE, b'control character')
t.close()
)";

} // namespace

TEST_F(Safety, ZipNamesAreCleanedAndStayInsideTheTarget) {
    const QString archive = base + "/arc.zip";
    ASSERT_EQ(python(kHostileZip, {archive}).exitCode, 0);
    cUnZip zip;
    ASSERT_EQ(zip.SetArcFile(archive), 9);
    // On failure the captured messages are printed to explain why extraction refused.
    ASSERT_TRUE(mUnPack::RunExtraction(0, " -x -i --j", archive, target, "*.*"))
        << messages.all().toStdString();
    const auto got = readTree(target);
    // readTree returns a QMap, so its keys come back sorted and the expected list is written in
    // that order.
    EXPECT_EQ(got.keys(), (QStringList{"abs/root.txt", "dot/x.txt", "drive/d.txt", "escape.txt",
                                       "escape2.txt", "evil.txt", "good.txt", "ok/up.txt", "win.txt"}));
    // The content proves this file came from the backslash entry and was not produced by some
    // other name cleaned to the same path.
    EXPECT_EQ(got.value("win.txt"), "data of ..\\..\\win.txt");
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

TEST_F(Safety, TarLinksDevicesAndEscapesAreNeverCreated) {
    const QString archive = base + "/arc.tar";
    ASSERT_EQ(python(kHostileTar, {archive}).exitCode, 0);
    // A link left in the target by someone else must not be written through.
    QDir().mkpath(home + "/outside");
    // This link points outside the target; the pre/into.txt entry would land outside if the
    // extractor followed it.
    ASSERT_TRUE(QFile::link(home + "/outside", target + "/pre"));
    cUnTar tar;
    tar.SetCursorMode(false);
    // The command line holds the switches, the archive, the target with a trailing slash, and the
    // mask.
    tar.SetCommandLine(" xvfo " + archive + " " + target + "/ *.*");
    // Skipped entries do not make the run fail: the return code stays 0 while the skips go to the
    // output.
    EXPECT_EQ(tar.ReturnCode(), 0) << tar.OutPut().toStdString();
    const auto got = readTree(target);
    // Since the link entry was not made, link/ is a real folder inside the target and the file
    // lands there rather than two levels up.
    EXPECT_EQ(got.value("link/through.txt"), "through the link");
    EXPECT_EQ(got.value("abslink/passwd"), "not the real one");
    EXPECT_EQ(got.value("abs.txt"), "absolute");
    EXPECT_EQ(got.value("up.txt"), "up");
    EXPECT_EQ(got.value("plain.txt"), "plain");
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked as
    // well to catch a link whose target is missing.
    for (const char* never : {"hard", "dev", "fifo"})
        EXPECT_FALSE(QFileInfo::exists(target + "/" + never) || QFileInfo(target + "/" + never).isSymLink())
            << never;
    EXPECT_FALSE(QFileInfo(target + "/link").isSymLink());
    // Nothing arrived through the planted pre link.
    EXPECT_TRUE(QDir(home + "/outside").isEmpty());
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
    // Through RunExtraction the user is told what was left out.
    ASSERT_TRUE(mUnPack::RunExtraction(0, " xvfo", archive, base + "/again", "*.*"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).title, "Extraction Message");
    EXPECT_TRUE(messages.shown.at(0).text.startsWith("Skipped link: symbolic link not created"))
        << messages.all().toStdString();
    // The extra folder is removed so that it does not turn up as a stray file later.
    QDir(base + "/again").removeRecursively();
    // What was not made is named in the report.
    for (const char* reported :
         {"link: symbolic link", "hard: hard link", "dev: device node", "fifo: special file",
          "pre/into.txt: outside the target folder", "bad name.txt: unusable name"})
        EXPECT_TRUE(tar.OutPut().contains(reported)) << reported << "\n" << tar.OutPut().toStdString();
}

TEST_F(Safety, EncryptedZipNeedsTheRightPassword) {
    writeTree(home + "/src", {{"secret.txt", "the secret text\n"}, {"plain.txt", "open\n"}});
    const QString archive = base + "/arc.zip";
    // Only secret.txt is added, with the password right; plain.txt is written to src but not
    // archived.
    ASSERT_EQ(run(biv::test::findProgram("zip"), {"-q", "-P", "right", archive, "secret.txt"}, home + "/src")
                  .exitCode,
              0);
    cUnZip zip;
    ASSERT_EQ(zip.SetArcFile(archive), 1);

    // No way to ask: a clear error and nothing written.
    EXPECT_FALSE(mUnPack::RunExtraction(0, " -x -i --j", archive, target, "*.*"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).title, "Extraction Message");
    EXPECT_EQ(messages.shown.at(0).text, "Can not open file to extraction");
    EXPECT_TRUE(readTree(target).isEmpty());

    // Wrong passwords are asked again; giving up writes nothing.
    const QStringList refused = passwordsRefusedAtTheCheck(archive, 3);
    ASSERT_EQ(refused.size(), 3);
    QStringList answers{refused[0], refused[1]};
    int asked = 0;
    biv::arc::SetPasswordHook([&](const QString&, const QString& entry, bool retry, QString* pw) {
        EXPECT_EQ(entry, "secret.txt");
        // The first question is not a retry; every later one is.
        EXPECT_EQ(retry, asked > 0);
        ++asked;
        // After the two wrong answers the third call gives up, so the hook is called three times
        // in all: two refusals and one cancel.
        if (answers.isEmpty())
            return false;
        *pw = answers.takeFirst();
        return true;
    });
    EXPECT_FALSE(mUnPack::RunExtraction(0, " -x -i --j", archive, target, "*.*"));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(messages.shown.last().text, "User cancel detected while extracting");
    EXPECT_TRUE(readTree(target).isEmpty());

    // The hook is still installed; resetting answers and the counter gives one more wrong answer
    // followed by the right one.
    answers = {refused[2], "right"};
    asked = 0;
    EXPECT_TRUE(mUnPack::RunExtraction(0, " -x -i --j", archive, target, "*.*"));
    EXPECT_EQ(readTree(target).value("secret.txt"), "the secret text\n");
}

namespace {

// One damaged-archive case: the name shown in test output, the archive suffix, the archive kind,
// the switches passed to RunExtraction, how the bytes are damaged, and the exact error text
// expected.
struct Damage {
    const char* label;
    const char* archiveName;
    int mode;
    const char* command;
    enum How { Flip, Truncate, Header } how; // Flip: a byte in the middle; Header: in big.txt's header
    const char* expectedError;
};

// Lets googletest print a parameter by its label instead of by raw bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.label;
}

// Inherits Safety so that each damaged case gets the same home, target and message capture.
class Damaged : public Safety, public ::testing::WithParamInterface<Damage> {};

} // namespace

TEST_P(Damaged, GivesTheErrorAndNoCompleteLookingFile) {
    const Damage& d = GetParam();
    QByteArray big;
    // Multiples of 7919 joined by blanks ("0 7919 15838 ..."), grown until at least 300000 bytes,
    // so big.txt fills most of the archive and damage in its middle lands inside it.
    for (int i = 0; big.size() < 300000; ++i)
        big += QByteArray::number(i * 7919) + ' ';
    writeTree(home + "/src", {{"a.txt", "small and whole\n"}, {"big.txt", big}});
    const QString archive = base + "/arc." + d.archiveName;
    const QString src = home + "/src";
    arctest::Run made;
    switch (d.mode) {
    case mArcMain::ArcZip:
        // With -0 zip stores without compressing, so a flipped byte changes only the stored data
        // and is caught by the CRC check.
        made = run(biv::test::findProgram("zip"), {"-q", "-0", archive, "a.txt", "big.txt"}, src);
        break;
    case mArcMain::ArcTar:
        // At level 0 the data is stored as it is: a flipped byte damages only the content,
        // which inflates without a fault and is caught by the stream's CRC alone.
        made = d.archiveName == QLatin1String("tar")
                   ? run(biv::test::findProgram("bsdtar"), {"-cf", archive, "a.txt", "big.txt"}, src)
                   : run(biv::test::findProgram("bsdtar"),
                         QStringList{"-czf", archive} +
                             (d.how == Damage::Flip ? QStringList{"--options", "gzip:compression-level=0"}
                                                    : QStringList()) +
                             QStringList{"a.txt", "big.txt"},
                         src);
        break;
    case mArcMain::ArcLha:
        made = run(biv::test::findProgram("jlha"), {"a", archive, "a.txt", "big.txt"}, src);
        break;
    case mArcMain::ArcCab:
        made = run(biv::test::findProgram("gcab"), {"-c", "-z", archive, "a.txt", "big.txt"}, src);
        break;
    case mArcMain::ArcArj:
        made = run(biv::test::findProgram("arj"), {"a", "-y", archive, "a.txt", "big.txt"}, src);
        break;
    }
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Truncation keeps two thirds: an archive of 300000 bytes is cut to 200000, losing the end of
    // big.txt and whatever follows it.
    if (d.how == Damage::Truncate) {
        bytes.truncate(bytes.size() * 2 / 3);
    } else if (d.how == Damage::Header) {
        // The first occurrence of the name in the tar is in big.txt's header; a hit at position 0
        // is rejected by the assertion.
        const int at = bytes.indexOf("big.txt");
        ASSERT_GT(at, 0);
        bytes[at] = 'B'; // the header's checksum no longer matches
    } else {
        // When the stored text contains "2000", the byte two past it is flipped so the damage
        // falls in big.txt's data; otherwise, as in compressed archives where the text may not
        // appear, the middle byte is used.
        const int at = bytes.indexOf("2000") > 0 ? bytes.indexOf("2000") + 2 : bytes.size() / 2;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    }
    // The damaged bytes replace the whole file in place through the same handle.
    f.resize(0);
    f.seek(0);
    f.write(bytes);
    f.close();
    // gzip itself must report a CRC error, confirming that for tgz the damage is in the content
    // and not in the compressed stream's structure.
    if (QString(d.archiveName) == "tgz" && d.how == Damage::Flip) {
        const arctest::Run t = run(biv::test::findProgram("gzip"), {"-t", archive});
        ASSERT_TRUE(t.output.contains("crc error")) << t.output.toStdString();
    }

    EXPECT_FALSE(mUnPack::RunExtraction(0, d.command, archive, target, "*.*"));
    ASSERT_FALSE(messages.shown.isEmpty());
    EXPECT_EQ(messages.shown.last().title, "Extraction Message");
    // Each kind and each damage has its own expected text, set in the instantiation below.
    EXPECT_EQ(messages.shown.last().text.toStdString(), d.expectedError);
    const auto got = readTree(target);
    EXPECT_FALSE(got.contains("big.txt")) << "a damaged entry left a file";
    // Whatever was written may only be a.txt, the small entry stored before big.txt.
    for (auto it = got.begin(); it != got.end(); ++it)
        EXPECT_EQ(it.key(), "a.txt");
    // No temporary file is left beside the target's files either.
    EXPECT_TRUE(QDir(target).entryList(QDir::Hidden | QDir::Files).filter(".").size() == got.size());
}

// The name generator turns each label into the test name, for example
// Archives/Damaged.GivesTheErrorAndNoCompleteLookingFile/zip_flipped; truncation is reported as an
// open failure for zip and as a read error for tgz and arj.
INSTANTIATE_TEST_SUITE_P(
    Archives, Damaged,
    ::testing::Values(
        Damage{"zip_flipped", "zip", mArcMain::ArcZip, " -x -i --j", Damage::Flip, "Archive file CRC error"},
        Damage{"zip_truncated", "zip", mArcMain::ArcZip, " -x -i --j", Damage::Truncate,
               "Can not open archive file"},
        Damage{"tgz_flipped", "tgz", mArcMain::ArcTar, " xvfo", Damage::Flip, "Archive file CRC error"},
        Damage{"tgz_truncated", "tgz", mArcMain::ArcTar, " xvfo", Damage::Truncate,
               "Error reading archive file"},
        Damage{"tar_header", "tar", mArcMain::ArcTar, " xvfo", Damage::Header,
               "Broken header in archive file"},
        Damage{"lzh_flipped", "lzh", mArcMain::ArcLha, " x -a1 -c1 -f1 -jp1 -+", Damage::Flip,
               "Broken Huffman code in archive file"},
        Damage{"cab_flipped", "cab", mArcMain::ArcCab, " -x -v", Damage::Flip, "Archive file CRC error"},
        Damage{"arj_flipped", "arj", mArcMain::ArcArj, " x -i- -y+ -!@", Damage::Flip,
               "Archive file CRC error"},
        Damage{"arj_truncated", "arj", mArcMain::ArcArj, " x -i- -y+ -!@", Damage::Truncate,
               "Error reading archive file"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Safety, ListingAnArchiveThatIsNoneGivesTheKindsMessage) {
    const QString archive = base + "/arc.zip";
    // Writes plain text under a .zip name.
    writeTree(base, {{"arc.zip", "this is not a zip file at all"}});
    cUnZip zip;
    EXPECT_FALSE(zip.CheckArchive(archive));
    // The listing call returns 0 and shows exactly one message, titled for the kind and naming the
    // path.
    EXPECT_EQ(zip.SetArcFile(archive), 0);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).title, "ZIP Message");
    EXPECT_EQ(messages.shown.at(0).text, "Can not open '" + archive + "' (corrupted archive) !");
}

TEST_F(Safety, ArjNamesThatLeadOutsideAreNeverHandedToTheProgram) {
    const QString archive = base + "/arc.arj";
    // make_arj.py takes name=content pairs; five of these names lead outside the target and two
    // are ordinary.
    const arctest::Run made =
        run(biv::test::systemPython(),
            {QString(BIV_SOURCE_DIR) + "/archiver/tests/make_arj.py", archive, "../escape.txt=up one",
             "../../escape2.txt=up two", "/abs.txt=absolute", "ok/../../up.txt=through",
             "C:\\drive.txt=drive", "good.txt=good", "docs/n.txt=nested"});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    cUnARJ arj;
    ASSERT_EQ(arj.SetArcFile(archive), 7);
    arj.SetCommandLine(" x -i- -y+ -!@ " + archive + " " + target + "/ *.*");
    // As with tar, the refused entries are reported in the output while the return code stays 0.
    EXPECT_EQ(arj.ReturnCode(), 0) << arj.OutPut().toStdString();
    const auto got = readTree(target);
    EXPECT_EQ(got.value("good.txt"), "good");
    EXPECT_EQ(got.value("docs/n.txt"), "nested");
    EXPECT_EQ(got.size(), 2);
    // Each refused entry is reported under its cleaned name: 'ok/../../up.txt' as ok/up.txt and
    // 'C:\\drive.txt' as drive.txt.
    for (const char* reported : {"escape.txt", "escape2.txt", "abs.txt", "ok/up.txt", "drive.txt"})
        EXPECT_TRUE(arj.OutPut().contains(QString(reported) + ": name leads outside the target folder"))
            << reported << "\n"
            << arj.OutPut().toStdString();
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

TEST_F(Safety, ArjBackslashNamesLandInTheirFolders) {
    const QString archive = base + "/arc.arj";
    ASSERT_EQ(run(biv::test::systemPython(), {QString(BIV_SOURCE_DIR) + "/archiver/tests/make_arj.py",
                                              archive, "docs\\n.txt=nested", "top.txt=top"})
                  .exitCode,
              0);
    // The entry named docs\n.txt must become the file n.txt inside a docs folder, not one file
    // whose name holds a backslash.
    ASSERT_TRUE(mUnPack::RunExtraction(0, " x -i- -y+ -!@", archive, target, "*.*"))
        << messages.all().toStdString();
    const auto got = readTree(target);
    EXPECT_EQ(got.value("docs/n.txt"), "nested");
    EXPECT_EQ(got.value("top.txt"), "top");
    EXPECT_EQ(got.size(), 2);
}

TEST_F(Safety, AceArchiveWithNamesLeadingOutsideIsRefusedWhole) {
    const QString archive = base + "/arc.ace";
    // Besides the archive and the entries, make_ace.py is given the home folder.
    const arctest::Run made =
        run(biv::test::systemPython(), {QString(BIV_SOURCE_DIR) + "/archiver/tests/make_ace.py", archive,
                                        home, "good.txt=good", "..\\..\\escape.txt=up", "/abs.txt=absolute"});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    cUnAce ace;
    ASSERT_EQ(ace.SetArcFile(archive), 3);
    // Only one of the three entries is harmless, yet the test name says the archive is refused as
    // a whole, so good.txt must not be written either.
    EXPECT_EQ(ace.ACEExtract(archive, target, "*.*", true), 0);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).title, "ACE Message");
    EXPECT_TRUE(readTree(target).isEmpty());
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

TEST_F(Safety, EncryptedArjIsAnErrorNotASilentSuccess) {
    writeTree(home + "/src", {{"secret.txt", "hidden"}});
    const QString archive = base + "/arc.arj";
    // -gpassword encrypts the entry with the password "password", which the hook supplies later.
    ASSERT_EQ(
        run(biv::test::findProgram("arj"), {"a", "-y", "-gpassword", archive, "secret.txt"}, home + "/src")
            .exitCode,
        0);
    // Nobody to ask: one clear message naming the entry, nothing written.
    EXPECT_FALSE(mUnPack::RunExtraction(0, " x -i- -y+ -!@", archive, target, "*.*"));
    ASSERT_EQ(messages.shown.size(), 1);
    // The message starts with the general error and names the entry with its reason.
    EXPECT_TRUE(messages.shown.at(0).text.startsWith("Can not open file to extraction"));
    EXPECT_TRUE(messages.shown.at(0).text.contains("secret.txt: encrypted")) << messages.all().toStdString();
    EXPECT_TRUE(readTree(target).isEmpty());

    // With the password question: asked naming the entry, again after a wrong one, and the
    // password reaches arj through its input, never its command line.
    QStringList asked;
    QStringList answers{"wrong", "password"};
    biv::arc::SetPasswordHook([&](const QString&, const QString& entry, bool retry, QString* pw) {
        // Each question is recorded by entry name, with " again" marking a retry, so the list
        // shows the order of questions.
        asked << entry + (retry ? " again" : "");
        if (answers.isEmpty())
            return false;
        *pw = answers.takeFirst();
        return true;
    });
    EXPECT_TRUE(mUnPack::RunExtraction(0, " x -i- -y+ -!@", archive, target, "*.*"))
        << messages.all().toStdString();
    // Cleared straight after the call, before the checks that follow.
    biv::arc::SetPasswordHook(nullptr);
    EXPECT_EQ(asked, (QStringList{"secret.txt", "secret.txt again"}));
    EXPECT_EQ(readTree(target), (QMap<QString, QByteArray>{{"secret.txt", "hidden"}}));
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

// Entry names that look like switches, list files or quoting reach arj only as names, and
// the list file naming them may lie in a folder with a blank.
TEST_F(Safety, ArjEntryNamesAreNeverReadAsSwitches) {
    // A work folder whose path holds a blank, so the list file made below lies in such a folder,
    // as the check at 463 confirms.
    mArcMain::SetTempDir(home + "/tmp/work dir");
    const QString archive = base + "/arc.arj";
    // Names that start like a switch, a list file or a bang, or hold a quote or a blank.
    const QMap<QString, QByteArray> odd{{"-o..", "o"},  {"-y", "y"},      {"@x", "at"},
                                        {"!x", "bang"}, {"q\"uote", "q"}, {"bl ank", "b"}};
    // ../escape.txt and plain are archived but never selected, so neither may appear in the
    // target.
    QStringList items{"../escape.txt=up", "plain=p"}, keys;
    for (auto it = odd.begin(); it != odd.end(); ++it) {
        items << it.key() + "=" + it.value();
        // Selection keys are given with a leading backslash before the entry name.
        keys << "\\" + it.key();
    }
    const arctest::Run made =
        run(biv::test::systemPython(),
            QStringList{QString(BIV_SOURCE_DIR) + "/archiver/tests/make_arj.py", archive} + items);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    // The selection becomes a list file in the work folder, and ListArgument turns its path into
    // the mask passed to extraction.
    const QString list = mUnPack::MakeListFile(mArcBrowse::SelectedEntryList(keys));
    ASSERT_TRUE(list.contains(" ")) << list.toStdString();
    EXPECT_TRUE(mUnPack::RunExtraction(0, " x -i- -y+ -!@", archive, target, mUnPack::ListArgument(list)))
        << messages.all().toStdString();
    // Exact equality: only the six selected odd names are extracted, each under its own name and
    // with its own content.
    EXPECT_EQ(readTree(target), odd) << messages.all().toStdString();
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

// What was left out is told however many entries came before it, and a folder that cannot be
// made is a failure, told as one.
TEST_F(Safety, SkipsAreToldInLargeArchivesAndUnmakeableFoldersFail) {
    const QString archive = base + "/arc.zip";
    // A thousand plain files come before the link entry, so the skip is reported even after many
    // entries.
    ASSERT_EQ(arctest::python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
for i in range(1000):
    z.writestr('f%04d.txt' % i, 'x')
link = zipfile.ZipInfo('zz-link')
link.create_system = 3
link.external_attr = (0o120777 << 16)
z.writestr(link, '/etc/passwd')
z.writestr('docs/inner.txt', 'inner')
z.close()
)",
                              {archive})
                  .exitCode,
              0);
    // A skipped link is not a failure; the run still succeeds.
    EXPECT_TRUE(mUnPack::RunExtraction(0, " -x -i --j", archive, target, "*.*"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).text, "Skipped zz-link: symbolic link not created");
    // 1001 files: the thousand f files plus docs/inner.txt, with no zz-link among them.
    EXPECT_EQ(readTree(target).size(), 1001);

    // A file stands where the folder docs has to be made.
    const QString blocked = base + "/blocked";
    // A plain file named docs occupies the path where the folder has to be made.
    writeTree(blocked, {{"docs", "a file"}});
    messages.shown.clear();
    // The mask selects only the entries under docs, so the blocked folder is the only thing that
    // can go wrong.
    EXPECT_FALSE(mUnPack::RunExtraction(0, " -x -i --j", archive, blocked, "docs/*.*"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).title, "Extraction Message");
    // The message lines are joined with \r\n: first the general error, then the folder that could
    // not be made.
    EXPECT_TRUE(messages.shown.at(0).text.startsWith("Can not make directory\r\nCan not make directory docs"))
        << messages.all().toStdString();
    // The blocking file is left as it was and nothing else is added.
    EXPECT_EQ(readTree(blocked), (QMap<QString, QByteArray>{{"docs", "a file"}}));
}

// Names chosen in the browser travel in list files: one that looks like a switch, a list file,
// or holds quotes and blanks is extracted alone, as itself, from every kind.
TEST_F(Safety, ListedNamesAreNamesForEveryKind) {
    // On top of the earlier odd names, one is wrapped in quotes.
    const QStringList odd{"-y", "@x", "-o..", "q\"uote", "bl ank", "\"both\""};
    QStringList keys;
    for (const QString& n : odd)
        keys << "\\" + n;
    for (const char* kind : {"zip", "tar"}) {
        // Failures inside the loop carry the kind, so each kind's results can be told apart.
        SCOPED_TRACE(kind);
        const QString archive = base + "/arc." + kind;
        // Each odd name is stored with content "data " followed by the name, plus other.txt, which
        // is never selected.
        const arctest::Run made = arctest::python(
            QString(kind) == QString("zip") ? "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                              "for n in sys.argv[2:]:\n    z.writestr(n, 'data ' + "
                                              "n)\nz.writestr('other.txt', 'o')\nz.close()\n"
                                            : "import sys, tarfile, io\nt = tarfile.open(sys.argv[1], 'w')\n"
                                              "for n in sys.argv[2:] + ['other.txt']:\n    d = ('data ' + "
                                              "n).encode() if n != 'other.txt' else b'o'\n"
                                              "    i = tarfile.TarInfo(n)\n    i.size = len(d)\n    "
                                              "t.addfile(i, io.BytesIO(d))\nt.close()\n",
            QStringList{archive} + odd);
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        // Each kind extracts into its own subfolder so that one run's results cannot mask
        // another's.
        const QString out = target + "/" + kind;
        QDir().mkpath(out);
        const QString list = mUnPack::MakeListFile(mArcBrowse::SelectedEntryList(keys));
        const QString command = QString(kind) == QString("zip") ? " -x -i --j" : " xvfoa";
        EXPECT_TRUE(mUnPack::RunExtraction(0, command, archive, out, mUnPack::ListArgument(list)))
            << messages.all().toStdString();
        QMap<QString, QByteArray> expected;
        for (const QString& n : odd)
            expected[n] = "data " + n.toUtf8();
        // other.txt is missing from the expectation, so the map proves only the listed names were
        // extracted.
        EXPECT_EQ(readTree(out), expected);
    }
}

// An archive that says it unpacks to more than a GiB and a hundred times its size is asked
// about before anything is written; nobody to ask means no.
TEST_F(Safety, ZipThatUnpacksToFarMoreThanItsSizeIsAskedAbout) {
    const QString archive = base + "/arc.zip";
    // Stores 4096 deflated zero bytes, then writes 0x80000000 as the uncompressed size into both
    // the central and the local header: 2147483648 bytes, which is 2048 MB, far past both limits
    // for an archive this small.
    ASSERT_EQ(arctest::python(R"(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('bomb.bin', b'\0' * 4096)
z.close()
data = bytearray(open(sys.argv[1], 'rb').read())
big = struct.pack('<I', 0x80000000)
at = data.find(b'PK\x01\x02')
data[at + 24:at + 28] = big
at = data.find(b'PK\x03\x04')
data[at + 22:at + 26] = big
open(sys.argv[1], 'wb').write(bytes(data))
)",
                              {archive})
                  .exitCode,
              0);
    // With no confirm hook installed the answer counts as no, so nothing is extracted and the
    // message gives the reason and the claimed size.
    EXPECT_FALSE(mUnPack::RunExtraction(0, " -x -i --j", archive, target, "*.*"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown.at(0).text.startsWith("Skipped extraction by user request"));
    EXPECT_TRUE(messages.shown.at(0).text.contains("unpacks to 2048 MB")) << messages.all().toStdString();
    EXPECT_TRUE(readTree(target).isEmpty());

    QStringList asked;
    // The hook records each question and always answers no.
    biv::arc::SetConfirmHook([&](const QString&, const QString& text) {
        asked << text;
        return false;
    });
    EXPECT_FALSE(mUnPack::RunExtraction(0, " -x -i --j", archive, target, "*.*"));
    ASSERT_EQ(asked.size(), 1);
    // The question names the archive, followed by its closing quote, and the claimed size.
    EXPECT_TRUE(asked.at(0).contains("arc.zip' unpacks to 2048 MB")) << asked.at(0).toStdString();
    EXPECT_TRUE(readTree(target).isEmpty());

    // An honest small archive is never asked about.
    const QString small = base + "/arc.small.zip";
    // A million zeros deflate to far less than a hundredth of that, yet they stay under a GiB, so
    // this archive must pass without a question.
    ASSERT_EQ(
        arctest::python("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                        "z.writestr('zeros.bin', b'\\0' * 1000000)\nz.close()\n",
                        {small})
            .exitCode,
        0);
    EXPECT_TRUE(mUnPack::RunExtraction(0, " -x -i --j", small, target, "*.*"))
        << messages.all().toStdString();
    // The count is still one: the small archive raised no question.
    EXPECT_EQ(asked.size(), 1);
    // TearDown clears only the password hook, so the confirm hook is removed here, before its
    // captured locals go out of scope.
    biv::arc::SetConfirmHook(nullptr);
    EXPECT_EQ(readTree(target).value("zeros.bin").size(), 1000000);
}
