#pragma once
// Support for tests that talk to real servers started on 127.0.0.1.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace biv::test {

// A TCP port on 127.0.0.1 for a server, free a moment ago and outside the range the
// kernel gives to outgoing connections.
quint16 freePort();

// The first of count consecutive ports for a server's data connections (passive FTP),
// free a moment ago and apart from the ports freePort() hands out.
quint16 freeDataPorts(int count);

// True once a connection to address:port (127.0.0.1 when empty) succeeds within the time.
bool waitForPort(quint16 port, int timeoutMs = 10000, const QString& address = {});

// A program found in PATH or in the usual system folders ("" when absent).
QString findProgram(const QString& name);

// Debian's own python3 (which has the Debian python packages), not the first on PATH.
QString systemPython();

// A server process that is stopped (SIGTERM, then SIGKILL) when the object goes away.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts program with args; waits for the port when one is given.
    bool start(const QString& program, const QStringList& args, quint16 waitPort = 0,
               const QString& workDir = {});
    void stop();
    bool running() const;
    QString output() const; // what it printed so far (stdout and stderr)

private:
    std::unique_ptr<QProcess> m_proc;
};

// An X server of its own (Xvfb on a display number it picks itself, kept up between clients),
// for tests that start real programs and find their windows.
class VirtualDisplay {
public:
    bool start();                           // false when Xvfb is missing or does not come up
    QString name() const { return m_name; } // ":N"

private:
    ServerProcess m_server;
    QString m_name;
};

// Runs xdotool with args on display (the inherited one when empty) until it succeeds or the time
// is up; a failure is reported with what xdotool printed. A window search walks every window and
// stops with an X error when one of them goes away under it, so one failed run proves nothing.
bool runXdotool(const QStringList& args, const QString& display = {}, int timeoutMs = 15000);
// One run of xdotool, for moves and keys that must not be repeated; true when it succeeded.
bool runXdotoolOnce(const QStringList& args, const QString& display = {});

} // namespace biv::test
