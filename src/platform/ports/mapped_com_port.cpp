/*
 * Makes one port out of two children, a serial one and a TCP one, with active_ pointing to the one
 * in use. The setters defined here hand their values to the children at once, open or not, so
 * whichever is chosen later already has them; data and state queries go to active_ alone.
 * SetOpen(true) first lets ChooseForOpening set active_ and then opens it, and the signals of both
 * children are passed on as this port's.
 */
#include "platform/ports/mapped_com_port.h"

#include "platform/ports/port_entry.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_open_error.h"
#include "platform/ports/tcp_com_port.h"

#include <QCoreApplication>

MappedComPort::MappedComPort(QObject *parent)
    : ComPort(parent), serial_(new SerialDevicePort(this)), tcp_(new TcpComPort(this)),
      active_(serial_) {
    Relay(serial_);
    Relay(tcp_);
}

// Received bytes are announced as this component's, so they are taken through it.
void MappedComPort::Relay(ComPort *port) {
    connect(port, &ComPort::BytesWaiting, this,
            [this](ComPort *, std::uint32_t count) { emit BytesWaiting(this, count); });
    connect(port, &ComPort::Transmitted, this, &ComPort::Transmitted);
    connect(port, &ComPort::Received, this, &ComPort::Received);
    connect(port, &ComPort::Vanished, this, &ComPort::Vanished);
}

void MappedComPort::SetComNumber(int comNumber) {
    comNumber_ = comNumber;
    serial_->SetComNumber(comNumber);
    tcp_->SetComNumber(comNumber);
}

void MappedComPort::SetBaud(std::int32_t baud) {
    // Baud, parity, data bits and stop bits go to the serial child alone; the TCP child is not
    // given them, as the device server keeps its own line settings.
    serial_->SetBaud(baud);
}

void MappedComPort::SetParity(ParityCode parity) {
    serial_->SetParity(parity);
}

void MappedComPort::SetDataBits(int dataBits) {
    serial_->SetDataBits(dataBits);
}

void MappedComPort::SetStopBits(int stopBits) {
    serial_->SetStopBits(stopBits);
}

void MappedComPort::SetDtr(bool on) {
    serial_->SetDtr(on);
    tcp_->SetDtr(on);
}

void MappedComPort::SetRts(bool on) {
    serial_->SetRts(on);
    tcp_->SetRts(on);
}

void MappedComPort::SetResponseDelay(std::chrono::milliseconds delay) {
    serial_->SetResponseDelay(delay);
    tcp_->SetResponseDelay(delay);
}

void MappedComPort::SetOpen(bool open) {
    // An opening while already open stops here and chooses nothing, so active_ changes only while
    // the port it points to is closed.
    if (open == active_->Open())
        return;
    if (open)
        ChooseForOpening();
    active_->SetOpen(open);
}

// A value that is neither a device nor a server keeps ComN closed, with the reason; it never
// falls back to some other device.
void MappedComPort::ChooseForOpening() {
#ifdef Q_OS_WIN
    const PortEntry entry = ParsePortEntry(entryOverride_);
#else
    const PortEntry entry =
        ParsePortEntry(entryOverride_.isEmpty() ? PortValueForOpening(comNumber_) : entryOverride_);
#endif
    // A device goes in only when the override named it; in the other cases the empty string clears
    // what an earlier opening may have left.
    serial_->SetDeviceOverride(entry.kind == PortEntry::Kind::Device && !entryOverride_.isEmpty()
                                   ? entry.device
                                   : QString());
    if (entry.kind == PortEntry::Kind::Malformed) {
        // The throw leaves SetOpen before it reaches active_->SetOpen, so nothing is opened.
        active_ = serial_;
        throw PortOpenError(QStringLiteral("COM%1: %2").arg(comNumber_).arg(entry.problem),
                            QCoreApplication::translate("MappedComPort",
                                                        "The entry COM%1 of [PORTS] in the "
                                                        "settings file is not usable: %2.")
                                .arg(comNumber_)
                                .arg(entry.problem));
    }
    if (entry.kind == PortEntry::Kind::Tcp) {
        tcp_->SetServer(entry.host, entry.port);
        active_ = tcp_;
        return;
    }
    active_ = serial_;
}
