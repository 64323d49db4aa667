#pragma once
// Low-latency reads: a serial driver with ASYNC_LOW_LATENCY set hands received bytes on at once
// instead of batching them, which shortens the time a short reply waits in the kernel. The flag
// belongs to our own open descriptor's port and needs no privilege on most drivers; it is asked
// for only when the user chooses it, and the driver gets back what it had when the port closes.
// The driver is reached through SerialFlags, so the decisions can be tried without one.

#include <cstdint>

// What came of asking for low-latency reads on an open port.
enum class LowLatencyState : std::uint8_t {
    Off,              // not asked for
    On,               // the driver keeps the flag
    Refused,          // the driver has serial settings but would not take the flag
    NoSerialSettings, // the driver has no serial settings at all (ENOTTY, EINVAL)
    PseudoTerminal,   // a pseudo-terminal: no driver timing to change
    Network,          // a port over TCP: no serial driver of ours
};

struct LowLatencyOutcome {
    LowLatencyState state = LowLatencyState::Off;
    int error = 0; // the errno of the refusal, where the kernel gave one
    friend bool operator==(const LowLatencyOutcome &, const LowLatencyOutcome &) = default;
};

// The flag's bit in serial_struct.flags (linux/serial.h: ASYNC_LOW_LATENCY).
inline constexpr int LowLatencyFlag = 1 << 13;

// What the driver answered, step by step: the errno of reading the flags, of writing them with
// the flag set (not asked when the read failed), and whether a second reading still had it.
struct LowLatencyAnswers {
    int readError = 0;
    int writeError = 0;
    bool kept = false;
    bool pseudoTerminal = false;
};

// What to record for these answers.
LowLatencyOutcome JudgeLowLatency(const LowLatencyAnswers &answers);

// The port's serial flags as TIOCGSERIAL and TIOCSSERIAL carry them.
class SerialFlags {
public:
    virtual ~SerialFlags() = default;
    // Each returns 0 or the errno of the refusal.
    virtual int Get(int &flags) = 0;
    virtual int Set(int flags) = 0;
};

// The ioctls on an open serial device; every request is refused where the system has none.
class IoctlSerialFlags : public SerialFlags {
public:
    explicit IoctlSerialFlags(int fd) : fd_(fd) {}
    int Get(int &flags) override;
    int Set(int flags) override;

private:
    int fd_;
};

// Sets the flag on one open port and takes it off again, keeping what the driver had.
class LowLatencySwitch {
public:
    // A new opening: nothing was changed on this descriptor yet.
    void Reset() { setByUs_ = false; }
    LowLatencyOutcome Engage(SerialFlags &driver, bool pseudoTerminal);
    // Clears the flag where Engage set it; a flag the driver had before stays.
    void Restore(SerialFlags &driver);
    bool SetByUs() const { return setByUs_; }

private:
    bool setByUs_ = false;
};
