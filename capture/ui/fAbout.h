#pragma once
// The about box: version, title, the home page and the mail address.
#include <QDialog>

class QLabel;
class QPushButton;

class fAbout : public QDialog {
    Q_OBJECT
public:
    explicit fAbout(QWidget* parent = nullptr);

    static QString HomePage();
    static QString MailAddress();
    // "Version major.minor.0.revision" of the program.
    static QString VersionText();

    QLabel* lblVersion = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblHome = nullptr;
    QLabel* lblMail = nullptr;
    QPushButton* cmdOK = nullptr;
};
