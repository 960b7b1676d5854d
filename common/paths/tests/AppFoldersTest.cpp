#include "paths/mmAppFolders.h"

#include "testsupport/TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

using biv::test::TestHome;
using biv::test::writeFile;

namespace {

QString work() {
    return TestHome::current()->work();
}

} // namespace

// A build folder holds everything; an installation (bin/ with lib/bivantrol/ beside it)
// is found from the program folder however that folder is written, under any prefix.
TEST(AppFolders, LibrariesAndDataAreFoundFromTheProgramFolder) {
    const QString build = work() + "/build/bin";
    const QString usr = work() + "/stage/usr";
    const QString local = work() + "/opt/local";
    const QString fileNotFolder = work() + "/odd";
    for (const QString& d : {build, usr + "/bin", usr + "/lib/bivantrol", usr + "/sbin", local + "/bin",
                             local + "/lib/bivantrol", fileNotFolder + "/bin", fileNotFolder + "/lib"})
        ASSERT_TRUE(QDir().mkpath(d)) << d.toStdString();
    // A file where the library folder would be makes no installation.
    ASSERT_TRUE(writeFile(fileNotFolder + "/lib/bivantrol", "x"));

    struct Row {
        QString program, libraries, data;
    } rows[] = {
        {build, build, build},
        {build + "/", build, build},
        {usr + "/bin", usr + "/lib/bivantrol", usr + "/share/bivantrol"},
        {usr + "/bin/", usr + "/lib/bivantrol", usr + "/share/bivantrol"},
        {usr + "/sbin/../bin", usr + "/lib/bivantrol", usr + "/share/bivantrol"},
        {local + "/bin", local + "/lib/bivantrol", local + "/share/bivantrol"},
        {fileNotFolder + "/bin", fileNotFolder + "/bin", fileNotFolder + "/bin"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(LibraryFolderOf(r.program), r.libraries) << r.program.toStdString();
        EXPECT_EQ(DataFolderOf(r.program), r.data) << r.program.toStdString();
    }
}
