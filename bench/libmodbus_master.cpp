/*
 * Wraps a libmodbus RTU context that lives as long as the object, while Open and Close switch its
 * connection on and off and Read fetches one register.
 */
#include "libmodbus_master.h"

#include <cerrno>
#include <modbus.h>

LibmodbusMaster::LibmodbusMaster(const std::string &device)
    // The line settings do not matter on a pseudo-terminal; these are the tester's defaults.
    : context_(modbus_new_rtu(device.c_str(), 9600, 'N', 8, 1)) {
    if (context_)
        modbus_set_slave(context_, 1);
}

LibmodbusMaster::~LibmodbusMaster() {
    Close();
    if (context_)
        modbus_free(context_);
}

bool LibmodbusMaster::Open() {
    // A context that could not be created is reported here, as a failed Open.
    if (!context_ || modbus_connect(context_) != 0) {
        lastError_ = modbus_strerror(errno);
        return false;
    }
    connected_ = true;
    return true;
}

void LibmodbusMaster::Close() {
    if (connected_)
        modbus_close(context_);
    connected_ = false;
}

bool LibmodbusMaster::Read(std::uint16_t reg, std::uint16_t &value) {
    // The call returns the number of registers read, or -1.
    if (modbus_read_registers(context_, reg, 1, &value) == 1)
        return true;
    lastError_ = modbus_strerror(errno);
    return false;
}
