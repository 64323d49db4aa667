#include "app/commands/command_runner.h"

#include "modbus/engine_host.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/transactions.h"
#include "platform/ports/com_port.h"
#include "settings/line_rates.h"

namespace {

constexpr std::uint16_t ReopenPauseTicks = 5;
// Once the caller has gone, the waits still ahead of the unwinding command run out at once.
constexpr std::chrono::milliseconds AbandonedWatchdogInterval{1};

// What the records call the transaction a command runs: the same names its transaction gives.
TransactionInfo InfoOf(const CommandRequest &request, std::uint8_t address) {
    switch (request.kind) {
    case CommandKind::Read:
        return {QStringLiteral("read"), address, FunctionReadHolding, request.reg};
    case CommandKind::Write:
        return {QStringLiteral("write"), address, FunctionWriteSingle, request.reg};
    case CommandKind::WriteMulti:
        return {QStringLiteral("write10"), address, FunctionWriteMultiple, request.reg};
    case CommandKind::WriteTwo:
        return {QStringLiteral("write2"), address, FunctionWriteMultiple, request.reg};
    }
    return {};
}

} // namespace

CommandRunner::CommandRunner(ComPort &port, LinkHost &linkHost, EngineHost &engineHost,
                             std::unique_ptr<LinkTimers> timers)
    : session_(port, linkHost, engineHost, std::move(timers)) {}

CommandResult CommandRunner::Run(const TCommSettings &line, const CommandRequest &request,
                                 const AddressSource &address) {
    CommandResult result;
    RunSession(line, [&] { result = Transact(request, address()); });
    if (refused_)
        NoteRefusedOpening(request);
    return result;
}

bool CommandRunner::RunSession(const TCommSettings &line, const std::function<void()> &session) {
    refused_ = false;
    if (running_ || lent_)
        return false; // one exchange at a time, whatever route the request took
    running_ = true;
    session_.Retry().stopping = false;
    // The echo choice of this command's line settings, also on the first command of a program
    // that has no window to have copied it to the settings record beforehand.
    TakeLineSettings(line);
    session_.SetEchoSuppression(session_.Settings().EchoBack);
    session_.Timers().SetWatchdogInterval(
        std::chrono::milliseconds(session_.Settings().ResponseDelay));
    ReopenPort();
    // A port that would not open has warned already; nothing is sent then.
    const bool open = session_.Link().Online() && !abandoned_;
    refused_ = !session_.Link().Online() && !abandoned_;
    if (open) {
        if (observer_)
            observer_(true);
        session();
        if (observer_)
            observer_(false);
        // A session that shortened the reply waits leaves the watchdog as a command does.
        if (!abandoned_)
            session_.Timers().SetWatchdogInterval(
                std::chrono::milliseconds(session_.Settings().ResponseDelay));
    }
    running_ = false;
    abandoned_ = false;
    return open;
}

// Baud rate and parity go to the serial component only; stop bits, data bits, the converter
// and echo choices and both delays are kept in the settings record as well.
void CommandRunner::TakeLineSettings(const TCommSettings &line) {
    ComPort &port = session_.Port();
    TCommSettings &kept = session_.Settings();
    port.SetBaud(BaudRateAt(line.BaudIndex));
    port.SetParity(static_cast<ParityCode>(line.ParityIndex));
    kept.StopBits = line.StopBits;
    port.SetStopBits(kept.StopBits);
    kept.DataBits = line.DataBits;
    port.SetDataBits(kept.DataBits);
    kept.UsbConverter = line.UsbConverter;
    kept.EchoBack = line.EchoBack;
    kept.ResponseDelay = line.ResponseDelay;
    kept.TransmissionDelay = line.TransmissionDelay;
}

// The first command opens the port; every later one closes it, lets the line rest and opens
// it again, so the settings of this moment take effect.
void CommandRunner::ReopenPort() {
    PortLink &link = session_.Link();
    if (link.Online()) {
        link.Close();
        session_.Waits().WaitDelayTicks(ReopenPauseTicks);
    }
    if (!abandoned_)
        link.Open();
}

CommandResult CommandRunner::Transact(const CommandRequest &request, std::uint8_t address) {
    CommandResult result{true};
    session_.Host().SetLabelReceive(QString());
    switch (request.kind) {
    case CommandKind::Read:
        result.accepted = ReadRegister(session_, address, request.reg, result.value);
        break;
    case CommandKind::Write:
        result.accepted = WriteRegister(session_, address, request.reg, request.value1);
        break;
    case CommandKind::WriteMulti:
        result.accepted = WriteRegisterMulti(session_, address, request.reg, request.value1);
        break;
    case CommandKind::WriteTwo:
        result.accepted =
            WriteTwoRegisters(session_, address, request.reg, request.value1, request.value2);
        break;
    }
    return result;
}

// The Transmit line keeps the frame of the command before, which did leave: this one's request
// never did. A command's address is not asked for: the window reads (and checks) it only for a
// port that opened, so that record names no slave (0); the repeat test knows its slave.
void CommandRunner::NoteRefusedOpening(const CommandRequest &request, std::uint8_t address) {
    if (AttemptRecorder *recorder = session_.ActiveRecorder())
        recorder->PortRefused(InfoOf(request, address), session_.Link().OpenFailure());
}

void CommandRunner::LimitReplyWait(std::chrono::microseconds limit) {
    if (!abandoned_)
        session_.Timers().SetWatchdogPeriod(limit);
}

bool CommandRunner::LendPort() {
    if (running_)
        return false;
    lent_ = true;
    if (session_.Link().Online())
        session_.Link().Close();
    return true;
}

void CommandRunner::Abandon() {
    if (!running_)
        return;
    abandoned_ = true;
    if (session_.Link().Online())
        session_.Link().Close();
    session_.Timers().SetWatchdogInterval(AbandonedWatchdogInterval);
}
