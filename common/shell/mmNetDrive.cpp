/*
 * Connects and disconnects network shares by running gio as an asynchronous job, with umount as
 * the fallback for disconnecting. runGio starts the process with untranslated messages, gathers
 * its output and hands each chunk to readQuestions, which uses ParseGioPrompt to spot a question
 * at the end of that output; user name, domain, password and choice questions are asked through
 * dialogs on the job's observer, and the answers are written to gio's standard input. One shared
 * GioRun holds the state seen by the process slots, the dialog callbacks and the end lambda, and
 * its ended flag lets the finisher run at most once, so later signals and answers are ignored.
 * StartConnect and StartDisconnect build the jobs, add them to the registry and report their
 * outcome through message boxes, while ConnectedShares lists the kernel network mounts and the
 * gvfs folders.
 */
#include "mmNetDrive.h"

#include "jobs/Job.h"
#include "jobs/JobRegistry.h"
#include "platform/Drives.h"
#include "platform/Launcher.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace mmNetDrive {

namespace {

// A mount that never answers is given up after a minute (not counting the time a
// question is on screen).
constexpr int kNoAnswerMs = 60000;

// Wraps s in single quotes for the texts shown to the user; nothing inside s is changed.
QString quoted(const QString& s) {
    return QStringLiteral("'") + s + QStringLiteral("'");
}

// Overwrites a secret before its memory is given back.
void wipe(QString& s) {
    // The characters are overwritten first and the string is emptied afterwards, because clear on
    // its own only drops the text.
    s.fill(QChar(0));
    s.clear();
}

// The dialog for gio's user name, domain and password questions. Only the fields for
// the question asked now and those that may follow it are shown.
QDialog* makeCredentialsDialog(QWidget* parent, const GioPrompt& pr, const QString& address, bool retry) {
    // The dialog is a child of parent. Each line edit gets an object name, and the answer callback
    // in readQuestions finds the fields by those names, so the names in both places must stay the
    // same.
    auto* d = new QDialog(parent);
    d->setObjectName(QStringLiteral("fNetLogin"));
    d->setWindowTitle(QStringLiteral("Connect Network Drive"));
    d->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(d);
    // gio's own lines before the question are shown when there are any; otherwise a generic
    // sentence names the address.
    QString text = pr.message.isEmpty()
                       ? QStringLiteral("The share ") + quoted(address) + QStringLiteral(" asks who you are.")
                       : pr.message;
    // retry is set once a password has already been sent in this run, so a second password
    // question means the first one was refused.
    if (retry)
        text = QStringLiteral("The user name or password was not accepted.\n\n") + text;
    auto* lbl = new QLabel(text, d);
    lbl->setObjectName(QStringLiteral("lblMessage"));
    lbl->setTextFormat(Qt::PlainText); // the share's own words, never markup
    lbl->setWordWrap(true);
    layout->addWidget(lbl);
    auto* form = new QFormLayout;
    auto field = [&](const char* name, const QString& label, const QString& value, bool secret) {
        auto* e = new QLineEdit(value, d);
        e->setObjectName(QLatin1String(name));
        if (secret)
            e->setEchoMode(QLineEdit::Password);
        form->addRow(label, e);
        return e;
    };
    QLineEdit* first = nullptr;
    // Fields by question: User shows user, domain and password; Domain shows domain and password;
    // Password shows only the password. Only the asked kind gets gio's default value.
    if (pr.kind == GioPrompt::User)
        first = field("txtUser", QStringLiteral("&User name:"), pr.defaultValue, false);
    if (pr.kind == GioPrompt::User || pr.kind == GioPrompt::Domain) {
        QLineEdit* e = field("txtDomain", QStringLiteral("&Domain:"),
                             pr.kind == GioPrompt::Domain ? pr.defaultValue : QString(), false);
        if (!first)
            first = e;
    }
    QLineEdit* pass = field("txtPassword", QStringLiteral("&Password:"), QString(), true);
    // Focus goes to the first field shown, but to the password when the User question already came
    // with a default name. For example, "User [root]: " fills in root and puts the cursor in the
    // password field. pass is also the fallback, so first is never null at the focus call.
    if (!first || (pr.kind == GioPrompt::User && !pr.defaultValue.isEmpty()))
        first = pass;
    layout->addLayout(form);
    auto* note =
        new QLabel(QStringLiteral("The password is used for this connection only and is not kept."), d);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Connect"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(buttons);
    first->setFocus();
    return d;
}

// One gio run as an asynchronous job: its output is read for questions, which are
// answered through dialogs on the job's observer.
struct GioRun {
    QPointer<QProcess> process;
    QString output; // what gio printed since its last answer
    QString errors;
    QHash<int, QString> pending; // answers given in the dialog for questions still to come
    // Set while a dialog is open; readQuestions does nothing then, so output that arrives in the
    // meantime only piles up in output.
    bool asking = false;
    // Set by the end lambda in runGio; after that, the callbacks of dialogs still open and any
    // late output change nothing.
    bool ended = false;
    // Counts the passwords written from pending; when it is above zero, the next credentials
    // dialog is shown as a retry.
    int passwordsSent = 0;
    // Restarted after every answer and stopped while a question is on screen; its timeout ends the
    // run with "No answer.".
    QTimer* noAnswer = nullptr;
};

using Finisher = std::function<void(biv::cAsyncJob&, bool ok, const QString& why)>;

// Sends one answer line as UTF-8 and wipes the local copy. output is cleared, so the next parse
// sees only what gio prints after this answer, and the no-answer minute starts again.
void answer(GioRun& run, QString text) {
    if (run.process)
        run.process->write((text + QLatin1Char('\n')).toUtf8());
    wipe(text);
    run.output.clear();
    run.noAnswer->start(kNoAnswerMs);
}

// Reacts to the latest output: a question whose answer is already waiting in pending is answered
// at once, and any other question opens one dialog through the job and keeps further parsing
// blocked until that dialog is done.
void readQuestions(biv::cAsyncJob& job, const std::shared_ptr<GioRun>& run, const QString& address) {
    if (run->asking || run->ended)
        return;
    const GioPrompt pr = ParseGioPrompt(run->output);
    if (pr.kind == GioPrompt::None)
        return;
    // One credentials dialog collects user, domain and password together, so the questions that
    // follow it are answered here from pending without another dialog. Choice answers are never
    // stored and always ask.
    if (pr.kind != GioPrompt::Choice && run->pending.contains(pr.kind)) {
        if (pr.kind == GioPrompt::Password)
            ++run->passwordsSent;
        answer(*run, run->pending.take(pr.kind));
        return;
    }
    run->asking = true;
    // The timer is stopped while the user is being asked, so time spent reading the dialog does
    // not count toward the minute.
    run->noAnswer->stop();
    // The callbacks can run after the job is gone; the guarded pointer lets them see that and
    // return.
    QPointer<biv::cAsyncJob> jp = &job;
    if (pr.kind == GioPrompt::Choice) {
        job.askAsync(
            [pr](QWidget* parent) -> QDialog* {
                auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Connect Network Drive"),
                                            pr.message, QMessageBox::NoButton, parent);
                box->setObjectName(QStringLiteral("fNetQuestion"));
                box->setTextFormat(Qt::PlainText);
                for (int i = 0; i < pr.choices.size(); ++i)
                    box->addButton(pr.choices[i], QMessageBox::ActionRole)
                        ->setObjectName(QStringLiteral("cmdChoice%1").arg(i));
                return box;
            },
            [](QDialog* d, int) {
                auto* box = static_cast<QMessageBox*>(d);
                const QString name = box->clickedButton() ? box->clickedButton()->objectName() : QString();
                // Maps the clicked button back to its index: "cmdChoice3" gives mid(9) "3", so 3.
                // Closing the box without a choice button gives -1, which cancels the job.
                return name.startsWith(QLatin1String("cmdChoice")) ? name.mid(9).toInt() : -1;
            },
            [jp, run, address](int a) {
                if (!jp || run->ended)
                    return;
                run->asking = false;
                if (a < 0) {
                    jp->cancel();
                    return;
                }
                // gio numbers its choices from 1, so the button at index 0 sends "1".
                answer(*run, QString::number(a + 1));
                readQuestions(*jp, run, address);
            });
        return;
    }
    const bool retry = run->passwordsSent > 0;
    job.askAsync(
        [pr, address, retry](QWidget* parent) { return makeCredentialsDialog(parent, pr, address, retry); },
        [run](QDialog* d, int code) {
            // pending starts empty for every dialog, then takes one entry per field that the
            // dialog has; a password-only dialog stores only Password.
            run->pending.clear();
            if (code != QDialog::Accepted)
                return int(QDialog::Rejected);
            for (auto [name, kind] :
                 {std::pair{"txtUser", int(GioPrompt::User)}, std::pair{"txtDomain", int(GioPrompt::Domain)},
                  std::pair{"txtPassword", int(GioPrompt::Password)}}) {
                if (auto* e = d->findChild<QLineEdit*>(QLatin1String(name))) {
                    run->pending.insert(kind, e->text());
                    // Each field is emptied as soon as its text has been copied into pending.
                    e->clear();
                }
            }
            return int(QDialog::Accepted);
        },
        [jp, run, address](int code) {
            if (!jp || run->ended)
                return;
            run->asking = false;
            if (code != QDialog::Accepted) {
                // On Cancel the stored answers are wiped before the job is cancelled.
                for (QString& v : run->pending)
                    wipe(v);
                run->pending.clear();
                jp->cancel();
                return;
            }
            // The question is still in output, because the dialog did not call answer; parsing it
            // again now answers it from pending.
            readQuestions(*jp, run, address);
        });
}

// Starts gio with args in job; done is called once, when it has ended.
void runGio(biv::cAsyncJob& job, const QString& gio, const QStringList& args, const QString& address,
            const Finisher& done) {
    auto run = std::make_shared<GioRun>();
    // The process and the timer are children of the job and are deleted with it.
    auto* p = new QProcess(&job);
    run->process = p;
    run->noAnswer = new QTimer(&job);
    run->noAnswer->setSingleShot(true);
    QPointer<biv::cAsyncJob> jp = &job;
    // The single exit of a run, reached on finish, on a start failure, on cancel and on timeout.
    // The ended flag makes every later call return, and the finisher is called only while the job
    // still exists.
    auto end = [jp, run, done](bool ok, const QString& why) {
        if (run->ended || !jp)
            return;
        run->ended = true;
        for (QString& v : run->pending)
            wipe(v);
        run->pending.clear();
        run->noAnswer->stop();
        if (run->process) {
            // The process's signals to the job are cut before kill, so the finished signal caused
            // by kill reaches no handler.
            run->process->disconnect(jp);
            if (run->process->state() != QProcess::NotRunning)
                run->process->kill();
        }
        done(*jp, ok, why);
    };
    QObject::connect(p, &QProcess::readyReadStandardOutput, &job, [jp, run, p, address] {
        run->output += QString::fromLocal8Bit(p->readAllStandardOutput());
        if (jp)
            readQuestions(*jp, run, address);
    });
    QObject::connect(p, &QProcess::readyReadStandardError, &job,
                     [run, p] { run->errors += QString::fromLocal8Bit(p->readAllStandardError()); });
    QObject::connect(p, &QProcess::finished, &job, [run, p, end](int code, QProcess::ExitStatus st) {
        run->errors += QString::fromLocal8Bit(p->readAllStandardError());
        // The failure text prefers gio's error output and falls back to its standard output.
        QString why = run->errors.trimmed();
        if (why.isEmpty())
            why = run->output.trimmed();
        // Success needs both a normal exit and exit code 0; a crash counts as a failure.
        end(st == QProcess::NormalExit && code == 0, why);
    });
    QObject::connect(p, &QProcess::errorOccurred, &job, [p, end](QProcess::ProcessError e) {
        // Only a failure to start ends the run here; a process that did start ends through
        // finished.
        if (e == QProcess::FailedToStart)
            end(false, p->errorString());
    });
    // A cancel ends with an empty reason; resultOf then leaves the error text empty as well.
    QObject::connect(&job, &biv::cJob::cancelRequested, &job, [end] { end(false, QString()); });
    QObject::connect(run->noAnswer, &QTimer::timeout, &job,
                     [end] { end(false, QStringLiteral("No answer.")); });
    // gio answers in the language the messages are read in here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    p->setProcessEnvironment(env);
    // The timer starts before the process, so a gio that never prints anything is also given up
    // after a minute.
    run->noAnswer->start(kNoAnswerMs);
    p->start(gio, args);
}

// Opens a box without blocking on the job's question parent; it is window modal when there is a
// parent, else application modal, and it deletes itself on close.
void tell(biv::cJob* job, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QWidget* parent = job->questionParent();
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setObjectName(icon == QMessageBox::Warning ? QStringLiteral("fNetDriveError")
                                                    : QStringLiteral("fNetDriveDone"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

// The error text is kept only for a failure that was not a cancel, so a cancelled job shows no
// error. itemsDone is 1 on success, and errorPath is set either way.
biv::JobResult resultOf(biv::cJob& j, bool ok, const QString& failure, const QString& path) {
    biv::JobResult r;
    r.ok = ok;
    if (!ok && !j.isCancelled())
        r.errorText = failure;
    r.errorPath = path;
    r.itemsDone = ok ? 1 : 0;
    return r;
}

} // namespace

// Only the text after the last newline is tested, and it must be exactly a question word, an
// optional default in brackets and ": ". For example "Password: " gives Password, and "User
// [root]: " gives User with the default root.
GioPrompt ParseGioPrompt(const QString& output) {
    GioPrompt pr;
    const qsizetype nl = output.lastIndexOf(QLatin1Char('\n'));
    const QString last = output.mid(nl + 1);
    static const QRegularExpression question(
        QStringLiteral("^(User|Domain|Password|Choice)(?: \\[(.*)\\])?: $"));
    const QRegularExpressionMatch m = question.match(last);
    if (!m.hasMatch())
        return pr;
    const QString word = m.captured(1);
    pr.kind = word == QLatin1String("User")       ? GioPrompt::User
              : word == QLatin1String("Domain")   ? GioPrompt::Domain
              : word == QLatin1String("Password") ? GioPrompt::Password
                                                  : GioPrompt::Choice;
    pr.defaultValue = m.captured(2);
    static const QRegularExpression choice(QStringLiteral("^\\[(\\d+)\\] (.*)$"));
    QStringList message;
    // Every earlier line is either a choice, for a Choice question only, or part of the message;
    // blank lines are dropped. Without any newline there are no earlier lines. For "[2] Keep" only
    // "Keep" is stored, because the answer is sent as the position plus one and the printed number
    // is not used.
    for (const QString& line : output.left(nl < 0 ? 0 : nl).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch c = choice.match(line);
        if (pr.kind == GioPrompt::Choice && c.hasMatch())
            pr.choices << c.captured(2);
        else if (!line.trimmed().isEmpty())
            message << line.trimmed();
    }
    pr.message = message.join(QLatin1Char('\n'));
    if (pr.kind == GioPrompt::Choice && pr.choices.isEmpty())
        pr.kind = GioPrompt::None; // nothing to choose from: not a question we can answer
    return pr;
}

biv::cJob* StartConnect(QWidget* observer, const QString& address) {
    const QString gio = biv::Launcher::findProgram(QStringLiteral("gio"));
    // An address starting with '-' is refused, and "--" in the arguments also ends gio's options
    // before the address. The warning opens without blocking, and no job is made.
    if (gio.isEmpty() || address.isEmpty() || address.startsWith(QLatin1Char('-'))) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Bivantrol"),
                            QStringLiteral("Cannot connect ") + quoted(address) +
                                (gio.isEmpty() ? QStringLiteral(": the desktop's mounter (gio) is not "
                                                                "installed.")
                                               : QStringLiteral(".")),
                            QMessageBox::Ok, observer);
        box->setObjectName(QStringLiteral("fNetDriveError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return nullptr;
    }
    auto* job = new biv::cAsyncJob(
        QStringLiteral("Connecting ") + address, QString(), [gio, address](biv::cAsyncJob& j) {
            runGio(j, gio, {QStringLiteral("mount"), QStringLiteral("--"), address}, address,
                   [address](biv::cAsyncJob& job, bool ok, const QString& why) {
                       job.finish(resultOf(job, ok,
                                           QStringLiteral("Cannot connect ") + quoted(address) +
                                               QStringLiteral(".\n") + why,
                                           address));
                   });
        });
    job->setObserver(observer);
    QObject::connect(job, &biv::cJob::finished, job, [job](const biv::JobResult& r) {
        // A failed connect is shown on the observer when the job ends; a cancelled one is not.
        if (!r.ok && !r.cancelled)
            tell(job, QMessageBox::Warning, QStringLiteral("Bivantrol"), r.errorText);
    });
    biv::cJobRegistry::instance()->add(job);
    return job;
}

biv::cJob* StartDisconnect(QWidget* observer, const QString& share) {
    const QString gio = biv::Launcher::findProgram(QStringLiteral("gio"));
    const QString umount = biv::Launcher::findProgram(QStringLiteral("umount"));
    // Unlike StartConnect, the job is made even when gio or umount is missing; with neither found,
    // it fails with an empty reason.
    auto* job = new biv::cAsyncJob(
        QStringLiteral("Disconnecting ") + share, QString(), [gio, umount, share](biv::cAsyncJob& j) {
            auto fail = [share](biv::cAsyncJob& job, const QString& why) {
                job.finish(resultOf(job, false,
                                    QStringLiteral("Cannot disconnect ") + quoted(share) +
                                        QStringLiteral(".\n") + why,
                                    share));
            };
            // A kernel mount that gio does not know is left to umount.
            auto viaUmount = [umount, share, fail](biv::cAsyncJob& job, const QString& gioSaid) {
                // A cancelled job or a missing umount fails with what gio said.
                if (umount.isEmpty() || job.isCancelled())
                    return fail(job, gioSaid);
                auto* p = new QProcess(&job);
                // The two output channels are merged, so readAll returns both umount's output and
                // its error messages.
                p->setProcessChannelMode(QProcess::MergedChannels);
                QPointer<biv::cAsyncJob> jp = &job;
                QObject::connect(p, &QProcess::finished, &job, [jp, p, share, gioSaid, fail](int code) {
                    if (!jp)
                        return;
                    if (code == 0)
                        return jp->finish(resultOf(*jp, true, QString(), share));
                    const QString said = QString::fromLocal8Bit(p->readAll()).trimmed();
                    // When gio was tried first, its reason comes before umount's own message.
                    fail(*jp, gioSaid.isEmpty() ? said : gioSaid + QLatin1Char('\n') + said);
                });
                QObject::connect(p, &QProcess::errorOccurred, &job, [jp, p, fail](QProcess::ProcessError e) {
                    if (jp && e == QProcess::FailedToStart)
                        fail(*jp, p->errorString());
                });
                // A cancel disconnects the process before killing it, so its finished handler does
                // not run, and the job is finished as a failure with no text.
                QObject::connect(&job, &biv::cJob::cancelRequested, p, [jp, p] {
                    p->disconnect();
                    p->kill();
                    if (jp)
                        jp->finish(resultOf(*jp, false, QString(), QString()));
                });
                p->start(umount, {QStringLiteral("--"), share});
            };
            if (gio.isEmpty())
                return viaUmount(j, QString());
            runGio(j, gio, {QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("--"), share},
                   share, [viaUmount, share](biv::cAsyncJob& job, bool ok, const QString& why) {
                       if (ok)
                           return job.finish(resultOf(job, true, QString(), share));
                       // Any gio failure, whatever its reason, gets one more try through umount,
                       // which is then given gio's reason.
                       viaUmount(job, why);
                   });
        });
    job->setObserver(observer);
    QObject::connect(job, &biv::cJob::finished, job, [job, share](const biv::JobResult& r) {
        if (r.cancelled)
            return;
        if (r.ok)
            tell(job, QMessageBox::Information, QStringLiteral("Disconnect Network Drive"),
                 quoted(share) + QStringLiteral(" is disconnected."));
        else
            tell(job, QMessageBox::Warning, QStringLiteral("Bivantrol"), r.errorText);
    });
    biv::cJobRegistry::instance()->add(job);
    return job;
}

// Collects the mount points of the network drives reported ready, then every folder under gvfs in
// the user's runtime folder. The gvfs folders are listed as they are and are not checked as
// mounts.
QStringList ConnectedShares() {
    QStringList shares;
    for (const biv::DriveInfo& d : biv::drives(true))
        if (d.isNetwork() && d.ready)
            shares << d.mountPoint;
    const QString gvfs =
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/gvfs");
    for (const QFileInfo& fi : QDir(gvfs).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        shares << fi.absoluteFilePath();
    return shares;
}

} // namespace mmNetDrive
