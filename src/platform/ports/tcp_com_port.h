#pragma once
// ComN as a TCP connection to a serial device server or gateway that carries RTU frames
// unchanged. The server drives the serial line with its own settings and keys its own
// converter, so line settings, DTR and RTS are kept but reach no line, and CTS reads as on while
// connected. A connection that drops while open closes the port once and raises Vanished(), as
// an unplugged adapter does; the next opening connects again.

#include "platform/ports/com_port.h"

#include <QAbstractSocket>
#include <chrono>

class QTcpSocket;

// Connecting waits for the response delay or this, whichever is longer.
inline constexpr std::chrono::milliseconds MinimumConnectWait{3000};

std::chrono::milliseconds ConnectBound(std::chrono::milliseconds responseDelay);

// The cause of a failed connection, with what to check, for the warning's second line.
QString ConnectFailureText(QAbstractSocket::SocketError error, const QString &host,
                           std::uint16_t port, std::chrono::milliseconds bound,
                           const QString &systemText);

class TcpComPort : public ComPort {
    Q_OBJECT
public:
    static constexpr std::uint32_t OutSize = 4096;

    explicit TcpComPort(QObject *parent = nullptr);

    void SetServer(const QString &host, std::uint16_t port);

    void SetComNumber(int comNumber) override { comNumber_ = comNumber; }
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t) override {}
    void SetParity(ParityCode) override {}
    void SetDataBits(int) override {}
    void SetStopBits(int) override {}
    // No wire of ours: nothing is timed by baud rate, so a drain wait ends with the queue.
    LineSettings Line() const override { return {0}; }

    void SetOpen(bool open) override;
    bool Open() const override;

    void SetDtr(bool) override {}
    void SetRts(bool on) override { rts_ = on; }
    bool Rts() const override { return rts_; }
    bool Cts() const override { return Open(); }

    std::uint16_t QueueRoom() const override;
    std::uint32_t BytesUnsent() const override;
    void QueueBytes(QByteArrayView bytes) override;
    std::uint8_t TakeByte() override;
    void TakeBytes(std::span<std::uint8_t> into) override;
    void DiscardInput() override;
    void DiscardOutput() override {} // what went to the network cannot be called back

    void AnnounceWaitingInput() override;
    PortDescription Description() const override;
    // A device server keeps its own serial timing, out of our reach.
    LowLatencyOutcome UseLowLatency(bool wanted) override {
        return {wanted ? LowLatencyState::Network : LowLatencyState::Off, 0};
    }
    void SetResponseDelay(std::chrono::milliseconds delay) override { responseDelay_ = delay; }

private:
    void Connect();
    void OnReadyRead();
    void OnDropped();
    void CloseDropped();

    QTcpSocket *socket_;
    QString host_;
    std::uint16_t port_ = 0;
    int comNumber_ = 0;
    bool rts_ = false;
    bool connected_ = false; // by SetOpen, until it drops or is closed
    bool dropping_ = false;
    std::chrono::milliseconds responseDelay_{0};
};
