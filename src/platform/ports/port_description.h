#pragma once
// What a ComN stands for, as plain facts: the device or server behind it, where the mapping came
// from, the adapter's identity, and what holds replies back or decides the transmit direction.
// The port list's tooltips and the traffic records are written from it.

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

enum class PortTransport { None, Serial, Tcp, Unmapped };
enum class MappingSource { AutomaticOrder, PortsEntry };
// Who keys an RS485 converter's transmitter: nobody (no converter path, or a TCP server), the
// tester through RTS, or the kernel's RS485 mode of the driver.
enum class DirectionControl { None, SoftwareRts, Kernel };

// One serial device present, as the system lists it.
struct SerialDeviceFacts {
    QString path; // /dev/ttyUSB0
    QString manufacturer;
    QString product;
    QString serialNumber;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
};

// What the system tells about the serial devices at one moment.
struct PortSurvey {
    QList<SerialDeviceFacts> present;
    QMap<QString, QString> byId;     // device path -> its /dev/serial/by-id/ name
    QMap<QString, QString> resolved; // path named in [PORTS] -> the device it leads to; absent
                                     // or empty when nothing is there
    QMap<QString, int> latencyMs;    // device path -> its USB latency timer
    QList<QString> pseudoTerminals;  // resolved device paths that are pseudo-terminals
};

struct PortDescription {
    int comNumber = 0;
    PortTransport transport = PortTransport::None;
    MappingSource source = MappingSource::AutomaticOrder;
    QString devicePath; // as named: the [PORTS] value or the device's own path
    QString resolvedPath;
    bool present = false;        // Serial: the device is there
    bool pseudoTerminal = false; // Serial: a pseudo-terminal, whose bytes have no wire time
    QString byIdName;
    QString manufacturer;
    QString product;
    QString serialNumber;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::optional<int> latencyTimerMs;
    QString host;              // Tcp
    std::uint16_t tcpPort = 0; // Tcp
    QString problem;           // Unmapped: why
    DirectionControl direction = DirectionControl::None;

    // Baud rate, parity, data and stop bits reach a line only through a serial device.
    bool LineSettingsApply() const { return transport == PortTransport::Serial; }
    // A pseudo-terminal and a TCP connection pass the bytes on as soon as they are handed over:
    // a request spends no wire time at the baud rate there.
    bool PassesBytesAtOnce() const {
        return transport == PortTransport::Tcp ||
               (transport == PortTransport::Serial && pseudoTerminal);
    }
    // An FTDI-style adapter sends what it received only when its buffer fills or its latency
    // timer runs out: above 1 ms the timer delays every short reply by that much.
    bool LatencyHoldsReplies() const { return latencyTimerMs && *latencyTimerMs > 1; }
};

// ComN from its [PORTS] value (empty when there is none) and the survey. The automatic order is
// that of OrderSerialDevices; an entry naming a device that is not there keeps ComN on it.
PortDescription DescribeComNumber(int comNumber, const QString &portsValue,
                                  const PortSurvey &survey);

// The tooltip of ComN in the port list: several lines.
QString PortTooltip(const PortDescription &description);

// One line for the traffic records: what the port is, what does not apply to it and what may
// hold replies back.
QString PortRecordLine(const PortDescription &description);
