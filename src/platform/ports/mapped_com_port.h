#pragma once
// ComN as the settings map it: a serial device through SerialDevicePort, or a serial device
// server over TCP through TcpComPort when its [PORTS] entry reads tcp://HOST:PORT. Windows has
// no [PORTS] map: COMn is the port of that name, or what a command line names instead. The choice
// is made afresh at every opening; everything above the port sees one component.

#include "platform/ports/com_port.h"
#include "platform/ports/serial_device_port.h"

class TcpComPort;

class MappedComPort : public ComPort {
    Q_OBJECT
public:
    explicit MappedComPort(QObject *parent = nullptr);

    // A value taking the place of ComN's [PORTS] entry, read as such an entry is (a device path
    // or tcp://HOST:PORT): a port named on a command line rather than in the settings file.
    // Empty: the settings file and the automatic order decide again.
    void SetEntryOverride(const QString &value) { entryOverride_ = value; }

    void SetComNumber(int comNumber) override;
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t baud) override;
    void SetParity(ParityCode parity) override;
    void SetDataBits(int dataBits) override;
    void SetStopBits(int stopBits) override;
    LineSettings Line() const override { return active_->Line(); }

    void SetOpen(bool open) override;
    bool Open() const override { return active_->Open(); }

    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    bool Rts() const override { return active_->Rts(); }
    bool Cts() const override { return active_->Cts(); }

    std::uint16_t QueueRoom() const override { return active_->QueueRoom(); }
    std::uint32_t BytesUnsent() const override { return active_->BytesUnsent(); }
    void QueueBytes(QByteArrayView bytes) override { active_->QueueBytes(bytes); }
    std::uint8_t TakeByte() override { return active_->TakeByte(); }
    void TakeBytes(std::span<std::uint8_t> into) override { active_->TakeBytes(into); }
    void DiscardInput() override { active_->DiscardInput(); }
    void DiscardOutput() override { active_->DiscardOutput(); }

    PortDescription Description() const override { return active_->Description(); }
    void SetResponseDelay(std::chrono::milliseconds delay) override;
    bool UseKernelDirection(bool wanted) override { return active_->UseKernelDirection(wanted); }
    LowLatencyOutcome UseLowLatency(bool wanted) override { return active_->UseLowLatency(wanted); }
    std::optional<LineErrorCounts> ErrorCounts() const override { return active_->ErrorCounts(); }
    void AnnounceWaitingInput() override { active_->AnnounceWaitingInput(); }
    std::uint32_t HoldInput(std::chrono::milliseconds bound) override {
        return active_->HoldInput(bound);
    }

private:
    void Relay(ComPort *port);
    void ChooseForOpening();

    SerialDevicePort *serial_;
    TcpComPort *tcp_;
    ComPort *active_;
    int comNumber_ = 0;
    QString entryOverride_;
};
