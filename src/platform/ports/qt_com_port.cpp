#include "platform/ports/qt_com_port.h"

#include "platform/ports/open_failure.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_open_error.h"
#include "platform/ports/port_survey.h"

#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include <cerrno>
#ifdef Q_OS_UNIX
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

PortError Failure(const QString &what) {
    return PortError(what.toStdString());
}

QSerialPort::Parity ToQt(ParityCode parity) {
    switch (parity) {
    case ParityCode::Odd:
        return QSerialPort::OddParity;
    case ParityCode::Even:
        return QSerialPort::EvenParity;
    case ParityCode::None:
        break;
    }
    return QSerialPort::NoParity;
}

QString Describe(const LineRefusals &refused) {
    QStringList settings;
    if (refused.baud)
        settings << QStringLiteral("the baud rate");
    if (refused.dataBits)
        settings << QStringLiteral("the data bits");
    if (refused.parity)
        settings << QStringLiteral("the parity");
    if (refused.stopBits)
        settings << QStringLiteral("the stop bits");
    return settings.join(QStringLiteral(", "));
}

// Errors by which QSerialPort reports that the device itself is gone; the others concern a
// setting or an operation and leave the device usable.
bool MeansVanished(QSerialPort::SerialPortError error) {
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
           error == QSerialPort::WriteError;
}

#ifdef Q_OS_UNIX
// A pseudo-terminal and some adapters have no modem lines: the ioctl says so with ENOTTY or
// EINVAL, and the line then simply is not there.
bool LineMissing(int error) {
    return error == ENOTTY || error == EINVAL;
}
bool DeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}
// The UART's "transmitter empty" status. A driver that cannot report it (a pseudo-terminal,
// many USB adapters) refuses the request, and the transmitter then counts as empty.
bool TransmitterBusy(int fd) {
    int status = 0;
    return ::ioctl(fd, TIOCSERGETLSR, &status) == 0 && (status & TIOCSER_TEMT) == 0;
}
#endif

} // namespace

QtComPort::QtComPort(QObject *parent) : ComPort(parent) {
    connect(serial_, &QSerialPort::readyRead, this, &QtComPort::OnReadyRead);
    connect(serial_, &QSerialPort::errorOccurred, this, &QtComPort::OnErrorOccurred);
}

void QtComPort::SetOpen(bool open) {
    if (open == serial_->isOpen())
        return;
    countersRefused_ = false;
    if (open)
        OpenDevice();
    else
        CloseDevice();
}

// The driver gets back the RS485 settings and the serial flags it had, so the next program
// finds it as we did.
void QtComPort::CloseDevice() {
    IoctlRs485Driver driver(static_cast<int>(serial_->handle()));
    kernelDirection_.Restore(driver);
    IoctlSerialFlags flags(static_cast<int>(serial_->handle()));
    lowLatency_.Restore(flags);
    serial_->close();
    DropDirect();
}

bool QtComPort::UseKernelDirection(bool wanted) {
    converterPath_ = wanted;
    // Off and never engaged, as on every send of a plain line: nothing to give back.
    if ((!wanted && !kernelDirection_.Engaged()) || !serial_->isOpen())
        return false;
    IoctlRs485Driver driver(static_cast<int>(serial_->handle()));
    if (wanted)
        return kernelDirection_.Engage(driver);
    kernelDirection_.Restore(driver);
    return false;
}

LowLatencyOutcome QtComPort::UseLowLatency(bool wanted) {
    if (!serial_->isOpen())
        return {};
    IoctlSerialFlags flags(static_cast<int>(serial_->handle()));
    if (wanted)
        return lowLatency_.Engage(flags, isPseudoTerminal_(serial_->handle()));
    lowLatency_.Restore(flags);
    return {};
}

PortDescription QtComPort::Description() const {
    PortDescription description = deviceOverride_.isEmpty()
                                      ? DescribeComPortNow(comNumber_)
                                      : DescribeDeviceNow(comNumber_, deviceOverride_);
    if (converterPath_)
        description.direction =
            kernelDirection_.Engaged() ? DirectionControl::Kernel : DirectionControl::SoftwareRts;
    return description;
}

void QtComPort::FailOpening(const QString &device, int systemError) {
    const QString reason = serial_->errorString();
    serial_->clearError();
    const DeviceOrigin origin =
        deviceOverride_.isEmpty() ? OriginOfComNumber(comNumber_) : DeviceOrigin::Given;
    const OpenFailureCause cause =
        DiagnoseOpenFailure(TakeOpenFailureFacts(device, systemError, reason, origin));
    throw PortOpenError(QStringLiteral("%1: %2").arg(device, reason), cause.text);
}

void QtComPort::OpenDevice() {
    const QString device =
        deviceOverride_.isEmpty() ? DeviceForComNumber(comNumber_) : deviceOverride_;
    if (device.isEmpty())
        throw NoSuchComPort(comNumber_);
    serial_->setPortName(device);
    // Opened with what every device takes; the kept settings follow one by one, so a setting
    // the device refuses does not keep the port closed.
    serial_->setBaudRate(QSerialPort::Baud9600);
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    if (!serial_->open(QIODevice::ReadWrite))
        FailOpening(device, errno);
    vanishing_ = false;
    kernelDirection_.Reset();
    lowLatency_.Reset();
    ApplyLineSettings();
    try {
        // Opening raises both lines on most drivers; the kept values are what counts.
        SetModemLine(ModemLine::Dtr, dtr_);
        rtsOnLine_ = false;
        SetModemLine(ModemLine::Rts, rts_);
        rtsOnLine_ = true;
    } catch (const PortError &) {
        // A failed opening leaves the port closed: left open, the next opening would find it
        // open already and keep this device with its old line settings.
        CloseDevice();
        throw;
    }
}

// A real device that refuses a setting would run at others than the window shows: it cannot
// be opened with these settings. A pseudo-terminal is taken as it is.
void QtComPort::ApplyLineSettings() {
    LineRefusals refused;
    refused.baud = !serial_->setBaudRate(baud_);
    refused.dataBits =
        !serial_->setDataBits(dataBits_ == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    refused.parity = !serial_->setParity(ToQt(parity_));
    refused.stopBits =
        !serial_->setStopBits(stopBits_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    serial_->clearError();
    if (!RefusalKeepsPortClosed(refused, isPseudoTerminal_(serial_->handle())))
        return;
    const QString device = serial_->portName();
    serial_->close();
    throw Failure(QStringLiteral("%1 refuses %2").arg(device, Describe(refused)));
}

void QtComPort::SetDtr(bool on) {
    dtr_ = on;
    if (serial_->isOpen())
        SetModemLine(ModemLine::Dtr, on);
}

// The direct path raises RTS before every frame. The port is ours alone while open, so the
// line still holds what was last put on it, and setting it again is skipped: on an adapter
// each change is a round trip over USB that would hold the frame back.
void QtComPort::SetRts(bool on) {
    const bool onLineAlready = rtsOnLine_ && on == rts_;
    rts_ = on;
    if (!serial_->isOpen() || onLineAlready)
        return;
    rtsOnLine_ = false;
    SetModemLine(ModemLine::Rts, on);
    rtsOnLine_ = true;
}

#ifdef Q_OS_UNIX

void QtComPort::SetModemLine(ModemLine line, bool on) {
    int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(serial_->handle(), on ? TIOCMBIS : TIOCMBIC, &bits) == 0 || LineMissing(errno))
        return;
    if (DeviceGone(errno)) {
        ScheduleVanishedClose();
        return;
    }
    throw Failure(QStringLiteral("%1: %2 cannot be set: %3")
                      .arg(serial_->portName(), line == ModemLine::Dtr ? u"DTR" : u"RTS",
                           QString::fromLocal8Bit(std::strerror(errno))));
}

bool QtComPort::Cts() const {
    int bits = 0;
    if (!serial_->isOpen() || ::ioctl(serial_->handle(), TIOCMGET, &bits) != 0)
        return false;
    return (bits & TIOCM_CTS) != 0;
}

// What the driver still holds counts as well, and so does a character still in the UART's
// FIFO or shift register where the driver can tell: on the converter path RTS may fall only
// once the frame's last byte has left the wire, or the converter cuts its end.
std::uint32_t QtComPort::BytesUnsent() const {
    if (!serial_->isOpen())
        return 0;
    int inDriver = 0;
    if (::ioctl(serial_->handle(), TIOCOUTQ, &inDriver) != 0 || inDriver < 0)
        inDriver = 0;
    return static_cast<std::uint32_t>(serial_->bytesToWrite()) +
           static_cast<std::uint32_t>(inDriver) + (TransmitterBusy(serial_->handle()) ? 1u : 0u);
}

// A frame goes to the driver at once when nothing waits before it, instead of one turn of the
// event loop later through QSerialPort's queue: the request leaves sooner, and each exchange
// saves a pass of the loop. What the driver does not take (a full buffer, a failure) goes
// through the queue, which sends it in order and reports any failure as before.
qsizetype QtComPort::HandToDriver(QByteArrayView bytes) {
    if (serial_->bytesToWrite() > 0)
        return 0;
    const ssize_t written =
        ::write(serial_->handle(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return written > 0 ? written : 0;
}

#else

qsizetype QtComPort::HandToDriver(QByteArrayView) {
    return 0;
}

void QtComPort::SetModemLine(ModemLine line, bool on) {
    const bool done =
        line == ModemLine::Dtr ? serial_->setDataTerminalReady(on) : serial_->setRequestToSend(on);
    if (!done && serial_->error() != QSerialPort::UnsupportedOperationError)
        throw Failure(serial_->errorString());
    serial_->clearError();
}

bool QtComPort::Cts() const {
    return serial_->isOpen() && serial_->pinoutSignals().testFlag(QSerialPort::ClearToSendSignal);
}

std::uint32_t QtComPort::BytesUnsent() const {
    return serial_->isOpen() ? static_cast<std::uint32_t>(serial_->bytesToWrite()) : 0;
}

#endif

std::uint16_t QtComPort::QueueRoom() const {
    const std::uint32_t used = BytesUnsent();
    return static_cast<std::uint16_t>(used >= OutSize ? 0 : OutSize - used);
}

void QtComPort::QueueBytes(QByteArrayView bytes) {
    if (!serial_->isOpen())
        throw Failure(QStringLiteral("COM%1 is not open").arg(comNumber_));
    const qsizetype handed = HandToDriver(bytes);
    const qsizetype rest = bytes.size() - handed;
    if (rest > 0 && serial_->write(bytes.constData() + handed, rest) != rest)
        throw Failure(serial_->errorString());
    AnnounceTransmitted();
}

std::uint8_t QtComPort::TakeByte() {
    if (DirectHeld() > 0)
        return direct_[directBegin_++];
    char byte = 0;
    if (!serial_->getChar(&byte))
        throw Failure(QStringLiteral("COM%1: no received byte to take").arg(comNumber_));
    return static_cast<std::uint8_t>(byte);
}

void QtComPort::TakeBytes(std::span<std::uint8_t> into) {
    const std::size_t held = std::min(DirectHeld(), into.size());
    std::copy_n(direct_.begin() + static_cast<std::ptrdiff_t>(directBegin_), held, into.begin());
    directBegin_ += held;
    const auto wanted = static_cast<qint64>(into.size() - held);
    if (wanted > 0 && serial_->read(reinterpret_cast<char *>(into.data() + held), wanted) != wanted)
        throw Failure(QStringLiteral("COM%1: fewer received bytes than announced").arg(comNumber_));
}

void QtComPort::DiscardInput() {
    DropDirect();
    if (!serial_->clear(QSerialPort::Input))
        throw Failure(serial_->errorString());
}

void QtComPort::DiscardOutput() {
    if (!serial_->clear(QSerialPort::Output))
        throw Failure(serial_->errorString());
}

// Straight from the device, past QSerialPort's buffer and its readyRead: on a fast line those
// cost more than the exchange. Bytes QSerialPort already holds came first and go out through
// its readyRead, so then nothing is read here; pending output is left to its notifier too. A
// hang-up or a failing read is left to the loop, where the notifier reports a vanished device.
std::uint32_t QtComPort::HoldInput(std::chrono::milliseconds bound) {
    if (!serial_->isOpen() || DirectHeld() > 0 || serial_->bytesAvailable() > 0 ||
        serial_->bytesToWrite() > 0)
        return 0;
    const int fd = static_cast<int>(serial_->handle());
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(bound.count())) != 1 || watched.revents != POLLIN)
        return 0;
    const ssize_t got = ::read(fd, direct_.data(), direct_.size());
    if (got <= 0)
        return 0;
    directBegin_ = 0;
    directEnd_ = static_cast<std::size_t>(got);
    return static_cast<std::uint32_t>(got);
}

// What QSerialPort or a direct read holds is announced as its readyRead would; what is still in
// the driver is read now, which raises readyRead itself.
void QtComPort::AnnounceWaitingInput() {
    if (!serial_->isOpen())
        return;
    if (DirectHeld() + serial_->bytesAvailable() > 0)
        OnReadyRead();
    pollfd watched{static_cast<int>(serial_->handle()), POLLIN, 0};
    if (::poll(&watched, 1, 0) == 1 && watched.revents == POLLIN)
        serial_->waitForReadyRead(0);
}

void QtComPort::OnReadyRead() {
    AnnounceReceived();
    emit BytesWaiting(this, static_cast<std::uint32_t>(DirectHeld() + serial_->bytesAvailable()));
}

void QtComPort::OnErrorOccurred(QSerialPort::SerialPortError error) {
    if (MeansVanished(error))
        ScheduleVanishedClose();
}

// A vanished device keeps raising read errors as fast as the loop turns while the port stays
// open. Closing it inside QSerialPort's own error signal would pull its notifier from under it,
// so the close runs once, queued, and every further error meanwhile is ignored.
void QtComPort::ScheduleVanishedClose() {
    if (vanishing_ || !serial_->isOpen())
        return;
    vanishing_ = true;
    QMetaObject::invokeMethod(this, &QtComPort::CloseVanished, Qt::QueuedConnection);
}

void QtComPort::CloseVanished() {
    if (!vanishing_)
        return;
    vanishing_ = false;
    if (!serial_->isOpen())
        return;
    CloseDevice();
    serial_->clearError();
    emit Vanished();
}

// The UART's interrupt counters; a pseudo-terminal or an adapter whose driver keeps none
// refuses the request.
std::optional<LineErrorCounts> QtComPort::ErrorCounts() const {
    serial_icounter_struct counters{};
    if (countersRefused_ || !serial_->isOpen())
        return std::nullopt;
    if (::ioctl(serial_->handle(), TIOCGICOUNT, &counters) != 0) {
        countersRefused_ = true;
        return std::nullopt;
    }
    return LineErrorCounts{
        static_cast<std::uint32_t>(counters.frame), static_cast<std::uint32_t>(counters.parity),
        static_cast<std::uint32_t>(counters.overrun), static_cast<std::uint32_t>(counters.brk)};
}
