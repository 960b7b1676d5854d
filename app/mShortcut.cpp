/*
 * Reads, writes and starts freedesktop desktop entries, and fills the User menu from a folder's
 * programs or shortcuts. ReadDesktopEntry parses an entry's "[Desktop Entry]" group; ShownInMenus
 * filters entries the way the desktop's menus do; SplitDesktopExec turns the Exec line into a
 * program and its arguments for OpenUserMenuItem. AddUserMenuItems records each shortcut item's
 * key in g_shortcutKeys and each category submenu it makes in g_groupMenus, and ClearUserMenu
 * removes exactly those, so the two calls go in pairs. WriteShortcut and RenameShortcut write
 * whole files through WriteFileAtomic with mode 0644.
 */
#include "mShortcut.h"

#include "fNewShortcut.h"
#include "paths/mmAtomicFile.h"
#include "paths/mmFile.h"
#include "paths/mmFileFind.h"
#include "ui/BivIconMenu.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstring>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keys (full paths) of the shortcut items added since the last ClearUserMenu, in the order they
// were added; program items never go in here, so they survive a clear.
QStringList g_shortcutKeys;
// The category submenus made by the last build of the menu.
QList<QPointer<QMenu>> g_groupMenus;

// Splits a ';' list, trimming each part and dropping blank ones: "A; ;B;" gives ["A", "B"].
QStringList listValue(const QString& v) {
    QStringList out;
    for (const QString& part : v.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

// Undoes the value escapes \s \n \t \r and \\; any other escaped character stands for itself, and
// a lone backslash at the end is kept, so "a\sb\" gives "a b\".
QString unescapeString(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c != QLatin1Char('\\') || i + 1 == v.size()) {
            out += c;
            continue;
        }
        const QChar n = v.at(++i);
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            out += n; // "\\" and anything else
        }
    }
    return out;
}

// The first of $TERMINAL and the common emulators that is found on the search path, as a full
// path; an unset $TERMINAL is skipped, and the result is empty when none is found.
QString terminalProgram() {
    for (const QString& t : {qEnvironmentVariable("TERMINAL"), QStringLiteral("x-terminal-emulator"),
                             QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
                             QStringLiteral("xfce4-terminal"), QStringLiteral("xterm")}) {
        if (t.isEmpty())
            continue;
        const QString found = QStandardPaths::findExecutable(t);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

// ---- desktop entries ----

DesktopEntry ReadDesktopEntry(const QString& file) {
    // When the file cannot be opened, the default entry (valid false) is returned.
    DesktopEntry e;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return e;
    bool inEntry = false;
    // At most 1 MiB is read. Lines are split at '\n' only; trimming also drops a trailing '\r'.
    const QStringList lines = QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Only keys inside "[Desktop Entry]" count, and any later group header ends it. A repeated
        // key keeps its last value. Localised keys such as "Name[de]" never match, because the
        // bracket stays part of the key.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines whose key is empty.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeString(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            e.type = value;
        else if (key == QLatin1String("Name"))
            e.name = value;
        else if (key == QLatin1String("Exec"))
            e.exec = value;
        else if (key == QLatin1String("URL"))
            e.url = value;
        else if (key == QLatin1String("Icon"))
            e.icon = value;
        else if (key == QLatin1String("Path"))
            e.path = value;
        else if (key == QLatin1String("Terminal"))
            e.terminal = value == QLatin1String("true");
        else if (key == QLatin1String("TryExec"))
            e.tryExec = value;
        else if (key == QLatin1String("Categories"))
            e.categories = listValue(value);
        else if (key == QLatin1String("OnlyShowIn"))
            e.onlyShowIn = listValue(value);
        else if (key == QLatin1String("NotShowIn"))
            e.notShowIn = listValue(value);
        else if (key == QLatin1String("NoDisplay"))
            e.noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Hidden"))
            e.hidden = value == QLatin1String("true");
    }
    // An entry needs a Type and either an Exec or a URL; a missing Name still leaves it valid.
    e.valid = !e.type.isEmpty() && (!e.exec.isEmpty() || !e.url.isEmpty());
    return e;
}

bool ShownInMenus(const DesktopEntry& e, const QString& currentDesktops) {
    // Only Application and Link entries can be shown; a Directory entry, for example, is always
    // left out.
    if (!e.valid || e.noDisplay || e.hidden ||
        (e.type != QLatin1String("Application") && e.type != QLatin1String("Link")))
        return false;
    const QStringList current = currentDesktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    auto onCurrent = [&](const QStringList& names) {
        for (const QString& n : names)
            if (current.contains(n, Qt::CaseInsensitive))
                return true;
        return false;
    };
    // A non-empty OnlyShowIn must name one of the current desktops; a NotShowIn that names one
    // excludes the entry. Both compare names without regard to case.
    if (!e.onlyShowIn.isEmpty() && !onCurrent(e.onlyShowIn))
        return false;
    if (onCurrent(e.notShowIn))
        return false;
    // A TryExec program must be found on the search path or be an absolute path to an executable
    // file; otherwise the entry is hidden.
    if (!e.tryExec.isEmpty() && QStandardPaths::findExecutable(e.tryExec).isEmpty() &&
        !(e.tryExec.startsWith(QLatin1Char('/')) && QFileInfo(e.tryExec).isExecutable()))
        return false;
    return true;
}

// The first table row whose category is present wins, so ["Utility", "Development"] gives
// "Programming". The "&&" makes a menu show a single '&'. Category names are matched with case.
QString UserMenuGroup(const QStringList& categories) {
    // The main categories of freedesktop.org menus, in the order they win.
    static const struct {
        const char* category;
        const char* menu;
    } groups[] = {{"AudioVideo", "Sound && Video"}, {"Audio", "Sound && Video"}, {"Video", "Sound && Video"},
                  {"Development", "Programming"},   {"Education", "Education"},  {"Game", "Games"},
                  {"Graphics", "Graphics"},         {"Network", "Internet"},     {"Office", "Office"},
                  {"Science", "Science"},           {"Settings", "Settings"},    {"System", "System"},
                  {"Utility", "Accessories"}};
    for (const auto& g : groups)
        if (categories.contains(QLatin1String(g.category)))
            return QLatin1String(g.menu);
    return QString();
}

// Example: Exec="/opt/my app/run" --name %c %U with Name "Edit" gives ["/opt/my app/run",
// "--name", "Edit"]. The quotes keep the blank inside the first argument, %c adds the name, and %U
// standing alone leaves no argument.
QStringList SplitDesktopExec(const DesktopEntry& entry, const QString& file) {
    // Arguments are split at blanks; double quotes group, and inside them a backslash
    // escapes '"', '`', '$' and '\'. Field codes: %f %F %u %U name no file here and
    // go; %i is the icon, %c the name, %k the entry's file, %% a percent sign.
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false;
    const QString& s = entry.exec;
    auto finish = [&] {
        if (inArg)
            args << cur;
        cur.clear();
        inArg = false;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted) {
            // Inside quotes a backslash takes whatever character follows it, not only the four
            // listed above; "%%" still gives '%', but any other field code is kept as written.
            if (c == QLatin1Char('\\') && i + 1 < s.size()) {
                cur += s.at(++i);
            } else if (c == QLatin1Char('%') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('%')) {
                cur += s.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Opening a quote already marks an argument, so "" gives an empty argument.
            quoted = inArg = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finish();
        } else if (c == QLatin1Char('%') && i + 1 < s.size()) {
            const QChar code = s.at(++i);
            inArg = true;
            switch (code.unicode()) {
            case '%':
                cur += QLatin1Char('%');
                break;
            case 'c':
                cur += entry.name;
                break;
            case 'k':
                cur += file;
                break;
            case 'i':
                // A standalone %i becomes two arguments, "--icon" and the icon. Inside a word, or
                // when the entry has no icon, it adds nothing.
                if (!entry.icon.isEmpty() && cur.isEmpty()) {
                    args << QStringLiteral("--icon") << entry.icon;
                    inArg = false;
                }
                break;
            default: // %f %F %u %U and the deprecated codes
                // A field code standing alone drops its argument; inside a word such as "x%f" only
                // the code goes, leaving "x".
                if (cur.isEmpty())
                    inArg = false;
                break;
            }
        } else {
            cur += c;
            inArg = true;
        }
    }
    // An unclosed quote makes the whole line unreadable; OpenUserMenuItem then starts nothing.
    if (quoted)
        return {};
    finish();
    return args;
}

QString WriteShortcut(const QString& folder, const QString& name, const QString& target) {
    // The name becomes a single-line file name: NULs are removed, '/' becomes '-', and line breaks
    // become blanks. An empty name, "." or "..", and a target with a line break or NUL are all
    // refused.
    QString clean = name.trimmed();
    clean.remove(QChar(0));
    clean.replace(QLatin1Char('/'), QLatin1Char('-'));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..") || target.isEmpty() ||
        target.contains(QLatin1Char('\n')) || target.contains(QLatin1Char('\r')) || target.contains(QChar(0)))
        return QString();
    if (!IsFolderPath(folder))
        return QString();

    // Only backslashes need the value escape here, because line breaks were refused above;
    // ReadDesktopEntry's unescapeString undoes it.
    auto escapeValue = [](QString v) {
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return v;
    };
    QString body =
        QStringLiteral("[Desktop Entry]\nVersion=1.0\nName=") + escapeValue(clean) + QLatin1Char('\n');
    // A program target gets a quoted Exec. The backslash is escaped first, so the backslashes
    // added for '"', '`' and '$' are not doubled again, and '%' is doubled. Example: /a$b becomes
    // "/a\$b"; escapeValue writes "/a\\$b" to the file, unescapeString reads back "/a\$b", and
    // SplitDesktopExec gives /a$b.
    if (IsProgramFile(target)) {
        QString quoted = target;
        for (const char* special : {"\\", "\"", "`", "$"})
            quoted.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
        quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
        body += QStringLiteral("Type=Application\nExec=") +
                escapeValue(QLatin1Char('"') + quoted + QLatin1Char('"')) + QStringLiteral("\nPath=") +
                escapeValue(QFileInfo(target).absolutePath()) + QLatin1Char('\n');
    } else {
        const QUrl url = target.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(target) : QUrl(target);
        if (!url.isValid())
            return QString();
        body += QStringLiteral("Type=Link\nURL=") + escapeValue(QString::fromUtf8(url.toEncoded())) +
                QLatin1Char('\n');
        body += QStringLiteral("Icon=") +
                (IsFolderPath(target) ? QStringLiteral("folder") : QStringLiteral("text-html")) +
                QLatin1Char('\n');
    }

    const QString base = AppendSeparator(folder) + clean;
    QString file = base + QStringLiteral(".desktop");
    // Tries "Name.desktop", then "Name (2).desktop", "Name (3).desktop" and so on. A dangling link
    // also counts as taken, because exists() follows links.
    for (int n = 2; QFileInfo::exists(file) || QFileInfo(file).isSymLink(); ++n)
        file = base + QStringLiteral(" (%1).desktop").arg(n);
    return WriteFileAtomic(file, body.toUtf8(), 0644) ? file : QString();
}

// Accepts "#!" scripts, and 64-bit ELF files that are either plain executables or
// position-independent ones with an interpreter; 32-bit ELF files and shared libraries are
// refused. The "#!" test comes before the size test, so a very short script still passes.
bool IsProgramFile(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isExecutable())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(sizeof(Elf64_Ehdr));
    if (head.startsWith("#!"))
        return true;
    if (head.size() < int(sizeof(Elf64_Ehdr)) || !head.startsWith(ELFMAG) || head[EI_CLASS] != ELFCLASS64)
        return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, head.constData(), sizeof eh);
    if (eh.e_type == ET_EXEC)
        return true;
    if (eh.e_type != ET_DYN)
        return false;
    // A position-independent program names its interpreter; a library does not.
    for (int i = 0; i < eh.e_phnum && i < 256; ++i) {
        // Each program header sits at e_phoff + i * e_phentsize. At most 256 headers are read, and
        // a failed seek or short read refuses the file.
        if (!f.seek(qint64(eh.e_phoff) + qint64(i) * eh.e_phentsize))
            return false;
        Elf64_Phdr ph;
        if (f.read(reinterpret_cast<char*>(&ph), sizeof ph) != sizeof ph)
            return false;
        if (ph.p_type == PT_INTERP)
            return true;
    }
    return false;
}

// ---- the User menu ----

QStringList StartMenuFolders() {
    // The system's folders come first, the one that matters least first, so that a
    // later folder's entry of the same name replaces it, as the desktop's menus do.
    QStringList out;
    // The empty-value default follows the base-directory rule. The list is walked backwards so
    // that the most important folder comes last: "/a:/b" gives /b/applications/, /a/applications/,
    // then the desktop, then the user's folder. removeDuplicates keeps the first of any repeated
    // folder.
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    const QStringList system = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (auto it = system.crbegin(); it != system.crend(); ++it)
        out << AppendSeparator(*it) + QStringLiteral("applications/");
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty())
        out << AppendSeparator(desktop);
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    out << AppendSeparator(home) + QStringLiteral("applications/");
    out.removeDuplicates();
    return out;
}

void CopyStartMenuShortcuts(const QString& targetFolder) {
    if (!IsFolderPath(targetFolder))
        return;
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // Name -> the file that wins; an entry hidden by a later folder hides the earlier one.
    QMap<QString, QString> chosen;
    for (const QString& folder : StartMenuFolders()) {
        if (!IsFolderPath(folder))
            continue;
        // Set before every FindFiles call in this file.
        SearchActive = true;
        std::vector<FoundFile> found;
        FindFiles(folder, QStringLiteral("*.desktop"), found, false, QString());
        for (const FoundFile& f : found) {
            if (ShownInMenus(ReadDesktopEntry(f.Folder + f.Name), desktops))
                chosen.insert(f.Name, f.Folder + f.Name);
            else
                chosen.remove(f.Name);
        }
    }
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
        QFile in(it.value());
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // The winning file's first 1 MiB is copied unchanged, so its own Exec, Icon and other keys
        // stay as written.
        const QByteArray data = in.read(1 << 20);
        WriteFileAtomic(AppendSeparator(targetFolder) + it.key(), data, 0644, true);
    }
}

void AddUserMenuItems(BivIconMenu& menu, const QString& folder, const QString& pattern,
                      const MenuIconAdder& addIcon) {
    // Waiting events are let through here and while the folder is read: one of them may end
    // the program (a stop from outside), the menu's window with it.
    const QPointer<BivIconMenu> alive(&menu);
    // Events are processed only when an application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    SearchActive = true;
    const QString upper = pattern.toUpper();
    // The pattern is matched without case. "*.lnk" lists desktop entries; "*.exe" lists every file
    // and keeps the executables that IsProgramFile accepts; any other pattern goes to FindFiles as
    // given.
    const bool programs = upper == QLatin1String("*.EXE");
    const bool shortcuts = upper == QLatin1String("*.LNK");
    std::vector<FoundFile> found;
    FindFiles(folder,
              shortcuts  ? QStringLiteral("*.desktop")
              : programs ? QStringLiteral("*")
                         : pattern,
              found, false, QString());
    // Checked after FindFiles, since the events let through may have destroyed the menu.
    if (found.empty() || !alive)
        return;
    // May be null, in which case no submenus are made and AddItem gets a null parent.
    QMenu* parent = menu.MenuHandle(QStringLiteral("mnuUserMenu"));
    struct Row {
        QString key, caption, group;
    };
    std::vector<Row> rows;
    for (const FoundFile& f : found) {
        const QString key = f.Folder + f.Name;
        if (programs && !IsProgramFile(key))
            continue;
        const QString fileCaption = GetNameNoExt(f.Name);
        const QString upperCaption = fileCaption.toUpper();
        // Skips captions starting with "BIVANTROL" or "UNINS" (any case), and keys already in the
        // menu, so a repeated call adds no duplicates.
        if (upperCaption.startsWith(QLatin1String("BIVANTROL")) ||
            upperCaption.startsWith(QLatin1String("UNINS")) || menu.ItemExists(key))
            continue;
        Row row{key, fileCaption, QString()};
        if (shortcuts) {
            const DesktopEntry e = ReadDesktopEntry(key);
            if (!e.name.isEmpty())
                row.caption = e.name;
            row.group = UserMenuGroup(e.categories);
        }
        // Doubling '&' keeps it from turning into a keyboard accelerator.
        row.caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        rows.push_back(row);
    }
    // Many shortcuts (the installed applications) go into submenus by category; those
    // without one, the user's own, stay in the menu itself.
    QMap<QString, QMenu*> groups;
    // Submenus are made only above the limit, for example with 21 rows. QMap keeps them in
    // alphabetical order of menu name, and a row whose group got no submenu falls back to parent.
    if (shortcuts && parent && int(rows.size()) > kUserMenuGroupAbove) {
        for (const Row& r : rows)
            if (!r.group.isEmpty())
                groups.insert(r.group, nullptr);
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            QMenu* sub = parent->addMenu(it.key());
            sub->setObjectName(QStringLiteral("mnuUserGroup"));
            sub->setFont(parent->font());
            g_groupMenus.append(sub);
            it.value() = sub;
        }
    }
    bool any = false;
    for (const Row& r : rows) {
        QMenu* into = groups.value(r.group, parent);
        // addIcon gives a 1-based position, and the subtraction makes it 0-based; with no adder,
        // or no icon, -1 goes to AddItem.
        const int icon = addIcon ? addIcon(r.key) : 0;
        // Only an item that is in the menu counts as a shortcut of it.
        if (!menu.AddItem(r.caption, r.key, QString(), 0, into, icon - 1))
            continue;
        any = true;
        if (shortcuts)
            g_shortcutKeys.append(r.key);
    }
    // A separator, keyed by the folder, follows the program items, but only when at least one was
    // added.
    if (programs && any)
        menu.AddItem(QStringLiteral("-"), folder, QString(), 0, parent);
}

void ClearUserMenu(BivIconMenu& menu) {
    // Items are removed newest first. QPointer makes a submenu that is already gone read as null,
    // and deleting null does nothing.
    for (auto it = g_shortcutKeys.crbegin(); it != g_shortcutKeys.crend(); ++it)
        menu.RemoveItem(*it);
    g_shortcutKeys.clear();
    for (const QPointer<QMenu>& sub : std::as_const(g_groupMenus))
        delete sub.data();
    g_groupMenus.clear();
}

bool HasUserMenuItems() {
    return !g_shortcutKeys.isEmpty();
}

QStringList ShortcutKeys() {
    return g_shortcutKeys;
}

// Returns true once the modal dialog has been shown, whatever the user chose in it.
bool RunNewShortcutWizard(const QString& folder, QWidget* parent) {
    if (!IsFolderPath(folder))
        return false;
    fNewShortcut dialog(folder, parent);
    dialog.exec();
    return true;
}

bool RenameShortcut(const QString& file, const QString& newName) {
    QString name = newName.trimmed();
    name.remove(QChar(0));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (name.isEmpty() || !IsFilePath(file))
        return false;
    // A file that is not a desktop entry is renamed within its folder. '/' becomes '-', "." and
    // ".." are refused, and an existing target is never replaced.
    if (!file.endsWith(QLatin1String(".desktop"))) {
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        const QString target = GetFolderPart(file) + name;
        return !QFileInfo::exists(target) && QFile::rename(file, target);
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QStringList lines = QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'));
    f.close();
    // Only the first unlocalised "Name=" line inside "[Desktop Entry]" changes; "Name[xx]=" lines
    // stay. An entry with no such line is left alone and false is returned.
    bool inEntry = false, done = false;
    for (QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')))
            inEntry = t == QLatin1String("[Desktop Entry]");
        else if (inEntry && !done && t.startsWith(QLatin1String("Name="))) {
            // The name gets the same backslash escape that WriteShortcut uses.
            line = QStringLiteral("Name=") + QString(name).replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            done = true;
        }
    }
    // The entry is rewritten in place of a link, never through it.
    return done && WriteFileAtomic(file, lines.join(QLatin1Char('\n')).toUtf8(), 0644);
}

bool OpenUserMenuItem(const QString& path) {
    if (!IsFilePath(path))
        return false;
    // Link entries open their URL. Application entries run their Exec line, prefixed by the
    // terminal and "-e" when Terminal is true and a terminal is found, or run directly otherwise.
    // The working folder is the entry's Path if it is a folder, else the home folder.
    if (path.endsWith(QLatin1String(".desktop"))) {
        const DesktopEntry e = ReadDesktopEntry(path);
        if (!e.valid)
            return false;
        if (e.type == QLatin1String("Link"))
            return QDesktopServices::openUrl(QUrl(e.url));
        QStringList args = SplitDesktopExec(e, path);
        if (args.isEmpty())
            return false;
        if (e.terminal) {
            const QString term = terminalProgram();
            if (!term.isEmpty())
                args = QStringList{term, QStringLiteral("-e")} + args;
        }
        const QString program = args.takeFirst();
        const QString dir = IsFolderPath(e.path) ? e.path : QDir::homePath();
        return QProcess::startDetached(program, args, dir);
    }
    // Any other program is started in its own folder; other files open with the program the
    // desktop associates with them.
    if (IsProgramFile(path))
        return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
