#pragma once
// Pictures of known text for the recogniser.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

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
    QImage image(width + 2 * pixelSize, int(lines.size()) * fm.lineSpacing() + 2 * pixelSize, QImage::Format_RGB32);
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
