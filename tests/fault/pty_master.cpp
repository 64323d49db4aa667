/*
 * Writes the settings file that maps COM1 to a link, and runs the tester's global link state on
 * one port for the lifetime of a PtyMaster.
 */
#include "pty_master.h"

#include "comm_settings.h"
#include "port_control.h"
#include "receive_buffer.h"
#include "registry_store.h"
#include "reply_checks.h"
#include "tick_waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool MapCom1(const QString &configHome, const QString &link) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    const QString ini =
        RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
    QFile file(ini);
    // The directory comes first, since opening for writing creates the file only; a failed step
    // ends the chain with false.
    return QDir().mkpath(QFileInfo(ini).absolutePath()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QStringLiteral("[PORTS]\nCOM1=%1\n").arg(link).toLocal8Bit()) > 0;
}

PtyMaster::PtyMaster(std::chrono::milliseconds responseDelay, QList<Choice> choices)
    : user(std::move(choices)) {
    // Globals outlive a master, so what an earlier one left is cleared here.
    ResetTickState();
    ClearReceiveBuffer();
    RetryCount = 0;
    CommSettings = TCommSettings{};
    EchoSuppression = false;
    PortOnline = false;
    QObject::connect(&port, &ComPort::TriggerAvail, &port,
                     [this](ComPort *cp, std::uint32_t count) {
                         received += count;
                         COMM1TriggerAvail(*cp, count);
                     });
    QObject::connect(&port, &ComPort::Transmitted, &port, [this] { ++transmitted; });
    SetLinkHost(&linkHost);
    SetEngineHost(&engineHost);
    timers.SetWatchdogInterval(responseDelay);
    // Opened last, with handlers, hosts and watchdog interval already in place.
    OpenPort();
}

PtyMaster::~PtyMaster() {
    if (PortOnline)
        ClosePort();
    // The hosts are members about to be destroyed; they are detached only after ClosePort has run.
    SetLinkHost(nullptr);
    SetEngineHost(nullptr);
}
