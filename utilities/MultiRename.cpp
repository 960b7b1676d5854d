/*
 * Builds new file names from a mask, checks the whole set, and renames in two phases. renamedName
 * expands the mask's bracket fields in one pass, then applies search and replace and the case
 * change. planRenames calls it once per name with the name's index and date, then marks each item
 * with the first problem that forbids it. executePlan refuses a plan with any problem and hands
 * the pairs to executeRenames, which moves every changing file to a temporary name and then to its
 * target, putting back each step already made if one fails. undoRenames runs the same path with
 * each pair reversed.
 */
#include "MultiRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace biv {

namespace {

// Splits at the last dot, so "a.tar.gz" gives base "a.tar" and extension "gz", and "name." gives
// base "name" with an empty extension; a dot at index 0 (".profile") leaves the whole name as the
// base.
void splitName(const QString& name, QString* base, QString* ext) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) { // no extension, or a dot file
        *base = name;
        ext->clear();
    } else {
        *base = name.left(dot);
        *ext = name.mid(dot + 1);
    }
}

// Lowercases everything, then uppercases a letter that opens the text or follows a character that
// is neither a letter nor a digit: "o'neil-x" becomes "O'Neil-X", but "3rd" stays "3rd" because a
// digit clears start.
QString titleCase(const QString& s) {
    QString out = s.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = !c.isDigit();
        }
    }
    return out;
}

// rename() that never replaces an existing name.
bool renameNoReplace(const QString& folder, const QString& from, const QString& to, QString* error) {
    // Both names are joined to the folder and encoded to the local 8-bit form the system calls
    // take.
    const QByteArray a = QFile::encodeName(QDir(folder).filePath(from));
    const QByteArray b = QFile::encodeName(QDir(folder).filePath(to));
    // With RENAME_NOREPLACE the kernel refuses an existing target, so another file is never
    // overwritten.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Where the flag is not supported, the target is checked first; an access() that succeeds, or
    // that fails for a reason other than ENOENT, counts as the name being taken.
    if (errno == EINVAL || errno == ENOSYS) { // a file system without the flag
        if (::access(b.constData(), F_OK) == 0 || errno != ENOENT) {
            *error = QStringLiteral("%1 exists.").arg(to);
            return false;
        }
        if (::rename(a.constData(), b.constData()) == 0)
            return true;
    }
    *error = QStringLiteral("Cannot rename %1 to %2: %3")
                 .arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

// A plan is usable only with no mask error and no item problem; an empty item list with no error
// counts as valid.
bool RenamePlan::isValid() const {
    if (!error.isEmpty())
        return false;
    for (const RenameItem& i : items)
        if (!i.problem.isEmpty())
            return false;
    return true;
}

// Each bool comparison adds 0 or 1, so unchanged names are not counted.
int RenamePlan::changes() const {
    int n = 0;
    for (const RenameItem& i : items)
        n += i.oldName != i.newName;
    return n;
}

QString renamedName(const QString& oldName, const QDateTime& modified, int index, const RenameOptions& o,
                    QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    QString base, ext;
    splitName(oldName, &base, &ext);
    QString out;
    const QString& m = o.mask;
    // Matches N followed by digits with an optional dash and optional end digits; bare [N] is
    // handled before this is tried.
    static const QRegularExpression nameRange(QStringLiteral("^N(\\d+)(?:(-)(\\d*))?$"));
    for (qsizetype i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        // Outside a field a "]" is only allowed doubled, "]]" giving one bracket.
        if (c == QLatin1Char(']')) {
            if (i + 1 < m.size() && m[i + 1] == QLatin1Char(']')) {
                out += QLatin1Char(']');
                ++i;
                continue;
            }
            return fail(QStringLiteral(
                "The mask has a \"]\" without its \"[\"; write \"]]\" for the bracket itself."));
        }
        if (c != QLatin1Char('[')) {
            out += c;
            continue;
        }
        if (i + 1 < m.size() && m[i + 1] == QLatin1Char('[')) {
            out += QLatin1Char('[');
            ++i;
            continue;
        }
        // The field ends at the first "]" after the "[", so "[]" yields an empty token and fails
        // as an unknown field.
        const qsizetype close = m.indexOf(QLatin1Char(']'), i);
        if (close < 0)
            return fail(QStringLiteral("The mask has a \"[\" without its \"]\"."));
        const QString token = m.mid(i + 1, close - i - 1);
        // The loop's ++i then steps past the closing bracket.
        i = close;
        if (token == QLatin1String("N")) {
            out += base;
        } else if (token == QLatin1String("E")) {
            out += ext;
        } else if (token == QLatin1String("C")) {
            // Computed in 64 bits so start plus index times step cannot overflow int. Start 1,
            // step 2, width 3 at index 4 gives 9, written "009"; a result of -5 gives "-005",
            // since the width pads the digits only, and a width below 1 counts as 1.
            const qint64 n = qint64(o.counterStart) + qint64(index) * o.counterStep;
            QString digits =
                QString::number(qAbs(n)).rightJustified(qMax(1, o.counterWidth), QLatin1Char('0'));
            out += (n < 0 ? QStringLiteral("-") : QString()) + digits;
        } else if (token == QLatin1String("Y")) {
            out += modified.toString(QStringLiteral("yyyy"));
        } else if (token == QLatin1String("M")) {
            out += modified.toString(QStringLiteral("MM"));
        } else if (token == QLatin1String("D")) {
            out += modified.toString(QStringLiteral("dd"));
        } else if (const auto r = nameRange.match(token); r.hasMatch()) {
            // For base "photograph", [N2-5] gives from 2 and to 5, so mid(1, 4) is "hoto"; [N3]
            // sets to equal from, and [N3-] runs to the base's end. A start past the end of the
            // base adds nothing.
            const int from = r.captured(1).toInt();
            const bool range = !r.captured(2).isEmpty();
            const int to =
                !range ? from : (r.captured(3).isEmpty() ? int(base.size()) : r.captured(3).toInt());
            if (from < 1 || to < from)
                return fail(QStringLiteral("The range [%1] of the mask is not valid.").arg(token));
            out += base.mid(from - 1, to - from + 1);
        } else {
            return fail(QStringLiteral("The mask has an unknown field [%1].").arg(token));
        }
    }
    // Search and replace work on the whole expanded name, extension included. In plain mode the
    // escaped expression is built only to go through the validity check; the replacement itself is
    // a literal string replace.
    if (!o.search.isEmpty()) {
        QRegularExpression re(o.regex ? o.search : QRegularExpression::escape(o.search),
                              o.caseSensitive ? QRegularExpression::NoPatternOption
                                              : QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid())
            return fail(QStringLiteral("The regular expression is not valid: %1").arg(re.errorString()));
        if (o.regex)
            out.replace(re, o.replace);
        else
            out.replace(o.search, o.replace, o.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    // The case change comes after the replacement, so it applies to replaced text too.
    switch (o.caseChange) {
    case RenameOptions::Case::Keep:
        break;
    case RenameOptions::Case::Lower:
        out = out.toLower();
        break;
    case RenameOptions::Case::Upper:
        out = out.toUpper();
        break;
    case RenameOptions::Case::Title:
        out = titleCase(out);
        break;
    }
    // "[N].[E]" on a name without an extension leaves a trailing dot.
    if (ext.isEmpty() && o.mask.endsWith(QLatin1String(".[E]")) && out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out;
}

// On a mask or expression error the plan carries only that error and no items, so nothing can be
// executed from it.
RenamePlan planRenames(const QString& folder, const QStringList& names, const RenameOptions& o) {
    RenamePlan plan;
    const QDir dir(folder);
    for (int i = 0; i < names.size(); ++i) {
        RenameItem item;
        item.oldName = names[i];
        QString error;
        // Each file's modification time is read from disk for the [Y], [M] and [D] fields, and the
        // index i makes the counter follow the order of names.
        item.newName = renamedName(names[i], QFileInfo(dir.filePath(names[i])).lastModified(), i, o, &error);
        if (!error.isEmpty()) {
            plan.error = error;
            plan.items.clear();
            return plan;
        }
        plan.items << item;
    }
    // A target equal to one of the selection's old names is not a clash, since that file also
    // moves, through a temporary name. count records how many items end on each new name.
    const QSet<QString> selected(names.begin(), names.end());
    QHash<QString, int> count;
    for (const RenameItem& i : plan.items)
        ++count[i.newName];
    // Only the first matching problem is kept per item. A duplicate marks every item sharing the
    // name, unchanged ones included. The symlink test catches a dangling link, which exists()
    // reports as absent.
    for (RenameItem& i : plan.items) {
        if (i.newName.isEmpty())
            i.problem = QStringLiteral("The new name is empty.");
        else if (i.newName.contains(QLatin1Char('/')))
            i.problem = QStringLiteral("A name cannot hold \"/\".");
        else if (i.newName == QLatin1String(".") || i.newName == QLatin1String(".."))
            i.problem = QStringLiteral("\"%1\" is not a file name.").arg(i.newName);
        else if (i.newName.toUtf8().size() > 255)
            i.problem = QStringLiteral("The new name is longer than 255 bytes.");
        else if (count.value(i.newName) > 1)
            i.problem = QStringLiteral("Another file of the selection gets the same name.");
        else if (i.newName != i.oldName && !selected.contains(i.newName) &&
                 (QFileInfo::exists(dir.filePath(i.newName)) ||
                  QFileInfo(dir.filePath(i.newName)).isSymLink()))
            i.problem = QStringLiteral("A file outside the selection has this name.");
    }
    return plan;
}

// Pairs whose names are equal are dropped before any step. The tag is a dot, a fixed word and
// eight random hex digits, and each temporary name is the tag plus the pair's index.
RenameResult executeRenames(const QString& folder, const QList<QPair<QString, QString>>& renames) {
    RenameResult r;
    QList<QPair<QString, QString>> changing;
    for (const auto& p : renames)
        if (p.first != p.second)
            changing << p;
    // Phase 1: every changing file to a temporary name; phase 2: to its new name.
    const QString tag =
        QStringLiteral(".bivren-%1-").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // Each completed rename is recorded as (from, to), and rollBack undoes them last first. For a
    // swap a->b, b->a the steps are a->T0, b->T1, T0->b; if T1->a then fails, rollBack renames
    // b->T0, T1->b, T0->a, restoring both files.
    QList<QPair<QString, QString>> steps; // made so far, for the way back
    auto rollBack = [&] {
        for (qsizetype i = steps.size() - 1; i >= 0; --i) {
            QString ignored;
            renameNoReplace(folder, steps[i].second, steps[i].first, &ignored);
        }
    };
    for (int i = 0; i < changing.size(); ++i) {
        const QString temp = tag + QString::number(i);
        QString error;
        if (!renameNoReplace(folder, changing[i].first, temp, &error)) {
            rollBack();
            r.error = error;
            return r;
        }
        steps.append({changing[i].first, temp});
    }
    for (int i = 0; i < changing.size(); ++i) {
        const QString temp = tag + QString::number(i);
        QString error;
        if (!renameNoReplace(folder, temp, changing[i].second, &error)) {
            rollBack();
            r.error = error;
            return r;
        }
        steps.append({temp, changing[i].second});
    }
    // done keeps the changing pairs in input order; undoRenames reverses them.
    r.ok = true;
    r.done = changing;
    return r;
}

// An invalid plan touches no file; the mask error is reported if there is one, else a general
// message.
RenameResult executePlan(const QString& folder, const RenamePlan& plan) {
    if (!plan.isValid()) {
        RenameResult r;
        r.error = plan.error.isEmpty()
                      ? QStringLiteral("Some new names are not allowed; nothing was renamed.")
                      : plan.error;
        return r;
    }
    QList<QPair<QString, QString>> renames;
    for (const RenameItem& i : plan.items)
        renames.append({i.oldName, i.newName});
    return executeRenames(folder, renames);
}

// Each pair is swapped and goes through the same two phases, so a failed undo leaves the names as
// the original renames made them.
RenameResult undoRenames(const QString& folder, const RenameResult& done) {
    QList<QPair<QString, QString>> back;
    for (const auto& p : done.done)
        back.append({p.second, p.first});
    return executeRenames(folder, back);
}

} // namespace biv
