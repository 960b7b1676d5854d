// Library detection, the masks and their stored setting, and the open check.
#include "ArcTestSupport.h"
#include "mArcMain.h"

#include "registry/cRegistry.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace mArcMain;

namespace {

// Every library found, each reporting the given version (by kind or writer bit).
ProbeFunction fakeProbe(QMap<int, int> versions, QList<int> missing = {}) {
    return [versions, missing](int which) {
        LibraryProbe p;
        if (missing.contains(which))
            return p;
        p.path = QCoreApplication::applicationFilePath();
        p.version = versions.value(which, 500);
        return p;
    };
}

void writeMask(quint32 hive, int mask) {
    cRegistry r;
    r.SetClassKey(hive);
    r.SetSectionKey("SOFTWARE\\Bivantrol\\Config");
    r.SetValueKey("ArchiverSetting");
    r.SetValueType(REG_DWORD);
    r.SetValue(mask);
}

} // namespace

TEST(ArcMain, DetectionMasksAndVersions) {
    Arc().ArcUserMask = -1;
    DetectLibraries(fakeProbe({}));
    EXPECT_EQ(Arc().ArcAvailMask, AllKindBits | AllWriterBits);
    EXPECT_EQ(Arc().ArcEnabledMask, Arc().ArcAvailMask);
    EXPECT_EQ(Arc().ArcVersionText[VerZip].count('.'), 3);

    // An old ZIP reader disables browsing ZIP, while the writer alone still creates ZIP archives.
    DetectLibraries(fakeProbe({{ArcZip, 77}}));
    EXPECT_FALSE(Arc().ArcAvailMask & ArcZip);
    EXPECT_TRUE(Arc().ArcAvailMask & WriterZip);
    EXPECT_TRUE(CanCreateArchive());
    EXPECT_TRUE(Arc().ArcVersionText[VerZip].isEmpty());

    // Version 1 means unusable; the LHA and CAB writers follow their readers.
    DetectLibraries(fakeProbe({{ArcLha, 1}}, {ArcCab}));
    EXPECT_FALSE(Arc().ArcAvailMask & (ArcLha | WriterLha | ArcCab | WriterCab));
    EXPECT_TRUE(Arc().ArcAvailMask & (ArcRar | ArcTar));
    DetectLibraries(fakeProbe({}, {WriterZip, ArcLha, ArcCab, ArcTar, Arc7z}));
    EXPECT_FALSE(CanCreateArchive());

    // ACE needs only to be present.
    DetectLibraries(fakeProbe({{ArcAce, 0}}));
    EXPECT_TRUE(Arc().ArcAvailMask & ArcAce);

    // The user's mask limits what is offered.
    Arc().ArcUserMask = ArcZip | WriterZip;
    DetectLibraries(fakeProbe({}));
    EXPECT_EQ(Arc().ArcEnabledMask, ArcZip | WriterZip);

    // A failure during detection leaves nothing enabled.
    Arc().ArcUserMask = -1;
    DetectLibraries([](int which) -> LibraryProbe {
        if (which == ArcRar)
            throw std::runtime_error("broken");
        return fakeProbe({})(which);
    });
    EXPECT_EQ(Arc().ArcAvailMask, 0);
    EXPECT_EQ(Arc().ArcEnabledMask, 0);
}

TEST(ArcMain, TheSystemOffersEveryReadingKindWithTheToolsInstalled) {
    Initialise();
    EXPECT_EQ(Arc().ArcUserMask, -1);
    EXPECT_EQ(Arc().ArcAvailMask & AllKindBits, AllKindBits);
    EXPECT_FALSE(Arc().ArcVersionText[VerTar].isEmpty());
    EXPECT_EQ(Arc().ArcVersionText[VerLhaWriter], Arc().ArcVersionText[VerLha]);
    // The ZIP writer is the libzip the plug-in is linked with, whatever its file is called.
    const LibraryProbe zip = SystemProbe(WriterZip);
    QString mapped;
    QFile maps("/proc/self/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/libzip.so"))
            mapped = QString::fromUtf8(line.mid(line.indexOf('/')));
    ASSERT_FALSE(mapped.isEmpty());
    EXPECT_EQ(zip.path, mapped);
    EXPECT_TRUE(Arc().ArcAvailMask & WriterZip);
}

TEST(ArcMain, UserMaskFromTheRegistry) {
    EXPECT_EQ(ReadUserMask(), -1);
    writeMask(HKEY_LOCAL_MACHINE, ArcZip);
    EXPECT_EQ(ReadUserMask(), ArcZip); // the user's -1 lets the machine's value count
    writeMask(HKEY_CURRENT_USER, ArcTar);
    EXPECT_EQ(ReadUserMask(), ArcTar);
    WriteUserMask(ArcRar | WriterCab);
    EXPECT_EQ(ReadUserMask(), ArcRar | WriterCab);
}

TEST(ArcMain, CanOpenArchiveCases) {
    arctest::Messages messages;
    messages.install();
    const QString work = biv::test::TestHome::current()->work();
    const QString tgz = work + "/b.TGZ";
    arctest::writeTree(work + "/src", {{"a.txt", "a"}});
    ASSERT_EQ(
        arctest::run(biv::test::findProgram("bsdtar"), {"-czf", tgz, "-C", work + "/src", "a.txt"}).exitCode,
        0);
    arctest::writeTree(work, {{"readme.docx", "x"}, {"bad.tgz", "not gzip at all"}});
    Arc().ArcUserMask = -1;
    DetectLibraries();

    int mode = 0;
    EXPECT_TRUE(CanOpenArchive(tgz, &mode, false));
    EXPECT_EQ(mode, ArcTar);
    EXPECT_FALSE(CanOpenArchive(work + "/readme.docx", &mode, true));
    EXPECT_FALSE(CanOpenArchive("", &mode, true));
    EXPECT_TRUE(messages.shown.isEmpty());

    // Refused by the library: the message shows even without bMsg, and the kind stays.
    mode = 7;
    EXPECT_FALSE(CanOpenArchive(work + "/bad.tgz", &mode, false));
    EXPECT_EQ(mode, 7);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).title.toStdString(), "Open 'bad.tgz' by Bivantrol");
    EXPECT_EQ(messages.shown.at(0).text.toStdString(),
              "The necessary DLL is properly installed.\r\nBut it can not be opened by Bivantrol.\r\n\r\n"
              "It might be corrupted archive.\r\nIt will be tried by external program !!!");

    // TAR turned off: silent without bMsg, the missing-library message with it.
    Arc().ArcEnabledMask &= ~ArcTar;
    messages.shown.clear();
    EXPECT_FALSE(CanOpenArchive(tgz, &mode, false));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_FALSE(CanOpenArchive(tgz, &mode, true));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(
        messages.shown.at(0).text.toStdString(),
        "The necessary DLL is not properly installed.\r\nOr, the user turned off the use of DLL.\r\n\r\n"
        "Check the configuration or install Bivantrol again.");

    // No reading kind enabled at all: false without any message.
    Arc().ArcEnabledMask = WriterZip;
    messages.shown.clear();
    EXPECT_FALSE(CanOpenArchive(tgz, &mode, true));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST(ArcMain, TempDirIsPrivate) {
    const QString dir = biv::test::TestHome::current()->work() + "/BivTmp";
    SetTempDir(dir);
    EXPECT_EQ(Arc().ArcTempDir.toStdString(), (dir + "/").toStdString());
    EXPECT_EQ(QFile::permissions(dir) & 0x0077, QFileDevice::Permissions());
}
