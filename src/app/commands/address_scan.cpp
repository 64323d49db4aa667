/*
 * Probes a range of slave addresses with one register read each, all inside a single runner
 * session, so the port opens once for the whole scan. Run resets the flags and loops; Probe sends
 * through the runner, then judges what the session's reception buffer holds instead of the
 * command's result. An abort or an abandoned runner is noticed between attempts, and the addresses
 * found until then are still returned.
 */
#include "app/commands/address_scan.h"

#include "app/commands/command_runner.h"
#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/reply_judge.h"
#include "platform/ports/line_settings.h"
#include "settings/comm_settings.h"
#include "settings/line_rates.h"

#include <span>

namespace {

// One attempt, and nobody asked where the window would open its dialog.
class SingleAttempts {
public:
    // Copies the policy before overwriting it, so the destructor can put it back even when the
    // session is left by an exception.
    explicit SingleAttempts(RetryPolicy &policy) : policy_(policy), saved_(policy) {
        policy_ = {0, false};
        policy_.deadlines = true;
    }
    ~SingleAttempts() { policy_ = saved_; }
    SingleAttempts(const SingleAttempts &) = delete;
    SingleAttempts &operator=(const SingleAttempts &) = delete;

private:
    RetryPolicy &policy_;
    RetryPolicy saved_;
};

} // namespace

std::chrono::microseconds ScanReplyLimit(const TCommSettings &line) {
    const LineSettings wire{BaudRateAt(line.BaudIndex), static_cast<ParityCode>(line.ParityIndex),
                            line.DataBits, line.StopBits};
    // An 8-byte request at 9600 baud and 10 bits per character takes about 8.3 ms, so a response
    // delay of 100 ms gives a limit of about 108 ms.
    return WireTime(RequestLength(FunctionReadHolding), wire) +
           std::chrono::milliseconds(line.ResponseDelay);
}

std::vector<std::uint8_t> AddressScan::Run(const TCommSettings &line, std::uint16_t reg,
                                           std::uint8_t from, std::uint8_t to,
                                           const ProgressSink &progress, bool stopAtFirst) {
    ScanProgress state;
    running_ = true;
    aborted_ = false;
    echoOnly_ = false;
    const auto limit = replyLimit_.value_or(ScanReplyLimit(line));
    runner_.Session().Recorder().BeginRun();
    opened_ = runner_.RunSession(line, [&] {
        const SingleAttempts single(runner_.Session().Retry().policy);
        // The counter is an int because an 8-bit one would wrap from 255 to 0 and never pass a
        // `to` of 255.
        for (int address = from; address <= to && !aborted_ && !runner_.Abandoned(); ++address) {
            state.address = static_cast<std::uint8_t>(address);
            if (progress)
                progress(state);
            if (Probe(state.address, reg, limit)) {
                state.found.push_back(state.address);
                if (stopAtFirst)
                    break;
            }
        }
        if (progress && !runner_.Abandoned())
            progress(state);
    });
    running_ = false;
    return state.found;
}

// The reply wait starts with the request: the watchdog is started afresh just before it goes.
// The reception buffer still holds what the attempt heard when its transaction ends.
bool AddressScan::Probe(std::uint8_t address, std::uint16_t reg, std::chrono::microseconds limit) {
    runner_.LimitReplyWait(limit);
    runner_.Transact({CommandKind::Read, reg}, address);
    const MasterSession &session = runner_.Session();
    ModbusFrame request = BuildReadFrame(address, reg);
    AppendCrc(request);
    // An exception reply fails the read yet proves a slave is there, so the raw bytes decide; the
    // rebuilt request, CRC included, is what an echo is compared with.
    const Presence presence = PresenceAfter(session.Buffer().Received(), request.Bytes(), address,
                                            session.EchoSuppression());
    echoOnly_ = echoOnly_ || presence == Presence::EchoOnly;
    return presence == Presence::Answered;
}
