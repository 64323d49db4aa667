/*
 * Describes what a COM number stands for and words that description for a tooltip and for a
 * record. DescribeComNumber parses the [PORTS] value and fills a PortDescription either from that
 * entry or, when there is none, from the automatic order, looking devices up in the PortSurvey it
 * is handed. PortTooltip and PortRecordLine then read only the description, so one description
 * serves both.
 */
#include "platform/ports/port_description.h"

#include "platform/ports/port_entry.h"
#include "platform/ports/port_names.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("PortDescription", text);
}

// The pointer reaches into survey and is good only as long as survey.present is unchanged; null
// when the survey lists no such path.
const SerialDeviceFacts *FactsFor(const PortSurvey &survey, const QString &path) {
    for (const SerialDeviceFacts &facts : survey.present)
        if (facts.path == path)
            return &facts;
    return nullptr;
}

void TakeDeviceFacts(PortDescription &d, const PortSurvey &survey) {
    d.byIdName = survey.byId.value(d.resolvedPath);
    // value() alone would give 0 for a device without a timer, so its absence is kept as nullopt.
    d.latencyTimerMs = survey.latencyMs.contains(d.resolvedPath)
                           ? std::optional<int>(survey.latencyMs.value(d.resolvedPath))
                           : std::nullopt;
    const SerialDeviceFacts *facts = FactsFor(survey, d.resolvedPath);
    // A device the survey does not list keeps its identity fields untouched; the by-id name and
    // the timer are set already.
    if (!facts)
        return;
    d.manufacturer = facts->manufacturer;
    d.product = facts->product;
    d.serialNumber = facts->serialNumber;
    d.vendorId = facts->vendorId;
    d.productId = facts->productId;
}

void DescribeEntry(PortDescription &d, const PortEntry &entry, const PortSurvey &survey) {
    d.source = MappingSource::PortsEntry;
    switch (entry.kind) {
    case PortEntry::Kind::Tcp:
        d.transport = PortTransport::Tcp;
        d.host = entry.host;
        d.tcpPort = entry.port;
        return;
    case PortEntry::Kind::Malformed:
        d.transport = PortTransport::Unmapped;
        d.problem = entry.problem;
        return;
    case PortEntry::Kind::Device:
    // Absent does not arrive from DescribeComNumber, which sends it to DescribeAutomatic.
    case PortEntry::Kind::Absent:
        break;
    }
    d.transport = PortTransport::Serial;
    d.devicePath = entry.device;
    // A path the survey did not resolve comes back empty and counts as not present. devicePath
    // still keeps the entry's own path, so the tooltip can name what is missing.
    d.resolvedPath = survey.resolved.value(entry.device);
    d.present = !d.resolvedPath.isEmpty();
    d.pseudoTerminal = survey.pseudoTerminals.contains(d.resolvedPath);
    if (d.present)
        TakeDeviceFacts(d, survey);
}

void DescribeAutomatic(PortDescription &d, const PortSurvey &survey) {
    QStringList paths;
    for (const SerialDeviceFacts &facts : survey.present)
        paths << facts.path;
    const QStringList ordered = OrderSerialDevices(paths);
    // COM numbers start at 1 and the list at 0: with two devices COM2 is ordered[1], while COM3
    // returns here with d's transport and paths as they were.
    if (d.comNumber < 1 || d.comNumber > ordered.size())
        return;
    d.transport = PortTransport::Serial;
    d.devicePath = ordered[d.comNumber - 1];
    d.resolvedPath = d.devicePath;
    d.present = true;
    d.pseudoTerminal = survey.pseudoTerminals.contains(d.resolvedPath);
    TakeDeviceFacts(d, survey);
}

QString Hex4(std::uint16_t value) {
    // Pads to four hexadecimal digits, so 0x403 reads 0403.
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString IdentityLine(const PortDescription &d) {
    QStringList parts;
    for (const QString &part : {d.manufacturer, d.product})
        if (!part.isEmpty())
            parts << part;
    if (d.vendorId && d.productId)
        parts << QStringLiteral("%1:%2").arg(Hex4(*d.vendorId), Hex4(*d.productId));
    if (!d.serialNumber.isEmpty())
        parts << Tr("serial number %1").arg(d.serialNumber);
    return parts.join(QStringLiteral(", "));
}

QString SourceLine(const PortDescription &d) {
    return d.source == MappingSource::PortsEntry
               ? Tr("Mapped by the entry COM%1 of [PORTS] in the settings file.").arg(d.comNumber)
               : Tr("Mapped by the automatic order: USB and ACM adapters first, then the others.");
}

QString LatencyLine(const PortDescription &d) {
    // Needs latencyTimerMs to hold a value, so callers ask LatencyHoldsReplies() first; the one
    // arg fills both places of %1.
    return Tr("USB latency timer %1 ms: replies can be held back by up to %1 ms. A udev rule "
              "lowers it to 1 ms (see the README).")
        .arg(*d.latencyTimerMs);
}

QStringList SerialTooltipLines(const PortDescription &d) {
    QStringList lines{d.devicePath};
    if (!d.present) {
        lines << Tr("Not present: nothing is plugged in behind it. No other device is taken in "
                    "its place.");
        return lines;
    }
    if (d.resolvedPath != d.devicePath)
        lines << Tr("Device: %1").arg(d.resolvedPath);
    // Left out when the entry already gave the by-id name, which is then the first line.
    if (!d.byIdName.isEmpty() && d.byIdName != d.devicePath)
        lines << Tr("Stable name: %1").arg(d.byIdName);
    if (const QString identity = IdentityLine(d); !identity.isEmpty())
        lines << identity;
    if (d.LatencyHoldsReplies())
        lines << LatencyLine(d);
    return lines;
}

} // namespace

PortDescription DescribeComNumber(int comNumber, const QString &portsValue,
                                  const PortSurvey &survey) {
    PortDescription d;
    d.comNumber = comNumber;
    const PortEntry entry = ParsePortEntry(portsValue);
    // Only a missing entry leads to the automatic order; a malformed one is described as such and
    // takes no device.
    if (entry.kind == PortEntry::Kind::Absent)
        DescribeAutomatic(d, survey);
    else
        DescribeEntry(d, entry, survey);
    return d;
}

QString PortTooltip(const PortDescription &d) {
    QStringList lines;
    switch (d.transport) {
    case PortTransport::None:
        // One number serves both places: for COM3 the text says that fewer than 3 devices are
        // present and no entry COM3 names one.
        return Tr("No device: fewer than %1 serial devices are present, and no entry COM%1 in "
                  "[PORTS] names one.")
            .arg(d.comNumber);
    case PortTransport::Unmapped:
        lines << Tr("Not mapped: the entry COM%1 of [PORTS] is not usable: %2.")
                     .arg(d.comNumber)
                     .arg(d.problem);
        return lines.join(u'\n');
    case PortTransport::Tcp:
        lines << Tr("RTU over TCP to %1:%2").arg(d.host).arg(d.tcpPort)
              << Tr("Line settings and the converter path do not apply: the device server "
                    "keeps its own.");
        break;
    case PortTransport::Serial:
        lines << SerialTooltipLines(d);
#ifdef Q_OS_WIN
        // Windows names its ports itself: no order or map of ours chose it.
        return lines.join(u'\n');
#else
        break;
#endif
    }
    // Only Tcp and, outside Windows, Serial get here; None and Unmapped have returned with texts
    // that speak of the entry themselves.
    lines << SourceLine(d);
    return lines.join(u'\n');
}

// The fixed words are literals that do not pass through Tr, so they read the same in any interface
// language. Parts are joined by semicolons, as in "COM2; /dev/ttyUSB0; RS485 direction switched by
// the kernel".
QString PortRecordLine(const PortDescription &d) {
    QStringList parts{QStringLiteral("COM%1").arg(d.comNumber)};
    switch (d.transport) {
    case PortTransport::None:
        parts << QStringLiteral("no device");
        break;
    case PortTransport::Unmapped:
        parts << QStringLiteral("not mapped: %1").arg(d.problem);
        break;
    case PortTransport::Tcp:
        parts << QStringLiteral("tcp://%1:%2").arg(d.host).arg(d.tcpPort)
              << QStringLiteral("line settings and converter path do not apply");
        break;
    case PortTransport::Serial:
        parts << d.devicePath;
        if (d.pseudoTerminal)
            parts << QStringLiteral("pseudo-terminal: no wire time");
        if (d.LatencyHoldsReplies())
            parts << QStringLiteral("USB latency timer %1 ms holds replies back")
                         .arg(*d.latencyTimerMs);
        break;
    }
    // Added whatever the transport; a direction other than these two adds nothing.
    if (d.direction == DirectionControl::Kernel)
        parts << QStringLiteral("RS485 direction switched by the kernel");
    else if (d.direction == DirectionControl::SoftwareRts)
        parts << QStringLiteral("RS485 direction switched by RTS from the tester");
    return parts.join(QStringLiteral("; "));
}
