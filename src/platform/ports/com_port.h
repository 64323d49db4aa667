#pragma once
// The serial component: exactly the operations the port control uses. Line settings are kept
// and applied at the next opening. Failures to open raise PortError.

#include "platform/ports/line_errors.h"
#include "platform/ports/line_settings.h"
#include "platform/ports/low_latency.h"
#include "platform/ports/port_description.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaMethod>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ComPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void SetComNumber(int comNumber) = 0; // 1 is COM1
    virtual int ComNumber() const = 0;
    virtual void SetBaud(std::int32_t baud) = 0;
    virtual void SetParity(ParityCode parity) = 0;
    virtual void SetDataBits(int dataBits) = 0;
    virtual void SetStopBits(int stopBits) = 0;
    virtual LineSettings Line() const = 0; // the kept line settings

    // Opening applies the kept line settings and the kept DTR and RTS values; it raises
    // PortError when the port cannot be opened. Closing a closed port does nothing.
    virtual void SetOpen(bool open) = 0;
    virtual bool Open() const = 0;

    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    virtual bool Rts() const = 0;
    virtual bool Cts() const = 0; // false while closed

    virtual std::uint16_t QueueRoom() const = 0;   // bytes that can still be queued
    virtual std::uint32_t BytesUnsent() const = 0; // bytes not yet on the line, driver included
    virtual void QueueBytes(QByteArrayView bytes) = 0;
    virtual std::uint8_t TakeByte() = 0; // the oldest received byte not yet taken
    // The oldest received bytes not yet taken, as many as fit; like TakeByte, a byte short
    // raises PortError. One call where the component can, so a reply is not taken byte by byte.
    virtual void TakeBytes(std::span<std::uint8_t> into) {
        for (std::uint8_t &byte : into)
            byte = TakeByte();
    }
    virtual void DiscardInput() = 0;
    virtual void DiscardOutput() = 0;

    // What ComN stood for at the last opening, and who keys the converter now.
    virtual PortDescription Description() const { return {}; }
    // The reply wait of the exchanges to come; a port reached over a network bounds its
    // connecting by it.
    virtual void SetResponseDelay(std::chrono::milliseconds) {}
    // The converter path asks the driver to switch the RS485 direction itself (wanted), or to
    // stop doing so; true while the kernel does it, and RTS must then be left alone.
    virtual bool UseKernelDirection(bool) { return false; }
    // Asks the driver of the open port for low-latency reads, or gives it back the flags it had
    // before; what came of it. A port without a serial driver of its own cannot.
    virtual LowLatencyOutcome UseLowLatency(bool wanted) {
        return {wanted ? LowLatencyState::NoSerialSettings : LowLatencyState::Off, 0};
    }
    // The kernel's line error counters of the open port, where the driver keeps them.
    virtual std::optional<LineErrorCounts> ErrorCounts() const { return std::nullopt; }
    // Waits at most bound for received bytes on this port alone, without serving the event
    // loop; how many came, 0 when none did in time or where only the loop can serve the
    // component. The caller asked and takes them itself: they are not announced through
    // BytesWaiting, only through Received for the lights.
    std::uint32_t WaitForInput(std::chrono::milliseconds bound) {
        const std::uint32_t held = HoldInput(bound);
        if (held > 0)
            AnnounceReceived();
        return held;
    }
    // What a component does for WaitForInput: wait, and keep what came for TakeByte and TakeBytes
    // without announcing it; how many bytes it keeps. A component that wraps another lets it
    // wait, so the lights hear of them once, from whoever was asked.
    virtual std::uint32_t HoldInput(std::chrono::milliseconds) { return 0; }
    // Announces through BytesWaiting, at once and without waiting, every received byte that has
    // arrived by now, the driver's included: a caller about to send a request takes what came
    // before it, so those bytes cannot pass for the request's reply.
    virtual void AnnounceWaitingInput() {}

protected:
    // The lights' signals, raised only while someone listens: an emission walks Qt's
    // connection lists, which an exchange with nobody watching (no window) need not do.
    void AnnounceTransmitted() {
        if (transmittedHeard_ > 0)
            emit Transmitted();
    }
    void AnnounceReceived() {
        if (receivedHeard_ > 0)
            emit Received();
    }
    // Qt may call these with its own locks held: they only count. A disconnection that names
    // no signal (everything of one receiver at once) leaves the counts as they are: at worst
    // the lights are told with nobody left to hear.
    void connectNotify(const QMetaMethod &signal) override { CountListeners(signal, 1); }
    void disconnectNotify(const QMetaMethod &signal) override { CountListeners(signal, -1); }

signals:
    // Raised on the GUI thread inside the message pump whenever received bytes wait (bytes a
    // WaitForInput returned are its caller's).
    void BytesWaiting(ComPort *port, std::uint32_t count);
    // Line activity, for the status lights.
    void Transmitted();
    void Received();
    // The device went away while open (an adapter unplugged, a peer closed); the component
    // has closed the port itself.
    void Vanished();

private:
    void CountListeners(const QMetaMethod &signal, int change) {
        if (signal == QMetaMethod::fromSignal(&ComPort::Transmitted))
            transmittedHeard_ = std::max(transmittedHeard_ + change, 0);
        else if (signal == QMetaMethod::fromSignal(&ComPort::Received))
            receivedHeard_ = std::max(receivedHeard_ + change, 0);
    }

    int transmittedHeard_ = 0;
    int receivedHeard_ = 0;
};
