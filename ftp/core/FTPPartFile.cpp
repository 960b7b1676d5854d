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
    m_resumable = false;
    m_resumed = 0;
    QFileInfo fi(target);
    auto tmp = std::make_unique<QTemporaryFile>(fi.absolutePath() + QStringLiteral("/.bivftp-XXXXXX.part"));
    if (!tmp->open()) {
        m_error = tmp->errorString();
        return false;
    }
    m_file = std::move(tmp);
    return true;
}

QString cPartFile::partPath(const QString& target) {
    QFileInfo fi(target);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".bivpart");
}

bool cPartFile::openResumable(const QString& target, const QString& identity) {
    m_target = target;
    m_error.clear();
    m_resumable = true;
    m_resumed = 0;
    const QString part = partPath(target);
    m_note = part + QStringLiteral(".id");
    QFile note(m_note);
    const bool same = note.open(QIODevice::ReadOnly) && QString::fromUtf8(note.readAll()) == identity;
    note.close();
    // A part is taken up only when it is a file of its own (never a link) and of the same remote file.
    const QFileInfo pi(part);
    const bool usable = same && pi.isFile() && !pi.isSymLink();
    if (!usable)
        QFile::remove(part);
    m_file = std::make_unique<QFile>(part);
    if (!m_file->open(usable ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    m_resumed = usable ? m_file->size() : 0;
    if (!usable) {
        QFile n(m_note);
        if (!n.open(QIODevice::WriteOnly | QIODevice::Truncate) || n.write(identity.toUtf8()) < 0) {
            m_error = n.errorString();
            return false;
        }
    }
    return true;
}

void cPartFile::keep() {
    if (m_file)
        m_file->close();
    m_file.reset();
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
        if (auto* t = qobject_cast<QTemporaryFile*>(m_file.get()))
            t->setAutoRemove(false);
        m_file.reset();
        if (m_resumable)
            QFile::remove(m_note);
        return true;
    }
    m_error = m_file->error() != QFile::NoError ? m_file->errorString()
                                                : QString::fromLocal8Bit(std::strerror(errno));
    discard();
    return false;
}

void cPartFile::discard() {
    const QString name = m_file ? m_file->fileName() : QString();
    m_file.reset(); // a temporary file goes by itself
    if (m_resumable) {
        QFile::remove(name);
        QFile::remove(m_note);
    }
}
