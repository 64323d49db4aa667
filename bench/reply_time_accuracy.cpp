#include "reply_time_accuracy.h"

#include "engine_master.h"
#include "line_peer.h"
#include "modbus/traffic/traffic_details.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/line_settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>

namespace {

// "tx 01 03 ... | request end S.US, first byte S.US": the slave's reply time per reply, ms.
std::vector<double> SlaveReplyTimes(const QString &logPath) {
    QFile file(logPath);
    std::vector<double> times;
    if (!file.open(QIODevice::ReadOnly))
        return times;
    static const QRegularExpression tx(
        QStringLiteral(R"( tx [0-9A-F ]+\| request end (\d+\.\d+), first byte (\d+\.\d+)$)"));
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        const auto match = tx.match(line);
        if (match.hasMatch())
            times.push_back(1e3 * (match.captured(2).toDouble() - match.captured(1).toDouble()));
    }
    return times;
}

// The recorder's reply time per attempt, ms; none for an attempt that was not accepted. A pty
// passes the request on at the hand-over, and the tester, knowing it for a pty, counts from
// there (handed); the paced slave stands in for the wire and takes the request in at its wire
// time, so that is taken off to compare with the slave's time from the request's end.
std::vector<std::optional<double>> RecordedReplyTimes(const TrafficStore &store, int baud) {
    LineSettings line;
    line.baud = baud;
    std::vector<std::optional<double>> times;
    for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k) {
        const TrafficRecord &record = store.At(k);
        if (record.cause == TrafficCause::Unsolicited)
            continue;
        times.emplace_back();
        if (record.cause != TrafficCause::Ok || !record.replyTime)
            continue;
        double ms = static_cast<double>(record.replyTime->count()) / 1e3;
        if (record.replyTimeSource == ReplyTimeSource::Handed)
            ms -= std::chrono::duration<double, std::milli>(
                      WireTime(static_cast<std::size_t>(record.request.size()), line))
                      .count();
        times.back() = ms;
    }
    return times;
}

} // namespace

bool MeasureReplyTimes(const char *slaveProgram, int baud, int count, ReplyTimeErrors &result,
                       bool lowLatency) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("slave.log"));
    LinePeer slave;
    if (!slave.Start(QString::fromLocal8Bit(slaveProgram),
                     {"--set", "0=0x1234", "--baud", QString::number(baud), "--log", log}) ||
        !EngineMaster::MapCom1(slave.LinePath()))
        return false;
    std::vector<std::optional<double>> recorded;
    {
        EngineMaster master;
        master.SetBaud(baud);
        master.SetLowLatency(lowLatency);
        if (!master.Open())
            return false;
        result.lowLatency = traffic_details::LowLatency(master.Session().Link().LowLatency());
        for (int i = 0; i < count; ++i) {
            std::uint16_t value = 0;
            master.Read(0, value);
        }
        recorded = RecordedReplyTimes(master.Session().Records(), baud);
    }
    slave.Stop();
    const std::vector<double> slaveTimes = SlaveReplyTimes(log);
    result.transactions = count;
    // Every request is answered, so the n-th attempt's record goes with the n-th reply; an
    // attempt that failed (a stall on the loaded machine) is left out, with its reply.
    if (slaveTimes.size() != recorded.size())
        return false;
    for (std::size_t i = 0; i < recorded.size(); ++i)
        if (recorded[i])
            result.errors.push_back(*recorded[i] - slaveTimes[i]);
    result.paired = static_cast<int>(result.errors.size());
    return result.paired > 0;
}
