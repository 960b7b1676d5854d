/*
 * Shows a modal question box whose buttons are given by caption, and answers the 0-based position
 * of the one pressed. A single shared instance holds the font set for later boxes.
 */
#include "ui/BivMsgBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

BivMsgBox& BivMsgBox::instance() {
    static BivMsgBox box;
    return box;
}

QString MessageText(const QString& text) {
    QString t = text;
    // Only CR LF pairs change: "a\r\nb" becomes "a\nb".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

int BivMsgBox::Ask(const QString& prompt, const QString& caption, const QString& button1,
                   const QString& button2, const QString& button3, QWidget* parent) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("BivMsgBox"));
    box.setWindowTitle(caption);
    // Markup such as "<b>" is shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.setText(MessageText(prompt));
    box.setIcon(QMessageBox::Question);
    if (m_hasFont)
        box.setFont(m_font);

    std::vector<std::pair<QPushButton*, int>> buttons;
    const QString captions[3] = {button1, button2, button3};
    // Skipped captions keep their positions: "&Yes", "", "&Cancel" shows two buttons, and Cancel
    // answers 2.
    for (int i = 0; i < 3; ++i) {
        if (captions[i].isEmpty())
            continue;
        QPushButton* b = box.addButton(captions[i], QMessageBox::ActionRole);
        b->setObjectName(QStringLiteral("cmdButton%1").arg(i));
        buttons.emplace_back(b, i);
    }
    if (buttons.empty()) {
        // Nothing to choose from: a box with one plain OK button, answered as 0.
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return 0;
    }
    box.setDefaultButton(buttons.front().first);
    // Escape or closing the box yields the last shown button, and the fallback below answers the
    // same.
    box.setEscapeButton(buttons.back().first);
    box.exec();
    for (const auto& [button, position] : buttons)
        if (box.clickedButton() == button)
            return position;
    return buttons.back().second;
}

void BivMsgBox::SetFont(const QString& fontName, const QFont& font) {
    m_font = font;
    if (!fontName.isEmpty())
        m_font.setFamily(fontName);
    m_hasFont = true;
}
