#pragma once
// File lists on the clipboard, in the formats Linux file managers exchange:
// text/uri-list, x-special/gnome-copied-files (with "copy" or "cut") and
// application/x-kde-cutselection, plus the paths as plain text.
#include <QStringList>
#include <Qt>

class QMimeData;
class QWidget;

namespace mmClipFileCopy {

// Empties the clipboard.
void ClearClipboard();

// Places the paths on the clipboard as files to copy; false when there are none.
bool CopyFilesToClipboard(const QStringList& paths);
// Places the paths on the clipboard as files to move (cut).
bool CutFilesToClipboard(const QStringList& paths);

// The local files the clipboard holds (fills files, gives their number; 0 when none).
int GetFilesFromClipboard(QStringList& files);
// True when the clipboard's files were cut rather than copied.
bool ClipboardHoldsCut();

// Copies (or, after a cut, moves) the clipboard's files into targetFolder with the
// progress window and questions; a completed move empties the clipboard.
bool PasteFilesFromClipboard(QWidget* owner, const QString& targetFolder);

// Copies or moves files into targetFolder with the progress window and questions (what a
// paste or a drop does). Copies into the folder the files are in get names of their own;
// moving files onto themselves does nothing.
bool TransferFiles(QWidget* owner, const QStringList& files, const QString& targetFolder, bool move);

// As PasteFilesFromClipboard and TransferFiles, but the operation runs as a job the call
// does not wait for (the Jobs window lists it): true once it is started.
bool StartPasteFromClipboard(QWidget* owner, const QString& targetFolder);
bool StartTransferFiles(QWidget* owner, const QStringList& files, const QString& targetFolder, bool move);

// What a drop of files on targetFolder does: Qt::CopyAction by default, Qt::MoveAction with
// Shift (each only when the drag offers it). Qt::IgnoreAction where it would do nothing or
// harm: no files or no folder, every file already in that folder, or the folder being one
// of the dragged folders or inside one of them.
Qt::DropAction DropActionFor(const QStringList& files, const QString& targetFolder, Qt::DropActions possible,
                             Qt::KeyboardModifiers modifiers);

// The data of a file list for the clipboard or a drag (the caller owns it).
QMimeData* MakeFileListData(const QStringList& paths, bool cut);
// The local files a drag or the clipboard carries.
QStringList FilesFromData(const QMimeData* data);
bool DataHoldsCut(const QMimeData* data);

} // namespace mmClipFileCopy
