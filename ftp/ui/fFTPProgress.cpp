#include "fFTPProgress.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

fFTPProgress::fFTPProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fFTPProgress"));
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText); // names come from the server
        return l;
    };
    lblFrom = label("lblFrom");
    lblTo = label("lblTo");
    lblFile = label("lblFile");
    pBar1 = new QProgressBar(this);
    pBar1->setObjectName(QStringLiteral("pBar1"));
    pBar2 = new QProgressBar(this);
    pBar2->setObjectName(QStringLiteral("pBar2"));
    for (QProgressBar* b : {pBar1, pBar2})
        b->setRange(0, 1000);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("From:"), lblFrom);
    form->addRow(QStringLiteral("To:"), lblTo);
    form->addRow(QStringLiteral("File:"), lblFile);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(pBar1);
    top->addWidget(pBar2);
    top->addWidget(cmdCancel, 0, Qt::AlignRight);
    setMinimumWidth(380);
    connect(cmdCancel, &QPushButton::clicked, this, &fFTPProgress::cancelRequested);
}

void fFTPProgress::Start(const QString& caption) {
    setWindowTitle(caption);
    m_v1 = m_m1 = m_v2 = m_m2 = 0;
    pBar1->setValue(0);
    pBar2->setValue(0);
    lblFrom->clear();
    lblTo->clear();
    lblFile->clear();
    m_busy = true;
    show();
    raise();
}

void fFTPProgress::Finish() {
    m_busy = false;
    hide();
}

void fFTPProgress::setBar(QProgressBar* bar, double& value, double& maximum, double v, double m) {
    if (m > 0)
        maximum = m;
    if (v >= 0)
        value = v;
    bar->setValue(maximum > 0 ? int(qBound(0.0, value / maximum, 1.0) * 1000) : 0);
}

void fFTPProgress::SetPrg1(double value, double maximum) {
    setBar(pBar1, m_v1, m_m1, value, maximum);
}

void fFTPProgress::SetPrg2(double value, double maximum) {
    setBar(pBar2, m_v2, m_m2, value, maximum);
}

void fFTPProgress::SetLabels(const QString& from, const QString& to, const QString& file) {
    lblFrom->setText(from);
    lblTo->setText(to);
    lblFile->setText(file);
}

void fFTPProgress::closeEvent(QCloseEvent* e) {
    // Closing the window while files move is the same as Cancel.
    if (m_busy) {
        emit cancelRequested();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
