/*
 * Walks folders for two jobs: FindFiles collects matching files as FoundFile records, and
 * GetFolderSize adds up file counts and sizes. Both read each folder through readFolder, which
 * sorts entries into files and folders without following links to folders. Both handle a folder's
 * own files before recursing into its subfolders through joinFolder. FindFiles polls the shared
 * SearchActive flag and runs pending events once per folder, so a handler can stop a search.
 * FilePattern turns the wildcard pattern into one anchored regular expression for each folder.
 */
#include "paths/mmFileFind.h"

#include "paths/mmFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Nothing here sets it; FindFiles only reads it, so a caller must set it true before each search.
std::atomic_bool SearchActive{false};

namespace {

enum class Kind { Skip, File, Folder };

struct Entry {
    QString name;
    Kind kind = Kind::Skip;
    struct stat st {};
};

// Reads a folder without following links to folders: a link to a file counts as
// that file, a link to a folder and a broken link are left out, and so are devices,
// pipes and sockets.
std::vector<Entry> readFolder(const QString& folder) {
    std::vector<Entry> out;
    const QByteArray path = QFile::encodeName(folder);
    // The descriptor lets fstatat below look up each entry by its bare name; a missing or
    // unreadable folder gives an empty list.
    const int dfd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return out;
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return out;
    }
    while (dirent* d = ::readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, ".."))
            continue;
        Entry e;
        if (::fstatat(dfd, d->d_name, &e.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(e.st.st_mode)) {
            e.kind = Kind::Folder;
        } else if (S_ISREG(e.st.st_mode)) {
            e.kind = Kind::File;
        } else if (S_ISLNK(e.st.st_mode)) {
            struct stat target {};
            // A second look follows the link. Only a link to a regular file is kept, and it takes
            // the target's stat so the target's size and time are reported; links to folders stay
            // Skip.
            if (::fstatat(dfd, d->d_name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
                e.kind = Kind::File;
                e.st = target;
            }
        }
        if (e.kind == Kind::Skip)
            continue;
        e.name = QFile::decodeName(d->d_name);
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
}

// Builds a subfolder path with its trailing separator, using a backslash only when the folder ends
// in one and is not a Linux path. Example: "/w/base/" and "sub" give "/w/base/sub/".
QString joinFolder(const QString& folder, const QString& name) {
    QString f = AppendSeparator(folder);
    const QChar sep = f.endsWith(QLatin1Char('\\')) && !f.startsWith(QLatin1Char('/')) ? QLatin1Char('\\')
                                                                                       : QLatin1Char('/');
    if (!f.isEmpty() && !f.endsWith(sep))
        f += sep;
    return f + name + sep;
}

QDateTime modifiedOf(const struct stat& st) {
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime();
}

} // namespace

bool MatchesFilePattern(const QString& name, const QString& pattern) {
    return FilePattern(pattern).matches(name);
}

void FindFiles(const QString& folder, const QString& pattern, std::vector<FoundFile>& list, bool recurse,
               const QString& baseFolder, const std::function<void(const QString&)>& status) {
    if (status)
        status(QStringLiteral("Searching ") + QuoteIfSpaced(folder));
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    // Checked after the status callback and the event pass, since either may clear the flag; a
    // cleared flag skips this folder and everything below it.
    if (!SearchActive)
        return;

    const std::vector<Entry> entries = readFolder(folder);
    std::vector<QString> subfolders;
    if (recurse)
        for (const Entry& e : entries)
            if (e.kind == Kind::Folder && !e.name.startsWith(QLatin1Char('.')))
                subfolders.push_back(e.name);

    // Checked again after the read; when the flag is clear, this folder's files are skipped and
    // each subfolder call returns at its first check.
    if (SearchActive) {
        // baseFolder must be a leading part of folder: base "/w/base/" and folder "/w/base/sub/"
        // give "sub/", and an empty base keeps the whole folder.
        const QString relative = folder.mid(baseFolder.size());
        const FilePattern match(pattern);
        for (const Entry& e : entries) {
            if (e.kind != Kind::File || !match.matches(e.name))
                continue;
            list.push_back(FoundFile{relative, e.name, modifiedOf(e.st), qint64(e.st.st_size)});
        }
    }
    for (const QString& name : subfolders)
        FindFiles(joinFolder(folder, name), pattern, list, recurse, baseFolder, status);
}

void GetFolderSize(const QString& folder, qint64& count, qint64& total, bool recurse) {
    std::vector<QString> subfolders;
    // Whatever readFolder returns that is not a folder is a file, possibly reached through a link,
    // so it is counted. Dot files count, but dot folders are not entered, and SearchActive is
    // never consulted.
    for (const Entry& e : readFolder(folder)) {
        if (e.kind == Kind::Folder) {
            if (recurse && !e.name.startsWith(QLatin1Char('.')))
                subfolders.push_back(e.name);
        } else {
            total += e.st.st_size;
            ++count;
        }
    }
    for (const QString& name : subfolders)
        GetFolderSize(joinFolder(folder, name), count, total, recurse);
}

FilePattern::FilePattern(const QString& pattern) {
    // Both spellings take a shortcut that matches every name, so "*.*" also matches names without
    // a dot, such as "Makefile".
    m_all = pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    if (m_all)
        return;
    QString rx;
    rx.reserve(pattern.size() * 2 + 4);
    // Every other character is escaped on its own, so only '*' and '?' act as wildcards: "?.TXT"
    // matches "a.txt" but not "ab.txt".
    for (QChar c : pattern) {
        if (c == QLatin1Char('*'))
            rx += QLatin1String(".*");
        else if (c == QLatin1Char('?'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the expression match the whole name.
    m_re = QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}
