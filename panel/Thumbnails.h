#pragma once
// Thumbnails of pictures, read off the UI thread at the size asked for. Newest
// requests are served first and old ones dropped, so scrolling through a big folder
// only loads what is on screen.
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <deque>

class cThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit cThumbnailLoader(QObject* parent = nullptr);
    ~cThumbnailLoader() override;

    // Forgets queued requests; results of earlier requests are no longer reported.
    void clear();
    void request(const QString& path, int size);

    // Reads a picture scaled to fit size x size (an empty image when it cannot).
    static QImage load(const QString& path, int size);

signals:
    void loaded(const QString& path, const QImage& image);

private:
    void runQueue(quint64 generation);

    struct Job {
        QString path;
        int size;
    };
    QMutex m_lock;
    std::deque<Job> m_queue;
    quint64 m_generation = 0;
    bool m_running = false;
    QThreadPool m_pool;
};
