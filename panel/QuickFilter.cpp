/*
 * Case-folds the typed text once and tests names against it one UTF-16 unit at a time: as a
 * substring, as a whole-name pattern with * and ?, or ranked with a prefix above a substring. Each
 * test comes in one form that folds raw names while reading them and another for the already
 * folded names of a cNameIndex. cQuickFilterBox shows the text in its parent's lower left corner,
 * and hides a Search box by itself after a pause.
 */
#include "QuickFilter.h"

namespace {

// Only A–Z change on the ASCII path, by +32, so 'Q' (81) becomes 'q' (113); every other unit goes
// through Qt's case folding.
inline char16_t fold(char16_t c) {
    if (c < 128)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

} // namespace

cNameMatcher::cNameMatcher(const QString& text, Mode mode) : m_text(text) {
    m_folded.reserve(size_t(text.size()));
    for (const QChar c : text)
        m_folded.push_back(fold(c.unicode()));
    // Only * and ? are special, and only in a filter; brackets and the rest stand for themselves.
    m_pattern = mode == Filter && (text.contains(u'*') || text.contains(u'?'));
}

// start holds each name's end, so adding "ab" then "c" to an empty index gives text "abc" and
// start {0, 2, 3}.
void cNameIndex::add(QStringView name) {
    for (const QChar c : name)
        text.push_back(fold(c.unicode()));
    start.push_back(quint32(text.size()));
}

template <bool Folded> static inline char16_t unit(char16_t c) {
    if constexpr (Folded)
        return c;
    else
        return fold(c);
}

// The bound i + m <= n keeps every read inside the name, so a name shorter than the text fails
// without a single comparison.
template <bool Folded> bool cNameMatcher::contains(const char16_t* s, qsizetype n) const {
    const qsizetype m = qsizetype(m_folded.size());
    const char16_t* t = m_folded.data();
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (unit<Folded>(s[i]) != t[0])
            continue;
        qsizetype j = 1;
        while (j < m && unit<Folded>(s[i + j]) == t[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

// The whole name against the pattern: * any run of units (line breaks too), ? one unit.
template <bool Folded> bool cNameMatcher::wildcardMatch(const char16_t* s, qsizetype sn) const {
    const char16_t* p = m_folded.data();
    const qsizetype pn = qsizetype(m_folded.size());
    // star is the last * seen and mark is the name position it has swallowed up to; on a mismatch
    // the * takes one more unit and matching restarts just after it. For "a*c" against "abbc", 'c'
    // fails on both 'b's, mark reaches 3, and 'c' then matches.
    qsizetype pi = 0, si = 0, star = -1, mark = 0;
    while (si < sn) {
        if (pi < pn && p[pi] == u'*') {
            star = pi++;
            mark = si;
        } else if (pi < pn && (p[pi] == u'?' || p[pi] == unit<Folded>(s[si]))) {
            ++pi;
            ++si;
        } else if (star >= 0) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" accepts "abc".
    while (pi < pn && p[pi] == u'*')
        ++pi;
    return pi == pn;
}

// An empty text passes every name, whereas rank and firstMatch report no match for it.
bool cNameMatcher::matches(QStringView name) const {
    if (m_folded.empty())
        return true;
    return m_pattern ? wildcardMatch<false>(name.utf16(), name.size())
                     : contains<false>(name.utf16(), name.size());
}

bool cNameMatcher::matchesFolded(std::u16string_view folded) const {
    if (m_folded.empty())
        return true;
    const qsizetype n = qsizetype(folded.size());
    return m_pattern ? wildcardMatch<true>(folded.data(), n) : contains<true>(folded.data(), n);
}

cNameMatcher::Rank cNameMatcher::rank(QStringView name) const {
    if (m_folded.empty())
        return NoMatch;
    const qsizetype m = qsizetype(m_folded.size());
    // The name is not folded yet, so the prefix is checked here unit by unit.
    if (name.size() >= m) {
        const char16_t* s = name.utf16();
        qsizetype j = 0;
        while (j < m && fold(s[j]) == m_folded[size_t(j)])
            ++j;
        if (j == m)
            return Prefix;
    }
    return contains<false>(name.utf16(), name.size()) ? Contains : NoMatch;
}

cNameMatcher::Rank cNameMatcher::rankFolded(std::u16string_view s) const {
    if (m_folded.empty())
        return NoMatch;
    if (s.size() >= m_folded.size() && s.compare(0, m_folded.size(), m_folded) == 0)
        return Prefix;
    return contains<true>(s.data(), qsizetype(s.size())) ? Contains : NoMatch;
}

// Returns at the first Prefix row, otherwise at the first Contains row seen; the result is the row
// number i, not pos[i].
int cNameMatcher::firstMatch(const cNameIndex& index, const std::vector<int>& pos, size_t count) const {
    if (m_folded.empty())
        return -1;
    int contains = -1;
    for (size_t i = 0; i < count && i < pos.size(); ++i) {
        const Rank r = rankFolded(index.name(size_t(pos[i])));
        if (r == Prefix)
            return int(i);
        if (r == Contains && contains < 0)
            contains = int(i);
    }
    return contains;
}

int cNameMatcher::firstMatch(const std::vector<QString>& names) const {
    if (m_folded.empty())
        return -1;
    int contains = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        const Rank r = rank(names[i]);
        if (r == Prefix)
            return int(i);
        if (r == Contains && contains < 0)
            contains = int(i);
    }
    return contains;
}

cQuickFilterBox::cQuickFilterBox(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("quickFilterBox"));
    setTextFormat(Qt::PlainText);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setMargin(3);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    hide();
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kSearchTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        hide();
        emit timedOut();
    });
}

void cQuickFilterBox::showText(cNameMatcher::Mode mode, const QString& text, const QString& extra) {
    // Line breaks typed or pasted are shown, not obeyed.
    QString shown = text;
    shown.replace(u'\n', QChar(0x21B5)).replace(u'\r', QChar(0x21B5));
    QString s =
        (mode == cNameMatcher::Search ? QStringLiteral("Search: ") : QStringLiteral("Filter: ")) + shown;
    if (!extra.isEmpty())
        s += QLatin1String("  (") + extra + u')';
    setText(s);
    adjustSize();
    place();
    show();
    raise();
    // Every call restarts the pause, so a search box hides kSearchTimeoutMs after the last key,
    // and showing a filter cancels a pending hide.
    if (mode == cNameMatcher::Search)
        m_timeout.start();
    else
        m_timeout.stop();
}

void cQuickFilterBox::place() {
    if (!parentWidget())
        return;
    // In a 300 × 200 parent, a 500 × 20 hint gives width min(500, 292) = 292 and y = 176; the
    // floors of 40 and 0 apply only when the parent is smaller than that.
    const QSize want = sizeHint();
    const int w = std::min(want.width(), std::max(40, parentWidget()->width() - 8));
    resize(w, want.height());
    move(4, std::max(0, parentWidget()->height() - height() - 4));
}
