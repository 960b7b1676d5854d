/*
 * Connects the archiver's core to windows. Every message box is built on the heap and parented to
 * the active modal widget, or else the active window, and is held through a QPointer so that a box
 * destroyed along with its parent is detected after exec. cZipWindows implements the ZIP writer's
 * interface with one progress window per run: Begin creates it, End destroys it, and the other
 * calls do nothing once it is gone. InstallHooks registers these helpers with mArcMain and
 * biv::arc. The remaining functions open the packing, extraction, settings and browser windows.
 * OpenArchiveWindow brings an already open browser to the front before it creates a new one with
 * its own session.
 */
#include "mArcUi.h"

#include "fArcMain.h"
#include "fArcPack.h"
#include "fArcPassword.h"
#include "fArcProgress.h"
#include "fArcUnPack.h"
#include "fConfig.h"
#include "mArcMain.h"
#include "mZip.h"

#include "archive/ArcLibrary.h"
#include "icons/mmFormStyle.h"
#include "paths/mmFile.h"

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace mArcUi {

namespace {

QWidget* activeParent() {
    // The modal widget takes precedence, so a box asked for while a dialog is open is parented to
    // that dialog rather than to the window behind it.
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                             : QApplication::activeWindow();
}

void showMessage(const QString& text, const QString& title, mArcMain::MsgIcon icon) {
    // On the heap: when its window goes while it is open, the box goes with it, not twice.
    QPointer<QMessageBox> box = new QMessageBox(
        icon == mArcMain::MsgIcon::Warning ? QMessageBox::Warning : QMessageBox::Information, title,
        QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")), QMessageBox::Ok, activeParent());
    // Texts may carry entry names from archives: never markup.
    box->setTextFormat(Qt::PlainText);
    // The QPointer becomes null if the parent window is destroyed during exec; deleting a null
    // pointer then does nothing.
    box->exec();
    delete box;
}

int askOverwrite(const QString& path) {
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Confirm File Replace"),
        QStringLiteral("This folder already contains a file named ") + QuoteSingle(GetNamePart(path)) +
            QStringLiteral(".\n\nWould you like to replace the existing file?"),
        QMessageBox::NoButton, activeParent());
    box->setTextFormat(Qt::PlainText);
    QPushButton* yes = box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* all = box->addButton(QStringLiteral("Yes to &All"), QMessageBox::YesRole);
    QPushButton* no = box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box->addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    box->exec();
    // A box gone with its window is a cancel.
    const QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
    // Answer codes: 0 Yes, 1 Yes to All, 2 No, 3 Cancel. Escape, closing the box, or the box
    // vanishing with its window gives no matching button and so falls through to 3.
    const int answer = clicked == yes ? 0 : clicked == all ? 1 : clicked == no ? 2 : 3;
    delete box;
    return answer;
}

// The ZIP writer's window: one progress window per run.
class cZipWindows : public mZip::ZipUi {
public:
    void Begin(const QString& caption, const QString& summary, double maximum) override {
        // A window left by an earlier run that never reached End is removed before the new one is
        // made.
        delete m_win;
        m_win = new fArcProgress(activeParent());
        // Closing the window by hand hides it but does not delete it, so it is deleted only by
        // Begin, End or its parent; in the last case m_win turns null.
        m_win->setAttribute(Qt::WA_DeleteOnClose, false);
        m_win->SetCaption(caption);
        m_win->Summary(summary);
        m_win->show();
        mmFormStyle::BringToTop(m_win);
        m_win->SetPrg1(0, maximum);
    }
    void Progress(double value, double maximum) override {
        if (m_win)
            m_win->SetPrg1(value, maximum);
    }
    void Working(const QString& frame, const QString& dir, const QString& file) override {
        if (!m_win)
            return;
        m_win->Frame1->setTitle(frame);
        m_win->lblDir->setText(dir);
        m_win->lblFile->setText(file);
    }
    void Summary(const QString& text) override {
        if (m_win)
            m_win->Summary(text);
    }
    // With no window there is nothing to cancel from, so the run goes on.
    bool Canceled() override { return m_win && m_win->Canceled(); }
    void End() override {
        delete m_win;
        m_win = nullptr;
    }
    // The password question uses the default prompt and is parented to the progress window, or to
    // no window when none exists.
    bool AskPassword(QString* password) override { return AskArcPassword(password, {}, m_win); }
    bool AskComment(QString* comment) override {
        bool ok = false;
        const QString text =
            QInputDialog::getText(m_win, QStringLiteral("Comment"), QStringLiteral("Enter the comment"),
                                  QLineEdit::Normal, QString(), &ok);
        // An empty comment is treated like Cancel: false is returned and *comment is left
        // unchanged.
        if (!ok || text.isEmpty())
            return false;
        *comment = text;
        return true;
    }

private:
    QPointer<fArcProgress> m_win;
};

} // namespace

void InstallZipUi() {
    // A function-local static lives until the program ends, so the pointer handed to mZip stays
    // valid; calling this again installs the same object.
    static cZipWindows windows;
    mZip::SetUi(&windows);
}

void InstallHooks() {
    InstallZipUi();
    mArcMain::SetMessageHook(showMessage);
    // Without an entry to name, the core's password prompt uses AskArcPassword's default text.
    mArcMain::SetPasswordPrompt([](QString* pw) { return AskArcPassword(pw, {}, activeParent()); });
    biv::arc::SetPasswordHook([](const QString&, const QString& entry, bool retry, QString* pw) {
        // For example, a retry on entry a.txt reads "Wrong password. Password for " followed by
        // the entry name quoted by QuoteSingle.
        const QString prompt = (retry ? QStringLiteral("Wrong password. ") : QString()) +
                               QStringLiteral("Password for ") + QuoteSingle(entry);
        return AskArcPassword(pw, prompt, activeParent());
    });
    biv::arc::SetOverwriteHook(askOverwrite);
    biv::arc::SetConfirmHook([](const QString& title, const QString& text) {
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, text,
                                                    QMessageBox::Yes | QMessageBox::No, activeParent());
        box->setTextFormat(Qt::PlainText);
        box->setDefaultButton(QMessageBox::No);
        // exec runs first; if the box was destroyed with its window during exec, the QPointer test
        // makes the answer No.
        const bool yes = box->exec() == QMessageBox::Yes && box;
        delete box;
        return yes;
    });
}

void ExtractWithDialog(const ArcSessionPtr& session, const QString& selectedEntries, QWidget* parent) {
    // On the heap: when its window goes (the program closes), the dialog goes with it and
    // this frame is not left holding it.
    QPointer<fArcUnPack> dlg = new fArcUnPack(session, parent);
    // The dialog is not deleted when it closes, so it can still be used after exec; if its parent
    // destroys it, the QPointer becomes null and the delete does nothing.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->SetFolder(session->ArcDir);
    dlg->SetFiles(selectedEntries);
    mmFormStyle::CenterForm(dlg);
    dlg->exec();
    delete dlg;
}

bool PackWithDialog(bool addOnly, const ArcSessionPtr& session, QWidget* parent,
                    std::function<void(bool)> done) {
    QPointer<fArcPack> dlg = new fArcPack(addOnly, session, parent);
    dlg->SetOnDone(std::move(done));
    dlg->exec();
    // True only when the dialog still exists and was not cancelled; a dialog destroyed with its
    // parent counts as not packed.
    const bool packed = dlg && !dlg->Canceled();
    delete dlg;
    return packed;
}

bool AnyBrowserOpen() {
    // Only visible browser windows count; hidden fArcMain windows are ignored.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<fArcMain*>(w) && w->isVisible())
            return true;
    return false;
}

bool OpenArchiveWindow(const QString& sArcFile, const QString& sArcDir, QWidget* parent) {
    if (sArcFile.isEmpty())
        return false;
    // With no target folder given, the folder that holds the archive is used.
    const QString dir = sArcDir.isEmpty() ? GetFolderPart(sArcFile) : sArcDir;
    // An archive open already: its window comes forward instead of a second one.
    const QFileInfo wanted(sArcFile);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<fArcMain*>(w);
        if (!open || !open->isVisible() || !open->Session())
            continue;
        const QFileInfo shown(open->Session()->ArcFile);
        // When both files exist, canonical paths are compared, which resolves symbolic links and
        // "..". Otherwise only absolute paths can be compared, so two spellings of a missing file
        // can still differ.
        const bool same = wanted.exists() && shown.exists()
                              ? wanted.canonicalFilePath() == shown.canonicalFilePath()
                              : wanted.absoluteFilePath() == shown.absoluteFilePath();
        if (!same)
            continue;
        if (open->isMinimized())
            open->showNormal();
        open->raise();
        open->activateWindow();
        return true;
    }
    // The wait cursor is restored on both the failure return and the success return below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int mode = 0;
    // CanOpenArchive fills mode, which the new session keeps as ArcMode.
    if (!mArcMain::CanOpenArchive(sArcFile, &mode, false)) {
        QApplication::restoreOverrideCursor();
        return false;
    }
    // Each window has its own session: a second window never changes what the first acts on.
    auto session = std::make_shared<cArcSession>();
    session->ArcFile = sArcFile;
    session->ArcDir = AppendSeparator(dir);
    session->ArcMode = mode;
    auto* win = new fArcMain(session, parent);
    if (parent) {
        // A 1000 x 700 parent, for example, gives a 600 x 420 browser centred on it.
        win->resize(int(parent->width() * 0.6), int(parent->height() * 0.6));
        mmFormStyle::CenterForm(win, parent);
    } else {
        mmFormStyle::CenterForm(win);
    }
    win->FillControl(QStringLiteral("\\"));
    win->show();
    QApplication::restoreOverrideCursor();
    return true;
}

bool CreateArchiveWithDialog(const QString& sArcFile, const QString& sArcDir, const QString& sArcList,
                             QWidget* parent) {
    // Both names are required; with either one empty no dialog appears.
    if (sArcFile.isEmpty() || sArcDir.isEmpty())
        return false;
    auto session = std::make_shared<cArcSession>();
    session->ArcFile = sArcFile;
    session->ArcDir = AppendSeparator(sArcDir);
    session->ArcList = sArcList;
    PackWithDialog(false, session, parent);
    return false;
}

void ConfigureWithDialog(QWidget* parent) {
    QPointer<fConfig> dlg = new fConfig(parent);
    dlg->exec();
    delete dlg;
}

} // namespace mArcUi
