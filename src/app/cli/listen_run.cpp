/*
 * Listens to a serial line without sending and prints a JSON line for each record the monitor
 * decides, copying frames to a pcap capture and figures to a metrics file when asked. Bytes go
 * from the port's sink through the monitor to Emit, which writes both outputs, and a timer passes
 * the monitor the time when the line is quiet. Run keeps the order: port, capture, monitor, clock
 * origins, sink, event loop, then port closed, monitor stopped and census printed. The exit status
 * is worked out last.
 */
#include "app/cli/listen_run.h"

#include "app/cli/cli_exit.h"
#include "app/cli/cli_host.h"
#include "app/cli/cli_interrupt.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "app/cli/cli_report.h"
#include "app/cli/find_settings_run.h"
#include "app/cli/metrics_exposition.h"
#include "app/cli/metrics_file.h"
#include "modbus/monitor/bus_monitor.h"
#include "modbus/monitor/monitor_json.h"
#include "modbus/monitor/pcap_file.h"
#include "platform/ports/com_port.h"
#include "platform/ports/listen_port.h"
#include "platform/ports/port_names.h"
#include "platform/ports/port_open_error.h"
#include "platform/time/monotonic_clock.h"
#include "settings/line_rates.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

using namespace std::chrono_literals;

// A USB adapter's usual latency timer, taken where the driver does not show it.
constexpr std::chrono::milliseconds DefaultReadLatency{16};
// Interval at which the monitor is given the current time, so that records that depend on time
// passing can come out without new bytes.
constexpr std::chrono::milliseconds IdleCheck{10};

QString Tr(const char *text) {
    return QCoreApplication::translate("ListenRun", text);
}

// The baud rate is looked up by its index, but the parity index is cast as it stands, so its
// numbering must match ParityCode. Run gives the result to both the port and the monitor, which
// keeps the two on the same line settings.
LineSettings LineOf(const TCommSettings &line) {
    return {BaudRateAt(line.BaudIndex), static_cast<ParityCode>(line.ParityIndex), line.DataBits,
            line.StopBits};
}

// One run, used once. It keeps a reference to the options, which must outlive it.
class Listening {
public:
    explicit Listening(const CliOptions &options) : options_(options) {}
    ~Listening() {
        if (captureFile_)
            std::fclose(captureFile_);
    }
    // A copy would hold the same captureFile_ and close it a second time.
    Listening(const Listening &) = delete;
    Listening &operator=(const Listening &) = delete;

    int Run();

private:
    bool OpenCapture();
    void Emit(const std::vector<MonitorRecord> &records);
    // Counts from start_, as the sink's times do, so that idle checks and received bytes share one
    // time line.
    MonitorMicros Now() const { return MonotonicNow() - start_; }
    bool OutputFailed() const { return out_.Failed() || (capture_ && capture_->Failed()); }
    int Status(bool vanished) const;

    const CliOptions &options_;
    ListenPort port_;
    CliInterrupt interrupt_;
    CliOutput out_{stdout, Tr("standard output")};
    std::FILE *captureFile_ = nullptr;
    std::unique_ptr<CliOutput> capture_;
    // Set while Run's loop may be stopped by Emit, and null otherwise, the final Emit included.
    QEventLoop *loop_ = nullptr;
    // The same moment on two clocks: start_ is the zero of the monitor's times, and wallStart_
    // turns them into dates for the capture. A frame that starts at 2.5 s is stamped wallStart_
    // plus 2.5 s, even if the system clock was set meanwhile.
    std::chrono::microseconds start_{0};
    std::chrono::microseconds wallStart_{0};
    // By slave, the sum of the measured reply times, which the census does not keep.
    std::map<std::uint8_t, double> replySeconds_;
};

bool Listening::OpenCapture() {
    if (options_.listen.pcap.isEmpty())
        return true;
    const QByteArray path = QFile::encodeName(options_.listen.pcap);
    // The C standard does not oblige fopen to set errno, so it is cleared first and a value still
    // 0 is reported as EIO rather than as success.
    errno = 0;
    captureFile_ = std::fopen(path.constData(), "wb");
    if (!captureFile_) {
        PrintError(Tr("--pcap: %1: %2")
                       .arg(options_.listen.pcap,
                            QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO))));
        return false;
    }
    capture_ = std::make_unique<CliOutput>(captureFile_, Tr("--pcap %1").arg(options_.listen.pcap));
    // Written at once, so a run that hears no frame still leaves a capture with its header.
    return capture_->Write(PcapHeader());
}

// Each frame reaches the capture as it is decided: a run cut short by a signal, a reader that
// went away or a killed terminal leaves a capture whole up to its last frame.
void Listening::Emit(const std::vector<MonitorRecord> &records) {
    for (const MonitorRecord &record : records) {
        // Sums seconds, so a reply after 12500 microseconds adds 0.0125. Replies without a
        // measured time are left out, or the sum would not fit the count it is published with.
        if (record.role == FrameRole::Reply && record.replyTime)
            replySeconds_[record.address] += static_cast<double>(record.replyTime->count()) / 1e6;
        // Noise is printed as JSON too but stays out of the capture, which takes frames alone.
        out_.Write(JsonLine(MonitorRecordJson(record)));
        if (capture_ && record.role != FrameRole::Noise)
            capture_->Write(PcapPacket(wallStart_ + record.frame.start, record.frame.bytes,
                                       record.role == FrameRole::Request
                                           ? PcapDirection::ToSlave
                                           : PcapDirection::FromSlave));
    }
    if (OutputFailed() && loop_)
        loop_->quit();
}

// Output that did not reach its reader wins, as in the other commands; then a signal.
int Listening::Status(bool vanished) const {
    if (OutputFailed())
        return ExitOutputFailed;
    if (interrupt_.Requested())
        return SignalExitStatus(interrupt_.Signal());
    return vanished ? ExitFailed : ExitAccepted;
}

int Listening::Run() {
    if (options_.entryOverride.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) {
        PrintError(Tr("listen: %1 is no serial line").arg(options_.port));
        return ExitUsage;
    }
    QString device;
    // Looking the device up and opening it share this block, so a PortError from either ends with
    // the same status.
    try {
        const ListenDevice found = ListenDeviceOf(options_);
        device = found.path;
        port_.Open(found.path, LineOf(options_.line), found.origin);
    } catch (const PortError &error) {
        PrintOpenFailure(options_.port, error);
        return ExitPortNotOpened;
    }
    // Opened after the port, because "wb" empties an existing file: a port that does not open
    // leaves an earlier capture as it was.
    if (!OpenCapture())
        return ExitOutputFailed;
    MonitorSettings settings;
    settings.line = LineOf(options_.line);
    settings.silenceChars = options_.listen.silenceChars;
    // The option comes first, then the latency the open port reports, then the default of 16 ms.
    settings.readLatency =
        options_.listen.readLatency.value_or(port_.LatencyTimer().value_or(DefaultReadLatency));
    settings.replyBound = options_.listen.replyBound;
    BusMonitor monitor(settings);
    // Read one right after the other so that they name the same moment, and before the sink is
    // set, which subtracts start_.
    start_ = MonotonicNow();
    wallStart_ = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The sink refers to the local monitor while port_ outlives this function, so the port has to
    // be closed before Run returns.
    port_.SetSink([&](std::span<const std::uint8_t> bytes, std::chrono::microseconds at) {
        Emit(monitor.Feed(at - start_, bytes));
    });

    std::unique_ptr<MetricsFile> metrics;
    if (!options_.listen.findSettings && !options_.metricsFile.isEmpty()) {
        // The text is built anew for each write from the live census and sums. Declared after the
        // monitor, the file object is destroyed before it.
        metrics = std::make_unique<MetricsFile>(options_.metricsFile, [&] {
            return ListenMetricsText({options_.port, &monitor.Census(), replySeconds_});
        });
        metrics->Start();
    }
    QEventLoop loop;
    loop_ = &loop;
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
    // A quit() before exec() has no effect, so a failure that has already happened, such as in the
    // first writes, must be checked here or the loop would run on.
    if (!OutputFailed())
        loop.exec();
    loop_ = nullptr;
    // Closed before Stop, so that no bytes reach the monitor after it has been told to end.
    port_.Close();
    // What Stop still returns goes through Emit like the rest, and has to come before the metrics'
    // last write and the census line for both to include it.
    Emit(monitor.Stop(Now()));
    if (metrics)
        metrics->Finish();
    out_.Write(JsonLine(CensusJson(monitor.Census(), interrupt_.Requested())));
    if (vanished)
        PrintError(Tr("%1 went away while listening").arg(device));
    return Status(vanished);
}

} // namespace

ListenDevice ListenDeviceOf(const CliOptions &options) {
    // A path given outright wins over the COM number, which is then not looked up.
    if (!options.entryOverride.isEmpty())
        return {options.entryOverride, DeviceOrigin::Given};
    // A settings file that cannot be read raises PortOpenError here, with its reason.
    const QString device = DeviceForComNumber(options.comNumber);
    if (device.isEmpty())
        throw NoSuchComPort(options.comNumber);
    return {device, OriginOfComNumber(options.comNumber)};
}

int RunListen(const CliOptions &options) {
    // The search for settings takes over before a Listening exists, so none of its outputs are
    // opened.
    if (options.listen.findSettings)
        return RunFindSettings(options);
    Listening listening(options);
    return listening.Run();
}
