#include "port_control.h"

#include "com_port.h"
#include "comm_settings.h"
#include "line_events.h"
#include "link_host.h"
#include "link_timers.h"
#include "message_pump.h"
#include "port_open_error.h"
#include "receive_buffer.h"
#include "tick_waits.h"

#include <QByteArrayView>
#include <QPointer>
#include <algorithm>
#include <array>
#include <chrono>

bool PortOnline = false;

namespace {

// The component closes the port itself when its device goes away; the link must then treat
// it as closed, so the next send reports OFFLINE instead of queueing into nothing.
void WatchForVanishing(ComPort &port) {
    static QPointer<ComPort> watched;
    if (watched == &port)
        return;
    watched = &port;
    QObject::connect(&port, &ComPort::Vanished, &port, &COMM1Vanished);
}

} // namespace

void OpenPort() {
    PortOnline = false;
    ComPort &port = Host().Port();
    WatchForVanishing(port);
    try {
        port.SetComNumber(Host().SelectedComport() + 1);
        port.SetResponseDelay(std::chrono::milliseconds(CommSettings.ResponseDelay));
        port.SetOpen(true);
        PortOnline = true;
        if (LineEvents *events = CurrentLineEvents())
            events->Opened();
        port.SetDtr(true);
    } catch (const PortOpenError &error) {
        Host().ShowOpenFailure(QString::fromLatin1(PortOpenFailedText), error.Cause());
    } catch (const PortError &error) {
        Host().ShowOpenFailure(QString::fromLatin1(PortOpenFailedText),
                               QString::fromLocal8Bit(error.what()));
    }
}

void ClosePort() {
    Host().Port().SetOpen(false);
    PortOnline = false;
}

void COMM1Vanished() {
    PortOnline = false;
}

namespace {

QByteArrayView ToBytes(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

bool ReportOffline() {
    Host().ShowError(QString::fromLatin1(OfflineText));
    return false;
}

// The conditions are states of the device that no event announces, so the wait looks again
// every millisecond: RTS must fall soon after the last byte has left, before the reply comes.
template <typename Condition> void WaitWithinWatchdog(Condition condition) {
    PumpUntilOrWatchdog(condition, &PumpMessagesPolling);
}

// The queue cannot empty before the frame has had its own time on the wire at the port's line
// settings (at 1200 baud a 13-byte frame takes 108 ms, longer than a watchdog period at the
// default response delay); a slow driver is then given one watchdog period more.
void WaitForDrain(ComPort &port, std::size_t queuedBytes) {
    const auto drained = [&port] { return port.OutBuffUsed() == 0; };
    const auto wireTime = WireTime(queuedBytes, port.Line());
    const auto wireTicks =
        std::chrono::ceil<std::chrono::milliseconds>(wireTime) / LinkTimers::SendInterval;
    WaitSendTicksUnless(static_cast<std::uint16_t>(std::min<std::int64_t>(wireTicks, 0xFFFF)),
                        drained);
    WaitWithinWatchdog(drained);
}

// The frame goes to the driver, and whoever records the line hears of it first.
void HandToDriver(ComPort &port, std::span<const std::uint8_t> frame) {
    if (LineEvents *events = CurrentLineEvents())
        events->Handed(frame);
    port.PutString(ToBytes(frame));
}

// An RS232 converter driving an RS485 line: RTS keys the transmitter, CTS says it is ready,
// and RTS must not fall before the last byte has left, or the frame's end is cut.
void SendThroughConverter(ComPort &port, std::span<const std::uint8_t> frame) {
    port.SetRts(true);
    WaitWithinWatchdog([&port] { return port.Cts(); });
    // The wait pumps: the device may have gone meanwhile, and then there is nothing to queue to.
    std::size_t queued = 0;
    if (PortOnline && frame.size() <= port.OutBuffFree()) {
        HandToDriver(port, frame);
        queued = frame.size();
    }
    WaitForDrain(port, queued);
    LineEvents *events = CurrentLineEvents();
    if (queued > 0 && events && port.OutBuffUsed() == 0)
        events->Drained();
    port.SetRts(false);
}

} // namespace

bool SendFrame(std::span<const std::uint8_t> frame) {
    if (!PortOnline)
        return ReportOffline();
    if (CommSettings.TransmissionDelay > 0)
        WaitSendTicks(static_cast<std::uint16_t>(CommSettings.TransmissionDelay));
    // The wait pumps messages: the device may have vanished, or another command may have
    // failed to reopen the port meanwhile. Queueing into a closed port would only raise.
    if (!PortOnline)
        return ReportOffline();
    ComPort &port = Host().Port();
    if (Host().UsbTicked()) {
        // A driver in RS485 mode keys the converter itself, to the bit; RTS is then its own.
        if (port.UseKernelDirection(true))
            HandToDriver(port, frame);
        else
            SendThroughConverter(port, frame);
        return true;
    }
    port.UseKernelDirection(false);
    port.SetRts(true);
    HandToDriver(port, frame);
    return true;
}

void COMM1TriggerAvail(ComPort &CP, std::uint32_t Count) {
    std::array<std::uint8_t, 256> chunk;
    for (std::uint32_t left = Count; left > 0;) {
        const auto taken = std::span(chunk).first(std::min<std::size_t>(left, chunk.size()));
        CP.GetChars(taken);
        ReceiveBuffer.Append(taken);
        left -= static_cast<std::uint32_t>(taken.size());
    }
    ReceiveBuffer.dataArrived = true;
    if (LineEvents *events = CurrentLineEvents())
        events->Arrived(Count);
}

// The bytes are the link's own: it asked for them, so it takes them without the signal's hop.
bool WaitOnPortAlone(std::chrono::milliseconds bound) {
    if (!PortOnline)
        return false;
    ComPort &port = Host().Port();
    const std::uint32_t held = port.WaitForInput(bound);
    if (held == 0)
        return false;
    COMM1TriggerAvail(port, held);
    return true;
}

void USBClick() {
    if (!PortOnline)
        return;
    try {
        ComPort &port = Host().Port();
        port.FlushInBuffer();
        port.FlushOutBuffer();
    } catch (const PortError &) {
        // Discarding is a courtesy to the line; a failure of it changes nothing the user needs.
    }
}

void ResetPortControl() {
    PortOnline = false;
}
