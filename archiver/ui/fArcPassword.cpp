/*
 * Asks for one password in a modal dialog with a masked text box, an optional prompt line above
 * it, and OK and Cancel buttons. OK stays disabled while the box is empty; when pressed, it stores
 * the text and clears the cancelled flag before accepting. Cancel, Escape and any other reject set
 * the flag. AskArcPassword builds the dialog, runs it, copies the password out only when one was
 * given, and deletes the dialog itself.
 */
#include "fArcPassword.h"

#include <QPointer>

#include "mArcMain.h"

#include "icons/mmFormStyle.h"
#include "shell/mmWinDefs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

fArcPassword::fArcPassword(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fArcPassword"));
    setWindowTitle(QStringLiteral("Password"));
    // The title bar carries no system buttons of its own, so the dialog is left through OK, Cancel
    // or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setVisible(false);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdOK = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setEnabled(false);
    auto* cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->addWidget(lblPrompt);
    col->addWidget(txtPassword);
    top->addLayout(col, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addLayout(buttons);
    setMinimumWidth(320);

    connect(txtPassword, &QLineEdit::textChanged, this,
            [this](const QString& t) { cmdOK->setEnabled(!t.isEmpty()); });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        if (txtPassword->text().isEmpty())
            return;
        m_password = txtPassword->text();
        m_cancelled = false;
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        m_cancelled = true;
        reject();
    });
    mmWinDefs::ApplyFontToControls(this, mArcMain::Arc().ArcFontName);
}

fArcPassword::~fArcPassword() {
    // The typed text does not outlive the dialog in its widgets.
    txtPassword->clear();
}

void fArcPassword::SetPrompt(const QString& text) {
    lblPrompt->setText(text);
    lblPrompt->setVisible(!text.isEmpty());
}

void fArcPassword::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    txtPassword->setFocus();
}

// Escape and any other reject from the window system come here as well as Cancel, so every way out
// without OK marks the dialog cancelled.
void fArcPassword::reject() {
    m_cancelled = true;
    QDialog::reject();
}

bool AskArcPassword(QString* password, const QString& prompt, QWidget* parent) {
    // QPointer turns null if the dialog is destroyed while exec runs, for instance together with
    // its parent, so the checks and the delete below do not touch a freed object.
    QPointer<fArcPassword> dlg = new fArcPassword(parent);
    dlg->SetPrompt(prompt);
    mmFormStyle::CenterForm(dlg);
    dlg->exec();
    // Gone with its window: no password.
    const bool given = dlg && !dlg->Cancelled() && !dlg->Password().isEmpty();
    if (given)
        *password = dlg->Password();
    delete dlg;
    return given;
}
