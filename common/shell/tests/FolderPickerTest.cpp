/*
 * Drives the folder picker through its real widgets. One test answers the modal BrowseForFolder
 * dialog with key and button clicks, then checks the chosen path, or a null result on Cancel. The
 * other opens cFolderPicker at Computer and checks that OK is enabled only on an item with a file
 * system path.
 */
#include "shell/FolderPicker.h"

#include "ShellTestUtil.h"

#include "platform/Namespace.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace shelltest;

TEST(FolderPicker, ChoosesAFolderWithRealClicks) {
    QDir().mkpath(work() + "/pick/me");
    QDir().mkpath(work() + "/pick/other");
    QString title;
    biv::test::onNextModal([&](QWidget* w) {
        auto* tree = w->findChild<QTreeWidget*>("tvFolders");
        // Declines until the tree exists and has selected the start folder, so the Down key moves
        // from "me" rather than from no item.
        if (!tree || !tree->currentItem())
            return false;
        title = w->findChild<QLabel*>("lblTitle")->text();
        // Walk to "other" with the keyboard: it is the next sibling of the selected "me".
        EXPECT_EQ(tree->currentItem()->text(0), "me");
        tree->setFocus();
        // With "me" selected, one Down reaches its sibling "other", which is the path checked
        // after the dialog returns.
        QTest::keyClick(tree, Qt::Key_Down);
        biv::test::click(w->findChild<QPushButton*>("cmdOK"));
        return true;
    });
    biv::ItemIdList got =
        BrowseForFolder(nullptr, "Extract to:", mmBrowse::BIF_RETURNONLYFSDIRS, {}, work() + "/pick/me");
    EXPECT_EQ(title, "Extract to:");
    EXPECT_EQ(biv::Namespace::pathOf(got), work() + "/pick/other");

    biv::test::onNextModal([&](QWidget* w) {
        auto* cancel = w->findChild<QPushButton*>("cmdCancel");
        if (!cancel)
            return false;
        biv::test::click(cancel);
        return true;
    });
    // Cancel gives a null id list rather than the start folder.
    EXPECT_TRUE(BrowseForFolder(nullptr, "x", 0).isNull());
}

TEST(FolderPicker, PlacesWithoutAPathCannotBeChosenForFolders) {
    cFolderPicker dlg("t", mmBrowse::BIF_RETURNONLYFSDIRS,
                      biv::Namespace::specialFolder(biv::SpecialFolder::Drives));
    ASSERT_TRUE(biv::test::showAndWait(&dlg));
    auto* ok = dlg.findChild<QPushButton*>("cmdOK");
    EXPECT_FALSE(ok->isEnabled()); // Computer itself
    auto* tree = dlg.findChild<QTreeWidget*>("tvFolders");
    tree->topLevelItem(0)->setExpanded(true);
    ASSERT_GT(tree->topLevelItem(0)->childCount(), 0);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0)); // the root drive
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(biv::Namespace::pathOf(dlg.selectedPidl()), "/");
}
