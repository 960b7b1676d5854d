#pragma once
// A printed list (the whole list, or the rows of a tab or a search) shown in a print
// preview, from which it is printed.
#include "FonaroDb.h"

#include <QObject>
#include <QPrinter>
#include <memory>

class QWidget;

namespace fonaro {

class ReportForm : public QObject {
    Q_OBJECT
public:
    ReportForm(const QString& name, const QString& caption, const QString& title);
    ~ReportForm() override;

    QString caption() const { return m_caption; }
    QString title() const { return m_title; }
    void setTitle(const QString& t) { m_title = t; }
    const Statement& source() const { return m_source; }
    void setSource(const Statement& st) { m_source = st; }
    // The printer the preview prints to (its settings persist for the run).
    QPrinter* printer() { return m_printer.get(); }
    // Opens the print preview; returns when it is closed.
    void preview(QWidget* parent);
    // Pages painted by the last preview.
    int lastPageCount() const { return m_pages; }

private:
    QString m_caption, m_title;
    Statement m_source;
    std::unique_ptr<QPrinter> m_printer;
    int m_pages = 0;
};

} // namespace fonaro
