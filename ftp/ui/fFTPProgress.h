#pragma once
// The transfer progress window: where from, where to, the file, a bar for the file and
// one for the whole batch, and "Cancel", which ends the transfer under way.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class fFTPProgress : public QDialog {
    Q_OBJECT
public:
    explicit fFTPProgress(QWidget* parent = nullptr);
    void Start(const QString& caption);
    // A negative value or a maximum not above 0 leaves that part as it was.
    void SetPrg1(double value, double maximum);
    void SetPrg2(double value, double maximum);
    void SetLabels(const QString& from, const QString& to, const QString& file);
    bool Busy() const { return m_busy; }
    void Finish();

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    static void setBar(QProgressBar* bar, double& value, double& maximum, double v, double m);
    QLabel *lblFrom, *lblTo, *lblFile;
    QProgressBar *pBar1, *pBar2;
    QPushButton* cmdCancel;
    double m_v1 = 0, m_m1 = 0, m_v2 = 0, m_m2 = 0;
    bool m_busy = false;
};
