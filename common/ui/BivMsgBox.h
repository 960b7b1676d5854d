#pragma once
// The program's question box: a prompt with up to three buttons of free caption.
// The answer is the 0-based position of the chosen button; callers take 0 (the
// first button) as "go ahead". Escape or closing the box chooses the last button
// shown. One object per process.
#include <QFont>
#include <QString>

class QWidget;

class BivMsgBox {
public:
    static BivMsgBox& instance();

    // An empty caption shows no button. The prompt is shown as plain text.
    int Ask(const QString& prompt, const QString& caption, const QString& button1, const QString& button2,
            const QString& button3, QWidget* parent = nullptr);
    // The font of later boxes (the caller keeps owning its font).
    void SetFont(const QString& fontName, const QFont& font);
    QFont Font() const { return m_font; }

private:
    BivMsgBox() = default;
    QFont m_font;
    bool m_hasFont = false;
};

// Texts of this program end their lines with CR LF; boxes show plain line ends.
QString MessageText(const QString& text);
