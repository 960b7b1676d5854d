#include "FTPList.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

#include <stdexcept>

namespace {

// The locale the listing is shown in. Without a configured locale (C/POSIX) the
// display falls back to US English, which groups sizes with commas.
QLocale displayLocale() {
    QLocale loc;
    if (loc.language() == QLocale::C)
        loc = QLocale(QLocale::English, QLocale::UnitedStates);
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc;
}

// Digits only, at most 18 of them (fits in 64 bits); -1 otherwise.
qint64 parseCount(QStringView s, int maxDigits = 18) {
    if (s.isEmpty() || s.size() > maxDigits)
        return -1;
    qint64 v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// Listing dates are read in the C locale whatever the user's: English month names.
int parseMonth(QStringView s) {
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return 0;
    for (int m = 0; m < 12; ++m)
        if (s.compare(QLatin1String(names[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    return 0;
}

bool parseHourMinute(QStringView s, int& h, int& m) {
    int colon = s.indexOf(u':');
    if (colon < 1 || colon > 2)
        return false;
    qint64 hh = parseCount(s.left(colon), 2), mm = parseCount(s.mid(colon + 1), 2);
    if (hh < 0 || mm < 0 || s.size() - colon - 1 != 2 || hh > 23 || mm > 59)
        return false;
    h = int(hh);
    m = int(mm);
    return true;
}

// "Mar 5 14:30" (this year, or last year when that would lie in the future) or "Mar 5 2001".
bool parseUnixDate(QStringView mon, QStringView day, QStringView timeOrYear, int currentYear, qint64 nowSecs,
                   QDateTime& out) {
    int month = parseMonth(mon);
    qint64 d = parseCount(day, 2);
    if (!month || d < 1 || d > 31)
        return false;
    int h = 0, mi = 0;
    if (parseHourMinute(timeOrYear, h, mi)) {
        // ls shows a time instead of a year for recent files; a date that would lie
        // ahead of now belongs to last year.
        for (int y = currentYear; y > currentYear - 8; --y) {
            QDate date(y, month, int(d));
            if (!date.isValid())
                continue;
            QDateTime dt(date, QTime(h, mi), Qt::UTC);
            if (dt.toSecsSinceEpoch() > nowSecs + 86400)
                continue;
            out = dt;
            return true;
        }
        return false;
    }
    if (timeOrYear.size() != 4)
        return false;
    qint64 y = parseCount(timeOrYear, 4);
    QDate date(int(y), month, int(d));
    if (y < 0 || !date.isValid())
        return false;
    out = QDateTime(date, QTime(0, 0), Qt::UTC);
    return true;
}

// "01-02-03 10:20AM" (month first, as DOS-style servers write it) or with a 24-hour time.
bool parseDosDateTime(QStringView ds, QStringView ts, QDateTime& out) {
    QChar sep = ds.size() > 2 ? ds[2] : QChar();
    if (sep != u'-' && sep != u'/')
        sep = ds.size() > 1 ? ds[1] : QChar();
    if (sep != u'-' && sep != u'/')
        return false;
    auto parts = ds.split(sep);
    if (parts.size() != 3)
        return false;
    qint64 mo = parseCount(parts[0], 2), d = parseCount(parts[1], 2), y = parseCount(parts[2], 4);
    if (mo < 1 || d < 1 || y < 0 || (parts[2].size() != 2 && parts[2].size() != 4))
        return false;
    if (parts[2].size() == 2)
        y += y < 30 ? 2000 : 1900;
    QDate date{int(y), int(mo), int(d)};
    if (!date.isValid())
        return false;
    int h = 0, mi = 0;
    QStringView t = ts;
    int pm = -1;
    if (t.size() > 2 && (t.endsWith(u"AM", Qt::CaseInsensitive) || t.endsWith(u"PM", Qt::CaseInsensitive))) {
        pm = t.endsWith(u"PM", Qt::CaseInsensitive) ? 1 : 0;
        t.chop(2);
    }
    if (!parseHourMinute(t, h, mi))
        return false;
    if (pm >= 0) {
        if (h < 1 || h > 12)
            return false;
        h = (h % 12) + (pm ? 12 : 0);
    }
    out = QDateTime(date, QTime(h, mi), Qt::UTC);
    return true;
}

QString joinFields(const QList<QStringView>& f, int from, int to) {
    QString s;
    for (int i = from; i <= to && i < f.size(); ++i) {
        if (i > from)
            s += u' ';
        s += f[i];
    }
    return s;
}

} // namespace

const TFILE& cFTPList::at(int i) const {
    if (i < 0 || i >= m_files.size())
        throw std::out_of_range("cFTPList: index out of range");
    return m_files[i];
}

TFILE& cFTPList::at(int i) {
    if (i < 0 || i >= m_files.size())
        throw std::out_of_range("cFTPList: index out of range");
    return m_files[i];
}

void cFTPList::SetFTPFileList(QString& text) {
    // Blanks are kept as the server sent them: a name may hold runs of blanks or begin
    // with one, and the commands must name the file exactly. Fields are split at runs
    // of blanks; the name is the rest of the line after the one blank that ends the
    // last fixed field.
    const QString s = std::move(text);
    text.clear();

    // Lines end at LF, with or without CR before it: servers send both.
    QList<QStringView> lines = QStringView(s).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    m_files.clear();
    m_files.resize(lines.size());
    m_format = FormatNone;
    m_hasAttrs = false;

    QLocale loc = displayLocale();
    m_dateFormat = loc.dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm");
    QDateTime now = QDateTime::currentDateTimeUtc();
    m_currentYear = now.date().year();
    m_nowSecs = now.toSecsSinceEpoch();
    m_dateTexts.clear();

    int n = 0;
    for (QStringView line : std::as_const(lines)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        TFILE entry;
        if (!parseLine(line, n, entry))
            continue;
        if (entry.nSize >= 0 && !entry.bFolder)
            entry.FileSize = loc.toString(entry.nSize);
        m_files[n++] = std::move(entry);
    }
    m_fileNumb = n;
    m_dateTexts.clear();
}

bool cFTPList::parseLine(QStringView line, int accepted, TFILE& e) {
    // The fields with where each ends in the line.
    QList<QStringView> f;
    QList<int> ends;
    for (int i = 0, n = int(line.size()); i < n;) {
        while (i < n && line[i] == u' ')
            ++i;
        if (i >= n)
            break;
        int j = i;
        while (j < n && line[j] != u' ')
            ++j;
        f.append(line.mid(i, j - i));
        ends.append(j);
        i = j;
    }
    if (f.size() < 4)
        return false; // drops "total 24"

    QDateTime when;
    bool dateRead = false;
    // The format is found while no entry of the listing has been accepted, and then
    // kept for the rest of it.
    if (accepted == 0) {
        m_format = FormatNone;
        m_hasAttrs = false;
        if (parseDosDateTime(f[0], f[1], when)) {
            m_format = FormatDos;
            dateRead = true;
        } else if (f.size() >= 8) {
            if (parseUnixDate(f[5], f[6], f[7], m_currentYear, m_nowSecs, when)) {
                m_format = FormatUnixGroup;
                dateRead = true;
            } else if (parseUnixDate(f[4], f[5], f[6], m_currentYear, m_nowSecs, when)) {
                m_format = FormatUnixNoGroup;
                dateRead = true;
            }
            m_hasAttrs = m_format != FormatNone;
        }
    }
    int dateFrom = 0, dateTo = 0, sizeField = 0, typeField = 0, nameFrom = 0;
    switch (m_format) {
    case FormatNone:
        return false;
    case FormatDos:
        dateFrom = 0, dateTo = 1, sizeField = 2, typeField = 2, nameFrom = 3;
        break;
    case FormatUnixGroup:
        dateFrom = 5, dateTo = 7, sizeField = 4, typeField = 0, nameFrom = 8;
        break;
    case FormatUnixNoGroup:
        dateFrom = 4, dateTo = 6, sizeField = 3, typeField = 0, nameFrom = 7;
        break;
    }
    if (f.size() <= nameFrom)
        return false;
    // The name begins after the one blank that follows the field before it; DOS-style
    // servers pad "<DIR>" to the column where names begin, so there the blanks all go.
    QStringView name = line.mid(ends[nameFrom - 1] + 1);
    if (m_format == FormatDos && f[2] == u"<DIR>")
        while (name.startsWith(u' '))
            name = name.mid(1);
    if (name.startsWith(u'.'))
        return false; // ".", ".." and hidden names

    e.FileName = name.toString();
    QStringView type = f[typeField];
    if (type == u"<DIR>" || type.startsWith(u'd')) {
        e.bFolder = true;
    } else {
        e.nSize = parseCount(f[sizeField]);
        if (e.nSize < 0)
            e.FileSize = f[sizeField].toString();
    }
    if (m_hasAttrs) {
        e.FileAttr = type.toString();
        int arrow = e.FileName.indexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            e.FileLink = e.FileName.mid(arrow + 4);
            e.FileName.truncate(arrow);
        }
    }
    // Text holding a separator cannot name an entry of this folder. Other odd names stay, so
    // that the user can see, rename or delete them; whether one may become a local name is
    // decided when something is written.
    if (e.FileName.isEmpty() || e.FileName.contains(u'/'))
        return false;
    if (!dateRead) {
        if (m_format == FormatDos)
            dateRead = parseDosDateTime(f[0], f[1], when);
        else
            dateRead = parseUnixDate(f[dateFrom], f[dateFrom + 1], f[dateTo], m_currentYear, m_nowSecs, when);
    }
    // A date field that does not read as a date is shown as the server wrote it.
    if (dateRead) {
        // Listings repeat their dates; formatting is the costly part.
        qint64 key = when.toSecsSinceEpoch();
        auto it = m_dateTexts.constFind(key);
        if (it == m_dateTexts.cend())
            it = m_dateTexts.insert(key, when.toString(m_dateFormat));
        e.FileDate = *it;
        e.Modified = when;
        e.TimeStep = m_format != FormatDos && !f[dateTo].contains(u':') ? 86400 : 60;
    } else {
        e.FileDate = joinFields(f, dateFrom, dateTo);
    }
    return true;
}

void cFTPList::SetMLSDList(const QString& text) {
    m_files.clear();
    m_dateTexts.clear();
    m_format = FormatNone;
    m_hasAttrs = true;
    QLocale loc = displayLocale();
    const QString dateFormat = loc.dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm");
    QList<TFILE> entries;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The facts end at the first blank; the name is everything after it.
        const int blank = int(line.indexOf(u' '));
        if (blank < 0)
            continue;
        const QStringView name = line.mid(blank + 1);
        if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/'))
            continue;
        TFILE e;
        e.FileName = name.toString();
        QString type, mode, perm;
        for (QStringView fact : line.left(blank).split(u';', Qt::SkipEmptyParts)) {
            const int eq = int(fact.indexOf(u'='));
            if (eq <= 0)
                continue;
            const QStringView key = fact.left(eq);
            const auto is = [key](const char* k) { return key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0; };
            const QStringView value = fact.mid(eq + 1);
            if (is("type"))
                type = value.toString();
            else if (is("size") || is("sizd"))
                e.nSize = parseCount(value);
            else if (is("modify")) {
                // "YYYYMMDDHHMMSS[.sss]", read by hand: the general parser costs more than
                // everything else of a large listing.
                int f[6] = {};
                bool digits = value.size() >= 14;
                for (int k = 0; digits && k < 14; ++k) {
                    const QChar c = value[k];
                    digits = c >= u'0' && c <= u'9';
                    const int d = c.unicode() - u'0';
                    const int field = k < 4 ? 0 : 1 + (k - 4) / 2;
                    f[field] = f[field] * 10 + d;
                }
                const QDateTime t = digits ? QDateTime(QDate(f[0], f[1], f[2]), QTime(f[3], f[4], f[5]), Qt::UTC)
                                           : QDateTime();
                if (t.isValid()) {
                    e.Modified = t;
                    e.ExactTime = true;
                    e.TimeStep = 1;
                }
            } else if (is("unique"))
                e.Unique = value.toString();
            else if (is("unix.mode"))
                mode = value.toString();
            else if (is("perm"))
                perm = value.toString();
        }
        const QString t = type.toLower();
        if (t == QLatin1String("cdir") || t == QLatin1String("pdir") || t.isEmpty())
            continue;
        if (t.startsWith(QLatin1String("os.unix=slink")) || t.startsWith(QLatin1String("os.unix=symlink"))) {
            const int colon = int(type.indexOf(u':'));
            e.FileLink = colon > 0 ? type.mid(colon + 1) : QStringLiteral("?");
        }
        e.bFolder = t == QLatin1String("dir");
        if (e.bFolder)
            e.nSize = -1;
        else if (e.nSize >= 0)
            e.FileSize = loc.toString(e.nSize);
        e.FileAttr = mode.isEmpty() ? perm : mode;
        if (e.Modified.isValid()) {
            // Listings repeat their minutes; the local time's text is made once for each.
            const qint64 minute = e.Modified.toSecsSinceEpoch() / 60;
            auto it = m_dateTexts.constFind(minute);
            if (it == m_dateTexts.cend())
                it = m_dateTexts.insert(minute, e.Modified.toLocalTime().toString(dateFormat));
            e.FileDate = *it;
        }
        entries.append(std::move(e));
    }
    std::sort(entries.begin(), entries.end(),
              [](const TFILE& a, const TFILE& b) { return a.FileName < b.FileName; });
    m_files = entries;
    m_fileNumb = int(entries.size());
}

QString cFTPList::Path(int i) const {
    const TFILE& e = at(i);
    if (e.bFolder && !e.FileLink.isEmpty())
        return NormalizeRemotePath(m_folder + e.FileLink + u'/');
    if (e.bFolder)
        return m_folder + e.FileName + u'/';
    return m_folder + e.FileName;
}

QString NormalizeRemotePath(const QString& path) {
    QStringView p(path);
    // An absolute part after a "//" stands by itself.
    for (int i = p.indexOf(u"//"); i >= 0; i = p.indexOf(u"//"))
        p = p.mid(i + 1);
    QList<QStringView> parts = p.split(u'/');
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i] == u".") {
            parts[i] = QStringView();
        } else if (parts[i] == u"..") {
            parts[i] = QStringView();
            for (int j = i - 1; j >= 0; --j)
                if (!parts[j].isEmpty()) {
                    parts[j] = QStringView();
                    break;
                }
        }
    }
    QString out = QStringLiteral("/");
    for (QStringView part : std::as_const(parts))
        if (!part.isEmpty()) {
            out += part;
            out += u'/';
        }
    return out;
}

QString StripSlash(const QString& path) {
    if (path.endsWith(u'/') && path != QLatin1String("/"))
        return path.left(path.size() - 1);
    return path;
}
