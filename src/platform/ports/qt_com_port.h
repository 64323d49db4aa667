#pragma once
// The serial component over QSerialPort, on the GUI thread. Line settings and the DTR and RTS
// values are kept and applied at every opening. Lines and settings that the device lacks (a
// pseudo-terminal has no modem lines and no parity) are applied as far as it can take them;
// they are not failures. A device that disappears while open closes the port once and raises
// Vanished().

#include "platform/ports/com_port.h"
#include "platform/ports/line_refusal.h"
#include "platform/ports/rs485_direction.h"

#include <QSerialPort>
#include <array>
#include <functional>

class QtComPort : public ComPort {
    Q_OBJECT
public:
    static constexpr std::uint32_t OutSize = 4096;

    explicit QtComPort(QObject *parent = nullptr);

    void SetComNumber(int comNumber) override { comNumber_ = comNumber; }
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t baud) override { baud_ = baud; }
    void SetParity(ParityCode parity) override { parity_ = parity; }
    void SetDataBits(int dataBits) override { dataBits_ = dataBits; }
    void SetStopBits(int stopBits) override { stopBits_ = stopBits; }
    LineSettings Line() const override { return {baud_, parity_, dataBits_, stopBits_}; }

    void SetOpen(bool open) override;
    bool Open() const override { return serial_->isOpen(); }

    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    bool Rts() const override { return rts_; }
    bool Cts() const override;

    std::uint16_t QueueRoom() const override;
    std::uint32_t BytesUnsent() const override;
    void QueueBytes(QByteArrayView bytes) override;
    std::uint8_t TakeByte() override;
    void TakeBytes(std::span<std::uint8_t> into) override;
    void DiscardInput() override;
    void DiscardOutput() override;

    PortDescription Description() const override;
    bool UseKernelDirection(bool wanted) override;
    LowLatencyOutcome UseLowLatency(bool wanted) override;
    std::optional<LineErrorCounts> ErrorCounts() const override;
    std::uint32_t HoldInput(std::chrono::milliseconds bound) override;
    void AnnounceWaitingInput() override;

    // A device to open in place of ComN's; empty: ComN's device, as the settings map it.
    void SetDeviceOverride(const QString &device) { deviceOverride_ = device; }

    // The device the last opening used.
    QString DeviceName() const { return serial_->portName(); }

    // Tells whether the opened device is a pseudo-terminal; IsPseudoTerminal unless a test puts
    // another check here.
    using PseudoTerminalCheck = std::function<bool(DeviceHandle)>;
    void SetPseudoTerminalCheck(PseudoTerminalCheck check) { isPseudoTerminal_ = std::move(check); }

private:
    enum class ModemLine { Dtr, Rts };

    void OpenDevice();
    [[noreturn]] void FailOpening(const QString &device, int systemError);
    void CloseDevice();
    void ApplyLineSettings();
    void SetModemLine(ModemLine line, bool on);
    qsizetype HandToDriver(QByteArrayView bytes); // how many bytes the driver took
    void OnReadyRead();
    void OnErrorOccurred(QSerialPort::SerialPortError error);
    void ScheduleVanishedClose();
    void CloseVanished();

    QSerialPort *serial_ = new QSerialPort(this);
    int comNumber_ = 0;
    QString deviceOverride_;
    std::int32_t baud_ = 9600;
    ParityCode parity_ = ParityCode::None;
    int dataBits_ = 8;
    int stopBits_ = 1;
    bool dtr_ = true;        // on from the first opening on
    bool rts_ = false;       // off until the first send
    bool rtsOnLine_ = false; // the open port's line holds rts_
    bool vanishing_ = false;
    PseudoTerminalCheck isPseudoTerminal_ = &IsPseudoTerminal;
    KernelDirection kernelDirection_;
    LowLatencySwitch lowLatency_;
    bool converterPath_ = false; // the link last sent through the converter path
    // The driver refused the line error counters (a pty does): not asked again until reopened.
    mutable bool countersRefused_ = false;
    // Bytes a wait on the port alone read past QSerialPort, until BytesWaiting's receiver takes
    // them; they came before anything QSerialPort holds.
    std::array<std::uint8_t, 256> direct_{};
    std::size_t directBegin_ = 0;
    std::size_t directEnd_ = 0;
    std::size_t DirectHeld() const { return directEnd_ - directBegin_; }
    void DropDirect() { directBegin_ = directEnd_ = 0; }
};
