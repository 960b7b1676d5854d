#pragma once
// The progress window of the ZIP writer: a bar, the folder and file being worked
// on, the amount processed and a summary line; Cancel stops the run.
#include <QWidget>

class QGroupBox;
class QLabel;
class QProgressBar;

class fArcProgress : public QWidget {
    Q_OBJECT
public:
    explicit fArcProgress(QWidget* parent = nullptr);

    void SetCaption(const QString& text);
    void Summary(const QString& text);
    void SetPrg1(double value, double maximum);
    bool Canceled() const { return m_canceled; }
    double Value() const { return m_value; }
    double Maximum() const { return m_max; }

signals:
    // The user pressed Cancel (or Escape).
    void Cancelled();

public:
    QGroupBox* Frame1;
    QLabel* lblDir;
    QLabel* lblFile;
    QLabel* lblSize;
    QLabel* lblSummary;

protected:
    void closeEvent(class QCloseEvent* e) override;
    void keyPressEvent(class QKeyEvent* e) override;

private:
    void cancel();
    QProgressBar* pBar1;
    QString m_caption;
    double m_value = 0;
    double m_max = 100;
    int m_lastPercent = 0;
    bool m_canceled = false;
};

// "#,###" of amount / 1024: grouped digits, nothing when it rounds to zero.
QString KBytesText(double amount);
