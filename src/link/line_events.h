#pragma once
// What happens on the line, told as it happens to whoever records it (the traffic recorder):
// a frame handed to the driver, the driver's queue drained behind it, bytes arrived. The link
// tells; it keeps nothing of it itself.

#include <cstdint>
#include <span>

class LineEvents {
public:
    virtual ~LineEvents() = default;
    // Just before the frame goes to the driver.
    virtual void Handed(std::span<const std::uint8_t> frame) = 0;
    // The converter path saw the driver's queue, UART included, empty after the frame.
    virtual void Drained() = 0;
    // count bytes were appended to the reception buffer.
    virtual void Arrived(std::uint32_t count) = 0;
    // The port has just been opened: what is known about it may have changed.
    virtual void Opened() {}
    // Low-latency reads were asked for or given up on the open port.
    virtual void LowLatencyApplied() {}
};
