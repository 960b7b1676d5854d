#include "cBivMailEx.h"

#include "cCollect.h"
#include "fCheckMail.h"
#include "mBivMailMain.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

const char kTitle[] = "BivMailEx";

} // namespace

cBivMailEx::cBivMailEx() {
    mBivMailMain::LoadSettings();
    cCollect::WarningHandler = [](const QString& text) {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kTitle), text);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

cBivMailEx::~cBivMailEx() {
    mBivMailMain::MailList().Clear();
    mBivMailMain::SaveSettings();
}

bool cBivMailEx::IsBusy() const {
    return mBivMailMain::MailBusy();
}

void cBivMailEx::SetFont(const QString& sFontName, const QFont&) {
    mBivMailMain::HostFontName() = sFontName;
}

void cBivMailEx::SetParentWnd(QWidget* parent) {
    m_parent = parent;
}

bool cBivMailEx::ask(const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kTitle), text, QMessageBox::NoButton,
                    m_parent);
    QPushButton* yes = box.addButton(tr("&Yes"), QMessageBox::YesRole);
    box.addButton(tr("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

void cBivMailEx::Configure() {
    mBivMailMain::MailBusy() = true;
    // The configuration window reads and writes the same accounts and options; until
    // it exists, they are edited in the settings file.
    mBivMailMain::MailBusy() = false;
}

void cBivMailEx::CheckMail() {
    mBivMailMain::MailBusy() = true;
    if (mBivMailMain::Pop3Accounts().isEmpty() &&
        ask(tr("You have no POP3 mail account. Config POP3 mail account now ?")))
        Configure();
    mBivMailMain::MailBusy() = true;
    if (mBivMailMain::Pop3Accounts().isEmpty()) {
        mBivMailMain::MailBusy() = false;
        return;
    }
    const MailSettings& s = mBivMailMain::Settings();
    MailCheckOptions options;
    options.HeadOnly = s.HeadOnly;
    options.WaitTime = s.Pop3WaitTime;
    options.CaCertificates = s.CaCertificates();
    {
        fCheckMail check(mBivMailMain::MailList(), mBivMailMain::Pop3Accounts(), options, m_parent);
        check.Initialize();
        check.exec();
        if (!check.HasNewMail()) {
            QMessageBox box(QMessageBox::Information, QString::fromLatin1(kTitle),
                            tr("You have no mail not read."), QMessageBox::Ok, m_parent);
            box.exec();
        }
    }
    mBivMailMain::SaveSettings();
    mBivMailMain::MailBusy() = false;
}

void cBivMailEx::ViewMail() {
    mBivMailMain::MailBusy() = true;
    if (mBivMailMain::MailList().IsEmpty() && ask(tr("You have no mails. Check POP3 mail server now ?")))
        CheckMail();
    mBivMailMain::MailBusy() = false;
}
