/*
 * Shows the progress of an FTP batch in a window that does not block its caller. SetCaption resets
 * the figures and shows the window. SetPrg1 (the file) and SetPrg2 (the batch) store values and
 * repaint the bars at most once every 40 ms. A one-second timer rewrites the size, speed and
 * times, and the percentage in the title. Finish stops the timer and hides the window. A confirmed
 * Cancel, or a close while busy, sets the canceled flag and emits cancelRequested.
 */
#include "fFTPProgress.h"

#include "ui/BivMsgBox.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
const char* const kSpeedHeader = "Speed (KB/second)   Time elapsed   Time remaining";

// "##,##0" and "##,##0.0": group separators, at least one digit before the point.
QString grouped(double v, int decimals) {
    // The English locale fixes the separators whatever the system locale is: 12345.67 with one
    // decimal gives "12,345.7".
    QLocale loc(QLocale::English);
    return loc.toString(v, 'f', decimals);
}
} // namespace

fFTPProgress::fFTPProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fFTPProgress"));
    // With the close button gone, closeEvent below still treats any other close while busy as a
    // Cancel.
    setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint |
                                     Qt::WindowCloseButtonHint));
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText); // names come from the server
        return l;
    };
    lblFrom = label("lblFrom");
    lblTo = label("lblTo");
    lblFile = label("lblFile");
    lblSize = label("lblSize");
    lblSpeed = label("lblSpeed");
    lblSpeed->setText(QLatin1String(kSpeedHeader));
    auto* hint = label("lblHint");
    hint->setText(QStringLiteral("If file transfer does not work, switch passive mode."));
    pBar1 = new QProgressBar(this);
    pBar1->setObjectName(QStringLiteral("pBar1"));
    pBar2 = new QProgressBar(this);
    pBar2->setObjectName(QStringLiteral("pBar2"));
    for (QProgressBar* b : {pBar1, pBar2})
        b->setRange(0, 1000);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("From:"), lblFrom);
    form->addRow(QStringLiteral("To:"), lblTo);
    form->addRow(QStringLiteral("File:"), lblFile);
    form->addRow(QStringLiteral("Size:"), lblSize);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(pBar1);
    top->addWidget(pBar2);
    top->addWidget(lblSpeed);
    top->addWidget(hint);
    top->addWidget(cmdCancel, 0, Qt::AlignRight);
    // The labels size the window, so that the speed line is never cut: it grows when the
    // figures do. It starts at least 380 wide and wide enough for a common speed line, so
    // that it seldom has to.
    top->setSizeConstraint(QLayout::SetMinimumSize);
    const QMargins margins = top->contentsMargins();
    const int common = lblSpeed->fontMetrics().horizontalAdvance(
        QStringLiteral("99,999.9 KBytes/second  00:00:00 elasped  00:00:00 remaining"));
    // The strut makes the minimum width the larger of 380 less the side margins and the width of
    // the sample speed line.
    top->addStrut(qMax(380 - margins.left() - margins.right(), common));
    setWindowTitle(QStringLiteral("Estimating..."));
    cmdCancel->setFocus();
    tmrUpDown.setInterval(1000);
    connect(&tmrUpDown, &QTimer::timeout, this, &fFTPProgress::UpdateFigures);
    m_barTimer.setSingleShot(true);
    connect(&m_barTimer, &QTimer::timeout, this, &fFTPProgress::showBars);
    connect(cmdCancel, &QPushButton::clicked, this, &fFTPProgress::askCancel);
}

void fFTPProgress::askCancel() {
    if (!m_busy)
        return;
    // Goes on only when Ask returns 0, the index of the first button, "&Yes".
    if (BivMsgBox::instance().Ask(QStringLiteral("Stop FTP uploading/downloading commands ?"),
                                  QStringLiteral("Bivantrol"), QStringLiteral("&Yes"), QStringLiteral("&No"),
                                  QString(), this) != 0)
        return;
    if (!m_busy) // the batch ended while the question was open
        return;
    m_canceled = true;
    emit cancelRequested();
}

void fFTPProgress::SetCaption(const QString& caption) {
    m_caption = caption;
    setWindowTitle(caption);
    // Zeroed maxima keep UpdateFigures silent until SetPrg1 and SetPrg2 have both given a maximum.
    m_v1 = m_m1 = m_v2 = m_m2 = 0;
    pBar1->setValue(0);
    pBar2->setValue(0);
    lblFrom->setText(QStringLiteral("Please wait a second. Estimating time."));
    lblTo->clear();
    lblFile->clear();
    lblSize->clear();
    lblSpeed->setText(QLatin1String(kSpeedHeader));
    m_busy = true;
    m_canceled = false;
    // The clock starts here, so the speed counts the whole batch, estimating time included.
    m_started.start();
    tmrUpDown.start();
    if (QWidget* p = parentWidget()) {
        // adjustSize first, so that width() and height() are the laid-out size when the window is
        // centred on its parent.
        adjustSize();
        const QPoint centre = p->mapToGlobal(p->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
}

void fFTPProgress::Finish() {
    m_busy = false;
    tmrUpDown.stop();
    hide();
}

QString fFTPProgress::FormatDuration(double x) {
    // Rounding to the nearest, halves to the even one.
    const auto even = [](double v) { return std::nearbyint(v); };
    // Example: x = 3725.4 gives sec = 5 and y = 62.0067, so min = 2 and h = 1, which shows as
    // "01:02:05".
    const double sec = std::fmod(even(x), 60.0);
    const double y = (x - sec) / 60.0;
    const double min = std::fmod(even(y), 60.0);
    const double h = even((y - min) / 60.0);
    const auto two = [](double v) { return QStringLiteral("%1").arg(qint64(v), 2, 10, QLatin1Char('0')); };
    // A time of day: the hours wrap at a day.
    return two(std::fmod(h, 24.0)) + u':' + two(min) + u':' + two(sec);
}

void fFTPProgress::UpdateFigures() {
    // Both maxima must be known, which also keeps the divisions below away from zero.
    if (m_m1 <= 0 || m_m2 <= 0)
        return;
    // The percentage, speed and time left come from the batch values. Example: 512000 of 1024000
    // bytes after 4 seconds gives p = 50, 125.0 KBytes/second and 4 seconds remaining.
    const double p = std::nearbyint(m_v2 / m_m2 * 100.0);
    // Elapsed time has a floor of 1 ms, so the speed is never a division by zero.
    const double elapsed = qMax(m_started.elapsed() / 1000.0, 0.001);
    const double speed = m_v2 / elapsed;
    // At zero speed the time remaining shows as 00:00:00.
    const double remaining = speed > 0 ? (m_m2 - m_v2) / speed : 0;
    // The size line uses the file values, in whole KBytes.
    lblSize->setText(grouped(m_v1 / 1024.0, 0) + u'/' + grouped(m_m1 / 1024.0, 0) +
                     QStringLiteral(" KBytes"));
    lblSpeed->setText(grouped(speed / 1024.0, 1) + QStringLiteral(" KBytes/second  ") +
                      FormatDuration(elapsed) + QStringLiteral(" elasped  ") + FormatDuration(remaining) +
                      QStringLiteral(" remaining"));
    setWindowTitle(QString::number(qint64(p)) + QStringLiteral(" % ") + m_caption);
}

void fFTPProgress::setBar(double& value, double& maximum, double v, double m) {
    if (m > 0)
        maximum = m;
    if (v >= 0)
        value = v;
}

void fFTPProgress::scheduleBars() {
    constexpr int kBarInterval = 40; // ms
    // The first call, or one made 40 ms or more after the last showing, paints at once. Otherwise
    // one shot is set for the rest of the interval: shown 15 ms ago gives a 25 ms wait. Calls made
    // while it is pending only store their values, which the shot then paints.
    if (!m_barsShown.isValid() || m_barsShown.elapsed() >= kBarInterval)
        showBars();
    else if (!m_barTimer.isActive())
        m_barTimer.start(int(kBarInterval - m_barsShown.elapsed()));
}

void fFTPProgress::showBars() {
    // Stopping the timer keeps a pending shot from painting again right after a direct call.
    m_barTimer.stop();
    m_barsShown.start();
    const auto permille = [](double value, double maximum) {
        // The ratio is clamped to 0 to 1 and scaled to the bars' 0 to 1000 range: 300 of 1200
        // gives 250.
        return maximum > 0 ? int(qBound(0.0, value / maximum, 1.0) * 1000) : 0;
    };
    pBar1->setValue(permille(m_v1, m_m1));
    pBar2->setValue(permille(m_v2, m_m2));
}

void fFTPProgress::SetPrg1(double value, double maximum) {
    setBar(m_v1, m_m1, value, maximum);
    scheduleBars();
}

void fFTPProgress::SetPrg2(double value, double maximum) {
    setBar(m_v2, m_m2, value, maximum);
    scheduleBars();
}

void fFTPProgress::SetLabels(const QString& from, const QString& to, const QString& file) {
    lblFrom->setText(from);
    lblTo->setText(to);
    lblFile->setText(file);
}

void fFTPProgress::closeEvent(QCloseEvent* e) {
    // Closing the window while files move is the same as a confirmed Cancel.
    if (m_busy) {
        m_canceled = true;
        emit cancelRequested();
        // Ignoring the event keeps the window up: it hides only through Finish.
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
