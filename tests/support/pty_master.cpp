#include "pty_master.h"

#include "engine_state.h"
#include "port_control.h"
#include "receive_buffer.h"
#include "registry_store.h"
#include "reply_checks.h"
#include "tick_waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

PtyMaster::PtyMaster(std::chrono::milliseconds responseDelay, QList<Choice> choices)
    : user(std::move(choices)) {
    ResetEngineState();
    QObject::connect(&port, &ComPort::TriggerAvail, &port,
                     [](ComPort *cp, std::uint32_t count) { COMM1TriggerAvail(*cp, count); });
    QObject::connect(&port, &ComPort::Transmitted, &port, [this] { ++transmitted; });
    SetLinkHost(&linkHost);
    SetEngineHost(&engineHost);
    timers.SetWatchdogInterval(responseDelay);
    OpenPort();
}

PtyMaster::~PtyMaster() {
    if (PortOnline)
        ClosePort();
    SetLinkHost(nullptr);
    SetEngineHost(nullptr);
}
