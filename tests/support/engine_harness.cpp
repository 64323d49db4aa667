/*
 * Runs the engine against scripted bytes on counted ticks, with no real time involved. A send
 * reaches ScriptedLine::Respond, which delivers the answer at once or books it with
 * IdleClock::After; Tick, called when the event loop is about to block, advances the count, queues
 * timer ticks and runs the booked deliveries. RecordingEngineHost pumps that same loop while its
 * dialog is open, so timers and line carry on beneath it. The request and reply tables use one set
 * of fixed inputs, so a change to one has to be made in the others.
 */
#include "engine_harness.h"

#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/reply_checks.h"
#include "modbus/transactions.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <vector>

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(QByteArray(text));
}

QByteArray WithCrc(const QByteArray &body) {
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    // The result holds the byte to send first in its upper half: for the body 01 03 00 00 00 01 it
    // is 840Ah, appended as 84 and then 0A.
    const std::uint16_t swapped = ModbusCrc16(bytes);
    QByteArray frame = body;
    frame.append(static_cast<char>(swapped >> 8));
    frame.append(static_cast<char>(swapped & 0xFF));
    return frame;
}

QString HexText(const QByteArray &bytes) {
    QString text;
    for (char byte : bytes)
        text += QString::fromLatin1(QByteArray(1, byte).toHex().toUpper()) + QLatin1Char(' ');
    return text;
}

Answer Reply(const QByteArray &bytes, int afterTicks) {
    return {Chunk{afterTicks, bytes}};
}

QByteArray RequestFrame(Request request) {
    switch (request) {
    case Request::Read:
        return Hex("01 03 00 00 00 01 84 0A");
    case Request::WriteSingle:
        return Hex("01 06 00 01 00 03 98 0B");
    case Request::WriteMulti:
        return Hex("01 10 00 01 00 01 02 00 0A 27 86");
    case Request::WriteTwo:
        return Hex("01 10 00 01 00 02 04 00 0A 01 02 92 30");
    }
    return {};
}

QByteArray GoodReply(Request request) {
    switch (request) {
    case Request::Read:
        return Hex("01 03 02 12 34 B5 33");
    case Request::WriteSingle:
        return RequestFrame(Request::WriteSingle); // a 06h reply repeats the request
    case Request::WriteMulti:
        // The reply to a multiple write is the request's first six bytes, without byte count and
        // data, so it needs a CRC of its own.
        return WithCrc(Hex("01 10 00 01 00 01"));
    case Request::WriteTwo:
        return WithCrc(Hex("01 10 00 01 00 02"));
    }
    return {};
}

// The closing 11 and 13 are the lengths in bytes of RequestFrame's WriteMulti and WriteTwo frames.
CheckOutcome CheckFor(MasterSession &session, Request request) {
    switch (request) {
    case Request::Read:
        return CheckReadReply(session, 1, FunctionReadHolding, 2);
    case Request::WriteSingle:
        return CheckWriteSingleReply(session, 1, FunctionWriteSingle, 1);
    case Request::WriteMulti:
        return CheckWriteMultipleReply(session, 1, FunctionWriteMultiple, 1, 11);
    case Request::WriteTwo:
        return CheckWriteMultipleReply(session, 1, FunctionWriteMultiple, 1, 13);
    }
    return Abort;
}

// The arguments must produce RequestFrame's bytes: 10 goes out as 00 0A and 258 as 01 02. Only
// Read passes value on; the writes leave it untouched.
bool TransactionFor(MasterSession &session, Request request, std::uint16_t &value) {
    switch (request) {
    case Request::Read:
        return ReadRegister(session, 1, 0, value);
    case Request::WriteSingle:
        return WriteRegister(session, 1, 1, 3);
    case Request::WriteMulti:
        return WriteRegisterMulti(session, 1, 1, 10);
    case Request::WriteTwo:
        return WriteTwoRegisters(session, 1, 1, 10, 258);
    }
    return false;
}

IdleClock::IdleClock(QList<ManualTickTimer *> timers, QObject *parent)
    : QObject(parent), timers_(std::move(timers)) {
    // The dispatcher belongs to the running application, so a QCoreApplication has to exist before
    // the clock is built.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &IdleClock::Tick);
}

void IdleClock::After(int ticks, std::function<void()> action) {
    // Actions booked for the same tick keep their booking order, as a multimap inserts equal keys
    // at the end of their range. With now_ at 4, After(2) falls due at tick 6.
    due_.emplace(now_ + ticks, std::move(action));
}

void IdleClock::Tick() {
    ++now_;
    // Fire only queues, so the due actions below are called ahead of the handlers for this tick.
    for (ManualTickTimer *timer : timers_)
        timer->Fire();
    while (!due_.empty() && due_.begin()->first <= now_) {
        // Taken out of the map before the call, because an action may book another one or pump the
        // loop and re-enter Tick; the entry must not run twice.
        auto action = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        action();
    }
}

void ScriptedLine::Respond(const QByteArray &request) {
    // Read before requests is incremented, so the count serves as a zero-based index. With two
    // answers, requests 0 and 1 get their own and request 2 falls back to the last.
    const Answer answer = answers.isEmpty() ? Answer{} : answers.value(requests, answers.last());
    // An engine that never gives up would hang the test; take the port away instead, so the
    // next send fails and the test sees the surplus requests.
    if (++requests >= RunawayRequests && link_)
        link_->Vanished();
    if (echo)
        port_.Deliver(request);
    for (const Chunk &chunk : answer) {
        if (chunk.afterTicks == 0)
            port_.Deliver(chunk.bytes);
        else
            clock_.After(chunk.afterTicks, [this, bytes = chunk.bytes] { port_.Deliver(bytes); });
    }
}

void RecordingEngineHost::SetLabelSend(const QString &text) {
    labelSend = text;
    sendLabels << text;
}

void RecordingEngineHost::SetLabelReceive(const QString &text) {
    labelReceive = text;
    receiveLabels << text;
    ticksAtLastReport = Now();
}

CheckOutcome RecordingEngineHost::ShowCommError(const QString &message, ErrorDialogMode mode) {
    dialogs << QStringLiteral("%1|%2").arg(int(mode)).arg(message);
    // A modal dialog pumps messages while it is open: ticks and received bytes go on.
    const int closing = Now() + dialogTicks;
    // Waiting is what makes the loop block and the clock tick; the timer ticks queued then wake it
    // again. Opened at tick 7 with dialogTicks 3, the dialog closes at 10.
    while (Now() < closing)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticksAtLastReport = Now();
    return choices.isEmpty() ? Abort : choices.takeFirst();
}

EngineRig::EngineRig() {
    session.Link().Open();
    line.SetLink(&session.Link());
    port.onSend = [this](const QByteArray &request) { line.Respond(request); };
}

EngineRig::~EngineRig() {
    // Members are destroyed after this body, so the callback is dropped while line still exists.
    port.onSend = nullptr;
}
