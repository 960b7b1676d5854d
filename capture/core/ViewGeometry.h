#pragma once
// The arithmetic of the picture view, the capture rectangle and printing, kept apart
// from the windows that use it.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

// One scroll bar's state. max is the last unit of the range and page the units one
// view shows, so the highest position is max - page + 1 (never below min).
struct ScrollInfo {
    int min = 0;
    int max = 100;
    int page = 0;
    int pos = 0;
    int maxPos() const;
    // Sets pos, clamped into [min, maxPos()].
    void setPos(int p);
    // Re-clamps pos after a change of the range or page.
    void clamp() { setPos(pos); }
};

// The range of one bar for a picture length in a view length: none when the picture
// fits with more than 60 pixels to spare.
struct AxisRange {
    int max;
    int page;
};
std::optional<AxisRange> ScrollRange(int pictureLength, int viewLength);

// The rectangle between the press point and the current point, whichever way the drag went.
QRect DragRect(QPoint press, QPoint now);
// The size label shown while dragging: "(width,height)".
QString DragLabel(const QRect& r);
// A rectangle is captured only when both sides are longer than 10 pixels.
bool IsCaptureSize(const QRect& r);

// Printing fitted to the page: landscape when the picture is less high than wide.
bool PrintLandscape(QSize picture);
// The printed size: the printable width when the picture is relatively wider than the
// page, else the printable height, keeping the picture's proportions.
QSizeF FitToPage(QSize picture, QSizeF printable);
