#pragma once
// The slave's end of the connection to the master: a serial line, or a TCP connection that
// carries the same RTU bytes as a serial device server does.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace sim {

class Line {
public:
    virtual ~Line() = default;

    // What the master opens: a device path, or tcp://HOST:PORT.
    virtual const std::string &Path() const = 0;
    // The descriptor to read from; -1 while no master is connected.
    virtual int Fd() const = 0;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    virtual void NoteReceived(std::size_t) {}
    virtual void WaitUntilReceived() const {}
    // Empty when the master's line settings are the slave's own (or cannot be known); else what
    // the master uses, e.g. "9600 baud, odd parity bit, 1 stop bit".
    virtual std::string MasterMismatch() const { return {}; }
    // CLOCK_MONOTONIC moments for the log, zero where the line cannot tell: when the last
    // request's final byte was in (on a paced line, once it would have passed the wire), and
    // when the first byte of the last Write was complete (paced: its stop bit passed).
    virtual timespec RequestEnd() const { return {}; }
    virtual timespec FirstByteWritten() const { return {}; }

    // The master went away: true once another one is connected, false when none can come.
    virtual bool AwaitPeer() { return false; }
    // Ends the master's connection now, where the line has one to end.
    virtual void HangUp() {}
};

} // namespace sim
