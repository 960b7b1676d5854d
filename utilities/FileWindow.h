#pragma once
// Reads a file by windows: positioned reads of 64 KiB blocks kept in a small cache, so
// that a file of any size opens at once and only what is shown or searched is read.
// A file that shrinks under it reads as shorter; reopen() takes the file's new size.
//
// Two ways to read. open() reads on the calling thread (for workers, e.g. a search).
// openInBackground() gives the file a reader thread of its own, for windows: opening,
// reading blocks and decoding a picture happen there, and the window's thread waits for
// a block at most a few tens of milliseconds. A block that has not come by then reads
// as missing (read() returns less and missed() says so); the caller shows what it has
// and tries again when onChange runs. A reader stuck on a dead mount is left behind
// when the file is closed; its thread ends when its call returns.
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <utility>

class QObject;

namespace biv {

class cFileWindow {
public:
    static constexpr qint64 BlockSize = 64 * 1024;
    // The longest the calling thread waits for the reader in a burst of reads.
    static constexpr int WaitBudgetMs = 40;

    enum class State { Closed, Opening, Open, Failed };

    cFileWindow() = default;
    ~cFileWindow();
    cFileWindow(const cFileWindow&) = delete;
    cFileWindow& operator=(const cFileWindow&) = delete;

    // False with errorText() set when the file cannot be opened or is not a regular file.
    bool open(const QString& path);
    bool reopen() { return open(m_path); }

    // Opens on a reader thread; onChange runs on context's thread whenever the opening
    // ends or blocks arrive. With decodePicture, a file in a picture format Qt reads is
    // decoded there too (picture()) before the opening is reported. Waits up to
    // WaitBudgetMs for the opening: the state is then Open or Failed, or still Opening.
    void openInBackground(const QString& path, bool decodePicture, QObject* context,
                          std::function<void()> onChange);
    bool isBackground() const { return bool(m_reader); }
    // Takes what the reader has delivered (call it from onChange): the opening's result
    // and arrived blocks. A call that brought something ends a stall.
    void takeArrivals();

    void close();
    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }
    qint64 size() const { return m_size; }
    // The decoded picture (background opening with decodePicture); null when none.
    QImage picture() const { return m_picture; }

    // Up to len bytes from pos (fewer at the end of the file or on a read error, and in
    // the background while blocks are missing).
    QByteArray read(qint64 pos, qint64 len);

    // Whether a read since clearMissed() lacked a block that had not arrived.
    bool missed() const { return m_missed; }
    void clearMissed() { m_missed = false; }
    // True after a wait for the reader ran out, until something arrives.
    bool isStalled() const { return m_stalled; }
    // Waits (without running events) up to ms for the reader to deliver; for tools and
    // tests that need an answer, never for painting.
    bool waitForArrival(int ms);

private:
    struct Reader;
    const QByteArray* block(qint64 index);
    const QByteArray* cached(qint64 index);
    void store(qint64 index, QByteArray data);

    QString m_path;
    QString m_error;
    int m_fd = -1;
    qint64 m_size = 0;
    State m_state = State::Closed;
    QImage m_picture;
    std::list<std::pair<qint64, QByteArray>> m_cache; // most recent first
    std::shared_ptr<Reader> m_reader;
    bool m_missed = false;
    bool m_stalled = false;
    qint64 m_burstStartMs = -1000000;
    qint64 m_waitedMs = 0;
};

} // namespace biv
