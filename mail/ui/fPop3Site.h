#pragma once
// The connection dialog: asks for server, user name and password when an account
// lacks them or a check failed. Members are written before showing and read after.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class fPop3Site : public QDialog {
    Q_OBJECT
public:
    explicit fPop3Site(QWidget* parent = nullptr);

    QString Server;
    QString User;
    QString Password;
    bool SavePassword = false;
    bool Canceled = false;

    int exec() override;
    // Shows the dialog over its parent without waiting; finished() tells the answer.
    void open() override;
    void reject() override;

private:
    void prepare();
    void updateOk();
    void onOk();
    void onCancel();
    void onHelp();

    QLineEdit* txtServer;
    QLineEdit* txtUser;
    QLineEdit* txtPassword;
    QCheckBox* chkSavePassword;
    QPushButton* cmdOk;
};
