#include "soak_plan.h"

#include "reply_model.h"

#include <random>

namespace {

// One request's misbehaviour: the script line for the slave and the bytes it makes it send.
struct Fault {
    QString line;
    QByteArray reply; // empty and silent: nothing at all
    bool silent = false;
};

class FaultDraw {
public:
    explicit FaultDraw(std::uint32_t seed) : random_(seed) {}

    int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

    Request DrawRequest();
    Choice DrawChoice();
    // Mostly correct replies; the faults that cost a watchdog period (silence, short replies,
    // exceptions, which wait for the rest of a write's reply) are rare.
    Fault DrawFault(Request request);
    // A fault that is judged at once, for runs of failures that reach the dialog.
    Fault DrawQuickFault(Request request);

private:
    Fault FieldFault(Request request);
    Fault Short(Request request);
    Fault ExceptionFault(Request request);

    std::mt19937 random_;
};

// Mostly reads: a write that went through waits for the next 25 ms tick before it returns.
Request FaultDraw::DrawRequest() {
    const int roll = Below(100);
    if (roll < 85)
        return Request::Read;
    if (roll < 90)
        return Request::WriteSingle;
    return roll < 95 ? Request::WriteMulti : Request::WriteTwo;
}

Choice FaultDraw::DrawChoice() {
    const int roll = Below(100);
    if (roll < 50)
        return Choice::Retry;
    if (roll < 75)
        return Choice::Abort;
    return roll < 90 ? Choice::Ignore : Choice::CloseBox;
}

// A reply of full length with one field wrong, the CRC included.
Fault FaultDraw::FieldFault(Request request) {
    QByteArray body = GoodReply(request).chopped(2);
    QByteArray reply;
    switch (Below(4)) {
    case 0:
        body[0] = static_cast<char>(body[0] + 1);
        return {QStringLiteral("wrong-address"), WithCrc(body)};
    case 1:
        body[1] = static_cast<char>(body[1] + 1);
        return {QStringLiteral("wrong-function"), WithCrc(body)};
    case 2:
        if (request == Request::Read) {
            body[2] = static_cast<char>(body[2] + 1);
            return {QStringLiteral("wrong-count"), WithCrc(body)};
        }
        body[3] = static_cast<char>(body[3] + 1); // register 1 becomes 2: no carry
        return {QStringLiteral("wrong-register"), WithCrc(body)};
    default:
        reply = GoodReply(request);
        reply[reply.size() - 2] = static_cast<char>(reply[reply.size() - 2] ^ 0xFF);
        return {QStringLiteral("bad-crc"), reply};
    }
}

Fault FaultDraw::Short(Request request) {
    const int length = 1 + Below(static_cast<int>(GoodReply(request).size()) - 1);
    return {QStringLiteral("short %1").arg(length), GoodReply(request).left(length)};
}

Fault FaultDraw::ExceptionFault(Request request) {
    static constexpr std::uint8_t Codes[] = {0x01, 0x02, 0x03, 0x04, 0x07, 0x21,
                                             0x22, 0x71, 0x72, 0x73, 0xFF};
    const std::uint8_t code = Codes[Below(static_cast<int>(std::size(Codes)))];
    QByteArray body = RequestFrame(request).left(2);
    body[1] = static_cast<char>(body[1] | 0x80);
    body.append(static_cast<char>(code));
    return {QStringLiteral("exception-code %1").arg(code), WithCrc(body)};
}

Fault FaultDraw::DrawQuickFault(Request request) {
    Fault fault = FieldFault(request);
    // Noise after the frame, in the same write: judged with the reply, never after it.
    if (Chance(0.3)) {
        const int extra = 1 + Below(40);
        fault.line += QStringLiteral(" extra %1").arg(extra);
        fault.reply += QByteArray(extra, '\x55');
    }
    return fault;
}

Fault FaultDraw::DrawFault(Request request) {
    const int roll = Below(1000);
    if (roll < 3)
        return {QStringLiteral("silent"), {}, true};
    if (roll < 10)
        return Short(request);
    if (roll < 17)
        return ExceptionFault(request);
    if (roll < 67)
        return DrawQuickFault(request);
    if (roll < 107) {
        const int extra = 1 + Below(40);
        return {QStringLiteral("extra %1").arg(extra),
                GoodReply(request) + QByteArray(extra, '\x55')};
    }
    return {QStringLiteral("ok"), GoodReply(request)};
}

bool Ends(CheckOutcome outcome) {
    return outcome == Accepted || outcome == Abort;
}

bool WaitsOutAPeriod(const ModelVerdict &verdict, const BufferModel &buffer,
                     const ReplyRules &rules) {
    return verdict.kind != ModelVerdict::Kind::Accepted && buffer.Count() < rules.End();
}

} // namespace

SoakPlan PlanSoak(int transactions, bool echo, std::uint32_t seed) {
    SoakPlan plan;
    FaultDraw draw(seed);
    // Far more answers than dialogs will open (once used up the user aborts, in the plan as in
    // the run); the answers are drawn from a stream of their own.
    FaultDraw answers(seed + 1);
    for (int i = 0; i < 4 * transactions + 16; ++i)
        plan.choices << answers.DrawChoice();
    ScriptedUser user(plan.choices);
    QString label = QStringLiteral("-");
    for (int i = 0; i < transactions; ++i) {
        PlannedTransaction planned;
        planned.request = draw.DrawRequest();
        const ReplyRules rules(planned.request, echo);
        // Now and then a run of failures long enough to bring up the dialog.
        const int run = draw.Chance(0.01) ? 5 + draw.Below(3) : 0;
        PolicyModel model(
            [&user](const QString &, ErrorDialogMode mode) { return user.Answer(mode); });
        CheckOutcome outcome = AutoRetry;
        BufferModel last;
        while (!Ends(outcome)) {
            const Fault fault = planned.requests < run ? draw.DrawQuickFault(planned.request)
                                                       : draw.DrawFault(planned.request);
            planned.faults << fault.line;
            BufferModel buffer;
            if (echo)
                buffer.Deliver(RequestFrame(planned.request));
            if (!fault.silent)
                buffer.Deliver(fault.reply);
            const ModelVerdict verdict = Judge(rules, buffer);
            plan.slowAttempts += WaitsOutAPeriod(verdict, buffer, rules) ? 1 : 0;
            outcome = model.Apply(verdict);
            last = buffer;
            ++planned.requests;
        }
        planned.result = outcome == Accepted;
        planned.value = planned.result && planned.request == Request::Read
                            ? last.At(rules.start + 3) * 256 + last.At(rules.start + 4)
                            : 0;
        planned.retryCount = model.retryCount;
        planned.dialogs = model.dialogs;
        if (!model.receiveLabels.isEmpty())
            label = model.receiveLabels.last();
        planned.labelReceive = label;
        plan.script += planned.faults;
        plan.requests += planned.requests;
        plan.transactions << planned;
    }
    plan.dialogs = static_cast<int>(user.Asked());
    return plan;
}
