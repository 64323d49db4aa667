// The ports as Windows lists them. COMn is the port of that name, there is no automatic order
// and no [PORTS] map; the friendly name the driver gives ("USB Serial Port", "Prolific ...") is
// the port's product, so the tooltip shows it.

#include "platform/ports/port_survey.h"

#include <QSerialPortInfo>

namespace {

SerialDeviceFacts FactsOf(const QSerialPortInfo &info) {
    SerialDeviceFacts facts;
    facts.path = info.portName();
    facts.manufacturer = info.manufacturer();
    facts.product = info.description();
    facts.serialNumber = info.serialNumber();
    if (info.hasVendorIdentifier())
        facts.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        facts.productId = info.productIdentifier();
    return facts;
}

PortDescription Describe(int comNumber, const QString &device, const PortSurvey &survey) {
    PortDescription d;
    d.comNumber = comNumber;
    d.transport = PortTransport::Serial;
    d.devicePath = device;
    d.resolvedPath = device;
    for (const SerialDeviceFacts &facts : survey.present) {
        if (facts.path.compare(device, Qt::CaseInsensitive) != 0)
            continue;
        d.present = true;
        d.manufacturer = facts.manufacturer;
        d.product = facts.product;
        d.serialNumber = facts.serialNumber;
        d.vendorId = facts.vendorId;
        d.productId = facts.productId;
    }
    return d;
}

} // namespace

PortSurvey SurveyPorts(const QStringList &, const QString &, const QString &) {
    PortSurvey survey;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        survey.present << FactsOf(info);
    return survey;
}

PortDescription DescribeComPortNow(int comNumber) {
    return Describe(comNumber, QStringLiteral("COM%1").arg(comNumber), SurveyPorts({}));
}

PortDescription DescribeDeviceNow(int comNumber, const QString &device) {
    return Describe(comNumber, device, SurveyPorts({}));
}

QList<PortDescription> DescribeComPortsNow(int count) {
    const PortSurvey survey = SurveyPorts({});
    QList<PortDescription> descriptions;
    for (int com = 1; com <= count; ++com)
        descriptions << Describe(com, QStringLiteral("COM%1").arg(com), survey);
    return descriptions;
}
