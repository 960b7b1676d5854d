/*
 * Finds the program's library and data folders from its program folder. A program folder with the
 * library folder beside it, at the relative path the build may define, is an installation, and
 * each relative path is applied to it. Otherwise the cleaned program folder itself is returned for
 * both.
 */
#include "mmAppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The installation's folders relative to its program folder, from the build's install layout.
#ifndef BIV_LIBRARY_FOLDER_FROM_PROGRAMS
#define BIV_LIBRARY_FOLDER_FROM_PROGRAMS "../lib/bivantrol"
#endif
#ifndef BIV_DATA_FOLDER_FROM_PROGRAMS
#define BIV_DATA_FOLDER_FROM_PROGRAMS "../share/bivantrol"
#endif

namespace {

QString clean(const QString& folder) {
    // Made absolute first, then cleaned, so relative input and "bin/../bin" give one canonical
    // string.
    return QDir::cleanPath(QDir(folder).absolutePath());
}

bool isInstallation(const QString& programFolder) {
    return QFileInfo(programFolder + QLatin1Char('/') + QLatin1String(BIV_LIBRARY_FOLDER_FROM_PROGRAMS))
        .isDir();
}

QString besidePrograms(const QString& programFolder, const char* relative) {
    const QString folder = clean(programFolder);
    if (!isInstallation(folder))
        return folder;
    // Example: "/usr/bin" with "../share/bivantrol" gives "/usr/share/bivantrol".
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(relative));
}

} // namespace

QString ProgramFolder() {
    // Without a QCoreApplication there is no application path, so the current folder stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QString LibraryFolderOf(const QString& programFolder) {
    return besidePrograms(programFolder, BIV_LIBRARY_FOLDER_FROM_PROGRAMS);
}

QString DataFolderOf(const QString& programFolder) {
    return besidePrograms(programFolder, BIV_DATA_FOLDER_FROM_PROGRAMS);
}

QString LibraryFolder() {
    return LibraryFolderOf(ProgramFolder());
}

QString DataFolder() {
    return DataFolderOf(ProgramFolder());
}

QString DataFilePath(const QString& name) {
    return DataFolder() + QLatin1Char('/') + name;
}
