#include "archive/ArcNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace biv::arc {

QString DecodeEntryName(const QByteArray& raw) {
    QString s = QString::fromUtf8(raw);
    if (s.contains(QChar::ReplacementCharacter))
        s = QString::fromLatin1(raw);
    return s;
}

// Whether the name needs no cleaning: relative, "/" separated, no empty, "." or ".." parts, no
// drive letter and no control characters (most names of most archives).
static bool alreadyClean(const QString& raw) {
    const int n = raw.size();
    if (n == 0 || raw.at(0) == QLatin1Char('/') || raw.at(n - 1) == QLatin1Char('/') ||
        (n >= 2 && raw.at(1) == QLatin1Char(':')))
        return false;
    int partStart = 0;
    for (int i = 0; i <= n; ++i) {
        const ushort c = i < n ? raw.at(i).unicode() : '/';
        if (c < 0x20 || c == 0x7f || c == '\\')
            return false;
        if (c == '/') {
            const int len = i - partStart;
            if (len == 0 || (len == 1 && raw.at(partStart) == QLatin1Char('.')) ||
                (len == 2 && raw.at(partStart) == QLatin1Char('.') &&
                 raw.at(partStart + 1) == QLatin1Char('.')))
                return false;
            partStart = i + 1;
        }
    }
    return true;
}

QString CleanEntryName(const QString& raw) {
    if (alreadyClean(raw))
        return raw;
    QString name = raw;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        // A drive letter ("C:") at the front, or any "X:" prefix, is dropped.
        if (i == 0 && part.size() >= 2 && part.at(1) == QLatin1Char(':') && part.at(0).isLetter())
            part = part.mid(2);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        bool bad = false;
        for (QChar c : part)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                bad = true;
        if (bad)
            return {};
        kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

bool IsCleanEntryName(const QString& raw) {
    QString n = raw;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (n.endsWith(QLatin1Char('/')))
        n.chop(1);
    return !n.isEmpty() && CleanEntryName(raw) == n;
}

QString TargetInside(const QString& root, const QString& cleanName) {
    if (cleanName.isEmpty())
        return {};
    const QString canonRoot = QFileInfo(root).canonicalFilePath();
    if (canonRoot.isEmpty())
        return {};
    const QString path = QDir::cleanPath(canonRoot + QLatin1Char('/') + cleanName);
    // The deepest existing ancestor, with links resolved, must be inside root.
    QString probe = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(probe) && probe.size() > canonRoot.size())
        probe = QFileInfo(probe).absolutePath();
    const QString canonProbe = QFileInfo(probe).canonicalFilePath();
    const QString prefix = canonRoot.endsWith(QLatin1Char('/')) ? canonRoot : canonRoot + QLatin1Char('/');
    if (canonProbe != canonRoot && !canonProbe.startsWith(prefix))
        return {};
    if (!path.startsWith(prefix))
        return {};
    // The final component itself must not be a link we would write through.
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return {};
    return path;
}

bool WildcardMatch(const QString& pattern, const QString& name) {
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    // One pass with a single point to go back to, the last star: what the star before it
    // took never needs to change, so the work is at most the product of the two lengths
    // however many stars there are.
    const qsizetype m = pattern.size(), n = name.size();
    qsizetype p = 0, s = 0, afterStar = -1, starFrom = 0;
    while (s < n) {
        if (p < m && pattern.at(p) == QLatin1Char('*')) {
            afterStar = ++p;
            starFrom = s;
        } else if (p < m && (pattern.at(p) == QLatin1Char('?') ||
                             pattern.at(p).toCaseFolded() == name.at(s).toCaseFolded())) {
            ++p;
            ++s;
        } else if (afterStar >= 0) {
            p = afterStar;
            s = ++starFrom;
        } else {
            return false;
        }
    }
    while (p < m && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == m;
}

} // namespace biv::arc
