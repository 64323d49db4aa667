#pragma once
// The simulated slave (tools/slave_sim) as a peer process on a pseudo-terminal reachable through
// a symbolic link, started and stopped by the test with bounded waits.

#include <QProcess>
#include <QString>
#include <QStringList>

class SimulatedSlave {
public:
    // The program, its link and its log; SLAVE_SIM is set by the build. Without a link (a slave
    // started with --tcp) PtyPath() is the address it listens on.
    explicit SimulatedSlave(QString linkPath, QString logPath = {});
    ~SimulatedSlave();
    SimulatedSlave(const SimulatedSlave &) = delete;
    SimulatedSlave &operator=(const SimulatedSlave &) = delete;

    // Starts it with these switches and waits for the line it prints: the pty's path.
    bool Start(const QStringList &switches = {});
    // The device vanishes at once: no clean-up by the slave; its stale link is removed.
    void Kill();
    // A clean end: the slave removes its link.
    void Stop();

    QString PtyPath() const { return ptyPath_; }
    QString LinkPath() const { return linkPath_; }
    // The log so far (each request with its monotonic time stamp).
    QString Log() const;

private:
    QString linkPath_;
    QString logPath_;
    QString ptyPath_;
    QProcess process_;
};
