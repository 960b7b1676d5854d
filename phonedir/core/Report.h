#pragma once
// The printed list: A4 portrait, 10 mm margins, one column, painted in millimetres as
// bands: a title on the first page, a column header and a footer on every page and one
// detail line per contact. The same painting feeds the print preview and PDF output.
#include "FonaroDb.h"

#include <QDate>
#include <QString>

class QPagedPaintDevice;

namespace fonaro {

class Report {
public:
    // Band heights and column places, in millimetres from the band's left edge.
    static constexpr double kTitleBand = 9.3;
    static constexpr double kHeaderBand = 5.6;
    static constexpr double kDetailBand = 5.0;
    static constexpr double kFooterBand = 8.5;
    static constexpr double kColLeft[3] = {2.1, 114.3, 169.3};
    static constexpr double kColWidth[3] = {112.4, 55.3, 18.3};
    static constexpr double kLineLength = 186.5;
    static constexpr double kPageNumberRight = 187.8;

    // A4 portrait with 10 mm on every side.
    static void setupPage(QPagedPaintDevice* dev);
    // Paints every row of the statement; an empty result still gives one page with its
    // title, header and footer, and so does an empty statement. Returns the number of pages, or 0 with the
    // engine's error.
    static int paint(QPagedPaintDevice* dev, const QString& title, const Statement& st, const QDate& date,
                     QString* error);
    // The date as the footer writes it: the Portuguese short date, dd/MM/yyyy.
    static QString dateText(const QDate& date);
};

} // namespace fonaro
