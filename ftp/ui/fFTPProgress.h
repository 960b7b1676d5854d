#pragma once
// The transfer progress window: where from, where to, the file, a bar for the file and
// one for the whole batch, the speed and the time left, and "Cancel", which asks and
// then ends the transfer under way.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

class fFTPProgress : public QDialog {
    Q_OBJECT
public:
    explicit fFTPProgress(QWidget* parent = nullptr);
    // Starts showing a batch under the given caption.
    void SetCaption(const QString& caption);
    // A negative value or a maximum not above 0 leaves that part as it was.
    void SetPrg1(double value, double maximum);
    void SetPrg2(double value, double maximum);
    void SetLabels(const QString& from, const QString& to, const QString& file);
    bool Busy() const { return m_busy; }
    bool Canceled() const { return m_canceled; }
    void SetCanceled(bool on) { m_canceled = on; }
    void Finish();
    // Size, speed, times and the caption's percentage from the bars (once a second).
    void UpdateFigures();
    // Seconds as "HH:MM:SS".
    static QString FormatDuration(double seconds);

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    static void setBar(double& value, double& maximum, double v, double m);
    // Shows both bars' values: at once when they were last shown a while ago, else a moment
    // later (a bar repaints the window each time it moves, which for a batch of small files
    // would cost more than the files).
    void scheduleBars();
    void showBars();
    void askCancel();
    QLabel *lblFrom, *lblTo, *lblFile, *lblSize, *lblSpeed;
    QProgressBar *pBar1, *pBar2;
    QPushButton* cmdCancel;
    QTimer tmrUpDown;
    QTimer m_barTimer;
    QElapsedTimer m_barsShown;
    QElapsedTimer m_started;
    QString m_caption;
    double m_v1 = 0, m_m1 = 0, m_v2 = 0, m_m2 = 0;
    bool m_busy = false;
    bool m_canceled = false;
};
