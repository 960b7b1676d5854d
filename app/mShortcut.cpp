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
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstring>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList g_shortcutKeys;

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
    DesktopEntry e;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return e;
    bool inEntry = false;
    const QStringList lines = QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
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
    }
    e.valid = !e.type.isEmpty() && (!e.exec.isEmpty() || !e.url.isEmpty());
    return e;
}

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
                if (!entry.icon.isEmpty() && cur.isEmpty()) {
                    args << QStringLiteral("--icon") << entry.icon;
                    inArg = false;
                }
                break;
            default: // %f %F %u %U and the deprecated codes
                if (cur.isEmpty())
                    inArg = false;
                break;
            }
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (quoted)
        return {};
    finish();
    return args;
}

QString WriteShortcut(const QString& folder, const QString& name, const QString& target) {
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

    auto escapeValue = [](QString v) {
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return v;
    };
    QString body =
        QStringLiteral("[Desktop Entry]\nVersion=1.0\nName=") + escapeValue(clean) + QLatin1Char('\n');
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
    for (int n = 2; QFileInfo::exists(file) || QFileInfo(file).isSymLink(); ++n)
        file = base + QStringLiteral(" (%1).desktop").arg(n);
    return WriteFileAtomic(file, body.toUtf8(), 0644) ? file : QString();
}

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

void CopyStartMenuShortcuts(const QString& targetFolder) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !IsFolderPath(targetFolder))
        return;
    SearchActive = true;
    std::vector<FoundFile> found;
    FindFiles(AppendSeparator(desktop), QStringLiteral("*.desktop"), found, false, QString());
    for (const FoundFile& f : found) {
        QFile in(f.Folder + f.Name);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = in.read(1 << 20);
        WriteFileAtomic(AppendSeparator(targetFolder) + f.Name, data, 0644, true);
    }
}

void AddUserMenuItems(BivIconMenu& menu, const QString& folder, const QString& pattern,
                      const MenuIconAdder& addIcon) {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    SearchActive = true;
    const QString upper = pattern.toUpper();
    const bool programs = upper == QLatin1String("*.EXE");
    const bool shortcuts = upper == QLatin1String("*.LNK");
    std::vector<FoundFile> found;
    FindFiles(folder,
              shortcuts  ? QStringLiteral("*.desktop")
              : programs ? QStringLiteral("*")
                         : pattern,
              found, false, QString());
    if (found.empty())
        return;
    QMenu* parent = menu.MenuHandle(QStringLiteral("mnuUserMenu"));
    bool any = false;
    for (const FoundFile& f : found) {
        const QString key = f.Folder + f.Name;
        if (programs && !IsProgramFile(key))
            continue;
        const QString fileCaption = GetNameNoExt(f.Name);
        const QString upperCaption = fileCaption.toUpper();
        if (upperCaption.startsWith(QLatin1String("BIVANTROL")) ||
            upperCaption.startsWith(QLatin1String("UNINS")) || menu.ItemExists(key))
            continue;
        QString caption = fileCaption;
        if (shortcuts) {
            const DesktopEntry e = ReadDesktopEntry(key);
            if (!e.name.isEmpty())
                caption = e.name;
        }
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        const int icon = addIcon ? addIcon(key) : 0;
        if (menu.AddItem(caption, key, QString(), 0, parent, icon - 1))
            any = true;
        if (shortcuts)
            g_shortcutKeys.append(key);
    }
    if (programs && any)
        menu.AddItem(QStringLiteral("-"), folder, QString(), 0, parent);
}

void ClearUserMenu(BivIconMenu& menu) {
    for (auto it = g_shortcutKeys.crbegin(); it != g_shortcutKeys.crend(); ++it)
        menu.RemoveItem(*it);
    g_shortcutKeys.clear();
}

bool HasUserMenuItems() {
    return !g_shortcutKeys.isEmpty();
}

QStringList ShortcutKeys() {
    return g_shortcutKeys;
}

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
    bool inEntry = false, done = false;
    for (QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')))
            inEntry = t == QLatin1String("[Desktop Entry]");
        else if (inEntry && !done && t.startsWith(QLatin1String("Name="))) {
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
    if (IsProgramFile(path))
        return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
