#pragma once
// Quick search and quick filter of a folder's names: what the typed text matches, and the
// small box that shows the text over the list. The matching itself is plain code with no
// widgets, run by the view on a thread of its own so that 100 000 names never hold up a key.
#include <QLabel>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <string>
#include <string_view>
#include <vector>

// The names of a folder's rows, case-folded, in one block of memory: matching 100 000 names
// is then one pass over a few megabytes instead of a visit to each row.
struct cNameIndex {
    std::u16string text;
    std::vector<quint32> start{0}; // name i is text[start[i], start[i + 1])
    // Made from rows in their sorted order: a name's place is its rank, so rows are put
    // back in order by their places alone.
    bool ranked = false;
    void add(QStringView name);
    size_t size() const { return start.size() - 1; }
    std::u16string_view name(size_t i) const { return {text.data() + start[i], start[i + 1] - start[i]}; }
};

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
    bool matches(QStringView name) const;
    // The same for a name of a cNameIndex (already case-folded).
    bool matchesFolded(std::u16string_view folded) const;
    // Search: how well the name matches the text.
    Rank rank(QStringView name) const;
    Rank rankFolded(std::u16string_view folded) const;

    // The first of names (in their order) that begins with the text, else the first that
    // holds it; -1 when none does.
    int firstMatch(const std::vector<QString>& names) const;
    // The same over the rows 0 .. count-1 whose names lie at index->name(pos[row]).
    int firstMatch(const cNameIndex& index, const std::vector<int>& pos, size_t count) const;

private:
    // Both compare letters case-folded, one UTF-16 unit at a time, without allocating:
    // 100 000 names take a few milliseconds.
    template <bool Folded> bool contains(const char16_t* s, qsizetype n) const;
    template <bool Folded> bool wildcardMatch(const char16_t* s, qsizetype n) const;

    QString m_text;
    std::u16string m_folded; // the text, case-folded
    bool m_pattern = false;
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
