/*
 * Drives the settings module inside a temporary home: loading defaults on a first start, choosing
 * between the user and the machine hive, writing the layout to both hives, and applying and
 * restoring the shell's folder options. Each test calls ResetSettings before LoadSettings or
 * SaveExplorerOptions, so the process-wide ProgramSettings and ExplorerOptions records start empty
 * rather than holding values from an earlier test. The put and get helpers go through
 * WriteRegValue and ReadRegValue. get returns the text "<missing>" for an absent value, so a
 * missing value never equals a real number or byte array.
 */
#include "mSettings.h"

#include "testsupport/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using biv::test::TestHome;

namespace {

// Opens a fresh cRegistry for every write, so each call stores exactly one value with the registry
// type given.
void put(quint32 hive, const QString& section, const QString& name, qint32 type, const QVariant& v) {
    cRegistry r;
    WriteRegValue(r, hive, section, name, type, v);
}

// Defaults to REG_DWORD because most values read here are numbers; string and binary reads must
// pass their type.
QVariant get(quint32 hive, const QString& section, const QString& name, qint32 type = REG_DWORD) {
    return ReadRegValue(hive, section, name, type, QStringLiteral("<missing>"));
}

// Subkey paths built by appending to the program's settings key and the shell key; the tests read
// and write through these so every test names the same places.
const QString kConfig = kSettingsKey + "Config";
const QString kPanels = kSettingsKey + "Panels";
const QString kWindows = kSettingsKey + "Windows";
const QString kAdvanced = kExplorerKey + "Advanced";

} // namespace

TEST(Settings, FirstStartTakesEveryDefault) {
    // Reset before load, so a value left in the record by another test cannot pass for a default.
    ResetSettings();
    LoadSettings();
    const ProgramSettingsRecord& s = ProgramSettings();
    // Nothing was stored yet, so the stored version stays empty while the program version comes
    // from the build.
    EXPECT_EQ(s.StoredVersion, "");
    EXPECT_EQ(s.ProgramVersion, BuildProgramVersion());
    EXPECT_TRUE(s.ProgramVersion.startsWith("Version "));
    // Three dots means four numeric parts after the prefix.
    EXPECT_EQ(s.ProgramVersion.count('.'), 3);
    EXPECT_EQ(s.PanelForeColor, 0u);
    EXPECT_EQ(s.PanelBackColor, 0xFFFFFFu);
    EXPECT_EQ(s.FontName, GetDefaultFontName());
    EXPECT_EQ(s.FontSize, 8);
    EXPECT_EQ(s.DisableWebView, 1);
    EXPECT_EQ(s.OpenOneClick, 0);
    EXPECT_EQ(s.Underline, 1);
    EXPECT_EQ(s.PanelStyle[0], 1);
    EXPECT_EQ(s.PanelStyle[1], 1);
    EXPECT_EQ(s.PanelFolder[0], "");
    EXPECT_EQ(s.SplitFactor, 50);
    EXPECT_EQ(s.Width, 0); // so the window keeps its designed placement
    EXPECT_EQ(s.Height, 0);
    // A home with no user hive cannot be read, so ReadSettingsFrom reports failure.
    EXPECT_FALSE(ReadSettingsFrom(HKEY_CURRENT_USER));
}

TEST(Settings, AnIncompleteUserHiveFallsBackToTheMachineHive) {
    // Rows: which subkeys the user hive has; the machine hive has Config only.
    const struct {
        // Which of the three user subkeys this row creates.
        bool config, panels, windows;
        // Whether the machine hive is expected to be chosen over the user's.
        bool machineRead;
    } rows[] = {
        {true, true, true, false},
        {true, true, false, true},
        {true, false, true, true},
        {false, true, true, true},
    };
    for (const auto& r : rows) {
        // TestHome lives for one iteration, so no row sees the hives of the row before it.
        TestHome home; // a fresh pair of hives per row
        SCOPED_TRACE(testing::Message() << r.config << r.panels << r.windows);
        if (r.config) {
            // A leading blank, an embedded NUL and trailing text make the font name a test of the
            // loader's clean-up, checked in the user branch.
            put(HKEY_CURRENT_USER, kConfig, "FontName", REG_SZ,
                QString("  DejaVu Sans") + QChar(0) + "junk ");
            put(HKEY_CURRENT_USER, kConfig, "FontSize", REG_DWORD, 11);
        }
        if (r.panels) {
            put(HKEY_CURRENT_USER, kPanels, "LStyle", REG_DWORD, 3);
            put(HKEY_CURRENT_USER, kPanels, "RFolder", REG_SZ, QString("/srv"));
        }
        if (r.windows) {
            put(HKEY_CURRENT_USER, kWindows, "Width", REG_DWORD, 12000);
            put(HKEY_CURRENT_USER, kWindows, "SplitFactor", REG_DWORD, 30);
        }
        // The machine hive gets Config only, with a name unlike the user's, so the loaded font
        // shows which hive was read.
        put(HKEY_LOCAL_MACHINE, kConfig, "FontName", REG_SZ, QString("Machine Font"));

        ResetSettings();
        LoadSettings();
        const ProgramSettingsRecord& s = ProgramSettings();
        // Only the row with all three user subkeys keeps the user's values; lacking any one of
        // them is enough to switch to the machine hive.
        if (r.machineRead) {
            // The machine's values, or the constant defaults, replace the user's.
            EXPECT_EQ(s.FontName, "Machine Font");
            // FontSize drops back to the default 8 although the user stored 11: once the machine
            // hive is chosen, the user's Config values are not used.
            EXPECT_EQ(s.FontSize, 8);
            EXPECT_EQ(s.PanelStyle[0], 1);
            EXPECT_EQ(s.PanelFolder[1], "");
            EXPECT_EQ(s.SplitFactor, 50);
            // The placement keeps the user's values where the machine hive has none.
            EXPECT_EQ(s.Width, r.windows ? 12000 : 0);
        } else {
            EXPECT_EQ(s.FontName, "DejaVu Sans"); // trimmed and cut at the NUL
            EXPECT_EQ(s.FontSize, 11);
            EXPECT_EQ(s.PanelStyle[0], 3);
            EXPECT_EQ(s.PanelFolder[1], "/srv");
            EXPECT_EQ(s.SplitFactor, 30);
            EXPECT_EQ(s.Width, 12000);
        }
    }
}

TEST(Settings, WritesTheLayoutToBothHives) {
    ResetSettings();
    LoadSettings();
    ProgramSettingsRecord& s = ProgramSettings();
    s.PanelForeColor = 0x0000FF;
    s.FontName = "DejaVu Sans";
    s.FontSize = 10;
    s.SplitFactor = 37;
    // An existing directory, so it can be stored as a panel folder.
    const QString existing = TestHome::current()->work();
    // Old folder values in the user hive reveal which folders SaveSettings leaves untouched.
    put(HKEY_CURRENT_USER, kPanels, "LFolder", REG_SZ, QString("/old/left"));
    put(HKEY_CURRENT_USER, kPanels, "RFolder", REG_SZ, QString("/old/right"));

    MainWindowPlacement w;
    w.windowState = 2;
    w.normalGeometry = QRect(10, 20, 800, 600);
    w.panelStyle[0] = 3;
    w.panelStyle[1] = 0;
    w.panelFolder[0] = existing;
    w.panelFolder[1] = "https://example.org/"; // a web page leaves the old folder
    SaveSettings(w);

    // Geometry is stored in twips, pixels times TwipsPerPixel: Left 10 is written as 10 * t and
    // Height 600 as 600 * t.
    const int t = TwipsPerPixel();
    // Each value checked in this loop must be the same in the user and the machine hive.
    for (quint32 hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        SCOPED_TRACE(hive);
        EXPECT_EQ(get(hive, kSettingsKey, "Version", REG_SZ), QVariant(s.ProgramVersion));
        EXPECT_EQ(get(hive, kConfig, "PanelForeColor"), QVariant(0xFF));
        EXPECT_EQ(get(hive, kConfig, "FontName", REG_SZ), QVariant("DejaVu Sans"));
        // Underline was never changed here, so the default 1 is what gets written.
        EXPECT_EQ(get(hive, kConfig, "Underline"), QVariant(1));
        EXPECT_EQ(get(hive, kPanels, "LStyle"), QVariant(3));
        EXPECT_EQ(get(hive, kPanels, "RStyle"), QVariant(0));
        EXPECT_EQ(get(hive, kPanels, "LFolder", REG_SZ), QVariant(existing));
        EXPECT_EQ(get(hive, kWindows, "SplitFactor"), QVariant(37));
        EXPECT_EQ(get(hive, kWindows, "WindowState"), QVariant(2));
        EXPECT_EQ(get(hive, kWindows, "Left"), QVariant(10 * t));
        EXPECT_EQ(get(hive, kWindows, "Height"), QVariant(600 * t));
    }
    // The right panel's web address is not saved: the user hive keeps its old right folder, and
    // the machine hive, which had none, still has none.
    EXPECT_EQ(get(HKEY_CURRENT_USER, kPanels, "RFolder", REG_SZ), QVariant("/old/right"));
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, kPanels, "RFolder", REG_SZ), QVariant("<missing>"));

    // A desktop, a missing folder and a minimised window.
    w.panelFolder[0] = existing + "/gone";
    w.panelFolder[1] = existing;
    w.panelAtDesktop[1] = true;
    w.windowState = 1;
    // Writes the user hive only, so the checks below see just this second write.
    WriteSettingsTo(HKEY_CURRENT_USER, w);
    // A left folder that no longer exists keeps the folder stored before it.
    EXPECT_EQ(get(HKEY_CURRENT_USER, kPanels, "LFolder", REG_SZ), QVariant(existing));
    // A panel at the desktop also keeps the old right folder, even though its folder exists.
    EXPECT_EQ(get(HKEY_CURRENT_USER, kPanels, "RFolder", REG_SZ), QVariant("/old/right"));
    // A window state of 1, minimised, is stored as 0.
    EXPECT_EQ(get(HKEY_CURRENT_USER, kWindows, "WindowState"), QVariant(0));
}

TEST(Settings, AMachineHiveThatCannotBeWrittenIsSkipped) {
    // The machine hive's place is taken by a folder, so it can never be replaced.
    QDir().mkpath(cRegistry::HivePath(HKEY_LOCAL_MACHINE));
    ResetSettings();
    LoadSettings();
    // Saving must still finish and write the user hive despite the machine hive failing.
    SaveSettings(MainWindowPlacement());
    EXPECT_EQ(get(HKEY_CURRENT_USER, kSettingsKey, "Version", REG_SZ), QVariant(BuildProgramVersion()));
    EXPECT_TRUE(QFileInfo(cRegistry::HivePath(HKEY_LOCAL_MACHINE)).isDir()); // left as it was
}

TEST(Settings, FolderOptionsAreAppliedAndGivenBackExactly) {
    // 36 bytes as the shell keeps them, with both flags set, and a 4-byte underline value.
    QByteArray shell(36, '\0');
    shell[4] = char(0x25);
    shell[5] = char(0x3A);
    shell[20] = char(0x7F);
    // Only the first byte of this value is replaced by the underline argument, per the check
    // below; the other three must come back unchanged.
    const QByteArray underline = QByteArray::fromHex("03000000");
    put(HKEY_CURRENT_USER, kExplorerKey, "ShellState", REG_BINARY, shell);
    put(HKEY_CURRENT_USER, kExplorerKey, "IconUnderline", REG_BINARY, underline);
    put(HKEY_CURRENT_USER, kAdvanced, "WebView", REG_DWORD, 1);
    put(HKEY_CURRENT_USER, kAdvanced, "ClassicViewState", REG_DWORD, 0);

    // Each row: the three arguments to ApplyExplorerOptions, the bytes expected at offsets 4 and 5
    // of the shell state, and the expected Advanced values.
    const struct {
        qint32 oneClick, underline, disableWeb;
        char byte4, byte5;
        qint32 webView, classic;
    } rows[] = {
        {1, 2, 1, 0x05, 0x1A, 0, 1},
        {0, 1, 0, 0x25, 0x3A, 1, 0},
        {1, 3, 0, 0x05, 0x3A, 1, 0},
        {0, 1, 1, 0x25, 0x1A, 0, 1},
    };
    // Options are saved once before all rows, so RestoreExplorerOptions must bring back the values
    // present then, not those left by the last row.
    ResetSettings();
    SaveExplorerOptions();
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.oneClick << r.underline << r.disableWeb);
        // Rows are applied one after another with no restore between them, so each row starts from
        // the previous row's values.
        ApplyExplorerOptions(r.oneClick, r.underline, r.disableWeb);
        const QByteArray now = get(HKEY_CURRENT_USER, kExplorerKey, "ShellState", REG_BINARY).toByteArray();
        // A changed size would make the offset checks meaningless, so it ends the row.
        ASSERT_EQ(now.size(), 36);
        EXPECT_EQ(now[4], r.byte4);
        EXPECT_EQ(now[5], r.byte5);
        EXPECT_EQ(now.mid(6), shell.mid(6)); // all other bytes as read
        EXPECT_EQ(now.left(4), shell.left(4));
        const QByteArray u = get(HKEY_CURRENT_USER, kExplorerKey, "IconUnderline", REG_BINARY).toByteArray();
        // The first byte takes the underline argument as is, for example 2 in the first row.
        EXPECT_EQ(u, QByteArray(1, char(r.underline)) + underline.mid(1));
        // The disable argument sets both values: 1 gives WebView 0 and ClassicViewState 1, and 0
        // gives the reverse.
        EXPECT_EQ(get(HKEY_CURRENT_USER, kAdvanced, "WebView"), QVariant(r.webView));
        EXPECT_EQ(get(HKEY_CURRENT_USER, kAdvanced, "ClassicViewState"), QVariant(r.classic));
    }
    // After four rounds of changes, restoring gives back every value byte for byte.
    RestoreExplorerOptions();
    EXPECT_EQ(get(HKEY_CURRENT_USER, kExplorerKey, "ShellState", REG_BINARY), QVariant(shell));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kExplorerKey, "IconUnderline", REG_BINARY), QVariant(underline));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kAdvanced, "WebView"), QVariant(1));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kAdvanced, "ClassicViewState"), QVariant(0));
}

TEST(Settings, MissingFolderOptionsAreKeptAsMinusOne) {
    ResetSettings();
    SaveExplorerOptions();
    // An absent number is kept as -1 and an absent binary value as an empty array.
    EXPECT_EQ(ExplorerOptions().ExplorerWebView, -1);
    EXPECT_TRUE(ExplorerOptions().ShellStateKept.isEmpty());
    // Applying still writes WebView, but does not create a shell state that was never there.
    ApplyExplorerOptions(1, 2, 1);
    EXPECT_EQ(get(HKEY_CURRENT_USER, kAdvanced, "WebView"), QVariant(0));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kExplorerKey, "ShellState", REG_BINARY), QVariant("<missing>"));
    RestoreExplorerOptions();
    // Restoring writes -1 back instead of deleting the values, while the absent underline value
    // stays absent.
    EXPECT_EQ(get(HKEY_CURRENT_USER, kAdvanced, "WebView"), QVariant(-1));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kAdvanced, "ClassicViewState"), QVariant(-1));
    EXPECT_EQ(get(HKEY_CURRENT_USER, kExplorerKey, "IconUnderline", REG_BINARY), QVariant("<missing>"));
}

TEST(Settings, DefaultFontNameIsTheFirstInstalledOfThree) {
    const struct {
        QStringList families;
        const char* expected;
    } rows[] = {
        {{"DejaVu Sans", "Arial", "Tahoma"}, "Tahoma"},
        {{"Arial", "MS Sans Serif"}, "MS Sans Serif"},
        {{"Arial"}, "Arial"},
        {{"tahoma", "Arial Black"}, "Tahoma"}, // names compare exactly
        {{}, "Tahoma"},
    };
    // The result is the first installed of three names in a fixed order, or the first of that
    // order when none is installed: the first row picks its third family, and the empty row and
    // the case-different row both fall back to the first choice.
    for (const auto& r : rows)
        EXPECT_EQ(GetDefaultFontNameFrom(r.families), QString(r.expected))
            << r.families.join(",").toStdString();
}

TEST(Settings, ColoursKeepTheirByteOrder) {
    // Red goes to the low byte and blue to the high byte: red 0x12, green 0x34, blue 0x56 gives
    // 0x563412.
    EXPECT_EQ(RefFromColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(ColorFromRef(0x563412u), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ColorFromRef(0xFFFFFF), QColor(Qt::white));
}
