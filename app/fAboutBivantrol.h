#pragma once
// The about window, which is also the splash window shown while the program starts.
#include <QDialog>

class LinkLabel;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class fAboutBivantrol : public QDialog {
    Q_OBJECT
public:
    // A window without parent is shown as the splash (not in the task bar).
    explicit fAboutBivantrol(QWidget* parent = nullptr);

    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    LinkLabel* lblHomeLink = nullptr;
    LinkLabel* lblContact = nullptr;
    QPlainTextEdit* txtFeatures = nullptr;
    QPushButton* cmdOK = nullptr;

    static QString FeaturesText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_loaded = false;
};
