// The passive monitor on a line at 115200 baud (8N1). Its CPU fully loaded: modbus-rtu-cli listen
// on one side of a pseudo-terminal, and this program writing CRC-valid requests and replies back
// to back at the line's rate (11 520 bytes a second) in an adapter's 64-byte packets on the
// other; the listener's CPU time over the run, from /proc, as a share of one core; its JSON goes
// to /dev/null. The decisions alone: the same stream fed to BusMonitor in this process. Its
// memory: the listener's peak resident set after two lengths of the stream, written as fast as
// it reads. Its time stamps against the wire: monitor_stamps.h.

#include "bench_table.h"
#include "modbus/monitor/bus_monitor.h"
#include "monitor_framing.h"
#include "monitor_stamps.h"
#include "poll_stream.h"
#include "process_stats.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Baud = 115200;
constexpr double BytesPerSecond = Baud / 10.0;
constexpr std::size_t Packet = 64;
constexpr int Seconds = 10;

// modbus-rtu-cli listen for `seconds` on the other side of a new pseudo-terminal, its JSON to
// /dev/null, once its start-up is over; the side to write to, or -1.
int StartListener(QProcess &listen, int seconds) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    listen.setStandardOutputFile(QProcess::nullDevice());
    listen.start(QStringLiteral(CLI_PROGRAM),
                 {QStringLiteral("listen"), QStringLiteral("--port"),
                  QString::fromLocal8Bit(ptsname(master)), QStringLiteral("--baud"),
                  QString::number(Baud), QStringLiteral("--duration"), QString::number(seconds)});
    if (!listen.waitForStarted()) {
        ::close(master);
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // its start-up is no part of the figures
    return master;
}

void MeasureListener(const std::vector<std::uint8_t> &stream) {
    QProcess listen;
    const int master = StartListener(listen, Seconds + 3);
    if (master < 0) {
        PrintFailure("listener CPU at 115200, fully loaded", "listen did not start");
        return;
    }
    const auto pid = static_cast<pid_t>(listen.processId());
    const double cpuStart = ProcessCpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    const auto interval = std::chrono::duration<double>(Packet / BytesPerSecond);
    std::size_t sent = 0;
    for (std::size_t at = 0; at + Packet <= stream.size(); at += Packet) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        interval * static_cast<double>(at / Packet + 1)));
        sent +=
            static_cast<std::size_t>(std::max<ssize_t>(0, ::write(master, &stream[at], Packet)));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessCpuSeconds(pid) - cpuStart;
    listen.waitForFinished(10'000);
    ::close(master);
    PrintRow("listener CPU at 115200, fully loaded (" + std::to_string(sent) + " bytes)",
             100.0 * cpu / wall, 2, "% of a core", Goal::AtMost(5));
}

// Writes all of `bytes` as fast as the listener takes them, then waits until it has no more
// work: its CPU time stands still for a check.
void Flood(int master, const std::vector<std::uint8_t> &bytes, pid_t pid) {
    constexpr std::size_t Chunk = 4096;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t done = ::write(master, &bytes[at], std::min(Chunk, bytes.size() - at));
        if (done <= 0)
            return;
        at += static_cast<std::size_t>(done);
    }
    for (double cpu = ProcessCpuSeconds(pid), before = -1; cpu - before > 0.002;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = cpu;
        cpu = ProcessCpuSeconds(pid);
    }
}

// The listener's peak resident set after each length of the same polling: what it keeps must
// not grow with the listening's length. Each length is written as fast as the listener reads it
// (many minutes of the line's traffic in seconds), so the rate it keeps up with is a figure too.
void MeasureListenerMemory(const std::vector<std::uint8_t> &stream,
                           const std::vector<std::size_t> &lengths) {
    std::vector<double> peaks;
    for (std::size_t length : lengths) {
        const std::string what =
            std::to_string(length / 1'000'000) + " M bytes, " +
            std::to_string(std::lround(static_cast<double>(length) / BytesPerSecond / 60)) +
            " min of the full line";
        QProcess listen;
        const int master = StartListener(listen, 3600);
        if (master < 0) {
            PrintFailure("listener peak RSS after " + what, "listen did not start");
            return;
        }
        const auto pid = static_cast<pid_t>(listen.processId());
        const auto start = std::chrono::steady_clock::now();
        Flood(master, {stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length)}, pid);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peaks.push_back(PeakRssMiB(pid));
        listen.terminate();
        listen.waitForFinished(10'000);
        ::close(master);
        PrintRow("listener peak RSS after " + what, peaks.back(), 1, "MiB");
        PrintRow("  rate it kept up with, x the full line at 115200",
                 static_cast<double>(length) / wall / BytesPerSecond, 0, "x");
    }
    PrintRow("listener peak RSS growth, " + std::to_string(lengths.back() / lengths.front()) +
                 "x the traffic",
             peaks.back() - peaks.front(), 1, "MiB", Goal::AtMost(1));
}

void MeasureDecisions(const std::vector<std::uint8_t> &stream) {
    MonitorSettings settings;
    settings.line = {Baud, ParityCode::None, 8, 1};
    settings.readLatency = std::chrono::milliseconds(1);
    settings.burstSize = Packet;
    BusMonitor monitor(settings);
    const double cpuStart = OwnCpuSeconds();
    std::size_t records = 0;
    for (std::size_t at = 0; at + Packet <= stream.size(); at += Packet) {
        const auto arrived = MonitorMicros(
            static_cast<std::int64_t>(1e6 * static_cast<double>(at + Packet) / BytesPerSecond));
        records += monitor.Feed(arrived, {&stream[at], Packet}).size();
    }
    records += monitor.Finish().size();
    const double cpu = OwnCpuSeconds() - cpuStart;
    const double lineSeconds = static_cast<double>(stream.size()) / BytesPerSecond;
    PrintRow("monitor decisions alone at 115200 (" + std::to_string(records) + " records)",
             100.0 * cpu / lineSeconds, 3, "% of a core", Goal::AtMost(5));
}

} // namespace

// Arguments: --no-header; "stamps" or "framing" to measure only those figures.
int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (!arguments.contains(QStringLiteral("--no-header")))
        PrintTableHeader();
    PrintSection("passive monitor (bench_monitor)");
    const bool stampsOnly = arguments.contains(QStringLiteral("stamps"));
    const bool framingOnly = arguments.contains(QStringLiteral("framing"));
    if (stampsOnly || framingOnly) {
        if (stampsOnly) {
            MeasureTimeStamps(QStringLiteral(SLAVE_SIM), 0);
            MeasureTimeStamps(QStringLiteral(SLAVE_SIM), 16);
        }
        if (framingOnly)
            MeasureFraming(QStringLiteral(SLAVE_SIM), QStringLiteral(CLI_PROGRAM), 1000);
        return 0;
    }
    const std::vector<std::uint8_t> stream =
        PollStream(static_cast<std::size_t>(BytesPerSecond * Seconds));
    MeasureDecisions(PollStream(static_cast<std::size_t>(BytesPerSecond * 60)));
    MeasureListener(stream);
    MeasureListenerMemory(PollStream(8'000'000), {2'000'000, 8'000'000});
    MeasureTimeStamps(QStringLiteral(SLAVE_SIM), 0);
    MeasureTimeStamps(QStringLiteral(SLAVE_SIM), 16);
    MeasureFraming(QStringLiteral(SLAVE_SIM), QStringLiteral(CLI_PROGRAM), 1000);
    return 0;
}
