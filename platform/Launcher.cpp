/*
 * Starts other programs from this process, always as a program plus an argument list handed to
 * QProcess and never as one shell string. openPath is the main entry: it sends desktop entries to
 * launchDesktopEntry, starts executable programs directly and gives everything else to xdg-open.
 * launchDesktopEntry turns the entry's Exec value into words with expandExec, puts the terminal in
 * front when the entry asks for one, and starts the result through startDetached, which resolves a
 * bare program name with findProgram. editFile and openTerminal find an editor or a terminal from
 * the environment and fixed lists of names. No state is kept between calls; every lookup reads the
 * environment and the file system again.
 */
#include "Launcher.h"

#include "Namespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace biv::Launcher {

namespace {

// Waits up to 5 s. On a timeout the process is killed and given one more second to be reaped, and
// the result is empty. Otherwise the result is the decoded, trimmed stdout, so a trailing newline
// is dropped; the exit code is not checked.
QString readCommand(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// A first word without a slash is resolved through findProgram, so a program that is not installed
// gives false here instead of a failed start. An empty workDir means this process's current
// folder.
bool startDetached(const QStringList& cmd, const QString& workDir) {
    if (cmd.isEmpty())
        return false;
    QString program = cmd.first();
    if (!program.contains('/')) {
        program = findProgram(program);
        if (program.isEmpty())
            return false;
    }
    return QProcess::startDetached(program, cmd.mid(1), workDir.isEmpty() ? QDir::currentPath() : workDir);
}

// Searches the applications folder of the user's data folder first, then each XDG_DATA_DIRS entry
// in order, and the first hit wins. In each folder the id is tried as given and then with every
// dash turned into a slash, e.g. "kde-foo.desktop" becomes "kde/foo.desktop".
QString desktopEntryPath(const QString& id) {
    if (id.isEmpty())
        return {};
    QStringList dirs;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    dirs << (dataHome.isEmpty() ? QDir::homePath() + "/.local/share" : dataHome);
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    dirs << (dataDirs.isEmpty() ? QStringList{"/usr/local/share", "/usr/share"} : dataDirs.split(':'));
    for (const QString& d : dirs) {
        // Sub-folders turn into dashes in desktop file ids.
        QString rel = id;
        QString candidate = d + "/applications/" + rel;
        if (QFileInfo::exists(candidate))
            return candidate;
        // The replace changes rel in place. rel is copied from id again on each pass, so the
        // change never carries into the next folder.
        candidate = d + "/applications/" + rel.replace('-', '/');
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

// Needs both the execute bit and a MIME type of a binary, shared library or script. An image or a
// text file that merely has its x bit set does not count, so openPath hands it to xdg-open.
bool isExecutableProgram(const QFileInfo& fi) {
    if (!fi.isFile() || !fi.isExecutable())
        return false;
    const QString mime = QMimeDatabase().mimeTypeForFile(fi).name();
    return mime == "application/x-executable" || mime == "application/x-pie-executable" ||
           mime == "application/x-sharedlib" || mime == "application/x-shellscript" ||
           mime == "text/x-python3" || mime == "text/x-python" || mime == "application/x-perl";
}

// Base names only. editFile compares them with the file name of the command's first word, so
// "/usr/bin/vim" matches "vim".
const QStringList kTerminalEditors = {"vi",  "vim", "nvim", "nano",   "pico", "emacs", "mg",    "micro",
                                      "joe", "jed", "ne",   "mcedit", "ed",   "kak",   "helix", "hx"};

QString dataHome() {
    const QString v = qEnvironmentVariable("XDG_DATA_HOME");
    return v.isEmpty() ? QDir::homePath() + "/.local/share" : v;
}

QStringList dataDirs() {
    const QString v = qEnvironmentVariable("XDG_DATA_DIRS");
    // SkipEmptyParts, so "a::b" yields two folders, not an empty one.
    return v.isEmpty() ? QStringList{"/usr/local/share", "/usr/share"} : v.split(':', Qt::SkipEmptyParts);
}

// Gives an absolute, normalized path so that folders can be compared as strings. An empty input
// stays empty instead of becoming the current folder.
QString cleanDir(const QString& d) {
    return d.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(d).absoluteFilePath());
}

} // namespace

QStringList splitCommandLine(const QString& line) {
    QStringList out;
    QString cur;
    bool have = false;
    enum { Plain, Single, Double } mode = Plain;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (mode == Single) {
            if (c == '\'')
                mode = Plain;
            else
                cur += c;
        } else if (mode == Double) {
            if (c == '"')
                mode = Plain;
            else if (c == '\\' && i + 1 < line.size() && QStringLiteral("\"\\$`").contains(line[i + 1]))
                cur += line[++i];
            else
                cur += c;
        } else if (c == '\'') {
            mode = Single;
            have = true;
        } else if (c == '"') {
            mode = Double;
            have = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            cur += line[++i];
            have = true;
        } else if (c.isSpace()) {
            if (have || !cur.isEmpty())
                out << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
        }
    }
    if (have || !cur.isEmpty())
        out << cur;
    return out;
}

// A name with a slash is only checked for the execute bit. A bare name is searched in PATH and
// then in three standard bin folders, for an environment whose PATH lacks them.
QString findProgram(const QString& name) {
    if (name.contains('/'))
        return QFileInfo(name).isExecutable() ? name : QString();
    QString p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name, {"/usr/local/bin", "/usr/bin", "/bin"});
    return p;
}

QString mimeTypeOf(const QString& path) {
    QMimeDatabase db;
    QFileInfo fi(path);
    // An existing file is judged by its contents and name, a missing one by its extension only.
    return (fi.exists() ? db.mimeTypeForFile(fi) : db.mimeTypeForFile(path, QMimeDatabase::MatchExtension))
        .name();
}

// Empty when xdg-mime is not installed, when the type is empty, or when the query times out.
QString defaultApplication(const QString& mimeType) {
    const QString xdgMime = findProgram("xdg-mime");
    if (xdgMime.isEmpty() || mimeType.isEmpty())
        return {};
    return readCommand(xdgMime, {"query", "default", mimeType});
}

// Folders, desktop entries and programs always count. Otherwise the file's type or any ancestor
// type with a default application counts. application/octet-stream is skipped because almost every
// type descends from it, and matching it would make nearly any file count.
bool hasAssociation(const QString& path) {
    QFileInfo fi(path);
    if (fi.isDir())
        return true;
    if (fi.suffix() == "desktop" || isExecutableProgram(fi))
        return true;
    QMimeDatabase db;
    QMimeType mt =
        fi.exists() ? db.mimeTypeForFile(fi) : db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!defaultApplication(mt.name()).isEmpty())
        return true;
    for (const QString& parent : mt.allAncestors())
        if (parent != "application/octet-stream" && !defaultApplication(parent).isEmpty())
            return true;
    return false;
}

QStringList expandExec(const QString& exec, const QStringList& files, const QString& icon,
                       const QString& name, const QString& entryPath) {
    // Split by the desktop entry quoting rules: blanks separate, "..." quotes with
    // backslash escapes inside.
    QStringList words;
    QString cur;
    bool inQuote = false, have = false;
    for (int i = 0; i < exec.size(); ++i) {
        QChar c = exec[i];
        if (inQuote) {
            // Inside quotes a backslash keeps whichever character follows it.
            if (c == '\\' && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == '"') {
                inQuote = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            inQuote = true;
            have = true;
        } else if (c.isSpace()) {
            if (have || !cur.isEmpty())
                words << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
        }
    }
    if (have || !cur.isEmpty())
        words << cur;
    QStringList out;
    bool usedFiles = false;
    for (const QString& w : words) {
        if (w == "%f" || w == "%u") {
            if (!files.isEmpty())
                out << (w == "%u" ? QString::fromUtf8(QUrl::fromLocalFile(files.first()).toEncoded())
                                  : files.first());
            usedFiles = true;
        } else if (w == "%F" || w == "%U") {
            for (const QString& f : files)
                out << (w == "%U" ? QString::fromUtf8(QUrl::fromLocalFile(f).toEncoded()) : f);
            usedFiles = true;
        } else if (w == "%i") {
            if (!icon.isEmpty())
                out << "--icon" << icon;
        } else {
            // Inside a word, %% becomes %, %c the name and %k the entry's path. Any other code is
            // removed with its letter, and a % at the end of a word is kept.
            QString x;
            for (int i = 0; i < w.size(); ++i) {
                if (w[i] == '%' && i + 1 < w.size()) {
                    QChar k = w[++i];
                    if (k == '%')
                        x += '%';
                    else if (k == 'c')
                        x += name;
                    else if (k == 'k')
                        x += entryPath;
                    // other and deprecated field codes are dropped
                } else {
                    x += w[i];
                }
            }
            out << x;
        }
    }
    // When Exec names no file code at all, the files still reach the program as trailing
    // arguments.
    if (!usedFiles && !files.isEmpty())
        out << files;
    return out;
}

// Link entries open their URL. Any type other than Application gives false, and so does an entry
// without Exec. The working folder comes from the Path key, which may be empty.
bool launchDesktopEntry(const QString& desktopFile, const QStringList& files) {
    QSettings s(desktopFile, QSettings::IniFormat);
    s.beginGroup("Desktop Entry");
    const QString type = s.value("Type").toString();
    if (type == "Link")
        return openUrl(s.value("URL").toString());
    if (type != "Application")
        return false;
    // Exec values hold characters that the ini reader treats specially; read it raw.
    QFile f(desktopFile);
    QString exec;
    if (f.open(QIODevice::ReadOnly)) {
        bool inEntry = false;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith('['))
                inEntry = line == "[Desktop Entry]";
            else if (inEntry && line.startsWith("Exec") && line.mid(4).trimmed().startsWith('=')) {
                exec = line.mid(line.indexOf('=') + 1).trimmed();
                break;
            }
        }
    }
    if (exec.isEmpty())
        return false;
    QStringList cmd =
        expandExec(exec, files, s.value("Icon").toString(), s.value("Name").toString(), desktopFile);
    const QString dir = s.value("Path").toString();
    if (s.value("Terminal").toBool()) {
        const QString term = terminalProgram();
        if (term.isEmpty())
            return false;
        // Terminal=true puts the terminal and "-e" in front. With no terminal installed the launch
        // fails instead of running without one.
        cmd = QStringList{term, "-e"} + cmd;
    }
    return startDetached(cmd, dir);
}

// A missing path gives false. The working folder defaults to the folder holding the file. Desktop
// entries are tested before programs, so a launcher with its x bit set is parsed, not run as a
// script. Programs start with no arguments, and everything else goes to xdg-open as an absolute
// path.
bool openPath(const QString& path, const QString& workDir) {
    QFileInfo fi(path);
    if (!fi.exists())
        return false;
    const QString dir = workDir.isEmpty() ? fi.absolutePath() : workDir;
    if (fi.isFile() && fi.suffix() == "desktop")
        return launchDesktopEntry(fi.absoluteFilePath());
    if (isExecutableProgram(fi))
        return QProcess::startDetached(fi.absoluteFilePath(), {}, dir);
    const QString xdgOpen = findProgram("xdg-open");
    if (xdgOpen.isEmpty())
        return false;
    return QProcess::startDetached(xdgOpen, {fi.absoluteFilePath()}, dir);
}

bool runsWhenOpened(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile())
        return false;
    if (fi.suffix() == "desktop") {
        QSettings s(fi.absoluteFilePath(), QSettings::IniFormat);
        // Any type but Link counts, including an entry with no Type at all.
        return s.value("Desktop Entry/Type").toString() != "Link";
    }
    return isExecutableProgram(fi);
}

// Only regular files qualify. A link's target must pass these rules by itself, and the target is a
// canonical path, so that call does not recurse again. Owner and mode then come from lstat of the
// entry itself, not from where a link points.
bool isTrustedToRun(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile())
        return false;
    // The folder the file itself lies in (a link is judged where it lies, and where it
    // points must be no less trusted).
    const QString folder = cleanDir(fi.absolutePath());
    if (fi.isSymLink() && !isTrustedToRun(fi.canonicalFilePath()))
        return false;
    struct stat st;
    if (::lstat(QFile::encodeName(fi.absoluteFilePath()).constData(), &st) != 0)
        return false;
    // Installed by the system: owned by root, writable by nobody else, in a system folder.
    QStringList systemFolders{"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin", "/usr/games"};
    for (const QString& d : dataDirs())
        systemFolders << cleanDir(d + "/applications");
    // First rule: owned by root, not writable by group or others, and directly in a system bin
    // folder or in the applications folder of a system data folder. Folders are compared as exact
    // strings, so a subfolder of these does not match.
    if (st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH)) && systemFolders.contains(folder))
        return true;
    // The user's own launchers: marked executable, owned by the user, in the user's places.
    const QStringList userFolders{cleanDir(dataHome() + "/applications"), cleanDir(Namespace::desktopPath()),
                                  cleanDir(dataHome() + "/bivantrol/BivLink")};
    // Second rule: executable by its owner, owned by the current user, not writable by others, and
    // directly in the user's applications folder, the desktop folder or the BivLink folder.
    return (st.st_mode & S_IXUSR) && st.st_uid == ::getuid() && !(st.st_mode & S_IWOTH) &&
           userFolders.contains(folder);
}

bool openUrl(const QString& url) {
    if (url.isEmpty())
        return false;
    const QString xdgOpen = findProgram("xdg-open");
    // No working folder is given, so xdg-open inherits this process's folder.
    return !xdgOpen.isEmpty() && QProcess::startDetached(xdgOpen, {url});
}

// $VISUAL is tried before $EDITOR. Each value is split shell-style, so "code --wait" works, and a
// value whose program cannot be found is skipped. A terminal editor is wrapped in the terminal,
// and that variable is skipped when no terminal exists. Then come the default text/plain
// application and a fixed list of editors.
bool editFile(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const QString v = qEnvironmentVariable(var).trimmed();
        if (v.isEmpty())
            continue;
        QStringList cmd = splitCommandLine(v);
        if (cmd.isEmpty() || findProgram(cmd.first()).isEmpty())
            continue;
        cmd << path;
        if (kTerminalEditors.contains(QFileInfo(cmd.first()).fileName())) {
            const QString term = terminalProgram();
            if (term.isEmpty())
                continue;
            cmd = QStringList{term, "-e"} + cmd;
        }
        if (startDetached(cmd, dir))
            return true;
    }
    const QString entry = desktopEntryPath(defaultApplication("text/plain"));
    if (!entry.isEmpty() && launchDesktopEntry(entry, {path}))
        return true;
    for (const char* ed : {"gedit", "gnome-text-editor", "kate", "kwrite", "mousepad", "xed", "pluma",
                           "leafpad", "featherpad"})
        if (!findProgram(ed).isEmpty())
            return startDetached({ed, path}, dir);
    return false;
}

QString terminalProgram() {
    const QString t = qEnvironmentVariable("TERMINAL").trimmed();
    // $TERMINAL wins only when it resolves to a program. Otherwise the first installed name of the
    // list is used, in the order given.
    if (!t.isEmpty() && !findProgram(t).isEmpty())
        return findProgram(t);
    for (const char* name :
         {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal", "lxterminal",
          "qterminal", "terminator", "tilix", "alacritty", "kitty", "foot", "xterm"}) {
        QString p = findProgram(name);
        if (!p.isEmpty())
            return p;
    }
    return {};
}

QStringList terminalArguments(const QString& terminal, const QString& command) {
    // The typed text runs as it was typed; then the user's shell keeps the window open.
    const QStringList words{"sh", "-c", R"(eval "$1"; exec "${SHELL:-/bin/sh}")", "sh", command};
    QString base = QFileInfo(terminal).fileName();
    if (base == "x-terminal-emulator") {
        // An alternatives link is followed to the program it stands for. When it cannot be
        // resolved, the canonical path is empty and the name stays "x-terminal-emulator", which
        // takes the "-e" form below.
        const QString path = terminal.contains('/') ? terminal : findProgram(terminal);
        const QString real = QFileInfo(QFileInfo(path).canonicalFilePath()).fileName();
        if (!real.isEmpty())
            base = real;
    }
    static const QStringList dashDash{"gnome-terminal", "kgx", "mate-terminal", "ptyxis", "console"};
    static const QStringList dashX{"xfce4-terminal", "terminator"};
    static const QStringList oneString{"lxterminal", "qterminal", "tilix", "sakura", "deepin-terminal"};
    static const QStringList bare{"foot", "footclient", "kitty"};
    if (dashDash.contains(base))
        return QStringList{"--"} + words;
    if (dashX.contains(base))
        return QStringList{"-x"} + words;
    if (bare.contains(base))
        return words;
    if (base == "wezterm")
        return QStringList{"start", "--"} + words;
    // These terminals take a single command string after "-e". Each word is single-quoted with '
    // written as '\'', e.g. it's becomes 'it'\''s', so that their own splitting yields the same
    // words again.
    if (oneString.contains(base)) {
        QStringList quoted;
        for (QString w : words)
            quoted << "'" + w.replace("'", R"('\'')") + "'";
        return {"-e", quoted.join(' ')};
    }
    // xterm, uxterm, konsole, alacritty, urxvt, st and x-terminal-emulator: "-e" and the words.
    return QStringList{"-e"} + words;
}

// Without a command the terminal gets no arguments and opens its default shell. An empty folder
// means the home folder.
bool openTerminal(const QString& folder, const QString& command) {
    const QString term = terminalProgram();
    if (term.isEmpty())
        return false;
    const QStringList args = command.isEmpty() ? QStringList() : terminalArguments(term, command);
    return QProcess::startDetached(term, args, folder.isEmpty() ? QDir::homePath() : folder);
}

} // namespace biv::Launcher
