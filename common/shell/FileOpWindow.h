#pragma once
// The windows of a file operation: the progress window and the per-file questions;
// cFileOpJob, the engine run as a job of the job registry; StartFileOperation, which
// starts one and lets the caller go on, and RunFileOperation, which waits for it.
#include "jobs/JobRegistry.h"
#include "platform/FileOperation.h"

#include <QDialog>
#include <QMutex>

class QMessageBox;

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The progress window of one operation ("Copying...", "Moving...", "Deleting...").
class cFileOpProgress : public QDialog {
    Q_OBJECT
public:
    explicit cFileOpProgress(biv::FileOpKind op, QWidget* owner = nullptr);
    void setProgress(const biv::FileOpProgress& p);
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    biv::FileOpKind m_op;
    QLabel* m_file;
    QLabel* m_fromTo;
    QLabel* m_time;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    qint64 m_startMs;
    bool m_cancelled = false;
};

// The box of one question of an operation; the buttons carry the object names cmdYes,
// cmdYesToAll, cmdNo and cmdCancel. ReadFileOpAnswer gives the answer once it is closed.
QMessageBox* MakeFileOpQuestion(QWidget* parent, const biv::FileOpQuestion& q);
biv::FileOpAnswer ReadFileOpAnswer(QMessageBox* box);
// Asks one question in a modal box and waits for the answer.
biv::FileOpAnswer AskFileOpQuestion(QWidget* parent, const biv::FileOpQuestion& q);

// A file operation as a job: the engine runs on the job's worker thread; its questions
// are asked window-modally on the job's observer; pause holds it between chunks, cancel
// stops it within one chunk (the file being written is dropped, never left under its name).
class cFileOpJob : public biv::cWorkerJob {
    Q_OBJECT
public:
    explicit cFileOpJob(const biv::FileOpRequest& request, const QString& queue = QString());
    // Several operations one after another in one job (a cancel ends them all; after a
    // failure the next ones still run, and the first failure is the job's).
    cFileOpJob(const QList<biv::FileOpRequest>& requests, const QString& title, const QString& queue);
    const biv::FileOpRequest& request() const { return m_requests.first(); }
    const QList<biv::FileOpRequest>& requests() const { return m_requests; }
    // The engine's result, once finished (of all the operations together).
    biv::FileOpResult fileResult() const;
    // The engine's last progress report (any thread).
    biv::FileOpProgress fileProgress() const;

    // "Copying 3 items to /x", "Deleting 'a.txt'".
    static QString titleFor(const biv::FileOpRequest& request);
    // The queue of the drive the operation writes on.
    static QString queueFor(const biv::FileOpRequest& request);

protected:
    bool work() override;

private:
    const QList<biv::FileOpRequest> m_requests;
    mutable QMutex m_lock;
    biv::FileOpResult m_fileResult;
    biv::FileOpProgress m_fileProgress;
};

// Starts an operation as a job and returns at once. Its progress window (unless Silent or
// queued) and its questions (unless NoConfirmation) come up on owner; when it fails, its
// error (unless NoErrorUI). queued: it waits for the operations queued before it on the
// same drive; else it starts now. The progress window appears after delayMs.
cFileOpJob* StartFileOperation(QWidget* owner, const biv::FileOpRequest& request, bool queued = false,
                               int delayMs = 400);
// The same for a job made by the caller (several operations in one).
cFileOpJob* StartFileOpJob(QWidget* owner, cFileOpJob* job, bool queued = false, int delayMs = 400);

// Runs an operation as StartFileOperation does and waits for its result, keeping the
// event loop running (owner's windows cannot be deleted meanwhile), then shows its error
// (unless NoErrorUI).
biv::FileOpResult RunFileOperation(QWidget* owner, const biv::FileOpRequest& request, int delayMs = 400);

// The title of the operation's windows: "Copy", "Move", "Delete", "Rename".
QString FileOpTitle(biv::FileOpKind op);
