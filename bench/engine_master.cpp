#include "engine_master.h"

#include "comm_settings.h"
#include "port_control.h"
#include "registry_store.h"
#include "transactions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

EngineMaster::EngineMaster(std::chrono::milliseconds responseDelay) {
    QObject::connect(&port_, &ComPort::TriggerAvail, &port_,
                     [](ComPort *cp, std::uint32_t count) { COMM1TriggerAvail(*cp, count); });
    SetLinkHost(this);
    SetEngineHost(this);
    CommSettings.TransmissionDelay = 0;
    CommSettings.ResponseDelay = static_cast<std::int32_t>(responseDelay.count());
    EchoSuppression = false;
    timers_.SetWatchdogInterval(responseDelay);
}

EngineMaster::~EngineMaster() {
    Close();
    SetLinkHost(nullptr);
    SetEngineHost(nullptr);
}

bool EngineMaster::MapCom1(const QString &device) {
    const QString ini =
        RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
    if (!QDir().mkpath(QFileInfo(ini).absolutePath()))
        return false;
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QStringLiteral("[PORTS]\nCOM1=%1\n").arg(device).toLocal8Bit()) > 0;
}

bool EngineMaster::Open() {
    OpenPort();
    return PortOnline;
}

void EngineMaster::Close() {
    if (PortOnline)
        ClosePort();
}

bool EngineMaster::Read(std::uint16_t reg, std::uint16_t &value) {
    return ReadRegister(1, reg, value);
}

CheckOutcome EngineMaster::ShowCommError(const QString &message, ErrorDialogMode) {
    Report(message);
    return Abort;
}

void EngineMaster::Report(const QString &text) {
    lastReport_ = text;
    ++reports_;
}
