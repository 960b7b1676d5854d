#include "Thumbnails.h"

#include <QImageReader>
#include <QMutexLocker>

namespace {
constexpr size_t kMaxQueued = 200;
}

cThumbnailLoader::cThumbnailLoader(QObject* parent) : QObject(parent) {
    m_pool.setMaxThreadCount(1);
}

cThumbnailLoader::~cThumbnailLoader() {
    clear();
    m_pool.waitForDone();
}

void cThumbnailLoader::clear() {
    QMutexLocker lock(&m_lock);
    m_queue.clear();
    ++m_generation;
}

void cThumbnailLoader::request(const QString& path, int size) {
    QMutexLocker lock(&m_lock);
    for (const Job& j : m_queue)
        if (j.path == path && j.size == size)
            return;
    m_queue.push_back({path, size});
    while (m_queue.size() > kMaxQueued)
        m_queue.pop_front();
    if (!m_running) {
        m_running = true;
        const quint64 generation = m_generation;
        m_pool.start([this, generation] { runQueue(generation); });
    }
}

void cThumbnailLoader::runQueue(quint64) {
    for (;;) {
        Job job;
        quint64 generation;
        {
            QMutexLocker lock(&m_lock);
            if (m_queue.empty()) {
                m_running = false;
                return;
            }
            job = m_queue.back();
            m_queue.pop_back();
            generation = m_generation;
        }
        QImage image = load(job.path, job.size);
        QMetaObject::invokeMethod(
            this,
            [this, generation, path = job.path, image = std::move(image)] {
                if (generation == m_generation)
                    emit loaded(path, image);
            },
            Qt::QueuedConnection);
    }
}

QImage cThumbnailLoader::load(const QString& path, int size) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > size || full.height() > size))
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > size || image.height() > size))
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
