/*
 * Keeps the program's settings and a copy of some Explorer registry values as process-wide
 * records, and moves them to and from the registry. LoadSettings reads the user's hive and falls
 * back to the machine's hive when one of the Config, Windows or Panels keys is missing there.
 * SaveSettings writes both hives, taking panel and window state from the placement it is given.
 * The Explorer values follow a fixed order: SaveExplorerOptions keeps the user's values plus a
 * working copy, ApplyExplorerOptions edits and writes that copy, and RestoreExplorerOptions writes
 * the kept values back.
 */
#include "mSettings.h"

#include "paths/mmFile.h"
#include "platform/FsProbe.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#ifndef BIV_VERSION_MAJOR
#define BIV_VERSION_MAJOR 0
#define BIV_VERSION_MINOR 0
#define BIV_VERSION_REVISION 0
#endif

namespace {

// Shared through ProgramSettings() and ExplorerOptions(); ResetSettings replaces both with
// default-constructed records.
ProgramSettingsRecord g_settings;
ExplorerOptionsKept g_explorer;

void processPendingEvents() {
    // Does nothing before the application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

bool keyExists(quint32 hive, const QString& section) {
    cRegistry reg;
    reg.SetClassKey(hive);
    reg.SetSectionKey(section);
    return reg.KeyExists();
}

// A number read from the settings; a value that is no number keeps the default.
qint32 readNumber(quint32 hive, const QString& sub, const QString& name, qint32 def) {
    const QVariant v = ReadRegValue(hive, kSettingsKey + sub, name, REG_DWORD, def);
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // Stored text is refused even when it parses, so a value kept as the string "12" gives def.
    if (!ok || v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray)
        return def;
    return qint32(n);
}

QString readText(quint32 hive, const QString& sub, const QString& name, const QString& def) {
    const QVariant v = ReadRegValue(hive, kSettingsKey + sub, name, REG_SZ, def);
    // A binary value gives the default; any other value is converted to text.
    return v.metaType().id() == QMetaType::QByteArray ? def : v.toString();
}

QByteArray readBinary(const QString& name) {
    // Gives an empty array for anything that is not binary, which makes the later isEmpty checks
    // skip writing it.
    const QVariant v = ReadRegValue(HKEY_CURRENT_USER, kExplorerKey, name, REG_BINARY, QByteArray());
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

qint32 readExplorerNumber(const QString& name) {
    const QVariant v =
        ReadRegValue(HKEY_CURRENT_USER, kExplorerKey + QStringLiteral("Advanced"), name, REG_DWORD, -1);
    // Anything that is not an int, a missing value included, comes back as -1.
    return v.metaType().id() == QMetaType::Int ? v.toInt() : -1;
}

void setBit(QByteArray& bytes, int index, char bit, bool on) {
    // An array too short for index is left unchanged, so a short ShellState keeps every byte as
    // read.
    if (bytes.size() <= index)
        return;
    bytes[index] = on ? char(bytes[index] | bit) : char(bytes[index] & ~bit);
}

} // namespace

ProgramSettingsRecord& ProgramSettings() {
    return g_settings;
}
ExplorerOptionsKept& ExplorerOptions() {
    return g_explorer;
}

void ResetSettings() {
    g_settings = ProgramSettingsRecord();
    g_explorer = ExplorerOptionsKept();
}

QString BuildProgramVersion() {
    return QStringLiteral("Version %1.%2.0.%3")
        .arg(BIV_VERSION_MAJOR)
        .arg(BIV_VERSION_MINOR)
        .arg(BIV_VERSION_REVISION);
}

int TwipsPerPixel() {
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // 1440 twips make an inch: 96 dpi gives 15, 120 dpi gives 12; without a GUI application 96 is
    // assumed. The result is never below 1, and a non-positive dpi gives 15.
    return dpi > 0 ? qMax(1, int(std::lround(1440.0 / dpi))) : 15;
}

QVariant ReadRegValue(quint32 hive, const QString& section, const QString& name, qint32 type,
                      const QVariant& defaultValue) {
    cRegistry reg;
    reg.SetClassKey(hive);
    reg.SetSectionKey(section);
    reg.SetValueKey(name);
    reg.SetValueType(type);
    reg.SetDefault(defaultValue);
    QVariant v = reg.Value();
    // Text values are trimmed and then passed through TrimAtNull; other types come back as
    // cRegistry gave them.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && v.metaType().id() == QMetaType::QString)
        v = TrimAtNull(v.toString().trimmed());
    return v;
}

void WriteRegValue(cRegistry& reg, quint32 hive, const QString& section, const QString& name, qint32 type,
                   const QVariant& value) {
    reg.SetClassKey(hive);
    reg.SetSectionKey(section);
    reg.SetValueKey(name);
    reg.SetValueType(type);
    try {
        // Only cRegistryError is caught; any other exception reaches the caller.
        reg.SetValue(value);
    } catch (const cRegistryError&) {
        // A hive this user may not write (the machine's) keeps its old values.
    }
}

void LoadSettings() {
    // Returns false when the user's hive lacks a key, even though every value has already been
    // read from it. The machine read that follows then overwrites the fields whose defaults are
    // literals.
    if (!ReadSettingsFrom(HKEY_CURRENT_USER))
        ReadSettingsFrom(HKEY_LOCAL_MACHINE);
}

bool ReadSettingsFrom(quint32 hive) {
    ProgramSettingsRecord& s = g_settings;
    const QString defaultFont = GetDefaultFontName();
    // Only decides the return value; every value below is read whether or not the keys exist.
    const bool complete = keyExists(hive, kSettingsKey + QStringLiteral("Config")) &&
                          keyExists(hive, kSettingsKey + QStringLiteral("Windows")) &&
                          keyExists(hive, kSettingsKey + QStringLiteral("Panels"));

    s.StoredVersion = readText(hive, QString(), QStringLiteral("Version"), QString());
    // Always the running build's version, whatever was stored; StoredVersion keeps the stored one.
    s.ProgramVersion = BuildProgramVersion();

    const QString config = QStringLiteral("Config");
    s.PanelForeColor = quint32(readNumber(hive, config, QStringLiteral("PanelForeColor"), 0));
    s.PanelBackColor = quint32(readNumber(hive, config, QStringLiteral("PanelBackColor"), 0xFFFFFF));
    s.FontName = TrimAtNull(readText(hive, config, QStringLiteral("FontName"), defaultFont));
    s.FontSize = readNumber(hive, config, QStringLiteral("FontSize"), 8);
    s.DisableWebView = readNumber(hive, config, QStringLiteral("DisableWebView"), 1);
    s.OpenOneClick = readNumber(hive, config, QStringLiteral("OpenOneClick"), 0);
    s.Underline = readNumber(hive, config, QStringLiteral("Underline"), 1);
    s.ShowHidden = readNumber(hive, config, QStringLiteral("ShowHidden"), 0);

    const QString panels = QStringLiteral("Panels");
    for (int i = 0; i < 2; ++i) {
        const QString side = i == 0 ? QStringLiteral("L") : QStringLiteral("R");
        s.PanelStyle[i] = readNumber(hive, panels, side + QStringLiteral("Style"), 1);
        s.PanelFolder[i] = readText(hive, panels, side + QStringLiteral("Folder"), QString());
        // The panel's tabs; fewer than two is the single panel of old.
        const QString tabs = panels + QStringLiteral("\\") + side + QStringLiteral("Tabs");
        s.PanelTabs[i].clear();
        // Clamped to 0..1000. The loop runs only for two or more tabs, so a Count of 1 leaves the
        // list empty, matching the writer, which stores 0 for a single tab.
        const int count = std::clamp(readNumber(hive, tabs, QStringLiteral("Count"), 0), 0, 1000);
        for (int t = 0; t < count && count > 1; ++t) {
            const QString n = QString::number(t);
            PanelTabRecord r;
            r.Folder = readText(hive, tabs, QStringLiteral("Folder") + n, QString());
            r.Style = readNumber(hive, tabs, QStringLiteral("Style") + n, 1);
            r.SortColumn = readNumber(hive, tabs, QStringLiteral("SortColumn") + n, 0);
            r.SortOrder = readNumber(hive, tabs, QStringLiteral("SortOrder") + n, 0) ? 1 : 0;
            r.Name = readText(hive, tabs, QStringLiteral("Name") + n, QString());
            r.Locked = readNumber(hive, tabs, QStringLiteral("Locked") + n, 0) ? 1 : 0;
            s.PanelTabs[i].append(r);
        }
        // Kept inside the list: Active 7 with three tabs becomes 2. An empty list gives 0.
        s.PanelTabActive[i] = s.PanelTabs[i].isEmpty()
                                  ? 0
                                  : std::clamp(readNumber(hive, tabs, QStringLiteral("Active"), 0), 0,
                                               int(s.PanelTabs[i].size()) - 1);
    }

    const QString windows = QStringLiteral("Windows");
    s.SplitFactor = readNumber(hive, windows, QStringLiteral("SplitFactor"), 50);
    // These defaults are the record's current values, so when the machine hive lacks one, the
    // value read earlier from the user's hive stays.
    s.WindowState = readNumber(hive, windows, QStringLiteral("WindowState"), s.WindowState);
    s.Left = readNumber(hive, windows, QStringLiteral("Left"), s.Left);
    s.Top = readNumber(hive, windows, QStringLiteral("Top"), s.Top);
    s.Width = readNumber(hive, windows, QStringLiteral("Width"), s.Width);
    s.Height = readNumber(hive, windows, QStringLiteral("Height"), s.Height);

    processPendingEvents();
    return complete;
}

void SaveSettings(const MainWindowPlacement& window) {
    // The user's hive is written first. A failing write to the machine hive is swallowed in
    // WriteRegValue and leaves its old values.
    WriteSettingsTo(HKEY_CURRENT_USER, window);
    WriteSettingsTo(HKEY_LOCAL_MACHINE, window);
}

void WriteSettingsTo(quint32 hive, const MainWindowPlacement& window) {
    const ProgramSettingsRecord& s = g_settings;
    cRegistry reg;
    WriteRegValue(reg, hive, kSettingsKey, QStringLiteral("Version"), REG_SZ, s.ProgramVersion);

    const QString config = kSettingsKey + QStringLiteral("Config");
    WriteRegValue(reg, hive, config, QStringLiteral("PanelForeColor"), REG_DWORD, s.PanelForeColor);
    WriteRegValue(reg, hive, config, QStringLiteral("PanelBackColor"), REG_DWORD, s.PanelBackColor);
    WriteRegValue(reg, hive, config, QStringLiteral("FontName"), REG_SZ, s.FontName);
    WriteRegValue(reg, hive, config, QStringLiteral("FontSize"), REG_DWORD, s.FontSize);
    WriteRegValue(reg, hive, config, QStringLiteral("DisableWebView"), REG_DWORD, s.DisableWebView);
    WriteRegValue(reg, hive, config, QStringLiteral("OpenOneClick"), REG_DWORD, s.OpenOneClick);
    WriteRegValue(reg, hive, config, QStringLiteral("Underline"), REG_DWORD, s.Underline);
    WriteRegValue(reg, hive, config, QStringLiteral("ShowHidden"), REG_DWORD, s.ShowHidden);

    const QString panels = kSettingsKey + QStringLiteral("Panels");
    for (int i = 0; i < 2; ++i) {
        const QString side = i == 0 ? QStringLiteral("L") : QStringLiteral("R");
        // The style comes from the live window, not from g_settings.
        WriteRegValue(reg, hive, panels, side + QStringLiteral("Style"), REG_DWORD, window.panelStyle[i]);
        // Only a real folder is kept: a web page, an FTP site or the desktop leaves
        // the stored folder as it was.
        // A folder whose file system does not answer now is kept: it was shown as one, and
        // asking it again would hold up the closing window.
        if (biv::fsprobe::isDir(window.panelFolder[i]).value_or(true) && !window.panelAtDesktop[i])
            WriteRegValue(reg, hive, panels, side + QStringLiteral("Folder"), REG_SZ, window.panelFolder[i]);
        const QString tabs = panels + QStringLiteral("\\") + side + QStringLiteral("Tabs");
        const QList<PanelTabRecord>& list = window.panelTabs[i];
        // A single tab is written as 0, which the reader treats as no tabs; Active is then stored
        // as 0 as well.
        const int count = list.size() > 1 ? int(list.size()) : 0;
        WriteRegValue(reg, hive, tabs, QStringLiteral("Count"), REG_DWORD, count);
        WriteRegValue(reg, hive, tabs, QStringLiteral("Active"), REG_DWORD,
                      count ? window.panelTabActive[i] : 0);
        for (int t = 0; t < count; ++t) {
            const QString n = QString::number(t);
            const PanelTabRecord& r = list[t];
            WriteRegValue(reg, hive, tabs, QStringLiteral("Folder") + n, REG_SZ, r.Folder);
            WriteRegValue(reg, hive, tabs, QStringLiteral("Style") + n, REG_DWORD, r.Style);
            WriteRegValue(reg, hive, tabs, QStringLiteral("SortColumn") + n, REG_DWORD, r.SortColumn);
            WriteRegValue(reg, hive, tabs, QStringLiteral("SortOrder") + n, REG_DWORD, r.SortOrder);
            WriteRegValue(reg, hive, tabs, QStringLiteral("Name") + n, REG_SZ, r.Name);
            WriteRegValue(reg, hive, tabs, QStringLiteral("Locked") + n, REG_DWORD, r.Locked);
        }
    }

    const QString windows = kSettingsKey + QStringLiteral("Windows");
    const int twips = TwipsPerPixel();
    // SplitFactor comes from g_settings, unlike the window's placement below.
    WriteRegValue(reg, hive, windows, QStringLiteral("SplitFactor"), REG_DWORD, s.SplitFactor);
    WriteRegValue(reg, hive, windows, QStringLiteral("WindowState"), REG_DWORD,
                  window.windowState == 2 ? 2 : 0);
    const QRect& g = window.normalGeometry;
    // The normal geometry is stored in twips: at 96 dpi a width of 800 pixels becomes 12000.
    WriteRegValue(reg, hive, windows, QStringLiteral("Left"), REG_DWORD, g.x() * twips);
    WriteRegValue(reg, hive, windows, QStringLiteral("Top"), REG_DWORD, g.y() * twips);
    WriteRegValue(reg, hive, windows, QStringLiteral("Width"), REG_DWORD, g.width() * twips);
    WriteRegValue(reg, hive, windows, QStringLiteral("Height"), REG_DWORD, g.height() * twips);
}

void SaveExplorerOptions() {
    // Must run before ApplyExplorerOptions, which edits the work copies this fills; the kept
    // copies are what RestoreExplorerOptions writes back.
    g_explorer.ExplorerWebView = readExplorerNumber(QStringLiteral("WebView"));
    g_explorer.ExplorerClassicViewState = readExplorerNumber(QStringLiteral("ClassicViewState"));
    g_explorer.ShellStateKept = g_explorer.ShellStateWork = readBinary(QStringLiteral("ShellState"));
    g_explorer.IconUnderlineKept = g_explorer.IconUnderlineWork = readBinary(QStringLiteral("IconUnderline"));
    processPendingEvents();
}

void ApplyExplorerOptions(qint32 openOneClick, qint32 underline, qint32 disableWebView) {
    ExplorerOptionsKept& e = g_explorer;
    cRegistry reg;
    if (!e.IconUnderlineWork.isEmpty())
        e.IconUnderlineWork[0] = char(underline);
    // Bit 0x20 of byte 4 is the double-click flag, of byte 5 the web-view flag.
    setBit(e.ShellStateWork, 4, 0x20, openOneClick == 0);
    const QString advanced = kExplorerKey + QStringLiteral("Advanced");
    setBit(e.ShellStateWork, 5, 0x20, disableWebView == 0);
    WriteRegValue(reg, HKEY_CURRENT_USER, advanced, QStringLiteral("WebView"), REG_DWORD,
                  disableWebView ? 0 : 1);
    WriteRegValue(reg, HKEY_CURRENT_USER, advanced, QStringLiteral("ClassicViewState"), REG_DWORD,
                  disableWebView ? 1 : 0);
    if (!e.IconUnderlineWork.isEmpty())
        WriteRegValue(reg, HKEY_CURRENT_USER, kExplorerKey, QStringLiteral("IconUnderline"), REG_BINARY,
                      e.IconUnderlineWork);
    if (!e.ShellStateWork.isEmpty())
        WriteRegValue(reg, HKEY_CURRENT_USER, kExplorerKey, QStringLiteral("ShellState"), REG_BINARY,
                      e.ShellStateWork);
    processPendingEvents();
}

void RestoreExplorerOptions() {
    const ExplorerOptionsKept& e = g_explorer;
    cRegistry reg;
    const QString advanced = kExplorerKey + QStringLiteral("Advanced");
    // Writes back what SaveExplorerOptions read; binary values that were missing then are not
    // written.
    WriteRegValue(reg, HKEY_CURRENT_USER, advanced, QStringLiteral("WebView"), REG_DWORD, e.ExplorerWebView);
    WriteRegValue(reg, HKEY_CURRENT_USER, advanced, QStringLiteral("ClassicViewState"), REG_DWORD,
                  e.ExplorerClassicViewState);
    if (!e.ShellStateKept.isEmpty())
        WriteRegValue(reg, HKEY_CURRENT_USER, kExplorerKey, QStringLiteral("ShellState"), REG_BINARY,
                      e.ShellStateKept);
    if (!e.IconUnderlineKept.isEmpty())
        WriteRegValue(reg, HKEY_CURRENT_USER, kExplorerKey, QStringLiteral("IconUnderline"), REG_BINARY,
                      e.IconUnderlineKept);
    processPendingEvents();
}

QString GetDefaultFontNameFrom(const QStringList& families) {
    // The first family in this order that is installed wins; when none is, the result is still
    // "Tahoma".
    for (const char* name : {"Tahoma", "MS Sans Serif", "Arial"})
        if (families.contains(QLatin1String(name)))
            return QLatin1String(name);
    return QStringLiteral("Tahoma");
}

QString GetDefaultFontName() {
    // QFontDatabase needs a GUI application, so without one the first choice is returned directly.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QStringLiteral("Tahoma");
    return GetDefaultFontNameFrom(QFontDatabase::families());
}

QColor ColorFromRef(quint32 ref) {
    // The low byte is red, the next green, the next blue; the top byte is ignored. For example,
    // 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

quint32 RefFromColor(const QColor& c) {
    // The inverse of ColorFromRef, with the top byte always zero.
    return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16;
}
