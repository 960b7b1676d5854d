// Creating, adding to and pruning LHA and CAB archives through the adapters'
// command call, checked with the independent tools (lhasa, cabextract).
#include "ArcTestSupport.h"
#include "cUnArc.h"
#include "mArcMain.h"
#include "mUnPack.h"

#include "paths/mmFile.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace arctest;

namespace {

class Writing : public ::testing::Test {
protected:
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        src = home + "/src/";
        writeTree(src, sampleTree());
        mArcMain::SetTempDir(home + "/tmp");
        messages.install();
    }
    // The names of the sample's top level, as the packing dialog lists them.
    QString packList(const QString& folderSuffix) {
        QStringList top;
        for (const QString& k : sampleTree().keys())
            if (!top.contains(k.section('/', 0, 0)))
                top << k.section('/', 0, 0);
        return mUnPack::BuildPackList(src, top.join("\r\n"), folderSuffix);
    }
    QMap<QString, QByteArray> extractWith(const QString& program, const QStringList& args,
                                          const QString& dir) {
        QDir().mkpath(dir);
        const arctest::Run r = run(biv::test::findProgram(program), args, dir);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return readTree(dir);
    }
    QString home, src;
    Messages messages;
};

} // namespace

TEST_F(Writing, LhaArchiveIsReadByLhasaAndByUs) {
    const QString archive = home + "/new.lzh";
    cUnLHA lha;
    lha.SetCursorMode(false);
    lha.SetBackGroundMode(true);
    const QString list = "@" + mUnPack::MakeListFile(packList(""));
    lha.SetCommandLine("a -r2 -a1 -x1  " + QuoteIfSpaced(archive) + " " + QuoteIfSpaced(src) + " " + list);
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.ErrString().toStdString() << lha.OutPut().toStdString();
    EXPECT_EQ(extractWith("lhasa", {"xq", archive}, home + "/by-lhasa"), sampleTree());
    mArcMain::Arc().ArcMode = mArcMain::ArcLha;
    ASSERT_TRUE(mUnPack::RunExtraction(0, " x -a1 -c1 -f1 -jp1 -+", archive, home + "/by-us", "*.*"));
    EXPECT_EQ(readTree(home + "/by-us"), sampleTree());
    EXPECT_GT(lha.SetArcFile(archive), 6);
}

TEST_F(Writing, LhaDeleteMoveAndFreshen) {
    const QString archive = home + "/edit.lzh";
    cUnLHA lha;
    lha.SetCommandLine("a -r2 -a1 -x1  " + archive + " " + src + " readme.txt docs");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();

    // Delete what the browser's selection names: a folder and a file.
    lha.SetCommandLine("d " + archive + " @" + mUnPack::MakeListFile("docs/manual/*.*\r\nreadme.txt\r\n"));
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    auto left = extractWith("lhasa", {"xq", archive}, home + "/after-delete");
    EXPECT_EQ(left.keys(), QStringList{"docs/notes.txt"});

    // Freshen takes only names already in the archive, and only newer files.
    writeTree(src, {{"docs/notes.txt", "changed notes\n"}});
    {
        QFile notes(src + "docs/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
        notes.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime);
    }
    lha.SetCommandLine("f -x1  " + archive + " " + src + " docs/notes.txt readme.txt");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    left = extractWith("lhasa", {"xq", archive}, home + "/after-freshen");
    EXPECT_EQ(left.keys(), QStringList{"docs/notes.txt"});
    EXPECT_EQ(left.value("docs/notes.txt"), "changed notes\n");

    // Move deletes the sources once the archive is written.
    lha.SetCommandLine("m -x1  " + archive + " " + src + " readme.txt");
    ASSERT_EQ(lha.ReturnCode(), 0) << lha.OutPut().toStdString();
    EXPECT_FALSE(QFileInfo::exists(src + "readme.txt"));
    left = extractWith("lhasa", {"xq", archive}, home + "/after-move");
    EXPECT_EQ(left.value("readme.txt"), "Read me first.\n");

    // A failing write keeps the old archive and the sources.
    const QByteArray before = biv::test::readFile(archive);
    lha.SetCommandLine("m -x1  " + archive + " " + src + " no-such-file");
    EXPECT_NE(lha.ReturnCode(), 0);
    EXPECT_EQ(biv::test::readFile(archive), before);
    EXPECT_TRUE(QDir(home).entryList({".biv-pack-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(Writing, CabArchiveIsReadByCabextractAndCanBeAddedTo) {
    const QString archive = home + "/new.cab";
    cUnCab cab;
    cab.SetCursorMode(false);
    const QString list = "@" + mUnPack::MakeListFile(packList("\\"));
    cab.SetCommandLine("-a -mz -k -r  " + archive + " " + src + " " + list);
    ASSERT_EQ(cab.ReturnCode(), 0) << cab.ErrString().toStdString() << cab.OutPut().toStdString();
    EXPECT_EQ(extractWith("cabextract", {"-q", archive}, home + "/by-cabextract"), sampleTree());

    // Adding keeps what is there and replaces what has the same name.
    writeTree(home + "/more", {{"readme.txt", "new readme"}, {"extra.txt", "extra"}});
    cab.SetCommandLine("-a -mz -k  " + archive + " " + home + "/more readme.txt extra.txt");
    ASSERT_EQ(cab.ReturnCode(), 0) << cab.OutPut().toStdString();
    auto expected = sampleTree();
    expected["readme.txt"] = "new readme";
    expected["extra.txt"] = "extra";
    mArcMain::Arc().ArcMode = mArcMain::ArcCab;
    ASSERT_TRUE(mUnPack::RunExtraction(0, " -x -v", archive, home + "/by-us", "*.*"));
    EXPECT_EQ(readTree(home + "/by-us"), expected);
}

TEST_F(Writing, BuildPackListKeepsWhatExists) {
    EXPECT_EQ(
        mUnPack::BuildPackList(src, " readme.txt \r\ndocs\r\nmissing\r\nwith space.txt", "\\").toStdString(),
        "readme.txt\r\ndocs\\\r\n\"with space.txt\"");
}
