// bench_exchange: read-register transactions against the simulated slave over a pseudo-terminal.
//
// 1. Throughput and CPU: our ReadRegister (production serial component, real tick timers, the
//    engine as the window drives it) against libmodbus's modbus_read_registers, in the same
//    run, against the same slave, in paired rounds (exchange_runs.h).
// 2. Transaction time against wire time on a paced line: the slave takes the request's bytes in
//    and sends its reply at the wire time of the baud rate, so one read takes at least
//    (8 request + 7 reply bytes) x 10 bits / baud.
// 3. What the traffic recorder costs: ours recording against ours not recording, paired rounds
//    (for information: the recorder's goal is its CPU per attempt, in bench_recorder).
// 4. Reply-time accuracy on the paced line: the recorder's reply times against the slave's log
//    (reply_time_accuracy.h).
//
// Settings: a private XDG_CONFIG_HOME maps Com1 to the line; transmission delay 0; watchdog at
// the default response delay of 10 ms. Rows go into the table of bench_table.h.

#include "bench_table.h"
#include "engine_master.h"
#include "exchange_runs.h"
#include "libmodbus_master.h"
#include "line_peer.h"
#include "platform/time/message_pump.h"
#include "reply_time_accuracy.h"

#include "modbus/attempt_recorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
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

    MasterUnderTest Ours() {
        return {[this] { return ours.Open(); },
                [this] {
                    std::uint16_t value = 0;
                    return ours.Read(Register, value) && value == Value;
                },
                [this] { ours.Close(); }};
    }
    // Ours with the traffic recorder on or off for the run.
    MasterUnderTest Recording(bool on) {
        return {[this, on] {
                    ours.Session().Recorder().SetRecording(on);
                    return ours.Open();
                },
                Ours().transaction,
                [this] {
                    ours.Close();
                    ours.Session().Recorder().SetRecording(true);
                }};
    }
    MasterUnderTest Theirs() {
        return {[this] { return theirs.Open(); },
                [this] {
                    std::uint16_t value = 0;
                    return theirs.Read(Register, value) && value == Value;
                },
                [this] { theirs.Close(); }};
    }
};

bool StartSlave(LinePeer &slave, const QStringList &extra = {}) {
    const QStringList arguments{"--set", QStringLiteral("%1=%2").arg(Register).arg(Value), "--log",
                                "/dev/null"};
    return slave.Start(QStringLiteral(SLAVE_SIM), arguments + extra);
}

// A warm-up round first, whose figures are dropped. Ours records, as the tester always does.
bool Measure(Masters &masters, const LinePeer &slave, int rounds, int perRound,
             PairedRounds &result) {
    PairedRounds warmUp;
    const auto pid = static_cast<pid_t>(slave.Pid());
    const MasterUnderTest ours = masters.Recording(true);
    return RunPairedRounds(ours, masters.Theirs(), pid, 1, perRound / 4 + 1, warmUp) &&
           RunPairedRounds(ours, masters.Theirs(), pid, rounds, perRound, result);
}

void PrintFailures(const PairedRounds &rounds) {
    const int ours = rounds.All(true).failures;
    const int theirs = rounds.All(false).failures;
    if (ours > 0 || theirs > 0) {
        PrintRow("failed transactions, ours", ours, 0, "", Goal::AtMost(0));
        PrintRow("failed transactions, libmodbus", theirs, 0, "");
    }
}

void Throughput() {
    constexpr int Rounds = 20;
    constexpr int PerRound = 1000;
    PrintSection("read register over a pty, ours and libmodbus against one slave; medians of " +
                 std::to_string(Rounds) + " paired rounds of " + std::to_string(PerRound));
    LinePeer slave;
    if (!StartSlave(slave) || !EngineMaster::MapCom1(slave.LinePath())) {
        PrintFailure("throughput", "the simulated slave did not start");
        return;
    }
    Masters masters(slave.LinePath());
    PairedRounds rounds;
    if (!Measure(masters, slave, Rounds, PerRound, rounds)) {
        PrintFailure("throughput", "a master could not open the line");
        return;
    }
    PrintRow("transactions per second, ours", rounds.Median(&RunTotals::PerSecond, true), 0, "/s");
    PrintRow("transactions per second, libmodbus", rounds.Median(&RunTotals::PerSecond, false), 0,
             "/s");
    PrintRow("throughput ours, recording, / libmodbus", rounds.MedianRatio(&RunTotals::PerSecond),
             3, "", Goal::AtLeast(1.0));
    PrintRow("CPU per transaction, ours", rounds.Median(&RunTotals::CpuMicroseconds, true), 1,
             "us");
    PrintRow("CPU per transaction, libmodbus", rounds.Median(&RunTotals::CpuMicroseconds, false), 1,
             "us");
    PrintRow("CPU per transaction ours / libmodbus",
             rounds.MedianRatio(&RunTotals::CpuMicroseconds), 3, "", Goal::AtMost(1.0));
    PrintRow("slave's CPU per transaction, serving ours",
             rounds.Median(&RunTotals::SlaveCpuMicroseconds, true), 1, "us");
    PrintRow("slave's CPU per transaction, serving libmodbus",
             rounds.Median(&RunTotals::SlaveCpuMicroseconds, false), 1, "us");
    PrintFailures(rounds);
}

double MedianSeconds(const RunTotals &run) {
    return run.Percentile(0.5);
}

void Paced(int baud, int perRound) {
    constexpr int Rounds = 6;
    const std::string at = " at " + std::to_string(baud);
    PrintSection("read register on a line paced at " + std::to_string(baud) +
                 " baud, 8N1; ours and libmodbus in " + std::to_string(Rounds) +
                 " paired rounds of " + std::to_string(perRound));
    LinePeer slave;
    if (!StartSlave(slave, {"--baud", QString::number(baud)}) ||
        !EngineMaster::MapCom1(slave.LinePath())) {
        PrintFailure("paced line" + at, "the slave did not start");
        return;
    }
    Masters masters(slave.LinePath());
    PairedRounds rounds;
    if (!Measure(masters, slave, Rounds, perRound, rounds)) {
        PrintFailure("paced line" + at, "a master could not open the line");
        return;
    }
    const RunTotals ours = rounds.All(true);
    const RunTotals theirs = rounds.All(false);
    const double wire = (RequestBytes + ReplyBytes) * BitsPerByte / static_cast<double>(baud);
    PrintRow("wire time (8 + 7 bytes)" + at, 1e3 * wire, 3, "ms");
    PrintRow("transaction time, ours, median" + at, 1e3 * MedianSeconds(ours), 3, "ms");
    PrintRow("transaction time, libmodbus, median" + at, 1e3 * MedianSeconds(theirs), 3, "ms");
    PrintRow("transaction / wire time, ours, median" + at, MedianSeconds(ours) / wire, 3, "",
             Goal::AtMost(1.10));
    PrintRow("transaction / wire time, ours, mean" + at, ours.MeanSeconds() / wire, 3, "");
    PrintRow("transaction / wire time, ours, 95th percentile" + at, ours.Percentile(0.95) / wire, 3,
             "");
    PrintRow("transaction / wire time, libmodbus, median" + at, MedianSeconds(theirs) / wire, 3,
             "");
    PrintRow("transaction time ours / libmodbus, medians" + at,
             MedianSeconds(ours) / MedianSeconds(theirs), 3, "");
    PrintFailures(rounds);
}

// Recording on against off, the same master, slave and line; 'theirs' in the pairs is ours
// without recording.
// The shared machine switches between a fast and a slow state of its pty hand-overs for
// seconds at a time; short rounds put both halves of most pairs in the same state, and many of
// them (some seven seconds in all) meet enough of those states that one run's median differs
// little from the next run's.
void RecordingCost() {
    constexpr int Rounds = 150;
    constexpr int PerRound = 300;
    PrintSection("read register over a pty, ours recording and not recording; medians of " +
                 std::to_string(Rounds) + " paired rounds of " + std::to_string(PerRound));
    LinePeer slave;
    if (!StartSlave(slave) || !EngineMaster::MapCom1(slave.LinePath())) {
        PrintFailure("recording cost", "the simulated slave did not start");
        return;
    }
    Masters masters(slave.LinePath());
    PairedRounds rounds;
    PairedRounds warmUp;
    const auto pid = static_cast<pid_t>(slave.Pid());
    if (!RunPairedRounds(masters.Recording(true), masters.Recording(false), pid, 1, PerRound / 4,
                         warmUp) ||
        !RunPairedRounds(masters.Recording(true), masters.Recording(false), pid, Rounds, PerRound,
                         rounds)) {
        PrintFailure("recording cost", "the line could not be opened");
        return;
    }
    PrintRow("transactions per second, recording", rounds.Median(&RunTotals::PerSecond, true), 0,
             "/s");
    PrintRow("transactions per second, not recording", rounds.Median(&RunTotals::PerSecond, false),
             0, "/s");
    // No goal: what recording costs is held to its CPU per attempt (bench_recorder), and the
    // throughput against libmodbus above is measured recording. This ratio moves by more than
    // the recorder's cost from one run to the next.
    PrintRow("throughput recording / not recording", rounds.MedianRatio(&RunTotals::PerSecond), 3,
             "");
    PrintRow("CPU per transaction, recording", rounds.Median(&RunTotals::CpuMicroseconds, true), 1,
             "us");
    PrintRow("CPU per transaction, not recording",
             rounds.Median(&RunTotals::CpuMicroseconds, false), 1, "us");
    const int failures = rounds.All(true).failures + rounds.All(false).failures;
    if (failures > 0)
        PrintRow("failed transactions", failures, 0, "", Goal::AtMost(0));
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The recorder's reply time against the slave's own, on a line paced at the baud rate; with
// low-latency reads asked of the driver, where lowLatency.
void ReplyTimeAccuracy(int baud, int count, bool lowLatency = false) {
    const std::string at =
        " at " + std::to_string(baud) + (lowLatency ? ", low-latency reads asked" : "");
    PrintSection("reply time recorded against the slave's log, line paced at " +
                 std::to_string(baud) + " baud, 8N1; " + std::to_string(count) + " reads" +
                 (lowLatency ? "; low-latency reads asked for" : ""));
    ReplyTimeErrors result;
    if (!MeasureReplyTimes(SLAVE_SIM, baud, count, result, lowLatency)) {
        PrintFailure("reply-time accuracy" + at, "the records and the log could not be paired");
        return;
    }
    std::vector<double> absolute;
    for (double error : result.errors)
        absolute.push_back(std::abs(error));
    std::sort(absolute.begin(), absolute.end());
    PrintRow("reply time |recorded - slave's|, median" + at, MedianOf(absolute), 3, "ms",
             Goal::AtMost(0.2));
    PrintRow("reply time |recorded - slave's|, 95th percentile" + at,
             absolute[absolute.size() * 95 / 100], 3, "ms");
    PrintRow("reply time recorded - slave's, median" + at, MedianOf(result.errors), 3, "ms");
    PrintRow("replies paired" + at, result.paired, 0, "");
    if (lowLatency)
        PrintSection("the driver's answer: " + result.lowLatency.toStdString());
}

// One master alone, for a profiler: bench_exchange --only ours|libmodbus [transactions].
int ProfileOne(const std::string &who, int count) {
    LinePeer slave;
    if (!StartSlave(slave) || !EngineMaster::MapCom1(slave.LinePath()))
        return 1;
    Masters masters(slave.LinePath());
    // "ours-unrecorded": ours with the traffic recorder off.
    const MasterUnderTest master = who == "ours"              ? masters.Ours()
                                   : who == "ours-unrecorded" ? masters.Recording(false)
                                                              : masters.Theirs();
    if (!master.open())
        return 1;
    RunTotals totals;
    RunTransactions(master.transaction, count, static_cast<pid_t>(slave.Pid()), totals);
    master.close();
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
    const std::string first = argc > 1 ? argv[1] : "";
    if (first != "--no-header")
        PrintTableHeader();
    // --low-latency: the reply-time accuracy without and with low-latency reads, in turn.
    if (first == "--low-latency") {
        for (int round = 0; round < 2; ++round) {
            ReplyTimeAccuracy(19200, 300, round == 1);
            ReplyTimeAccuracy(115200, 1000, round == 1);
        }
        return 0;
    }
    // --traffic: only the traffic recorder's figures.
    if (first == "--traffic") {
        RecordingCost();
        ReplyTimeAccuracy(19200, 300);
        ReplyTimeAccuracy(115200, 1000);
        return 0;
    }
    Throughput();
    Paced(19200, 50);
    Paced(115200, 150);
    RecordingCost();
    ReplyTimeAccuracy(19200, 300);
    ReplyTimeAccuracy(115200, 1000);
    return 0;
}
