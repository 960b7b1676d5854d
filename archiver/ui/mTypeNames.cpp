#include "mTypeNames.h"

#include <QList>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>

namespace {

// The globs of the database that do not start with "*.", sorted by the cheapest test that
// finds them. Letter case is ignored throughout, so a case-sensitive glob is matched too often,
// never too seldom.
struct OtherGlobs {
    QSet<QString> names;     // "makefile", "cmakelists.txt"
    QList<QString> prefixes; // "readme" of "README*"
    QList<QString> suffixes; // "~" of "*~"
    struct Pattern {
        QString literal; // the longest run of plain characters, which any match holds
        QRegularExpression re;
    };
    QList<Pattern> patterns; // "[0-9][0-9][0-9].vdr"
};

bool plain(QStringView s) {
    for (QChar c : s)
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\')
            return false;
    return true;
}

QString longestPlainRun(const QString& glob) {
    QString best, run;
    bool inClass = false;
    for (QChar c : glob) {
        if (inClass) {
            if (c == u']')
                inClass = false;
            continue;
        }
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\') {
            if (run.size() > best.size())
                best = run;
            run.clear();
            inClass = c == u'[';
            continue;
        }
        run += c;
    }
    return run.size() > best.size() ? run : best;
}

OtherGlobs loadOtherGlobs() {
    OtherGlobs g;
    QSet<QString> seen;
    for (const QMimeType& mt : QMimeDatabase().allMimeTypes()) {
        for (const QString& glob : mt.globPatterns()) {
            if (glob.isEmpty() || seen.contains(glob))
                continue;
            seen.insert(glob);
            // After its star, a match of "*.…" starts at a dot of the name: it is decided by
            // the tail, whatever wildcards follow ("*.[1-9]", "*.so.[0-9]*").
            if (glob.startsWith(QLatin1String("*.")))
                continue;
            const QString lower = glob.toLower();
            if (plain(lower)) {
                g.names.insert(lower);
            } else if (lower.endsWith(u'*') && plain(QStringView(lower).chopped(1))) {
                g.prefixes << lower.chopped(1);
            } else if (lower.startsWith(u'*') && plain(QStringView(lower).mid(1))) {
                g.suffixes << lower.mid(1);
            } else {
                QRegularExpression re(QRegularExpression::wildcardToRegularExpression(glob),
                                      QRegularExpression::CaseInsensitiveOption);
                if (re.isValid())
                    g.patterns.append({longestPlainRun(lower), re});
                else
                    g.patterns.append({QString(), QRegularExpression(QStringLiteral(".*"))});
            }
        }
    }
    return g;
}

const OtherGlobs& otherGlobs() {
    static const OtherGlobs globs = loadOtherGlobs();
    return globs;
}

QStringView fileNameOf(const QString& name) {
    return QStringView(name).mid(name.lastIndexOf(u'/') + 1);
}

} // namespace

QString cTypeNames::Lookup(const QString& name) {
    static QMimeDatabase db;
    return db.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();
}

bool cTypeNames::NeedsWholeName(QStringView fileName) {
    const OtherGlobs& g = otherGlobs();
    if (fileName.isEmpty())
        return true;
    if (!g.names.isEmpty() && g.names.contains(fileName.toString().toLower()))
        return true;
    for (const QString& p : g.prefixes)
        if (fileName.startsWith(p, Qt::CaseInsensitive))
            return true;
    for (const QString& s : g.suffixes)
        if (fileName.endsWith(s, Qt::CaseInsensitive))
            return true;
    for (const OtherGlobs::Pattern& p : g.patterns)
        if (fileName.contains(p.literal, Qt::CaseInsensitive) && p.re.match(fileName).hasMatch())
            return true;
    return false;
}

QString cTypeNames::TypeOf(const QString& name) {
    const QStringView fileName = fileNameOf(name);
    if (NeedsWholeName(fileName))
        return Lookup(name);
    // Every "*.suffix" glob that matches starts at a dot, and the stem before the first dot
    // has none: the globs that match, and so the type, follow from the tail alone. The database
    // does not let the star stand for nothing (".djv" is no DjVu image), so a name that is all
    // tail is kept apart.
    const qsizetype dot = fileName.indexOf(u'.');
    const QString tail = dot < 0    ? QString()
                         : dot == 0 ? QLatin1Char('/') + fileName.toString()
                                    : fileName.mid(dot).toString();
    auto it = m_byTail.constFind(tail);
    if (it == m_byTail.constEnd())
        it = m_byTail.insert(tail, Lookup(name));
    return *it;
}
