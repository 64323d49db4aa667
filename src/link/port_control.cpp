#include "link/port_control.h"

#include "link/line_events.h"
#include "link/link_host.h"
#include "link/link_timers.h"
#include "link/tick_waits.h"
#include "platform/ports/com_port.h"
#include "platform/ports/port_open_error.h"
#include "platform/time/monotonic_clock.h"
#include "settings/comm_settings.h"

#include <QByteArrayView>
#include <algorithm>
#include <array>
#include <chrono>

namespace {

QByteArrayView ToBytes(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

} // namespace

// The component closes the port itself when its device goes away; the link must then treat
// it as closed, so the next send reports OFFLINE instead of queueing into nothing.
PortLink::PortLink(ComPort &port, TickWaits &waits, LinkHost &host, const TCommSettings &settings)
    : port_(port), waits_(waits), host_(host), settings_(settings) {
    arrivals_ = QObject::connect(&port_, &ComPort::BytesWaiting, &port_,
                                 [this](ComPort *, std::uint32_t count) { TakeArrived(count); });
    vanishing_ = QObject::connect(&port_, &ComPort::Vanished, &port_, [this] { Vanished(); });
}

PortLink::~PortLink() {
    QObject::disconnect(arrivals_);
    QObject::disconnect(vanishing_);
}

void PortLink::Open() {
    online_ = false;
    openFailure_.clear();
    try {
        port_.SetComNumber(host_.SelectedComport() + 1);
        port_.SetResponseDelay(std::chrono::milliseconds(settings_.ResponseDelay));
        port_.SetOpen(true);
        online_ = true;
        // Not wanted, the driver is not even asked: its flags stay as they were.
        lowLatency_ = lowLatencyWanted_ ? port_.UseLowLatency(true) : LowLatencyOutcome{};
        if (events_)
            events_->Opened();
        port_.SetDtr(true);
    } catch (const PortOpenError &error) {
        openFailure_ =
            error.Cause().isEmpty() ? QString::fromLocal8Bit(error.what()) : error.Cause();
        host_.ShowOpenFailure(QString::fromLatin1(PortOpenFailedText), error.Cause());
    } catch (const PortError &error) {
        openFailure_ = QString::fromLocal8Bit(error.what());
        host_.ShowOpenFailure(QString::fromLatin1(PortOpenFailedText), openFailure_);
    }
}

void PortLink::Close() {
    port_.SetOpen(false);
    online_ = false;
    lowLatency_ = {};
}

void PortLink::SetLowLatency(bool wanted) {
    const bool changed = wanted != lowLatencyWanted_;
    lowLatencyWanted_ = wanted;
    if (!changed || !online_)
        return;
    lowLatency_ = port_.UseLowLatency(wanted);
    if (events_)
        events_->LowLatencyApplied();
}

bool PortLink::ReportOffline() {
    host_.ShowError(QString::fromLatin1(OfflineText));
    return false;
}

// The conditions are states of the device that no event announces, so the wait looks again
// every millisecond: RTS must fall soon after the last byte has left, before the reply comes.
template <typename Condition> void PortLink::WaitWithinWatchdog(Condition condition) {
    waits_.PumpUntilOrWatchdog(condition, [this] { waits_.PumpPolling(); });
}

// The queue cannot empty before the frame has had its own time on the wire at the port's line
// settings (at 1200 baud a 13-byte frame takes 108 ms, longer than a watchdog period at the
// default response delay); a slow driver is then given one watchdog period more.
void PortLink::WaitForDrain(std::size_t queuedBytes) {
    const auto drained = [this] { return port_.BytesUnsent() == 0; };
    const auto wireTime = WireTime(queuedBytes, port_.Line());
    const auto wireTicks =
        std::chrono::ceil<std::chrono::milliseconds>(wireTime) / LinkTimers::SendInterval;
    waits_.WaitSendTicksUnless(
        static_cast<std::uint16_t>(std::min<std::int64_t>(wireTicks, 0xFFFF)), drained);
    WaitWithinWatchdog(drained);
}

// The frame goes to the driver, and whoever records the line hears of it first.
void PortLink::HandToDriver(std::span<const std::uint8_t> frame) {
    if (events_)
        events_->Handed(frame);
    port_.QueueBytes(ToBytes(frame));
}

// An RS232 converter driving an RS485 line: RTS keys the transmitter, CTS says it is ready,
// and RTS must not fall before the last byte has left, or the frame's end is cut.
void PortLink::SendThroughConverter(std::span<const std::uint8_t> frame) {
    port_.SetRts(true);
    WaitWithinWatchdog([this] { return port_.Cts(); });
    // The wait pumps: the device may have gone meanwhile, and then there is nothing to queue to.
    std::size_t queued = 0;
    if (online_ && frame.size() <= port_.QueueRoom()) {
        HandToDriver(frame);
        queued = frame.size();
    }
    WaitForDrain(queued);
    if (queued > 0 && events_ && port_.BytesUnsent() == 0)
        events_->Drained();
    port_.SetRts(false);
}

bool PortLink::Send(std::span<const std::uint8_t> frame) {
    if (!online_)
        return ReportOffline();
    if (settings_.TransmissionDelay > 0)
        waits_.WaitSendTicks(static_cast<std::uint16_t>(settings_.TransmissionDelay));
    // The wait pumps messages: the device may have vanished, or another command may have
    // failed to reopen the port meanwhile. Queueing into a closed port would only raise.
    if (!online_)
        return ReportOffline();
    if (host_.UsbTicked()) {
        // A driver in RS485 mode keys the converter itself, to the bit; RTS is then its own.
        if (port_.UseKernelDirection(true))
            HandToDriver(frame);
        else
            SendThroughConverter(frame);
        return true;
    }
    port_.UseKernelDirection(false);
    port_.SetRts(true);
    HandToDriver(frame);
    return true;
}

void PortLink::TakeArrived(std::uint32_t count) {
    taken_ += count;
    std::array<std::uint8_t, 256> chunk;
    for (std::uint32_t left = count; left > 0;) {
        const auto taken = std::span(chunk).first(std::min<std::size_t>(left, chunk.size()));
        port_.TakeBytes(taken);
        buffer_.Append(taken);
        left -= static_cast<std::uint32_t>(taken.size());
    }
    buffer_.dataArrived = true;
    lastTakeAfterStall_ = waits_.TakenAfterStall(MonotonicNow());
    if (events_)
        events_->Arrived(count);
}

std::uint32_t PortLink::TakeWaitingInput() {
    if (!online_)
        return 0;
    const std::uint64_t before = taken_;
    port_.AnnounceWaitingInput();
    return static_cast<std::uint32_t>(taken_ - before);
}

// The bytes are the link's own: it asked for them, so it takes them without the signal's hop.
bool PortLink::WaitOnPortAlone(std::chrono::milliseconds bound) {
    if (!online_)
        return false;
    const std::uint32_t held = port_.WaitForInput(bound);
    if (held == 0)
        return false;
    TakeArrived(held);
    return true;
}

void PortLink::DiscardDriverBuffers() {
    if (!online_)
        return;
    try {
        port_.DiscardInput();
        port_.DiscardOutput();
    } catch (const PortError &) {
        // Discarding is a courtesy to the line; a failure of it changes nothing the user needs.
    }
}
