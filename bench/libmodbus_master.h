#pragma once
// The comparison: libmodbus's RTU client on the same line, reading one holding register of
// slave 1 with modbus_read_registers, as a program built on libmodbus would.

#include <cstdint>
#include <string>

struct _modbus;

class LibmodbusMaster {
public:
    explicit LibmodbusMaster(const std::string &device);
    ~LibmodbusMaster();
    LibmodbusMaster(const LibmodbusMaster &) = delete;
    LibmodbusMaster &operator=(const LibmodbusMaster &) = delete;

    bool Open();
    void Close();
    bool Read(std::uint16_t reg, std::uint16_t &value);
    // libmodbus's text for the last failure.
    std::string LastError() const { return lastError_; }

private:
    _modbus *context_ = nullptr;
    bool connected_ = false;
    std::string lastError_;
};
