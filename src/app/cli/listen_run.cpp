#include "app/cli/listen_run.h"

#include "app/cli/cli_exit.h"
#include "app/cli/cli_host.h"
#include "app/cli/cli_interrupt.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_report.h"
#include "app/cli/find_settings_run.h"
#include "modbus/monitor/bus_monitor.h"
#include "modbus/monitor/monitor_json.h"
#include "modbus/monitor/pcap_file.h"
#include "platform/ports/com_port.h"
#include "platform/ports/listen_port.h"
#include "platform/ports/port_names.h"
#include "platform/time/monotonic_clock.h"
#include "settings/line_rates.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// A USB adapter's usual latency timer, taken where the driver does not show it.
constexpr std::chrono::milliseconds DefaultReadLatency{16};
constexpr std::chrono::milliseconds IdleCheck{10};

QString Tr(const char *text) {
    return QCoreApplication::translate("ListenRun", text);
}

void Print(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

LineSettings LineOf(const TCommSettings &line) {
    return {BaudRateAt(line.BaudIndex), static_cast<ParityCode>(line.ParityIndex), line.DataBits,
            line.StopBits};
}

class Listening {
public:
    explicit Listening(const CliOptions &options) : options_(options) {}

    int Run();

private:
    bool OpenCapture();
    void Emit(const std::vector<MonitorRecord> &records);
    MonitorMicros Now() const { return MonotonicNow() - start_; }

    const CliOptions &options_;
    ListenPort port_;
    CliInterrupt interrupt_;
    QFile capture_;
    std::chrono::microseconds start_{0};
    std::chrono::microseconds wallStart_{0};
};

bool Listening::OpenCapture() {
    if (options_.listen.pcap.isEmpty())
        return true;
    capture_.setFileName(options_.listen.pcap);
    if (!capture_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        PrintError(Tr("--pcap: %1: %2").arg(options_.listen.pcap, capture_.errorString()));
        return false;
    }
    capture_.write(PcapHeader());
    return true;
}

void Listening::Emit(const std::vector<MonitorRecord> &records) {
    for (const MonitorRecord &record : records) {
        Print(JsonLine(MonitorRecordJson(record)));
        if (capture_.isOpen() && record.role != FrameRole::Noise)
            capture_.write(PcapPacket(wallStart_ + record.frame.start, record.frame.bytes,
                                      record.role == FrameRole::Request
                                          ? PcapDirection::ToSlave
                                          : PcapDirection::FromSlave));
    }
}

int Listening::Run() {
    if (options_.entryOverride.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) {
        PrintError(Tr("listen: %1 is no serial line").arg(options_.port));
        return ExitUsage;
    }
    const QString device = options_.entryOverride.isEmpty() ? DeviceForComNumber(options_.comNumber)
                                                            : options_.entryOverride;
    try {
        if (device.isEmpty())
            throw PortError(Tr("%1: no such port").arg(options_.port).toStdString());
        port_.Open(device, LineOf(options_.line));
    } catch (const PortError &error) {
        PrintError(QString::fromStdString(error.what()));
        return ExitPortNotOpened;
    }
    if (!OpenCapture())
        return ExitFailed;
    MonitorSettings settings;
    settings.line = LineOf(options_.line);
    settings.silenceChars = options_.listen.silenceChars;
    settings.readLatency =
        options_.listen.readLatency.value_or(port_.LatencyTimer().value_or(DefaultReadLatency));
    settings.replyBound = options_.listen.replyBound;
    BusMonitor monitor(settings);
    start_ = MonotonicNow();
    wallStart_ = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    port_.SetSink([&](std::span<const std::uint8_t> bytes, std::chrono::microseconds at) {
        Emit(monitor.Feed(at - start_, bytes));
    });

    QEventLoop loop;
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] { Emit(monitor.Idle(Now())); });
    idle.start(IdleCheck);
    if (options_.listen.duration)
        QTimer::singleShot(*options_.listen.duration, &loop, &QEventLoop::quit);
    QObject::connect(&interrupt_, &CliInterrupt::Interrupted, &loop, &QEventLoop::quit);
    bool vanished = false;
    QObject::connect(&port_, &ListenPort::Vanished, &loop, [&] {
        vanished = true;
        loop.quit();
    });
    loop.exec();
    port_.Close();
    Emit(monitor.Stop(Now()));
    Print(JsonLine(CensusJson(monitor.Census(), interrupt_.Requested())));
    if (vanished)
        PrintError(Tr("%1 went away while listening").arg(device));
    if (interrupt_.Requested())
        return ExitInterrupted;
    return vanished ? ExitFailed : ExitAccepted;
}

} // namespace

int RunListen(const CliOptions &options) {
    if (options.listen.findSettings)
        return RunFindSettings(options);
    Listening listening(options);
    return listening.Run();
}
