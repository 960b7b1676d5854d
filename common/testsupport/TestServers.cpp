#include "TestServers.h"
#include "WidgetDriver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace biv::test {

quint16 freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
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
