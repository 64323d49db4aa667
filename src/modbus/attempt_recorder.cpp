#include "modbus/attempt_recorder.h"

#include "link/link_host.h"
#include "link/port_control.h"
#include "modbus/attempt_cause.h"
#include "modbus/traffic/reply_time.h"
#include "modbus/traffic/traffic_details.h"
#include "modbus/traffic/traffic_statistics.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/com_port.h"
#include "platform/ports/port_description.h"
#include "platform/time/monotonic_clock.h"

#include <algorithm>
#include <utility>

namespace {

using std::chrono::microseconds;

// Enough for any exchange of the tester; a line flooding bytes in tiny bursts keeps the first.
constexpr std::size_t MostArrivals = 4096;

// Bytes nobody asked for after a pause longer than this are a burst of their own.
constexpr microseconds BurstPause{50'000};

// A slave answers within seconds or not at all: a request unanswered for longer is given up.
constexpr std::chrono::seconds AnswerHorizon{10};
// How far a slow drive's reply time may stray from the one before, its jitter and ours: an eighth
// of it, at least this. Kept below the wait an unanswered request was listened to in vain, so that
// a prompt reply after a lost request is not taken for the slow drive's.
constexpr std::chrono::milliseconds DelaySlack{2};
// Requests kept while they may still be answered; a flood of failures keeps the newest.
constexpr std::size_t MostUnanswered = 64;

// Byte k is at position k + 1: the bytes since the buffer was last cleared or wrapped lie
// side by side.
std::span<const std::uint8_t> ReceivedSpan(const ReceiveBuffer &buffer, std::int32_t from,
                                           std::int32_t to) {
    from = std::max(from, 0);
    to = std::min(to, ReceiveBuffer::Size);
    if (to <= from)
        return {};
    return std::span(buffer.bytes).subspan(std::size_t(from) + 1, std::size_t(to - from));
}

QByteArray ReceivedBytes(const ReceiveBuffer &buffer, std::int32_t from, std::int32_t to) {
    const auto bytes = ReceivedSpan(buffer, from, to);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QByteArrayView View(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// A repeated command sends and mostly receives the same bytes as the attempt before: `kept`
// stays as it is then, and the records share one copy of them, which keeps a full store of a
// repeated read small.
void KeepBytes(QByteArray &kept, std::span<const std::uint8_t> bytes) {
    if (kept != View(bytes))
        kept = View(bytes).toByteArray();
}

std::span<const std::uint8_t> AsBytes(const QByteArray &bytes) {
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

QString Capitalised(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Records from several ports share one store: each names the port it was heard on.
std::uint16_t ComNumberOf(const ComPort *port) {
    return port ? static_cast<std::uint16_t>(std::clamp(port->ComNumber(), 0, 0xFFFF)) : 0;
}

// Causes a late reply explains: nothing, or not enough, or only the echo came in time.
bool LateBytesExplain(TrafficCause cause) {
    return cause == TrafficCause::NoReply || cause == TrafficCause::ShortReply ||
           cause == TrafficCause::EchoOnly;
}

// A late reply's detail: when it began, and where it trickled in past the wait, when it ended.
QString LateDetail(const TrafficRecord &record, microseconds wait) {
    const TrafficMicros time = record.replyTime.value_or(TrafficMicros{0});
    if (record.firstReplyByte && record.lastReplyByte &&
        *record.lastReplyByte > *record.firstReplyByte) {
        const TrafficMicros toLast = time + (*record.lastReplyByte - *record.firstReplyByte);
        if (time <= wait)
            return traffic_details::LateReplyEnd(time, toLast, wait);
    }
    return traffic_details::LateReply(time, wait);
}

} // namespace

// The port the link sends through: its line settings time the request on the wire, so a reply
// time at any other baud rate than the port's would be off by the difference.
const ComPort *AttemptRecorder::Port() const {
    return &link_.Port();
}

// Switching drops the attempt under way; what is known about the port stays.
void AttemptRecorder::SetRecording(bool on) {
    if (on == recording_)
        return;
    pendingSequence_.reset();
    notesOwed_ = false;
    redescribed_ = false;
    inTransaction_ = false;
    recording_ = on;
}

void AttemptRecorder::BeginTransaction(const TransactionInfo &info) {
    Finish();
    info_.command = info.command;
    info_.slave = info.slave;
    info_.function = info.function;
    info_.reg = info.reg;
    inTransaction_ = true;
    attemptNumber_ = 0;
    lastDetail_.clear();
}

// Describing the port surveys the system's devices (some milliseconds), far too slow for every
// transaction and even for every opening of a repeated command. The description is taken anew
// for another port, number or converter path, and at an opening once it is NotesKeptFor old
// (a latency timer changed meanwhile); at the opening itself, or on the converter path at the
// first record after it, once the link has chosen the direction control, off the way of the
// request and its reply, late reply included.
void AttemptRecorder::RefreshNotes(const ComPort *port) {
    constexpr auto NotesKeptFor = std::chrono::seconds(10);
    const NotesKey key{port, port ? port->ComNumber() : 0, ConverterPath()};
    if (key == notesKey_ && !openedSinceNotes_)
        return;
    const microseconds now = MonotonicNow();
    if (key == notesKey_ && now - notesAt_ < NotesKeptFor)
        return;
    const PortDescription description = port ? port->Description() : PortDescription{};
    notes_ = port ? PortRecordLine(description) : QString();
    wireTime_ = !description.PassesBytesAtOnce();
    notesKey_ = key;
    notesAt_ = now;
    openedSinceNotes_ = false;
}

// Described at the opening, the port is described before any request is timed. On the
// converter path the description names the direction control, which the first request chooses.
void AttemptRecorder::Opened() {
    openedSinceNotes_ = true;
    lowLatencyToNote_ = true;
    if (recording_ && !ConverterPath())
        RefreshNotes(Port());
}

bool AttemptRecorder::ConverterPath() const {
    return link_.Host().UsbTicked();
}

void AttemptRecorder::BeginAttempt(std::span<const std::uint8_t> request,
                                   std::int32_t responseDelayMs, bool echo,
                                   std::uint32_t staleBefore, std::chrono::microseconds replyWait,
                                   bool earlierUnanswered) {
    Finish();
    ++attemptNumber_;
    runUnderWay_ = true;
    // Reset field by field: the arrivals keep their room, the request its bytes.
    attempt_.start = MonotonicNow();
    attempt_.wallClockMs = WallClockMs();
    attempt_.handed.reset();
    attempt_.drained.reset();
    attempt_.arrivals.clear();
    attempt_.afterStall.clear();
    KeepBytes(attempt_.request, request);
    attempt_.responseDelay = std::chrono::milliseconds(responseDelayMs);
    attempt_.replyWait = replyWait.count() > 0 ? replyWait : ReplyWait(attempt_.responseDelay);
    attempt_.echo = echo;
    attempt_.replyStart = echo ? request.size() : 0;
    attempt_.staleBefore = staleBefore;
    attempt_.stopped = false;
    attempt_.earlierUnanswered = earlierUnanswered;
    attempt_.trafficBefore =
        burst_ && attempt_.start - burst_->lastAt <= BurstPause ? burst_->count : 0;
    attempt_.trafficLastAt = burst_ ? burst_->lastAt : microseconds::zero();
    attempt_.copyTaken = false;
    attempt_.judgedAt.reset();
    attempt_.expectedEnd = 0;
    attempt_.line = LineSettings{};
    attempt_.countersBefore.reset();
    if (const ComPort *port = Port()) {
        attempt_.line = port->Line();
        attempt_.countersBefore = port->ErrorCounts();
    }
}

TrafficMicros AttemptRecorder::Offset(microseconds at) const {
    return TrafficMicros(static_cast<std::int32_t>((at - attempt_.start).count()));
}

// The first reply byte is the first after the echo; the gaps are those between bursts of the
// reply as the driver handed them over. Bytes after `limit` are left out.
AttemptTiming AttemptRecorder::Timing(microseconds limit) const {
    AttemptTiming timing;
    if (attempt_.handed)
        timing.handedToDriver = Offset(*attempt_.handed);
    if (attempt_.drained)
        timing.lastByteLeft = Offset(*attempt_.drained);
    std::optional<microseconds> previous;
    microseconds longest{0};
    for (const auto &[at, countAfter] : attempt_.arrivals) {
        if (at > limit || countAfter <= static_cast<std::int32_t>(attempt_.replyStart))
            continue;
        if (!timing.firstReplyByte) {
            timing.firstReplyByte = Offset(at);
            timing.replyTimeBound = AfterStall(at);
        }
        if (previous)
            longest = std::max(longest, at - *previous);
        previous = at;
        timing.lastReplyByte = Offset(at);
    }
    if (previous)
        timing.longestGap = TrafficMicros(static_cast<std::int32_t>(longest.count()));
    const ReplyTime reply = ComputeReplyTime(
        timing.handedToDriver, timing.lastByteLeft, timing.firstReplyByte,
        static_cast<std::size_t>(attempt_.request.size()), attempt_.line, wireTime_);
    timing.replyTime = reply.time;
    timing.replyTimeSource = reply.source;
    timing.beforeRequestLeft = reply.beforeRequestLeft;
    return timing;
}

bool AttemptRecorder::AfterStall(microseconds at) const {
    return std::find(attempt_.afterStall.begin(), attempt_.afterStall.end(), at) !=
           attempt_.afterStall.end();
}

// When, which transaction and attempt, the request, the bytes received and what explains the
// port's timing: the pending record begun anew, with nothing yet of what the judge found.
void AttemptRecorder::BeginRecord(const ComPort *port, std::span<const std::uint8_t> received) {
    TrafficRecord record;
    record.wallClockMs = attempt_.wallClockMs;
    record.monotonicUs = attempt_.start.count();
    record.command = info_.command;
    record.attempt = attemptNumber_;
    record.slave = info_.slave;
    record.function = info_.function;
    record.reg = info_.reg;
    record.comNumber = ComNumberOf(port);
    record.request = attempt_.request;
    record.received = std::move(pending_.received);
    KeepBytes(record.received, received);
    record.notes = notes_;
    pending_ = std::move(record);
}

// The pending record goes to the store at the judge's moment, so that the error dialog and the
// Traffic window show it at once; it is replaced there if it changes before it is complete.
void AttemptRecorder::KeepPending() {
    store_.Append(pending_);
    pendingSequence_ = store_.EndSequence() - 1;
}

void AttemptRecorder::Judged(const ReplyExpectation &expected, const Judgement &judgement,
                             bool stopped, std::optional<microseconds> judgedAt) {
    attempt_.expectedEnd = expected.End();
    attempt_.stopped = stopped;
    const ComPort *port = Port();
    std::optional<LineErrorCounts> lineErrors;
    if (port && attempt_.countersBefore)
        if (const auto after = port->ErrorCounts())
            lineErrors = after->Since(*attempt_.countersBefore);
    attempt_.judgedAt = judgedAt.value_or(MonotonicNow());
    BeginRecord(port, ReceivedSpan(link_.Buffer(), 0,
                                   judgedAt ? CountBy(*judgedAt) : link_.Buffer().count));
    TrafficRecord &record = pending_;
    record.lineErrors = lineErrors;
    NamedCause named =
        NameCause({AsBytes(attempt_.request), AsBytes(record.received), attempt_.echo, expected,
                   judgement, record.lineErrors, attempt_.responseDelay, WaitSoFar()});
    // A stop before a whole reply came says nothing of the drive: the attempt has a cause of
    // its own, not counted among the failures.
    if (stopped && LateBytesExplain(named.cause)) {
        named.cause = TrafficCause::Stopped;
        named.detail.clear();
    }
    // An echo is no reply, also where the judge took it for one: a reply follows it or none.
    if (named.cause == TrafficCause::EchoOnly)
        attempt_.replyStart = static_cast<std::size_t>(attempt_.request.size());
    // Describing the port may survey the system's devices, for far longer than a reply takes.
    // Where the reply may still come, the loop is to take its bytes as they come, so that their
    // time is theirs: the description waits until the record is complete.
    notesOwed_ = LateBytesExplain(named.cause);
    if (!notesOwed_)
        RefreshNotes(port);
    record.notes = notes_;
    const AttemptTiming timing = Timing(*attempt_.judgedAt);
    record.SetTiming(timing);
    record.cause = named.cause;
    record.detail = WithNotes(std::move(named.detail), timing);
    if (named.cause == TrafficCause::EchoOnly)
        lineEchoed_ = true;
    if (judgement.verdict == Verdict::Accepted && record.cause == TrafficCause::Ok) {
        if (EchoedWrite(record, timing)) {
            record.cause = TrafficCause::EchoOnly;
            record.detail =
                traffic_details::WriteEchoed(timing.beforeRequestLeft, lineEchoed_, false);
            record.replyTime.reset();
            record.replyTimeSource = ReplyTimeSource::None;
            lineEchoed_ = true;
        } else {
            DoubtAccepted(record,
                          record.received.size() -
                              std::min<std::size_t>(record.received.size(), attempt_.expectedEnd));
        }
    }
    if (judgement.verdict == Verdict::Accepted)
        MarkAfterWait(record);
    lastDetail_ = record.detail;
    KeepPending();
}

// The wait as it really was. A stop cuts it short. Where no reply byte came, the judge is the
// end of the first wait, which the watchdog's ticks make up to one tick shorter than ten (the
// timer runs on; a restart does not move its ticks): what ran is from the request to the judge.
microseconds AttemptRecorder::WaitSoFar() const {
    if (!attempt_.judgedAt)
        return attempt_.replyWait;
    const microseconds ran = *attempt_.judgedAt - attempt_.handed.value_or(attempt_.start);
    if (attempt_.stopped)
        return std::min(attempt_.replyWait, ran);
    const bool firstByteCame = std::any_of(
        attempt_.arrivals.begin(), attempt_.arrivals.end(), [this](const auto &arrival) {
            return arrival.first <= *attempt_.judgedAt &&
                   arrival.second > static_cast<std::int32_t>(attempt_.replyStart);
        });
    return firstByteCame || ran <= microseconds::zero() ? attempt_.replyWait : ran;
}

// What the attempt's own cause does not say: bytes taken before its request, a first byte that
// came before the request could have left, and what came of low-latency reads at an opening.
QString AttemptRecorder::WithNotes(QString detail, const AttemptTiming &timing) {
    QStringList notes;
    if (!detail.isEmpty())
        notes << detail;
    if (attempt_.staleBefore > 0)
        notes << traffic_details::StaleBefore(attempt_.staleBefore);
    if (timing.beforeRequestLeft)
        notes << traffic_details::BeforeRequestLeft();
    if (attempt_.stopped)
        notes << traffic_details::Stopped(
            TrafficMicros(static_cast<std::int32_t>(WaitSoFar().count())));
    if (std::exchange(lowLatencyToNote_, false))
        if (const QString lowLatency = traffic_details::LowLatency(link_.LowLatency());
            !lowLatency.isEmpty())
            notes << lowLatency;
    return notes.join(QStringLiteral("; "));
}

// An accepted reply that may be the late one of the attempt before: accepted all the same, but
// its time is not this attempt's reply time, and no statistics count it as such.
void AttemptRecorder::MarkDoubt(TrafficRecord &record) const {
    MarkDoubt(record, traffic_details::ReplyInDoubt(attemptNumber_ - 1, record.replyTime));
}

void AttemptRecorder::MarkDoubt(TrafficRecord &record, const QString &note) {
    record.detail =
        record.detail.isEmpty() ? note : record.detail.ToString() + QStringLiteral("; ") + note;
    record.replyTime.reset();
    record.replyTimeSource = ReplyTimeSource::InDoubt;
}

// A reply passes the judge by its bytes alone: that of an identical request sent earlier and
// still unanswered, or a frame another master or device put on the line, passes as well. Where
// either may be, the reply is in doubt. extraBytes: what came after the reply in the attempt.
// A reply free of both doubts is this request's own, and a slave answers in turn: nothing it left
// unanswered before can still come.
void AttemptRecorder::DoubtAccepted(TrafficRecord &record, std::size_t extraBytes) {
    if (record.replyTimeSource == ReplyTimeSource::InDoubt)
        return;
    const std::optional<microseconds> owed = TakeOwed(record);
    if (attempt_.earlierUnanswered)
        MarkDoubt(record);
    else if (owed)
        MarkDoubt(record, traffic_details::ReplyInDoubtOfEarlier(*owed, record.replyTime));
    else if (TrafficBefore(record) + extraBytes > 0)
        MarkDoubt(record, traffic_details::ReplyInDoubtOfTraffic(
                              static_cast<std::size_t>(TrafficBefore(record)) + extraBytes,
                              record.replyTime));
    else
        AnsweredInTurn();
}

// Bytes nobody asked for that came before the request and went on until the reply's first byte:
// where the line fell quiet for a pause before the reply came, the reply is no part of them.
std::uint64_t AttemptRecorder::TrafficBefore(const TrafficRecord &record) const {
    const microseconds arrival = record.firstReplyByte
                                     ? attempt_.start + microseconds(record.firstReplyByte->count())
                                     : MonotonicNow();
    return arrival - attempt_.trafficLastAt <= BurstPause ? attempt_.trafficBefore : 0;
}

// A late reply to a request whose identical forerunner may still be answered may be that one's.
bool AttemptRecorder::DoubtLate(TrafficRecord &record) {
    const std::optional<microseconds> owed = TakeOwed(record);
    if (!owed)
        return false;
    MarkDoubt(record, traffic_details::ReplyInDoubtOfEarlier(*owed, record.replyTime));
    return true;
}

// Whether a reply arriving at `arrival` can be the one an earlier identical request still owes.
// Not while it was listened for in vain, nor after the horizon. One whose reply was in doubt
// itself, as the reply of a forerunner `delay` after that, only about `delay` after it went: a
// drive that slow is that slow each time, and a reply far from that refutes the slow drive.
bool AttemptRecorder::MayStillAnswer(const Unanswered &earlier, microseconds arrival) {
    const microseconds after = arrival - earlier.at;
    if (after <= earlier.heardFor || after > AnswerHorizon)
        return false;
    if (!earlier.delay)
        return true;
    const microseconds slack = std::max<microseconds>(DelaySlack, *earlier.delay / 8);
    return after >= *earlier.delay - slack && after <= *earlier.delay + slack;
}

// The earliest identical request that may still be answered, where this attempt's reply may be
// its reply: it can be answered once only, so it is owed no more, and this attempt's request,
// whose own reply may then still come, is owed in its place, about as long after it as that reply
// took. How long before this attempt the earlier request went; none where no request fits.
std::optional<microseconds> AttemptRecorder::TakeOwed(const TrafficRecord &record) {
    const microseconds arrival = record.firstReplyByte
                                     ? attempt_.start + microseconds(record.firstReplyByte->count())
                                     : MonotonicNow();
    std::erase_if(unanswered_, [this, arrival](const Unanswered &earlier) {
        return earlier.at == attempt_.start || arrival - earlier.at > AnswerHorizon;
    });
    const auto owed = std::find_if(
        unanswered_.begin(), unanswered_.end(), [this, arrival](const Unanswered &earlier) {
            return earlier.at < attempt_.start && earlier.request == attempt_.request &&
                   MayStillAnswer(earlier, arrival);
        });
    if (owed == unanswered_.end())
        return std::nullopt;
    const microseconds before = attempt_.start - owed->at;
    const microseconds delay = arrival - owed->at;
    // The drive that slow was slower than the wait the earlier request got nothing in.
    const microseconds heardFor = owed->heardFor;
    unanswered_.erase(owed);
    NoteUnanswered(delay, heardFor);
    return before;
}

// This attempt's request has its own reply: the slave answers in turn, so whatever it was asked
// before and did not answer it will not answer now.
void AttemptRecorder::AnsweredInTurn() {
    if (attempt_.request.isEmpty())
        return;
    const char slave = attempt_.request.front();
    std::erase_if(unanswered_, [this, slave](const Unanswered &earlier) {
        return earlier.at <= attempt_.start && !earlier.request.isEmpty() &&
               earlier.request.front() == slave;
    });
}

// heardFor: how long the request was listened for in vain; by default its wait, or what ran of it.
void AttemptRecorder::NoteUnanswered(std::optional<microseconds> delay,
                                     std::optional<microseconds> heardFor) {
    std::erase_if(unanswered_,
                  [this](const Unanswered &earlier) { return earlier.at == attempt_.start; });
    if (unanswered_.size() >= MostUnanswered)
        unanswered_.erase(unanswered_.begin());
    const microseconds listened =
        heardFor.value_or(attempt_.stopped ? WaitSoFar() : attempt_.replyWait);
    unanswered_.push_back({attempt_.request, attempt_.start, listened, delay});
}

// A 06h reply repeats its request byte for byte, so a copy of the request is the reply or the
// line's echo. Where the line has been heard echoing, or the copy came before the request could
// have left, it is the echo. Otherwise it is taken, and a second copy after it (listened for
// where the mode listens on) makes it the echo after all.
bool AttemptRecorder::EchoedWrite(const TrafficRecord &record, const AttemptTiming &timing) {
    const auto length = attempt_.request.size();
    if (attempt_.echo || info_.function != 0x06 || record.received.size() < length ||
        !record.received.startsWith(attempt_.request))
        return false;
    attempt_.copyTaken = true;
    return lineEchoed_ || timing.beforeRequestLeft;
}

// What followed a copy of a 06h request taken for its reply: a second copy is the slave's reply,
// and the first was the line's echo.
bool AttemptRecorder::MarkSecondCopy(TrafficRecord &record) {
    const auto length = static_cast<std::int32_t>(attempt_.request.size());
    if (!attempt_.copyTaken ||
        (record.cause != TrafficCause::Ok && record.cause != TrafficCause::EchoOnly) ||
        link_.Buffer().count < 2 * length ||
        ReceivedBytes(link_.Buffer(), length, 2 * length) != attempt_.request)
        return false;
    lineEchoed_ = true;
    attempt_.replyStart = static_cast<std::size_t>(length);
    record.received = ReceivedBytes(link_.Buffer(), 0, link_.Buffer().count);
    record.SetTiming(Timing(microseconds::max()));
    record.cause = TrafficCause::EchoOnly;
    record.detail = traffic_details::WriteEchoed(false, false, true);
    return true;
}

// Where the watchdog decides (the window's commands), the loop may take a reply that came after
// the wait before it sees the watchdog expire: accepted, as the window accepts it, but the
// record says that it came after the wait.
void AttemptRecorder::MarkAfterWait(TrafficRecord &record) const {
    if (!record.firstReplyByte)
        return;
    const microseconds waitBegan =
        attempt_.drained.value_or(attempt_.handed.value_or(attempt_.start));
    const microseconds came = attempt_.start + microseconds(record.firstReplyByte->count());
    if (came - waitBegan <= attempt_.replyWait)
        return;
    const QString note = traffic_details::AfterWait(
        record.replyTime.value_or(*record.firstReplyByte), attempt_.replyWait);
    record.detail =
        record.detail.isEmpty() ? note : record.detail.ToString() + QStringLiteral("; ") + note;
}

std::int32_t AttemptRecorder::CountBy(microseconds at) const {
    std::int32_t count = 0;
    for (const auto &[when, countAfter] : attempt_.arrivals) {
        if (when > at)
            break;
        count = countAfter;
    }
    return count;
}

void AttemptRecorder::SendFailed() {
    RefreshNotes(Port());
    BeginRecord(Port(), {});
    pending_.cause = TrafficCause::PortOffline;
    pending_.detail = traffic_details::PortOffline();
    lastDetail_ = pending_.detail;
    KeepPending();
}

// No request was built for the line, so the record holds none: only what was asked for.
void AttemptRecorder::PortRefused(const TransactionInfo &info, const QString &reason) {
    BeginTransaction(info);
    attemptNumber_ = 1;
    TrafficRecord record;
    record.wallClockMs = WallClockMs();
    record.monotonicUs = MonotonicNow().count();
    record.command = info.command;
    record.attempt = attemptNumber_;
    record.slave = info.slave;
    record.function = info.function;
    record.reg = info.reg;
    record.comNumber = ComNumberOf(Port());
    record.cause = TrafficCause::PortOffline;
    record.detail = traffic_details::PortNotOpened(reason);
    lastDetail_ = record.detail;
    store_.Append(std::move(record));
    inTransaction_ = false;
}

QString AttemptRecorder::LastCauseLine() const {
    return Capitalised(lastDetail_);
}

// Bytes that came after the judge had decided, while the dialog was open or before the next
// attempt began, are the reply that came too late, where the attempt had none in time.
bool AttemptRecorder::MarkLateBytes(TrafficRecord &record) {
    if (!attempt_.judgedAt || !LateBytesExplain(record.cause))
        return false;
    // Without suppression the judge read the echo as the reply and decided on it alone; bytes
    // after the echo are the device's reply, however soon they came, and no late one.
    if (record.cause == TrafficCause::EchoOnly && !attempt_.echo) {
        if (link_.Buffer().count <= attempt_.request.size())
            return false;
        record.detail = traffic_details::EchoOnly(true);
        record.received = ReceivedBytes(link_.Buffer(), 0, link_.Buffer().count);
        record.SetTiming(Timing(microseconds::max()));
        return true;
    }
    const auto late = std::find_if(
        attempt_.arrivals.begin(), attempt_.arrivals.end(), [this](const auto &arrival) {
            return arrival.first > *attempt_.judgedAt &&
                   arrival.second > static_cast<std::int32_t>(attempt_.replyStart);
        });
    if (late == attempt_.arrivals.end())
        return false;
    // The reply is timed from its first byte, which may have come in time (a reply that
    // trickles in), and to its last, which came late.
    const AttemptTiming whole = Timing(microseconds::max());
    if (!whole.replyTime)
        return false;
    record.SetTiming(whole);
    record.cause = TrafficCause::LateReply;
    record.detail = LateDetail(record, WaitSoFar());
    record.replyTimeBound = AfterStall(late->first);
    record.received = ReceivedBytes(link_.Buffer(), 0, link_.Buffer().count);
    if (!DoubtLate(record))
        AnsweredInTurn();
    return true;
}

// The attempt's record is complete. One that a user cleared from the store meanwhile, or that
// newer records pushed out, stays gone.
void AttemptRecorder::CompleteRecord() {
    awaitingLate_ = false;
    if (!pendingSequence_)
        return;
    LateWindowOver();
    const std::uint64_t sequence = *std::exchange(pendingSequence_, std::nullopt);
    const bool redescribed = std::exchange(redescribed_, false);
    if (!StillNewest(sequence)) {
        if (LateBytesExplain(pending_.cause))
            NoteUnanswered();
        return;
    }
    const bool extraAfterReply =
        pending_.cause == TrafficCause::Ok &&
        link_.Buffer().count > static_cast<std::int32_t>(attempt_.expectedEnd);
    if (MarkSecondCopy(pending_)) {
        store_.ReplaceNewest(pending_);
    } else if (extraAfterReply && pending_.replyTimeSource != ReplyTimeSource::InDoubt) {
        // Bytes after the reply within its transaction: the line carries other traffic.
        DoubtAccepted(pending_,
                      static_cast<std::size_t>(link_.Buffer().count) - attempt_.expectedEnd);
        store_.ReplaceNewest(pending_);
    } else if (MarkLateBytes(pending_) || redescribed) {
        store_.ReplaceNewest(pending_);
    }
    if (LateBytesExplain(pending_.cause)) {
        awaitingLate_ = true;
        awaitingSequence_ = sequence;
        NoteUnanswered();
    }
}

// No reply to the attempt is listened for any more, and the next request is not yet made: the
// port is described now, and the record timed again in case the port turned out to pass its
// bytes at once, or not. The store has it so once the record is complete.
void AttemptRecorder::LateWindowOver() {
    if (!std::exchange(notesOwed_, false) || !pendingSequence_)
        return;
    RefreshNotes(Port());
    pending_.notes = notes_;
    pending_.SetTiming(Timing(attempt_.judgedAt.value_or(microseconds::max())));
    redescribed_ = true;
}

bool AttemptRecorder::StillNewest(std::uint64_t sequence) const {
    return store_.Size() > 0 && store_.EndSequence() == sequence + 1;
}

void AttemptRecorder::EndTransaction() {
    Finish();
    inTransaction_ = false;
}

// Bytes after the transaction gave up, while its last record is still the newest and the
// reply could still be its own: it came, too late (the caller listened on, through a pause
// or the time the user took). Later bursts of the same reply extend the record.
void AttemptRecorder::AmendLateReply() {
    TrafficRecord &record = pending_;
    const TrafficMicros at = Offset(MonotonicNow());
    if (record.cause == TrafficCause::EchoOnly && !attempt_.echo) {
        // What follows an echo the judge took for the reply is the device's reply itself.
        record.detail = traffic_details::EchoOnly(true);
    } else if (record.cause != TrafficCause::LateReply) {
        // A reply whose first bytes came in time (short) is timed from them.
        const TrafficMicros first = record.firstReplyByte.value_or(at);
        const ReplyTime reply = ComputeReplyTime(record.handedToDriver, record.lastByteLeft, first,
                                                 static_cast<std::size_t>(attempt_.request.size()),
                                                 attempt_.line, wireTime_);
        if (record.lastReplyByte)
            record.longestGap =
                std::max(record.longestGap.value_or(TrafficMicros{0}), at - *record.lastReplyByte);
        record.cause = TrafficCause::LateReply;
        record.firstReplyByte = first;
        record.replyTime = reply.time;
        record.replyTimeSource = reply.source;
        record.replyTimeBound = link_.LastTakeAfterStall();
    } else if (record.lastReplyByte) {
        record.longestGap =
            std::max(record.longestGap.value_or(TrafficMicros{0}), at - *record.lastReplyByte);
    }
    record.lastReplyByte = at;
    if (record.cause == TrafficCause::LateReply &&
        record.replyTimeSource != ReplyTimeSource::InDoubt) {
        record.detail = LateDetail(record, WaitSoFar());
        if (!DoubtLate(record))
            AnsweredInTurn();
    }
    record.received = ReceivedBytes(link_.Buffer(), 0, link_.Buffer().count);
    store_.ReplaceNewest(record);
    // A whole reply has come: what follows is not part of it.
    if (link_.Buffer().count >= static_cast<std::int32_t>(attempt_.expectedEnd))
        awaitingLate_ = false;
}

void AttemptRecorder::Reset() {
    burst_.reset();
    unanswered_.clear();
    lineEchoed_ = false;
    pendingSequence_.reset();
    awaitingLate_ = false;
    notesOwed_ = false;
    redescribed_ = false;
    notesKey_ = {};
    inTransaction_ = false;
    attemptNumber_ = 0;
    attempt_ = Attempt{};
    lastDetail_.clear();
}

// Switched off, the recorder does not listen to the line: nothing it hears is kept.
void AttemptRecorder::Handed(std::span<const std::uint8_t>) {
    if (recording_)
        attempt_.handed = MonotonicNow();
}

void AttemptRecorder::Drained() {
    if (recording_)
        attempt_.drained = MonotonicNow();
}

void AttemptRecorder::Arrived(std::uint32_t count) {
    if (!recording_)
        return;
    if (!inTransaction_) {
        // A slave answers within seconds or not at all; what comes later is someone else's.
        constexpr std::chrono::seconds lateWindow{10};
        const bool stillNewest =
            awaitingLate_ && StillNewest(awaitingSequence_) &&
            link_.Buffer().count > static_cast<std::int32_t>(attempt_.replyStart);
        if (stillNewest && MonotonicNow() - attempt_.start < lateWindow)
            AmendLateReply();
        else
            RecordUnsolicited(count);
        return;
    }
    if (attempt_.arrivals.size() < MostArrivals) {
        const microseconds now = MonotonicNow();
        attempt_.arrivals.emplace_back(now, link_.Buffer().count);
        if (link_.LastTakeAfterStall())
            attempt_.afterStall.push_back(now);
    }
}

// Nobody asked for these bytes: noise, another master's traffic, or a reply after its
// transaction had given up.
void AttemptRecorder::RecordUnsolicited(std::uint32_t count) {
    const microseconds now = MonotonicNow();
    const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(count, 1000));
    const QByteArray bytes =
        ReceivedBytes(link_.Buffer(), link_.Buffer().count - n, link_.Buffer().count);
    if (ExtendBurst(bytes, count, now))
        return;
    TrafficRecord record;
    record.wallClockMs = WallClockMs();
    record.monotonicUs = now.count();
    record.comNumber = ComNumberOf(Port());
    record.received = bytes;
    record.cause = runUnderWay_ ? TrafficCause::Unsolicited : TrafficCause::BeforeRun;
    record.detail =
        runUnderWay_ ? traffic_details::Unsolicited(count) : traffic_details::BeforeRun(count);
    record.notes = notes_;
    store_.Append(std::move(record));
    burst_ = {store_.EndSequence() - 1, now, count};
}

// Bytes that follow a burst's last ones without a pause are the same burst: a reply byte by byte
// on a paced line, or a flood, is one record with its count, not one each, and not one per
// transaction either, where a flood runs on through the attempts recorded meanwhile. The record
// keeps its first MostBurstBytes bytes.
bool AttemptRecorder::ExtendBurst(const QByteArray &bytes, std::uint32_t count, microseconds now) {
    constexpr qsizetype MostBurstBytes = 1000;
    if (!burst_ || burst_->sequence < store_.FirstSequence() ||
        burst_->sequence >= store_.EndSequence() || now - burst_->lastAt > BurstPause)
        return false;
    TrafficRecord record = store_.At(burst_->sequence);
    // Bytes before a run and bytes during it are told apart, however close they come.
    if ((record.cause == TrafficCause::BeforeRun) == runUnderWay_)
        return false;
    burst_->count += count;
    burst_->lastAt = now;
    record.received.append(
        bytes.left(std::max<qsizetype>(MostBurstBytes - record.received.size(), 0)));
    record.detail = record.cause == TrafficCause::BeforeRun
                        ? traffic_details::BeforeRun(burst_->count)
                        : traffic_details::Unsolicited(burst_->count);
    store_.Replace(burst_->sequence, std::move(record));
    return true;
}

std::optional<std::uint64_t> AttemptRecorder::GrowingBurst() const {
    if (!burst_ || MonotonicNow() - burst_->lastAt > BurstPause)
        return std::nullopt;
    return burst_->sequence;
}
