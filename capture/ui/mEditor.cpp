/*
 * Finds which of this user's processes already have a file among their arguments by reading /proc,
 * then shows the file through the editor. ShowFile calls ProcessesOn and picks one process. It
 * uses programIndex and EditorName to look past a terminal or shell to the editor's own command.
 * HandsOverToOpenWindow then decides between starting that command again and leaving the open
 * editor alone. When no process has the file, mmShellExe::EditFile starts an editor.
 */
#include "mEditor.h"

#include "shell/mmShellExe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

namespace mEditor {

namespace {

// Editors that hand a file opened again to their running window.
const QStringList kHandOver = {"gedit", "gnome-text-editor", "kate",  "mousepad", "xed",
                               "pluma", "emacsclient",       "code",  "codium",   "subl",
                               "geany", "featherpad",        "kwrite"};

// Launchers that run another program; programIndex skips them to reach the editor, and ShowFile
// passes over processes whose first argument has one of these names.
const QStringList kTerminals = {"x-terminal-emulator",
                                "gnome-terminal",
                                "gnome-terminal.real",
                                "konsole",
                                "xfce4-terminal",
                                "mate-terminal",
                                "lxterminal",
                                "qterminal",
                                "terminator",
                                "tilix",
                                "alacritty",
                                "kitty",
                                "foot",
                                "xterm",
                                "uxterm",
                                "sh",
                                "bash",
                                "dash"};

QString baseName(const QString& program) {
    return QFileInfo(program).fileName();
}

} // namespace

// Scans every numeric /proc entry that belongs to this user, reads its NUL-separated command line
// and compares each argument after the program name with the file's absolute path. Each process is
// added at most once, because the loop breaks at the first argument that matches.
QList<Process> ProcessesOn(const QString& path) {
    QList<Process> out;
    const QString target = QFileInfo(path).absoluteFilePath();
    const qint64 self = QCoreApplication::applicationPid();
    const uid_t uid = ::getuid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        // Entries that are not process numbers are skipped, and so is this program, so it never
        // finds itself.
        if (!isPid || pid == self)
            continue;
        struct stat st {};
        // The owner of /proc/<pid> is the process's user; other users' processes are left out.
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) != 0 ||
            st.st_uid != uid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(name));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Only the first 64 KiB of the command line are read, and empty pieces from consecutive
        // NULs are dropped.
        const QByteArray raw = cmdline.read(64 * 1024);
        QStringList argv;
        for (const QByteArray& a : raw.split('\0'))
            if (!a.isEmpty())
                argv << QFile::decodeName(a);
        // An argument that names the file, as given or relative to the process's folder.
        const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(name)).symLinkTarget();
        for (int i = 1; i < argv.size(); ++i) {
            const QString& a = argv[i];
            // A relative argument such as "notes.txt" from a process working in the file's folder
            // resolves to the same absolute path; when the cwd link cannot be read, only exact
            // paths match.
            if (a == target || (!cwd.isEmpty() && QFileInfo(QDir(cwd), a).absoluteFilePath() == target)) {
                out.append({pid, argv});
                break;
            }
        }
    }
    return out;
}

namespace {

// Where the editor's own command starts: "xterm -e vim file" and "sh ./script file" name
// the program after the terminal or the shell.
int programIndex(const QStringList& argv) {
    // The first argument that is neither an option nor a terminal or shell name; for "xterm -e vim
    // file", xterm is skipped as a terminal and "-e" as an option, giving 2.
    for (int i = 0; i < argv.size(); ++i)
        if (!argv[i].startsWith('-') && !kTerminals.contains(baseName(argv[i])))
            return i;
    // With no such argument the command's first argument is taken as the program.
    return 0;
}

} // namespace

QString EditorName(const QStringList& argv) {
    // An empty command gives an empty name; otherwise the base name, so "/usr/bin/gedit" gives
    // "gedit".
    return argv.isEmpty() ? QString() : baseName(argv.value(programIndex(argv)));
}

bool HandsOverToOpenWindow(const QStringList& argv) {
    const QString program = EditorName(argv);
    if (kHandOver.contains(program))
        return true;
    // A vim started as a server is reached by its client options.
    return (program == "gvim" || program == "vim") && argv.contains(QStringLiteral("--servername"));
}

Outcome ShowFile(const QString& path, QString* editor) {
    const QList<Process> open = ProcessesOn(path);
    if (open.isEmpty())
        return mmShellExe::EditFile(path) ? Outcome::Started : Outcome::Failed;
    // Prefer the editor itself over the terminal it runs in.
    Process chosen = open.first();
    // The last process whose first argument is not a terminal wins; when every one is a terminal,
    // the first found stays chosen.
    for (const Process& p : open)
        if (!kTerminals.contains(baseName(p.argv.value(0))))
            chosen = p;
    if (editor)
        *editor = EditorName(chosen.argv);
    if (HandsOverToOpenWindow(chosen.argv)) {
        // The editor's own program and the arguments after it are started again, so a terminal
        // wrapper is not repeated.
        const int at = programIndex(chosen.argv);
        const QString program = chosen.argv[at];
        QStringList args = chosen.argv.mid(at + 1);
        if (EditorName(chosen.argv) == "gvim" || EditorName(chosen.argv) == "vim") {
            // Reload the file in the running vim rather than asking it to open it twice.
            const QString server = args.value(args.indexOf(QStringLiteral("--servername")) + 1);
            // The keys sent to the running vim leave whatever mode it is in and reload the file
            // with ":e!", dropping unsaved edits in that buffer.
            args = {QStringLiteral("--servername"), server, QStringLiteral("--remote-send"),
                    QStringLiteral("<C-\\><C-N>:e!<CR>")};
        }
        // Started in the file's folder; if the start fails, the result falls through to
        // AlreadyOpen, as for editors that cannot be asked again.
        if (QProcess::startDetached(program, args, QFileInfo(path).absolutePath()))
            return Outcome::Reused;
    }
    return Outcome::AlreadyOpen;
}

} // namespace mEditor
