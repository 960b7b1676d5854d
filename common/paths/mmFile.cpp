/*
 * Path and file helpers that accept both POSIX paths and drive or server forms ("C:\\",
 * "\\\\server"). separatorOf picks the separator from the text itself, so the path functions work
 * on either form. Classification mixes name checks with stat and QStorageInfo. Whole-file reads go
 * through a non-blocking open that accepts only regular files, and writes go through
 * WriteFileAtomic. Text read comes back with CRLF line ends, and desktop entries and .url files
 * yield their URL.
 */
#include "paths/mmFile.h"

#include "paths/ArchiveName.h"

#include "paths/mmAtomicFile.h"
#include "platform/Umask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStorageInfo>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens path for reading only when it is a regular file. The open itself must not
// block: a pipe or a device named like a text file would wait for a writer forever.
bool openRegularFile(QFile& f, const QString& path) {
    // An embedded NUL would cut the encoded name short and open some other file.
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // O_NONBLOCK is cleared again once the file is known to be regular, so later reads block
    // normally; on failure the descriptor is closed here because QFile never received it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    // AutoCloseHandle makes the QFile own fd and close it.
    return f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

// A leading '/' wins, since a POSIX name may contain backslashes; otherwise any backslash, then
// any slash. A null QChar means the text has no separator, as in "name.txt".
QChar separatorOf(const QString& t) {
    if (t.startsWith(QLatin1Char('/')))
        return QLatin1Char('/');
    if (t.contains(QLatin1Char('\\')))
        return QLatin1Char('\\');
    if (t.contains(QLatin1Char('/')))
        return QLatin1Char('/');
    return QChar();
}

bool startsUpper(const QString& t, QLatin1String prefix) {
    return t.startsWith(prefix, Qt::CaseInsensitive);
}
bool endsUpper(const QString& t, QLatin1String suffix) {
    return t.endsWith(suffix, Qt::CaseInsensitive);
}

// The Type and URL keys of a desktop entry file's [Desktop Entry] group, with the
// escapes of its string values undone; empty when the file cannot be read.
struct DesktopEntry {
    QString type, url;
};

QString unescapeDesktopValue(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A lone trailing backslash is kept. Example: "a\\sb" becomes "a b", and a doubled
        // backslash becomes one.
        if (v[i] != QLatin1Char('\\') || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar c = v[++i];
        out += c == QLatin1Char('s')   ? QChar(' ')
               : c == QLatin1Char('n') ? QChar('\n')
               : c == QLatin1Char('t') ? QChar('\t')
               : c == QLatin1Char('r') ? QChar('\r')
                                       : c;
    }
    return out;
}

DesktopEntry readDesktopEntry(const QString& path) {
    DesktopEntry e;
    QFile f;
    if (!openRegularFile(f, path))
        return e;
    bool inGroup = false, seenGroup = false;
    // At most 1 MiB is read; anything beyond it is ignored.
    for (const QString& raw : QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (seenGroup && inGroup)
                break; // the group ended
            // Only the first [Desktop Entry] group counts. The first Type and the first URL win
            // over later duplicates.
            inGroup = line == QLatin1String("[Desktop Entry]");
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type") && e.type.isEmpty())
            e.type = unescapeDesktopValue(value);
        else if (key == QLatin1String("URL") && e.url.isEmpty())
            e.url = unescapeDesktopValue(value);
    }
    return e;
}

bool isDesktopName(const QString& path) {
    return endsUpper(path, QLatin1String(".DESKTOP"));
}

} // namespace

// ---- paths and names ----

QString AppendSeparator(const QString& path) {
    // A text without a separator, such as "docs", is returned unchanged, because no separator kind
    // can be chosen.
    const QChar sep = separatorOf(path);
    if (sep.isNull() || path.endsWith(sep))
        return path;
    return path + sep;
}

QString StripSeparator(const QString& path) {
    const QChar sep = separatorOf(path);
    if (sep.isNull() || !path.endsWith(sep))
        return path;
    // Roots keep their separator: a three-character "C:\\", "\\\\" and "/".
    if (path.mid(1) == QLatin1String(":\\") || path == QLatin1String("\\\\") || path == QLatin1String("/"))
        return path;
    return path.left(path.size() - 1);
}

QString GetFolderPart(const QString& path) {
    const QChar sep = separatorOf(path);
    if (sep.isNull())
        return path;
    // The folder part keeps its trailing separator: "/a/b.txt" gives "/a/".
    return path.left(path.lastIndexOf(sep) + 1);
}

QString GetNamePart(const QString& path) {
    const QChar sep = separatorOf(path);
    if (sep.isNull())
        return path;
    return path.mid(path.lastIndexOf(sep) + 1);
}

QString GetNameNoExt(const QString& path) {
    const QString name = GetNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot counts as the extension's: ".bashrc" gives an empty name.
    return dot < 0 ? name : name.left(dot);
}

QString GetExtension(const QString& path) {
    const QString s = StripSeparator(path);
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : s.mid(dot + 1);
}

// cur is joined by plain concatenation, so it must end with a separator, as GetCurrentFolderOf's
// result does.
QString ResolvePathFrom(const QString& path, const QString& cur) {
    if (path.isEmpty())
        return QString();
    if (IsUncPath(path) || IsDrivePath(path))
        return path;
    const QChar sep = separatorOf(path);
    if (sep.isNull())
        return cur + path;
    const QString dot = QStringLiteral(".") + sep;
    const QString dotDot = QStringLiteral("..") + sep;
    // A backslash-rooted path takes cur's drive: "\\x" with cur "C:\\a\\" gives "C:\\x".
    if (sep == QLatin1Char('\\') && path.startsWith(sep) && cur.mid(1, 2) == QLatin1String(":\\"))
        return cur.left(2) + path;
    if (path.startsWith(dot))
        return cur + path.mid(2);
    // Only one leading ".." is resolved: with cur "/a/b/", "../c" gives "/a/c", and further ".."
    // segments stay in the text.
    if (path.startsWith(dotDot))
        return GetFolderPart(StripSeparator(cur)) + path.mid(3);
    return cur + path;
}

QString ResolvePath(const QString& path) {
    // GetCurrentFolderOf ignores its argument, so the process's current folder is always used.
    return ResolvePathFrom(path, GetCurrentFolderOf(path));
}

QString CompactPath(const QString& path, int maxLength) {
    // Longer paths keep their first two and last two parts plus as many inner parts as fit, taken
    // from both ends, with "..." where parts were dropped.
    if (path.size() < maxLength)
        return path;
    const QChar sep = separatorOf(path);
    QString text = path;
    QString trailing;
    if (!sep.isNull() && text.endsWith(sep)) {
        text = StripSeparator(text);
        // The trailing separator is only restored when StripSeparator really removed one, which it
        // does not for a root.
        if (text != path)
            trailing = sep;
    }
    if (sep.isNull() || text.size() <= maxLength)
        return text + trailing;
    const QStringList p = text.split(sep);
    const qsizetype k = p.size();
    // Four or fewer parts are returned whole, even when longer than maxLength.
    if (k <= 4)
        return text + trailing;
    // Five parts always drop the middle one: "/a/b/c/d" splits into "", "a", "b", "c", "d" and
    // gives "/a/.../c/d".
    if (k == 5)
        return QStringList{p[0], p[1], QStringLiteral("..."), p[3], p[4]}.join(sep) + trailing;

    QString head = p[0] + sep + p[1];
    QString tail = p[k - 2] + sep + p[k - 1];
    QList<bool> used(k, false);
    used[0] = used[1] = used[k - 2] = used[k - 1] = true;
    qsizetype i = 2, j = k - 3;
    while (i < j) {
        // The +2 counts the two separators a pair adds. When only one side still fits, it is added
        // and the loop stops.
        if (head.size() + tail.size() + p[i].size() + p[j].size() + 2 < maxLength) {
            head += sep + p[i];
            tail = p[j] + sep + tail;
            used[i] = used[j] = true;
            ++i;
            --j;
        } else if (head.size() + tail.size() + p[i].size() + 1 < maxLength) {
            head += sep + p[i];
            used[i] = true;
            break;
        } else if (head.size() + tail.size() + p[j].size() + 1 < maxLength) {
            tail = p[j] + sep + tail;
            used[j] = true;
            break;
        } else {
            break;
        }
    }
    // Empty parts from doubled separators are not counted as dropped, so "..." appears only when a
    // named part was left out.
    bool skipped = false;
    for (qsizetype n = 0; n < k; ++n)
        if (!used[n] && !p[n].isEmpty())
            skipped = true;
    return (skipped ? head + sep + QStringLiteral("...") + sep + tail : head + sep + tail) + trailing;
}

QString QuoteIfSpaced(const QString& text) {
    // Text with a space or a comma is wrapped in double quotes, unless it already starts or ends
    // with one.
    if (!(text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char(','))))
        return text;
    if (text.startsWith(QLatin1Char('"')) || text.endsWith(QLatin1Char('"')))
        return text;
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString QuoteSingle(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString TrimAtNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// ---- classification ----

bool IsDrivePath(const QString& path) {
    // Both a drive form ("C:\\...") and any absolute POSIX path count.
    return path.mid(1, 2) == QLatin1String(":\\") || path.startsWith(QLatin1Char('/'));
}

bool IsDriveRoot(const QString& path) {
    if (path.endsWith(QLatin1String(":\\")))
        return true;
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path == QLatin1String("/"))
        return true;
    // A non-canonical spelling such as "/mnt//x" or "/mnt/./x" is never a root. Otherwise the
    // folder must be the mount point that QStorageInfo reports for it.
    const QString clean = QDir::cleanPath(path);
    if (clean != StripSeparator(path) || !QFileInfo(clean).isDir())
        return false;
    QStorageInfo storage(clean);
    return storage.isValid() && storage.rootPath() == clean;
}

bool IsUncPath(const QString& path) {
    return path.startsWith(QLatin1String("\\\\"));
}

bool IsUncServer(const QString& path) {
    if (!IsUncPath(path))
        return false;
    const QString rest = path.mid(2);
    const qsizetype bs = rest.indexOf(QLatin1Char('\\'));
    // A server is "\\\\srv" or "\\\\srv\\"; any further part makes the path a sub-path.
    return bs < 0 || bs == rest.size() - 1;
}

bool IsUncSubPath(const QString& path) {
    return IsUncPath(path) && !IsUncServer(path);
}

bool IsHttpUrl(const QString& text) {
    return startsUpper(text, QLatin1String("HTTP://"));
}

bool IsFtpUrl(const QString& text) {
    // A bare host name that starts with "ftp" and contains a dot, like "ftp.host.net", also
    // counts.
    return startsUpper(text, QLatin1String("FTP://")) || startsUpper(text, QLatin1String("SFTP://")) ||
           startsUpper(text, QLatin1String("SSH://")) || (startsUpper(text, QLatin1String("FTP")) && text.contains(QLatin1Char('.')));
}

bool IsUrlShortcut(const QString& path) {
    if (endsUpper(path, QLatin1String(".URL")))
        return true;
    // A .desktop file is read and counts only when its Type is Link.
    return isDesktopName(path) && readDesktopEntry(path).type == QLatin1String("Link");
}

bool IsHtmlName(const QString& path) {
    return endsUpper(path, QLatin1String(".HTM")) || endsUpper(path, QLatin1String(".HTML"));
}

bool IsArchiveName(const QString& path) {
    return !biv::ArchiveKindOfName(path).isEmpty();
}

bool IsFolderPath(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    struct stat st {};
    // stat follows symlinks, so a link to a folder is a folder. IsFilePath accepts every other
    // existing entry, devices and pipes included.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFilePath(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ExistsOnSearchPath(const QString& name) {
    return !SearchPathFor(name).isEmpty();
}

// ---- special folders and the current folder ----

QString GetTempFolder() {
    return AppendSeparator(TrimAtNull(QDir::tempPath()));
}

QString MakeTempFileName(const QString& folder, const QString& prefix, int* errorCode) {
    if (errorCode)
        *errorCode = 0;
    if (!IsFolderPath(folder))
        return QString();
    // mkstemps keeps the four-character ".tmp" suffix and replaces XXXXXX. The file is created and
    // left on disk, empty, to reserve the name.
    QByteArray name = QFile::encodeName(AppendSeparator(folder) + prefix) + "XXXXXX.tmp";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) {
        if (errorCode)
            *errorCode = errno;
        return QString();
    }
    ::close(fd);
    return QFile::decodeName(name);
}

QString GetWindowsFolder() {
    return QStringLiteral("/usr/");
}

QString GetSystemFolder() {
    // Computed once per process.
    static const QString folder = AppendSeparator(QLibraryInfo::path(QLibraryInfo::LibrariesPath));
    return folder;
}

void ChangeCurrentFolder(const QString& path) {
    QDir::setCurrent(path);
}

QString GetCurrentFolderOf(const QString&) {
    return AppendSeparator(QDir::currentPath());
}

QString SearchPathFor(const QString& name) {
    if (name.isEmpty() || name.contains(QChar(0)))
        return QString();
    // A name with a slash is checked as given, relative to the current folder, and is never
    // searched for.
    if (name.contains(QLatin1Char('/')))
        return IsFilePath(name) ? QFileInfo(name).absoluteFilePath() : QString();
    // The search order is the program folder, the current folder, each PATH entry and then the Qt
    // library folder; the first existing non-folder wins.
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath();
    dirs << QDir::currentPath();
    dirs << qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dirs << GetSystemFolder();
    for (const QString& d : dirs) {
        const QString candidate = AppendSeparator(d) + name;
        if (IsFilePath(candidate))
            return candidate;
    }
    return QString();
}

QString ToShortPath(const QString& path) {
    return path;
}

// ---- whole files ----

QString ReadTextFile(const QString& path) {
    QFile f;
    if (!openRegularFile(f, path))
        return QString();
    const QString text = QString::fromUtf8(f.readAll());
    // A read error gives an empty string, the same as a missing file.
    if (f.error() != QFile::NoError)
        return QString();
    QString out;
    out.reserve(text.size() + text.size() / 16);
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Every line end, whether LF, CR or CRLF, becomes CRLF, and a last line without one gets
        // it: "a\nb" gives "a\r\nb\r\n".
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            out += QStringView(text).mid(start, i - start);
            out += QLatin1String("\r\n");
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n) {
        out += QStringView(text).mid(start);
        out += QLatin1String("\r\n");
    }
    return out;
}

bool WriteTextFile(const QString& path, const QString& text) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    QString target = path;
    const QFileInfo fi(path);
    if (fi.isSymLink()) {
        // A dangling link would make a new file wherever it points.
        if (!fi.exists() || !fi.isFile())
            return false;
        // Writing to the link's target keeps the link itself, which the atomic rename would
        // otherwise replace.
        target = fi.symLinkTarget();
    }
    if (QFileInfo(target).isDir())
        return false;
    // A new file gets 0666 minus the umask; WriteFileAtomic keeps an existing file's mode.
    return WriteFileAtomic(target, text.toUtf8(), 0666 & ~biv::CurrentUmask());
}

QString ReadUrlShortcut(const QString& path) {
    if (isDesktopName(path)) {
        const DesktopEntry e = readDesktopEntry(path);
        // Only Link entries give a URL, cut to 2048 characters and at any NUL.
        return e.type == QLatin1String("Link") ? TrimAtNull(e.url.left(2048)) : QString();
    }
    if (!IsUrlShortcut(path))
        return QString();
    QFile f;
    if (!openRegularFile(f, path))
        return QString();
    const QStringList lines = QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'));
    bool inSection = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The section name is matched case-insensitively. The first URL key inside it wins,
            // and surrounding double quotes are removed.
            inSection = line.compare(QLatin1String("[InternetShortcut]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed().compare(QLatin1String("URL"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return TrimAtNull(value.left(2048));
    }
    return QString();
}

// ---- times ----

QDateTime FileTimeToDate(const QDateTime& fileTime, bool toLocal) {
    if (!fileTime.isValid())
        return QDateTime();
    const QDateTime t = toLocal ? fileTime.toLocalTime() : fileTime.toUTC();
    // Rounds down to the whole second, including times before 1970. At -1500 ms, the remainder is
    // -500, and (-500 + 1000) % 1000 = 500, so 500 ms is subtracted, giving -2000.
    return t.addMSecs(-(t.toMSecsSinceEpoch() % 1000 + 1000) % 1000);
}
