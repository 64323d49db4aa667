/*
 * Repeats the stored command within one runner session, under a retry policy put in place for the
 * run and restored after it. Start does not return until the run is over; Stop, called from an
 * event served meanwhile, sets the flag that the loop and its pause check.
 */
#include "app/commands/command_repeater.h"

#include <algorithm>

namespace {

// Ten response delays: 100 ms gives 1000 ms, from which the default late window is derived.
std::chrono::microseconds ReplyWaitOf(const TCommSettings &line) {
    return std::chrono::milliseconds(line.ResponseDelay) * 10;
}

} // namespace

void CommandRepeater::SetLastCommand(const TCommSettings &line, const CommandRequest &request,
                                     std::uint8_t address) {
    last_ = LastCommand{line, request, address};
    emit AvailabilityChanged();
}

void CommandRepeater::Start(int count, std::chrono::milliseconds pause,
                            std::optional<std::chrono::milliseconds> lateWindow) {
    if (running_ || !CanStart())
        return;
    // Set before the signals go out, so a slot that calls Start again is turned away.
    running_ = true;
    stopping_ = false;
    emit RunningChanged(true);
    emit AvailabilityChanged();
    runner_.Session().Recorder().BeginRun();
    RetryPolicy &policy = runner_.Session().Retry().policy;
    const RetryPolicy saved = policy;
    policy = {0, false, lateWindow.value_or(DefaultLateWindow(ReplyWaitOf(last_->line))), false,
              true};
    runner_.RunSession(last_->line, [&] { Repeat(count, pause); });
    // Repeat never ran in this case, so the refused attempt is recorded here.
    if (runner_.PortRefused())
        runner_.NoteRefusedOpening(last_->request, last_->address);
    policy = saved;
    running_ = false;
    emit RunningChanged(false);
    emit AvailabilityChanged();
    emit Finished();
}

// The pause counts the 1 ms ticks of the transmission delay's timer, serving the windows, and
// ends early on Stop.
void CommandRepeater::Repeat(int count, std::chrono::milliseconds pause) {
    for (int done = 0; (count == 0 || done < count) && !stopping_ && !runner_.Abandoned();) {
        runner_.Transact(last_->request, last_->address);
        emit Progress(++done, count);
        // No pause follows the last repetition: a count of 3 pauses twice. Longer pauses are
        // capped at 65535 ticks, since the cast would otherwise turn 65536 into 0.
        if (pause.count() > 0 && !stopping_ && (count == 0 || done < count))
            runner_.Session().Waits().WaitSendTicksUnless(
                static_cast<std::uint16_t>(std::min<std::int64_t>(pause.count(), 0xFFFF)),
                [this] { return stopping_; });
    }
}
