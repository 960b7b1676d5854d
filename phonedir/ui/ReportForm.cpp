/*
 * Keeps one high-resolution printer per report and opens a print preview on it. The preview's
 * pages are painted by Report::paint from the stored statement and title, dated with today's date.
 */
#include "ReportForm.h"

#include "Report.h"
#include "Widgets.h"

#include <QPrintPreviewDialog>

namespace fonaro {

ReportForm::ReportForm(const QString& name, const QString& caption, const QString& title)
    : m_caption(caption), m_title(title), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    setObjectName(name);
    Report::setupPage(m_printer.get());
    m_printer->setDocName(title);
}

ReportForm::~ReportForm() = default;

void ReportForm::preview(QWidget* parent) {
    // Each preview applies the page setup again before the dialog opens.
    Report::setupPage(m_printer.get());
    QString error;
    QPrintPreviewDialog dlg(m_printer.get(), parent);
    dlg.setObjectName("QRPreview");
    dlg.setWindowTitle(m_caption);
    dlg.resize(820, 720);
    // paintRequested can fire more than once while the preview is open, so m_pages and error hold
    // the values of the last paint. The error is shown only after the dialog closes.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this, &error](QPrinter* printer) {
        m_pages = Report::paint(printer, m_title, m_source, QDate::currentDate(), &error);
    });
    dlg.exec();
    if (!error.isEmpty())
        showMessage(parent, error);
}

} // namespace fonaro
