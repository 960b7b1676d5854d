#pragma once
// The windows of a file operation: the progress window and the per-file questions,
// and RunFileOperation, which runs the engine on its worker thread while the caller's
// window stays usable.
#include "platform/FileOperation.h"

#include <QDialog>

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

// Asks one question of an operation in a modal box; the buttons carry the object
// names cmdYes, cmdYesToAll, cmdNo and cmdCancel.
biv::FileOpAnswer AskFileOpQuestion(QWidget* parent, const biv::FileOpQuestion& q);

// Runs an operation with its progress window (unless Silent) and its questions
// (unless NoConfirmation), keeping the event loop running, and shows its error
// (unless NoErrorUI). The progress window appears after delayMs.
biv::FileOpResult RunFileOperation(QWidget* owner, const biv::FileOpRequest& request, int delayMs = 400);
