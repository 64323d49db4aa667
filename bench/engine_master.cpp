#include "engine_master.h"

#include "comm_settings.h"
#include "port_control.h"
#include "port_map.h"
#include "transactions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

EngineMaster::EngineMaster(std::chrono::milliseconds responseDelay) {
    QObject::connect(&port_, &ComPort::BytesWaiting, &port_,
                     [](ComPort *cp, std::uint32_t count) { COMM1TriggerAvail(*cp, count); });
    SetEngineHost(this);
    CommSettings.TransmissionDelay = 0;
    CommSettings.ResponseDelay = static_cast<std::int32_t>(responseDelay.count());
    EchoSuppression = false;
    timers_.SetWatchdogInterval(responseDelay);
}

EngineMaster::~EngineMaster() {
    Close();
    SetEngineHost(nullptr);
}

bool EngineMaster::MapCom1(const QString &device) {
    return MapComPorts({{1, device}});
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

CheckOutcome EngineMaster::ShowCommError(const QString &, ErrorDialogMode) {
    return Abort;
}
