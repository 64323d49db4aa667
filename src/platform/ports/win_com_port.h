#pragma once
// The serial component on Windows, over the Win32 communications API rather than QSerialPort.
// QSerialPort learns of received bytes from WaitCommEvent(EV_RXCHAR); wine completes that wait
// without an event wherever the device has no modem lines (a pseudo-terminal behind a COM name),
// so under wine it never reads. Here a reader thread of our own keeps one overlapped read
// pending at all times, sized so that it ends as soon as a byte is in, and hands what came to the
// GUI thread; writes are overlapped too, so they never wait behind the pending read. Line settings
// and the DTR and RTS values are kept and applied at every opening; a device that disappears while
// open closes the port once and raises Vanished().

#include "platform/ports/com_port.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class WinComPort : public ComPort {
    Q_OBJECT
public:
    static constexpr std::uint32_t OutSize = 4096;

    explicit WinComPort(QObject *parent = nullptr);
    ~WinComPort() override;

    void SetComNumber(int comNumber) override { comNumber_ = comNumber; }
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t baud) override { baud_ = baud; }
    void SetParity(ParityCode parity) override { parity_ = parity; }
    void SetDataBits(int dataBits) override { dataBits_ = dataBits; }
    void SetStopBits(int stopBits) override { stopBits_ = stopBits; }
    LineSettings Line() const override { return {baud_, parity_, dataBits_, stopBits_}; }

    void SetOpen(bool open) override;
    bool Open() const override { return handle_ != nullptr; }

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
    // Windows has no RS485 mode of the driver to ask for: the tester keys RTS itself.
    bool UseKernelDirection(bool wanted) override;
    std::optional<LineErrorCounts> ErrorCounts() const override;
    std::uint32_t HoldInput(std::chrono::milliseconds bound) override;
    void AnnounceWaitingInput() override;

    // A device to open in place of COMn (the command line's --port); empty: COMn itself.
    void SetDeviceOverride(const QString &device) { deviceOverride_ = device; }
    QString DeviceName() const { return deviceName_; }

private:
    void OpenDevice();
    void ApplyLineSettings();
    void CloseDevice();
    void SetModemLine(bool dtr, bool on);
    unsigned long BytesInDriver() const;
    void CountErrors(unsigned long flags) const;
    void ReadLoop();
    void OnArrived();
    void OnReadFailed();
    [[noreturn]] void Fail(const QString &what) const;

    void *handle_ = nullptr;    // the open device's HANDLE
    void *stopEvent_ = nullptr; // ends the reader's wait when the port closes
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    QByteArray inbox_;             // read, not yet taken; guarded by mutex_
    bool announcePending_ = false; // an OnArrived is queued; guarded by mutex_
    std::atomic<bool> readFailed_{false};
    // Errors seen by ClearCommError since the opening, for ErrorCounts; guarded by errorsMutex_.
    mutable std::mutex errorsMutex_;
    mutable LineErrorCounts errors_{};

    int comNumber_ = 0;
    QString deviceOverride_;
    QString deviceName_;
    std::int32_t baud_ = 9600;
    ParityCode parity_ = ParityCode::None;
    int dataBits_ = 8;
    int stopBits_ = 1;
    bool dtr_ = true;
    bool rts_ = false;
    bool rtsOnLine_ = false;
    bool converterPath_ = false;
};
