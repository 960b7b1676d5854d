#pragma once
// Quick search and quick filter of a folder's names: what the typed text matches, and the
// small box that shows the text over the list. The matching itself is plain code with no
// widgets, run by the view on a thread of its own so that 100 000 names never hold up a key.
#include <QLabel>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <vector>

// The text typed for a search or a filter, matched without regard to case.
//  - Search: a name that begins with the text ranks above one that merely holds it.
//  - Filter: without * or ? a name passes when it holds the text; with them the text is a
//    pattern for the whole name (* any run of characters, ? one character).
class cNameMatcher {
public:
    enum Mode { Search, Filter };
    enum Rank { NoMatch = 0, Contains = 1, Prefix = 2 };

    cNameMatcher() = default;
    cNameMatcher(const QString& text, Mode mode);

    bool isEmpty() const { return m_text.isEmpty(); }
    QString text() const { return m_text; }
    bool isPattern() const { return m_pattern; }

    // Filter: whether the name passes (every name passes an empty filter).
    bool matches(const QString& name) const;
    // Search: how well the name matches the text.
    Rank rank(const QString& name) const;

    // The first of names (in their order) that begins with the text, else the first that
    // holds it; -1 when none does.
    int firstMatch(const std::vector<QString>& names) const;

private:
    QString m_text;
    bool m_pattern = false;
    QRegularExpression m_re;
};

// The small box over the list that shows what is typed ("Search: abc", "Filter: *.txt").
// A search box goes away by itself after a pause; a filter box stays until it is cleared.
class cQuickFilterBox : public QLabel {
    Q_OBJECT
public:
    explicit cQuickFilterBox(QWidget* parent);

    // Shows the text for the mode; extra is shown after it ("12 of 3 400").
    void showText(cNameMatcher::Mode mode, const QString& text, const QString& extra = {});
    // The pause after which a search box closes by itself.
    static constexpr int kSearchTimeoutMs = 2500;
    // Keeps the box in the lower left corner of its parent.
    void place();

signals:
    // A search box closed after its pause.
    void timedOut();

private:
    QTimer m_timeout;
};
