/*
 * Starts the player on a pseudo-terminal, collects the reads that come from it, and only then runs
 * them through a monitor, twice, so both settings are judged on the same bytes at the same times.
 * The player's log supplies the wire times, and records are matched to its frames by content.
 * Reads and records count from an origin taken before listening, the played frames from the
 * clock's own zero, so the origin is added back before the two are compared. Errors are worked out
 * in microseconds and printed in milliseconds.
 */
#include "monitor_stamps.h"

#include "bench_table.h"
#include "line_peer.h"
#include "modbus/monitor/bus_monitor.h"
#include "platform/ports/listen_port.h"
#include "platform/time/monotonic_clock.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

constexpr int Baud = 115200;
constexpr std::size_t Burst = 64;
constexpr int Transactions = 2000;
// The player's character time: 10 bits, rounded up to the microsecond as it lays its wire.
constexpr double PlayerCharMicros = (10'000'000 + Baud - 1) / Baud;
// What `listen` takes where the driver shows no latency timer, a pseudo-terminal among them.
constexpr MonitorMicros DefaultReadLatency{16'000};

struct PlayedFrame {
    std::vector<std::uint8_t> bytes;
    double wireStart = 0; // microseconds on CLOCK_MONOTONIC
    double wireEnd = 0;
};

// Holds its own copy of the bytes, so the reads can be replayed after the port is closed; the time
// counts from the origin, not from the clock's zero.
struct Read {
    MonitorMicros at;
    std::vector<std::uint8_t> bytes;
};

// One frame's error: the larger of its start's and its end's, against the uncertainty stated.
struct StampError {
    double error = 0;
    double stated = 0;
};

// Frames whose start lies before the end of the frame before them.
std::size_t Backwards(const std::vector<MonitorRecord> &records) {
    // A frame starting exactly where the one before it ends does not count, and fewer than two
    // records give 0.
    std::size_t count = 0;
    for (std::size_t i = 1; i < records.size(); ++i)
        count += records[i].frame.start < records[i - 1].frame.end ? 1 : 0;
    return count;
}

std::vector<PlayedFrame> ReadPlayLog(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no log from the player");
    std::vector<PlayedFrame> frames;
    while (!file.atEnd()) {
        // A line that does not parse as a JSON object gives an empty one, and is skipped like one
        // without a wire end.
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        if (!line.contains(QStringLiteral("wire_end")))
            continue;
        const QByteArray hex =
            QByteArray::fromHex(line.value(QStringLiteral("hex")).toString().toLatin1());
        PlayedFrame frame;
        frame.bytes.assign(hex.begin(), hex.end());
        frame.wireEnd = line.value(QStringLiteral("wire_end")).toDouble() * 1e6;
        // Only the end is read from the log, so the start is counted back from it: 8 bytes at 87
        // microseconds each put it 696 microseconds earlier.
        frame.wireStart =
            frame.wireEnd - PlayerCharMicros * static_cast<double>(frame.bytes.size());
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Reads the whole log anew at each call; a log that cannot be opened counts as not ended, so the
// wait goes on.
bool Ended(const QString &logPath) {
    QFile file(logPath);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"event\":\"end\"");
}

// Listens until the player has logged its end (or went away, or a bound passed); the reads as
// they came, times from `origin`.
std::vector<Read> Listen(const QString &device, const QString &logPath, MonitorMicros origin) {
    ListenPort port;
    port.Open(device, {Baud, ParityCode::None, 8, 1});
    std::vector<Read> reads;
    port.SetSink([&](std::span<const std::uint8_t> bytes, std::chrono::microseconds at) {
        reads.push_back({at - origin, {bytes.begin(), bytes.end()}});
    });
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (Ended(logPath))
            loop.quit();
    });
    check.start(100);
    QObject::connect(&port, &ListenPort::Vanished, &loop, &QEventLoop::quit);
    // Two minutes bound the wait if no end is logged; the reads gathered by then are still
    // returned.
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    loop.exec();
    port.Close();
    return reads;
}

// The reads through a monitor as `listen` feeds it, idle checks every 10 ms of their times
// between reads included, so records come out when they would have live.
std::vector<MonitorRecord> Monitor(const std::vector<Read> &reads, MonitorSettings settings) {
    BusMonitor monitor(settings);
    std::vector<MonitorRecord> records;
    const auto keep = [&](std::vector<MonitorRecord> more) {
        records.insert(records.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
    };
    // The idle time carries over from read to read. With reads at 25 and 47 ms the checks fall at
    // 10 and 20, then at 30 and 40 ms, so the monitor is not handed a time earlier than one it has
    // already had.
    MonitorMicros idle{0};
    for (const Read &read : reads) {
        for (; idle + 10ms < read.at; idle += 10ms)
            keep(monitor.Idle(idle + 10ms));
        keep(monitor.Feed(read.at, read.bytes));
    }
    // No read follows the last one to bring out what is still pending, so the records Finish
    // returns are kept too.
    keep(monitor.Finish());
    return records;
}

// Frames matched in line order by their bytes; a played frame the monitor heard otherwise
// (noise run into its neighbour) is left out and counted.
std::vector<StampError> Errors(const std::vector<PlayedFrame> &played,
                               const std::vector<MonitorRecord> &records, MonitorMicros origin) {
    std::vector<StampError> errors;
    // The search starts after the last match and looks at no more than 8 records. With next at 5
    // it tries records 5 to 12, and a match at 7 moves next to 8; without a match next stays, so a
    // frame not found costs the following ones nothing. No record is matched twice, which keeps
    // repeated identical frames in order.
    std::size_t next = 0;
    for (const PlayedFrame &frame : played) {
        for (std::size_t at = next; at < std::min(records.size(), next + 8); ++at) {
            const FoundFrame &found = records[at].frame;
            if (found.bytes != frame.bytes)
                continue;
            const auto micros = [&](MonitorMicros t) {
                return static_cast<double>((t + origin).count());
            };
            errors.push_back({std::max(std::abs(micros(found.start) - frame.wireStart),
                                       std::abs(micros(found.end) - frame.wireEnd)),
                              static_cast<double>(found.uncertainty.count())});
            next = at + 1;
            break;
        }
    }
    return errors;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values, 3 for 1, 2, 3, 4; no values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The errors must not be empty: the largest is dereferenced and the share is divided by their
// count. The caller checks this first.
void PrintErrors(const std::string &how, const std::vector<StampError> &errors,
                 std::size_t played) {
    std::vector<double> error;
    std::vector<double> stated;
    std::size_t within = 0;
    for (const StampError &one : errors) {
        error.push_back(one.error);
        stated.push_back(one.stated);
        within += one.error <= one.stated ? 1 : 0;
    }
    PrintRow(how + ": largest error, " + std::to_string(errors.size()) + " of " +
                 std::to_string(played) + " frames",
             *std::max_element(error.begin(), error.end()) / 1000, 3, "ms");
    PrintRow(how + ": median error", Median(error) / 1000, 3, "ms");
    PrintRow(how + ": stated uncertainty, median", Median(stated) / 1000, 3, "ms");
    // The share is of the matched frames, not of all those played; the first row shows how many
    // were matched.
    PrintRow(how + ": errors within it",
             100.0 * static_cast<double>(within) / static_cast<double>(errors.size()), 1, "%",
             Goal::AtLeast(100));
}

} // namespace

void MeasureTimeStamps(const QString &player, int jitterMs) {
    const std::string figure = "monitor time stamps against the wire";
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("played.jsonl"));
    // Declared after the directory, so it is destroyed before the directory and the log in it are
    // removed.
    LinePeer peer;
    if (!dir.isValid() ||
        !peer.Start(player, {QStringLiteral("--play"), QStringLiteral("--baud"),
                             QString::number(Baud), QStringLiteral("--burst"),
                             QString::number(Burst), QStringLiteral("--jitter-ms"),
                             QString::number(jitterMs), QStringLiteral("--transactions"),
                             QString::number(Transactions), QStringLiteral("--log"), logPath})) {
        PrintFailure(figure, "the player did not start");
        return;
    }
    try {
        // Taken before the port is opened, so that the reads' times do not start below zero, where
        // the idle checks begin.
        const MonitorMicros origin = MonotonicNow();
        const std::vector<Read> reads = Listen(peer.LinePath(), logPath, origin);
        const std::vector<PlayedFrame> played = ReadPlayLog(logPath);
        PrintSection("monitor's frame time stamps against the player's wire, 115200 baud 8N1, " +
                     std::to_string(Burst) + "-byte bursts or 16 ms, jitter up to " +
                     std::to_string(jitterMs) + " ms, " + std::to_string(reads.size()) + " reads");
        MonitorSettings settings;
        settings.line = {Baud, ParityCode::None, 8, 1};
        settings.readLatency = DefaultReadLatency;
        const std::vector<MonitorRecord> heard = Monitor(reads, settings);
        const std::vector<StampError> asListen = Errors(played, heard, origin);
        // Only the burst size changes between the two runs; line and latency stay as set above, so
        // a difference in the rows comes from knowing the burst.
        settings.burstSize = Burst;
        const std::vector<MonitorRecord> heardBursts = Monitor(reads, settings);
        const std::vector<StampError> toldBurst = Errors(played, heardBursts, origin);
        // Keeps empty lists from PrintErrors and ends in the catch below, as a log that cannot be
        // opened does, so the figure is reported as failed.
        if (asListen.empty() || toldBurst.empty())
            throw std::runtime_error("no frame heard");
        PrintErrors("stamps as listen", asListen, played.size());
        PrintErrors("stamps, 64-byte bursts told", toldBurst, played.size());
        PrintRow("stamps going back, of " + std::to_string(heard.size() + heardBursts.size()) +
                     " records",
                 static_cast<double>(Backwards(heard) + Backwards(heardBursts)), 0, "frames",
                 Goal::AtMost(0));
    } catch (const std::exception &error) {
        PrintFailure(figure, error.what());
    }
}
