#include "modbus/master_session.h"

MasterSession::MasterSession(ComPort &port, LinkHost &linkHost, EngineHost &engineHost,
                             std::unique_ptr<LinkTimers> timers)
    : timers_(timers ? std::move(timers) : std::make_unique<LinkTimers>()),
      link_(port, timers_->Waits(), linkHost, settings_), engineHost_(engineHost),
      recorder_(records_, link_) {
    link_.SetLineEvents(&recorder_);
}
