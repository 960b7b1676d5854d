#pragma once
// Reads a file by windows: positioned reads of 64 KiB blocks kept in a small cache, so
// that a file of any size opens at once and only what is shown or searched is read.
// A file that shrinks under it reads as shorter; reopen() takes the file's new size.
#include <QByteArray>
#include <QString>

#include <list>
#include <utility>

namespace biv {

class cFileWindow {
public:
    static constexpr qint64 BlockSize = 64 * 1024;

    cFileWindow() = default;
    ~cFileWindow();
    cFileWindow(const cFileWindow&) = delete;
    cFileWindow& operator=(const cFileWindow&) = delete;

    // False with errorText() set when the file cannot be opened or is not a regular file.
    bool open(const QString& path);
    bool reopen() { return open(m_path); }
    void close();
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }
    qint64 size() const { return m_size; }

    // Up to len bytes from pos (fewer at the end of the file or on a read error).
    QByteArray read(qint64 pos, qint64 len);

private:
    const QByteArray* block(qint64 index);

    QString m_path;
    QString m_error;
    int m_fd = -1;
    qint64 m_size = 0;
    std::list<std::pair<qint64, QByteArray>> m_cache; // most recent first
};

} // namespace biv
