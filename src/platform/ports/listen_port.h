#pragma once
// A serial device opened to listen and never to send: a monitor beside another master on a
// live RS485 line. The device is opened read-only, so the kernel itself refuses any write;
// the class has no way to send; RTS is dropped after opening, so a converter keyed by it stays
// receiving; the driver's RS485 mode is never switched on (as found, it stays). Every read is
// handed on with the monotonic moment it was taken.

#include "platform/ports/line_settings.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class QSerialPort;

class ListenPort : public QObject {
    Q_OBJECT
public:
    // The bytes of one read, and when it returned (MonotonicNow).
    using Sink = std::function<void(std::span<const std::uint8_t>, std::chrono::microseconds)>;

    explicit ListenPort(QObject *parent = nullptr);
    ~ListenPort() override;
    ListenPort(const ListenPort &) = delete;
    ListenPort &operator=(const ListenPort &) = delete;

    void SetSink(Sink sink) { sink_ = std::move(sink); }

    // Raises PortOpenError, with the cause and remedy, where the device cannot be opened, and
    // PortError where it refuses the line settings (a pseudo-terminal is taken as it is).
    void Open(const QString &device, const LineSettings &line);
    // New line settings on the open device, its unread bytes dropped: the next read is heard
    // under them. Raises PortError as Open does.
    void SetLine(const LineSettings &line);
    void Close();
    bool IsOpen() const;
    // The device opened read-only: true whenever open.
    bool ReadOnly() const;
    // The USB adapter's latency timer, where its driver has one.
    std::optional<std::chrono::milliseconds> LatencyTimer() const { return latency_; }

signals:
    // The device went away while open; the port has closed itself.
    void Vanished();

private:
    void OnReadyRead();
    void DropRts();

    QSerialPort *serial_;
    Sink sink_;
    std::optional<std::chrono::milliseconds> latency_;
};
