#pragma once
// Fonts from a name and a point size.
#include <QFont>
#include <QString>

class QPaintDevice;

namespace mmFont {
// A font of that family and size for the device (the screen when none).
QFont CreateFontHandle(const QString& fontName, int pointSize, QPaintDevice* device = nullptr);
// The character height in device pixels as a negative number: -(size * dpi / 72),
// rounded to the nearest (8 points at 96 dpi give -11).
int LogicalFontHeight(int pointSize, int dpi);
} // namespace mmFont
