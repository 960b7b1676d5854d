#pragma once
// Recognition as long work: a job runs the recogniser on a worker thread and belongs to
// the program's job list (cOcrJobs), not to the window that started it. Windows watch a
// job through its signals and may go away while it runs; cancelling takes effect at once
// for its watchers, and the worker ends within a few tens of milliseconds (the
// recognition it gave up ends by itself at tesseract's next check).
#include "cRecognizer.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QThread;
class QTemporaryDir;

class cOcrJob : public QObject {
    Q_OBJECT
public:
    enum class State { Waiting, Running, Done, Failed, Cancelled };

    struct Request {
        QImage image;
        QString code;         // tesseract languages, "eng" or "eng+por"
        QString languageName; // as the user chose them, for messages
        // A file to write besides the text (plain text, hOCR or PDF by format); it appears
        // under this name only when the recognition is complete.
        QString outputPath;
        OcrFormat outputFormat = OcrFormat::Text;
    };

    ~cOcrJob() override;

    State state() const { return m_state; }
    bool IsRunning() const { return m_state == State::Running; }
    const Request& request() const { return m_request; }
    // The outcome once Finished was sent (text, error, and the output file's final name).
    const RecognizeResult& Result() const { return m_result; }
    int Progress() const;

    // Starts the worker. Finished may come before this returns (an output folder that
    // cannot be written).
    void Start();
    // Ends the job for its watchers now (Finished with State::Cancelled); the worker
    // stops at its next check and whatever it wrote is removed.
    void Cancel();
    // Waits for the worker's end (used when the program ends).
    void WaitForWorker();

signals:
    // Once, when the job ends for its watchers: done, failed or cancelled.
    void Finished();
    // When the worker thread has ended and the job can go.
    void WorkerEnded();

private:
    friend class cOcrJobs;
    explicit cOcrJob(Request request, QObject* parent);
    void workerFinished();
    void finish(State state);

    struct Shared;
    Request m_request;
    State m_state = State::Waiting;
    RecognizeResult m_result;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    std::unique_ptr<QTemporaryDir> m_staging;
};

// The jobs of the program. It outlives every window; when the program ends it cancels
// what still runs and waits for the workers, so that no worker outlives the libraries
// it uses and no partial file is left behind.
class cOcrJobs : public QObject {
    Q_OBJECT
public:
    static cOcrJobs* Instance();

    // A new job, not started yet (connect to it, then Start it).
    cOcrJob* Create(cOcrJob::Request request);
    QList<cOcrJob*> Jobs() const;
    void CancelAll();
    // Cancels every job and waits for every worker; later jobs are refused.
    void Shutdown();
    bool ShuttingDown() const { return m_shuttingDown; }

    ~cOcrJobs() override;

private:
    explicit cOcrJobs(QObject* parent);
    QList<QPointer<cOcrJob>> m_jobs;
    bool m_shuttingDown = false;
};
