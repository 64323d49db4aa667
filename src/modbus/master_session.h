#pragma once
// One MODBUS master on one port: everything an exchange changes lives here, so two sessions on
// two ports run side by side in one process. The session owns the settings record its commands
// take the line settings into, the tick waits and their timers, the port's link with its
// reception buffer, the retry state, and the traffic recorder with its store. Whoever drives it
// (the tester window, the command line, a test) passes in the port and the two hosts.

#include "link/link_timers.h"
#include "link/port_control.h"
#include "modbus/attempt_recorder.h"
#include "modbus/engine_host.h"
#include "modbus/reply_texts.h"
#include "modbus/traffic/traffic_store.h"
#include "settings/comm_settings.h"

#include <chrono>
#include <cstdint>
#include <memory>

class ComPort;
class LinkHost;

inline constexpr std::uint16_t SilentRetries = 4;

// How a transaction treats its failures. The tester window asks the user after four silent
// retries; the repeat test, the address scan and the command line set their own count and
// have no user to ask: where the dialog would open, the transaction ends as Abort would.
//
// Our own diagnostic modes (the repeat test, the command line) also listen on after an attempt
// that got no whole reply, for lateWindow, before the next request goes out or the transaction
// ends: a reply that comes late is then recorded as late, with its true time, and the next
// attempt starts on a silent line. The window's four commands keep their retry timing (0).
struct RetryPolicy {
    std::uint16_t silentRetries = SilentRetries;
    bool askUser = true;
    std::chrono::milliseconds lateWindow{0};
    // An exception reply ends the transaction at once, also to a read (whose check takes it
    // for a short reply and retries it in the window).
    bool exceptionEnds = false;
    // Each wait for the reply ends at a deadline on the monotonic clock, a whole watchdog
    // period after it began, and the bytes are judged by when they came, not by when the loop
    // got round to them. The window's commands keep the watchdog's ticks, whose first one
    // comes anywhere within its interval (false).
    bool deadlines = false;
};

// The late window a diagnostic mode takes by default for a wait for a reply: three waits, and
// no less than a second, so the slow drives people meet are caught.
std::chrono::milliseconds DefaultLateWindow(std::chrono::microseconds replyWait);

struct RetryState {
    // Failed checks within one transaction; the transaction clears it before its first attempt.
    std::uint16_t count = 0;
    RetryPolicy policy;
    // Set by the last check: nothing or too little came, so a reply may still follow, and
    // where a whole one would end in the reception buffer.
    bool replyMayFollow = false;
    std::size_t replyEnd = 0;
    // Someone wants the session to stop: the late window ends at once.
    bool stopping = false;
};

class MasterSession {
public:
    // Without timers the session builds the platform's precise ones; tests pass manual ones.
    MasterSession(ComPort &port, LinkHost &linkHost, EngineHost &engineHost,
                  std::unique_ptr<LinkTimers> timers = nullptr);
    MasterSession(const MasterSession &) = delete;
    MasterSession &operator=(const MasterSession &) = delete;

    // The record the commands take their line settings into; zero until someone fills it.
    TCommSettings &Settings() { return settings_; }
    const TCommSettings &Settings() const { return settings_; }
    // The copy of the echo choice that governs the exchange in progress: the received bytes
    // then begin with the echo of the request.
    bool EchoSuppression() const { return echoSuppression_; }
    void SetEchoSuppression(bool on) { echoSuppression_ = on; }

    LinkTimers &Timers() { return *timers_; }
    TickWaits &Waits() { return timers_->Waits(); }
    PortLink &Link() { return link_; }
    const PortLink &Link() const { return link_; }
    ComPort &Port() { return link_.Port(); }
    ReceiveBuffer &Buffer() { return link_.Buffer(); }
    const ReceiveBuffer &Buffer() const { return link_.Buffer(); }
    EngineHost &Host() { return engineHost_; }
    RetryState &Retry() { return retry_; }
    const RetryState &Retry() const { return retry_; }

    TrafficStore &Records() { return records_; }
    const TrafficStore &Records() const { return records_; }
    AttemptRecorder &Recorder() { return recorder_; }
    // The recorder while it records, else null. Asked at every step of every exchange.
    AttemptRecorder *ActiveRecorder() { return recorder_.Recording() ? &recorder_ : nullptr; }

    // The display forms of the last request and reply, kept per session so a repeated frame
    // is not formatted again.
    HexLabel &SentLabel() { return sentLabel_; }
    HexLabel &ReceivedLabel() { return receivedLabel_; }

private:
    TCommSettings settings_;
    bool echoSuppression_ = false;
    std::unique_ptr<LinkTimers> timers_;
    PortLink link_;
    EngineHost &engineHost_;
    RetryState retry_;
    TrafficStore records_;
    AttemptRecorder recorder_;
    HexLabel sentLabel_;
    HexLabel receivedLabel_;
};
