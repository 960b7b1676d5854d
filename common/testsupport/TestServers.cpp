#include "TestServers.h"
#include "WidgetDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace biv::test {

// The ports handed out lie below the range the kernel gives to outgoing connections, so
// that no connection made meanwhile, by this test or another one running beside it, can
// hold a server's port when it starts or starts again. Blocks of data ports (passive FTP)
// have a region of their own below that: a probe waiting for a server to come up must
// never reach a data port that another test's server listens on, for that server would
// take the probe for its client's data connection.
namespace {
struct PortRegions {
    int serversFrom = 0, serversTo = 0, dataFrom = 0, dataTo = 0;
};

PortRegions portRegions() {
    static const PortRegions regions = [] {
        int low = 32768;
        QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> parts = f.readAll().simplified().split(' ');
            bool ok = false;
            const int n = parts.value(0).toInt(&ok);
            if (ok)
                low = n;
        }
        PortRegions r;
        if (low - 20000 < 1024)
            return r; // no room below: the kernel's own choice, as before
        r.serversFrom = low - 10000;
        r.serversTo = low - 1;
        r.dataFrom = low - 20000;
        r.dataTo = low - 10001;
        return r;
    }();
    return regions;
}

bool canListen(quint16 port) {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, port);
}

// A free block of count ports in [from, to], none handed out before by this process.
quint16 pickFree(int from, int to, int count) {
    static std::mutex lock;
    static std::set<int> given;
    std::lock_guard<std::mutex> guard(lock);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int start = QRandomGenerator::global()->bounded(from, to - count + 2);
        bool ok = true;
        for (int p = start; ok && p < start + count; ++p)
            ok = !given.count(p) && canListen(quint16(p));
        if (!ok)
            continue;
        for (int p = start; p < start + count; ++p)
            given.insert(p);
        return quint16(start);
    }
    return 0;
}
} // namespace

quint16 freePort() {
    const PortRegions r = portRegions();
    if (r.serversFrom > 0)
        if (quint16 p = pickFree(r.serversFrom, r.serversTo, 1))
            return p;
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

quint16 freeDataPorts(int count) {
    const PortRegions r = portRegions();
    if (r.dataFrom > 0)
        if (quint16 p = pickFree(r.dataFrom, r.dataTo, count))
            return p;
    const quint16 p = freePort();
    return p > 65535 - count ? 50000 : p;
}

bool waitForPort(quint16 port, int timeoutMs, const QString& address) {
    const QHostAddress host =
        address.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(address);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(host, port);
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QString findProgram(const QString& name) {
    QString p = QStandardPaths::findExecutable(name);
    if (!p.isEmpty())
        return p;
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/bin"});
}

QString systemPython() {
    return QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : findProgram("python3");
}

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::start(const QString& program, const QStringList& args, quint16 waitPort,
                          const QString& workDir) {
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        m_proc->setWorkingDirectory(workDir);
    m_proc->start(program, args);
    if (!m_proc->waitForStarted(5000))
        return false;
    if (waitPort && !waitForPort(waitPort)) {
        m_proc->waitForFinished(500); // takes in what it said before it gave up, if it did
        return false;
    }
    return true;
}

void ServerProcess::stop() {
    if (!m_proc || m_proc->state() == QProcess::NotRunning)
        return;
    m_proc->terminate();
    if (!m_proc->waitForFinished(3000)) {
        m_proc->kill();
        m_proc->waitForFinished(3000);
    }
}

bool ServerProcess::running() const {
    return m_proc && m_proc->state() != QProcess::NotRunning;
}

QString ServerProcess::output() const {
    return m_proc ? QString::fromLocal8Bit(m_proc->readAll()) : QString();
}

bool VirtualDisplay::start() {
    const QString xvfb = findProgram("Xvfb");
    if (xvfb.isEmpty() || !m_server.start(xvfb, {"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24",
                                                 "-nolisten", "tcp"}))
        return false;
    // The server prints the number of the display it took on a line of its own.
    static const QRegularExpression number("(^|\\n)(\\d+)\\n");
    QString out;
    QRegularExpressionMatch m;
    waitUntil(
        [&] {
            out += m_server.output();
            m = number.match(out);
            return m.hasMatch() || !m_server.running();
        },
        10000);
    if (!m.hasMatch())
        return false;
    m_name = ":" + m.captured(2);
    return true;
}

bool runXdotoolOnce(const QStringList& args, const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    QProcess xdotool;
    xdotool.setProcessEnvironment(env);
    xdotool.start(findProgram("xdotool"), args);
    return xdotool.waitForFinished(15000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

bool runXdotool(const QStringList& args, const QString& display, int timeoutMs) {
    const QString program = findProgram("xdotool");
    if (program.isEmpty()) {
        ADD_FAILURE() << "xdotool is missing";
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    QElapsedTimer clock;
    clock.start();
    QString errors;
    do {
        QProcess xdotool;
        xdotool.setProcessEnvironment(env);
        xdotool.start(program, args);
        const int left = int(std::max<qint64>(1000, timeoutMs - clock.elapsed()));
        if (xdotool.waitForFinished(left) && xdotool.exitStatus() == QProcess::NormalExit &&
            xdotool.exitCode() == 0)
            return true;
        xdotool.kill();
        xdotool.waitForFinished();
        errors = QString::fromLocal8Bit(xdotool.readAllStandardError()).trimmed();
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << " failed: " << errors.toStdString();
    return false;
}

} // namespace biv::test
