#pragma once
// The tester's side of a line without a window: a session on a port opened as Com1, the real
// tick timers at the response delay, and the two hosts the engine reports to, recorded. The
// port (a pty's or ComN's mapping) and the engine host are the test's; line settings a test
// needs go on the port before it opens.

#include "fake_link_host.h"

#include "link/link_timers.h"
#include "modbus/master_session.h"

#include <chrono>
#include <functional>

template <typename Port, typename EngineHostType> struct EngineOnLine {
    Port port;
    FakeLinkHost linkHost;
    EngineHostType engineHost;
    MasterSession session{port, linkHost, engineHost};

    explicit EngineOnLine(std::chrono::milliseconds responseDelay,
                          const std::function<void(Port &)> &beforeOpening = {}) {
        session.Timers().SetWatchdogInterval(responseDelay);
        session.Settings().ResponseDelay = static_cast<std::int32_t>(responseDelay.count());
        if (beforeOpening)
            beforeOpening(port);
        session.Link().Open();
    }
    ~EngineOnLine() {
        if (session.Link().Online())
            session.Link().Close();
    }
    EngineOnLine(const EngineOnLine &) = delete;
    EngineOnLine &operator=(const EngineOnLine &) = delete;
};
