#pragma once
// One session's hold on its port: opening and closing the selected COM port, sending one frame
// with the transmission delay and the RTS handling of the chosen path, and gathering received
// bytes into the session's reception buffer.

#include "link/receive_buffer.h"
#include "platform/ports/low_latency.h"

#include <QMetaObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <span>

class ComPort;
class LineEvents;
class LinkHost;
class TickWaits;
struct TCommSettings;

inline constexpr const char *PortOpenFailedText = "Unable to open the selected Communication port!";
inline constexpr const char *OfflineText =
    "Communication status: OFFLINE, please select communication setup!";

class PortLink {
public:
    // The link reads the delays of `settings` at each send and opening; the port's received
    // bytes come to it from now on.
    PortLink(ComPort &port, TickWaits &waits, LinkHost &host, const TCommSettings &settings);
    ~PortLink();
    PortLink(const PortLink &) = delete;
    PortLink &operator=(const PortLink &) = delete;

    ComPort &Port() { return port_; }
    const ComPort &Port() const { return port_; }
    LinkHost &Host() { return host_; }
    const LinkHost &Host() const { return host_; }
    ReceiveBuffer &Buffer() { return buffer_; }
    const ReceiveBuffer &Buffer() const { return buffer_; }
    // Set while the port is open.
    bool Online() const { return online_; }
    // Why the last opening failed, as its warning gave it; empty after one that succeeded.
    const QString &OpenFailure() const { return openFailure_; }

    // Whoever records the line, or none.
    void SetLineEvents(LineEvents *events) { events_ = events; }

    void Open();
    void Close();
    // Low-latency reads, asked of the driver at every opening and at once on an open port;
    // what came of it at the last asking (Off while closed or not wanted).
    void SetLowLatency(bool wanted);
    bool LowLatencyWanted() const { return lowLatencyWanted_; }
    LowLatencyOutcome LowLatency() const { return lowLatency_; }
    // Sends the bytes of one frame as they stand; false when the port is offline.
    bool Send(std::span<const std::uint8_t> frame);
    // count bytes wait at the port: they go to the reception buffer.
    void TakeArrived(std::uint32_t count);
    // The bytes taken last were taken just after the thread had been stalled: they may have
    // come at any time during the stall.
    bool LastTakeAfterStall() const { return lastTakeAfterStall_; }
    // Takes every byte that has arrived by now, without waiting, as arrived bytes are taken
    // (whoever records the line hears of them); how many. Before a request goes out: what came
    // before it is no reply to it.
    std::uint32_t TakeWaitingInput();
    // Waits at most bound on the open port alone, without serving the event loop; what comes
    // goes to the reception buffer at once, as TakeArrived takes what the loop announces. False
    // when nothing came, or where only the loop can serve the port.
    bool WaitOnPortAlone(std::chrono::milliseconds bound);
    // The converter choice changed: what the driver still holds in either direction is
    // dropped.
    void DiscardDriverBuffers();
    // The component has closed the port itself because its device went away.
    void Vanished() {
        online_ = false;
        lowLatency_ = {};
    }

private:
    bool ReportOffline();
    void HandToDriver(std::span<const std::uint8_t> frame);
    void SendThroughConverter(std::span<const std::uint8_t> frame);
    void WaitForDrain(std::size_t queuedBytes);
    template <typename Condition> void WaitWithinWatchdog(Condition condition);

    ComPort &port_;
    TickWaits &waits_;
    LinkHost &host_;
    const TCommSettings &settings_;
    LineEvents *events_ = nullptr;
    ReceiveBuffer buffer_;
    bool online_ = false;
    QString openFailure_;
    bool lowLatencyWanted_ = false;
    LowLatencyOutcome lowLatency_;
    std::uint64_t taken_ = 0; // bytes taken from the port since the link was made
    bool lastTakeAfterStall_ = false;
    QMetaObject::Connection arrivals_;
    QMetaObject::Connection vanishing_;
};
