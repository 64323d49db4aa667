#pragma once
// The tester's side of a line without a window: a port opened as Com1, its data-available event
// bound to the reception buffer, the real tick timers at the response delay, and the two hosts
// the engine reports to, recorded. The port (a pty's or ComN's mapping) and the engine host are
// the test's; line settings a test needs go on the port before it opens.

#include "comm_settings.h"
#include "fake_link_host.h"
#include "link_timers.h"
#include "port_control.h"

#include <QObject>
#include <chrono>
#include <functional>

template <typename Port, typename EngineHostType> struct EngineOnLine {
    Port port;
    FakeLinkHost linkHost{port};
    EngineHostType engineHost;
    LinkTimers timers;

    explicit EngineOnLine(std::chrono::milliseconds responseDelay,
                          const std::function<void(Port &)> &beforeOpening = {}) {
        QObject::connect(&port, &ComPort::TriggerAvail, &port,
                         [](ComPort *cp, std::uint32_t count) { COMM1TriggerAvail(*cp, count); });
        SetLinkHost(&linkHost);
        SetEngineHost(&engineHost);
        timers.SetWatchdogInterval(responseDelay);
        CommSettings.ResponseDelay = static_cast<std::int32_t>(responseDelay.count());
        if (beforeOpening)
            beforeOpening(port);
        OpenPort();
    }
    ~EngineOnLine() {
        if (PortOnline)
            ClosePort();
        SetLinkHost(nullptr);
        SetEngineHost(nullptr);
    }
    EngineOnLine(const EngineOnLine &) = delete;
    EngineOnLine &operator=(const EngineOnLine &) = delete;
};
