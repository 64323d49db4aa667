/*
 * Wires up a session: timers_ is declared before link_, which takes its waits, and both records_
 * and link_ before recorder_.
 */
#include "modbus/master_session.h"

#include <algorithm>

MasterSession::MasterSession(ComPort &port, LinkHost &linkHost, EngineHost &engineHost,
                             std::unique_ptr<LinkTimers> timers)
    : timers_(timers ? std::move(timers) : std::make_unique<LinkTimers>()),
      link_(port, timers_->Waits(), linkHost, settings_), engineHost_(engineHost),
      recorder_(records_, link_) {
    link_.SetLineEvents(&recorder_);
}

// A wait of 100 ms gives 1000 ms, one of 500 ms gives 1500 ms.
std::chrono::milliseconds DefaultLateWindow(std::chrono::microseconds replyWait) {
    return std::max(std::chrono::milliseconds(1000),
                    std::chrono::ceil<std::chrono::milliseconds>(3 * replyWait));
}
