/*
 * Runs a master session from the benchmark: the constructor fixes its delays, Open and Close act
 * on the link, and Read addresses slave 1.
 */
#include "engine_master.h"

#include "port_map.h"

#include "modbus/transactions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

EngineMaster::EngineMaster(std::chrono::milliseconds responseDelay) {
    session_.Settings().TransmissionDelay = 0;
    session_.Settings().ResponseDelay = static_cast<std::int32_t>(responseDelay.count());
    session_.Timers().SetWatchdogInterval(responseDelay);
}

EngineMaster::~EngineMaster() {
    Close();
}

bool EngineMaster::MapCom1(const QString &device) {
    return MapComPorts({{1, device}});
}

bool EngineMaster::Open() {
    session_.Link().Open();
    return session_.Link().Online();
}

void EngineMaster::Close() {
    // Lets Close be called twice, as happens when the destructor follows an explicit Close.
    if (session_.Link().Online())
        session_.Link().Close();
}

bool EngineMaster::Read(std::uint16_t reg, std::uint16_t &value) {
    return ReadRegister(session_, 1, reg, value);
}

CheckOutcome EngineMaster::ShowCommError(const QString &, ErrorDialogMode) {
    // Abort answers at once, with nobody there to choose.
    return Abort;
}
