/*
 * Opens the session's link for the lifetime of the object and closes it at the end if it is still
 * online.
 */
#include "pty_master.h"

#include "link/port_control.h"
#include "link/receive_buffer.h"
#include "link/tick_waits.h"
#include "modbus/reply_checks.h"
#include "platform/store/registry_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

PtyMaster::PtyMaster(std::chrono::milliseconds responseDelay, QList<Choice> choices)
    : user(std::move(choices)) {
    // Connected before the link opens, so the count starts with the first frame.
    QObject::connect(&port, &ComPort::Transmitted, &port, [this] { ++transmitted; });
    session.Timers().SetWatchdogInterval(responseDelay);
    session.Link().Open();
}

PtyMaster::~PtyMaster() {
    if (session.Link().Online())
        session.Link().Close();
}
