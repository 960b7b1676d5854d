/*
 * Provides the Qt side of file operations that run as jobs. cFileOpProgress is the progress
 * window. MakeFileOpQuestion and ReadFileOpAnswer build the confirmation boxes and map the clicked
 * button back to an answer. cFileOpJob runs its list of FileOperation requests in work(), passes
 * questions to the GUI through ask(), and merges per-request progress into job totals.
 * StartFileOpJob connects a job to a delayed progress window and an error box, then adds it to
 * cJobRegistry. RunFileOperation starts a job the same way but waits for it and shows any error
 * itself. The latest progress and the final result are kept under m_lock for readers outside
 * work().
 */
#include "FileOpWindow.h"

#include "UndoJournal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "jobs/JobRegistry.h"

using namespace biv;

namespace {

// Window titles for each operation. FileOpTitle reuses them without the trailing dots.
QString titleFor(FileOpKind op) {
    switch (op) {
    case FileOpKind::Copy:
        return QStringLiteral("Copying...");
    case FileOpKind::Move:
        return QStringLiteral("Moving...");
    case FileOpKind::Delete:
        return QStringLiteral("Deleting...");
    case FileOpKind::Rename:
        return QStringLiteral("Renaming...");
    }
    return {};
}

// Size and modification time in the current locale, for the two sides of the replace question.
QString describe(qint64 size, const QDateTime& t) {
    QLocale l;
    return QStringLiteral("%1 bytes, modified %2").arg(l.toString(size), l.toString(t, QLocale::ShortFormat));
}

// Only the last path component, in single quotes.
QString quoted(const QString& path) {
    return "'" + QFileInfo(path).fileName() + "'";
}

// True only when the application object is a QApplication. Without one, jobs ask no questions and
// show no windows.
bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

// The bar starts in busy mode (range 0 to 0) until a report carries totals. m_startMs anchors the
// time estimate.
cFileOpProgress::cFileOpProgress(FileOpKind op, QWidget* owner) : QDialog(owner), m_op(op) {
    setObjectName("fFileOpProgress");
    setWindowTitle(titleFor(op));
    auto* lay = new QVBoxLayout(this);
    m_file = new QLabel(this);
    m_file->setObjectName("lblFile");
    m_file->setTextFormat(Qt::PlainText);
    m_fromTo = new QLabel(this);
    m_fromTo->setObjectName("lblFromTo");
    m_fromTo->setTextFormat(Qt::PlainText);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("pBar");
    m_bar->setRange(0, 0);
    m_time = new QLabel(this);
    m_time->setObjectName("lblTime");
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName("cmdCancel");
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_cancel);
    for (QWidget* w : {static_cast<QWidget*>(m_file), static_cast<QWidget*>(m_fromTo),
                       static_cast<QWidget*>(m_bar), static_cast<QWidget*>(m_time)})
        lay->addWidget(w);
    lay->addLayout(row);
    setMinimumWidth(420);
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    // Cancel goes through reject, the same path that Esc and the close box take.
    connect(m_cancel, &QPushButton::clicked, this, &cFileOpProgress::reject);
}

// Updates only what the report carries. An empty source leaves the file labels as they are, and
// byte totals take precedence over item counts for the bar.
void cFileOpProgress::setProgress(const FileOpProgress& p) {
    if (!p.source.isEmpty()) {
        m_file->setText(QFileInfo(p.source).fileName());
        const QString from = QFileInfo(p.source).path();
        m_fromTo->setText(p.target.isEmpty()
                              ? QStringLiteral("From '%1'").arg(from)
                              : QStringLiteral("From '%1' to '%2'").arg(from, QFileInfo(p.target).path()));
    }
    if (p.bytesTotal > 0) {
        // Keep the bar in int range for very large totals.
        m_bar->setRange(0, 1000);
        // Progress in tenths of a percent keeps the bar within int range. For example, 3 GB done
        // of 6 GB gives 500, and qMin caps any overshoot at 1000.
        m_bar->setValue(int(qMin<qint64>(1000, p.bytesDone * 1000 / p.bytesTotal)));
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() - m_startMs;
        if (p.bytesDone > 0 && ms > 1000) {
            // Remaining time assumes the rate so far: 25 of 100 bytes done in 10000 ms gives 75 *
            // 10000 / 25 / 1000 = 30 seconds. From 60 seconds on, the estimate rounds up to whole
            // minutes, so 61 seconds shows as 2 minutes. There is no estimate in the first second
            // or before any byte is done, which also keeps the division away from zero.
            const qint64 left = (p.bytesTotal - p.bytesDone) * ms / p.bytesDone / 1000;
            m_time->setText(left < 60 ? QStringLiteral("%1 seconds left").arg(left)
                                      : QStringLiteral("%1 minutes left").arg((left + 59) / 60));
        }
    } else if (p.itemsTotal > 0) {
        m_bar->setRange(0, p.itemsTotal);
        m_bar->setValue(qMin(p.itemsDone, p.itemsTotal));
    }
}

// Only the first cancel acts: it disables the button, shows "Cancelling..." and emits the signal
// once. The base reject is not called, so the window stays open until the job ends.
void cFileOpProgress::reject() {
    if (!m_cancelled) {
        m_cancelled = true;
        m_cancel->setEnabled(false);
        m_file->setText(QStringLiteral("Cancelling..."));
        emit cancelRequested();
    }
}

// Closing from the title bar becomes a cancel request instead.
void cFileOpProgress::closeEvent(QCloseEvent* e) {
    e->ignore(); // the window closes when the operation has stopped
    reject();
}

// Builds the question box without showing it; the caller owns it. "Yes to All" is left out for
// folder creation and delete confirmations, and Cancel for delete confirmations. Yes is the
// default, and Esc picks Cancel, or No where there is no Cancel.
QMessageBox* MakeFileOpQuestion(QWidget* parent, const FileOpQuestion& q) {
    auto* boxp = new QMessageBox(parent);
    QMessageBox& box = *boxp;
    box.setObjectName("fFileOpQuestion");
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    bool all = true, cancel = true;
    switch (q.kind) {
    case FileOpQuestion::ReplaceFile:
        box.setWindowTitle(QStringLiteral("Confirm File Replace"));
        box.setText(
            QStringLiteral("This folder already contains a file named %1.\n\nWould you like to replace the "
                           "existing file\n    %2\nwith this one?\n    %3")
                .arg(quoted(q.target), describe(q.targetSize, q.targetTime),
                     describe(q.sourceSize, q.sourceTime)));
        break;
    case FileOpQuestion::MergeFolder:
        box.setWindowTitle(QStringLiteral("Confirm Folder Replace"));
        box.setText(
            QStringLiteral("This folder already contains a folder named %1.\n\nIts contents will be put "
                           "together with the folder you are %2; files with the same names will be asked "
                           "about one by one.\n\nDo you still want to %3 the folder?")
                .arg(quoted(q.target), q.op == FileOpKind::Move ? "moving" : "copying",
                     q.op == FileOpKind::Move ? "move" : "copy"));
        break;
    case FileOpQuestion::CreateFolder:
        box.setWindowTitle(QStringLiteral("Confirm Create Folder"));
        box.setText(
            QStringLiteral("The folder '%1' does not exist.\n\nDo you want to create it?").arg(q.target));
        all = false;
        break;
    case FileOpQuestion::ConfirmDelete:
    case FileOpQuestion::ConfirmTrash: {
        const bool trash = q.kind == FileOpQuestion::ConfirmTrash;
        box.setWindowTitle(q.count > 1 ? QStringLiteral("Confirm Multiple File Delete")
                                       : QStringLiteral("Confirm File Delete"));
        box.setIcon(trash ? QMessageBox::Question : QMessageBox::Warning);
        const QString what = q.count > 1 ? QStringLiteral("these %1 items").arg(q.count) : quoted(q.source);
        box.setText(trash ? QStringLiteral("Are you sure you want to move %1 to the Trash?").arg(what)
                          : QStringLiteral("Are you sure you want to delete %1 for good?").arg(what));
        all = false;
        cancel = false;
        break;
    }
    case FileOpQuestion::DeleteInsteadOfTrash:
        box.setWindowTitle(QStringLiteral("Confirm File Delete"));
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("%1 cannot be moved to the Trash.\n\nDo you want to delete it for good?")
                        .arg(quoted(q.source)));
        break;
    }
    auto add = [&](const QString& text, const char* name, QMessageBox::ButtonRole role) {
        QPushButton* b = box.addButton(text, role);
        b->setObjectName(name);
        return b;
    };
    QPushButton* yes = add(QStringLiteral("&Yes"), "cmdYes", QMessageBox::YesRole);
    if (all)
        add(QStringLiteral("Yes to &All"), "cmdYesToAll", QMessageBox::YesRole);
    QPushButton* no = add(QStringLiteral("&No"), "cmdNo", QMessageBox::NoRole);
    QPushButton* cancelB =
        cancel ? add(QStringLiteral("&Cancel"), "cmdCancel", QMessageBox::RejectRole) : nullptr;
    box.setDefaultButton(yes);
    box.setEscapeButton(cancelB ? cancelB : no);
    return boxp;
}

// Maps the clicked button back by its object name. With no recognised click, the answer is Cancel
// if the box had a Cancel button and No otherwise, matching the escape button MakeFileOpQuestion
// chose.
FileOpAnswer ReadFileOpAnswer(QMessageBox* box) {
    QAbstractButton* c = box->clickedButton();
    const bool canCancel = box->findChild<QAbstractButton*>("cmdCancel") != nullptr;
    const QString name = c ? c->objectName() : QString();
    if (name == "cmdYes")
        return FileOpAnswer::Yes;
    if (name == "cmdYesToAll")
        return FileOpAnswer::YesToAll;
    if (name == "cmdNo")
        return FileOpAnswer::No;
    return canCancel ? FileOpAnswer::Cancel : FileOpAnswer::No;
}

// Shows the question and waits. If the box is gone once waitForDialog returns, the answer is
// Cancel. Otherwise this function reads the answer and deletes the box.
FileOpAnswer AskFileOpQuestion(QWidget* parent, const FileOpQuestion& q) {
    QPointer<QMessageBox> box = MakeFileOpQuestion(parent, q);
    waitForDialog(box, parent);
    if (!box)
        return FileOpAnswer::Cancel;
    const FileOpAnswer a = ReadFileOpAnswer(box);
    delete box.data();
    return a;
}

QString FileOpTitle(FileOpKind op) {
    return titleFor(op).remove(QStringLiteral("..."));
}

// --- cFileOpJob ----------------------------------------------------------------------

cFileOpJob::cFileOpJob(const FileOpRequest& request, const QString& queue)
    : cFileOpJob(QList<FileOpRequest>{request}, titleFor(request), queue) {}

// An empty list is replaced by one default request, so m_requests always has at least one entry.
// The two meta types are registered so progress and results can travel in queued signals.
cFileOpJob::cFileOpJob(const QList<FileOpRequest>& requests, const QString& title, const QString& queue)
    : cWorkerJob(title, queue),
      m_requests(requests.isEmpty() ? QList<FileOpRequest>{FileOpRequest{}} : requests) {
    qRegisterMetaType<biv::FileOpProgress>();
    qRegisterMetaType<biv::FileOpResult>();
}

// Job title: a verb, then one quoted name or an item count, then, for copy and move, the cleaned
// first target unless MultiDestFiles is set. A delete with AllowUndo reads as a move to the Trash.
// For example, copying two files to "/tmp/" gives "Copying 2 items to /tmp".
QString cFileOpJob::titleFor(const FileOpRequest& r) {
    QString verb;
    switch (r.op) {
    case FileOpKind::Copy:
        verb = QStringLiteral("Copying");
        break;
    case FileOpKind::Move:
        verb = QStringLiteral("Moving");
        break;
    case FileOpKind::Delete:
        verb = r.flags & FileOpFlag::AllowUndo ? QStringLiteral("Moving to the Trash")
                                               : QStringLiteral("Deleting");
        break;
    case FileOpKind::Rename:
        verb = QStringLiteral("Renaming");
        break;
    }
    const QString what =
        r.sources.size() == 1 ? quoted(r.sources.first()) : QStringLiteral("%1 items").arg(r.sources.size());
    QString s = verb + ' ' + what;
    if ((r.op == FileOpKind::Copy || r.op == FileOpKind::Move) && !r.targets.isEmpty() &&
        !(r.flags & FileOpFlag::MultiDestFiles))
        s += QStringLiteral(" to ") + QDir::cleanPath(r.targets.first());
    return s;
}

// Picks the queue from the place being written: the first target for copy and move, otherwise the
// folder of the first source, and "/" when there is neither.
QString cFileOpJob::queueFor(const FileOpRequest& r) {
    QString where;
    if ((r.op == FileOpKind::Copy || r.op == FileOpKind::Move) && !r.targets.isEmpty())
        where = r.targets.first();
    else if (!r.sources.isEmpty())
        where = QFileInfo(QDir::cleanPath(r.sources.first())).path();
    return jobQueueForPath(where.isEmpty() ? QStringLiteral("/") : where);
}

FileOpResult cFileOpJob::fileResult() const {
    QMutexLocker l(&m_lock);
    return m_fileResult;
}

FileOpProgress cFileOpJob::fileProgress() const {
    QMutexLocker l(&m_lock);
    return m_fileProgress;
}

// Runs the requests in order, and checks checkpoint() before each one so that a cancel between
// requests skips the rest. Each request's progress is offset by what the earlier requests
// finished, so the job totals only grow. The first error with a code that is not an abort is kept;
// an error without a code only fills an empty text. An abort stops the loop.
bool cFileOpJob::work() {
    FileOpResult total;
    total.ok = true;
    int itemsBefore = 0;
    qint64 bytesBefore = 0;
    QList<FileOpResult> results; // what each operation did, for the undo list
    for (const FileOpRequest& request : m_requests) {
        if (!checkpoint()) {
            total.aborted = true;
            break;
        }
        FileOperation op(request);
        op.setCheckpoint([this] { return checkpoint(); });
        // The hook holds op by reference, so it is cleared right after run(), before op goes out
        // of scope.
        setCancelHook([&op] { op.cancel(); });
        if (haveWidgets() && !(request.flags & FileOpFlag::NoConfirmation)) {
            // The question handler is set only with a GUI and without NoConfirmation.
            op.setQuestionHandler([this](const FileOpQuestion& q) {
                const int a =
                    ask([q](QWidget* parent) { return MakeFileOpQuestion(parent, q); },
                        [](QDialog* d, int) { return int(ReadFileOpAnswer(static_cast<QMessageBox*>(d))); });
                // NoAnswer, meaning no answer could be had, counts as Cancel.
                return a == NoAnswer ? FileOpAnswer::Cancel : FileOpAnswer(a);
            });
        }
        // With a direct connection the lambda runs in the emitting thread. It stores this
        // request's latest progress under the lock, then reports totals offset by itemsBefore and
        // bytesBefore, which are captured by value for this request.
        QObject::connect(
            &op, &FileOperation::progress, &op,
            [this, itemsBefore, bytesBefore](const FileOpProgress& p) {
                {
                    QMutexLocker l(&m_lock);
                    m_fileProgress = p;
                }
                setProgress(bytesBefore + p.bytesDone, bytesBefore + p.bytesTotal, itemsBefore + p.itemsDone,
                            itemsBefore + p.itemsTotal, p.source);
            },
            Qt::DirectConnection);
        const FileOpResult r = op.run();
        setCancelHook(nullptr);
        results << r;
        const FileOpProgress last = fileProgress();
        itemsBefore += r.itemsDone;
        // The bytes that count as done before the next request come from this request's last
        // progress report.
        bytesBefore += last.bytesDone;
        total.itemsDone += r.itemsDone;
        if (!r.ok) {
            total.ok = false;
            if (!total.errorCode && !r.aborted && r.errorCode) {
                total.errorCode = r.errorCode;
                total.errorPath = r.errorPath;
                total.errorText = r.errorText;
            } else if (!r.aborted && total.errorText.isEmpty()) {
                total.errorText = r.errorText;
                total.errorPath = r.errorPath;
            }
            if (r.aborted) {
                total.aborted = true;
                break; // Cancel ends them all
            }
        }
    }
    // An abort with no error text still makes the job return false, but fail() is not called for
    // it.
    if (total.aborted && total.errorText.isEmpty())
        total.ok = false;
    // The undo journal gets only the requests that actually ran, paired one to one with their
    // results.
    cUndoJournal::recordFileOps(m_requests.mid(0, results.size()), results);
    {
        QMutexLocker l(&m_lock);
        m_fileResult = total;
    }
    if (!total.ok && !total.errorText.isEmpty())
        fail(total.errorText, total.errorPath);
    return total.ok;
}

// --- starting and waiting ------------------------------------------------------------

namespace {

QMessageBox* makeErrorBox(QWidget* parent, FileOpKind op, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, FileOpTitle(op), text, QMessageBox::Ok, parent);
    box->setObjectName("fFileOpError");
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace

// Wraps a single request in a job whose queue is taken from its destination.
cFileOpJob* StartFileOperation(QWidget* owner, const FileOpRequest& request, bool queued, int delayMs) {
    return StartFileOpJob(owner, new cFileOpJob(request, cFileOpJob::queueFor(request)), queued, delayMs);
}

// A progress window is made only with a GUI, without Silent, and for a job that is not queued. The
// window starts hidden and becomes due after delayMs, and from then on progress updates show it
// too. It is never shown while the job is asking a question or once the job has finished.
cFileOpJob* StartFileOpJob(QWidget* owner, cFileOpJob* job, bool queued, int delayMs) {
    const FileOpRequest& request = job->request();
    job->setObserver(owner);
    const bool gui = haveWidgets();
    if (gui && !(request.flags & FileOpFlag::Silent) && !queued) {
        QPointer<cFileOpProgress> window = new cFileOpProgress(request.op, owner);
        // Closing the window only requests a cancel; the window is deleted when the job finishes.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        QObject::connect(window, &cFileOpProgress::cancelRequested, job, &cJob::cancel);
        QObject::connect(job, &cJob::progressChanged, window, [window, job] {
            window->setProgress(job->fileProgress());
            // The progress window never comes up over a question: when due while one is
            // asked, it waits for the answer.
            if (window->property("due").toBool() && !job->isAsking() && !job->isFinished())
                window->show();
        });
        QObject::connect(job, &cJob::finished, window, [window] { window->deleteLater(); });
        QTimer::singleShot(qMax(0, delayMs), window, [window, job] {
            window->setProperty("due", true);
            if (!job->isAsking() && !job->isFinished())
                window->show();
        });
    }
    // Unless NoErrorUI is set, a job that is neither ok nor cancelled shows a non-blocking warning
    // with the path as its detail text. The warning is window-modal on questionParent(), or
    // application-modal when there is no parent.
    if (gui && !(request.flags & FileOpFlag::NoErrorUI)) {
        // A failure of a job nobody waits for is told where it started (or on the main window).
        QObject::connect(job, &cJob::finished, job, [job](const JobResult& r) {
            if (r.ok || r.cancelled)
                return;
            QWidget* parent = job->questionParent();
            QMessageBox* box = makeErrorBox(parent, job->request().op, r.errorText);
            box->setDetailedText(r.errorPath);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
            box->open();
        });
    }
    cJobRegistry::instance()->add(job, !queued);
    return job;
}

// Runs a request and waits for it. NoErrorUI is forced on the job, so only this function shows the
// error box, and only if the caller's own flags allow it. If the job is gone or unfinished, the
// result is built from the JobResult instead. A cancel without an error code is reported as an
// abort, and aborts show no box.
FileOpResult RunFileOperation(QWidget* owner, const FileOpRequest& request, int delayMs) {
    // The error box is this call's to show, after the wait.
    const bool gui = haveWidgets();
    FileOpRequest quiet = request;
    quiet.flags |= FileOpFlag::NoErrorUI;
    QPointer<cFileOpJob> job = StartFileOperation(owner, quiet, false, delayMs);
    const JobResult jr = waitForJob(job, owner);
    FileOpResult r;
    if (job && job->isFinished()) {
        r = job->fileResult();
    } else {
        r.aborted = jr.cancelled;
        r.errorText = jr.errorText;
        r.errorPath = jr.errorPath;
    }
    if (jr.cancelled && !r.errorCode) {
        r.aborted = true;
        r.ok = false;
    }
    if (gui && !r.ok && !r.aborted && !(request.flags & FileOpFlag::NoErrorUI)) {
        QPointer<QMessageBox> box = makeErrorBox(owner, request.op, r.errorText);
        waitForDialog(box, owner);
        delete box.data();
    }
    return r;
}
