#pragma once
// What the archiver's windows give its core: message boxes, the password and
// overwrite questions, and the way the extraction dialog is opened.
#include "cArcSession.h"

#include <QString>
#include <functional>

class QWidget;

namespace mArcUi {

// Routes the core's messages, password questions and overwrite questions to windows.
void InstallHooks();
// Opens the extraction dialog for the session's archive with its target ArcDir and the
// selected entries; OK starts the extraction as a job observed by parent.
void ExtractWithDialog(const ArcSessionPtr& session, const QString& selectedEntries,
                       QWidget* parent = nullptr);
// The packing dialog on the session's ArcFile, ArcDir and ArcList; true unless cancelled.
// The packing runs as a job; done(ok) is called once it has ended.
bool PackWithDialog(bool addOnly, const ArcSessionPtr& session, QWidget* parent = nullptr,
                    std::function<void(bool ok)> done = nullptr);
// Whether an archive browser window is open (the plug-in's IsBusy).
bool AnyBrowserOpen();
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
