// bench_known_delays: the reply times the traffic recorder gives against a slave that answers
// after a known delay, over a pseudo-terminal and over RTU over TCP on loopback.
//
// The simulated slave plays the delays 0, 20, 120 and 270 ms in turn (--delay-pattern); the
// tester reads register 0 from it with the production serial component (ComN mapped to the pty
// or to tcp://), the real tick timers and the recorder, one attempt a transaction and a late
// window after an attempt without a whole reply, as the command line and the repeat test run.
// It reads with a wait of 400 ms, which every reply meets, and with one of 100 ms, which the
// replies after 120 and 270 ms miss: those must come back as late replies with their true time.
// A pty and a TCP connection pass the request on at the hand-over, so the reply time is the
// slave's delay plus what the slave, the kernel and the tester's wake-up add; the error is the
// recorded time minus the known delay.

#include "bench_table.h"
#include "engine_harness.h"
#include "engine_on_line.h"
#include "port_map.h"
#include "simulated_slave.h"

#include "modbus/master_session.h"
#include "modbus/traffic/traffic_statistics.h"
#include "modbus/traffic/traffic_store.h"
#include "modbus/transactions.h"
#include "platform/ports/mapped_com_port.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::vector<int> DelaysMs{0, 20, 120, 270};
constexpr int Cycles = 10; // of the four delays, at each wait
constexpr std::chrono::milliseconds Waits[] = {400ms, 100ms};
constexpr std::chrono::milliseconds LateWindow{1000};

struct Figures {
    std::vector<double> errorsMs;     // recorded minus known, one per reply
    std::vector<double> lateErrorsMs; // the same, of the replies after the wait
    int replies = 0;                  // attempts that should have had a reply time
    int negative = 0;
    int lateExpected = 0;
    int lateNamed = 0; // of those, recorded as late-reply
    int misnamed = 0;  // a reply within the wait not accepted, or the reverse
    std::vector<TrafficMicros> times;
};

void ReadAtWait(const QString &com1, std::chrono::milliseconds wait, Figures &figures) {
    if (!MapComPorts({{1, com1}}))
        return;
    EngineOnLine<MappedComPort, RecordingEngineHost> master(10ms);
    if (!master.session.Link().Online())
        return;
    master.session.Retry().policy = {0, false, LateWindow};
    master.session.Timers().SetWatchdogPeriod(wait);
    const int reads = Cycles * static_cast<int>(DelaysMs.size());
    for (int i = 0; i < reads; ++i) {
        std::uint16_t value = 0;
        ReadRegister(master.session, 1, 0, value);
    }
    const TrafficStore &store = master.session.Records();
    int i = 0;
    for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k) {
        const TrafficRecord &record = store.At(k);
        if (record.cause == TrafficCause::Unsolicited)
            continue;
        const int delay = DelaysMs[static_cast<std::size_t>(i++) % DelaysMs.size()];
        const bool late = std::chrono::milliseconds(delay) > wait;
        ++figures.replies;
        figures.lateExpected += late ? 1 : 0;
        figures.lateNamed += late && record.cause == TrafficCause::LateReply ? 1 : 0;
        figures.misnamed += (record.cause != (late ? TrafficCause::LateReply : TrafficCause::Ok));
        if (!record.replyTime)
            continue;
        const double ms = static_cast<double>(record.replyTime->count()) / 1000.0;
        figures.negative += ms < 0 ? 1 : 0;
        figures.errorsMs.push_back(ms - delay);
        if (late)
            figures.lateErrorsMs.push_back(std::abs(ms - delay));
        figures.times.push_back(*record.replyTime);
    }
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

void Bench(const std::string &name, bool tcp, const QString &link) {
    PrintSection("reply time against a slave of known delay (0, 20, 120, 270 ms in turn), " + name +
                 "; waits of 400 and 100 ms, " + std::to_string(Cycles) + " rounds each");
    SimulatedSlave slave(tcp ? QString() : link);
    QStringList switches{"--set", "0=0x1234", "--delay-pattern", "0,20,120,270"};
    if (tcp)
        switches << "--tcp"
                 << "0";
    if (!slave.Start(switches)) {
        PrintFailure("reply time, " + name, "the simulated slave did not start");
        return;
    }
    Figures figures;
    for (const auto wait : Waits)
        ReadAtWait(tcp ? slave.PtyPath() : link, wait, figures);
    if (figures.errorsMs.empty()) {
        PrintFailure("reply time, " + name, "no reply time was recorded");
        return;
    }
    std::vector<double> absolute;
    for (const double error : figures.errorsMs)
        absolute.push_back(std::abs(error));
    PrintRow("reply time |recorded - known delay|, median, " + name, Percentile(absolute, 0.5), 3,
             "ms", Goal::AtMost(1.0));
    PrintRow("reply time |recorded - known delay|, 95th percentile, " + name,
             Percentile(absolute, 0.95), 3, "ms");
    PrintRow("reply time |recorded - known delay|, max, " + name,
             *std::max_element(absolute.begin(), absolute.end()), 3, "ms", Goal::AtMost(1.0));
    if (!figures.lateErrorsMs.empty())
        PrintRow("  of the late replies, median |recorded - known delay|, " + name,
                 Percentile(figures.lateErrorsMs, 0.5), 3, "ms");
    PrintRow("reply time recorded - known delay, median, " + name,
             Percentile(figures.errorsMs, 0.5), 3, "ms");
    PrintRow("reply times below zero, " + name, figures.negative, 0, "", Goal::AtMost(0));
    PrintRow("replies with a time, of " + std::to_string(figures.replies) + ", " + name,
             static_cast<double>(figures.errorsMs.size()), 0, "", Goal::AtLeast(figures.replies));
    PrintRow("late replies named late-reply, of " + std::to_string(figures.lateExpected) + ", " +
                 name,
             figures.lateNamed, 0, "", Goal::AtLeast(figures.lateExpected));
    PrintRow("attempts of another cause than expected, " + name, figures.misnamed, 0, "",
             Goal::AtMost(0));
    if (const auto summary = SummarizeReplyTimes(figures.times))
        PrintRow("suggested Response Delay (its wait covers 270 ms: >= 27), " + name,
                 static_cast<double>(summary->suggestedDelay.count()), 0, "ms", Goal::AtLeast(27));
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
    Bench("pty", false, home.filePath(QStringLiteral("com1")));
    Bench("TCP", true, {});
    return 0;
}
