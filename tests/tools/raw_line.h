#pragma once
// The master's end of a pseudo-terminal in raw mode, for talking to the simulated slave byte by
// byte with bounded reads.

#include <QByteArray>
#include <QString>

class RawLine {
public:
    explicit RawLine(const QString &path);
    ~RawLine();
    RawLine(const RawLine &) = delete;
    RawLine &operator=(const RawLine &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    void Write(const QByteArray &bytes);
    // Reads until count bytes have come or timeoutMs has passed; never more than count.
    QByteArray Read(qsizetype count, int timeoutMs);
    // Waits up to timeoutMs for bytes, then returns what is there at that moment.
    QByteArray ReadAvailable(int timeoutMs);

private:
    int fd_ = -1;
};
