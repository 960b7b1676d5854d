/*
 * Runs archive work as jobs. Start wraps the work in a cFunctionJob. On the job's thread it
 * installs a biv::arc::WorkControl whose callbacks map the archive layer's cancel, pause,
 * progress, password, overwrite and confirm requests onto the job. It then registers the observer,
 * connects done to the job's finished signal, and hands the job to the registry. askPassword and
 * askOverwrite put their questions through the job's ask and askMessage, so the dialogs appear on
 * the observer. ShowProgressWindow attaches a progress window to an existing job through its
 * signals.
 */
#include "mArcWork.h"

#include "fArcMain.h"
#include "fArcPassword.h"
#include "fArcProgress.h"

#include "mArcMain.h"
#include <QLabel>

#include "archive/ArcLibrary.h"
#include "jobs/Job.h"
#include "jobs/JobRegistry.h"
#include "paths/mmFile.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace mArcWork {

namespace {

// The password question of the job, on its observer.
bool askPassword(biv::cJob& job, const QString& entry, bool retry, QString* password) {
    // The answer is shared through a pointer because the result callback runs inside job.ask and
    // writes to it there; this function copies the text out afterwards.
    auto answer = std::make_shared<QString>();
    // An empty entry gives an empty prompt, left to the password dialog's own default.
    const QString prompt = entry.isEmpty() ? QString()
                                           : (retry ? QStringLiteral("Wrong password. ") : QString()) +
                                                 QStringLiteral("Password for ") + QuoteSingle(entry);
    const int code = job.ask(
        [prompt](QWidget* parent) {
            auto* dlg = new fArcPassword(parent);
            dlg->SetPrompt(prompt);
            return static_cast<QDialog*>(dlg);
        },
        [answer](QDialog* d, int) {
            auto* dlg = static_cast<fArcPassword*>(d);
            // Cancel and an empty password both give 0, so neither is ever passed on as a
            // password.
            if (dlg->Cancelled() || dlg->Password().isEmpty())
                return 0;
            *answer = dlg->Password();
            return 1;
        });
    // Any code other than 1 is a refusal, and *password is left untouched.
    if (code != 1)
        return false;
    *password = *answer;
    // Once the password has been copied out, the shared copy is overwritten with zero characters.
    answer->fill(QChar(0));
    return true;
}

// Replace an existing file? 0 yes, 1 yes to all, 2 no, 3 cancel.
int askOverwrite(biv::cJob& job, const QString& path) {
    const int a = job.askMessage(QMessageBox::Question, QStringLiteral("Confirm File Replace"),
                                 QStringLiteral("This folder already contains a file named ") +
                                     QuoteSingle(GetNamePart(path)) +
                                     QStringLiteral(".\n\nWould you like to replace the existing file?"),
                                 {QStringLiteral("&Yes"), QStringLiteral("Yes to &All"),
                                  QStringLiteral("&No"), QStringLiteral("&Cancel")},
                                 0, 3);
    // A negative answer from askMessage is mapped to 3, Cancel, so callers only ever see 0 to 3.
    return a < 0 ? 3 : a;
}

} // namespace

biv::cJob* Start(const QString& title, const QString& queue, QWidget* observer,
                 std::function<bool(biv::cJob& job)> work, std::function<void(const biv::JobResult&)> done) {
    auto* job = new biv::cFunctionJob(title, queue, [work = std::move(work)](biv::cFunctionJob& job) {
        biv::arc::WorkControl control;
        // checkpoint returns false when the job is to stop, so its negation is the archive layer's
        // "cancelled".
        control.cancelled = [&job] { return !job.checkpoint(); };
        control.paused = [&job] { return job.isPaused(); };
        control.progress = [&job](qint64 doneBytes, qint64 total, const QString& item) {
            // Only byte counts and the current item are reported; both of the other progress
            // figures stay zero.
            job.setProgress(doneBytes, total, 0, 0, item);
        };
        control.password = [&job](const QString&, const QString& entry, bool retry, QString* pw) {
            return askPassword(job, entry, retry, pw);
        };
        control.overwrite = [&job](const QString& path) { return askOverwrite(job, path); };
        control.confirm = [&job](const QString& title, const QString& text) {
            // The answer is Yes only when the first button, Yes, is chosen; any other answer
            // counts as No.
            return job.askMessage(QMessageBox::Question, title, text,
                                  {QStringLiteral("&Yes"), QStringLiteral("&No")}, 1, 1) == 0;
        };
        // The control is installed for the duration of work and removed when scope ends. Every
        // callback captures job by reference and so is valid only while the job's function runs.
        const biv::arc::ScopedWorkControl scope(&control);
        return work(job);
    });
    job->setObserver(observer);
    // A browser observer is also given the job, in addition to setObserver.
    if (auto* browser = qobject_cast<fArcMain*>(observer))
        browser->ObserveJob(job);
    if (done) {
        // The receiver is the observer: once it is gone, nobody is told.
        QObject* receiver = observer ? static_cast<QObject*>(observer) : static_cast<QObject*>(job);
        QObject::connect(job, &biv::cJob::finished, receiver,
                         [done = std::move(done)](const biv::JobResult& r) { done(r); });
    }
    // The observer and the finished connection are both in place before the job is handed to the
    // registry.
    biv::cJobRegistry::instance()->add(job);
    return job;
}

void ShowProgressWindow(biv::cJob* job, const QString& caption, QWidget* parent) {
    auto* win = new fArcProgress(parent);
    win->SetCaption(caption);
    win->Summary(QStringLiteral("Preprocessing ... Wait a second!"));
    // The bar shows 0 of 1 until a progress report with a known total arrives.
    win->SetPrg1(0, 1);
    QObject::connect(win, &fArcProgress::Cancelled, job, &biv::cJob::cancel);
    QObject::connect(job, &biv::cJob::progressChanged, win, [win, job] {
        const biv::JobProgress p = job->progress();
        // A report with no total updates only the file label and leaves the bar as it was.
        if (p.bytesTotal > 0)
            win->SetPrg1(static_cast<double>(p.bytesDone), static_cast<double>(p.bytesTotal));
        win->lblFile->setText(p.currentItem);
    });
    QObject::connect(job, &biv::cJob::finished, win, &QObject::deleteLater);
    // A job that has already finished will not emit finished again, so the window is never shown
    // and is deleted directly.
    if (!job->isFinished())
        win->show();
    else
        win->deleteLater();
}

} // namespace mArcWork
