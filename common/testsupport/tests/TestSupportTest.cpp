/*
 * Checks the test harness: each test gets its own home, with the generic config location and the
 * BIVANTROL_REGISTRY_DIR variable pointing into it, and typing reaches a shown line edit.
 */
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QLineEdit>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace biv::test;

// Every test sees its own home: nothing of one test can leak into the next.
TEST(TestHome, EachTestHasPrivateFolders) {
    ASSERT_NE(TestHome::current(), nullptr);
    const QString root = TestHome::current()->root();
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(root));
    EXPECT_EQ(qEnvironmentVariable("BIVANTROL_REGISTRY_DIR"), TestHome::current()->registryDir());
    EXPECT_TRUE(writeFile(TestHome::current()->work() + "/marker", "x"));
}

TEST(TestHome, FilesOfEarlierTestsAreGone) {
    // Runs after the test above in the default order, so the marker written there must be gone.
    EXPECT_FALSE(QFile::exists(TestHome::current()->work() + "/marker"));
}

TEST(WidgetDriver, TypingReachesARealLineEdit) {
    QLineEdit e;
    ASSERT_TRUE(showAndWait(&e));
    e.setFocus();
    type(&e, "abc");
    EXPECT_EQ(e.text(), "abc");
}
