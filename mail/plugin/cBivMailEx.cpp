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
    mBivMailMain::CloseWindows();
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

namespace {

// Shows a window of the plug-in modally over the host's window. The window is owned
// here, not by the host's window, and is deleted once, whatever happened meanwhile.
template <class W> int execOwned(W* w, QWidget* owner) {
    QPointer<W> guard(w);
    mBivMailMain::SetOwner(w, owner);
    const int r = w->exec();
    delete guard.data();
    return r;
}

} // namespace

bool cBivMailEx::ask(const QString& text, bool* yes) {
    QPointer<cBivMailEx> self(this);
    auto* box = new QMessageBox(QMessageBox::Question, mBivMailMain::Title(), text);
    box->setTextFormat(Qt::PlainText);
    QPushButton* yesButton = box->addButton(tr("&Yes"), QMessageBox::YesRole);
    box->addButton(tr("&No"), QMessageBox::NoRole);
    box->setDefaultButton(yesButton);
    mBivMailMain::TrackWindow(box);
    bool answer = false;
    connect(box, &QMessageBox::buttonClicked, box,
            [&answer, yesButton](QAbstractButton* b) { answer = b == yesButton; });
    execOwned(box, m_parent.data());
    *yes = answer;
    return self;
}

bool cBivMailEx::tell(QMessageBox::Icon icon, const QString& text) {
    QPointer<cBivMailEx> self(this);
    auto* box = new QMessageBox(icon, mBivMailMain::Title(), text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    mBivMailMain::TrackWindow(box);
    execOwned(box, m_parent.data());
    return self;
}

bool cBivMailEx::showSettingsNotice() {
    const QString notice = mBivMailMain::TakeSettingsNotice();
    return notice.isEmpty() || tell(QMessageBox::Warning, notice);
}

bool cBivMailEx::configure() {
    QPointer<cBivMailEx> self(this);
    execOwned(new fConfig, m_parent.data());
    return self;
}

bool cBivMailEx::showList() {
    QPointer<cBivMailEx> self(this);
    execOwned(new fListMail, m_parent.data());
    return self;
}

void cBivMailEx::Configure() {
    BusyScope busy;
    if (showSettingsNotice())
        configure();
}

void cBivMailEx::CheckMail() {
    BusyScope busy;
    if (!showSettingsNotice())
        return;
    if (mBivMailMain::Pop3Accounts().isEmpty()) {
        bool yes = false;
        if (!ask(tr("You have no POP3 mail account. Config POP3 mail account now ?"), &yes))
            return;
        if (yes && !configure())
            return;
    }
    if (mBivMailMain::Pop3Accounts().isEmpty())
        return;
    QPointer<cBivMailEx> self(this);
    const mBivMailMain::CheckResult result = mBivMailMain::RunCheckWindow(m_parent.data());
    if (!self)
        return; // the plug-in went while the check ran; it saved what was found
    // A password typed in the connection dialog (with its save flag) is kept at once.
    mBivMailMain::SaveSettings();
    if (result.NewMail) {
        mBivMailMain::PlayNotification(mBivMailMain::Settings().SoundFile);
        showList();
    } else if (!result.Failed) {
        // A mailbox that could not be checked said why; nobody claims it holds no mail.
        tell(QMessageBox::Information, tr("You have no mail not read."));
    }
}

void cBivMailEx::ViewMail() {
    {
        BusyScope busy;
        if (!showSettingsNotice())
            return;
        if (!mBivMailMain::MailList().IsEmpty()) {
            showList();
            return;
        }
        bool yes = false;
        if (!ask(tr("You have no mails. Check POP3 mail server now ?"), &yes) || !yes)
            return;
    }
    CheckMail();
}
