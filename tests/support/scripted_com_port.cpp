/*
 * Keeps sent and received bytes in memory in place of a device. Received bytes enter through the
 * event loop and leave one at a time by TakeByte; sent bytes are recorded and, with wireClock set,
 * also get the time at which they leave, which BytesUnsent reads. The fail flags raise PortError
 * before the state they guard changes.
 */
#include "scripted_com_port.h"

#include <QMetaObject>
#include <algorithm>

void ScriptedComPort::Deliver(const QByteArray &bytes) {
    // The lambda owns a copy of the bytes, and input holds them before either notice goes out, so
    // a receiver can take them at once.
    QMetaObject::invokeMethod(
        this,
        [this, bytes] {
            input.append(bytes);
            AnnounceReceived();
            emit BytesWaiting(this, static_cast<std::uint32_t>(bytes.size()));
        },
        Qt::QueuedConnection);
}

void ScriptedComPort::SetOpen(bool value) {
    // A repeated value returns early, so the counts cover real changes only.
    if (value == open)
        return;
    if (value && failOpen)
        throw PortError("scripted: the port cannot be opened");
    open = value;
    if (open)
        ++openCount;
    else
        ++closeCount;
}

void ScriptedComPort::SetDtr(bool on) {
    if (failDtr)
        throw PortError("scripted: DTR cannot be set");
    dtr = on;
}

void ScriptedComPort::SetRts(bool on) {
    rts = on;
    rtsHistory.append(on);
    if (onRts)
        onRts(on);
}

// A UART sends characters back to back: each byte leaves one character time after the one
// before it, and the first as soon as the line is free.
void ScriptedComPort::QueueOnWire(qsizetype byteCount) {
    const auto now = wireClock();
    const auto start = wireEnds_.empty() ? now : std::max(now, wireEnds_.back());
    for (qsizetype k = 1; k <= byteCount; ++k)
        wireEnds_.push_back(start + WireTime(static_cast<std::size_t>(k), Line()));
}

std::uint32_t ScriptedComPort::BytesUnsent() const {
    auto *self = const_cast<ScriptedComPort *>(this);
    if (wireClock) {
        const auto now = wireClock();
        // With ends at 100, 200 and 300 microseconds and the clock at 200, two entries are dropped
        // and 1 is returned.
        while (!self->wireEnds_.empty() && self->wireEnds_.front() <= now)
            self->wireEnds_.pop_front();
        return static_cast<std::uint32_t>(wireEnds_.size());
    }
    if (self->outBuffUsedScript.empty())
        return 0;
    const std::uint32_t used = self->outBuffUsedScript.front();
    self->outBuffUsedScript.pop_front();
    return used;
}

void ScriptedComPort::QueueBytes(QByteArrayView view) {
    const QByteArray bytes = view.toByteArray();
    if (!open)
        throw PortError("scripted: sending on a closed port");
    sent.append(bytes);
    if (wireClock)
        QueueOnWire(bytes.size());
    // The bytes are recorded and timed by now, so onSend sees them as sent.
    AnnounceTransmitted();
    if (onSend)
        onSend(bytes);
}

std::uint8_t ScriptedComPort::TakeByte() {
    if (input.isEmpty())
        throw PortError("scripted: no received byte to take");
    const auto byte = static_cast<std::uint8_t>(input.front());
    input.remove(0, 1);
    return byte;
}

void ScriptedComPort::DiscardInput() {
    if (failFlushIn)
        throw PortError("scripted: discarding the input failed");
    ++flushInCount;
    input.clear();
}

void ScriptedComPort::DiscardOutput() {
    ++flushOutCount;
}
