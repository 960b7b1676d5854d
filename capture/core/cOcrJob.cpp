#include "cOcrJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

// What the worker and the job share: the worker never touches the job itself, which
// may have ended for its watchers long before the worker does.
struct cOcrJob::Shared {
    std::atomic<int> progress{0};
    std::atomic<bool> cancel{false};
    RecognizeResult result;
};

cOcrJob::cOcrJob(Request request, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_shared(std::make_shared<Shared>()) {}

cOcrJob::~cOcrJob() {
    if (m_thread) {
        m_shared->cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

int cOcrJob::Progress() const {
    return m_shared->progress.load();
}

void cOcrJob::Start() {
    if (m_state != State::Waiting)
        return;
    m_state = State::Running;
    std::optional<OcrFile> file;
    if (!m_request.outputPath.isEmpty()) {
        // The renderer writes into a private folder beside the final name, so that the
        // finished file is renamed into place whole and a cancelled one never shows up.
        const QString folder = QFileInfo(m_request.outputPath).absolutePath();
        m_staging = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/.BivOCR-XXXXXX"));
        if (!m_staging->isValid()) {
            m_staging.reset();
            m_result.error = QStringLiteral("Cannot write the file ") + m_request.outputPath;
            finish(State::Failed);
            return;
        }
        file = OcrFile{m_request.outputFormat, m_staging->path() + QStringLiteral("/text")};
    }
    auto shared = m_shared;
    const Request request = m_request;
    m_thread = QThread::create([shared, request, file] {
        shared->result =
            cRecognizer(&shared->progress, &shared->cancel)
                .Recognize(request.image, request.code, request.languageName, file ? &*file : nullptr);
    });
    m_thread->setObjectName(QStringLiteral("BivOCR recognition"));
    connect(m_thread, &QThread::finished, this, &cOcrJob::workerFinished, Qt::QueuedConnection);
    m_thread->start();
}

void cOcrJob::Cancel() {
    m_shared->cancel = true;
    if (m_state == State::Running || m_state == State::Waiting) {
        m_result = RecognizeResult();
        m_result.cancelled = true;
        m_result.error = QStringLiteral("The recognition was cancelled.");
        finish(State::Cancelled);
    }
}

void cOcrJob::WaitForWorker() {
    if (m_thread)
        m_thread->wait();
}

void cOcrJob::workerFinished() {
    if (m_state == State::Running) {
        m_result = m_shared->result;
        State state = m_result.ok ? State::Done : m_result.cancelled ? State::Cancelled : State::Failed;
        if (state == State::Done && !m_result.file.isEmpty()) {
            // rename() replaces an older file of that name in one step.
            const QByteArray from = QFile::encodeName(m_result.file);
            const QByteArray to = QFile::encodeName(m_request.outputPath);
            if (std::rename(from.constData(), to.constData()) != 0) {
                m_result.ok = false;
                m_result.error = QStringLiteral("Cannot write the file %1 (%2)")
                                     .arg(m_request.outputPath, QString::fromLocal8Bit(std::strerror(errno)));
                state = State::Failed;
            } else {
                m_result.file = m_request.outputPath;
            }
        }
        finish(state);
    }
    m_staging.reset(); // whatever the worker left there
    emit WorkerEnded();
}

void cOcrJob::finish(State state) {
    m_state = state;
    if (state != State::Done)
        m_result.file.clear();
    emit Finished();
}

// ---- the job list ----

cOcrJobs::cOcrJobs(QObject* parent) : QObject(parent) {}

cOcrJobs::~cOcrJobs() {
    Shutdown();
}

cOcrJobs* cOcrJobs::Instance() {
    // A child of the application: it goes before the application does, after every window.
    static QPointer<cOcrJobs> instance;
    if (!instance)
        instance = new cOcrJobs(QCoreApplication::instance());
    return instance;
}

cOcrJob* cOcrJobs::Create(cOcrJob::Request request) {
    auto* job = new cOcrJob(std::move(request), this);
    m_jobs.append(job);
    connect(job, &cOcrJob::WorkerEnded, this, [this, job] {
        m_jobs.removeAll(job);
        job->deleteLater();
    });
    if (m_shuttingDown)
        job->Cancel();
    return job;
}

QList<cOcrJob*> cOcrJobs::Jobs() const {
    QList<cOcrJob*> out;
    for (const QPointer<cOcrJob>& j : m_jobs)
        if (j)
            out << j.data();
    return out;
}

void cOcrJobs::CancelAll() {
    for (cOcrJob* j : Jobs())
        j->Cancel();
}

void cOcrJobs::Shutdown() {
    m_shuttingDown = true;
    CancelAll();
    for (cOcrJob* j : Jobs()) {
        j->WaitForWorker();
        j->m_staging.reset();
        delete j;
    }
    m_jobs.clear();
    // Recognitions given up by a cancel end at tesseract's next check: before its
    // libraries go.
    cRecognizer::WaitForAbandoned(10000);
}
