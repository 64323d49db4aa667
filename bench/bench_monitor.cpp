// The passive monitor's CPU on a line at 115200 baud (8N1) fully loaded: modbus-rtu-cli listen on
// one side of a pseudo-terminal, and this program writing CRC-valid requests and replies back to
// back at the line's rate (11 520 bytes a second) in an adapter's 64-byte packets on the other.
// The listener's CPU time over the run, from /proc, as a share of one core; its JSON goes to
// /dev/null. Also the decisions alone: the same stream fed to BusMonitor in this process.

#include "bench_table.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/monitor/bus_monitor.h"
#include "process_stats.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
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

std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> body) {
    const std::uint16_t crc = ModbusCrc16(body);
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return body;
}

// Read requests of ten registers and their replies, to slaves 1 to 3, values varying.
std::vector<std::uint8_t> Stream(std::size_t bytes) {
    std::vector<std::uint8_t> stream;
    for (std::uint16_t n = 0; stream.size() < bytes; ++n) {
        const auto slave = static_cast<std::uint8_t>(1 + n % 3);
        const auto reg = static_cast<std::uint8_t>(n % 200);
        const auto request = WithCrc({slave, 0x03, 0x00, reg, 0x00, 0x0A});
        std::vector<std::uint8_t> body{slave, 0x03, 20};
        for (int i = 0; i < 10; ++i) {
            body.push_back(static_cast<std::uint8_t>(n >> 8));
            body.push_back(static_cast<std::uint8_t>(n + i));
        }
        const auto reply = WithCrc(body);
        stream.insert(stream.end(), request.begin(), request.end());
        stream.insert(stream.end(), reply.begin(), reply.end());
    }
    return stream;
}

void MeasureListener(const std::vector<std::uint8_t> &stream) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        PrintFailure("listener CPU at 115200, fully loaded", "no pseudo-terminal");
        return;
    }
    const std::string path = ptsname(master);
    QProcess listen;
    listen.setStandardOutputFile(QProcess::nullDevice());
    listen.start(QStringLiteral(CLI_PROGRAM),
                 {QStringLiteral("listen"), QStringLiteral("--port"), QString::fromStdString(path),
                  QStringLiteral("--baud"), QString::number(Baud), QStringLiteral("--duration"),
                  QString::number(Seconds + 3)});
    if (!listen.waitForStarted()) {
        PrintFailure("listener CPU at 115200, fully loaded", "listen did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // its start-up is no part of the figure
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
             100.0 * cpu / lineSeconds, 3, "% of a core");
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("passive monitor (bench_monitor)");
    const std::vector<std::uint8_t> stream =
        Stream(static_cast<std::size_t>(BytesPerSecond * Seconds));
    MeasureDecisions(Stream(static_cast<std::size_t>(BytesPerSecond * 60)));
    MeasureListener(stream);
    return 0;
}
