#pragma once
// The kernel's RS485 mode: a driver that has it raises RTS for exactly as long as a frame is on
// the wire, which no program can time as closely by setting RTS itself. The driver is reached
// through Rs485Driver, so the choice and the fall-back can be tried without one.

#include <cstdint>
#include <optional>

// The driver's RS485 settings, as TIOCGRS485 and TIOCSRS485 carry them.
struct Rs485Config {
    std::uint32_t flags = 0;
    std::uint32_t delayRtsBeforeSend = 0; // ms
    std::uint32_t delayRtsAfterSend = 0;  // ms
    bool operator==(const Rs485Config &) const = default;
};

namespace rs485 {
// The bits of serial_rs485.flags (linux/serial.h).
inline constexpr std::uint32_t Enabled = 1u << 0;
inline constexpr std::uint32_t RtsOnSend = 1u << 1;
inline constexpr std::uint32_t RtsAfterSend = 1u << 2;
} // namespace rs485

class Rs485Driver {
public:
    virtual ~Rs485Driver() = default;
    // Each returns 0 or the errno of the refusal.
    virtual int Get(Rs485Config &config) = 0;
    virtual int Set(const Rs485Config &config) = 0;
};

// The ioctls on an open serial device; every request is refused where the system has none.
class IoctlRs485Driver : public Rs485Driver {
public:
    explicit IoctlRs485Driver(int fd) : fd_(fd) {}
    int Get(Rs485Config &config) override;
    int Set(const Rs485Config &config) override;

private:
    int fd_;
};

// Switches one open device to kernel direction control and back, keeping what the driver had.
class KernelDirection {
public:
    // A new opening: the driver has not been asked yet.
    void Reset();
    // Asks the driver for RS485 mode with RTS raised while sending; true when the kernel
    // switches the direction from now on. A driver that refuses, or takes the request without
    // carrying it out, is left as it was and is not asked again until the next opening.
    bool Engage(Rs485Driver &driver);
    // Gives the driver back the settings it had before Engage.
    void Restore(Rs485Driver &driver);
    bool Engaged() const { return previous_.has_value(); }

private:
    std::optional<Rs485Config> previous_;
    bool refused_ = false;
};
