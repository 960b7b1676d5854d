#pragma once
// Small helpers for tests that work on real files.
#include "platform/FileOperation.h"

#include "testsupport/WidgetDriver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <map>
#include <ostream>
#include <string>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace fstest {

inline bool write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray pattern(qint64 size, char seed = 'a') {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(seed + (i * 7 + i / 4096) % 26);
    return b;
}

// Every entry below root: relative path -> "kind:mode:mtime:sha1" (links: their target).
inline std::map<std::string, std::string> snapshot(const QString& root) {
    std::map<std::string, std::string> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
            continue;
        QString v;
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            ssize_t n = ::readlink(QFile::encodeName(p).constData(), buf, sizeof buf);
            v = "link:" + QString::fromLocal8Bit(buf, n < 0 ? 0 : int(n));
        } else if (S_ISDIR(st.st_mode)) {
            v = QString("dir:%1").arg(st.st_mode & 07777, 0, 8);
        } else {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            v = QString("file:%1:%2:%3")
                    .arg(st.st_mode & 07777, 0, 8)
                    .arg(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                    .arg(QString::fromLatin1(
                        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()));
        }
        out[QDir(root).relativeFilePath(p).toStdString()] = v.toStdString();
    }
    return out;
}

// Names below root that look like unfinished copies.
inline QStringList leftovers(const QString& root) {
    QStringList out;
    QDirIterator it(root, {".biv*.part"}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Runs an operation on its worker thread and waits for it with the event loop running.
inline biv::FileOpResult runOp(biv::FileOperation& op) {
    bool done = false;
    QObject::connect(&op, &biv::FileOperation::finished, [&] { done = true; });
    op.start();
    biv::test::waitUntil([&] { return done; }, 60000);
    return op.result();
}

inline biv::FileOpResult runOp(biv::FileOpKind kind, const QStringList& sources, const QStringList& targets,
                               quint32 flags, biv::FileOpQuestionHandler h = {}) {
    biv::FileOperation op({kind, sources, targets, flags});
    if (h)
        op.setQuestionHandler(h);
    return runOp(op);
}

// Root bypasses permission bits; while this guard lives, this thread and the threads
// it starts lack that power, so that a read-only folder means what it says.
struct NoDacOverride {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool changed = false;
    NoDacOverride() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &hdr, saved) != 0)
            return;
        __user_cap_data_struct data[2] = {saved[0], saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        changed = ::syscall(SYS_capset, &hdr, data) == 0;
    }
    ~NoDacOverride() {
        if (changed)
            ::syscall(SYS_capset, &hdr, saved);
    }
};

// A file size limit for this process while the guard lives.
struct FileSizeLimit {
    rlimit saved{};
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lim{bytes, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
};

// A tmpfs of the given size at dir, when this process may mount; unmounted by the
// guard's destructor.
struct TmpMount {
    QString dir;
    bool ok = false;
    TmpMount(const QString& d, const QByteArray& size) : dir(d) {
        QDir().mkpath(d);
        ok =
            ::mount("tmpfs", QFile::encodeName(d).constData(), "tmpfs", 0, ("size=" + size).constData()) == 0;
    }
    ~TmpMount() {
        if (ok)
            ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
    }
};

} // namespace fstest
