#pragma once
// The MODBUS engine's surroundings, scripted: a clock that ticks whenever the event loop runs
// dry, a line that answers each request with scripted bursts of bytes, a link host around a
// scripted serial component, and a window that records its two frame labels and answers the
// error dialog from a script. Everything is delivered through the event loop, as in the tester.

#include "fake_link_host.h"
#include "manual_tick_timer.h"
#include "scripted_com_port.h"

#include "link/link_timers.h"
#include "modbus/check_outcome.h"
#include "modbus/engine_host.h"
#include "modbus/master_session.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>

// "01 03 02" -> the three bytes.
QByteArray Hex(const char *text);
// The bytes with their CRC appended, low byte first.
QByteArray WithCrc(const QByteArray &body);
// The display form of the labels: two hex digits and a blank per byte.
QString HexText(const QByteArray &bytes);

// One burst of received bytes, arriving the given number of clock ticks after the request.
struct Chunk {
    int afterTicks = 0;
    QByteArray bytes;
};
// What the line returns to one request; empty is silence.
using Answer = QList<Chunk>;
Answer Reply(const QByteArray &bytes, int afterTicks = 1);

// The four requests of the tester, each with fixed inputs (slave 1).
enum class Request { Read, WriteSingle, WriteMulti, WriteTwo };
QByteArray RequestFrame(Request request); // the request as it goes on the line
QByteArray GoodReply(Request request);    // the slave's correct reply to it
// The reply check of its transaction, and the transaction itself.
CheckOutcome CheckFor(MasterSession &session, Request request);
bool TransactionFor(MasterSession &session, Request request, std::uint16_t &value);

// Every time the event loop is about to wait, one tick passes: each timer fires once, then
// the actions due at this tick run. Nothing in the engine's tests waits on a real clock.
class IdleClock : public QObject {
public:
    explicit IdleClock(QList<ManualTickTimer *> timers, QObject *parent = nullptr);
    int Now() const { return now_; }
    void After(int ticks, std::function<void()> action);

private:
    void Tick();

    QList<ManualTickTimer *> timers_;
    std::multimap<int, std::function<void()>> due_;
    int now_ = 0;
};

// The line seen from the tester: its own request echoed when asked to, then the slave's
// scripted answer. Answers are taken one per request; the last one repeats.
class ScriptedLine {
public:
    ScriptedLine(ScriptedComPort &port, IdleClock &clock) : port_(port), clock_(clock) {}

    // The link whose port is taken away once the engine runs away.
    void SetLink(PortLink *link) { link_ = link; }

    static constexpr int RunawayRequests = 50;

    bool echo = false;
    QList<Answer> answers;
    int requests = 0;

    void Respond(const QByteArray &request);

private:
    ScriptedComPort &port_;
    IdleClock &clock_;
    PortLink *link_ = nullptr;
};

// Without a clock the dialog answers at once; with one it stays open dialogTicks ticks.
class RecordingEngineHost : public EngineHost {
public:
    explicit RecordingEngineHost(IdleClock *clock = nullptr) : clock_(clock) {}

    QString labelSend = QStringLiteral("-");
    QString labelReceive = QStringLiteral("-");
    QStringList sendLabels;
    QStringList receiveLabels;   // every text Label_receive was given, in order
    QStringList dialogs;         // "mode|message" per showing
    QList<CheckOutcome> choices; // the user's answer per showing; Abort once used up
    int dialogTicks = 0;         // ticks the dialog stays open, pumping, before the answer
    int ticksAtLastReport = -1;  // clock at the engine's last label or dialog answer

    void SetLabelSend(const QString &text) override;
    void SetLabelReceive(const QString &text) override;
    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) override;

private:
    int Now() const { return clock_ ? clock_->Now() : 0; }

    IdleClock *clock_;
};

// The whole rig: a session of its own at program start, with the port open and nothing in the
// reception buffer.
class EngineRig {
public:
    EngineRig();
    ~EngineRig();
    EngineRig(const EngineRig &) = delete;
    EngineRig &operator=(const EngineRig &) = delete;

    ManualTickTimer *delay = new ManualTickTimer;
    ManualTickTimer *delayTimer2 = new ManualTickTimer;
    ManualTickTimer *watchdog = new ManualTickTimer;
    IdleClock clock{{delay, delayTimer2, watchdog}};
    ScriptedComPort port;
    ScriptedLine line{port, clock};
    FakeLinkHost linkHost;
    RecordingEngineHost engineHost{&clock};
    MasterSession session{port, linkHost, engineHost,
                          std::make_unique<LinkTimers>(delay, delayTimer2, watchdog)};
    LinkTimers &timers = session.Timers();
};
