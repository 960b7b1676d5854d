// The plug-in loaded from the program's folder the way the host loads it.
#include "ArcTestSupport.h"

#include "plugins/BivPlugins.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"
#include "testsupport/WidgetDriver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace biv::test;

TEST(Plugin, LoadsAndOpensTheBrowser) {
    const QString home = TestHome::current()->work();
    arctest::writeTree(home + "/src", {{"a.txt", "A\n"}, {"docs/b.txt", "B\n"}});
    const QString archive = home + "/p.zip";
    ASSERT_EQ(arctest::run(findProgram("zip"), {"-r", "-q", archive, "."}, home + "/src").exitCode, 0);

    // Until the program names its work folder the plug-in keeps a private one of its own,
    // which goes once the program names it.
    const QString systemTemp = home + "/systemtmp";
    QDir().mkpath(systemTemp);
    qputenv("TMPDIR", QFile::encodeName(systemTemp));
    QPluginLoader loader(QStringLiteral(BIV_BIN_DIR) + "/BivPackEx.so");
    QObject* obj = loader.instance();
    ASSERT_TRUE(obj) << loader.errorString().toStdString();
    IBivPack* pack = qobject_cast<IBivPack*>(obj);
    ASSERT_TRUE(pack);
    EXPECT_EQ(QDir(systemTemp).entryList({"bivpack-*"}, QDir::Dirs).size(), 1);
    pack->SetTempDir(home + "/BivTmp");
    EXPECT_TRUE(QDir(systemTemp).entryList({"bivpack-*"}, QDir::Dirs).isEmpty());
    pack->SetFont("Sans", QFont("Sans"));
    EXPECT_TRUE(pack->CanCreateArchive());
    int mode = 0;
    EXPECT_TRUE(pack->CanOpenArchive(archive, &mode, false));
    EXPECT_EQ(mode, 16);
    EXPECT_FALSE(pack->CanOpenArchive(home + "/readme.docx", &mode, false));
    EXPECT_FALSE(pack->IsBusy());
    EXPECT_FALSE(pack->CreateArchive("", home, "a.txt", nullptr));

    ASSERT_TRUE(pack->OpenArchive(archive, "", nullptr));
    EXPECT_TRUE(pack->IsBusy());
    QWidget* browser = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "fArcMain" && w->isVisible())
            browser = w;
    ASSERT_TRUE(browser);
    auto* tree = child<QTreeWidget>(browser, "TV1");
    ASSERT_TRUE(tree);
    // The listing runs as a job: the tree is filled when it ends.
    ASSERT_TRUE(waitUntil([&] { return tree->topLevelItemCount() > 0; }));
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "p.zip");
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "docs");
    browser->close();
    EXPECT_TRUE(waitUntil([&] { return !pack->IsBusy(); }));
}
