// The address scan over 1..247 with one slave present, on a pseudo-terminal paced by the
// simulated slave at the baud rate (--baud), against its floor: for each absent address the
// request's wire time plus the response delay, and for the present one its transaction (the
// request's and the reply's wire time). Also the CPU the scan takes, as a share of one core.
//
// The scan runs as the window runs it (the command runner, the production serial component and
// tick timers, the traffic recorder), but without widgets. The port is closed before each
// run, as before the first command after start-up, so no run includes the 125 ms pause that
// reopening the port takes (it is reported on its own).

#include "app/commands/address_scan.h"
#include "app/commands/command_runner.h"
#include "bench_table.h"
#include "fake_link_host.h"
#include "link/link_timers.h"
#include "link/port_control.h"
#include "modbus/engine_host.h"
#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"
#include "platform/ports/line_settings.h"
#include "platform/ports/qt_com_port.h"
#include "port_map.h"
#include "process_stats.h"
#include "settings/comm_settings.h"
#include "simulated_slave.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

namespace {

constexpr int Runs = 3;
constexpr std::uint8_t PresentAddress = 100;
constexpr std::int32_t ResponseDelayMs = 10;

class QuietEngineHost : public EngineHost {
public:
    void SetLabelSend(const QString &) override {}
    void SetLabelReceive(const QString &) override {}
    CheckOutcome ShowCommError(const QString &, ErrorDialogMode) override { return Abort; }
};

TCommSettings ScanLine(std::uint16_t baudIndex) {
    TCommSettings line = DefaultCommSettings(); // no parity with two stop bits, as the window
    line.BaudIndex = baudIndex;
    line.ResponseDelay = ResponseDelayMs;
    return line;
}

double FloorSeconds(std::int32_t baud) {
    const LineSettings wire{baud, ParityCode::None, 8, 2};
    const auto request = WireTime(RequestLength(FunctionReadHolding), wire);
    const auto reply = WireTime(ReplyLength(FunctionReadHolding), wire);
    const auto absent = (request + std::chrono::milliseconds(ResponseDelayMs)) * 246;
    return std::chrono::duration<double>(absent + request + reply).count();
}

struct ScanFigures {
    double medianSeconds = 0;
    double cpuShare = 0; // of one core, over all runs
    bool foundExactly = true;
};

ScanFigures Measure(CommandRunner &runner, std::uint16_t baudIndex) {
    AddressScan scan(runner);
    std::vector<double> times;
    double cpu = 0;
    double wall = 0;
    ScanFigures figures;
    for (int i = 0; i < Runs; ++i) {
        if (runner.Session().Link().Online())
            runner.Session().Link().Close();
        const double cpu0 = OwnCpuSeconds();
        const double t0 = MonotonicSeconds();
        const auto found = scan.Run(ScanLine(baudIndex), 0, FirstScanAddress, LastScanAddress);
        const double t1 = MonotonicSeconds();
        cpu += OwnCpuSeconds() - cpu0;
        wall += t1 - t0;
        times.push_back(t1 - t0);
        figures.foundExactly =
            figures.foundExactly && found == std::vector<std::uint8_t>{PresentAddress};
    }
    std::sort(times.begin(), times.end());
    figures.medianSeconds = times[times.size() / 2];
    figures.cpuShare = wall > 0 ? cpu / wall : 0;
    return figures;
}

// The same scan once more with the port left open by the last run: the runner closes it,
// pauses five Delay ticks and opens it again, as every command after the first does.
double ReopenedSeconds(CommandRunner &runner, std::uint16_t baudIndex) {
    AddressScan scan(runner);
    const double t0 = MonotonicSeconds();
    scan.Run(ScanLine(baudIndex), 0, FirstScanAddress, LastScanAddress);
    return MonotonicSeconds() - t0;
}

void Bench(std::int32_t baud, std::uint16_t baudIndex, const QString &link) {
    const std::string at = ", " + std::to_string(baud) + " 8N2";
    SimulatedSlave slave(link);
    if (!slave.Start({"--baud", QString::number(baud), "--stop-bits", "2", "--slaves",
                      QString::number(PresentAddress)}) ||
        !MapComPorts({{1, link}})) {
        PrintFailure("address scan" + at, "the simulated slave did not start");
        return;
    }
    QtComPort port;
    FakeLinkHost linkHost;
    QuietEngineHost engineHost;
    CommandRunner runner(port, linkHost, engineHost);
    const ScanFigures figures = Measure(runner, baudIndex);
    const double floor = FloorSeconds(baud);
    if (!figures.foundExactly)
        PrintFailure("address scan" + at, "the scan did not find exactly the one slave");
    PrintRow("scan 1..247, 1 slave" + at + ", median of 3", figures.medianSeconds, 3, "s");
    PrintRow("  floor: wire time + response delay 10 ms", floor, 3, "s");
    PrintRow("  scan / floor" + at, figures.medianSeconds / floor, 3, "", Goal::AtMost(1.05));
    PrintRow("  CPU during the scan" + at, figures.cpuShare * 100, 2, "% core", Goal::AtMost(5));
    PrintRow("  the same after a command (port reopened)", ReopenedSeconds(runner, baudIndex), 3,
             "s");
    if (runner.Session().Link().Online())
        runner.Session().Link().Close();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("address scan (bench_scan), simulated slave paced at the baud rate");
    Bench(19200, 4, home.filePath(QStringLiteral("com1")));
    Bench(115200, 7, home.filePath(QStringLiteral("com1")));
    return 0;
}
