#pragma once
// Thumbnails of pictures, read off the UI thread at the size asked for. Newest
// requests are served first and old ones dropped, so scrolling through a big folder
// only loads what is on screen. The reader runs on a thread of its own that nothing
// waits for: a picture on a server that does not answer holds up no window.
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <memory>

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
    struct Job {
        QString path;
        int size;
    };
    // Shared with the reader, which may outlive the loader.
    struct State {
        QMutex lock;
        std::deque<Job> queue;
        quint64 generation = 0;
        bool running = false;
    };
    static void runQueue(std::shared_ptr<State> state, cThumbnailLoader* loader,
                         const QPointer<QObject>& self);
    std::shared_ptr<State> m_state;
};
