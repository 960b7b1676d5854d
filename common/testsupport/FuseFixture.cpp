/*
 * Runs a Python FUSE file system script as a child process: it checks the prerequisites, mounts
 * the script at a folder and takes it down again. Commands reach the script as text lines on its
 * standard input (release, block, quit). The system mount table, read through fsprobe, decides
 * whether the mount is up or gone. Both mount and the destructor call unmount first, so one
 * fixture can be remounted and ends its process when destroyed.
 */
#include "FuseFixture.h"

#include "platform/FsProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#ifndef BIV_TESTSUPPORT_DIR
#error "BIV_TESTSUPPORT_DIR must name the folder of fuse_stall_fs.py"
#endif

namespace biv::test {

namespace {

// Found without the rest of the test support, so that benchmarks can use the fixture alone.
QString program(const QString& name) {
    // PATH is tried first; the system folders follow because fusermount may sit in an sbin folder
    // that is not on PATH.
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                 QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

// Debian's own python3, which has the Debian python packages.
QString python() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : program(QStringLiteral("python3"));
}

QString script() {
    // The folder is fixed at build time by BIV_TESTSUPPORT_DIR.
    return QStringLiteral(BIV_TESTSUPPORT_DIR "/fuse_stall_fs.py");
}

} // namespace

// An empty string means the fixture can be used. Otherwise the first missing piece is named,
// checked in the order device, fusermount, python3, fusepy.
QString FuseFixture::unavailableReason() {
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("no /dev/fuse on this machine");
    if (program(QStringLiteral("fusermount3")).isEmpty() && program(QStringLiteral("fusermount")).isEmpty())
        return QStringLiteral("no fusermount (package fuse3)");
    const QString py = python();
    if (py.isEmpty())
        return QStringLiteral("no python3");
    QProcess probe;
    probe.start(py, {QStringLiteral("-c"), QStringLiteral("import fusepy")});
    // A missing module makes the import exit non-zero; a probe still running after 20 s counts as
    // missing too.
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        return QStringLiteral("python3 has no fusepy (package python3-fusepy)");
    return {};
}

bool FuseFixture::isMounted(const QString& mountPoint) {
    const QString want = QDir::cleanPath(mountPoint);
    for (const biv::fsprobe::Mount& m : biv::fsprobe::readMounts())
        if (m.point == want)
            return true;
    return false;
}

bool FuseFixture::mount(const QString& mountPoint, const Options& o) {
    unmount();
    m_error.clear();
    // Cleaned so that it compares equal to the points in the mount table.
    m_mountPoint = QDir::cleanPath(mountPoint);
    if (!QDir().mkpath(m_mountPoint)) {
        m_error = QStringLiteral("cannot make ") + m_mountPoint;
        return false;
    }
    QStringList args{script(),
                     m_mountPoint,
                     QStringLiteral("--delay-ms"),
                     QString::number(o.delayMs),
                     QStringLiteral("--files"),
                     QString::number(o.files),
                     QStringLiteral("--max-block-s"),
                     QString::number(o.maxBlockS)};
    if (o.blocked)
        args << QStringLiteral("--blocked");
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    m_proc->start(python(), args);
    if (!m_proc->waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start");
        m_proc.reset();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Polls every 20 ms for up to 20 s, stopping early when the script exits, since it can no
    // longer mount.
    while (t.elapsed() < 20000) {
        if (isMounted(m_mountPoint))
            return true;
        if (m_proc->state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    // With channels merged, whatever the script printed, such as a Python error, ends up in the
    // error text.
    m_proc->waitForReadyRead(100);
    m_error = QStringLiteral("the FUSE file system did not come up: ") + QString::fromUtf8(m_proc->readAll());
    unmount();
    return false;
}

void FuseFixture::send(const char* line) {
    // Lines are dropped when no script is running, so these calls do nothing before mount or after
    // unmount.
    if (m_proc && m_proc->state() == QProcess::Running) {
        m_proc->write(line);
        m_proc->waitForBytesWritten(1000);
    }
}

void FuseFixture::release() {
    send("release\n");
}

void FuseFixture::block() {
    send("block\n");
}

void FuseFixture::unmount() {
    if (!m_proc)
        return;
    // release comes before quit, so calls blocked in the file system can return before the script
    // ends. Closing the write channel then gives the script end of file.
    send("release\nquit\n");
    m_proc->closeWriteChannel();
    // A big tree takes its time to be forgotten by the kernel after the unmount.
    if (!m_proc->waitForFinished(10000)) {
        // Lazily, so that nothing still inside the mount keeps it.
        if (isMounted(m_mountPoint)) {
            // -z detaches lazily; fusermount3 is tried first, and fusermount only if it fails.
            for (const char* tool : {"fusermount3", "fusermount"}) {
                QProcess u;
                u.setProcessChannelMode(QProcess::MergedChannels);
                u.setStandardOutputFile(QProcess::nullDevice());
                u.start(QString::fromLatin1(tool),
                        {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
                if (u.waitForFinished(5000) && u.exitCode() == 0)
                    break;
            }
        }
        // A script that still has not ended is killed.
        if (!m_proc->waitForFinished(20000)) {
            m_proc->kill();
            m_proc->waitForFinished(2000);
        }
    }
    m_proc.reset();
    // The script unmounts lazily; wait until the table no longer lists it, so that
    // removing the test's home does not walk into the mount.
    QElapsedTimer t;
    t.start();
    while (isMounted(m_mountPoint) && t.elapsed() < 5000)
        QThread::msleep(20);
}

FuseFixture::~FuseFixture() {
    unmount();
}

} // namespace biv::test
