#pragma once
// The program's settings: one record per process, read at start from the user hive
// (with the machine hive as fallback), changed by the configuration dialog and the
// main window, and written to both hives at exit. Also keeps the three folder
// options of the "Explorer" key: kept at start, changed while the program runs and
// given back at exit.
#include "registry/cRegistry.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

inline const QString kSettingsKey = QStringLiteral("SOFTWARE\\Bivantrol\\");
inline const QString kExplorerKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\");

// One tab of a panel, as the settings keep it (key "Panels\\LTabs" and "Panels\\RTabs").
struct PanelTabRecord {
    QString Folder; // a folder with its "/", a place's parsing name, or a page
    qint32 Style = 1;
    qint32 SortColumn = 0;
    qint32 SortOrder = 0; // 0 ascending, 1 descending
    QString Name;         // given by the user; empty: the folder's name
    qint32 Locked = 0;
    bool operator==(const PanelTabRecord&) const = default;
};

struct ProgramSettingsRecord {
    QString StoredVersion;
    QString ProgramVersion;
    quint32 PanelForeColor = 0; // 0x00BBGGRR
    quint32 PanelBackColor = 0;
    QString FontName;
    qint32 FontSize = 0;
    QFont SmallFont; // made by the main window
    QFont LargeFont;
    qint32 PanelStyle[2] = {0, 0};
    QString PanelFolder[2];
    // The tabs of each panel when it has more than one, and which one is shown; the shown
    // tab's folder and style are also PanelFolder and PanelStyle.
    QList<PanelTabRecord> PanelTabs[2];
    qint32 PanelTabActive[2] = {0, 0};
    qint32 Left = 0, Top = 0, Width = 0, Height = 0; // twips
    qint32 WindowState = 0;                          // 0 normal, 2 maximised
    qint32 SplitFactor = 0;
    qint32 DisableWebView = 0;
    qint32 Underline = 0; // 1 none, 2 pointed icon, 3 all icons
    qint32 OpenOneClick = 0;
    qint32 ShowHidden = 0; // the panels list names beginning with a dot
};

struct ExplorerOptionsKept {
    qint32 ExplorerWebView = 0;
    qint32 ExplorerClassicViewState = 0;
    QByteArray ShellStateKept, ShellStateWork;
    QByteArray IconUnderlineKept, IconUnderlineWork;
};

// The process-wide records.
ProgramSettingsRecord& ProgramSettings();
ExplorerOptionsKept& ExplorerOptions();
// Back to the state of a process that has read nothing yet.
void ResetSettings();

// What the main window tells the settings when they are written.
struct MainWindowPlacement {
    qint32 windowState = 0; // 0 normal (minimised counts as normal), 2 maximised
    QRect normalGeometry;   // pixels, the placement in the normal state
    qint32 panelStyle[2] = {1, 1};
    QString panelFolder[2]; // the folder each panel shows (its address)
    bool panelAtDesktop[2] = {false, false};
    QList<PanelTabRecord> panelTabs[2]; // empty or one: no tabs kept
    qint32 panelTabActive[2] = {0, 0};
};

// "Version 5.90.0.0" for this build.
QString BuildProgramVersion();
int TwipsPerPixel();

QVariant ReadRegValue(quint32 hive, const QString& section, const QString& name, qint32 type,
                      const QVariant& defaultValue);
void WriteRegValue(cRegistry& reg, quint32 hive, const QString& section, const QString& name, qint32 type,
                   const QVariant& value);

void LoadSettings();
bool ReadSettingsFrom(quint32 hive);
// Writes to the user hive, then the machine hive; failures are ignored.
void SaveSettings(const MainWindowPlacement& window);
void WriteSettingsTo(quint32 hive, const MainWindowPlacement& window);

void SaveExplorerOptions();
void ApplyExplorerOptions(qint32 openOneClick, qint32 underline, qint32 disableWebView);
void RestoreExplorerOptions();

QString GetDefaultFontName();
// The first of the usual names found exactly in families; "Tahoma" when none is.
QString GetDefaultFontNameFrom(const QStringList& families);

// Colours are kept as 0x00BBGGRR numbers.
QColor ColorFromRef(quint32 ref);
quint32 RefFromColor(const QColor& c);
