/*
 * Gathers what the system knows about serial ports and describes COM numbers from it.
 * DescribeComPortsNow reads the [PORTS] values first, passes the device paths among them to
 * SurveyPorts, and hands each value with that one survey to DescribeComNumber. The helpers fill a
 * single PortSurvey in turn, and later ones use what earlier ones stored. When the settings cannot
 * be read, no survey is taken and each port is reported as unmapped.
 */
#include "platform/ports/port_survey.h"

#include "platform/ports/port_entry.h"
#include "platform/ports/port_names.h"
#include "platform/ports/serial_presence.h"
#include "platform/store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The slave side of a Unix 98 pseudo-terminal: character devices of majors 136 to 143.
bool IsPseudoTerminal(const QString &path) {
    struct stat facts {};
    // stat follows links, so a link to a terminal counts as well. st_rdev has a meaning only for
    // device files, hence the S_ISCHR check before it; /dev/pts/3, for example, has major 136.
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &facts) != 0 ||
        !S_ISCHR(facts.st_mode))
        return false;
    const unsigned int deviceMajor = major(facts.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

void MarkPseudoTerminals(PortSurvey &survey) {
    QStringList paths;
    for (const SerialDeviceFacts &facts : survey.present)
        paths << facts.path;
    // Entries that lead nowhere are empty here, and IsPseudoTerminal turns them down.
    paths << survey.resolved.values();
    for (const QString &path : paths)
        if (IsPseudoTerminal(path) && !survey.pseudoTerminals.contains(path))
            survey.pseudoTerminals << path;
}

void AddPresentDevices(PortSurvey &survey, const QString &sysRoot) {
    for (const QSerialPortInfo &info : RealSerialPorts(sysRoot)) {
        SerialDeviceFacts facts;
        facts.path = info.systemLocation();
        facts.manufacturer = info.manufacturer();
        facts.product = info.description();
        facts.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            facts.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            facts.productId = info.productIdentifier();
        if (const auto ms = ReadLatencyTimer(facts.path, sysRoot))
            survey.latencyMs.insert(facts.path, *ms);
        survey.present << facts;
    }
}

void AddStableNames(PortSurvey &survey, const QString &byIdFolder) {
    const QDir folder(byIdFolder);
    // The links lead to device files, which QDir lists only with System set. A dangling link has
    // no canonical path and is left out.
    for (const QFileInfo &link : folder.entryInfoList(QDir::System | QDir::Files)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty())
            survey.byId.insert(target, link.absoluteFilePath());
    }
}

void ResolveConfigured(PortSurvey &survey, const QStringList &paths, const QString &sysRoot) {
    for (const QString &path : paths) {
        const QString target = QFileInfo(path).canonicalFilePath();
        // A path that leads nowhere is still recorded, with an empty target. Timers are stored
        // under the target, so a link to a device that already has one needs no second read.
        survey.resolved.insert(path, target);
        if (!target.isEmpty() && !survey.latencyMs.contains(target))
            if (const auto ms = ReadLatencyTimer(target, sysRoot))
                survey.latencyMs.insert(target, *ms);
    }
}

QStringList ConfiguredDevicePaths(const QStringList &values) {
    QStringList paths;
    // TCP, malformed and absent values have no path to resolve, so the result can be shorter than
    // values and its positions do not match COM numbers.
    for (const QString &value : values)
        if (const PortEntry entry = ParsePortEntry(value); entry.kind == PortEntry::Kind::Device)
            paths << entry.device;
    return paths;
}

// A settings file that cannot be read maps no port, as it opens none.
QList<PortDescription> UnreadableMap(int count, const StoreError &error) {
    QList<PortDescription> descriptions;
    for (int com = 1; com <= count; ++com) {
        PortDescription d;
        d.comNumber = com;
        d.source = MappingSource::PortsEntry;
        d.transport = PortTransport::Unmapped;
        d.problem = QString::fromLocal8Bit(error.what());
        descriptions << d;
    }
    return descriptions;
}

} // namespace

PortSurvey SurveyPorts(const QStringList &configuredPaths, const QString &sysRoot,
                       const QString &byIdFolder) {
    PortSurvey survey;
    AddPresentDevices(survey, sysRoot);
    AddStableNames(survey, byIdFolder);
    ResolveConfigured(survey, configuredPaths, sysRoot);
    // Has to run last: it goes through both the present devices and the resolved paths.
    MarkPseudoTerminals(survey);
    return survey;
}

PortDescription DescribeComPortNow(int comNumber) {
    // Describes COM1 up to this number and takes the last. For 0 the list is empty, and value()
    // gives a default PortDescription.
    return DescribeComPortsNow(comNumber).value(comNumber - 1);
}

PortDescription DescribeDeviceNow(int comNumber, const QString &device) {
    return DescribeComNumber(comNumber, device, SurveyPorts({device}));
}

QList<PortDescription> DescribeComPortsNow(int count) {
    QStringList values;
    try {
        for (int com = 1; com <= count; ++com)
            values << ConfiguredPortValue(com);
    } catch (const StoreError &error) {
        return UnreadableMap(count, error);
    }
    const PortSurvey survey = SurveyPorts(ConfiguredDevicePaths(values));
    QList<PortDescription> descriptions;
    for (int com = 1; com <= count; ++com)
        descriptions << DescribeComNumber(com, values[com - 1], survey);
    return descriptions;
}
