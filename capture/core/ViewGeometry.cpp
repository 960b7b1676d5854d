/*
 * Pure arithmetic for scroll bars, drag rectangles and print fitting, with no widget state: each
 * function maps its arguments straight to a result.
 */
#include "ViewGeometry.h"

#include <algorithm>
#include <cmath>

int ScrollInfo::maxPos() const {
    // For min 0, max 100 and page 10 the top position is 91; a page of 0 is treated like 1 and
    // gives 100.
    return std::max(min, max - std::max(page - 1, 0));
}

void ScrollInfo::setPos(int p) {
    pos = std::clamp(p, min, maxPos());
}

std::optional<AxisRange> ScrollRange(int pictureLength, int viewLength) {
    // A 60 pixel allowance, then 200 extra units: picture 1000 in view 800 gives d 260, max 460
    // and page 46.
    const int d = pictureLength - viewLength + 60;
    if (d < 0)
        return std::nullopt;
    const int max = d + 200;
    return AxisRange{max, int(std::lround(max / 10.0))};
}

QRect DragRect(QPoint press, QPoint now) {
    const int left = std::min(press.x(), now.x());
    const int right = std::max(press.x(), now.x());
    const int top = std::min(press.y(), now.y());
    const int bottom = std::max(press.y(), now.y());
    return QRect(left, top, right - left, bottom - top);
}

QString DragLabel(const QRect& r) {
    return QStringLiteral("(%1,%2)").arg(r.width()).arg(r.height());
}

bool IsCaptureSize(const QRect& r) {
    return r.width() > 10 && r.height() > 10;
}

bool PrintLandscape(QSize picture) {
    return picture.height() < picture.width();
}

QSizeF FitToPage(QSize picture, QSizeF printable) {
    if (picture.isEmpty() || printable.isEmpty())
        return {};
    const double pictureRatio = double(picture.width()) / picture.height();
    const double printerRatio = printable.width() / printable.height();
    if (pictureRatio >= printerRatio)
        return {printable.width(), printable.width() / pictureRatio};
    return {printable.height() * pictureRatio, printable.height()};
}
