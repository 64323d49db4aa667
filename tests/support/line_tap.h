#pragma once
// A line between the tester and the simulated slave that the test can put noise on. The tester
// opens a pseudo-terminal of the tap's own (through a link), the slave has its pseudo-terminal,
// and the tap relays the bytes both ways inside the tester's event loop, as a cable would carry
// them; noise goes in toward the tester, toward the slave, or both.

#include "pty_pair.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class LineTap : public QObject {
public:
    // link: where the tester finds its end; slavePty: the simulated slave's pseudo-terminal.
    LineTap(QString link, const QString &slavePty, QObject *parent = nullptr);
    ~LineTap() override;
    LineTap(const LineTap &) = delete;
    LineTap &operator=(const LineTap &) = delete;

    bool IsOpen() const { return testerEnd_ >= 0 && testerHeld_ >= 0 && slaveEnd_ >= 0; }
    void NoiseToTester(const QByteArray &bytes) { WriteAll(testerEnd_, bytes); }
    void NoiseToSlave(const QByteArray &bytes) { WriteAll(slaveEnd_, bytes); }

private:
    void OpenTesterEnd();
    void OpenSlaveEnd(const QString &slavePty);
    void Relay(int from, int to);
    static void WriteAll(int fd, const QByteArray &bytes);

    QString link_;
    PtyPair testerPty_;
    int testerEnd_ = -1;  // master of the tester's pseudo-terminal
    int testerHeld_ = -1; // its other end, held open so the line outlives the tester's closing
    int slaveEnd_ = -1;   // the slave's pseudo-terminal, on the master's side of the cable
    QSocketNotifier *fromTester_ = nullptr;
    QSocketNotifier *fromSlave_ = nullptr;
};
