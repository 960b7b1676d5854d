#include "TestServers.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace biv::test {

quint16 freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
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

QString systemPython() { return QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : findProgram("python3"); }

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const QString& program, const QStringList& args, quint16 waitPort, const QString& workDir) {
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        m_proc->setWorkingDirectory(workDir);
    m_proc->start(program, args);
    if (!m_proc->waitForStarted(5000))
        return false;
    if (waitPort && !waitForPort(waitPort))
        return false;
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

bool ServerProcess::running() const { return m_proc && m_proc->state() != QProcess::NotRunning; }

QString ServerProcess::output() const {
    return m_proc ? QString::fromLocal8Bit(m_proc->readAll()) : QString();
}

} // namespace biv::test
