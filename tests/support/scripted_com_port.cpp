#include "scripted_com_port.h"

#include <QMetaObject>

void ScriptedComPort::Deliver(const QByteArray &bytes) {
    QMetaObject::invokeMethod(
        this,
        [this, bytes] {
            input.append(bytes);
            emit Received();
            emit TriggerAvail(this, static_cast<std::uint32_t>(bytes.size()));
        },
        Qt::QueuedConnection);
}

void ScriptedComPort::SetOpen(bool value) {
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
}

std::uint32_t ScriptedComPort::OutBuffUsed() const {
    auto *self = const_cast<ScriptedComPort *>(this);
    if (self->outBuffUsedScript.empty())
        return 0;
    const std::uint32_t used = self->outBuffUsedScript.front();
    self->outBuffUsedScript.pop_front();
    return used;
}

void ScriptedComPort::PutString(const QByteArray &bytes) {
    if (!open)
        throw PortError("scripted: sending on a closed port");
    sent.append(bytes);
    emit Transmitted();
    if (onSend)
        onSend(bytes);
}

std::uint8_t ScriptedComPort::GetChar() {
    if (input.isEmpty())
        throw PortError("scripted: no received byte to take");
    const auto byte = static_cast<std::uint8_t>(input.front());
    input.remove(0, 1);
    return byte;
}

void ScriptedComPort::FlushInBuffer() {
    if (failFlushIn)
        throw PortError("scripted: discarding the input failed");
    ++flushInCount;
    input.clear();
}

void ScriptedComPort::FlushOutBuffer() { ++flushOutCount; }
