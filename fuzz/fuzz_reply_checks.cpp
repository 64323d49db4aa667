// Fuzzes the reply checks and the retry policy: arbitrary reply bytes in arbitrary chunks at
// arbitrary times, echo on or off, for each of the four requests, with a scripted user at the
// error dialog. The engine runs on the test harness's scripted line and idle-driven clock, so a
// run is fast and repeatable. Every attempt is compared with the rules worked out a second time
// in tests/fault/reply_model.h: the check's outcome (always 0, 1, 3 or 4), RetryCount, the whole
// reception buffer (the checks only read it), the labels and the dialogs; the transaction must
// end within the retry policy: at most four silent retries plus one attempt per dialog.
//
// Input layout:
//   byte 0     bits 0-1 the request (03h, 06h, 10h one, 10h two), bit 2 the line echoes,
//              bit 3 the transaction itself runs (else its loop is played around the checks)
//   byte 1     low 4 bits: n dialog answers, 2 bits each in the next (n + 3) / 4 bytes:
//              Retry, Abort, Ignore (the close box where Ignore is disabled), the close box
//   then, per attempt until the input ends (further attempts meet silence):
//     one byte, low 3 bits: the number of chunks (0: silence); per chunk a header byte:
//     bits 0-2 slot s, the chunk arriving 4 s clock ticks after the request; bits 3-7 kind k:
//       k < 24 k bytes follow          24 the correct reply
//       25 the correct reply with one byte changed (position, xor byte follow)
//       26 an exception reply (code follows)          27 a body of m bytes with its CRC
//          (m, then the bytes follow)                  28 990 + b noise bytes (b follows)
//       29 the first b bytes of the correct reply     30 the request itself
//       31 a data-available event that brings no byte
// Arrivals sit on ticks 0, 4, 8, ... and a watchdog period is 10 ticks, so no byte arrives on
// the tick a wait runs out and the outcome does not hang on the order of events within a tick.

#include "engine_harness.h"
#include "fake_link_host.h"
#include "manual_tick_timer.h"
#include "posted_events_dispatcher.h"
#include "reply_model.h"
#include "scripted_com_port.h"
#include "scripted_user.h"

#include "link/link_timers.h"
#include "link/receive_buffer.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

constexpr int TicksPerSlot = 4;
constexpr int WatchdogPeriod = 10;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

struct TimedChunk {
    int tick = 0;
    QByteArray bytes;
};
using AttemptScript = QList<TimedChunk>;

struct Plan {
    Request request = Request::Read;
    bool echo = false;
    bool wholeTransaction = false;
    QList<Choice> choices;
    QList<AttemptScript> attempts;

    AttemptScript Attempt(int index) const { return attempts.value(index); }
};

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return next_ >= size_; }
    std::uint8_t Byte() { return AtEnd() ? 0 : data_[next_++]; }
    QByteArray Take(std::size_t count) {
        const std::size_t taken = std::min(count, size_ - std::min(next_, size_));
        QByteArray bytes(reinterpret_cast<const char *>(data_ + next_),
                         static_cast<qsizetype>(taken));
        next_ += taken;
        return bytes;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

QByteArray Noise(int length, std::uint8_t seed) {
    QByteArray bytes;
    std::uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes.append(static_cast<char>(state >> 24));
    }
    return bytes;
}

QByteArray ChangedReply(Request request, Input &in) {
    QByteArray reply = GoodReply(request);
    const auto position = static_cast<qsizetype>(in.Byte() % reply.size());
    const std::uint8_t change = in.Byte();
    reply[position] = static_cast<char>(reply[position] ^ (change ? change : 1));
    return reply;
}

QByteArray ExceptionReply(Request request, Input &in) {
    QByteArray body = RequestFrame(request).left(2);
    body[1] = static_cast<char>(body[1] | 0x80);
    body.append(static_cast<char>(in.Byte()));
    return WithCrc(body);
}

QByteArray ChunkBytes(int kind, Request request, Input &in) {
    switch (kind) {
    case 24:
        return GoodReply(request);
    case 25:
        return ChangedReply(request, in);
    case 26:
        return ExceptionReply(request, in);
    case 27:
        return WithCrc(in.Take(in.Byte() % 16));
    case 28: {
        const int length = 990 + in.Byte();
        return Noise(length, in.Byte());
    }
    case 29:
        return GoodReply(request).left(in.Byte() % GoodReply(request).size());
    case 30:
        return RequestFrame(request);
    case 31:
        return {};
    default:
        return in.Take(static_cast<std::size_t>(kind));
    }
}

AttemptScript ReadAttempt(Request request, Input &in) {
    AttemptScript chunks;
    const int count = in.Byte() & 7;
    for (int i = 0; i < count && !in.AtEnd(); ++i) {
        const std::uint8_t header = in.Byte();
        chunks << TimedChunk{(header & 7) * TicksPerSlot, ChunkBytes(header >> 3, request, in)};
    }
    // Arrival order; chunks of one tick keep the order of the input.
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const TimedChunk &a, const TimedChunk &b) { return a.tick < b.tick; });
    return chunks;
}

Plan ReadPlan(Input &in) {
    Plan plan;
    const std::uint8_t head = in.Byte();
    plan.request = static_cast<Request>(head & 3);
    plan.echo = (head & 4) != 0;
    plan.wholeTransaction = (head & 8) != 0;
    const int answers = in.Byte() & 15;
    std::uint8_t packed = 0;
    for (int i = 0; i < answers; ++i) {
        if (i % 4 == 0)
            packed = in.Byte();
        plan.choices << static_cast<Choice>((packed >> (2 * (i % 4))) & 3);
    }
    while (!in.AtEnd())
        plan.attempts << ReadAttempt(plan.request, in);
    return plan;
}

// What stands in the buffer when the check's waits end: the first wait takes the first arrival
// within a period; the second, restarted then, takes what follows within a period, and stops
// as soon as the reply's length is reached.
BufferModel WhatTheCheckSees(const Plan &plan, int attempt, const ReplyRules &rules) {
    std::multimap<int, QByteArray> arrivals;
    if (plan.echo)
        arrivals.emplace(0, RequestFrame(plan.request));
    for (const TimedChunk &chunk : plan.Attempt(attempt))
        arrivals.emplace(chunk.tick, chunk.bytes);
    BufferModel buffer;
    auto next = arrivals.begin();
    if (next == arrivals.end() || next->first > WatchdogPeriod)
        return buffer;
    const int firstTick = next->first;
    while (next != arrivals.end() && next->first <= firstTick + WatchdogPeriod) {
        if (next->first > firstTick && buffer.Count() >= rules.End())
            break;
        const int tick = next->first;
        for (; next != arrivals.end() && next->first == tick; ++next)
            buffer.Deliver(next->second);
    }
    return buffer;
}

// The harness's rig with the scripted user at the error dialog: a session of its own at program
// start, reporting to the user's host, with the port open and nothing in the reception buffer.
struct UserRig {
    explicit UserRig(QList<Choice> choices) : user(std::move(choices)) { session.Link().Open(); }
    UserRig(const UserRig &) = delete;
    UserRig &operator=(const UserRig &) = delete;

    ManualTickTimer *delay = new ManualTickTimer;
    ManualTickTimer *delayTimer2 = new ManualTickTimer;
    ManualTickTimer *watchdog = new ManualTickTimer;
    IdleClock clock{{delay, delayTimer2, watchdog}};
    ScriptedComPort port;
    FakeLinkHost linkHost;
    ScriptedUser user;
    UserHost host{user};
    MasterSession session{port, linkHost, host,
                          std::make_unique<LinkTimers>(delay, delayTimer2, watchdog)};
};

// The line answers each request from the plan. Bytes of an attempt still due when the next
// request goes out are dropped: to the next attempt they would be bytes arriving early, which
// its own part of the plan can bring just as well.
class PlannedLine {
public:
    PlannedLine(UserRig &rig, const Plan &plan) : rig_(rig), plan_(plan) {}

    int Requests() const { return requests_; }
    int Bound() const { return SilentRetries + static_cast<int>(plan_.choices.size()) + 1; }

    void Respond(const QByteArray &request) {
        Check(request == RequestFrame(plan_.request));
        // A transaction beyond its retry policy would go on for ever: stop it here.
        Check(++requests_ <= Bound());
        if (plan_.echo)
            rig_.port.Deliver(request);
        for (const TimedChunk &chunk : plan_.Attempt(requests_ - 1)) {
            if (chunk.tick == 0)
                rig_.port.Deliver(chunk.bytes);
            else
                rig_.clock.After(chunk.tick, [this, attempt = requests_, bytes = chunk.bytes] {
                    if (attempt == requests_)
                        rig_.port.Deliver(bytes);
                });
        }
    }

private:
    UserRig &rig_;
    const Plan &plan_;
    int requests_ = 0;
};

bool SameBuffer(const ReceiveBuffer &buffer, const BufferModel &model) {
    if (buffer.count != model.Count() || buffer.dataArrived != model.Arrived())
        return false;
    // Position p is element p of the buffer's array; element 0 is unused.
    return std::equal(model.Positions().begin(), model.Positions().end(), buffer.bytes.begin() + 1);
}

bool Ends(CheckOutcome outcome) {
    return outcome == Accepted || outcome == Abort;
}

bool Known(CheckOutcome outcome) {
    return outcome == Accepted || outcome == RetryChosen || outcome == Abort ||
           outcome == AutoRetry;
}

// The transaction's loop played around the checks, each attempt compared as it ends.
void RunChecks(const Plan &plan, UserRig &rig, UserHost &host, PolicyModel &model) {
    const ReplyRules rules(plan.request, plan.echo);
    PlannedLine line(rig, plan);
    rig.session.Retry().count = 0;
    for (int attempt = 0;; ++attempt) {
        rig.session.Buffer().Clear();
        line.Respond(RequestFrame(plan.request));
        const CheckOutcome outcome = CheckFor(rig.session, plan.request);
        Check(Known(outcome));
        const BufferModel expected = WhatTheCheckSees(plan, attempt, rules);
        Check(outcome == model.Apply(Judge(rules, expected)));
        Check(rig.session.Retry().count == model.retryCount);
        Check(SameBuffer(rig.session.Buffer(), expected));
        Check(host.dialogs == model.dialogs);
        Check(host.receiveLabels == model.receiveLabels);
        if (Ends(outcome))
            return;
    }
}

// The transaction itself, compared with the model's run of it once it has ended.
void RunTransaction(const Plan &plan, UserRig &rig, UserHost &host, PolicyModel &model) {
    const ReplyRules rules(plan.request, plan.echo);
    PlannedLine line(rig, plan);
    rig.port.onSend = [&line](const QByteArray &request) { line.Respond(request); };
    std::uint16_t value = 0xFFFF;
    const bool result = TransactionFor(rig.session, plan.request, value);
    rig.port.onSend = nullptr;

    int attempts = 0;
    CheckOutcome outcome = AutoRetry;
    BufferModel last;
    while (!Ends(outcome)) {
        last = WhatTheCheckSees(plan, attempts++, rules);
        outcome = model.Apply(Judge(rules, last));
    }
    Check(result == (outcome == Accepted));
    Check(line.Requests() == attempts && host.sendLabels == attempts);
    Check(host.labelSend == HexText(RequestFrame(plan.request)));
    Check(rig.session.Retry().count == model.retryCount);
    Check(host.dialogs == model.dialogs);
    Check(host.receiveLabels == model.receiveLabels);
    if (plan.request == Request::Read) {
        const int high = last.At(rules.start + 3);
        const int low = last.At(rules.start + 4);
        Check(value == (result ? high * 256 + low : 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Without an operating system under the event loop a tick costs no system call.
    QCoreApplication::setEventDispatcher(new PostedEventsDispatcher);
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    static QCoreApplication app(qtArgc, qtArgv);
    (void)argc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const Plan plan = ReadPlan(in);
    UserRig rig(plan.choices);
    rig.session.SetEchoSuppression(plan.echo);
    ScriptedUser modelUser(plan.choices);
    PolicyModel model(
        [&modelUser](const QString &, ErrorDialogMode mode) { return modelUser.Answer(mode); });
    if (plan.wholeTransaction)
        RunTransaction(plan, rig, rig.host, model);
    else
        RunChecks(plan, rig, rig.host, model);
    return 0;
}
