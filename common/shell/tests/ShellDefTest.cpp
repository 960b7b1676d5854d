/*
 * Checks mmShellDef's type names, display names, attributes and icon indexes on files made in the
 * test's work folder. It also checks the helpers in mmWinDefs and mmWinVersion against fixed
 * values.
 */
#include "icons/mmFileIcon.h"
#include "shell/mmShellDef.h"
#include "shell/mmWinDefs.h"
#include "shell/mmWinVersion.h"

#include "ShellTestUtil.h"

#include "platform/Namespace.h"

#include <gtest/gtest.h>

using namespace shelltest;
using namespace mmShellDef;

TEST(mmShellDef, TypeNamesWithTheirFallback) {
    // An extension with no known type falls back to its upper-cased extension followed by "File".
    // An extension the system knows, like txt, must give a different name.
    EXPECT_EQ(GetTypeNameText("report.xyz"), "XYZ File");
    EXPECT_EQ(GetTypeNameText("noextension"), "");
    EXPECT_FALSE(GetTypeNameText("notes.txt").isEmpty());
    EXPECT_NE(GetTypeNameText("notes.txt"), "TXT File");
    QDir().mkpath(work() + "/f");
    EXPECT_EQ(GetTypeName(work() + "/f"), "Folder");
    EXPECT_EQ(GetTypeName(biv::Namespace::fromPath(work() + "/f")), "Folder");
    EXPECT_EQ(GetTypeName(work() + "/missing.txt"), ""); // without the by-name flag it must exist
}

TEST(mmShellDef, NamesAttributesAndIconIndexes) {
    write(work() + "/one.txt", "1");
    write(work() + "/two.txt", "2");
    QDir().mkpath(work() + "/dir");
    EXPECT_EQ(GetDisplayName(work() + "/one.txt"), "one.txt");
    EXPECT_EQ(GetDisplayName(biv::Namespace::specialFolder(biv::SpecialFolder::Drives)), "Computer");
    EXPECT_TRUE(GetShellAttributes(work() + "/dir") & biv::ItemAttr::Folder);
    EXPECT_EQ(GetShellAttributes(work() + "/missing"), 0u);
    // Two files of one type share an icon index, and a folder gets another.
    const int a = GetSysIconIndex(work() + "/one.txt"), b = GetSysIconIndex(work() + "/two.txt");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, GetSysIconIndex(work() + "/dir"));
    EXPECT_FALSE(GetSysImageList()->icon(a).isNull());
    ShellFileInfo i = GetShellFileInfo(work() + "/dir", GFI_ICON | GFI_TYPENAME | GFI_DISPLAYNAME);
    EXPECT_TRUE(i.ok);
    EXPECT_FALSE(i.icon.isNull());
    EXPECT_EQ(i.displayName, "dir");
    // IsSuccess takes 0 as success and -1 as failure.
    EXPECT_TRUE(IsSuccess(0));
    EXPECT_FALSE(IsSuccess(-1));
}

TEST(mmWinDefs, WordsRoundingAndTexts) {
    struct Case {
        int64_t in, out;
    } div[] = {{0, 0}, {256, 1}, {128, 0}, {384, 2}, {640, 2}, {129, 1}, {383, 1}, {-128, 0}, {-384, -2}};
    // The table expects halves rounded to even: 128 is 0.5 and gives 0, 384 is 1.5 and gives 2,
    // 640 is 2.5 and gives 2, and -384 gives -2. 129 and 383 both round to 1.
    for (const Case& c : div)
        EXPECT_EQ(mmWinDefs::DivBy256(c.in), c.out) << c.in;
    EXPECT_EQ(mmWinDefs::MulBy256(3), 768);
    EXPECT_EQ(mmWinDefs::LowWord(0x12345678u), 0x5678);
    EXPECT_EQ(mmWinDefs::HighWord(0x12345678u), 0x1234);
    EXPECT_EQ(mmWinDefs::MakeLongWord(0x5678, 0x1234), 0x12345678u);
    const char16_t text[] = {u'a', 0xD800, u'b', 0xD83D, 0xDE00, 0};
    EXPECT_EQ(mmWinDefs::WideToAnsiText(text), QString::fromUtf8("a0b\xF0\x9F\x98\x80"));
    EXPECT_EQ(mmWinDefs::CopyAnsiString("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(mmWinDefs::GetSystemErrorText(ENOENT), "No such file or directory");
    EXPECT_TRUE(mmWinVersion::IsWindowsXP());
    EXPECT_FALSE(mmWinVersion::IsWindows98());
    // The version text must begin with the numeric version followed by a dot.
    EXPECT_TRUE(mmWinVersion::GetShellLibVersionText().startsWith(
        QString::number(mmWinVersion::GetShellLibVersion()) + "."));
}
