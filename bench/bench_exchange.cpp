// bench_exchange: read-register transactions against the simulated slave over a pseudo-terminal.
//
// 1. Throughput and CPU: our ReadRegister (production serial component, real tick timers, the
//    engine as the window drives it) against libmodbus's modbus_read_registers, in the same
//    run, against the same slave, in alternating rounds.
// 2. Transaction time against wire time on a paced line: the slave paces its reply at the baud
//    rate and the pacing relay (pacing_relay.cpp) paces the request, so one read takes at least
//    (8 request + 7 reply bytes) x 10 bits / baud.
//
// Settings: a private XDG_CONFIG_HOME maps Com1 to the line; transmission delay 0; watchdog at
// the default response delay of 10 ms. Rows go into the table of bench_table.h.

#include "bench_table.h"
#include "engine_master.h"
#include "exchange_runs.h"
#include "libmodbus_master.h"
#include "line_peer.h"
#include "message_pump.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <array>
#include <string>

namespace {

constexpr std::uint16_t Register = 0;
constexpr std::uint16_t Value = 0x1234;
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 7;
constexpr int BitsPerByte = 10; // 8N1: start, eight data bits, stop

// Both masters read the same register and expect the same value.
struct Masters {
    EngineMaster ours;
    LibmodbusMaster theirs;

    explicit Masters(const QString &device) : theirs(device.toStdString()) {}

    Transaction Ours() {
        return [this] {
            std::uint16_t value = 0;
            return ours.Read(Register, value) && value == Value;
        };
    }
    Transaction Theirs() {
        return [this] {
            std::uint16_t value = 0;
            return theirs.Read(Register, value) && value == Value;
        };
    }
};

bool StartSlave(LinePeer &slave, const QStringList &extra = {}) {
    const QStringList arguments{"--set", QStringLiteral("%1=%2").arg(Register).arg(Value), "--log",
                                "/dev/null"};
    return slave.Start(QStringLiteral(SLAVE_SIM), arguments + extra);
}

// Rounds alternate which master goes first, so neither always meets a warmer slave.
bool RunRounds(Masters &masters, pid_t slave, int rounds, int perRound, RunTotals &ours,
               RunTotals &theirs) {
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (round + turn) % 2 == 0;
            if (oursNow) {
                if (!masters.ours.Open())
                    return false;
                RunTransactions(masters.Ours(), perRound, slave, ours);
                masters.ours.Close();
            } else {
                if (!masters.theirs.Open())
                    return false;
                RunTransactions(masters.Theirs(), perRound, slave, theirs);
                masters.theirs.Close();
            }
        }
    }
    return true;
}

void PrintFailures(const char *who, const RunTotals &totals) {
    if (totals.failures > 0)
        PrintRow(std::string("failed transactions, ") + who, totals.failures, 0, "",
                 Goal::AtMost(0));
}

void Throughput() {
    PrintSection("read register over a pty: ours against libmodbus, same slave, same run");
    LinePeer slave;
    if (!StartSlave(slave) || !EngineMaster::MapCom1(slave.LinePath())) {
        PrintFailure("throughput", "the simulated slave did not start");
        return;
    }
    Masters masters(slave.LinePath());
    RunTotals warmOurs, warmTheirs, ours, theirs;
    if (!RunRounds(masters, static_cast<pid_t>(slave.Pid()), 1, 200, warmOurs, warmTheirs) ||
        !RunRounds(masters, static_cast<pid_t>(slave.Pid()), 6, 1000, ours, theirs)) {
        PrintFailure("throughput", "a master could not open the line");
        return;
    }
    PrintRow("transactions per second, ours", ours.PerSecond(), 0, "/s");
    PrintRow("transactions per second, libmodbus", theirs.PerSecond(), 0, "/s");
    PrintRow("throughput ours / libmodbus", ours.PerSecond() / theirs.PerSecond(), 2, "",
             Goal::AtLeast(1.0));
    PrintRow("CPU per transaction, ours", ours.CpuMicroseconds(), 1, "us");
    PrintRow("CPU per transaction, libmodbus", theirs.CpuMicroseconds(), 1, "us");
    PrintRow("CPU per transaction ours / libmodbus",
             ours.CpuMicroseconds() / theirs.CpuMicroseconds(), 2, "", Goal::AtMost(1.0));
    PrintRow("slave's CPU per transaction, serving ours", ours.SlaveCpuMicroseconds(), 1, "us");
    PrintRow("slave's CPU per transaction, serving libmodbus", theirs.SlaveCpuMicroseconds(), 1,
             "us");
    PrintFailures("ours", ours);
    PrintFailures("libmodbus", theirs);
}

void Paced(int baud, int perRound) {
    const std::string at = " at " + std::to_string(baud);
    PrintSection("read register on a line paced at " + std::to_string(baud) + " baud, 8N1");
    LinePeer slave;
    LinePeer relay;
    const QString baudText = QString::number(baud);
    if (!StartSlave(slave, {"--baud", baudText}) ||
        !relay.Start(QStringLiteral(PACING_RELAY),
                     {"--baud", baudText, "--target", slave.LinePath()}) ||
        !EngineMaster::MapCom1(relay.LinePath())) {
        PrintFailure("paced line" + at, "the slave or the relay did not start");
        return;
    }
    Masters masters(relay.LinePath());
    RunTotals warmOurs, warmTheirs, ours, theirs;
    if (!RunRounds(masters, static_cast<pid_t>(slave.Pid()), 1, 10, warmOurs, warmTheirs) ||
        !RunRounds(masters, static_cast<pid_t>(slave.Pid()), 4, perRound, ours, theirs)) {
        PrintFailure("paced line" + at, "a master could not open the line");
        return;
    }
    const double wire = (RequestBytes + ReplyBytes) * BitsPerByte / static_cast<double>(baud);
    PrintRow("wire time (8 + 7 bytes)" + at, 1e3 * wire, 3, "ms");
    PrintRow("transaction time, ours, mean" + at, 1e3 * ours.MeanSeconds(), 3, "ms");
    PrintRow("transaction time, libmodbus, mean" + at, 1e3 * theirs.MeanSeconds(), 3, "ms");
    PrintRow("transaction / wire time, ours" + at, ours.MeanSeconds() / wire, 3, "",
             Goal::AtMost(1.10));
    PrintRow("transaction / wire time, ours, 95th percentile" + at, ours.Percentile(0.95) / wire, 3,
             "");
    PrintRow("transaction / wire time, libmodbus" + at, theirs.MeanSeconds() / wire, 3, "");
    PrintFailures("ours", ours);
    PrintFailures("libmodbus", theirs);
}

// One master alone, for a profiler: bench_exchange --only ours|libmodbus [transactions].
int ProfileOne(const std::string &who, int count) {
    LinePeer slave;
    if (!StartSlave(slave) || !EngineMaster::MapCom1(slave.LinePath()))
        return 1;
    Masters masters(slave.LinePath());
    const bool ours = who == "ours";
    if (!(ours ? masters.ours.Open() : masters.theirs.Open()))
        return 1;
    RunTotals totals;
    RunTransactions(ours ? masters.Ours() : masters.Theirs(), count,
                    static_cast<pid_t>(slave.Pid()), totals);
    PrintRow("transactions per second, " + who, totals.PerSecond(), 0, "/s");
    PrintRow("CPU per transaction, " + who, totals.CpuMicroseconds(), 1, "us");
    return totals.failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // Com1 is mapped in a settings file of our own, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    ChooseEventDispatcher(); // as the tester's main() does
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--only")
        return ProfileOne(argv[2], argc > 3 ? std::stoi(argv[3]) : 20000);
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    Throughput();
    Paced(19200, 50);
    Paced(115200, 150);
    return 0;
}
