#pragma once
// A slave written by others on one end of a pseudo-terminal pair made by socat; the tester
// opens the other end. Started and stopped with bounded waits.

#include <QProcess>
#include <QString>
#include <QStringList>

class PeerLine {
public:
    // The pair's two ends become links in the given folder.
    explicit PeerLine(const QString &folder);
    ~PeerLine();
    PeerLine(const PeerLine &) = delete;
    PeerLine &operator=(const PeerLine &) = delete;

    // Makes the pair, then starts the peer with its arguments, where "%DEVICE%" stands for
    // the peer's end, and waits for the "ready" it prints.
    bool Start(const QString &program, const QStringList &arguments);
    void Stop();

    QString TesterEnd() const { return testerEnd_; }
    // What went wrong on the way to "ready", for the test's message.
    QString Failure() const { return failure_; }

private:
    bool StartPair();
    bool StartPeer(const QString &program, QStringList arguments);
    static void End(QProcess &process);

    QString peerEnd_;
    QString testerEnd_;
    QString failure_;
    QProcess socat_;
    QProcess peer_;
};
