/*
 * Opens a serial device for reading and passes what arrives to a sink. Open applies the line
 * settings, drops RTS and reads the latency timer, in that order; a refusal throws with the port
 * closed again. From then on readyRead drives the flow: each signal drains the device and hands
 * the bytes on with a timestamp. A read or resource error closes the port from a queued call and
 * raises Vanished.
 */
#include "platform/ports/listen_port.h"

#include "platform/ports/com_port.h"
#include "platform/ports/line_refusal.h"
#include "platform/ports/open_failure.h"
#include "platform/ports/port_open_error.h"
#include "platform/ports/usb_latency.h"
#include "platform/time/monotonic_clock.h"

#include <QMetaObject>
#include <QSerialPort>
#include <cerrno>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace {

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

} // namespace

ListenPort::ListenPort(QObject *parent) : QObject(parent), serial_(new QSerialPort(this)) {
    connect(serial_, &QSerialPort::readyRead, this, &ListenPort::OnReadyRead);
    connect(serial_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError)
            return;
        // Closing inside QSerialPort's own signal would pull its notifier from under it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Several errors can queue several calls; the first closes the port and the later
                // ones stop here, so Vanished is not repeated.
                if (!serial_->isOpen())
                    return;
                serial_->close();
                emit Vanished();
            },
            Qt::QueuedConnection);
    });
}

ListenPort::~ListenPort() = default;

void ListenPort::Open(const QString &device, const LineSettings &line) {
    Close();
    serial_->setPortName(device);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    if (!serial_->open(QIODevice::ReadOnly)) {
        // Saved first, since the calls below may overwrite errno.
        const int systemError = errno;
        const QString reason = serial_->errorString();
        serial_->clearError();
        throw PortOpenError(
            QStringLiteral("%1: %2").arg(device, reason),
            DiagnoseOpenFailure(TakeOpenFailureFacts(device, systemError, reason)).text);
    }
    SetLine(line);
    DropRts();
    const std::optional<int> timer = ReadLatencyTimer(device);
    latency_ = timer ? std::optional(std::chrono::milliseconds(*timer)) : std::nullopt;
}

void ListenPort::SetLine(const LineSettings &line) {
    LineRefusals refused;
    refused.baud = !serial_->setBaudRate(line.baud);
    // Anything but 7 is set as 8 data bits, and below anything but 2 as one stop bit.
    refused.dataBits =
        !serial_->setDataBits(line.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    refused.parity = !serial_->setParity(ToQt(line.parity));
    refused.stopBits =
        !serial_->setStopBits(line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    serial_->clearError();
    if (RefusalKeepsPortClosed(refused, IsPseudoTerminal(serial_->handle()))) {
        const QString device = serial_->portName();
        serial_->close();
        throw PortError(QStringLiteral("%1 refuses the line settings").arg(device).toStdString());
    }
    // Bytes read from here on were framed under the new settings; older ones were not.
    serial_->clear(QSerialPort::Input);
    // The result is dropped on purpose: bytes the port object had already buffered must not reach
    // the sink as if framed under the new settings.
    serial_->readAll();
    serial_->clearError();
}

// Opening raises RTS on most drivers; a converter keyed by RTS would then drive the line. A
// device without modem lines (a pseudo-terminal) has nothing to drop.
void ListenPort::DropRts() {
#ifdef Q_OS_UNIX
    // TIOCMBIC clears just the lines named in the mask, so DTR stays as it was.
    int bits = TIOCM_RTS;
    (void)::ioctl(static_cast<int>(serial_->handle()), TIOCMBIC, &bits);
#else
    serial_->setRequestToSend(false);
    serial_->clearError();
#endif
}

void ListenPort::Close() {
    if (serial_->isOpen())
        serial_->close();
}

bool ListenPort::IsOpen() const {
    return serial_->isOpen();
}

bool ListenPort::ReadOnly() const {
    return serial_->isOpen() && serial_->openMode() == QIODevice::ReadOnly;
}

void ListenPort::OnReadyRead() {
    // Taken before the read, so the time spent copying does not shift the stamp.
    const std::chrono::microseconds at = MonotonicNow();
    const QByteArray bytes = serial_->readAll();
    // The bytes are read even without a sink, so they are discarded and not delivered late to one
    // set afterwards.
    if (bytes.isEmpty() || !sink_)
        return;
    // The span points into the local array and ends with this call; a sink must copy what it wants
    // to keep.
    sink_({reinterpret_cast<const std::uint8_t *>(bytes.constData()),
           static_cast<std::size_t>(bytes.size())},
          at);
}
