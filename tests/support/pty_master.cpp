#include "pty_master.h"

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
    QObject::connect(&port, &ComPort::Transmitted, &port, [this] { ++transmitted; });
    session.Timers().SetWatchdogInterval(responseDelay);
    session.Link().Open();
}

PtyMaster::~PtyMaster() {
    if (session.Link().Online())
        session.Link().Close();
}
