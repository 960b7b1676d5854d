#pragma once
// The quick-connect dialog: host, account, folder, mode, port and wait time for one
// connection, written into the shared connection settings on "&Connect".
#include "FTPSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class fFTPQuick : public QDialog {
    Q_OBJECT
public:
    explicit fFTPQuick(FTPSettings& settings, QWidget* parent = nullptr);
    bool Canceled = false;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void load();
    void fieldChanged();
    void anonymousToggled(bool on);
    void userLeft();
    void connectClicked();

    FTPSettings& m_s;
    QLineEdit *txtHost, *txtUser, *txtPassword, *txtFolder, *txtPort, *txtWait, *txtKeyFile;
    QCheckBox *chkAnonymous, *chkPassive;
    QComboBox* cmbProtocol;
    QPushButton *cmdConnect, *cmdCancel;
};

// The "Anonymous" box of both dialogs: ticking fills in the anonymous account with its
// password in clear; unticking clears it and masks the password again.
void ApplyAnonymous(bool on, QLineEdit* user, QLineEdit* password);

// The protocol choice of both dialogs: a port left at the old protocol's usual value
// follows to the new one's, the key file is asked for SFTP only, and what only FTP uses
// (anonymous logon, passive mode) is not offered for SFTP.
void WireProtocolChoice(QComboBox* protocol, QLineEdit* port, QLineEdit* keyFile,
                        const QList<QWidget*>& ftpOnly);
void SyncProtocolChoice(QComboBox* protocol, QLineEdit* keyFile, const QList<QWidget*>& ftpOnly);
bool IsSftpChoice(const QComboBox* protocol);
