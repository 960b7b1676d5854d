#pragma once
// The settings window: the options of checking (head only or whole messages, the
// wait time, the notification sound, the mail program) and the POP3 accounts. It
// edits copies; OK takes them over and saves them, Cancel drops them.
#include "cMailSettings.h"
#include "cPop3Account.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

class fConfig : public QDialog {
    Q_OBJECT
public:
    explicit fConfig(QWidget* parent = nullptr);

    // True when the window was closed without OK.
    bool Canceled() const { return m_canceled; }

    int exec() override;
    void reject() override;

private:
    void loadFields();
    void showAccount(int row);
    void storeAccount(int row);
    void setAccountFieldsEnabled(bool on);
    void onSelect();
    void onNew();
    void onDelete();
    void onOk();
    void onCancel();
    void onHelp();
    void onSelectWave();
    void onTestWave();
    void onSelectClient();

    QList<cPop3Account> m_accounts;
    MailSettings m_settings;
    int m_current = -1; // row shown in the fields
    bool m_canceled = false;
    bool m_filling = false;

    QTabWidget* tabConfig;
    QRadioButton* optHeadOnly;
    QRadioButton* optHeadBody;
    QLineEdit* txtWaitTime;
    QLineEdit* txtSoundFile;
    QPushButton* cmdSelectWave;
    QPushButton* cmdTestWave;
    QLineEdit* txtMailClient;
    QPushButton* cmdSelectClient;
    QListWidget* lstAccounts;
    QLineEdit* txtName;
    QLineEdit* txtServer;
    QLineEdit* txtUser;
    QLineEdit* txtPassword;
    QLineEdit* txtPort;
    QComboBox* cboSecurity;
    QCheckBox* chkSavePassword;
    QPushButton* cmdNew;
    QPushButton* cmdDelete;
};
