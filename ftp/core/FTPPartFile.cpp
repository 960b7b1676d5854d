#include "FTPPartFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The process's umask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

} // namespace

bool cPartFile::open(const QString& target) {
    m_target = target;
    m_error.clear();
    QFileInfo fi(target);
    m_file = std::make_unique<QTemporaryFile>(fi.absolutePath() + QStringLiteral("/.bivftp-XXXXXX.part"));
    if (!m_file->open()) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    return true;
}

bool cPartFile::commit() {
    if (!m_file)
        return false;
    bool ok = m_file->flush();
    QByteArray tmp = QFile::encodeName(m_file->fileName());
    QByteArray dst = QFile::encodeName(m_target);
    struct stat st;
    mode_t mode = ::stat(dst.constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    ok = ok && ::fchmod(m_file->handle(), mode) == 0;
    m_file->close();
    if (ok && ::rename(tmp.constData(), dst.constData()) == 0) {
        m_file->setAutoRemove(false);
        m_file.reset();
        return true;
    }
    m_error = m_file->error() != QFile::NoError ? m_file->errorString()
                                                : QString::fromLocal8Bit(std::strerror(errno));
    m_file.reset(); // removes the temporary file
    return false;
}

void cPartFile::discard() {
    m_file.reset();
}
