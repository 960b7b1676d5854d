#pragma once
// What the archiver's windows give its core: message boxes, the password and
// overwrite questions, and the way the extraction dialog is opened.
#include <QString>

class QWidget;

namespace mArcUi {

// Routes the core's messages, password questions and overwrite questions to windows.
void InstallHooks();
// Opens the extraction dialog for ArcFile with the target ArcDir and the selected entries.
void ExtractWithDialog(const QString& selectedEntries, QWidget* parent = nullptr);
// The packing dialog on ArcFile, ArcDir and ArcList; true unless cancelled.
bool PackWithDialog(bool addOnly, QWidget* parent = nullptr);
// The plug-in's OpenArchive: checks the archive and opens the browser window
// (owned by parent, 0.6 of its size, centred on it); false when it cannot be opened.
bool OpenArchiveWindow(const QString& sArcFile, const QString& sArcDir, QWidget* parent);
// The plug-in's CreateArchive: the packing dialog on the given names.
bool CreateArchiveWithDialog(const QString& sArcFile, const QString& sArcDir, const QString& sArcList,
                             QWidget* parent);
// The settings dialog.
void ConfigureWithDialog(QWidget* parent = nullptr);
// Gives the ZIP writer its progress window and questions (done by InstallHooks).
void InstallZipUi();

} // namespace mArcUi
