#pragma once
// Folder searches: collect the files that match a pattern, or add up a folder's size.
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

// A file name pattern as FindFiles reads it, compiled once: "*.*" and "*" match every
// name (with or without an extension), "*" and "?" as usual, case ignored.
class FilePattern {
public:
    explicit FilePattern(const QString& pattern);
    bool matches(const QString& name) const { return m_all || m_re.match(name).hasMatch(); }

private:
    bool m_all = false;
    QRegularExpression m_re;
};

struct FoundFile {
    QString Folder;     // the file's folder with its trailing separator, less the search's base folder
    QString Name;       // the file name without folder
    QDateTime Modified; // last change, local time, whole seconds
    qint64 Size = 0;    // bytes
};

// While true, FindFiles goes on; any code (a key handler) may clear it to stop a
// running search at the next folder. Callers set it before a search.
extern std::atomic_bool SearchActive;

// Appends to list each file of folder (given with its trailing separator) whose name
// matches pattern ("*.*" matches every name; "*" and "?" as usual; case is ignored),
// then, when recurse is set, the files of each subfolder. Links to folders and
// folders whose name begins with "." are never entered. status, when given, is told
// which folder is being searched; pending events run once per folder.
void FindFiles(const QString& folder, const QString& pattern, std::vector<FoundFile>& list, bool recurse,
               const QString& baseFolder, const std::function<void(const QString&)>& status = {});

// Adds the number of files of folder (and of its subfolders when recurse is set) to
// count and their sizes to total. Links to folders are not entered.
void GetFolderSize(const QString& folder, qint64& count, qint64& total, bool recurse);

// True when name matches the file pattern, without regard to case.
bool MatchesFilePattern(const QString& name, const QString& pattern);
