#pragma once
// A serial component driven by the test: it records what the code under test does to it and
// delivers scripted received bytes through the event loop, as the real component does.

#include "platform/ports/com_port.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class ScriptedComPort : public ComPort {
    Q_OBJECT
public:
    using ComPort::ComPort;

    // --- scripting ---
    bool failOpen = false;    // SetOpen(true) raises PortError
    bool failDtr = false;     // SetDtr raises PortError
    bool failFlushIn = false; // DiscardInput raises PortError
    bool cts = false;         // the CTS input while open
    bool kernelRs485 = false; // the driver takes RS485 mode when asked
    // What asking for low-latency reads on the open port comes to.
    LowLatencyOutcome lowLatencyAnswer{LowLatencyState::On, 0};
    std::uint16_t outBuffFree = 4096;
    // Fill reported by BytesUnsent after a QueueBytes, one value per call, then 0.
    std::deque<std::uint32_t> outBuffUsedScript;
    // Called after each QueueBytes with the bytes queued; a test answers with Deliver().
    std::function<void(const QByteArray &sent)> onSend;
    // When set, the output queue drains at wire speed by this clock, at the kept line settings,
    // and BytesUnsent counts the queued bytes whose last bit has not left yet (the script above
    // is not used then). Bytes queued while others are still on the wire follow them.
    std::function<std::chrono::microseconds()> wireClock;
    // Called at every SetRts, after the value has been recorded.
    std::function<void(bool on)> onRts;
    // The kernel's line error counters as ErrorCounts reports them; none: the driver has none.
    // A test raises them as it delivers bytes that a real UART would have counted.
    std::optional<LineErrorCounts> errorCounts;

    // Queues bytes as received and raises BytesWaiting for them at the next pump.
    void Deliver(const QByteArray &bytes);

    // --- record ---
    QList<QByteArray> sent;
    QList<bool> rtsHistory;     // every SetRts value, in order
    QList<bool> kernelAsks;     // every UseKernelDirection request, in order
    QList<bool> lowLatencyAsks; // every UseLowLatency request, in order
    int openCount = 0;          // successful openings
    int closeCount = 0;         // closings of an open port
    int flushInCount = 0;
    int flushOutCount = 0;
    int comNumber = 0;
    std::int32_t baud = 0;
    ParityCode parity = ParityCode::None;
    int dataBits = 8;
    int stopBits = 1;
    bool dtr = false;
    bool rts = false;
    bool open = false;
    QByteArray input; // received bytes not yet taken

    // --- ComPort ---
    void SetComNumber(int number) override { comNumber = number; }
    int ComNumber() const override { return comNumber; }
    void SetBaud(std::int32_t value) override { baud = value; }
    void SetParity(ParityCode value) override { parity = value; }
    void SetDataBits(int value) override { dataBits = value; }
    void SetStopBits(int value) override { stopBits = value; }
    LineSettings Line() const override { return {baud, parity, dataBits, stopBits}; }
    void SetOpen(bool value) override;
    bool Open() const override { return open; }
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    bool Rts() const override { return rts; }
    bool Cts() const override { return open && cts; }
    std::uint16_t QueueRoom() const override { return outBuffFree; }
    std::uint32_t BytesUnsent() const override;
    void QueueBytes(QByteArrayView bytes) override;
    std::uint8_t TakeByte() override;
    void DiscardInput() override;
    void DiscardOutput() override;
    std::optional<LineErrorCounts> ErrorCounts() const override { return errorCounts; }
    bool UseKernelDirection(bool wanted) override {
        kernelAsks << wanted;
        return wanted && open && kernelRs485;
    }
    LowLatencyOutcome UseLowLatency(bool wanted) override {
        lowLatencyAsks << wanted;
        return wanted ? lowLatencyAnswer : LowLatencyOutcome{};
    }

private:
    void QueueOnWire(qsizetype byteCount);

    std::deque<std::chrono::microseconds> wireEnds_; // when each queued byte's last bit leaves
};
