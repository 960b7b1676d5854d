/*
 * Tests the context menus of places and drives, and drive commands that run as jobs. Each menu is
 * checked by the object names of its actions in order, with separators written as "-". The mount
 * cases need permission to mount tmpfs and are skipped without it. A fake gio that always fails is
 * put first on PATH so that no desktop mounter handles the unmount, and PATH is restored at the
 * end.
 */
#include "shell/mmDriveMenu.h"

#include "ShellTestUtil.h"

#include "jobs/Job.h"
#include "platform/DriveActions.h"
#include "platform/Drives.h"
#include "platform/Namespace.h"
#include "shell/PropertiesDialog.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace shelltest;
using biv::ItemIdList;
using biv::ItemKind;

namespace {

// Each action's object name in menu order, with every separator written as "-", so the whole
// layout fits in one comparison.
QStringList actionNames(const QMenu& m) {
    QStringList out;
    for (QAction* a : m.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

// The first action with that object name, or null when there is none.
QAction* action(const QMenu& m, const QString& name) {
    for (QAction* a : m.actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

} // namespace

// The places views give their items the commands of files: open, properties, and for
// drives what applies to them.
TEST(mmDriveMenu, PlaceItemsOpenShowPropertiesAndUnmount) {
    QWidget owner;
    owner.show();
    ItemIdList opened;
    // Records the list the menu's Open hands back, so the test can check which item was opened.
    auto open = [&](const ItemIdList& l) { opened = l; };

    // The root drive: open and properties only.
    const ItemIdList root = ItemIdList::item(ItemKind::Computer, {}) + ItemIdList::item(ItemKind::Drive, "/");
    {
        QMenu m;
        ASSERT_TRUE(mmDriveMenu::FillPlaceMenu(m, &owner, root, open));
        EXPECT_EQ(actionNames(m), (QStringList{"mnuPlaceOpen", "-", "mnuPlaceProperties"}));
        // Open is the default action, which is the one taken on a double click or Enter.
        EXPECT_EQ(m.defaultAction(), action(m, "mnuPlaceOpen"));
        action(m, "mnuPlaceOpen")->trigger();
        EXPECT_EQ(opened, root);
        action(m, "mnuPlaceProperties")->trigger();
        // The properties window is a separate top-level window, so it is found among the top-level
        // widgets, not under the menu.
        QWidget* props = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<cPropertiesDialog*>(w) && w->isVisible())
                props = w;
        ASSERT_TRUE(props);
        props->close();
    }
    // Computer itself, a desktop child: open and properties.
    {
        QMenu m;
        ASSERT_TRUE(mmDriveMenu::FillPlaceMenu(m, &owner, ItemIdList::item(ItemKind::Computer, {}), open));
        EXPECT_EQ(actionNames(m), (QStringList{"mnuPlaceOpen", "-", "mnuPlaceProperties"}));
    }

    // A mounted drive of the user's: unmount, as a job, which tells its failure.
    const QString dir = work() + "/stick";
    QDir().mkpath(dir);
    // Mounting tmpfs needs privileges; without them the rest of the test is skipped, before PATH
    // is changed.
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting is not permitted here";
    // A gio that exits with 2 stands in for a desktop mounter that refuses.
    write(work() + "/bin/gio", "#!/bin/sh\nexit 2\n"); // no desktop mounter answers
    QFile::setPermissions(work() + "/bin/gio", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", (work() + "/bin:").toUtf8() + path);
    const ItemIdList stick =
        ItemIdList::item(ItemKind::Computer, {}) + ItemIdList::item(ItemKind::Drive, dir);
    QMenu m;
    ASSERT_TRUE(mmDriveMenu::FillPlaceMenu(m, &owner, stick, open));
    // A mounted drive of the user's gets Unmount in its own block between separators.
    EXPECT_EQ(actionNames(m),
              (QStringList{"mnuPlaceOpen", "-", "mnuPlaceUnmount", "-", "mnuPlaceProperties"}));
    action(m, "mnuPlaceUnmount")->trigger();
    biv::DriveInfo d;
    d.mountPoint = dir;
    // The unmount runs as a job, so the test waits up to ten seconds for the mount point to be
    // released.
    EXPECT_TRUE(biv::test::waitUntil([&] { return !biv::DriveActions::systemSteps().isMounted(d); }, 10000));
    ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); // in case the command failed

    // A command on a drive that is gone is told, not dropped.
    QDir().mkpath(work() + "/gone");
    // Mounting already worked above, so a failure here is an error, not a reason to skip.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(work() + "/gone").constData(), "tmpfs", 0, "size=1m"), 0);
    biv::cJob* job =
        mmDriveMenu::StartDriveCommand(&owner, work() + "/gone", mmDriveMenu::DriveCommand::OpenDoor);
    ASSERT_TRUE(job);
    ASSERT_TRUE(biv::test::waitUntil([&] { return job->isFinished(); }, 20000));
    EXPECT_EQ(job->state(), biv::JobState::Failed);
    EXPECT_TRUE(job->result().errorText.startsWith("Cannot open the door of"))
        << job->result().errorText.toStdString();
    QWidget* box = nullptr;
    // The failure is also shown in a box named fDriveError under the owner; the test waits for
    // that box to become visible.
    EXPECT_TRUE(biv::test::waitUntil([&] {
        box = owner.findChild<QWidget*>("fDriveError");
        return box && box->isVisible();
    }));
    if (box)
        box->close();
    ::umount2(QFile::encodeName(work() + "/gone").constData(), MNT_DETACH);
    // A path that is no drive gives no job at all.
    EXPECT_EQ(mmDriveMenu::StartDriveCommand(&owner, "/no/such/drive", mmDriveMenu::DriveCommand::Eject),
              nullptr);
    qputenv("PATH", path);
}
