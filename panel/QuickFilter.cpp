#include "QuickFilter.h"

cNameMatcher::cNameMatcher(const QString& text, Mode mode) : m_text(text) {
    m_pattern = mode == Filter && (text.contains(u'*') || text.contains(u'?'));
    if (!m_pattern)
        return;
    // Only * and ? are special; everything else, brackets included, stands for itself.
    QString re;
    re.reserve(m_text.size() * 2 + 8);
    re += QLatin1String("\\A(?:");
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty())
            re += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (const QChar c : m_text) {
        if (c == u'*') {
            flush();
            re += QLatin1String(".*");
        } else if (c == u'?') {
            flush();
            re += u'.';
        } else {
            literal += c;
        }
    }
    flush();
    re += QLatin1String(")\\z");
    // Names may hold line breaks: a star runs over them too.
    m_re = QRegularExpression(re, QRegularExpression::DotMatchesEverythingOption |
                                      QRegularExpression::CaseInsensitiveOption);
    m_re.optimize();
}

bool cNameMatcher::matches(const QString& name) const {
    if (m_text.isEmpty())
        return true;
    if (m_pattern)
        return m_re.match(name).hasMatch();
    return name.contains(m_text, Qt::CaseInsensitive);
}

cNameMatcher::Rank cNameMatcher::rank(const QString& name) const {
    if (m_text.isEmpty())
        return NoMatch;
    if (name.startsWith(m_text, Qt::CaseInsensitive))
        return Prefix;
    return name.contains(m_text, Qt::CaseInsensitive) ? Contains : NoMatch;
}

int cNameMatcher::firstMatch(const std::vector<QString>& names) const {
    if (m_text.isEmpty())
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
    if (mode == cNameMatcher::Search)
        m_timeout.start();
    else
        m_timeout.stop();
}

void cQuickFilterBox::place() {
    if (!parentWidget())
        return;
    const QSize want = sizeHint();
    const int w = std::min(want.width(), std::max(40, parentWidget()->width() - 8));
    resize(w, want.height());
    move(4, std::max(0, parentWidget()->height() - height() - 4));
}
