/*
 * Checks ItemIdList as a value built over a packed byte layout: each item is a two-byte size, a
 * kind byte and the name bytes, and the list ends with a two-byte terminator. The tests build
 * lists with item() and operator+, then check sizes, walking and cutting, joining and copying.
 * They also check that fromBytes reverses bytes() and answers malformed input with a null list.
 */
#include "platform/ItemIdList.h"

#include <gtest/gtest.h>

using biv::ItemIdList;
using biv::ItemKind;

namespace {
// The three items differ in size, so each total below depends on every item: the unnamed computer
// takes 3 bytes, the drive named "/" takes 4 and the folder "home" takes 7.
ItemIdList three() {
    return ItemIdList::item(ItemKind::Computer, {}) + ItemIdList::item(ItemKind::Drive, "/") +
           ItemIdList::item(ItemKind::Folder, "home");
}
} // namespace

TEST(ItemIdList, SizesFollowTheByteLayout) {
    EXPECT_EQ(ItemIdList().byteSize(), 0);
    EXPECT_EQ(ItemIdList::desktop().byteSize(), 2);
    // u16 size + kind + "home" per item, then the terminator.
    EXPECT_EQ(ItemIdList::item(ItemKind::Folder, "home").byteSize(), 2 + 1 + 4 + 2);
    EXPECT_EQ(ItemIdList::item(ItemKind::Folder, "home").firstItemSize(), 7);
    EXPECT_EQ(three().count(), 3);
    // The items take 3 + 4 + 7 bytes, plus 2 for the terminator, which gives 16.
    EXPECT_EQ(three().byteSize(), 3 + 4 + 7 + 2);
    EXPECT_EQ(ItemIdList().firstItemSize(), 0);
    // The desktop is a terminator alone: two bytes and no items, which keeps it apart from the
    // empty null list.
    EXPECT_EQ(ItemIdList::desktop().count(), 0);
}

TEST(ItemIdList, WalkCutAndJoin) {
    const ItemIdList l = three();
    // Indices in these checks count from one, so itemAt(2) is the drive and kindAt(1) is an item's
    // own kind; -1 and past-the-end pick the last item.
    EXPECT_EQ(l.itemAt(5), ItemIdList::item(ItemKind::Folder, "home")); // past the end: the last
    EXPECT_EQ(l.itemAt(-1), ItemIdList::item(ItemKind::Folder, "home"));
    EXPECT_EQ(l.itemAt(2).nameAt(1), "/");
    EXPECT_EQ(l.next().count(), 2);
    EXPECT_EQ(l.parent().count(), 2);
    EXPECT_EQ(l.last().kindAt(1), ItemKind::Folder);
    // One item's parent is the desktop; the desktop stays the desktop; none stays none.
    EXPECT_TRUE(l.itemAt(1).parent().isDesktop());
    EXPECT_TRUE(ItemIdList::desktop().parent().isDesktop());
    EXPECT_TRUE(ItemIdList().parent().isNull());
    // Joining with none copies the other list.
    EXPECT_EQ(ItemIdList() + l, l);
    EXPECT_EQ(l + ItemIdList(), l);
    EXPECT_EQ(l.parent() + l.last(), l);
    EXPECT_TRUE(l.startsWith(l.parent()));
    EXPECT_FALSE(l.parent().startsWith(l));
    // Values: changing a copy leaves the original alone.
    ItemIdList copy = l;
    copy = copy.parent();
    EXPECT_EQ(l.count(), 3);
}

TEST(ItemIdList, BytesRoundTripAndMalformedInputIsRefused) {
    const ItemIdList l = three() + ItemIdList::item(ItemKind::File, "naïve.txt");
    EXPECT_EQ(ItemIdList::fromBytes(l.bytes()), l);
    EXPECT_EQ(l.nameAt(-1), "naïve.txt");
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"no terminator", QByteArray("\x05\x00\x05"
                                     "ab",
                                     5)},
        {"size past the end", QByteArray("\x20\x00\x05"
                                         "ab\x00\x00",
                                         7)},
        {"size below the header", QByteArray("\x01\x00\x00\x00", 4)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ItemIdList::fromBytes(c.bytes).isNull()) << c.what;
}
