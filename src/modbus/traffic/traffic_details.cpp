/*
 * Puts what was measured or decided about an attempt into the short texts that people read beside
 * its cause, along with a few names and identifiers for the port and for how the reply time was
 * obtained. The functions keep no state: values come in and a finished QString goes out. Small
 * helpers fix how times and hex values look, so the same quantity reads alike in different
 * messages, and the late-reply texts take their advice from SuggestedResponseDelay.
 */
#include "modbus/traffic/traffic_details.h"

#include "modbus/traffic/traffic_statistics.h"

#include <QCoreApplication>
#include <cstring>

namespace traffic_details {
namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("TrafficDetails", text);
}

QString Hex2(unsigned value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Zero-padded to four digits, as a CRC is shown: 0xA1 gives "00A1".
QString Hex4(unsigned value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Measured times keep one decimal even when they are whole: 12000 µs gives "12.0", where WaitMs
// gives "12".
QString Ms(TrafficMicros time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 1);
}

// Whole milliseconds as such, a wait that is none with one decimal.
QString WaitMs(std::chrono::microseconds wait) {
    // The test is made on microseconds, so no rounding can pass for a whole number: 100000 µs
    // gives "100" and 100500 µs gives "100.5".
    if (wait.count() % 1000 == 0)
        return QString::number(wait.count() / 1000);
    return QString::number(static_cast<double>(wait.count()) / 1000.0, 'f', 1);
}

} // namespace

QString NoReply(std::chrono::milliseconds responseDelay) {
    return NoReply(responseDelay, ReplyWait(responseDelay));
}

// Takes the wait apart from the delay, for a wait that is not the one ReplyWait derives from it;
// the text names both, so the reader sees which setting belongs to the time waited.
QString NoReply(std::chrono::milliseconds responseDelay, std::chrono::microseconds wait) {
    return Tr("no byte within %1 ms (Response Delay %2)")
        .arg(WaitMs(wait))
        .arg(responseDelay.count());
}

// The flag only chooses the advice: a reply after the echo proves that something answers and
// points to the suppression setting, while a bare echo points to a missing device.
QString EchoOnly(bool replyFollowed) {
    return replyFollowed ? Tr("only the echo of the request came back, a reply followed it - tick "
                              "Echo back suppression?")
                         : Tr("only the echo of the request came back - no device behind the "
                              "echo?");
}

QString NoEcho() {
    return Tr("Echo back suppression is ticked but the line did not echo - untick it?");
}

QString LateReply(TrafficMicros replyTime, std::chrono::milliseconds responseDelay) {
    // The conversion to microseconds selects the overload that takes a wait. A value in
    // milliseconds would match this overload again and recurse without end.
    return LateReply(replyTime, std::chrono::microseconds(ReplyWait(responseDelay)));
}

// The suggestion is worked out from the reply time alone; the wait is only shown for comparison.
QString LateReply(TrafficMicros replyTime, std::chrono::microseconds wait) {
    return Tr("reply after %1 ms, the wait was %2 ms - Response Delay %3 would catch it")
        .arg(Ms(replyTime))
        .arg(WaitMs(wait))
        .arg(SuggestedResponseDelay(replyTime).count());
}

// For a reply whose end matters as well as its start. The suggestion uses the time to the last
// byte: a delay that covered only the first byte could still cut the reply off.
QString LateReplyEnd(TrafficMicros replyTime, TrafficMicros toLastByte,
                     std::chrono::microseconds wait) {
    return Tr("reply began after %1 ms and ended after %2 ms, the wait was %3 ms - Response "
              "Delay %4 would catch it whole")
        .arg(Ms(replyTime))
        .arg(Ms(toLastByte))
        .arg(WaitMs(wait))
        .arg(SuggestedResponseDelay(toLastByte).count());
}

QString ShortReply(std::size_t got, std::size_t expected) {
    return Tr("%1 of %2 bytes").arg(got).arg(expected);
}

QString BadCrc(std::uint16_t got, std::uint16_t expected) {
    // Both values go into one arg() call, which fills the two places in a single pass.
    return Tr("CRC got %1, expected %2").arg(Hex4(got), Hex4(expected));
}

// Slave addresses are written in decimal, unlike the function codes below, which are two hex
// digits.
QString WrongAddress(std::uint8_t got, std::uint8_t expected) {
    return Tr("slave address got %1, expected %2").arg(got).arg(expected);
}

QString WrongFunction(std::uint8_t got, std::uint8_t expected) {
    return Tr("function got %1, expected %2").arg(Hex2(got), Hex2(expected));
}

QString WrongField(const QString &field, unsigned got, unsigned expected) {
    return Tr("%1 got %2, expected %3").arg(field).arg(got).arg(expected);
}

// A code without a standard name still shows its number: 0x02 gives "exception 02 Illegal Data
// Address", 0x07 just "exception 07". The leading word matters to CauseWithDetail, which then
// leaves out the identifier.
QString Exception(std::uint8_t code) {
    const QString name = ExceptionName(code);
    return name.isEmpty() ? Tr("exception %1").arg(Hex2(code))
                          : Tr("exception %1 %2").arg(Hex2(code), name);
}

QString LineErrors(const LineErrorCounts &counts) {
    return Tr("framing %1, parity %2, overrun %3, break %4 - baud rate or parity not the "
              "device's?")
        .arg(counts.framing)
        .arg(counts.parity)
        .arg(counts.overrun)
        .arg(counts.breaks);
}

QString PortOffline() {
    return Tr("the port was not open");
}

// Without a reason the shorter text is used, so no empty pair of brackets appears.
QString PortNotOpened(const QString &reason) {
    return reason.isEmpty() ? Tr("the port would not open; nothing was sent")
                            : Tr("the port would not open (%1); nothing was sent").arg(reason);
}

// Calls translate() directly because Tr has no count to pass on: the count replaces %n and lets a
// translation choose its plural form. It is an int there, hence the cast.
QString Unsolicited(std::size_t count) {
    return QCoreApplication::translate("TrafficDetails", "%n byte(s) between commands", nullptr,
                                       static_cast<int>(count));
}

QString StaleBefore(std::size_t count) {
    return QCoreApplication::translate("TrafficDetails",
                                       "%n stale byte(s) before the request, kept apart from its "
                                       "reply: a late reply to an earlier request?",
                                       nullptr, static_cast<int>(count));
}

QString BeforeRequestLeft() {
    return QCoreApplication::translate(
        "TrafficDetails", "the first byte came before the request could have left: no reply to it");
}

QString LowLatency(const LowLatencyOutcome &outcome) {
    // An error number of 0 means that no system call error is at hand, so the reason falls back to
    // the flag that did not stay set. strerror answers in the locale's encoding, hence
    // fromLocal8Bit.
    const QString reason = outcome.error != 0 ? QString::fromLocal8Bit(std::strerror(outcome.error))
                                              : Tr("the flag did not stay set");
    switch (outcome.state) {
    case LowLatencyState::Off:
        // Off leaves the switch and ends in the empty text: there is nothing to report about a
        // mode that is off.
        break;
    case LowLatencyState::On:
        return Tr("low-latency reads: on");
    case LowLatencyState::Refused:
        return Tr("low-latency reads: refused by the driver (%1)").arg(reason);
    case LowLatencyState::NoSerialSettings:
        // The fallback reason would be misleading here, so without an error number this case gives
        // none.
        return outcome.error != 0
                   ? Tr("low-latency reads: not available: the driver has no serial settings "
                        "(%1)")
                         .arg(reason)
                   : Tr("low-latency reads: not available on this port");
    case LowLatencyState::PseudoTerminal:
        return Tr("low-latency reads: not available on a pseudo-terminal");
    case LowLatencyState::Network:
        return Tr("low-latency reads: not available over TCP (the device server keeps its own "
                  "timing)");
    }
    return {};
}

// These identifiers go into the CSV column reply_time_source and are therefore not translated;
// None leaves that cell empty. ReplyTimeSourceText gives the translated explanation for the same
// values.
QString ReplyTimeSourceId(ReplyTimeSource source) {
    switch (source) {
    case ReplyTimeSource::Drained:
        return QStringLiteral("drained");
    case ReplyTimeSource::Computed:
        return QStringLiteral("computed");
    case ReplyTimeSource::Handed:
        return QStringLiteral("handed");
    case ReplyTimeSource::InDoubt:
        return QStringLiteral("in-doubt");
    case ReplyTimeSource::None:
        break;
    }
    return {};
}

QString ReplyTimeSourceText(ReplyTimeSource source) {
    switch (source) {
    case ReplyTimeSource::Drained:
        return Tr("from the request's last byte, as the driver reported its queue drained");
    case ReplyTimeSource::Computed:
        return Tr("from the request's hand-over plus its wire time at the line's baud rate");
    case ReplyTimeSource::Handed:
        return Tr("from the request's hand-over: a pseudo-terminal or TCP has no wire time");
    case ReplyTimeSource::InDoubt:
        return Tr("none: the reply may answer an earlier request");
    case ReplyTimeSource::None:
        break;
    }
    return {};
}

QString ReplyInDoubt(int earlierAttempt, std::optional<TrafficMicros> after) {
    const QString doubt =
        Tr("may be the reply to attempt %1, which got none in time: not counted as this "
           "attempt's reply time")
            .arg(earlierAttempt);
    // The suffix gets its own arg() before it is joined on, so its %1 cannot be mixed up with the
    // one already filled above. Without a time the suffix is dropped.
    return after ? doubt + Tr(" (it came %1 ms after this request)").arg(Ms(*after)) : doubt;
}

QString BeforeRun(std::size_t count) {
    return QCoreApplication::translate("TrafficDetails",
                                       "%n byte(s) waited on the line before this run's first "
                                       "request",
                                       nullptr, static_cast<int>(count));
}

QString AfterWait(TrafficMicros after, std::chrono::microseconds wait) {
    return Tr("the reply came after the wait: at %1 ms, the wait was %2 ms")
        .arg(Ms(after))
        .arg(WaitMs(wait));
}

// The counterpart of ReplyInDoubt for an earlier request known by its distance in time instead of
// an attempt number: 250000 µs before reads "250 ms".
QString ReplyInDoubtOfEarlier(std::chrono::microseconds before,
                              std::optional<TrafficMicros> after) {
    const QString doubt =
        Tr("in doubt: may be the reply to the same request sent %1 ms before this one, which got "
           "none in time; not counted as this attempt's reply time")
            .arg(WaitMs(before));
    return after ? doubt + Tr(" (it came %1 ms after this request)").arg(Ms(*after)) : doubt;
}

QString ReplyInDoubtOfTraffic(std::size_t bytes, std::optional<TrafficMicros> after) {
    // The count is capped at the largest int before the cast, since translate() takes an int; a
    // larger size_t could turn negative.
    const QString doubt = QCoreApplication::translate(
        "TrafficDetails",
        "in doubt: the line carried %n other byte(s) around this attempt (a second master or a "
        "device sending unasked?), the reply may be another's; not counted as this attempt's "
        "reply time",
        nullptr, static_cast<int>(std::min<std::size_t>(bytes, 0x7FFFFFFF)));
    return after ? doubt + Tr(" (it came %1 ms after this request)").arg(Ms(*after)) : doubt;
}

// The order of the tests decides which finding is told. A second copy comes first, as it alone
// shows that the slave answered after the echo, so it is the only case that calls the write done,
// even if the first copy came too early. The remaining cases go from a certain echo, through a
// likely one, to a single copy that could be either echo or reply.
QString WriteEchoed(bool beforeRequestLeft, bool lineEchoed, bool secondCopy) {
    QString heard;
    if (secondCopy)
        heard = Tr("the request came back twice: the line's echo, then the slave's reply - the "
                   "write was done; tick Echo back suppression (--echo)");
    else if (beforeRequestLeft)
        heard = Tr("the request came back before it could have left: the line's echo, no reply "
                   "after it - write not confirmed; tick Echo back suppression (--echo)");
    else if (lineEchoed)
        heard = Tr("the request came back once on a line already heard echoing: its echo, no "
                   "reply after it - write not confirmed; tick Echo back suppression (--echo)");
    else
        heard = Tr("the request came back once and nothing after it: the slave's reply, or the "
                   "line's echo with no reply - write not confirmed; where the line echoes, tick "
                   "Echo back suppression (--echo)");
    return heard;
}

QString Stopped(TrafficMicros after) {
    return Tr("stopped by the user after %1 ms of the wait").arg(Ms(after));
}

// Number 0 stands for a port without a COM number and gives an empty text.
QString PortName(std::uint16_t comNumber) {
    return comNumber == 0 ? QString() : QStringLiteral("COM%1").arg(comNumber);
}

QString CauseWithDetail(QStringView causeId, const QString &detail) {
    if (detail.isEmpty())
        return causeId.toString();
    // A detail that already opens with the identifier as a whole word stands alone: "exception 02
    // Illegal Data Address" stays as it is, while "5 of 8 bytes" under short-reply becomes
    // "short-reply: 5 of 8 bytes". The size test comes first, so that at() always has a character
    // to read after the identifier.
    if (detail.size() > causeId.size() && detail.startsWith(causeId) &&
        detail.at(causeId.size()) == u' ')
        return detail;
    return causeId.toString() + QStringLiteral(": ") + detail;
}

} // namespace traffic_details
