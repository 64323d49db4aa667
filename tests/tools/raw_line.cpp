/*
 * Opens the device, switches it to raw mode and moves bytes with plain write, poll and read, each
 * read waiting in poll first, so a silent line ends in a short or empty result.
 */
#include "raw_line.h"

#include <QDeadlineTimer>
#include <QFile>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

RawLine::RawLine(const QString &path) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    if (fd_ < 0)
        return;
    termios tio{};
    // Raw mode turns off echo, line buffering and newline translation, which would otherwise hold
    // back or alter binary frames.
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
}

RawLine::~RawLine() {
    if (fd_ >= 0)
        ::close(fd_);
}

void RawLine::Write(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A write may take only part of the bytes, so the loop resumes at done; an error drops the
        // rest without a report.
        if (n <= 0)
            return;
        done += n;
    }
}

QByteArray RawLine::Read(qsizetype count, int timeoutMs) {
    QByteArray bytes;
    const QDeadlineTimer deadline(timeoutMs);
    while (bytes.size() < count && !deadline.hasExpired()) {
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            continue;
        char buffer[4096];
        // Capped at what is still missing, so bytes beyond count stay queued for the next read.
        const auto wanted = static_cast<size_t>(std::min<qsizetype>(count - bytes.size(), 4096));
        const ssize_t n = ::read(fd_, buffer, wanted);
        if (n > 0)
            bytes.append(buffer, n);
    }
    return bytes;
}

QByteArray RawLine::ReadAvailable(int timeoutMs) {
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, timeoutMs) <= 0)
        return {};
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}
