#pragma once
// The traffic recorder's engine side: it sees every attempt of every transaction and keeps a
// record of it in the store, whether or not any window is open, and records bytes that arrive
// between commands as records of their own.
//
// An attempt's record goes to the store when the reply judge decides (so the error dialog can
// name the cause, and the traffic window shows it meanwhile), and is completed when the next
// attempt begins or the transaction ends: bytes that arrive after the judge decided, while the
// dialog is open or in the next attempt's first moments, then show a reply that came too late.

#include "link/line_events.h"
#include "modbus/reply_judge.h"
#include "modbus/traffic/traffic_record.h"
#include "platform/ports/line_settings.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class ComPort;
class PortLink;
class TrafficStore;

// What the transaction is: its name ("read", "write", "write10", "write2"), the slave, the
// request's function and register.
struct TransactionInfo {
    QString command;
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t reg = 0;
};

class AttemptRecorder : public LineEvents {
public:
    // Records into the store what goes over the link: its port's line settings time the
    // request on the wire, its counters give the line errors, its description explains the
    // timing (USB latency, TCP, RS485 direction).
    AttemptRecorder(TrafficStore &store, const PortLink &link) : store_(store), link_(link) {}

    // On by default. Off, the transactions leave the recorder out and it does not listen to
    // the line: what recording costs is measured against that.
    void SetRecording(bool on);
    bool Recording() const { return recording_; }

    // A run of our own modes (the command line, the repeat test, the scan) begins: bytes that
    // come before its first request are named as having waited before it, not counted as
    // trouble of the run.
    void BeginRun() { runUnderWay_ = false; }

    void BeginTransaction(const TransactionInfo &info);
    // The request is about to go out, with this response delay (ms) and echo choice; the
    // reception buffer is cleared next. staleBefore bytes were taken from the port just before
    // it (recorded where they belong); the attempt's record mentions them.
    // replyWait: how long each wait for the reply lasts (0: ten response delays).
    // earlierUnanswered: the attempt before, of the same request, got no whole reply and
    // nobody listened on for it: a reply now may be that one's.
    void BeginAttempt(std::span<const std::uint8_t> request, std::int32_t responseDelayMs,
                      bool echo, std::uint32_t staleBefore = 0,
                      std::chrono::microseconds replyWait = {}, bool earlierUnanswered = false);
    // The request could not go out: the port was offline.
    void SendFailed();
    // The port would not open for the transaction asked for, for this reason: nothing went
    // out, and the record of its one attempt says so.
    void PortRefused(const TransactionInfo &info, const QString &reason);
    // stopped: the wait was cut short because the session is to stop. judgedAt: the deadline
    // the judge stands at, where it judged the bytes as they stood then (bytes after it are a
    // late reply); otherwise now.
    void Judged(const ReplyExpectation &expected, const Judgement &judgement, bool stopped = false,
                std::optional<std::chrono::microseconds> judgedAt = std::nullopt);
    // How many bytes the reception buffer held at the monotonic moment `at`, by the time
    // stamps of the attempt's arrivals.
    std::int32_t CountBy(std::chrono::microseconds at) const;
    void EndTransaction();
    // The attempt judged last is listened to no longer: what was put off so as not to delay
    // taking its late reply is done now.
    void LateWindowOver();

    // One line for the error dialog: the named cause of the last attempt judged.
    QString LastCauseLine() const;

    // Forgets the transaction and attempt under way.
    void Reset();

    // The record of bytes nobody asked for that bytes arriving now would still join: the burst
    // has had no pause yet. None when no burst is under way.
    std::optional<std::uint64_t> GrowingBurst() const;

    // LineEvents
    void Handed(std::span<const std::uint8_t> frame) override;
    void Drained() override;
    void Arrived(std::uint32_t count) override;
    void Opened() override;
    void LowLatencyApplied() override { lowLatencyToNote_ = true; }

private:
    struct Attempt {
        std::chrono::microseconds start{0}; // when BeginAttempt ran
        std::int64_t wallClockMs = 0;
        std::optional<std::chrono::microseconds> handed;
        std::optional<std::chrono::microseconds> drained;
        std::vector<std::pair<std::chrono::microseconds, std::int32_t>> arrivals; // time, count
        // The times of the arrivals taken just after the tester had been stalled.
        std::vector<std::chrono::microseconds> afterStall;
        std::optional<LineErrorCounts> countersBefore;
        QByteArray request;
        LineSettings line;
        std::chrono::milliseconds responseDelay{0};
        std::chrono::microseconds replyWait{0};
        bool echo = false;
        std::size_t replyStart = 0;
        std::optional<std::chrono::microseconds> judgedAt;
        std::size_t expectedEnd = 0; // where a whole reply ends in the reception buffer
        std::uint32_t staleBefore = 0;
        bool stopped = false;
        bool earlierUnanswered = false;
        // Bytes nobody asked for were still coming when the request went out.
        std::uint64_t trafficBefore = 0;
        std::chrono::microseconds trafficLastAt{0}; // when the last of them came
        // A 06h write took a copy of its request for its reply: the line's echo, or the reply.
        bool copyTaken = false;
    };
    // A request that got no reply in time, when it went out, and how long it was listened for in
    // vain. delay: where a reply taken in
    // doubt may have been a forerunner's, how long that one took; its own then comes about as long
    // after it.
    struct Unanswered {
        QByteArray request;
        std::chrono::microseconds at{0};
        std::chrono::microseconds heardFor{0};
        std::optional<std::chrono::microseconds> delay;
    };

    AttemptTiming Timing(std::chrono::microseconds limit) const;
    QString WithNotes(QString detail, const AttemptTiming &timing);
    void MarkDoubt(TrafficRecord &record) const;
    void MarkAfterWait(TrafficRecord &record) const;
    static void MarkDoubt(TrafficRecord &record, const QString &note);
    void DoubtAccepted(TrafficRecord &record, std::size_t extraBytes);
    bool DoubtLate(TrafficRecord &record);
    std::uint64_t TrafficBefore(const TrafficRecord &record) const;
    static bool MayStillAnswer(const Unanswered &earlier, std::chrono::microseconds arrival);
    std::optional<std::chrono::microseconds> TakeOwed(const TrafficRecord &record);
    void AnsweredInTurn();
    void NoteUnanswered(std::optional<std::chrono::microseconds> delay = std::nullopt,
                        std::optional<std::chrono::microseconds> heardFor = std::nullopt);
    bool EchoedWrite(const TrafficRecord &record, const AttemptTiming &timing);
    bool MarkSecondCopy(TrafficRecord &record);
    std::chrono::microseconds WaitSoFar() const;
    void BeginRecord(const ComPort *port, std::span<const std::uint8_t> received);
    void KeepPending();
    bool StillNewest(std::uint64_t sequence) const;
    bool AfterStall(std::chrono::microseconds at) const;
    bool MarkLateBytes(TrafficRecord &record);
    void AmendLateReply();
    // Completes the record of the attempt judged last, if any, and lets go of the transaction
    // before it. Called at every step of a transaction: nothing to do is the common case.
    void Finish() {
        if (pendingSequence_ || awaitingLate_)
            CompleteRecord();
    }
    void CompleteRecord();
    void RecordUnsolicited(std::uint32_t count);
    bool ExtendBurst(const QByteArray &bytes, std::uint32_t count, std::chrono::microseconds now);
    TrafficMicros Offset(std::chrono::microseconds at) const;
    const ComPort *Port() const;
    void RefreshNotes(const ComPort *port);
    bool ConverterPath() const;

    // What every step of a transaction asks comes first, in as few cache lines as may be.
    TrafficStore &store_;
    const PortLink &link_;
    bool recording_ = true;
    bool runUnderWay_ = true;
    bool inTransaction_ = false;
    std::uint16_t attemptNumber_ = 0;
    // The record of the attempt judged last, as the store holds it with this sequence number:
    // bytes that come before the next attempt or the transaction's end may still complete it.
    std::optional<std::uint64_t> pendingSequence_;
    // The same record, once complete, while bytes arriving after its transaction ended may
    // still be its reply, come too late.
    bool awaitingLate_ = false;
    std::uint64_t awaitingSequence_ = 0;
    TrafficRecord pending_;
    TransactionInfo info_;
    Attempt attempt_;
    QString notes_;
    // What the notes were taken for.
    struct NotesKey {
        const ComPort *port = nullptr;
        int comNumber = -1;
        bool converterPath = false;
        friend bool operator==(const NotesKey &, const NotesKey &) = default;
    };
    NotesKey notesKey_;
    std::chrono::microseconds notesAt_{0};
    bool openedSinceNotes_ = false;
    // The pending record's notes are still to be taken, once no reply to it may come; taken,
    // the record is to go to the store again.
    bool notesOwed_ = false;
    bool redescribed_ = false;
    // The first attempt after an opening, or after low-latency reads were asked for on the
    // open port, tells what came of them.
    bool lowLatencyToNote_ = false;
    // The port's requests spend their wire time on a line (not a pty, not TCP).
    bool wireTime_ = true;
    QString lastDetail_; // of the last attempt judged
    // The newest run of unsolicited bytes: its record, when its last bytes came, how many.
    struct Burst {
        std::uint64_t sequence = 0;
        std::chrono::microseconds lastAt{0};
        std::uint64_t count = 0;
    };
    std::optional<Burst> burst_;
    // Requests without a reply in time, newest last: a drive slower than any window may still
    // answer them, and its reply then meets a later identical request.
    std::vector<Unanswered> unanswered_;
    // The line has been heard giving back a request: a copy of a 06h request is its echo.
    bool lineEchoed_ = false;
};
