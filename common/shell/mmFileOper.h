#pragma once
// File operations for the windows: copy, move, delete, rename and new folders, with
// the progress window and the questions of the engine (platform/FileOperation).
// Each gives true when the operation succeeded and nothing was cancelled, and lets
// pending events run before it returns.
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace mmFileOper {

// Operations.
constexpr int FO_MOVE = 1;
constexpr int FO_COPY = 2;
constexpr int FO_DELETE = 3;
constexpr int FO_RENAME = 4;

// Flags.
constexpr unsigned FOF_MULTIDESTFILES = 0x1;
constexpr unsigned FOF_SILENT = 0x4;
constexpr unsigned FOF_RENAMEONCOLLISION = 0x8;
constexpr unsigned FOF_NOCONFIRMATION = 0x10;
constexpr unsigned FOF_ALLOWUNDO = 0x40;
constexpr unsigned FOF_FILESONLY = 0x80;
constexpr unsigned FOF_NOCONFIRMMKDIR = 0x200;
constexpr unsigned FOF_NOERRORUI = 0x400;

// One file operation. sFrom and sTo hold one name or several, separated by NUL or by
// CR LF; names relative to the current folder are taken from it. For a rename, sTo
// is the new full path; for copy and move the target folder (or, with
// FOF_MULTIDESTFILES, one target per source).
bool ShellFileOperation(QWidget* owner, int operation, const QString& sFrom, const QString& sTo,
                        unsigned flags);
// The same with the names as lists, taken as they are (a name may hold any character
// but NUL, a line break too).
bool ShellFileOperation(QWidget* owner, int operation, const QStringList& from, const QStringList& to,
                        unsigned flags);

// Renames an existing file or folder (flags 0); false when oldPath does not exist.
bool RenameItem(QWidget* owner, const QString& oldPath, const QString& newPath);

// The operations on items of a folder below take the names either as a text (split
// with SplitFileList) or as a list taken as it is. A name is relative to its folder or
// a full path; every name must lie inside the folder ("..", "." or a path elsewhere
// makes the call do nothing and give false).

// Copies the names of fileList into tgtFolder, when both folders exist; srcFolder
// becomes the current folder.
bool CopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QString& fileList,
               unsigned flags);
bool CopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QStringList& names,
               unsigned flags);

// As CopyItems, moving; flags 0 with bAsk, else 0x214 (no questions, no progress,
// missing target folders created).
bool MoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QString& fileList,
               bool bAsk);
bool MoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder, const QStringList& names,
               bool bAsk);

// Deletes names or a pattern ("*.*") in folder: to the Trash with confirmation when
// bToTrash (0x40), else for good without questions or progress (0x14).
bool DeleteItems(QWidget* owner, const QString& folder, const QString& fileList, bool bToTrash);
bool DeleteItems(QWidget* owner, const QString& folder, const QStringList& names, bool bToTrash);

// Asks "Copy following files and folders ? " with the list, then copies (flags 0).
bool ConfirmCopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QString& fileList);
bool ConfirmCopyItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QStringList& names);
// Asks "Move following files and folders ? " with the list, then moves (flags 0).
bool ConfirmMoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QString& fileList);
bool ConfirmMoveItems(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                      const QStringList& names);

// The copy/move question also offers Queue: the operation then runs after the ones
// already queued on the target's drive, and the call gives true once it is queued.

// As ConfirmCopyItems / ConfirmMoveItems, but the operation runs as a job the call does
// not wait for (its progress, questions and errors come up on owner; the Jobs window
// lists it): true once it is started or queued.
bool StartConfirmedCopy(QWidget* owner, const QString& srcFolder, const QString& tgtFolder,
                        const QStringList& names, bool move);

// Creates every missing folder of path; on failure shows the system's text for the
// error with the warning icon and gives false.
bool MakeFolderPath(const QString& path);

// Shows the dialog (centred on the screen) when folder exists; when its property
// NewFolder holds a name, creates folder/name and gives the name; else empty.
QString NewFolderWithDialog(const QString& folder, QDialog* dialog);

// Shows the dialog with its property OldName set to the item's name when path exists;
// when its property NewName holds a name, renames the item and gives the new name.
QString RenameWithDialog(QWidget* owner, QDialog* dialog, const QString& path);

// The names of a list: split at NUL and CR LF, empty names dropped.
QStringList SplitFileList(const QString& fileList);

} // namespace mmFileOper
