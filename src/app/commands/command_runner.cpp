#include "command_runner.h"

#include "com_port.h"
#include "comm_settings.h"
#include "line_rates.h"
#include "link_timers.h"
#include "port_control.h"
#include "tick_waits.h"
#include "transactions.h"

namespace {

constexpr std::uint16_t ReopenPauseTicks = 5;
// Once the caller has gone, the waits still ahead of the unwinding command run out at once.
constexpr std::chrono::milliseconds AbandonedWatchdogInterval{1};

} // namespace

CommandRunner::CommandRunner(ComPort &port, LinkTimers &timers) : port_(port), timers_(timers) {}

CommandResult CommandRunner::Run(const TCommSettings &line, const CommandRequest &request,
                                 const AddressSource &address) {
    CommandResult result;
    RunSession(line, [&] { result = Transact(request, address()); });
    return result;
}

bool CommandRunner::RunSession(const TCommSettings &line, const std::function<void()> &session) {
    if (running_)
        return false; // one exchange at a time, whatever route the request took
    running_ = true;
    // The echo choice of this command's line settings, also on the first command of a program
    // that has no window to have copied it to CommSettings beforehand.
    TakeLineSettings(line);
    EchoSuppression = CommSettings.EchoBack;
    timers_.SetWatchdogInterval(std::chrono::milliseconds(CommSettings.ResponseDelay));
    ReopenPort();
    // A port that would not open has warned already; nothing is sent then.
    const bool open = PortOnline && !abandoned_;
    if (open) {
        if (observer_)
            observer_(true);
        session();
        if (observer_)
            observer_(false);
        // A session that shortened the reply waits leaves the watchdog as a command does.
        if (!abandoned_)
            timers_.SetWatchdogInterval(std::chrono::milliseconds(CommSettings.ResponseDelay));
    }
    running_ = false;
    abandoned_ = false;
    return open;
}

// Baud rate and parity go to the serial component only; stop bits, data bits, the converter
// and echo choices and both delays are kept in CommSettings as well.
void CommandRunner::TakeLineSettings(const TCommSettings &line) {
    port_.SetBaud(BaudRateAt(line.BaudIndex));
    port_.SetParity(static_cast<ParityCode>(line.ParityIndex));
    CommSettings.StopBits = line.StopBits;
    port_.SetStopBits(CommSettings.StopBits);
    CommSettings.DataBits = line.DataBits;
    port_.SetDataBits(CommSettings.DataBits);
    CommSettings.UsbConverter = line.UsbConverter;
    CommSettings.EchoBack = line.EchoBack;
    CommSettings.ResponseDelay = line.ResponseDelay;
    CommSettings.TransmissionDelay = line.TransmissionDelay;
}

// The first command opens the port; every later one closes it, lets the line rest and opens
// it again, so the settings of this moment take effect.
void CommandRunner::ReopenPort() {
    if (PortOnline) {
        ClosePort();
        WaitDelayTicks(ReopenPauseTicks);
    }
    if (!abandoned_)
        OpenPort();
}

CommandResult CommandRunner::Transact(const CommandRequest &request, std::uint8_t address) {
    CommandResult result{true};
    switch (request.kind) {
    case CommandKind::Read:
        result.accepted = ReadRegister(address, request.reg, result.value);
        break;
    case CommandKind::Write:
        result.accepted = WriteRegister(address, request.reg, request.value1);
        break;
    case CommandKind::WriteMulti:
        result.accepted = WriteRegisterMulti(address, request.reg, request.value1);
        break;
    case CommandKind::WriteTwo:
        result.accepted = WriteTwoRegisters(address, request.reg, request.value1, request.value2);
        break;
    }
    return result;
}

void CommandRunner::LimitReplyWait(std::chrono::microseconds limit) {
    if (!abandoned_)
        timers_.SetWatchdogPeriod(limit);
}

void CommandRunner::Abandon() {
    if (!running_)
        return;
    abandoned_ = true;
    if (PortOnline)
        ClosePort();
    timers_.SetWatchdogInterval(AbandonedWatchdogInterval);
}
