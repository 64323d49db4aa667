/*
 * Carries bytes between two pseudo-terminals from inside the event loop. The constructor opens
 * both ends and, only if that worked, sets a read notifier on each; a notifier calls Relay, which
 * drains its end into the other through WriteAll. Noise enters through WriteAll too, so it mixes
 * with relayed traffic between whole writes.
 */
#include "line_tap.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

void MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
}

} // namespace

LineTap::LineTap(QString link, const QString &slavePty, QObject *parent)
    : QObject(parent), link_(std::move(link)) {
    OpenTesterEnd();
    OpenSlaveEnd(slavePty);
    if (!IsOpen())
        return;
    fromTester_ = new QSocketNotifier(testerEnd_, QSocketNotifier::Read, this);
    fromSlave_ = new QSocketNotifier(slaveEnd_, QSocketNotifier::Read, this);
    connect(fromTester_, &QSocketNotifier::activated, this,
            [this] { Relay(testerEnd_, slaveEnd_); });
    connect(fromSlave_, &QSocketNotifier::activated, this,
            [this] { Relay(slaveEnd_, testerEnd_); });
}

LineTap::~LineTap() {
    // The notifiers go first, so that neither watches a closed descriptor. testerEnd_ is not
    // closed here because testerPty_ owns it.
    delete fromTester_;
    delete fromSlave_;
    for (int fd : {testerHeld_, slaveEnd_})
        if (fd >= 0)
            ::close(fd);
    QFile::remove(link_);
}

void LineTap::OpenTesterEnd() {
    if (!testerPty_.IsOpen())
        return;
    testerEnd_ = testerPty_.Master();
    const QString pts = testerPty_.SlavePath();
    // Raw from the start, so nothing written before the tester opens is echoed or cooked.
    testerHeld_ = ::open(QFile::encodeName(pts).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (testerHeld_ >= 0)
        MakeRaw(testerHeld_);
    // QFile::link does not replace an existing file, so a link left from an earlier run would make
    // it fail.
    QFile::remove(link_);
    if (!QFile::link(pts, link_)) {
        ::close(testerHeld_);
        // Makes IsOpen() false, so the constructor sets up no relay.
        testerHeld_ = -1;
    }
}

void LineTap::OpenSlaveEnd(const QString &slavePty) {
    slaveEnd_ = ::open(QFile::encodeName(slavePty).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveEnd_ >= 0)
        MakeRaw(slaveEnd_);
}

void LineTap::Relay(int from, int to) {
    char buffer[4096];
    for (;;) {
        // Both ends are opened non-blocking; otherwise the read after the last byte would stall
        // the event loop instead of ending it.
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return; // drained (EAGAIN), or the other side has gone: nothing to carry
        WriteAll(to, QByteArray(buffer, static_cast<qsizetype>(got)));
    }
}

// The line takes everything: a full buffer on the far side only holds the bytes up a little.
void LineTap::WriteAll(int fd, const QByteArray &bytes) {
    // A write may take only part: if 4 of 10 bytes go, the next starts at offset 4 with 6 left. A
    // full buffer is polled for up to 100 ms before another try, and an interrupted write is
    // repeated at once.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (put > 0) {
            done += put;
        } else if (put < 0 && errno == EAGAIN) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        } else if (put < 0 && errno != EINTR) {
            throw std::runtime_error("the tapped line cannot be written");
        }
    }
}
