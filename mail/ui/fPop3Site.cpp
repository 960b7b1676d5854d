/*
 * A dialog that edits a copy of the server, user name and password held in its public members.
 * prepare copies the members into the fields each time the dialog is shown through exec or open.
 * onOk trims the server and user name and writes all fields back before accepting, while every
 * rejection sets Canceled. OK stays enabled only while all three fields hold text.
 */
#include "fPop3Site.h"

#include "mBivMailMain.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

fPop3Site::fPop3Site(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fPop3Site"));
    mBivMailMain::TrackWindow(this);
    setWindowTitle(tr("POP3 Server Connection"));
    txtServer = new QLineEdit(this);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtUser = new QLineEdit(this);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    chkSavePassword = new QCheckBox(tr("Save password"), this);
    chkSavePassword->setObjectName(QStringLiteral("chkSavePassword"));

    auto* form = new QFormLayout;
    form->addRow(tr("Connect to"), txtServer);
    form->addRow(tr("User name"), txtUser);
    form->addRow(tr("Password"), txtPassword);
    form->addRow(QString(), chkSavePassword);

    cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    // Being the default button, OK is pressed by Enter wherever focus is, as long as it is
    // enabled.
    cmdOk->setDefault(true);
    auto* cmdCancel = new QPushButton(tr("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* cmdHelp = new QPushButton(tr("&Help"), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    for (QLineEdit* e : {txtServer, txtUser, txtPassword}) {
        connect(e, &QLineEdit::textChanged, this, &fPop3Site::updateOk);
        // Enter in any field presses OK while it is enabled.
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (cmdOk->isEnabled())
                onOk();
        });
    }
    connect(cmdOk, &QPushButton::clicked, this, &fPop3Site::onOk);
    connect(cmdCancel, &QPushButton::clicked, this, &fPop3Site::onCancel);
    connect(cmdHelp, &QPushButton::clicked, this, &fPop3Site::onHelp);
}

int fPop3Site::exec() {
    prepare();
    return QDialog::exec();
}

void fPop3Site::open() {
    prepare();
    QDialog::open();
}

void fPop3Site::prepare() {
    // Canceled is reset on every showing, so a dialog that is reused does not report an earlier
    // cancel.
    Canceled = false;
    txtServer->setText(Server);
    txtUser->setText(User);
    txtPassword->setText(Password);
    chkSavePassword->setChecked(SavePassword);
    updateOk();
    // Focus starts on the user name field.
    txtUser->setFocus();
    mBivMailMain::PrepareWindow(this);
}

void fPop3Site::updateOk() {
    cmdOk->setEnabled(!txtServer->text().isEmpty() && !txtUser->text().isEmpty() &&
                      !txtPassword->text().isEmpty());
}

void fPop3Site::onOk() {
    Server = txtServer->text().trimmed();
    User = txtUser->text().trimmed();
    // The password is taken untrimmed, so leading and trailing spaces stay part of it.
    Password = txtPassword->text();
    SavePassword = chkSavePassword->isChecked();
    accept();
}

void fPop3Site::onCancel() {
    reject();
}

// The Cancel button, Escape and closing the window all come through here, so each of them sets
// Canceled.
void fPop3Site::reject() {
    Canceled = true;
    QDialog::reject();
}

void fPop3Site::onHelp() {
    // Not waited for: the dialog may be closed (and deleted) while the help is up.
    auto* box = new QMessageBox(
        QMessageBox::Information, windowTitle(),
        tr("If all of them are correct but do not work, TRY IT LATER since POP3 server is so busy.") + "\r\n",
        QMessageBox::Ok, this);
    // The box deletes itself once closed, since nothing keeps a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
