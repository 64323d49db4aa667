#include "app/cli/cli_run.h"

#include "app/cli/cli_exit.h"
#include "app/cli/cli_host.h"
#include "app/cli/cli_interrupt.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_report.h"
#include "app/commands/address_scan.h"
#include "app/commands/command_runner.h"
#include "app/plots/traffic_evidence.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/mapped_com_port.h"
#include "settings/comm_settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {

void Print(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    // A script reads each attempt as it ends, through a pipe that would otherwise hold it.
    std::fflush(stdout);
}

// The engine's objects for one run: the port, its host and the runner with its session.
class CliRun {
public:
    explicit CliRun(const CliOptions &options)
        : options_(options), host_(options.comNumber, options.line.UsbConverter, options.port) {
        port_.SetEntryOverride(options.entryOverride);
        Session().Retry().policy = {
            options.retries, false,
            options.lateWindow.value_or(DefaultLateWindow(options.ReplyWait())), true};
        QObject::connect(&interrupt_, &CliInterrupt::Interrupted, &port_, [this] { Stop(); });
    }
    ~CliRun() {
        if (Session().Link().Online())
            Session().Link().Close();
    }
    CliRun(const CliRun &) = delete;
    CliRun &operator=(const CliRun &) = delete;

    int Transactions();
    int Scan();

private:
    MasterSession &Session() { return runner_.Session(); }
    void Stop();
    void RunOne(bool moreToCome);
    bool AcceptedWithWrongField() const;
    void Pause();
    void PrintNewRecords(std::optional<std::uint16_t> value = std::nullopt,
                         bool holdUnanswered = false);
    void PrintAttempt(const CliAttempt &attempt);
    CliRunFigures Figures() const;
    void WriteEvidence();

    const CliOptions &options_;
    MappedComPort port_;
    CliHost host_;
    CommandRunner runner_{port_, host_, host_};
    CliInterrupt interrupt_;
    AddressScan *scan_ = nullptr;
    QEventLoop *pause_ = nullptr;
    std::uint64_t next_ = 0;
    TrafficTally tally_;
    std::size_t transactions_ = 0;
    std::size_t failed_ = 0;
};

// No further request goes out: the attempt under way is the transaction's last, and ends
// within one response delay.
void CliRun::Stop() {
    Session().Retry().policy.silentRetries = 0;
    Session().Retry().stopping = true;
    if (scan_)
        scan_->Abort();
    if (pause_)
        pause_->quit();
}

void CliRun::PrintAttempt(const CliAttempt &attempt) {
    Print(options_.json ? JsonLine(AttemptJson(attempt)) : AttemptText(attempt).toUtf8() + '\n');
}

// A read's value goes with the transaction's accepted attempt, which is its last. With more to
// come, a last attempt that got no reply in time waits for the pause after it: a reply arriving
// then names it a late reply.
void CliRun::PrintNewRecords(std::optional<std::uint16_t> value, bool holdUnanswered) {
    const TrafficStore &store = Session().Records();
    next_ = std::max(next_, store.FirstSequence());
    std::uint64_t end = store.EndSequence();
    if (holdUnanswered && end > next_) {
        const TrafficCause newest = store.At(end - 1).cause;
        if (newest == TrafficCause::NoReply || newest == TrafficCause::ShortReply ||
            newest == TrafficCause::EchoOnly)
            --end;
    }
    for (; next_ < end; ++next_) {
        const TrafficRecord &record = store.At(next_);
        tally_.Add(record);
        const bool accepted = record.cause == TrafficCause::Ok && record.command == u"read";
        PrintAttempt({&record, CommandName(options_.command), accepted ? value : std::nullopt,
                      options_.line.EchoBack});
    }
}

// A write whose reply repeats another value or quantity than was written: the window's check
// accepts it, the command line, our own, reports it failed.
bool CliRun::AcceptedWithWrongField() const {
    const TrafficStore &store = runner_.Session().Records();
    return store.Size() > 0 && store.At(store.EndSequence() - 1).cause == TrafficCause::WrongField;
}

void CliRun::RunOne(bool moreToCome) {
    PrintNewRecords(); // what waited through the pause
    const CommandResult result = runner_.Transact(options_.request, options_.slave);
    ++transactions_;
    if (!result.accepted || AcceptedWithWrongField())
        ++failed_;
    PrintNewRecords(result.accepted ? std::optional(result.value) : std::nullopt, moreToCome);
}

// The pause between repetitions pumps the loop like every wait, and Ctrl+C cuts it short.
void CliRun::Pause() {
    if (options_.interval.count() <= 0 || interrupt_.Requested())
        return;
    QEventLoop loop;
    pause_ = &loop;
    QTimer::singleShot(options_.interval, &loop, &QEventLoop::quit);
    loop.exec();
    pause_ = nullptr;
}

CliRunFigures CliRun::Figures() const {
    return {tally_.Result(), static_cast<int>(transactions_), static_cast<int>(failed_),
            interrupt_.Requested()};
}

// Every record the run kept, with the settings it ran at; a failure to write is reported but
// leaves the exit status to the run.
void CliRun::WriteEvidence() {
    if (options_.evidenceFolder.isEmpty())
        return;
    const TrafficStore &store = Session().Records();
    std::vector<TrafficRecord> records;
    for (std::uint64_t sequence = store.FirstSequence(); sequence < store.EndSequence(); ++sequence)
        records.push_back(store.At(sequence));
    const EvidenceContext context{
        options_.line,
        {std::chrono::milliseconds(options_.line.ResponseDelay), options_.ReplyWait()},
        options_.port};
    const QString error = ::WriteEvidence(options_.evidenceFolder, records, context);
    if (!error.isEmpty())
        PrintError(QCoreApplication::translate("CliRun", "evidence not written: %1").arg(error));
}

int CliRun::Transactions() {
    const bool opened = runner_.RunSession(options_.line, [this] {
        if (options_.timeout)
            runner_.LimitReplyWait(*options_.timeout);
        for (int i = 0; i < options_.count && !interrupt_.Requested(); ++i) {
            if (i > 0)
                Pause();
            if (!interrupt_.Requested())
                RunOne(i + 1 < options_.count);
        }
    });
    PrintNewRecords();
    if (opened || interrupt_.Requested()) {
        const CliRunFigures figures = Figures();
        if (options_.json)
            Print(JsonLine(SummaryJson(figures)));
        else if (options_.count > 1 || figures.interrupted)
            Print(SummaryText(figures).toUtf8());
    }
    WriteEvidence();
    return ExitStatus({false, opened, interrupt_.Requested(), transactions_, failed_, 0});
}

int CliRun::Scan() {
    AddressScan scan(runner_);
    if (options_.timeout)
        scan.SetReplyLimit(*options_.timeout);
    scan_ = &scan;
    std::vector<std::uint8_t> found =
        scan.Run(options_.line, options_.request.reg, options_.scanFrom, options_.scanTo,
                 [this](const ScanProgress &) { PrintNewRecords(); });
    scan_ = nullptr;
    PrintNewRecords();
    if (scan.Opened())
        Print(options_.json ? JsonLine(FoundJson(found, scan.EchoHeard()))
                            : FoundText(found).toUtf8());
    if (scan.Opened() && scan.EchoHeard() && !options_.line.EchoBack)
        PrintError(QCoreApplication::translate(
            "CliRun", "the line echoes the requests: only their echo came back from some "
                      "addresses, which is no drive; try --echo (Echo back suppression)"));
    WriteEvidence();
    return ExitStatus({true, scan.Opened(), interrupt_.Requested(), 0, 0, found.size()});
}

} // namespace

int RunCli(const CliOptions &options) {
    CliRun run(options);
    return options.command == CliCommand::Scan ? run.Scan() : run.Transactions();
}
