#pragma once
// Pictures of known text for the recogniser, message answers and a stand-in editor.
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <vector>

inline QFont plainFont(int pixelSize) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    return f;
}

// Black lines of text on white, pixelSize pixels high, with a margin around them.
inline QImage textPicture(const QStringList& lines, int pixelSize) {
    const QFont font = plainFont(pixelSize);
    const QFontMetrics fm(font);
    int width = 0;
    for (const QString& l : lines)
        width = std::max(width, fm.horizontalAdvance(l));
    QImage image(width + 2 * pixelSize, int(lines.size()) * fm.lineSpacing() + 2 * pixelSize,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(pixelSize, pixelSize + i * fm.lineSpacing() + fm.ascent(), lines[i]);
    return image;
}

// The words of a text, for comparing without regard to line breaks.
inline QStringList wordsOf(const QString& text) {
    return text.simplified().split(' ', Qt::SkipEmptyParts);
}

namespace capturetest {

struct Message {
    QString title, text;
    QMessageBox::Icon icon;
};

// Answers every message box that comes up with its first button, and keeps what it said.
class MessageAnswerer : public QObject {
public:
    MessageAnswerer() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == m_last)
                return;
            m_last = box;
            seen.push_back({box->windowTitle(), box->text(), box->icon()});
            QAbstractButton* b = box->buttons().value(0);
            if (b)
                biv::test::click(b);
        });
        m_timer.start();
    }
    std::vector<Message> seen;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

// An editor that notes the file it was asked to open.
inline QString fakeEditor(const QString& marker) {
    const QString script = biv::test::TestHome::current()->work() + "/editor.sh";
    // Written aside and renamed, so the marker never shows up empty.
    biv::test::writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.toUtf8() + ".part' && mv '" +
                                     marker.toUtf8() + ".part' '" + marker.toUtf8() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

} // namespace capturetest
