/*
 * Keeps a mutex-guarded queue of (path, size) jobs in a State shared with one detached reader
 * thread, which starts on a request and stops when it finds the queue empty. The reader takes the
 * newest job first and loads it. It hands the image back to be emitted as loaded only if no clear
 * happened in between, which it tells by the generation counter.
 */
#include "Thumbnails.h"

#include "platform/FsProbe.h"

#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>

namespace {
constexpr size_t kMaxQueued = 200;
}

cThumbnailLoader::cThumbnailLoader(QObject* parent) : QObject(parent), m_state(std::make_shared<State>()) {}

cThumbnailLoader::~cThumbnailLoader() {
    clear();
}

void cThumbnailLoader::clear() {
    QMutexLocker lock(&m_state->lock);
    m_state->queue.clear();
    ++m_state->generation;
}

void cThumbnailLoader::request(const QString& path, int size) {
    // A repeat of a job already queued is ignored; past 200 jobs the oldest are dropped, and those
    // are the ones the reader, taking from the back, would reach last.
    QMutexLocker lock(&m_state->lock);
    for (const Job& j : m_state->queue)
        if (j.path == path && j.size == size)
            return;
    m_state->queue.push_back({path, size});
    while (m_state->queue.size() > kMaxQueued)
        m_state->queue.pop_front();
    // running is set and cleared under the lock, so at most one reader runs, and a request made
    // after it stopped starts a new one.
    if (!m_state->running) {
        m_state->running = true;
        const QPointer<QObject> self(this);
        biv::fsprobe::runDetached([state = m_state, loader = this, self] { runQueue(state, loader, self); });
    }
}

void cThumbnailLoader::runQueue(std::shared_ptr<State> state, cThumbnailLoader* loader,
                                const QPointer<QObject>& self) {
    for (;;) {
        Job job;
        quint64 generation;
        {
            QMutexLocker lock(&state->lock);
            if (state->queue.empty()) {
                state->running = false;
                return;
            }
            job = state->queue.back();
            state->queue.pop_back();
            generation = state->generation;
        }
        auto image = std::make_shared<QImage>(load(job.path, job.size));
        biv::fsprobe::deliver(self, [state, loader, generation, path = job.path, image] {
            // A clear made after this job was taken bumps the generation, and the image is then
            // thrown away.
            if (generation == state->generation)
                emit loader->loaded(path, *image);
        });
    }
}

QImage cThumbnailLoader::load(const QString& path, int size) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // When the reader knows the size up front, the picture is decoded already scaled, so 4000 ×
    // 3000 at 256 gives 256 × 192; otherwise it is scaled after reading.
    if (full.isValid() && (full.width() > size || full.height() > size))
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > size || image.height() > size))
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
