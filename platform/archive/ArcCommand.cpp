// The command call: reads a command line the way each library's command-line tool
// did and runs it. Extraction commands by kind:
//   ZIP  -x, -j (no folders), --j (folders), -o (overwrite); -l lists
//   RAR  -x (folders), -e (no folders), -y (overwrite)
//   ARJ  x (folders), e (no folders), -y / -y+ (overwrite)
//   LHA  x (folders), e (no folders), -m1 (no questions: overwrite)
//   CAB  -x, -j (no folders), -o (overwrite)
//   TAR  x... (one word of letters; folders kept, files replaced)
//   7Z   x (folders), e (no folders), -y (overwrite)
// Writing (LHA, TAR and 7Z): a, u, f, m, d (add, update, freshen, move, delete), then the
// archive, the base folder (not for d) and the names; -r recurses into folders, -a1 takes hidden
// files; TAR and 7Z take -l0 to -l9 for the compression level.
// followed by the archive, the target folder (ending with a separator) and the
// names: quoted names, wildcards such as *.*, or @ and a list file of one name a line.
#include "archive/ArcLibrary.h"

#include "archive/ArcNames.h"
#include "archive/ArcWrite.h"

#include <QFile>
#include <QFileInfo>

namespace biv::arc {

namespace {

struct Parsed {
    bool extract = false;
    bool list = false;
    bool write = false;
    PackRequest::Action action = PackRequest::Add;
    bool recurse = false;
    bool hidden = false;
    bool compress = true;
    int level = -1;
    bool keepFolders = true;
    bool overwrite = false;
    QStringList positional;
};

bool readListFile(const QString& path, QStringList* names) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.size() >= 2 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')))
            line = line.mid(1, line.size() - 2);
        if (!line.isEmpty())
            *names << line;
    }
    return true;
}

int parse(int kind, const QStringList& words, Parsed* p) {
    int i = 0;
    // Kinds whose first word is the command.
    const bool commandWord = kind == KindArj || kind == KindLha || kind == KindTar || kind == Kind7z;
    const bool writes = kind == KindLha || kind == KindTar || kind == Kind7z;
    if (commandWord) {
        while (i < words.size() && words.at(i).startsWith(QLatin1Char('-')))
            ++i; // switches before the command word are read below with the rest
        if (i >= words.size())
            return ErrCommand;
        const QString cmd = words.at(i).toLower();
        if (writes && QStringList{"a", "u", "f", "m", "d"}.contains(cmd)) {
            p->write = true;
            p->action = cmd == QLatin1String("u")   ? PackRequest::Update
                        : cmd == QLatin1String("f") ? PackRequest::Freshen
                        : cmd == QLatin1String("m") ? PackRequest::Move
                        : cmd == QLatin1String("d") ? PackRequest::Delete
                                                    : PackRequest::Add;
        } else if (kind == KindTar) {
            if (cmd.startsWith(QLatin1Char('x')) || cmd.startsWith(QLatin1Char('-')))
                p->extract = true;
            else if (cmd.startsWith(QLatin1Char('t')))
                p->list = true;
            else
                return ErrCommand;
            p->overwrite = true;
        } else if (cmd == QLatin1String("x")) {
            p->extract = true;
        } else if (cmd == QLatin1String("e")) {
            p->extract = true;
            p->keepFolders = false;
        } else if (cmd == QLatin1String("l") || cmd == QLatin1String("v")) {
            p->list = true;
        } else {
            return ErrCommand;
        }
    }
    for (int k = 0; k < words.size(); ++k) {
        if (commandWord && k == i)
            continue;
        const QString w = words.at(k);
        if (!w.startsWith(QLatin1Char('-')) || w.size() < 2) {
            p->positional << w;
            continue;
        }
        const QString s = w.toLower();
        switch (kind) {
        case KindZip:
            if (s == QLatin1String("-x"))
                p->extract = true;
            else if (s == QLatin1String("-l"))
                p->list = true;
            else if (s == QLatin1String("-j"))
                p->keepFolders = false;
            else if (s == QLatin1String("--j"))
                p->keepFolders = true;
            else if (s == QLatin1String("-o"))
                p->overwrite = true;
            break;
        case KindRar:
            if (s == QLatin1String("-x"))
                p->extract = true;
            else if (s == QLatin1String("-e")) {
                p->extract = true;
                p->keepFolders = false;
            } else if (s == QLatin1String("-y"))
                p->overwrite = true;
            break;
        case KindArj:
            if (s == QLatin1String("-y") || s == QLatin1String("-y+"))
                p->overwrite = true;
            break;
        case KindLha:
            if (s == QLatin1String("-m1"))
                p->overwrite = true;
            else if (s.startsWith(QLatin1String("-r")) && s != QLatin1String("-r0"))
                p->recurse = true;
            else if (s == QLatin1String("-a1"))
                p->hidden = true;
            break;
        case KindTar:
        case Kind7z:
            if (s == QLatin1String("-y"))
                p->overwrite = true;
            else if (s == QLatin1String("-r"))
                p->recurse = true;
            else if (s == QLatin1String("-a1"))
                p->hidden = true;
            else if (s.size() == 3 && s.startsWith(QLatin1String("-l")) && s.at(2).isDigit())
                p->level = s.at(2).digitValue();
            break;
        case KindCab:
            if (s == QLatin1String("-x"))
                p->extract = true;
            else if (s == QLatin1String("-a")) {
                p->write = true;
                p->hidden = true;
            } else if (s == QLatin1String("-r"))
                p->recurse = true;
            else if (s == QLatin1String("-mn"))
                p->compress = false;
            else if (s == QLatin1String("-j"))
                p->keepFolders = false;
            else if (s == QLatin1String("-o"))
                p->overwrite = true;
            break;
        default:
            break;
        }
    }
    if (p->write)
        return p->positional.isEmpty() ? ErrNameRequired : ErrOk;
    if (!p->extract && !p->list)
        return ErrCommand;
    if (p->positional.isEmpty())
        return ErrNameRequired;
    return ErrOk;
}

QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The listing the ZIP library's -l command printed: two heading lines, one line
// per entry (name, then original, packed, ratio, date, time, attributes, method
// and CRC, split from the right), and a dashed closing line.
QString oldZipListing(const QList<ArcInfo>& entries) {
    QString out = QStringLiteral(" Name  Original  Packed  Ratio  Date  Time  Attr  Method  CRC\n"
                                 " ----  --------  ------  -----  ----  ----  ----  ------  ---\n");
    for (const ArcInfo& e : entries) {
        const int year = ((e.date >> 9) & 0x7f) + 80;
        out += e.name + QLatin1Char(' ') + QString::number(e.original) + QLatin1Char(' ') +
               QString::number(e.packed) + QLatin1Char(' ') + QString::number(e.ratio / 10.0, 'f', 1) +
               QStringLiteral("% ") + QString::number(year % 100).rightJustified(2, QLatin1Char('0')) +
               QLatin1Char('-') + twoDigits((e.date >> 5) & 0x0f) + QLatin1Char('-') +
               twoDigits(e.date & 0x1f) + QLatin1Char(' ') + twoDigits((e.time >> 11) & 0x1f) +
               QLatin1Char(':') + twoDigits((e.time >> 5) & 0x3f) + QLatin1Char(':') +
               twoDigits((e.time & 0x1f) * 2) + QLatin1Char(' ') + e.attr.left(4) + QLatin1Char(' ') +
               (e.method.isEmpty() ? QStringLiteral("-") : QString(e.method).remove(QLatin1Char(' '))) +
               QLatin1Char(' ') + QStringLiteral("%1").arg(e.crc, 8, 16, QLatin1Char('0')).toUpper() +
               QLatin1Char('\n');
    }
    out += QStringLiteral("--------------\n");
    return out;
}

} // namespace

int ArcLibrary::Command(const QString& commandLine, QString* output) {
    output->clear();
    if (m_kind == KindAce)
        return ErrNotSupported;
    Parsed p;
    const int rc = parse(m_kind, SplitCommandLine(commandLine), &p);
    if (rc != ErrOk) {
        if (rc == ErrNotSupported)
            *output = QStringLiteral("Writing this kind of archive is not supported.\n");
        return rc;
    }
    const QString archive = p.positional.takeFirst();
    if (p.write) {
        PackRequest req;
        req.kind = m_kind;
        req.action = p.action;
        req.archive = archive;
        req.recurse = p.recurse;
        req.hidden = p.hidden;
        req.compress = p.compress;
        req.level = p.level;
        if (req.action != PackRequest::Delete) {
            if (p.positional.isEmpty())
                return ErrNameRequired;
            req.base = p.positional.takeFirst();
        }
        for (const QString& name : std::as_const(p.positional)) {
            if (name.startsWith(QLatin1Char('@'))) {
                if (!readListFile(name.mid(1), &req.names)) {
                    *output = QStringLiteral("Can not read the list file ") + name.mid(1) + QLatin1Char('\n');
                    return ErrBatchFile;
                }
            } else {
                req.names << name;
            }
        }
        if (req.names.isEmpty())
            return ErrNameRequired;
        return Pack(req, output);
    }
    if (p.list) {
        QList<ArcInfo> entries;
        int error = 0;
        QString message;
        if (!ListArchive(m_kind, archive, &entries, &error, &message)) {
            *output = message + QLatin1Char('\n');
            return error;
        }
        *output = oldZipListing(entries);
        return ErrOk;
    }
    ExtractRequest req;
    req.kind = m_kind;
    req.archive = archive;
    req.keepFolders = p.keepFolders;
    req.overwrite = p.overwrite;
    if (p.positional.isEmpty() ||
        !(p.positional.first().endsWith(QLatin1Char('/')) ||
          p.positional.first().endsWith(QLatin1Char('\\')) || QFileInfo(p.positional.first()).isDir()))
        return ErrNameRequired;
    req.target = p.positional.takeFirst();
    for (const QString& name : std::as_const(p.positional)) {
        if (name.startsWith(QLatin1Char('@'))) {
            if (!readListFile(name.mid(1), &req.patterns)) {
                *output = QStringLiteral("Can not read the list file ") + name.mid(1) + QLatin1Char('\n');
                return ErrBatchFile;
            }
        } else {
            req.patterns << name;
        }
    }
    // A list file naming nothing extracts nothing.
    if (req.patterns.isEmpty() && !p.positional.isEmpty())
        return ErrOk;
    const ExtractResult res = Extract(req);
    *output = res.output;
    return res.code;
}

} // namespace biv::arc
