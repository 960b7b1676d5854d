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
// The settings dialog.
void ConfigureWithDialog(QWidget* parent = nullptr);
// Gives the ZIP writer its progress window and questions (done by InstallHooks).
void InstallZipUi();

} // namespace mArcUi
