#pragma once
// A peer process on the other end of a pseudo-terminal: the simulated slave, which prints the
// path of its line as the first line of output.

#include <QProcess>
#include <QString>
#include <QStringList>

class LinePeer {
public:
    LinePeer() = default;
    ~LinePeer();
    LinePeer(const LinePeer &) = delete;
    LinePeer &operator=(const LinePeer &) = delete;

    // Starts the program and waits, with a bound, for the path it prints.
    bool Start(const QString &program, const QStringList &arguments);
    // SIGTERM and a bounded wait; the peers remove their own links then.
    void Stop();

    QString LinePath() const { return linePath_; }
    qint64 Pid() const { return process_.processId(); }
    QString Errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
    QString linePath_;
};
