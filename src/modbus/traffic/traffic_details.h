#pragma once
// The human-readable detail of each cause: the numbers behind it, and where it helps, what to
// try. One function per cause so the judge and the tests word them alike.

#include "modbus/traffic/traffic_record.h"
#include "platform/ports/low_latency.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace traffic_details {

// wait: how long the attempt really waited (a scan or the command line may wait otherwise than
// ten Response Delays).
QString NoReply(std::chrono::milliseconds responseDelay);
QString NoReply(std::chrono::milliseconds responseDelay, std::chrono::microseconds wait);
// replyFollowed: after the echo, a reply came as well (the echo made the judge read it wrong).
QString EchoOnly(bool replyFollowed);
QString NoEcho();
// replyTime: when the late bytes came, measured like any reply time.
QString LateReply(TrafficMicros replyTime, std::chrono::milliseconds responseDelay);
QString LateReply(TrafficMicros replyTime, std::chrono::microseconds wait);
// A reply whose first byte came in time and whose last came after the wait: the Response Delay
// suggested is the one whose wait holds the whole reply.
QString LateReplyEnd(TrafficMicros replyTime, TrafficMicros toLastByte,
                     std::chrono::microseconds wait);
QString ShortReply(std::size_t got, std::size_t expected);
QString BadCrc(std::uint16_t got, std::uint16_t expected);
QString WrongAddress(std::uint8_t got, std::uint8_t expected);
QString WrongFunction(std::uint8_t got, std::uint8_t expected);
// field: "byte count" or "register"
QString WrongField(const QString &field, unsigned got, unsigned expected);
QString Exception(std::uint8_t code);
QString LineErrors(const LineErrorCounts &counts);
QString PortOffline();
// The port would not open, for this reason (empty where none was given): nothing went out.
QString PortNotOpened(const QString &reason);
QString Unsolicited(std::size_t count);
// Bytes that waited on the line before a run's first request: a reply to an earlier run,
// another master's traffic; none of this run's.
QString BeforeRun(std::size_t count);
// What a reply time counts from: "drained", "computed", "handed", or empty without one; and
// the same in a sentence.
QString ReplyTimeSourceId(ReplyTimeSource source);
QString ReplyTimeSourceText(ReplyTimeSource source);
// Notes beside a cause: bytes taken from the port just before the request went out, and a first
// byte that came before the request could have left.
QString StaleBefore(std::size_t count);
QString BeforeRequestLeft();
// An accepted reply that may answer the request of an earlier attempt, which got none in time;
// after: when it came, counted from this attempt's request.
QString ReplyInDoubt(int earlierAttempt, std::optional<TrafficMicros> after);
// The same, where the request was sent before, identically, `before` earlier, in this transaction
// or an earlier one, and got no reply in time: a drive slower than the late window answers it now.
QString ReplyInDoubtOfEarlier(std::chrono::microseconds before, std::optional<TrafficMicros> after);
// An accepted reply heard while the line carried other traffic: `bytes` of it around the
// attempt, which a second master or a babbling device sends; the reply may be another's.
QString ReplyInDoubtOfTraffic(std::size_t bytes, std::optional<TrafficMicros> after);
// A 06h request came back as it went out, and its reply would be the same bytes: what was heard,
// and what tells it was the line's echo.
QString WriteEchoed(bool beforeRequestLeft, bool lineEchoed, bool secondCopy);
// What came of asking the driver for low-latency reads; empty when they were not asked for.
QString LowLatency(const LowLatencyOutcome &outcome);
// An accepted reply whose first byte came after the wait had run out: the loop took it before
// it saw the watchdog expire. after: when it came; wait: the wait as set.
QString AfterWait(TrafficMicros after, std::chrono::microseconds wait);
// The wait was cut short by a stop after this long.
QString Stopped(TrafficMicros after);
// A record's port as the window names it ("COM3"); empty where none was known.
QString PortName(std::uint16_t comNumber);
// The cause's name with its detail, as one text for a line or a cell: "no-reply: no reply
// within 100 ms". A detail that begins with the cause's own word is not given it twice
// ("exception 02 Illegal Data Address").
QString CauseWithDetail(QStringView causeId, const QString &detail);

} // namespace traffic_details
