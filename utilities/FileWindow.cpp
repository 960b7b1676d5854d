#include "FileWindow.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace biv {

namespace {
constexpr size_t kCachedBlocks = 64;
}

cFileWindow::~cFileWindow() {
    close();
}

void cFileWindow::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_cache.clear();
}

bool cFileWindow::open(const QString& path) {
    close();
    m_path = path;
    m_error.clear();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // no wait on a pipe
    if (fd < 0) {
        m_error =
            QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("%1 is not a regular file.").arg(path);
        return false;
    }
    m_fd = fd;
    m_size = st.st_size;
    return true;
}

const QByteArray* cFileWindow::block(qint64 index) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == index) {
            if (it != m_cache.begin())
                m_cache.splice(m_cache.begin(), m_cache, it);
            return &m_cache.front().second;
        }
    }
    if (m_fd < 0)
        return nullptr;
    QByteArray data(BlockSize, Qt::Uninitialized);
    qint64 got = 0;
    while (got < BlockSize) {
        const ssize_t n = ::pread(m_fd, data.data() + got, size_t(BlockSize - got), index * BlockSize + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.truncate(got);
    m_cache.emplace_front(index, std::move(data));
    if (m_cache.size() > kCachedBlocks)
        m_cache.pop_back();
    return &m_cache.front().second;
}

QByteArray cFileWindow::read(qint64 pos, qint64 len) {
    QByteArray out;
    if (pos < 0 || len <= 0 || pos >= m_size)
        return out;
    len = qMin(len, m_size - pos);
    out.reserve(len);
    while (len > 0) {
        const qint64 index = pos / BlockSize;
        const QByteArray* b = block(index);
        const qint64 off = pos - index * BlockSize;
        if (!b || off >= b->size())
            break;
        const qint64 n = qMin(len, qint64(b->size()) - off);
        out.append(b->constData() + off, n);
        pos += n;
        len -= n;
        if (b->size() < BlockSize)
            break; // the file ends (or shrank) here
    }
    return out;
}

} // namespace biv
