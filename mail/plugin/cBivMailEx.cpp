#include "cBivMailEx.h"

#include "cCollect.h"
#include "fConfig.h"
#include "fListMail.h"
#include "mBivMailMain.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Keeps the busy mark for the length of a call, whatever way it ends.
class BusyScope {
public:
    BusyScope() { mBivMailMain::MailBusy() = true; }
    ~BusyScope() { mBivMailMain::MailBusy() = false; }
};

// The windows that are up are closed when the plug-in goes away; the guard keeps a
// second teardown from running while the first one is.
bool g_unloading = false;

void saveState() {
    mBivMailMain::MailList().Clear();
    mBivMailMain::SaveSettings();
}

// At the program's end the plug-in object may outlive the common library's own
// state (the loader destroys it last), so the accounts are saved while the
// application object goes away, when everything still stands.
bool g_savedAtExit = false;
void saveAtExit() {
    saveState();
    g_savedAtExit = true;
}

} // namespace

cBivMailEx::cBivMailEx() {
    mBivMailMain::LoadSettings();
    qAddPostRoutine(saveAtExit);
    cCollect::WarningHandler = [](const QString& text) {
        QMessageBox box(QMessageBox::Warning, mBivMailMain::Title(), text);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

cBivMailEx::~cBivMailEx() {
    qRemovePostRoutine(saveAtExit);
    if (!g_savedAtExit)
        saveState();
    if (g_unloading)
        return;
    g_unloading = true;
    for (QWidget* w : {m_list.data(), m_config.data()})
        if (w)
            w->close();
    g_unloading = false;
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
    QMessageBox box(QMessageBox::Question, mBivMailMain::Title(), text, QMessageBox::NoButton, m_parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(tr("&Yes"), QMessageBox::YesRole);
    box.addButton(tr("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

void cBivMailEx::Configure() {
    BusyScope busy;
    fConfig config(m_parent);
    m_config = &config;
    config.exec();
}

void cBivMailEx::CheckMail() {
    BusyScope busy;
    if (mBivMailMain::Pop3Accounts().isEmpty() &&
        ask(tr("You have no POP3 mail account. Config POP3 mail account now ?"))) {
        fConfig config(m_parent);
        m_config = &config;
        config.exec();
    }
    if (mBivMailMain::Pop3Accounts().isEmpty())
        return;
    const bool newMail = mBivMailMain::RunCheckWindow(m_parent);
    // A password typed in the connection dialog (with its save flag) is kept at once.
    mBivMailMain::SaveSettings();
    if (newMail) {
        mBivMailMain::PlayNotification(mBivMailMain::Settings().SoundFile);
        showList();
    } else {
        QMessageBox box(QMessageBox::Information, mBivMailMain::Title(), tr("You have no mail not read."),
                        QMessageBox::Ok, m_parent);
        box.exec();
    }
}

void cBivMailEx::ViewMail() {
    {
        BusyScope busy;
        if (!mBivMailMain::MailList().IsEmpty()) {
            showList();
            return;
        }
        if (!ask(tr("You have no mails. Check POP3 mail server now ?")))
            return;
    }
    CheckMail();
}

void cBivMailEx::showList() {
    fListMail list(m_parent);
    m_list = &list;
    list.exec();
}
