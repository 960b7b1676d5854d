/*
 * Paints a contact list onto a paged device in millimetre bands. The statement runs first. Then
 * come a title, a column header, one detail line per row and a footer, laid out top to bottom,
 * with a new page started whenever the next detail line would cross into the footer. The anonymous
 * helpers turn millimetres, measured from the printable area's top-left corner, into device units,
 * elide each text to its cell and draw the rule under a band. paint takes the page size and
 * margins from the layout that setupPage gives the device.
 */
#include "Report.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>

namespace fonaro {

void Report::setupPage(QPagedPaintDevice* dev) {
    dev->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                   QPageLayout::Millimeter));
}

QString Report::dateText(const QDate& date) {
    // The interface is Portuguese whatever the system's language: day/month/year in digits.
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(date, "dd/MM/yyyy");
}

namespace {

QFont arial(double points, bool bold) {
    QFont f("Arial");
    // The style hint lets a sans-serif face stand in where Arial is not installed.
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Converts millimetres from the top-left of the printable area to device units.
struct Mm {
    double x, y;
    double h(double mm) const { return mm * x; }
    double v(double mm) const { return mm * y; }
};

void drawText(QPainter& p, const Mm& mm, double left, double top, double width, double height,
              const QString& text, Qt::Alignment align) {
    // The cell in device units: at 300 dpi, for example, the 112.4 mm name column is about 1328
    // units wide.
    const QRectF r(mm.h(left), mm.v(top), mm.h(width), mm.v(height));
    // A text too wide for its cell is cut with an ellipsis on the right, so a long name never runs
    // into the phone column.
    const QString shown = QFontMetricsF(p.font(), p.device()).elidedText(text, Qt::ElideRight, r.width());
    p.drawText(r, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void drawRule(QPainter& p, const Mm& mm, double y) {
    // The rule runs from 1.3 mm (187.8 − 186.5) to the page number's right edge, under all three
    // columns.
    const double start = Report::kPageNumberRight - Report::kLineLength;
    p.drawLine(QPointF(mm.h(start), mm.v(y)), QPointF(mm.h(Report::kPageNumberRight), mm.v(y)));
}

} // namespace

int Report::paint(QPagedPaintDevice* dev, const QString& title, const Statement& st, const QDate& date,
                  QString* error) {
    // Runs on the program's shared connection; forward-only because the rows are read once, in
    // order.
    QSqlQuery q(Database::connection());
    q.setForwardOnly(true);
    // No statement (a search window before its first search) is a list without rows.
    const bool rows = !st.isEmpty();
    // With no statement the prepare is skipped and ok stays true, so the report goes on with no
    // rows.
    bool ok = !rows || q.prepare(st.sql);
    if (ok && rows) {
        for (const QVariant& v : st.binds)
            q.addBindValue(v);
        clearVectorUpperState();
        ok = q.exec();
    }
    if (!ok) {
        if (error)
            *error = Database::errorText(q.lastError());
        return 0;
    }

    QPainter p;
    if (!p.begin(dev)) {
        if (error)
            *error = "Não foi possível iniciar a impressão.";
        return 0;
    }
    // Device units per millimetre on each axis, from the device's logical dots per inch (25.4 mm
    // to the inch).
    const Mm mm{dev->logicalDpiX() / 25.4, dev->logicalDpiY() / 25.4};
    // The printable area inside the margins: A4 with 10 mm margins gives 190 × 277 mm, so the
    // footer starts at 268.5 mm.
    const QRectF paper = dev->pageLayout().paintRect(QPageLayout::Millimeter);
    const double pageHeight = paper.height();
    const double pageWidth = paper.width();
    const double footerTop = pageHeight - kFooterBand;
    QPen pen(Qt::black);
    pen.setWidthF(mm.h(0.2));
    p.setPen(pen);

    const QFont titleFont = arial(14, true), headerFont = arial(12, true), bodyFont = arial(10, false);
    const Qt::Alignment colAlign[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter};
    const QString headers[3] = {"Nome:", "Telefone:", "DDD:"};
    const QString dateShown = "Data: " + dateText(date);

    int page = 1;
    double y = 0;
    // Draws the column titles at y and moves y below them; both lambdas capture by reference, so
    // the footer shows the page number current when it is drawn.
    auto header = [&] {
        p.setFont(headerFont);
        for (int c = 0; c < 3; ++c)
            drawText(p, mm, kColLeft[c], y, kColWidth[c], kHeaderBand, headers[c], colAlign[c]);
        drawRule(p, mm, y + kHeaderBand);
        y += kHeaderBand;
    };
    auto footer = [&] {
        p.setFont(bodyFont);
        drawText(p, mm, kColLeft[0], footerTop, kColWidth[0], kFooterBand, dateShown, Qt::AlignLeft);
        const double w = 60;
        drawText(p, mm, kPageNumberRight - w, footerTop, w, kFooterBand, QString("Página: %1").arg(page),
                 Qt::AlignRight);
    };

    p.setFont(titleFont);
    // The title spans the whole printable width and is drawn on the first page only.
    drawText(p, mm, 0, 0, pageWidth, kTitleBand, title, Qt::AlignHCenter);
    y = kTitleBand;
    header();
    // When there is no statement, rows short-circuits the loop before next() is called on a query
    // that never ran.
    while (rows && q.next()) {
        // Breaks the page when this row would cross into the footer; the 1e-6 lets a row ending
        // exactly at the footer's top stay. With 14.9 mm above the first row, the 50th row ends at
        // 264.9 and a 51st would end at 269.9 > 268.5, so page one holds 50; later pages start at
        // 5.6 mm and hold 52.
        if (y + kDetailBand > footerTop + 1e-6) {
            // The finished page gets its footer before newPage, while page still holds its number.
            footer();
            dev->newPage();
            ++page;
            y = 0;
            header();
        }
        p.setFont(bodyFont);
        for (int c = 0; c < 3; ++c)
            drawText(p, mm, kColLeft[c], y, kColWidth[c], kDetailBand, q.value(c).toString(), colAlign[c]);
        drawRule(p, mm, y + kDetailBand);
        y += kDetailBand;
    }
    footer();
    p.end();
    // next() returns false both after the last row and on a read error; the query's error tells
    // the two apart. The painter has already ended, so painting is finished before the failure is
    // returned.
    if (rows && q.lastError().isValid()) {
        if (error)
            *error = Database::errorText(q.lastError());
        return 0;
    }
    // The page count: 1 for an empty list, 3 for 120 rows.
    return page;
}

} // namespace fonaro
