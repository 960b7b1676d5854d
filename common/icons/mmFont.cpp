/*
 * Builds fonts that are neither bold nor italic from a family and a point size.
 */
#include "mmFont.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

#include <cmath>

namespace mmFont {

int LogicalFontHeight(int pointSize, int dpi) {
    // std::lround rounds halves away from zero before the result is negated.
    return -int(std::lround(double(pointSize) * dpi / 72.0));
}

QFont CreateFontHandle(const QString& fontName, int pointSize, QPaintDevice* device) {
    if (fontName.isEmpty() || pointSize <= 0)
        return QFont();
    QFont f(fontName);
    f.setBold(false);
    f.setItalic(false);
    int dpi = device ? device->logicalDpiY() : 0;
    if (dpi <= 0 && QGuiApplication::primaryScreen())
        dpi = int(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    // A pixel size is set only when a device was given; without one the font keeps the point size.
    if (dpi > 0 && device)
        f.setPixelSize(-LogicalFontHeight(pointSize, dpi));
    else
        f.setPointSize(pointSize);
    return f;
}

} // namespace mmFont
