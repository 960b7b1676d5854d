/*
 * Shows the progress of a run in a separate dialog window: folder and file labels, a bar, a size
 * line, a summary and a Cancel button. SetPrg1 keeps the value and maximum as doubles and maps
 * them onto a bar of 0 to 10000 steps. It updates the size line and the percentage in the title
 * only when the rounded percent changes. Cancel and Escape both go through cancel(), which sets
 * the flag that Canceled() reports, hides the window and emits Cancelled; closing from the title
 * bar is ignored.
 */
#include "fArcProgress.h"

#include "mArcMain.h"

#include "icons/mmFormStyle.h"
#include "shell/mmWinDefs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The bar works in whole steps; values are kept exactly and shown on this scale.
constexpr int kBarSteps = 10000;
} // namespace

QString KBytesText(double amount) {
    // Rounds to whole kilobytes: 5000 bytes gives 4.88, rounded to 5 and shown as "5"; 400 bytes
    // gives 0.39, rounded to 0, so the text is empty.
    const double k = std::nearbyint(amount / 1024.0);
    if (k == 0)
        return {};
    return QLocale().toString(static_cast<qlonglong>(k));
}

fArcProgress::fArcProgress(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("fArcProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    auto* cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    pBar1 = new QProgressBar(this);
    pBar1->setObjectName(QStringLiteral("pBar1"));
    pBar1->setRange(0, kBarSteps);
    pBar1->setValue(0);
    pBar1->setTextVisible(false);
    Frame1 = new QGroupBox(QString(), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto mk = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    lblDir = mk("lblDir");
    lblFile = mk("lblFile");
    lblSize = mk("lblSize");
    lblSummary = mk("lblSummary");
    // A summary longer than the window goes on over more lines rather than being cut.
    lblSummary->setWordWrap(true);
    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(new QLabel(QStringLiteral("Folder:"), Frame1), 0, 0);
    grid->addWidget(lblDir, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("File:"), Frame1), 1, 0);
    grid->addWidget(lblFile, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Frame1);
    lay->addWidget(pBar1);
    lay->addWidget(lblSize);
    lay->addWidget(lblSummary);
    lay->addWidget(cmdCancel, 0, Qt::AlignHCenter);
    setMinimumWidth(380);
    connect(cmdCancel, &QPushButton::clicked, this, &fArcProgress::cancel);
    cmdCancel->setFocus();
    mmWinDefs::ApplyFontToControls(this, mArcMain::Arc().ArcFontName);
    adjustSize();
    mmFormStyle::CenterForm(this);
}

void fArcProgress::SetCaption(const QString& text) {
    // Kept apart so that SetPrg1 can rebuild the title with a fresh percentage in front of it each
    // time.
    m_caption = text;
    setWindowTitle(text);
}

void fArcProgress::Summary(const QString& text) {
    // An empty text leaves the previous summary shown; any other text is shown lower-cased.
    if (!text.isEmpty())
        lblSummary->setText(text.toLower());
}

void fArcProgress::SetPrg1(double value, double maximum) {
    // The value first, then the maximum; either is refused when it would leave the
    // value beyond the maximum, as the bar refuses it.
    if (value >= 0 && value <= m_max)
        m_value = value;
    // The value was checked against the old maximum. From value 0 and maximum 100, SetPrg1(150,
    // 200) keeps value 0 and only raises the maximum to 200, while SetPrg1(50, 200) gives value
    // 50, maximum 200, bar 2500 of 10000 and 25 %.
    if (maximum > 0 && maximum >= m_value)
        m_max = maximum;
    pBar1->setValue(m_max > 0 ? static_cast<int>(m_value / m_max * kBarSteps) : 0);
    // m_lastPercent starts at 0, so until the rounded percent first moves off 0 neither the size
    // line nor the title is touched.
    if (m_max != 0) {
        const int percent = static_cast<int>(std::nearbyint(m_value / m_max * 100.0));
        if (percent != m_lastPercent) {
            lblSize->setText(KBytesText(m_value) + QLatin1Char('/') + KBytesText(m_max) +
                             QStringLiteral(" KBytes processed"));
            setWindowTitle(QString::number(percent) + QStringLiteral(" % ") + m_caption);
            m_lastPercent = percent;
        }
    }
    mmWinDefs::RepaintWindow(this);
}

void fArcProgress::cancel() {
    // No member resets the flag, so a caller polling Canceled() still sees the cancel after the
    // signal has gone out.
    m_canceled = true;
    hide();
    emit Cancelled();
}

void fArcProgress::closeEvent(QCloseEvent* e) {
    // Only the Cancel button closes it while a run goes on.
    e->ignore();
}

void fArcProgress::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(e);
}
