#include "app/cli/cli_run.h"

#include "app/cli/cli_exit.h"
#include "app/cli/cli_host.h"
#include "app/cli/cli_interrupt.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_reconnect.h"
#include "app/cli/cli_report.h"
#include "app/cli/listen_run.h"
#include "app/cli/master_metrics_file.h"
#include "app/commands/address_scan.h"
#include "app/commands/command_runner.h"
#include "app/plots/traffic_evidence.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/mapped_com_port.h"
#include "settings/comm_settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// More than one transaction's attempts (at most 101) with their unsolicited bytes and late
// replies: everything between two prints.
constexpr std::size_t RecordsWithoutEvidence = 1024;

QString Tr(const char *text) {
    return QCoreApplication::translate("CliRun", text);
}

// The engine's objects for one run: the port, its host and the runner with its session.
class CliRun {
public:
    explicit CliRun(const CliOptions &options)
        : options_(options), host_(options.comNumber, options.line.UsbConverter, options.port) {
        port_.SetEntryOverride(options.entryOverride);
        Session().Link().SetLowLatency(options.lowLatency);
        Session().Retry().policy = {
            options.retries, false,
            options.lateWindow.value_or(DefaultLateWindow(options.ReplyWait())), true, true};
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
    bool Ending() const { return interrupt_.Requested() || outputFailed_; }
    void Stop();
    void Repeat();
    void RunOne(std::int64_t repetition, bool moreToCome);
    bool AcceptedWithWrongField() const;
    std::optional<TrafficCause> NewestCause() const;
    void Wait(std::chrono::milliseconds time);
    bool Reconnected();
    void Print(const QByteArray &bytes);
    void PrintNewRecords(std::optional<std::uint16_t> value = std::nullopt,
                         bool holdUnanswered = false, bool last = false);
    void PrintRecord(const TrafficRecord &record, std::optional<std::uint16_t> value);
    CliRunFigures Figures() const;
    void WriteEvidence();
    CliOutcome Outcome(bool scan, bool opened, std::size_t found) const;
    LineOutages Outages() const;
    void CountTransaction(bool failed);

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
    int stopped_ = 0;             // transactions cut short by a stop
    std::int64_t repetition_ = 0; // of the transaction begun last
    // A burst of bytes nobody asked for that was still growing when its turn came.
    std::optional<std::uint64_t> heldBurst_;
    bool outputFailed_ = false;
    bool evidenceFailed_ = false;
    // The outage under way: since when, and how many tries to reopen the port failed.
    std::optional<Clock::time_point> offlineSince_;
    int failedTries_ = 0;
    int outages_ = 0;
    int offlineRepetitions_ = 0;
    int offlineRepetitionsBefore_ = 0;           // when the outage under way began
    std::unique_ptr<MasterMetricsFile> metrics_; // made as the transactions begin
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

// Every line is checked: a script that reads a full disk's cut output as the whole run would
// be misled. The first failure is told on standard error and ends the run; nothing more is
// written then.
void CliRun::Print(const QByteArray &bytes) {
    if (outputFailed_)
        return;
    errno = 0;
    const auto size = static_cast<std::size_t>(bytes.size());
    // A script reads each attempt as it ends, through a pipe that would otherwise hold it.
    if (std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0)
        return;
    const int error = errno != 0 ? errno : EIO;
    outputFailed_ = true;
    PrintError(Tr("standard output cannot be written: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(error))));
    Stop();
}

void CliRun::PrintRecord(const TrafficRecord &record, std::optional<std::uint16_t> value) {
    tally_.Add(record);
    if (metrics_)
        metrics_->Record(record, CommandName(options_.command));
    const bool accepted = record.cause == TrafficCause::Ok && record.command == u"read";
    const CliAttempt attempt{&record,
                             CommandName(options_.command),
                             accepted ? value : std::nullopt,
                             options_.line.EchoBack,
                             static_cast<int>(repetition_),
                             options_.entryOverride};
    Print(options_.json ? JsonLine(AttemptJson(attempt)) : AttemptText(attempt).toUtf8() + '\n');
}

// A read's value goes with the transaction's accepted attempt, which is its last. With more to
// come, a last attempt that got no reply in time waits for the pause after it: a reply arriving
// then names it a late reply. Bytes nobody asked for that are still coming are printed once
// their burst is over, with their whole count: a flood is one line, not one per transaction.
void CliRun::PrintNewRecords(std::optional<std::uint16_t> value, bool holdUnanswered, bool last) {
    const TrafficStore &store = Session().Records();
    std::optional<std::uint64_t> growing;
    if (!last)
        growing = Session().Recorder().GrowingBurst();
    if (heldBurst_ && heldBurst_ != growing) {
        if (*heldBurst_ >= store.FirstSequence() && *heldBurst_ < store.EndSequence())
            PrintRecord(store.At(*heldBurst_), std::nullopt);
        heldBurst_.reset();
    }
    next_ = std::max(next_, store.FirstSequence());
    std::uint64_t end = store.EndSequence();
    if (holdUnanswered && end > next_) {
        const TrafficCause newest = store.At(end - 1).cause;
        if (newest == TrafficCause::NoReply || newest == TrafficCause::ShortReply ||
            newest == TrafficCause::EchoOnly)
            --end;
    }
    // No burst compares as end, which the loop never reaches.
    for (; next_ < end; ++next_) {
        if (growing.value_or(end) == next_)
            heldBurst_ = next_;
        else
            PrintRecord(store.At(next_), value);
    }
}

// A write whose reply repeats another value or quantity than was written, or a 06h write that
// heard only its own echo: the window's check accepts it, the command line, our own, reports it
// failed. The attempt's record is the newest but for bytes nobody asked for after it.
bool CliRun::AcceptedWithWrongField() const {
    const std::optional<TrafficCause> cause = NewestCause();
    return cause == TrafficCause::WrongField || cause == TrafficCause::EchoOnly;
}

std::optional<TrafficCause> CliRun::NewestCause() const {
    const TrafficStore &store = runner_.Session().Records();
    for (std::uint64_t sequence = store.EndSequence(); sequence > store.FirstSequence();) {
        const TrafficRecord &record = store.At(--sequence);
        if (record.cause != TrafficCause::Unsolicited)
            return record.cause;
    }
    return std::nullopt;
}

void CliRun::RunOne(std::int64_t repetition, bool moreToCome) {
    repetition_ = repetition;
    const CommandResult result = runner_.Transact(options_.request, options_.slave);
    // A transaction the user stopped before its reply came says nothing of the drive.
    if (!result.accepted && NewestCause() == TrafficCause::Stopped) {
        ++stopped_;
        PrintNewRecords();
        return;
    }
    const bool failed = !result.accepted || AcceptedWithWrongField();
    PrintNewRecords(result.accepted ? std::optional(result.value) : std::nullopt, moreToCome);
    CountTransaction(failed);
}

void CliRun::CountTransaction(bool failed) {
    ++transactions_;
    failed_ += failed ? 1 : 0;
    if (metrics_)
        metrics_->Transaction(options_.slave, CommandName(options_.command), failed, Outages());
}

LineOutages CliRun::Outages() const {
    return {static_cast<std::size_t>(outages_), static_cast<std::size_t>(offlineRepetitions_)};
}

// The pauses pump the loop like every wait, and a signal cuts them short.
void CliRun::Wait(std::chrono::milliseconds time) {
    if (time.count() <= 0 || Ending())
        return;
    QEventLoop loop;
    pause_ = &loop;
    QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    pause_ = nullptr;
}

// A port that went offline (a server that hung up, a device that vanished) is reopened before
// the repetition, as the window reopens its port for every command: closed, and opened again
// after a wait that grows with the tries that failed. The outage is told once as it begins and
// once as it ends; a repetition that finds the port still offline fails without an attempt.
bool CliRun::Reconnected() {
    PortLink &link = Session().Link();
    if (link.Online())
        return true;
    if (!offlineSince_) {
        offlineSince_ = Clock::now();
        failedTries_ = 0;
        offlineRepetitionsBefore_ = offlineRepetitions_;
        ++outages_;
        host_.ReportOffline();
        if (options_.json)
            Print(JsonLine(OutageBeganJson(options_.port, repetition_ + 1)));
    }
    Wait(ReconnectWait(failedTries_));
    if (Ending())
        return false;
    link.Close();
    link.Open();
    if (!link.Online()) {
        ++failedTries_;
        ++offlineRepetitions_;
        return false;
    }
    const auto outage =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *offlineSince_);
    host_.ReportBackOnline(outage, failedTries_ + 1);
    if (options_.json)
        Print(JsonLine(
            OutageEndedJson(options_.port, {outage, failedTries_ + 1,
                                            offlineRepetitions_ - offlineRepetitionsBefore_})));
    offlineSince_.reset();
    return true;
}

// --count 0 repeats until a signal ends the run.
void CliRun::Repeat() {
    if (options_.timeout)
        runner_.LimitReplyWait(*options_.timeout);
    const bool endless = options_.count == 0;
    for (std::int64_t done = 0;
         (endless || done < options_.count) && !interrupt_.Poll() && !outputFailed_; ++done) {
        if (done > 0)
            Wait(options_.interval);
        PrintNewRecords(); // what waited through the pause
        if (Ending())
            break;
        if (!Reconnected()) {
            if (Ending())
                break;
            CountTransaction(true);
            continue;
        }
        RunOne(done + 1, endless || done + 1 < options_.count);
    }
}

CliRunFigures CliRun::Figures() const {
    return {tally_.Result(),
            static_cast<int>(transactions_),
            static_cast<int>(failed_),
            interrupt_.Requested(),
            outages_,
            offlineRepetitions_,
            stopped_};
}

CliOutcome CliRun::Outcome(bool scan, bool opened, std::size_t found) const {
    return {scan,    opened, interrupt_.Requested(), transactions_,
            failed_, found,  interrupt_.Signal(),    outputFailed_ || evidenceFailed_};
}

// Every record the run kept, with the settings it ran at and the port it used. A run asked for
// evidence that could not be written is a failure: the ticket would go without it.
void CliRun::WriteEvidence() {
    if (options_.evidenceFolder.isEmpty())
        return;
    const TrafficStore &store = Session().Records();
    std::vector<TrafficRecord> records;
    for (std::uint64_t sequence = store.FirstSequence(); sequence < store.EndSequence(); ++sequence)
        records.push_back(store.At(sequence));
    EvidenceContext context{options_.line,
                            options_.timeout
                                ? GivenWaitMarksOf(options_.ReplyWait())
                                : MarksOf(std::chrono::milliseconds(options_.line.ResponseDelay)),
                            options_.port};
    context.portGivenByPath = !options_.entryOverride.isEmpty();
    context.droppedRecords = store.FirstSequence();
    const QString error = ::WriteEvidence(options_.evidenceFolder, records, context);
    if (error.isEmpty())
        return;
    evidenceFailed_ = true;
    PrintError(QCoreApplication::translate("CliRun", "evidence not written: %1").arg(error));
}

int CliRun::Transactions() {
    host_.SetReconnecting(true);
    // Each record is printed as it ends and counted in the tallies; only the evidence folder
    // reads them again. Without one, the store keeps no more than a transaction's retries and
    // the bytes around them could add: an endless run as a service stays at its size instead
    // of growing by some 250 bytes a poll up to the tester's 100,000 records.
    if (options_.evidenceFolder.isEmpty())
        Session().Records().SetCapacity(RecordsWithoutEvidence);
    metrics_ = std::make_unique<MasterMetricsFile>(options_.metricsFile, options_.port);
    Session().Recorder().BeginRun();
    const bool opened = runner_.RunSession(options_.line, [this] { Repeat(); });
    PrintNewRecords(std::nullopt, false, true);
    if (opened || interrupt_.Requested()) {
        const CliRunFigures figures = Figures();
        if (options_.json)
            Print(JsonLine(SummaryJson(figures)));
        else if (options_.count != 1 || figures.interrupted)
            Print(SummaryText(figures).toUtf8());
    }
    metrics_->Finish(Outages());
    WriteEvidence();
    return ExitStatus(Outcome(false, opened, 0));
}

int CliRun::Scan() {
    AddressScan scan(runner_);
    if (options_.timeout)
        scan.SetReplyLimit(*options_.timeout);
    scan_ = &scan;
    std::vector<std::uint8_t> found =
        scan.Run(options_.line, options_.request.reg, options_.scanFrom, options_.scanTo,
                 [this](const ScanProgress &) {
                     interrupt_.Poll();
                     PrintNewRecords();
                 });
    scan_ = nullptr;
    PrintNewRecords(std::nullopt, false, true);
    if (scan.Opened())
        Print(options_.json ? JsonLine(FoundJson(found, scan.EchoHeard()))
                            : FoundText(found).toUtf8());
    if (scan.Opened() && scan.EchoHeard() && !options_.line.EchoBack)
        PrintError(Tr("the line echoes the requests: only their echo came back from some "
                      "addresses, which is no drive; try --echo (Echo back suppression)"));
    WriteEvidence();
    return ExitStatus(Outcome(true, scan.Opened(), found.size()));
}

} // namespace

int RunCli(const CliOptions &options) {
    if (options.command == CliCommand::Listen)
        return RunListen(options);
    CliRun run(options);
    return options.command == CliCommand::Scan ? run.Scan() : run.Transactions();
}
